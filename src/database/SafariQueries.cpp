/*
 * Holds the text of each Safari statement; each function runs one on the given connection and
 * hands back its result set unfiltered.
 */
#include "database/SafariQueries.h"

namespace {

// The left join keeps visits whose history item is gone, with NULL url and visit_count; rowid
// orders visits of the same time.
constexpr const char* kHistoryVisits =
    "SELECT hv.rowid AS id, hv.title AS title, hv.visit_time AS visit_time, hi.url AS url, hi.visit_count AS "
    "visit_count FROM history_visits hv left join history_items hi on hi.rowid = hv.history_item order by "
    "hv.visit_time desc, hv.rowid";

// id breaks ties between tabs of the same order_index.
constexpr const char* kBrowserStateTabs =
    "SELECT title, url, user_visible_url, last_viewed_time, private_browsing FROM tabs ORDER BY order_index, id";

constexpr const char* kPrivateTabGroups = "SELECT private_tab_group_id FROM windows";

// Bookmarks of type 0 with a non-empty url that are not deleted are taken as tabs; ordering by
// parent keeps each group's tabs together.
constexpr const char* kSafariTabBookmarks =
    "SELECT parent, title, url, last_modified, extra_attributes, local_attributes FROM bookmarks "
    "WHERE type = 0 AND url IS NOT NULL AND url != '' AND deleted = 0 ORDER BY parent, order_index, id";

// The left join keeps tabs whose device row is missing; their device_name is NULL and sorts first.
constexpr const char* kCloudTabs =
    "SELECT t.title AS title, t.url AS url, t.last_viewed_time AS last_viewed_time, d.device_name AS "
    "device_name FROM cloud_tabs t LEFT JOIN cloud_tab_devices d ON d.device_uuid = t.device_uuid "
    "ORDER BY d.device_name, t.rowid";

}  // namespace

SqliteResultSet HistoryVisits(const SqliteConnection& db) {
    return db.executeQuery(kHistoryVisits);
}

SqliteResultSet BrowserStateTabs(const SqliteConnection& db) {
    return db.executeQuery(kBrowserStateTabs);
}

SqliteResultSet PrivateTabGroups(const SqliteConnection& db) {
    return db.executeQuery(kPrivateTabGroups);
}

SqliteResultSet SafariTabBookmarks(const SqliteConnection& db) {
    return db.executeQuery(kSafariTabBookmarks);
}

SqliteResultSet CloudTabs(const SqliteConnection& db) {
    return db.executeQuery(kCloudTabs);
}
