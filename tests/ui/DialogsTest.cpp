/*
 * Drives the application's dialogs through one shared UiFixture: About, share, star rating,
 * language picker, hint, send wizard, new-scan question and alerts, along with Desktop's link
 * opening and the banner view. initTestCase installs a Desktop opener that records each URL in
 * opened and reports success, then starts the fixture; the two tests that swap in a refusing
 * opener put the recording one back before they return. Every test reaches windows through the
 * fixture's MainMenu and finds them by object name with openDialog, so all test slots share one
 * application and whatever windows and language an earlier slot left behind.
 */
#include "UiFixture.h"
#include "UiTestSupport.h"
#include "app/TimeOfUse.h"
#include "config/ApplicationConfig.h"
#include "ui/BannerView.h"
#include "ui/Dialogs.h"
#include "ui/HomeScreen.h"
#include "ui/MainMenu.h"
#include "ui/QtDispatcher.h"
#include "ui/TransferWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

// QtTest runs these private slots in declaration order, so the language, configuration and open
// windows each slot leaves behind are what the next one starts from.
class DialogsTest : public QObject {
    Q_OBJECT
    UiFixture f;
    // URLs handed to the recording opener, in order; tests clear it right before the action whose
    // URLs they compare.
    QList<QUrl> opened;

private slots:
    void initTestCase() {
        // Returning true tells Desktop the address was opened, so link clicks complete without a
        // real browser and land in opened.
        Desktop::setOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        f.start();
    }

    void openingAboutTwiceLeavesOneWindow() {
        MainMenu& w = f.application->window();
        w.AboutWindow();
        w.AboutWindow();
        QTest::qWait(20);
        int visible = 0;
        // isVisible() adds 1 or 0, so this counts only the About windows actually shown, however
        // many hidden ones remain as children.
        for (QDialog* d : w.findChildren<QDialog*>("AboutWindow")) visible += d->isVisible();
        QCOMPARE(visible, 1);
        // Closed so later slots open a fresh About rather than finding this one.
        w.openDialog("AboutWindow")->close();
    }

    // The licence file is wrapped at a fixed width; the window shows each paragraph as one
    // line that the view wraps to its own width, and keeps the blank lines between them.
    void aboutShowsTheLicenceByParagraphs() {
        MainMenu& w = f.application->window();
        w.AboutWindow();
        auto* about = static_cast<AboutWindow*>(w.openDialog("AboutWindow"));
        QVERIFY(about);
        // The view's plain text still holds the blank-line separators, while the fixed-width line
        // breaks inside a paragraph are gone.
        const QString text = about->txtEULA->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("shows you their data on this computer. It never changes")), qPrintable(text));
        QVERIFY2(text.startsWith(QStringLiteral("Torvane licence agreement\n\nTorvane reads")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("allowed to read.\n\nThe software")), qPrintable(text));
        about->close();
    }

    // About names one version: the product line's, which the version line repeats with the
    // build number. About and the troubleshooting dialog close from a button of their own.
    void aboutNamesOneVersionAndDialogsCloseFromTheirOwnButton() {
        MainMenu& w = f.application->window();
        w.AboutWindow();
        auto* about = static_cast<AboutWindow*>(w.openDialog("AboutWindow"));
        QVERIFY(about);
        // A missing version becomes empty here and fails the next check instead of throwing.
        const QString version = QString::fromStdString(ApplicationConfig::sharedObject().applicationVersion.value_or(""));
        QVERIFY(!version.isEmpty());
        QVERIFY2(about->lblProductName->text().endsWith(QStringLiteral(" v") + version), qPrintable(about->lblProductName->text()));
        QVERIFY2(about->buildVersion->text().startsWith(version), qPrintable(about->buildVersion->text()));
        // The version line reads "Version 0.1.0 (1)", one blank between; each sentence of the
        // description stands in one label.
        QCOMPARE(about->lblAboutVersion->text(), QStringLiteral("Version ") + about->buildVersion->text());
        // The build line is kept hidden; it only feeds the visible version line, whose text is
        // checked to be "Version " plus exactly this text.
        QVERIFY(!about->buildVersion->isVisible());
        QCOMPARE(about->lblAboutDescriptionLine1->text(),
                 QStringLiteral("Torvane recovers your messages, contacts, call history, notes, calendar events, "
                                "WhatsApp chats, internet history, photos and videos from your iPhone or its backups."));
        QCOMPARE(about->lblAboutDescriptionLine3->text(),
                 QStringLiteral("Deleted records are recovered from the free space of the databases in your backup."));
        // Only the first and third description labels are used; the second and fourth stay hidden.
        QVERIFY(!about->lblAboutDescriptionLine2->isVisible() && !about->lblAboutDescriptionLine4->isVisible());
        w.showHintPopup();
        auto* hint = static_cast<showHintWindowController*>(w.openDialog("showHintWindowController"));
        QVERIFY(hint);
        // Both dialogs are checked the same way: a visible Close button whose click hides its
        // dialog at once.
        for (QDialog* dialog : std::initializer_list<QDialog*>{about, hint}) {
            auto* close = dialog->findChild<QPushButton*>(QStringLiteral("btnClose"));
            QVERIFY(close && close->isVisible());
            QCOMPARE(close->text(), QStringLiteral("Close"));
            close->click();
            QVERIFY(!dialog->isVisible());
        }
    }

    // The share buttons are the size of their icons; their captions take the spare width.
    void shareButtonsKeepTheSizeOfTheirIcons() {
        MainMenu& w = f.application->window();
        w.ShareBtnInMenu();
        auto* share = static_cast<ShareWindowController*>(w.openDialog("ShareWindowController"));
        QVERIFY(share);
        // Lets the layout run so the button widths compared below are final.
        QApplication::processEvents();
        // No share target that no longer exists.
        QVERIFY(!share->btnGooglePlus->isVisible() && !share->lblShareViaGooglePlus->isVisible());
        // A width no larger than the size hint means the layout gave no spare space to the button
        // itself.
        for (QPushButton* button : {share->btnFacebook, share->btnTwitter, share->btnEmail})
            QVERIFY2(button->width() <= button->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 %2 > %3").arg(button->objectName()).arg(button->width()).arg(button->sizeHint().width())));
        share->close();
    }

    // A rating of 2 offers the support button and a rating of 5 offers sharing instead; only the
    // last rating is logged when the window is closed.
    void ratingOfTwoThenFiveOffersSharingAndSendsFive() {
        MainMenu& w = f.application->window();
        w.starFeedback(QStringLiteral("Rating - Export to Computer"));
        auto* rating = static_cast<StarFeedbackWindow*>(w.openDialog("StarFeedbackWindow"));
        QVERIFY(rating);
        // The source text passed to starFeedback decides the heading; this export source gives
        // "Export Complete".
        QCOMPARE(rating->completeLabel->text(), QStringLiteral("Export Complete"));
        rating->starClicked(2);
        QVERIFY(rating->supportBtn->isVisible() && !rating->facebook->isVisible());
        rating->starClicked(5);
        QVERIFY(!rating->supportBtn->isVisible() && rating->facebook->isVisible());
        QVERIFY(!rating->googlePlus->isVisible());
        // After a 5 every star carries the gold property.
        for (QPushButton* star : rating->stars) QVERIFY(star->property("gold").toBool());
        rating->CloseSelected();
        QVERIFY(f.saw("rating Rating - Export to Computer 5"));
    }

    // Enter on a rating just opened rates nothing; on a star the user moved to, it gives that
    // star's rating. Going on to the home screen closes the rating, sending nothing.
    void ratingTakesEnterOnlyOnAStarMovedTo() {
        MainMenu& w = f.application->window();
        w.starFeedback(QStringLiteral("Rating - Export to Computer"));
        auto* rating = static_cast<StarFeedbackWindow*>(w.openDialog("StarFeedbackWindow"));
        QVERIFY(rating);
        QApplication::processEvents();
        // Baseline of logged events, so the checks below prove that neither Enter nor leaving the
        // window sends anything.
        const std::size_t events = f.analytics.events().size();
        // Falls back to the dialog itself when nothing inside it has focus, so the key still
        // reaches the window.
        QWidget* focused = rating->focusWidget() ? rating->focusWidget() : rating;
        // The first star must not be the default button, or Enter would press it on opening.
        QVERIFY(!rating->stars.front()->isDefault());
        QTest::keyClick(focused, Qt::Key_Return);
        QTest::keyClick(focused, Qt::Key_Enter);
        // The window opens with five stars selected; neither Enter key changed that, and the
        // window stays open.
        QCOMPARE(rating->starsSelected, 5);
        QVERIFY(rating->isVisible());
        QCOMPARE(f.analytics.events().size(), events);
        // Focusing the third star (index 2) and pressing Return rates 3.
        rating->stars[2]->setFocus();
        QTest::keyClick(rating->stars[2], Qt::Key_Return);
        QCOMPARE(rating->starsSelected, 3);
        // Moving to the home screen hides the rating; the unchanged event count shows no rating
        // was sent.
        w.showScreen(ScreenState::ScreenHome);
        QVERIFY(!rating->isVisible());
        QCOMPARE(f.analytics.events().size(), events);
    }

    // In German, Qt's own panels and the rating window speak German too; back in English,
    // English again.
    void germanReachesQtsOwnPanelsAndTheRating() {
        MainMenu& w = f.application->window();
        // Picks a language by its shown name in the picker's combo box and applies it with the
        // Select handler, as a user would.
        const auto choose = [&](const char* language) {
            w.showLanWindow();
            auto* picker = static_cast<LangaugeWindowController*>(w.openDialog("LangaugeWindowController"));
            picker->selectLang->setCurrentIndex(picker->selectLang->findText(QString::fromLatin1(language)));
            picker->btnSelectClicked();
        };
        // English comes last, so the slots after this one run in English again.
        const struct {
            const char* language;
            const char* saveAs;
            const char* lookIn;
            const char* cancel;
            const char* rating;
        } cases[] = {{"Deutsch", "Speichern unter", "Suchen in:", "Abbrechen", "Torvane bewerten"},
                     {"English", "Save As", "Look in:", "Cancel", "Rate Torvane"}};
        for (const auto& c : cases) {
            choose(c.language);
            // DontUseNativeDialog makes Qt build its own widget dialog, whose title, "Look in"
            // label and buttons come from Qt's translations rather than the system's.
            QFileDialog panel(&w);
            panel.setOption(QFileDialog::DontUseNativeDialog);
            panel.setAcceptMode(QFileDialog::AcceptSave);
            QCOMPARE(panel.windowTitle(), QString::fromUtf8(c.saveAs));
            auto* lookIn = panel.findChild<QLabel*>(QStringLiteral("lookInLabel"));
            QVERIFY(lookIn);
            QCOMPARE(lookIn->text(), QString::fromUtf8(c.lookIn));
            QStringList buttons;
            for (QPushButton* button : panel.findChildren<QPushButton*>()) buttons << button->text();
            QVERIFY2(buttons.contains(QString::fromUtf8(c.cancel)), qPrintable(buttons.join(QLatin1Char(','))));
            // A rating window opened after the switch must carry the new language in its title.
            w.starFeedback(QStringLiteral("Rating - Export to Computer"));
            QDialog* rating = w.openDialog("StarFeedbackWindow");
            QCOMPARE(rating->windowTitle(), QString::fromUtf8(c.rating));
            rating->close();
        }
    }

    // A link inside a sentence is set as large as the sentence; the send wizard's sentence is
    // one label that begins with its first word and holds the link.
    void linksStandInTheirSentences() {
        MainMenu& w = f.application->window();
        w.showHintPopup();
        auto* hint = static_cast<showHintWindowController*>(w.openDialog("showHintWindowController"));
        // The home screen and its main view are shown so the tip label and its link exist with
        // their final styling.
        w.showScreen(ScreenState::ScreenHome);
        w.homeScreen()->returnMainScreen();
        const std::pair<QAbstractButton*, QLabel*> links[] = {{hint->btn1, hint->txthint3},
                                                              {w.homeScreen()->btnPleaseClickTip, w.homeScreen()->txtTip1}};
        for (const auto& [link, sentence] : links) {
            // Polishing applies the style sheets, so the fonts compared are the ones shown rather
            // than the defaults.
            link->ensurePolished();
            sentence->ensurePolished();
            // QFontInfo reports the resolved point size, which is what the user sees.
            QCOMPARE(QFontInfo(link->font()).pointSizeF(), QFontInfo(sentence->font()).pointSizeF());
        }
        hint->close();
        w.sendToApp();
        AppWindowController* wizard = w.sendWizard();
        QApplication::processEvents();
        // The separate leading-word label is hidden; the whole sentence, link included, lives in
        // lblBottom.
        QVERIFY(!wizard->lblThe->isVisible());
        QVERIFY2(wizard->lblBottom->text().startsWith(QStringLiteral("The <a href='store'>companion app</a> receives")),
                 qPrintable(wizard->lblBottom->text()));
        wizard->close();
    }

    // A link whose page or mail cannot be opened says so and names the address: the device
    // help's, the send wizard's, the rating's share and help buttons and About's two links.
    void linksThatOpenNoPageSaySo() {
        MainMenu& w = f.application->window();
        // No browser or mail program takes an address; the placeholders are refused before.
        Desktop::setOpener([](const QUrl&) { return false; });
        w.starFeedback(QStringLiteral("Rating - Export to Computer"));
        auto* rating = static_cast<StarFeedbackWindow*>(w.openDialog("StarFeedbackWindow"));
        QVERIFY(rating);
        w.AboutWindow();
        auto* about = static_cast<AboutWindow*>(w.openDialog("AboutWindow"));
        QVERIFY(about);
        // A label's link as a click on it hands it over.
        const ApplicationConfig config = ApplicationConfig::sharedObject();
        // A missing address becomes an empty string, which the loop rejects as a failed case
        // before clicking.
        const auto text = [](const OptString& address) { return QString::fromStdString(address.value_or("")); };
        const struct {
            const char* link;
            std::function<void()> click;
            QString address;
        } cases[] = {
            {"device support software",
             [&] {
                 w.showHintPopup();
                 static_cast<showHintWindowController*>(w.openDialog("showHintWindowController"))->btn1->click();
             },
             text(config.iTunesDownload)},
            {"companion app",
             [&] {
                 w.sendToApp();
                 // Emitting linkActivated with the anchor's target "store" stands for a click on
                 // the link inside the label.
                 emit w.sendWizard()->lblBottom->linkActivated(QStringLiteral("store"));
             },
             text(config.appStoreURL)},
            {"rating: facebook", [&] { rating->facebook->click(); }, text(config.facebookUrl)},
            {"rating: twitter", [&] { rating->twitter->click(); }, text(config.twitterUrl)},
            {"rating: mail", [&] { rating->mail->click(); }, QStringLiteral("www.example.com/torvane")},
            {"rating: help",
             [&] {
                 // A rating of 2 is what makes the support button visible before it is clicked.
                 rating->starClicked(2);
                 rating->supportBtn->click();
             },
             QString::fromStdString(f.record.SupportURL.get())},
        };
        for (const auto& c : cases) {
            QVERIFY2(!c.address.isEmpty(), c.link);
            QString said;
            // Set up before the click so the message box it raises is answered and its text
            // captured in said.
            AnswerNextMessageBox(QString(), &said);
            c.click();
            // The message must both say the page could not be opened and name the address, so the
            // user can open it by hand.
            QVERIFY2(said.contains(QStringLiteral("could")) && said.contains(c.address),
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(c.link), said)));
        }
        w.sendWizard()->close();
        // The first case may have opened several hint windows; every one is closed.
        for (QDialog* hint : w.findChildren<QDialog*>(QStringLiteral("showHintWindowController"))) hint->close();
        rating->close();
        about->close();
        // Restores the recording opener so later slots see their links in opened again.
        Desktop::setOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }

    // About links to the web site and the issue page the configuration names; a placeholder
    // or an address left out gives no link.
    void aboutLinksOnlyToConfiguredPages() {
        MainMenu& w = f.application->window();
        // Snapshot of the shipped configuration, restored at the end so later slots are
        // unaffected.
        const ApplicationConfig before = ApplicationConfig::sharedObject();
        const struct {
            const char* name;
            OptString website, issues;
        } cases[] = {
            {"as shipped", before.websiteUrl, before.issuesUrl},
            {"both", std::string("https://torvane.dev"), std::string("https://torvane.dev/issues")},
            {"issues only", std::nullopt, std::string("https://torvane.dev/issues")},
            {"placeholder issues", std::string("https://torvane.dev"), std::string("https://www.example.org/issues")},
        };
        for (const auto& c : cases) {
            // Changed before About opens, so each new window reads this case's addresses.
            ApplicationConfig::updateSharedObject([&](ApplicationConfig& config) {
                config.websiteUrl = c.website;
                config.issuesUrl = c.issues;
            });
            w.AboutWindow();
            auto* about = static_cast<AboutWindow*>(w.openDialog("AboutWindow"));
            QVERIFY(about);
            for (const auto& [label, address] : {std::pair{about->hyperlink1, c.website}, std::pair{about->hyperlink2, c.issues}}) {
                const QString page = QString::fromStdString(address.value_or(""));
                // Only addresses under the test's own site prefix count as real; for "issues
                // only", the web site becomes empty, is not real, and its label must be hidden,
                // while the issue label is shown and checked.
                const bool real = page.startsWith(QStringLiteral("https://torvane.dev"));
                // isVisibleTo compares against the dialog itself, so the check holds even if the
                // dialog is not on screen yet.
                QVERIFY2(label->isVisibleTo(about) == real, c.name);
                if (!real) continue;
                QVERIFY2(label->text().contains(QStringLiteral("href=\"%1\"").arg(page)), qPrintable(label->text()));
                opened.clear();
                emit label->linkActivated(page);
                // Activating the link must hand exactly that one URL to the opener.
                QCOMPARE(opened, QList<QUrl>{QUrl(page)});
            }
            about->close();
            // Lets the closed About go away before the next case opens a new one with the changed
            // configuration.
            QTest::qWait(20);
        }
        ApplicationConfig::setSharedObject(before);
    }

    // With the shipped configuration (a placeholder support page), Help leads to the README
    // installed with the program, and the menu shows it.
    void helpLeadsToTheReadme() {
        MainMenu& w = f.application->window();
        // With the shipped configuration the support address is a local file URL to a README.md
        // that must exist on disk.
        const QUrl help(QString::fromStdString(f.record.SupportURL.get()));
        QVERIFY2(help.isLocalFile() && help.fileName() == QStringLiteral("README.md"), qPrintable(help.toString()));
        QVERIFY(QFileInfo(help.toLocalFile()).isFile());
        // Opens the menu only to check the Help entry is shown in it, then hides the menus before
        // clicking Help.
        w.MenuPressed();
        QVERIFY(w.btnHelpMenu->isVisibleTo(w.boxMenu));
        w.hideMenus();
        opened.clear();
        w.OnSupportClick();
        QCOMPARE(opened, QList<QUrl>{help});
        // The installed README counts as a page; an empty address, a placeholder, a missing file
        // and a non-web scheme do not.
        QVERIFY(Desktop::leadsToAPage(help.toString()));
        for (const char* none : {"", "https://www.example.com/torvane/support", "file:///nowhere/README.md", "ftp://x.y/"})
            QVERIFY2(!Desktop::leadsToAPage(QString::fromLatin1(none)), none);
    }

    // Every alert has a heading of its own: the window title, in the window's language.
    void alertsHaveHeadings() {
        MainMenu& w = f.application->window();
        // Every open now fails, so each link case raises an alert.
        Desktop::setOpener([](const QUrl&) { return false; });
        const struct {
            const char* name;
            std::function<void()> open;
            QString heading;
        } cases[] = {
            {"no browser", [&] { w.OnSupportClick(); }, QStringLiteral("Page Not Opened")},
            {"placeholder page", [&] { Desktop::openOrTell(QStringLiteral("https://www.example.com/x"), &w); },
             QStringLiteral("Page Not Opened")},
            {"an alert", [&] { w.showAlert("Something happened."); }, QStringLiteral("Alert")},
            {"an alert with its own heading", [&] { w.alert({"Text.", "", {"OK"}, "", "Own Heading"}); },
             QStringLiteral("Own Heading")},
        };
        for (const auto& c : cases) {
            QString heading;
            // Reads the title of the next message box and clicks its first button, so the modal
            // call returns.
            OnNextMessageBox([&heading](QMessageBox* box) {
                heading = box->windowTitle();
                box->buttons().front()->click();
            });
            c.open();
            QVERIFY2(heading == c.heading, qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(c.name), heading)));
        }
        Desktop::setOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }

    // A click on a star shows the rating: that star and those before it are drawn gold, the
    // ones after it clear.
    void ratingStarsShowTheRatingClicked() {
        MainMenu& w = f.application->window();
        w.starFeedback(QStringLiteral("Rating - Export to Computer"));
        auto* rating = static_cast<StarFeedbackWindow*>(w.openDialog("StarFeedbackWindow"));
        QVERIFY(rating);
        // How much of a star's picture is gold.
        const auto gold = [](QPushButton* star) {
            const QImage image = star->grab().toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += c.red() > 200 && c.green() > 140 && c.green() < 200 && c.blue() < 80;
                }
            return count;
        };
        // The order goes up and down, so a lower click must clear stars a higher one lit.
        for (int clicked : {2, 4, 1, 5}) {
            // Ratings run 1 to 5 while stars are indexed from 0.
            QTest::mouseClick(rating->stars[static_cast<std::size_t>(clicked - 1)], Qt::LeftButton);
            QApplication::processEvents();
            for (int k = 1; k <= 5; ++k) {
                const int shown = gold(rating->stars[static_cast<std::size_t>(k - 1)]);
                // A lit star needs more than 100 gold pixels; an unlit one must have none at all.
                QVERIFY2(k <= clicked ? shown > 100 : shown == 0, qPrintable(QStringLiteral("clicked %1, star %2: %3").arg(clicked).arg(k).arg(shown)));
            }
        }
        rating->close();
    }

    // Notification1 asks about a new scan from backups and Notification2 about one from the
    // device; both use the same window class.
    void newScanConfirmationOkAndCancel() {
        MainMenu& w = f.application->window();
        w.Notification1();
        auto* question = static_cast<Notification1WindowController*>(w.openDialog("Notification1WindowController"));
        // Cancel logs no button event and changes nothing.
        question->cancel();
        QVERIFY(!f.saw("button Back to recovery from backups"));
        w.Notification1();
        question = static_cast<Notification1WindowController*>(w.openDialog("Notification1WindowController"));
        question->ok();
        QVERIFY(f.saw("button Back to recovery from backups"));
        // OK logs the backup button, returns to the home screen and selects tab 1.
        QCOMPARE(f.record.PresentScreen.load(), ToCode(ScreenState::ScreenHome));
        QCOMPARE(w.homeScreen()->selectedTab, 1);
        w.Notification2();
        question = static_cast<Notification1WindowController*>(w.openDialog("Notification1WindowController"));
        // The device form is marked on the window; its OK logs the device button and selects tab
        // 0.
        QVERIFY(question->isDeviceCurrently);
        question->ok();
        QVERIFY(f.saw("button Back to recovery from device"));
        QCOMPARE(w.homeScreen()->selectedTab, 0);
    }

    // The new-scan question, in either form, is as tall as its text and buttons: no blank area
    // lies between them.
    void newScanQuestionHasNoBlankArea() {
        MainMenu& w = f.application->window();
        for (const bool device : {false, true}) {
            if (device)
                w.Notification2();
            else
                w.Notification1();
            auto* question = static_cast<Notification1WindowController*>(w.openDialog("Notification1WindowController"));
            QVERIFY(question);
            QApplication::processEvents();
            // The device form shows its text in Message, the backup form in lblConfirmation.
            QLabel* text = device ? question->Message : question->lblConfirmation;
            // Bottom of the text in dialog coordinates: its top plus the height it needs at its
            // current width.
            const int textEnds = text->mapTo(question, QPoint()).y() + text->heightForWidth(text->width());
            const int blank = question->btnOk->mapTo(question, QPoint()).y() - textEnds;
            // Allowed gap is two layout spacings plus 4 px; with a spacing of 6 that is up to 16
            // px.
            QVERIFY2(blank <= 2 * question->layout()->spacing() + 4,
                     qPrintable(QStringLiteral("%1: %2 px blank").arg(device ? "device" : "backup").arg(blank)));
            question->close();
        }
    }

    // The window's alert: Enter answers with the first button, Escape only ever with the one
    // that declines, wherever it stands.
    void alertKeys_data() {
        // answer is the index of the button the alert must return for that key.
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes/no, Escape") << QStringList{"Yes", "No"} << int(Qt::Key_Escape) << 1;
        QTest::newRow("yes/no, Enter") << QStringList{"Yes", "No"} << int(Qt::Key_Return) << 0;
        // Escape picks the declining button even when it comes first.
        QTest::newRow("cancel first, Escape") << QStringList{"Cancel", "Ok"} << int(Qt::Key_Escape) << 0;
        QTest::newRow("update/cancel, Escape") << QStringList{"Update", "Cancel"} << int(Qt::Key_Escape) << 1;
        // With a single button, Escape answers with it.
        QTest::newRow("one button, Escape") << QStringList{"OK"} << int(Qt::Key_Escape) << 0;
    }
    void alertKeys() {
        QFETCH(QStringList, buttons);
        QFETCH(int, key);
        QFETCH(int, answer);
        // The buttons are filled in from the row's list, in order.
        AlertRequest request{"A question", "", {}};
        for (const QString& b : buttons) request.buttons.push_back(b.toStdString());
        QString seen;
        // Presses the row's key on the next message box and captures its text in seen.
        KeyOnNextMessageBox(key, &seen);
        // alert returns the index of the button chosen, as a size_t.
        QCOMPARE(f.application->window().alert(request), std::size_t(answer));
        QCOMPARE(seen, QStringLiteral("A question"));
    }

    void feedbackMailKeepsTheMessageWhole() {
        // The mailto URL carries the subject and body as query fields.
        const QUrl mail = Desktop::mailAddress(QStringLiteral("a@b.c"), QStringLiteral("My rating:5"),
                                               QStringLiteral("Grüße & thanks? a=b"));
        QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
        const QString encoded = QString::fromLatin1(mail.toEncoded());
        // Body bytes are UTF-8 percent-encoded, and &, ? and = are encoded too, so they cannot
        // split the query; "Grüße" becomes Gr%C3%BC%C3%9Fe.
        QVERIFY(encoded.contains(QStringLiteral("BODY=Gr%C3%BC%C3%9Fe%20%26%20thanks%3F%20a%3Db")));
        // The colon in the subject is encoded as %3A.
        QVERIFY(encoded.contains(QStringLiteral("SUBJECT=My%20rating%3A5")));
    }

    void placeholderAddressesAreNeverOpenedOrFetched() {
        opened.clear();
        // Refused before reaching the opener, as the empty list shows.
        QVERIFY(!Desktop::open(QStringLiteral("https://www.example.com/torvane/support")));
        QVERIFY(opened.isEmpty());
        BannerView banner(f.application->dispatcher());
        banner.loadWebView("https://www.example.com/banner?time_using=0.0&code=TM640");
        // Neither a placeholder host nor a plain http address starts a fetch.
        QVERIFY(!banner.fetchStarted());
        banner.loadWebView("http://plain.http.address/banner");
        QVERIFY(!banner.fetchStarted());
    }

    void bannerShowsTheFetchedPageAndResetsTheTimeOfUse() {
        // time_using is the time given divided by 60 with one decimal: 150 gives 2.5, 0 gives 0.0.
        QCOMPARE(BannerView::bannerAddress("https://banner.torvane.app/b", 150.0),
                 std::string("https://banner.torvane.app/b?time_using=2.5&code=TM640"));
        QCOMPARE(BannerView::bannerAddress("https://banner.torvane.app/b", 0.0),
                 std::string("https://banner.torvane.app/b?time_using=0.0&code=TM640"));
        BannerView banner(f.application->dispatcher());
        std::string asked;
        // Replaces the network fetch: records the address asked for and returns fixed HTML holding
        // a link and a script.
        banner.setFetch([&asked](const std::string& address, std::stop_token) {
            asked = address;
            return std::optional<std::string>("<p>Hello <a href=\"https://torvane.app/x\">there</a><script>bad()</script></p>");
        });
        bool loaded = false;
        banner.loadWebView("https://torvane.app/banner", [&] { loaded = true; });
        // Waits until the load callback has run, with 10000 as the limit.
        QVERIFY(WaitFor([&] { return loaded; }, 10000));
        QCOMPARE(asked, std::string("https://torvane.app/banner"));
        // The link's text is kept as part of the sentence, while the script's content is not
        // shown.
        QVERIFY(banner.toPlainText().contains(QStringLiteral("Hello there")));
        QVERIFY(!banner.toPlainText().contains(QStringLiteral("bad()")));
    }

    void cleanupTestCase() {
        // The application is destroyed first, while the recording opener is still in place.
        f.application.reset();
        // An empty opener leaves Desktop with no test hook after the run.
        Desktop::setOpener({});
    }
};

TORVANE_UI_TEST(DialogsTest)
#include "DialogsTest.moc"
