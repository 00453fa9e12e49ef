#include "services/InternetHistoryService.h"

#include "CountingWindow.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"
#include "records/InternetHistory.h"
#include "support/BackupBuilder.h"
#include "support/ScanContexts.h"
#include "common/SHA1Util.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <string>

namespace {

using testsupport::ContextFor;

using testsupport::BackupBuilder;
using testsupport::BackupLayout;
using testsupport::FixtureDatabase;
using testsupport::TempDir;

constexpr const char* kSafari = "AppDomain-com.apple.mobilesafari";

// 2016-01-15 08:30:00 UTC and 2016-09-01 10:00:00 UTC, in seconds since 2001.
constexpr double kWinterVisit = 474539400.0;
constexpr double kSummerVisit = 494416800.0;

// Where each era's Safari keeps its History.db, and the schema of that era: iOS 8/9 and 10 to
// 13 in the Safari application's domain, iOS 14 and later in the home domain.
struct HistoryEra {
    const char* label;
    const char* domain;
    const char* schema;
    bool visitCountScore;  // the era's history_items has this NOT NULL column
};
constexpr HistoryEra kHistoryEras[] = {
    {"iOS 9", kSafari, "safari-history.sql", false},
    {"iOS 10", kSafari, "safari-history-ios10.sql", true},
    {"iOS 14", "HomeDomain", "safari-history-ios14.sql", true},
};

// Safari's History.db with three pages, one of them visited twice, one visit without a title.
void FillHistory(FixtureDatabase& db, bool visitCountScore = false) {
    const auto item = [&](const char* url, std::int64_t visits) {
        testsupport::Row row = {{"url", url},
                                {"visit_count", visits},
                                {"daily_visit_counts", Bytes{}},
                                {"should_recompute_derived_visit_counts", 0}};
        if (visitCountScore) row.emplace_back("visit_count_score", visits);
        return db.insert("history_items", row);
    };
    const std::int64_t news = item("https://news.example.org/", 2);
    const std::int64_t shop = item("https://shop.example.com/cart?id=7", 1);
    const std::int64_t wiki = item("https://de.wikipedia.org/wiki/M%C3%BCnchen", 1);
    const auto visit = [&](std::int64_t page, double time, ColumnValue title) {
        db.insert("history_visits",
                  {{"history_item", page}, {"visit_time", time}, {"title", title}});
    };
    visit(news, kWinterVisit, "News");
    visit(shop, kSummerVisit + 60.0, ColumnValue());
    visit(wiki, kSummerVisit, "München – Wikipedia");
    visit(news, kSummerVisit + 120.0, "News");
    db.close();
}

class InternetHistoryServiceTest : public ::testing::Test {
protected:
    void SetUp() override { record.setWindow(window); }

    void useBackup(const std::filesystem::path& folder) {
        record.BACKUP_DIRECTORY.set(folder.string());
        device.setBackupLocation(folder.string());
    }

    std::vector<std::string> urls() const {
        std::vector<std::string> result;
        for (const auto& visit : record.InternetContent.snapshot())
            result.push_back(visit->Url().value_or("<absent>"));
        return result;
    }

    TempDir dir;
    BrimleyAppDelegate record;
    std::shared_ptr<CountingWindow> window = std::make_shared<CountingWindow>();
    DeviceInfo device;
};

TEST_F(InternetHistoryServiceTest, ListsEveryVisitNewestFirstInBothLayoutsOfEveryEra) {
    for (const HistoryEra& era : kHistoryEras)
    for (BackupLayout layout : {BackupLayout::Flat, BackupLayout::Sharded}) {
        SCOPED_TRACE(era.label);
        SCOPED_TRACE(layout == BackupLayout::Flat ? "flat" : "sharded");
        TempDir backupDir;
        BackupBuilder backup(backupDir.path(), layout);
        auto db = backup.addDatabase(era.domain, "Library/Safari/History.db", era.schema);
        FillHistory(db, era.visitCountScore);
        // The iOS 7 history is a property list: it answers no rows but is still looked at.
        backup.addFile(kSafari, "Library/Safari/History.plist",
                       Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        useBackup(backupDir.path());
        record.InternetContent.clear();
        record.InternetCount = 0;
        window->foundRecoveredData = 0;

        InternetHistoryService service;
        service.RecoverFromIOSBackup(ContextFor(record, device));

        const auto visits = record.InternetContent.snapshot();
        ASSERT_EQ(visits.size(), 4u);
        struct Expected {
            const char* url;
            OptString title;
            const char* date;  // Europe/Berlin
            std::int32_t visitCount;
        };
        const Expected expected[] = {
            {"https://news.example.org/", "News", "2016-09-01 12:02:00", 2},
            {"https://shop.example.com/cart?id=7", std::nullopt, "2016-09-01 12:01:00", 1},
            {"https://de.wikipedia.org/wiki/M%C3%BCnchen", "München – Wikipedia",
             "2016-09-01 12:00:00", 1},
            {"https://news.example.org/", "News", "2016-01-15 09:30:00", 2},
        };
        for (std::size_t i = 0; i < visits.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(visits[i]->Url(), expected[i].url);
            EXPECT_EQ(visits[i]->Title(), expected[i].title);
            EXPECT_EQ(visits[i]->LastVisitedDate(), expected[i].date);
            EXPECT_EQ(visits[i]->VisitCount(), expected[i].visitCount);
            EXPECT_EQ(visits[i]->SlNo(), static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(visits[i]->isChecked(), 0);
        }
        EXPECT_EQ(record.AllInternetContent.snapshot(), visits);  // the same objects
        EXPECT_EQ(record.InternetCount.load(), 4);
        EXPECT_TRUE(record.AllDeletedInternet.empty());
        EXPECT_TRUE(record.DeletedInternet.empty());
        // Once per history file the backup holds, readable or not.
        EXPECT_EQ(window->foundRecoveredData.load(), 2);
    }
}

// The history of iOS 4 to 7 is Safari's History.plist: its visited pages are listed newest
// first with their titles, addresses, times and visit counts. Entries that are no
// dictionaries, or name no page, are left out.
TEST_F(InternetHistoryServiceTest, ReadsTheHistoryPropertyListOfOlderReleases) {
    BackupBuilder backup(dir.path());
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>"
        "<key>WebHistoryDates</key><array>"
        "<dict><key></key><string>https://news.example.org/</string>"
        "<key>lastVisitedDate</key><string>474539400.0</string>"
        "<key>title</key><string>News</string><key>visitCount</key><integer>2</integer></dict>"
        "<dict><key></key><string>https://de.wikipedia.org/wiki/M%C3%BCnchen</string>"
        "<key>lastVisitedDate</key><string>494416800.5</string>"
        "<key>title</key><string>München – Wikipedia</string>"
        "<key>visitCount</key><integer>1</integer></dict>"
        "<string>no page</string>"
        "<dict><key>visitCount</key><integer>4</integer></dict>"
        "<dict><key></key><string>https://shop.example.com/</string>"
        "<key>lastVisitedDate</key><string>soon</string></dict>"
        "</array><key>WebHistoryFileVersion</key><integer>1</integer>"
        "</dict></plist>\n";
    backup.addFile("HomeDomain", "Library/Safari/History.plist", Bytes(list.begin(), list.end()));
    useBackup(dir.path());

    InternetHistoryService().RecoverFromIOSBackup(ContextFor(record, device));

    const auto visits = record.InternetContent.snapshot();
    ASSERT_EQ(visits.size(), 3u);
    EXPECT_EQ(visits[0]->Url(), "https://de.wikipedia.org/wiki/M%C3%BCnchen");
    EXPECT_EQ(visits[0]->Title(), "München – Wikipedia");
    EXPECT_EQ(visits[0]->LastVisitedDate(), "2016-09-01 12:00:00");
    EXPECT_EQ(visits[0]->VisitCount(), 1);
    EXPECT_EQ(visits[1]->Url(), "https://news.example.org/");
    EXPECT_EQ(visits[1]->LastVisitedDate(), "2016-01-15 09:30:00");
    EXPECT_EQ(visits[1]->VisitCount(), 2);
    // A time that is no number leaves the date empty; the page is still listed.
    EXPECT_EQ(visits[2]->Url(), "https://shop.example.com/");
    EXPECT_EQ(visits[2]->LastVisitedDate(), std::nullopt);
    EXPECT_EQ(visits[2]->Title(), std::nullopt);
    for (std::size_t i = 0; i < visits.size(); ++i)
        EXPECT_EQ(visits[i]->SlNo(), static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(record.InternetCount.load(), 3);
    EXPECT_EQ(window->foundRecoveredData.load(), 1);
}

TEST_F(InternetHistoryServiceTest, BackupWithoutHistoryListsNothingAndStaysQuiet) {
    BackupBuilder backup(dir.path());
    backup.addFile("HomeDomain", "Library/SMS/sms.db", Bytes{1});
    useBackup(dir.path());

    InternetHistoryService().RecoverFromIOSBackup(ContextFor(record, device));

    EXPECT_TRUE(record.InternetContent.empty());
    EXPECT_EQ(record.InternetCount.load(), 0);
    EXPECT_EQ(window->foundRecoveredData.load(), 0);
}

TEST_F(InternetHistoryServiceTest, SecondDatabaseRestartsSerialNumbersAndRunsReplaceTheAllLists) {
    BackupBuilder backup(dir.path());
    auto first = backup.addDatabase(kSafari, "Library/Safari/History.db", "safari-history.sql");
    FillHistory(first);
    // A backup of iOS 6 and earlier keeps its history under the third name.
    auto third =
        backup.addDatabase("HomeDomain", "Library/Safari/History.plist", "safari-history.sql");
    FillHistory(third);
    useBackup(dir.path());
    auto stale = std::make_shared<InternetHistory>();
    record.InternetContent.append(stale);
    record.AllInternetContent.append(stale);
    record.AllDeletedInternet.append(stale);
    record.InternetCount = 1;

    InternetHistoryService().RecoverFromIOSBackup(ContextFor(record, device));

    const auto all = record.AllInternetContent.snapshot();
    ASSERT_EQ(all.size(), 8u);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]->SlNo(), static_cast<std::int32_t>(i % 4 + 1)) << i;
    EXPECT_TRUE(record.AllDeletedInternet.empty());
    // The shown list and its count are the record's to clear between scans.
    EXPECT_EQ(record.InternetContent.size(), 9u);
    EXPECT_EQ(record.InternetCount.load(), 9);
    EXPECT_EQ(window->foundRecoveredData.load(), 2);
}

TEST_F(InternetHistoryServiceTest, CancelledRunReadsNothing) {
    BackupBuilder backup(dir.path());
    auto db = backup.addDatabase(kSafari, "Library/Safari/History.db", "safari-history.sql");
    FillHistory(db);
    useBackup(dir.path());
    std::stop_source stop;
    stop.request_stop();

    InternetHistoryService().RecoverFromIOSBackup(ContextFor(record, device, stop.get_token()));

    EXPECT_TRUE(record.InternetContent.empty());
    EXPECT_EQ(window->foundRecoveredData.load(), 0);
}

// ---- Open tabs ----

// A property list as Safari writes a tab's attributes: binary, with its last look as a date.
Bytes TabAttributes(const char* key, double appleSeconds) {
    plist_t root = plist_new_dict();
    const auto whole = static_cast<std::int32_t>(appleSeconds);
    plist_dict_set_item(root, key, plist_new_date(whole, static_cast<std::int32_t>((appleSeconds - whole) * 1e6)));
    plist_dict_set_item(root, "DeviceIdentifier", plist_new_string("E003CC7C-80DB-4C2A-9045-131C69DACD10"));
    char* binary = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &binary, &length);
    Bytes bytes(binary, binary + length);
    plist_to_bin_free(binary);
    plist_free(root);
    return bytes;
}

struct ShownTab {
    const char* title;  // as the screen and the export show it
    const char* url;
    OptString date;     // Europe/Berlin
};

void ExpectTabs(const std::vector<std::shared_ptr<InternetHistory>>& listed, std::size_t from,
                const std::vector<ShownTab>& expected) {
    ASSERT_EQ(listed.size(), from + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const InternetHistory& tab = *listed[from + i];
        EXPECT_TRUE(tab.isTab());
        EXPECT_EQ(tab.ShownTitle(), expected[i].title);
        EXPECT_EQ(tab.Url(), expected[i].url);
        EXPECT_EQ(tab.LastVisitedDate(), expected[i].date);
        EXPECT_EQ(tab.VisitCount(), 0);
        EXPECT_EQ(tab.SlNo(), static_cast<std::int32_t>(from + i + 1));
    }
}

// BrowserState.db of iOS 12 to 14, in each place its releases keep it. The first tab is the
// one of a public iOS 14.3 backup, as that file holds it (its time 654598606.156382 is
// 2021-09-29 08:56:46 UTC); the tabs come after the history's visits, numbered on.
TEST_F(InternetHistoryServiceTest, ListsTheOpenTabsOfBrowserStateAfterTheHistory) {
    for (const char* domain : {"HomeDomain", kSafari}) {
        SCOPED_TRACE(domain);
        TempDir backupDir;
        BackupBuilder backup(backupDir.path(), BackupLayout::Sharded);
        auto history = backup.addDatabase("HomeDomain", "Library/Safari/History.db", "safari-history-ios14.sql");
        FillHistory(history, true);
        auto db = backup.addDatabase(domain, "Library/Safari/BrowserState.db", "safari-browserstate-ios14.sql");
        db.insert("browser_windows", {{"uuid", "F94D334B-619D-4B26-A266-8C55C17831D5"}});
        const auto tab = [&](const char* uuid, ColumnValue title, const char* url, std::int64_t order,
                             ColumnValue time, std::int64_t privateBrowsing) {
            db.insert("tabs", {{"uuid", uuid}, {"title", title}, {"url", url}, {"user_visible_url", url},
                               {"order_index", order}, {"last_viewed_time", time},
                               {"private_browsing", privateBrowsing},
                               {"browser_window_uuid", "F94D334B-619D-4B26-A266-8C55C17831D5"},
                               {"browser_window_id", 1}});
        };
        tab("50EA13F9-44D1-4B88-A418-070808FF48E1", "NSO is bad", "https://en.wikipedia.org/wiki/NSO_Group", 0,
            654598606.156382, 0);
        tab("7A0C2E11-5B7D-4E40-9C3B-2F1D0A6B8C91", "Geschenke", "https://shop.example.com/gifts", 0,
            654598700.0, 1);
        tab("0D6F1B2C-3A4E-4F50-8172-93A4B5C6D7E8", ColumnValue(), "https://news.example.org/", 1, ColumnValue(), 0);
        db.close();
        useBackup(backupDir.path());

        InternetHistoryService().RecoverFromIOSBackup(ContextFor(record, device));

        const auto listed = record.InternetContent.snapshot();
        ExpectTabs(listed, 4,
                   {{"[Private tab · this device] Geschenke", "https://shop.example.com/gifts", "2021-09-29 10:58:20"},
                    {"[Tab · this device] NSO is bad", "https://en.wikipedia.org/wiki/NSO_Group",
                     "2021-09-29 10:56:46"},
                    {"[Tab · this device]", "https://news.example.org/", std::nullopt}});
        // The visits stay as they were.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(listed[i]->isTab());
        EXPECT_EQ(listed[0]->ShownTitle(), "News");
        EXPECT_EQ(listed[5]->Title(), "NSO is bad");
        EXPECT_EQ(listed[4]->isPrivateTab(), 1);
        EXPECT_EQ(record.AllInternetContent.snapshot(), listed);
        EXPECT_EQ(record.InternetCount.load(), 7);
        record.InternetContent.clear();
        record.InternetCount = 0;
    }
}

// SafariTabs.db of iOS 15 and later: the leaves of bookmarks with an address are the tabs, the
// folders their tab groups; a tab of a window's private group is private. A tab's last look is
// the date in its attributes' property list; folders, closed rows and rows without an address
// are no tabs.
TEST_F(InternetHistoryServiceTest, ListsTheTabsOfSafariTabs) {
    BackupBuilder backup(dir.path(), BackupLayout::Sharded);
    auto db = backup.addDatabase("HomeDomain", "Library/Safari/SafariTabs.db", "safari-tabs-ios15.sql");
    const auto row = [&](std::int64_t parent, std::int64_t type, ColumnValue title, ColumnValue url,
                         std::int64_t order, ColumnValue extra, std::int64_t deleted = 0) {
        return db.insert("bookmarks", {{"parent", parent}, {"type", type}, {"title", title}, {"url", url},
                                       {"order_index", order}, {"extra_attributes", extra},
                                       {"deleted", deleted}});
    };
    const std::int64_t local = row(0, 1, "", ColumnValue(), 0, ColumnValue());
    const std::int64_t hidden = row(0, 1, "", ColumnValue(), 1, ColumnValue());
    const std::int64_t trip = row(0, 1, "Reise", ColumnValue(), 2, ColumnValue());
    row(local, 0, "Wetter", "https://weather.example.org/berlin", 0, TabAttributes("DateLastViewed", kSummerVisit));
    row(hidden, 0, "Arzt", "https://health.example.com/", 0, TabAttributes("DateLastViewed", kSummerVisit + 30));
    row(trip, 0, "Hotel", "https://hotel.example.net/", 0, TabAttributes("DateLastViewed", kWinterVisit));
    row(trip, 0, "Closed", "https://closed.example.net/", 1, ColumnValue(), 1);
    row(trip, 0, "No address", ColumnValue(), 2, ColumnValue());
    // A tab whose attributes are no property list keeps no time, and is still listed.
    row(local, 0, "Kaputt", "https://broken.example.org/", 1, Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xff});
    db.insert("windows", {{"uuid", "8FCA4D13-F794-4375-9A87-092C2CEEA344"}, {"local_tab_group_id", local},
                          {"private_tab_group_id", hidden}, {"active_tab_group_id", local}});
    db.close();
    useBackup(dir.path());

    InternetHistoryService().RecoverFromIOSBackup(ContextFor(record, device));

    ExpectTabs(record.InternetContent.snapshot(), 0,
               {{"[Private tab · this device] Arzt", "https://health.example.com/", "2016-09-01 12:00:30"},
                {"[Tab · this device] Wetter", "https://weather.example.org/berlin", "2016-09-01 12:00:00"},
                {"[Tab · this device] Hotel", "https://hotel.example.net/", "2016-01-15 09:30:00"},
                {"[Tab · this device] Kaputt", "https://broken.example.org/", std::nullopt}});
    EXPECT_EQ(window->foundRecoveredData.load(), 1);
}

// CloudTabs.db: the tabs of the owner's other devices, each with its device's name; a tab whose
// device the file does not name still shows that it is a tab.
TEST_F(InternetHistoryServiceTest, ListsTheTabsOfTheOtherDevicesWithTheirNames) {
    BackupBuilder backup(dir.path());
    auto db = backup.addDatabase("HomeDomain", "Library/Safari/CloudTabs.db", "safari-cloudtabs.sql");
    const auto addDevice = [&](const char* uuid, const char* name) {
        db.insert("cloud_tab_devices", {{"device_uuid", uuid}, {"system_fields", Bytes{1, 2}},
                                        {"device_name", name}, {"last_modified", kSummerVisit}});
    };
    addDevice("D1", "Alice’s iPad");
    addDevice("D2", "MacBook Air");
    const auto tab = [&](const char* uuid, const char* owner, const char* title, const char* url, ColumnValue time) {
        db.insert("cloud_tabs", {{"tab_uuid", uuid}, {"system_fields", Bytes{3}}, {"device_uuid", owner},
                                 {"position", Bytes{4}}, {"title", title}, {"url", url}, {"last_viewed_time", time}});
    };
    tab("T1", "D1", "Rezepte", "https://recipes.example.org/", kSummerVisit);
    tab("T2", "D2", "Kalender", "https://calendar.example.com/", kSummerVisit + 60);
    tab("T3", "D3", "Unbekannt", "https://unknown.example.com/", kWinterVisit);
    db.close();
    useBackup(dir.path());

    InternetHistoryService().RecoverFromIOSBackup(ContextFor(record, device));

    ExpectTabs(record.InternetContent.snapshot(), 0,
               {{"[Tab · MacBook Air] Kalender", "https://calendar.example.com/", "2016-09-01 12:01:00"},
                {"[Tab · Alice’s iPad] Rezepte", "https://recipes.example.org/", "2016-09-01 12:00:00"},
                {"[Tab] Unbekannt", "https://unknown.example.com/", "2016-01-15 09:30:00"}});
}

// A tab file that is damaged, empty or of another kind gives no tab, and the history beside it
// is listed all the same.
TEST_F(InternetHistoryServiceTest, DamagedTabFilesGiveNoTabs) {
    BackupBuilder backup(dir.path());
    auto history = backup.addDatabase("HomeDomain", "Library/Safari/History.db", "safari-history-ios14.sql");
    FillHistory(history, true);
    backup.addFile("HomeDomain", "Library/Safari/BrowserState.db", Bytes(100, 0x41));
    backup.addFile("HomeDomain", "Library/Safari/CloudTabs.db", Bytes{});
    auto other = backup.addDatabase("HomeDomain", "Library/Safari/SafariTabs.db", "safari-history-ios14.sql");
    other.close();
    useBackup(dir.path());

    InternetHistoryService().RecoverFromIOSBackup(ContextFor(record, device));

    const auto listed = record.InternetContent.snapshot();
    ASSERT_EQ(listed.size(), 4u);
    for (const auto& visit : listed) EXPECT_FALSE(visit->isTab());
}

// Each place of a tab file is the backup name of its domain and path.
TEST(InternetHistoryTabPlaces, BackupNamesAreTheHashesOfTheirPlaces) {
    for (const auto& place : InternetHistoryService::kTabFilePlaces)
        EXPECT_EQ(SHA1Util::SHA1HashStringForUTF8String(std::string(place.domain) + "-" + place.relativePath),
                  place.backupName)
            << place.domain << " " << place.relativePath;
}

}  // namespace
