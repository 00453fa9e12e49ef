#pragma once

#include "database/SqliteConnection.h"

// The statements of Safari's stores: the visits of its history database (History.db) and the
// open tabs of the three files that have kept them (BrowserState.db, SafariTabs.db and
// CloudTabs.db). Each answers its rows as SQLite reads them; a file that lacks the table gives
// a failed result set, which reads as no rows.

// Every visit of History.db, newest first, with its page where the file still joins it to one:
// id, title, visit_time (seconds from 2001), url and visit_count. The keys are read as row ids
// (both tables' id is their INTEGER PRIMARY KEY), whatever the columns are called.
SqliteResultSet HistoryVisits(const SqliteConnection& db);

// BrowserState.db: every row of tabs, private or not, in the order of the tab bar: title, url,
// user_visible_url, last_viewed_time and private_browsing.
SqliteResultSet BrowserStateTabs(const SqliteConnection& db);

// SafariTabs.db: the private tab group of each window (private_tab_group_id).
SqliteResultSet PrivateTabGroups(const SqliteConnection& db);

// SafariTabs.db: the leaves of bookmarks that have an address and are not deleted (the tabs),
// by group and order: parent (the tab group), title, url, last_modified, extra_attributes and
// local_attributes.
SqliteResultSet SafariTabBookmarks(const SqliteConnection& db);

// CloudTabs.db: the tabs of the owner's other devices with their device's name: title, url,
// last_viewed_time and device_name.
SqliteResultSet CloudTabs(const SqliteConnection& db);
