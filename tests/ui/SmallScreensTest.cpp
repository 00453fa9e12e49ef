/*
 * Tests the device details screen, the three record table screens and the summary view, each built
 * straight on a BrimleyAppDelegate with no program running. The applications, accounts and
 * user-dictionary screens share three data-driven tests. tableScreens supplies one row per screen,
 * holding a factory that builds the screen, a filler that puts named and numbered records into the
 * matching list of the record, and a reader that gives those names back in list order. Each test
 * fills a fresh record, builds the screen on it, then compares the widget table read through
 * Column against the record's own list read through the names function.
 */
#include "UiTestSupport.h"
#include "config/LanguageConfig.h"
#include "records/Account.h"
#include "records/Application.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"
#include "records/DynamicDictionary.h"
#include "ui/DeletedMarks.h"
#include "ui/Screens.h"

#include <QTest>

#include <memory>

namespace {

// Puts records named by the words, numbered as given, into the screen's list.
using Filler = void (*)(BrimleyAppDelegate&, const std::vector<std::pair<int, std::string>>&);
using Factory = RecordTableScreen* (*)(BrimleyAppDelegate&, QWidget*);

// One record per (number, name) pair, named through the record's setter.
template <class Record, class List>
void Fill(List& list, void (Record::*setName)(OptString), const std::vector<std::pair<int, std::string>>& rows) {
    // Everything is collected first, so the list receives all rows in a single replace call.
    std::vector<std::shared_ptr<Record>> records;
    for (const auto& [number, name] : rows) {
        auto entry = std::make_shared<Record>();
        // The number set here is what column 0 shows and what a click on column 0 sorts by.
        entry->setSlNo(number);
        (entry.get()->*setName)(name);
        records.push_back(entry);
    }
    // The list gets the records in the order of the pairs given, so tests can rely on that order
    // for the rows.
    list.replace(records);
}

// These three fillers differ only in the list and the name setter they pass, and each has the
// exact Filler signature, so its address can sit in a test data column.
void FillApplications(BrimleyAppDelegate& record, const std::vector<std::pair<int, std::string>>& rows) {
    Fill(record.ApplicationContent, &Application::setApplicationName, rows);
}

void FillAccounts(BrimleyAppDelegate& record, const std::vector<std::pair<int, std::string>>& rows) {
    Fill(record.AccountContent, &Account::setUsername, rows);
}

void FillDictionary(BrimleyAppDelegate& record, const std::vector<std::pair<int, std::string>>& rows) {
    Fill(record.UserDictContent, &DynamicDictionary::setUserKey, rows);
}

// The names of the screen's list, in the list's order.
using ListNames = QStringList (*)(const BrimleyAppDelegate&);

// Reads through the list's snapshot, and a record without a name yields an empty string rather
// than being skipped, so the result has one entry per record.
template <class Record>
QStringList Names(const SharedList<Record>& list, const OptString& (Record::*name)() const) {
    QStringList names;
    for (const auto& entry : list.snapshot()) names << QString::fromStdString(((*entry).*name)().value_or(""));
    return names;
}

QStringList ApplicationNames(const BrimleyAppDelegate& record) {
    return Names(record.ApplicationContent, &Application::ApplicationName);
}

QStringList AccountNames(const BrimleyAppDelegate& record) {
    return Names(record.AccountContent, &Account::Username);
}

QStringList DictionaryWords(const BrimleyAppDelegate& record) {
    return Names(record.UserDictContent, &DynamicDictionary::UserKey);
}

// Walks the widget table top to bottom, so the result follows the displayed order and not the
// record's list.
QStringList Column(const RecordTableScreen& screen, int column) {
    QStringList cells;
    for (int r = 0; r < screen.table()->rowCount(); ++r) cells << screen.table()->item(r, column)->text();
    return cells;
}

}  // namespace

// These declarations let the three function pointer types serve as QTest column types and be read
// back with QFETCH.
Q_DECLARE_METATYPE(Filler)
Q_DECLARE_METATYPE(Factory)
Q_DECLARE_METATYPE(ListNames)

// The device details, the applications, accounts and user-dictionary tables, and the summary
// view's counts.
class SmallScreensTest : public QObject {
    Q_OBJECT

    void tableScreens() {
        // tableScreens is not a slot, so the test runner does not call it. Each _data slot calls
        // it to run its test once per table screen.
        QTest::addColumn<Factory>("factory");
        QTest::addColumn<Filler>("fill");
        QTest::addColumn<ListNames>("names");
        QTest::newRow("applications") << Factory(&ApplicationViewController) << Filler(&FillApplications)
                                      << ListNames(&ApplicationNames);
        QTest::newRow("accounts") << Factory(&AccountViewController) << Filler(&FillAccounts)
                                  << ListNames(&AccountNames);
        QTest::newRow("user dictionary") << Factory(&UserDataViewController) << Filler(&FillDictionary)
                                         << ListNames(&DictionaryWords);
    }

private slots:
    // The same screen is updated three times, first with a full device, then with a sparse one,
    // then with none. This checks that each update replaces every field and carries nothing over
    // from the previous device.
    void deviceDetailsShowTheCurrentDevice() {
        BrimleyAppDelegate record;
        auto full = std::make_shared<DeviceInfo>();
        full->setDeviceName(std::string("Anna's iPhone"));
        full->setSerialNumber(std::string("F2LQX0ABGRY5"));
        full->setProductType(std::string("iPhone8,1"));
        full->setUniqueDeviceID(std::string("a1b2"));
        full->setProductVersion(std::string("9.3.2"));
        full->setFirmwareVersion(std::string("iBoot-2817"));
        full->setIMSI(std::string("262019876543210"));
        full->setIMEI(std::string("356789012345678"));
        full->setICICD(std::string("8949019876543210123"));
        record.deviceInfo.set(full);
        DeviceViewController screen(record);
        screen.update();
        QCOMPARE(screen.txtDeviceName->text(), QStringLiteral("Anna's iPhone"));
        QCOMPARE(screen.txtSerialNumber->text(), QStringLiteral("F2LQX0ABGRY5"));
        // The model's name, its code beside it in the tooltip.
        QCOMPARE(screen.txtProductType->text(), QStringLiteral("iPhone 6s"));
        QCOMPARE(screen.txtProductType->toolTip(), QStringLiteral("iPhone8,1"));
        QCOMPARE(screen.txtUDID->text(), QStringLiteral("a1b2"));
        QCOMPARE(screen.txtOS->text(), QStringLiteral("9.3.2"));
        QCOMPARE(screen.txtFirmware->text(), QStringLiteral("iBoot-2817"));
        QCOMPARE(screen.txtIMSI->text(), QStringLiteral("262019876543210"));
        QCOMPARE(screen.txtIMEI->text(), QStringLiteral("356789012345678"));
        QCOMPARE(screen.txtICICD->text(), QStringLiteral("8949019876543210123"));
        // The device details screen answers neither find nor the deleted-records toggle.
        QVERIFY(!screen.respondsToFind() && !screen.respondsToToggleBack());

        // A backup that tells less: what it lacks stays empty, nothing of the earlier device.
        auto backup = std::make_shared<DeviceInfo>();
        backup->setDeviceName(std::string("Old Phone"));
        backup->setProductVersion(std::string("7.1"));
        record.deviceInfo.set(backup);
        screen.update();
        QCOMPARE(screen.txtDeviceName->text(), QStringLiteral("Old Phone"));
        QCOMPARE(screen.txtOS->text(), QStringLiteral("7.1"));
        // Each missing field must both be empty and be hidden, which the QVERIFY2 message names by
        // objectName.
        for (QLabel* empty : {screen.txtSerialNumber, screen.txtProductType, screen.txtUDID, screen.txtFirmware,
                              screen.txtIMSI, screen.txtIMEI, screen.txtICICD})
            QVERIFY2(empty->text().isEmpty() && !empty->isVisibleTo(&screen), qPrintable(empty->objectName()));
        // Nor does a caption stand without its value.
        const auto captionShown = [&](const QString& caption) {
            // Captions are the labels without an objectName, so the named value labels are never
            // taken for captions even if their text matches.
            for (QLabel* label : screen.findChildren<QLabel*>())
                if (label->objectName().isEmpty() && label->text() == caption) return label->isVisibleTo(&screen);
            return false;
        };
        for (const char* caption : {"UDID", "Firmware", "IMSI", "IMEI", "ICCID"})
            QVERIFY2(!captionShown(QString::fromLatin1(caption)), caption);
        // The iOS caption stays visible because the sparse backup gave a product version.
        QVERIFY(captionShown(QStringLiteral("iOS")));

        // With no device set, update clears the fields instead of keeping the sparse backup's
        // values.
        record.deviceInfo.set(nullptr);
        screen.update();
        QVERIFY(screen.txtDeviceName->text().isEmpty());
    }

    // Find steps through the matches, ignoring case, and wraps to the top.
    void findStepsThroughTheMatches_data() { tableScreens(); }
    void findStepsThroughTheMatches() {
        QFETCH(Factory, factory);
        QFETCH(Filler, fill);
        BrimleyAppDelegate record;
        // Rows 1 ("Alpha") and 2 ("gamma alpha") contain "alpha" in some case, while rows 0 and 3
        // do not.
        fill(record, {{1, "beta"}, {2, "Alpha"}, {3, "gamma alpha"}, {4, "delta"}});
        std::unique_ptr<RecordTableScreen> screen(factory(record, nullptr));
        QVERIFY(screen->respondsToFind());
        QCOMPARE(screen->table()->rowCount(), 4);
        // With no selection the first find lands on row 1, the next on row 2, and the third passes
        // row 3 and wraps to row 1.
        const QList<int> expected = {1, 2, 1};
        for (int row : expected) {
            screen->find(QStringLiteral("ALPHA"));
            QVERIFY(!screen->beeped());
            QCOMPARE(screen->table()->currentRow(), row);
            // Each step leaves exactly one row selected, not the current row added to earlier
            // ones.
            QCOMPARE(screen->table()->selectionModel()->selectedRows().size(), 1);
        }
        // No match: a beep, the selection stays.
        screen->find(QStringLiteral("omega"));
        QVERIFY(screen->beeped());
        // After the failed search the current row is still 1, the last match.
        QCOMPARE(screen->table()->currentRow(), 1);
        // An empty text does nothing, and does not beep.
        screen->find(QString());
        QVERIFY(!screen->beeped());
        QCOMPARE(screen->table()->currentRow(), 1);
        // The last row selected and the only match in it: that row again.
        screen->find(QStringLiteral("delta"));
        // Searching from row 1, the only match is row 3. A second search from row 3 wraps and
        // arrives at row 3 again without beeping.
        QCOMPARE(screen->table()->currentRow(), 3);
        screen->find(QStringLiteral("delta"));
        QCOMPARE(screen->table()->currentRow(), 3);
        QVERIFY(!screen->beeped());
    }

    void findInAnEmptyTableBeeps_data() { tableScreens(); }
    void findInAnEmptyTableBeeps() {
        QFETCH(Factory, factory);
        BrimleyAppDelegate record;
        std::unique_ptr<RecordTableScreen> screen(factory(record, nullptr));
        // An empty record gives a table with no rows, which is the case the beep check needs.
        QCOMPARE(screen->table()->rowCount(), 0);
        screen->find(QStringLiteral("a"));
        QVERIFY(screen->beeped());
    }

    // A first click sorts ascending, every further click on the same column descending, a
    // click on another column ascending again; numbers sort by value. The record's list takes
    // the order shown, so that an export writes it.
    void headerClicksSort_data() { tableScreens(); }
    void headerClicksSort() {
        QFETCH(Factory, factory);
        QFETCH(Filler, fill);
        QFETCH(ListNames, names);
        BrimleyAppDelegate record;
        // The numbers 10, 2 and 1 sort differently as text than as values. A value sort ascending
        // gives 1 gamma, 2 alpha, 10 beta, and the second click on column 0 reverses that to 10
        // beta, 2 alpha, 1 gamma.
        fill(record, {{10, "beta"}, {2, "alpha"}, {1, "gamma"}});
        std::unique_ptr<RecordTableScreen> screen(factory(record, nullptr));
        const struct {
            int column;
            QStringList shown;
        } clicks[] = {
            {1, {"alpha", "beta", "gamma"}}, {1, {"gamma", "beta", "alpha"}}, {1, {"gamma", "beta", "alpha"}},
            {0, {"gamma", "alpha", "beta"}}, {0, {"beta", "alpha", "gamma"}},
        };
        for (const auto& click : clicks) {
            // The third click on column 1 stays descending, and the first click on column 0 goes
            // back to ascending.
            screen->sortByColumn(click.column);
            QCOMPARE(Column(*screen, 1), click.shown);
            // The record's list must hold the same order as the table after every click.
            QCOMPARE(names(record), click.shown);
        }
        // After the final descending sort on column 0, the numbers read 10, 2, 1 from the top.
        QCOMPARE(Column(*screen, 0), (QStringList{"10", "2", "1"}));
        // Find follows the order shown.
        screen->find(QStringLiteral("a"));
        QCOMPARE(screen->table()->item(screen->table()->currentRow(), 1)->text(), QStringLiteral("beta"));
    }

    void matchingIgnoresCaseAndEmptyFields() {
        // A Row holds the cells, the name that matchName tests and an empty third member. An
        // unnamed row has an empty name.
        const RecordTableScreen::Row named{{QStringLiteral("1"), QStringLiteral("Mail")}, QStringLiteral("Mail"), {}};
        const RecordTableScreen::Row unnamed{{QStringLiteral("2"), QString()}, QString(), {}};
        // The match is a case-insensitive substring test, so "mai" and "MAIL" both hit "Mail".
        QVERIFY(RecordTableScreen::matchName(QStringLiteral("mai"), named));
        QVERIFY(RecordTableScreen::matchName(QStringLiteral("MAIL"), named));
        QVERIFY(!RecordTableScreen::matchName(QStringLiteral("x"), named));
        // An empty name matches nothing, not even a single letter.
        QVERIFY(!RecordTableScreen::matchName(QStringLiteral("a"), unnamed));
    }

    // The summary view: per data type its existing and deleted records, and the totals.
    void summaryShowsTheCountsOfEveryType() {
        BrimleyAppDelegate record;
        // Each case pairs a tab with member pointers to its existing and deleted counters, so one
        // loop can set and then check all nine types.
        struct Case {
            TabTag tab;
            std::atomic<std::int32_t> BrimleyAppDelegate::*existing;
            std::atomic<std::int32_t> BrimleyAppDelegate::*deleted;
        };
        const Case cases[] = {
            {TabTag::TabTagSMS, &BrimleyAppDelegate::SMSCount, &BrimleyAppDelegate::DeletedSMSCount},
            {TabTag::TabTagContacts, &BrimleyAppDelegate::ContactCount, &BrimleyAppDelegate::DeletedContactCount},
            {TabTag::TabTagCalls, &BrimleyAppDelegate::CallLogCount, &BrimleyAppDelegate::DeletedCallLogCount},
            {TabTag::TabTagCalendar, &BrimleyAppDelegate::CalendarCount, &BrimleyAppDelegate::DeletedCalendarCount},
            {TabTag::TabTagNotes, &BrimleyAppDelegate::NoteCount, &BrimleyAppDelegate::DeletedNoteCount},
            {TabTag::TabTagInternet, &BrimleyAppDelegate::InternetCount, &BrimleyAppDelegate::DeletedInternetCount},
            {TabTag::TabTagPhotos, &BrimleyAppDelegate::PhotosCount, &BrimleyAppDelegate::DeletedPhotosCount},
            {TabTag::TabTagVideos, &BrimleyAppDelegate::VideosCount, &BrimleyAppDelegate::DeletedVideosCount},
            {TabTag::TabTagWhatsApp, &BrimleyAppDelegate::WhatsAppCount, &BrimleyAppDelegate::DeletedWhatsAppCount},
        };
        // n runs from 0 to 8, giving each type existing = 100 + n and deleted = n. The totals are
        // then 9 × 100 + 36 = 936 existing and 0 + 1 + … + 8 = 36 deleted.
        int n = 0;
        int existingTotal = 0;
        int deletedTotal = 0;
        for (const Case& c : cases) {
            record.*(c.existing) = 100 + n;
            record.*(c.deleted) = n;
            existingTotal += 100 + n;
            deletedTotal += n;
            ++n;
        }
        std::vector<TabTag> opened;
        // The callback records each tab the summary asks to open, in the order asked.
        HomeViewController summary(record, [&](TabTag tab) { opened.push_back(tab); });
        summary.Display();
        n = 0;
        for (const Case& c : cases) {
            // Each count reads "existing / deleted", for example SMS "100 / 0" and WhatsApp "108 /
            // 8".
            QCOMPARE(summary.countText(c.tab), QStringLiteral("%1 / %2").arg(100 + n).arg(n));
            ++n;
        }
        const auto labels = summary.findChildren<QLabel*>();
        const auto shows = [&](const QString& text) {
            for (QLabel* label : labels)
                if (label->text() == text) return true;
            return false;
        };
        // The totals appear as bold labels, here "<b>936</b>" and "<b>36</b>".
        QVERIFY(shows(QStringLiteral("<b>%1</b>").arg(existingTotal)));
        QVERIFY(shows(QStringLiteral("<b>%1</b>").arg(deletedTotal)));
        // A count changed after a scan step shows at the next Display.
        record.SMSCount = 7;
        summary.Display();
        // Only the existing SMS count changed, so the deleted part keeps its 0.
        QCOMPARE(summary.countText(TabTag::TabTagSMS), QStringLiteral("7 / 0"));
        // Each caption opens its tab.
        summary.tabCalls();
        summary.tabWhatsapp();
        // The tabs come back in click order, each as its own tag.
        QCOMPARE(opened, (std::vector<TabTag>{TabTag::TabTagCalls, TabTag::TabTagWhatsApp}));
    }

    // The accounts screen shows each account's description, type and date beside its user
    // name, and the removed accounts after the others, marked as deleted records are.
    void accountsShowTheirDetailsAndTheRemovedOnesMarked() {
        BrimleyAppDelegate record;
        // Every account gets the same creation date, so the date column can be compared as two
        // equal strings.
        const auto account = [](int number, const char* user, const char* description, const char* type) {
            auto a = std::make_shared<Account>();
            a->setSlNo(number);
            a->setUsername(std::string(user));
            a->setAccountDescription(std::string(description));
            a->setClassName(std::string(type));
            a->setCreatedDate(std::string("2016-07-01 12:00:00"));
            return a;
        };
        // One current account goes into AccountContent and one removed account into
        // DeletedAccount. The table shows the removed one after the current one.
        record.AccountContent.replace({account(1, "anna@icloud.com", "iCloud", "iCloud")});
        record.DeletedAccount.replace({account(2, "@anna", "Twitter", "Twitter")});
        std::unique_ptr<RecordTableScreen> screen(AccountViewController(record, nullptr));
        // The table has five columns; columns 1, 2 and 4 hold the user name, the description and
        // the date.
        QCOMPARE(screen->table()->columnCount(), 5);
        QCOMPARE(Column(*screen, 1), (QStringList{QStringLiteral("anna@icloud.com"), QStringLiteral("@anna")}));
        QCOMPARE(Column(*screen, 2), (QStringList{QStringLiteral("iCloud"), QStringLiteral("Twitter")}));
        QCOMPARE(Column(*screen, 4), (QStringList{QStringLiteral("2016-07-01 12:00:00"), QStringLiteral("2016-07-01 12:00:00")}));
        // Only the removed account's row takes the deleted text colour from DeletedMarks.
        QVERIFY(screen->table()->item(0, 1)->foreground().color() != DeletedMarks::text());
        QCOMPARE(screen->table()->item(1, 1)->foreground().color(), DeletedMarks::text());
        // Find also reaches the appended removed rows, ignoring case, so "@ANNA" lands on row 1.
        screen->find(QStringLiteral("@ANNA"));
        QCOMPARE(screen->table()->currentRow(), 1);
    }
};

// The registration stores the class in UiTests under its own name, so main can run it by that
// name.
TORVANE_UI_TEST(SmallScreensTest)
#include "SmallScreensTest.moc"
