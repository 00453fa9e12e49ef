#include "services/InternetHistoryService.h"

#include "common/Clock.h"
#include "common/DateUtils.h"
#include "common/Log.h"
#include "common/PropertyList.h"
#include "database/FMDBUtils.h"
#include "database/SafariQueries.h"
#include "database/SqliteConnection.h"
#include "records/BrimleyAppDelegate.h"
#include "records/InternetHistory.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <memory>
#include <vector>

namespace {

// The visit time as the history shows it: the seconds from 2001 are made into a date as if
// they counted from 1970, and the text moves it forward by the distance between the epochs.
OptString VisitTimeText(double appleSeconds) {
    return DateUtils::DateTimeToStringWithOffset(DateFromUnixSeconds(appleSeconds));
}

// A number written as text ("405034583.4"); none for anything else.
std::optional<double> NumberOfText(const OptString& text) {
    if (!text || text->empty()) return std::nullopt;
    double value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

struct ListedVisit {
    std::shared_ptr<InternetHistory> visit;
    std::optional<double> time;
};

// The visited pages of Safari's History.plist (iOS 4 to 7): the dictionaries of
// "WebHistoryDates", each with its address under the empty key, "title", "lastVisitedDate"
// (seconds from 2001, written as text) and "visitCount"; newest first.
std::vector<ListedVisit> VisitsOfHistoryList(const std::string& path) {
    std::vector<ListedVisit> visits;
    const std::optional<PropertyListFile> file = PropertyListFile::read(path);
    if (!file) return visits;
    for (const PlistDictionary& entry : file->root().dictionaries("WebHistoryDates")) {
        auto visit = std::make_shared<InternetHistory>();
        visit->setUrl(entry.string(""));
        visit->setTitle(entry.string("title"));
        visit->setVisitCount(static_cast<std::int32_t>(
            std::clamp<std::int64_t>(entry.integer("visitCount").value_or(0), 0, INT32_MAX)));
        const std::optional<double> time = NumberOfText(entry.string("lastVisitedDate"));
        if (time) visit->setLastVisitedDate(VisitTimeText(*time));
        if (!visit->Url() && !visit->Title()) continue;
        visits.push_back({std::move(visit), time});
    }
    std::stable_sort(visits.begin(), visits.end(), [](const auto& a, const auto& b) {
        return a.time.value_or(-1e300) > b.time.value_or(-1e300);
    });
    return visits;
}

// ---- Open tabs ----

struct ListedTab {
    std::shared_ptr<InternetHistory> tab;
    std::optional<double> time;  // seconds from 2001
};

// A time column's value when it holds a time (a number other than 0).
std::optional<double> TimeOfColumn(const ColumnValue& value) {
    if (!value.isNumber()) return std::nullopt;
    const double seconds = value.asDouble();
    if (seconds == 0 || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

std::shared_ptr<InternetHistory> NewTab(OptString title, OptString url, std::string device, bool privateTab) {
    auto tab = std::make_shared<InternetHistory>();
    tab->setTitle(std::move(title));
    tab->setUrl(std::move(url));
    tab->setTabDevice(std::move(device));
    tab->setIsPrivateTab(privateTab ? 1 : 0);
    return tab;
}

// BrowserState.db: every row of tabs, private or not, with the time it was last looked at.
void ReadBrowserState(const SqliteConnection& db, std::vector<ListedTab>& tabs, const ScanContext& context) {
    SqliteResultSet rows = BrowserStateTabs(db);
    while (!context.cancelled() && rows.next()) {
        OptString url = rows.stringForColumn("url");
        if (!url || url->empty()) url = rows.stringForColumn("user_visible_url");
        tabs.push_back({NewTab(rows.stringForColumn("title"), std::move(url), InternetHistory::kThisDevice,
                               rows.longLongIntForColumn("private_browsing") != 0),
                        TimeOfColumn(rows.valueForColumn("last_viewed_time"))});
    }
}

// A date kept in a property list held by a blob column.
std::optional<double> DateInList(const ColumnValue& blob, const char* key) {
    if (!blob.blob() || blob.blob()->empty()) return std::nullopt;
    const std::optional<PropertyListFile> list = PropertyListFile::fromBytes(*blob.blob(), "a tab's attributes");
    if (!list) return std::nullopt;
    return list->root().appleSeconds(key);
}

// SafariTabs.db: the leaves of bookmarks that have an address are the tabs, their parents the
// tab groups; a tab of a window's private tab group is private. The time a tab was last looked
// at is kept in its attributes' property lists, the row's own column being mostly empty.
void ReadSafariTabs(const SqliteConnection& db, std::vector<ListedTab>& tabs, const ScanContext& context) {
    std::set<std::int64_t> privateGroups;
    if (db.hasTable("windows")) {
        SqliteResultSet windows = PrivateTabGroups(db);
        while (windows.next())
            if (const ColumnValue group = windows.valueForColumn("private_tab_group_id"); group.isInteger())
                privateGroups.insert(group.asInteger());
    }
    SqliteResultSet rows = SafariTabBookmarks(db);
    while (!context.cancelled() && rows.next()) {
        const ColumnValue parent = rows.valueForColumn("parent");
        const bool privateTab = parent.isInteger() && privateGroups.contains(parent.asInteger());
        std::optional<double> time = DateInList(rows.valueForColumn("extra_attributes"), "DateLastViewed");
        if (!time) time = DateInList(rows.valueForColumn("local_attributes"), "LastVisitTime");
        if (!time) time = TimeOfColumn(rows.valueForColumn("last_modified"));
        tabs.push_back({NewTab(rows.stringForColumn("title"), rows.stringForColumn("url"), InternetHistory::kThisDevice,
                               privateTab),
                        time});
    }
}

// CloudTabs.db: the tabs iCloud brings from the owner's other devices, each named by its
// device's name.
void ReadCloudTabs(const SqliteConnection& db, std::vector<ListedTab>& tabs, const ScanContext& context) {
    SqliteResultSet rows = CloudTabs(db);
    while (!context.cancelled() && rows.next()) {
        tabs.push_back({NewTab(rows.stringForColumn("title"), rows.stringForColumn("url"),
                               rows.stringForColumn("device_name").value_or(""), false),
                        TimeOfColumn(rows.valueForColumn("last_viewed_time"))});
    }
}

}  // namespace

void InternetHistoryService::RecoverFromIOSBackup(const ScanContext& context) {
    BrimleyAppDelegate& record = context.sink();
    record.AllInternetContent.clear();
    record.AllDeletedInternet.clear();
    for (const char* name : kHistoryDatabaseNames) {
        if (context.cancelled()) return;
        _SqliteDbName = name;
        queryDbForHistory(context);
    }
    for (const TabFilePlace& place : kTabFilePlaces) {
        if (context.cancelled()) return;
        if (const OptString path = context.locate(place.backupName)) queryTabs(context, *path);
    }
}

void InternetHistoryService::queryTabs(const ScanContext& context, const std::string& path) {
    BrimleyAppDelegate& record = context.sink();
    std::vector<ListedTab> tabs;
    if (const auto db = SqliteConnection::OpenReadOnly(path); db && db->isOpen()) {
        const auto store = std::find_if(kTabStoreTables.begin(), kTabStoreTables.end(),
                                        [&](const auto& entry) { return db->hasTable(entry.second); });
        if (store == kTabStoreTables.end()) {
            Log::Printf(
                Log::Level::Warning,
                "torvane: %s holds no tabs of Safari's (no table tabs, bookmarks or cloud_tabs)",
                path.c_str());
        } else if (store->first == TabStore::BrowserState) {
            ReadBrowserState(*db, tabs, context);
        } else if (store->first == TabStore::SafariTabs) {
            ReadSafariTabs(*db, tabs, context);
        } else {
            ReadCloudTabs(*db, tabs, context);
        }
    }
    std::stable_sort(tabs.begin(), tabs.end(), [](const ListedTab& a, const ListedTab& b) {
        return a.time.value_or(-1e300) > b.time.value_or(-1e300);
    });
    auto serialNumber = static_cast<std::int32_t>(record.InternetContent.size());
    for (ListedTab& listed : tabs) {
        if (context.cancelled()) break;
        if (listed.time) listed.tab->setLastVisitedDate(VisitTimeText(*listed.time));
        listed.tab->setIsChecked(0);
        listed.tab->setSlNo(++serialNumber);
        record.AllInternetContent.append(listed.tab);
        record.InternetContent.append(listed.tab);
        ++record.InternetCount;
    }
    record.updateUIfoundRecoveredData();
}

void InternetHistoryService::queryDbForHistory(const ScanContext& context) {
    const OptString path = ConnectionString(context);
    if (!path) return;

    BrimleyAppDelegate& record = context.sink();
    const auto list = [&](std::shared_ptr<InternetHistory> visit, std::int32_t& serialNumber) {
        visit->setIsChecked(0);
        visit->setSlNo(++serialNumber);
        record.AllInternetContent.append(visit);
        record.InternetContent.append(visit);
        ++record.InternetCount;
    };
    if (PropertyListFile::looksLikePropertyList(*path)) {
        // The history of iOS 7 and earlier is a property list, not a database.
        std::int32_t serialNumber = 0;
        for (auto& listed : VisitsOfHistoryList(*path)) {
            if (context.cancelled()) break;
            list(std::move(listed.visit), serialNumber);
        }
        record.updateUIfoundRecoveredData();
        return;
    }
    if (openOwnDatabase(*path)) {
        SqliteResultSet rows = HistoryVisits(*dbUtils->sharedDB());
        std::int32_t serialNumber = 0;
        while (!context.cancelled() && rows.next()) {
            auto visit = std::make_shared<InternetHistory>();
            visit->setUrl(rows.stringForColumn("url"));
            visit->setTitle(rows.stringForColumn("title"));
            visit->setVisitCount(rows.intForColumn("visit_count"));
            // The column counts seconds from 2001; the date is made as if they counted from
            // 1970 and the text moves it forward by the distance between the two epochs.
            const ColumnValue visitTime = rows.valueForColumn("visit_time");
            if (!visitTime.isNull())
                visit->setLastVisitedDate(VisitTimeText(rows.doubleForColumn("visit_time")));
            list(std::move(visit), serialNumber);
        }
    }
    // The connection goes with the run: the service keeps no file of the backup open.
    dbUtils.reset();
    record.updateUIfoundRecoveredData();
}
