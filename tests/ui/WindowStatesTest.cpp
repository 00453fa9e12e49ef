/*
 * Qt Test case that drives the fixture's main window through each screen state and checks which
 * widgets show and which are enabled. It also checks that the results countdown is not restarted,
 * that the home screen is reused, how an out-of-range state is handled, the status line codes and
 * the menu toggle. Every test shares the one window the fixture starts, so each first calls
 * showScreen to set the state it checks.
 */
#include "UiFixture.h"
#include "UiTestSupport.h"
#include "ui/HomeScreen.h"
#include "ui/MainMenu.h"

#include <QTest>

class WindowStatesTest : public QObject {
    Q_OBJECT
    UiFixture f;

private slots:
    // Runs once before all test functions; every test reaches the same window through
    // f.application.
    void initTestCase() { f.start(); }

    // Which region each state shows: the busy panel, the loading view, the status line, the
    // spinner and the photo browser; the home state shows the home screen alone.
    void showScreenShowsTheRegionsOfEveryState_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<bool>("status");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<bool>("home");
        // Rows 0 (initial) and 2 (initial loading) expect the same regions; they differ only in
        // btnStart, which is disabled for 2 at the end of the test.
        QTest::newRow("initial") << 0 << true << false << true << true << false;
        QTest::newRow("loading") << 1 << false << true << false << false << false;
        QTest::newRow("initial loading") << 2 << true << false << true << true << false;
        QTest::newRow("results") << 3 << false << false << false << false << false;
        QTest::newRow("home") << 4 << false << false << false << false << true;
    }
    void showScreenShowsTheRegionsOfEveryState() {
        QFETCH(int, state);
        QFETCH(bool, panel);
        QFETCH(bool, recovery);
        QFETCH(bool, status);
        QFETCH(bool, spinner);
        QFETCH(bool, home);
        MainMenu& w = f.application->window();
        w.showScreen(static_cast<ScreenState>(state));
        // The record holds the integer of the last state shown, so showing state 3 reads back 3.
        QCOMPARE(f.record.PresentScreen.load(), state);
        QCOMPARE(w.imgRecoveryPanel->isVisible(), panel);
        QCOMPARE(w.viewRecovery->isVisible(), recovery);
        QCOMPARE(w.lblStatusBar->isVisible(), status);
        QCOMPARE(w.progressIndicator->isVisible(), spinner);
        // The null check makes rows where no home screen exists count as not shown.
        QCOMPARE(w.homeScreen() && w.homeScreen()->isVisible(), home);
        // The image view may show only in results (3); in that state its visibility is not
        // checked.
        if (state != 3) QVERIFY(!w.imageView->isVisible());
        if (state == 4) {
            QVERIFY(!w.boxIcons->isVisible() && !w.boxTabItems->isVisible() && !w.boxFooter->isVisible());
            QVERIFY(w.lblDisplayname->text().isEmpty() || w.homeScreen()->deviceInfo());
        }
        // The start button is disabled exactly in loading (1) and initial loading (2).
        QCOMPARE(w.btnStart->isEnabled(), state != 1 && state != 2);
    }

    void resultsStateStartsOneCountdownAndHomeReusesItsScreen() {
        MainMenu& w = f.application->window();
        w.showScreen(ScreenState::ScreenResults);
        QVERIFY(w.countdownRunning());
        w.timerRun();
        w.timerRun();
        w.showScreen(ScreenState::ScreenResults);
        // Two timerRun calls give 2 ticks; showing results again keeps the running countdown, so
        // it stays at 2 rather than going back to 0.
        QCOMPARE(w.countdown().ticks(), 2);  // not restarted
        w.stopCountdown();
        QVERIFY(!w.countdownRunning());
        w.showScreen(ScreenState::ScreenHome);
        InfoReaderViewController* home = w.homeScreen();
        w.showScreen(ScreenState::ScreenHome);
        // A second switch to home returns the same pointer, so the home screen is made once and
        // then reused.
        QCOMPARE(w.homeScreen(), home);
        QVERIFY(home->isVisible());
    }

    void anInvalidStateIsStoredAndChangesNothing() {
        MainMenu& w = f.application->window();
        w.showScreen(ScreenState::ScreenHome);
        // 5 lies past the five states in the data rows; it is recorded, but home stays visible.
        w.showScreen(static_cast<ScreenState>(5));
        QCOMPARE(f.record.PresentScreen.load(), 5);
        QVERIFY(w.homeScreen()->isVisible());
        // While the state is invalid, choosing the SMS tab makes no view controller.
        w.onAppsSelectionChanged(TabTag::TabTagSMS);
        QVERIFY(!w.viewController());
    }

    void statusLineCodes() {
        MainMenu& w = f.application->window();
        w.updateStatus(0, "SMS");
        QCOMPARE(w.lblStatusBar->text(), QStringLiteral("Retrieving SMS"));
        // Codes 5 and -1 leave the text as it was; code 0 gives "Retrieving " and code 4 gives
        // "Error: " before the name.
        w.updateStatus(5, "ignored");
        w.updateStatus(-1, "ignored");
        QCOMPARE(w.lblStatusBar->text(), QStringLiteral("Retrieving SMS"));
        w.updateStatus(4, "x");
        QCOMPARE(w.lblStatusBar->text(), QStringLiteral("Error: x"));
    }

    void menuButtonOpensAndClosesThePanel() {
        MainMenu& w = f.application->window();
        // Each press toggles the menu box: the first shows it, the second hides it.
        w.MenuPressed();
        QVERIFY(w.boxMenu->isVisible());
        w.MenuPressed();
        QVERIFY(!w.boxMenu->isVisible());
    }

    void cleanupTestCase() { f.application.reset(); }
};

TORVANE_UI_TEST(WindowStatesTest)
#include "WindowStatesTest.moc"
