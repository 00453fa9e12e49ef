-- Safari SafariTabs.db, iOS 15 and later (the open tabs and tab groups of Safari on this
-- phone, kept in the bookmark store's shape).
-- Backup: HomeDomain / Library/Safari/SafariTabs.db
--         -> fabb74fda426bd56f8a84727e0bf1df966f4ac00
--   (INFERRED: beside History.db and BrowserState.db, which iOS 14 keeps in HomeDomain.)
-- bookmarks.last_modified, bookmarks.date_closed, windows.date_closed: seconds since
-- 2001-01-01 (REAL). A tab's own times are in the binary property list of
-- bookmarks.extra_attributes ("DateLastViewed", a date) and local_attributes
-- ("LastVisitTime"); the scalar time columns are mostly empty.
--
-- Rows of bookmarks: tab groups and profiles are folders (type 1; profiles subtype 2),
-- tabs are leaves (type 0) with a url, their parent the tab group. The window's unnamed
-- tab group and its private tab group are named by windows.local_tab_group_id and
-- windows.private_tab_group_id; a tab of the private group is a private tab.
--
-- Sources and confidence:
--   * A public description of SafariTabs.db of Safari on macOS (a tab-group tool's
--     schema reference, 2026): the columns of bookmarks and windows in this order, the
--     row hierarchy and the property lists. Safari's tab store is the same shared code
--     (WebBookmarks) on the iPhone -- INFERRED identical for iOS 15 - 18, NOT confirmed
--     by an iPhone dump. Declared types INFERRED from the described contents.
-- Column order is the on-disk record order; do not reorder.

CREATE TABLE bookmarks (id INTEGER PRIMARY KEY AUTOINCREMENT, special_id INTEGER DEFAULT 0, parent INTEGER, type INTEGER, subtype INTEGER DEFAULT 0, title TEXT, url TEXT, num_children INTEGER DEFAULT 0, editable INTEGER DEFAULT 1, deletable INTEGER DEFAULT 1, hidden INTEGER DEFAULT 0, hidden_ancestor_count INTEGER DEFAULT 0, order_index INTEGER NOT NULL, external_uuid TEXT, read INTEGER DEFAULT NULL, last_modified REAL DEFAULT NULL, date_closed REAL DEFAULT NULL, last_selected_child INTEGER DEFAULT NULL, server_id TEXT, sync_key TEXT, sync_data BLOB, added INTEGER DEFAULT 1, deleted INTEGER DEFAULT 0, extra_attributes BLOB DEFAULT NULL, local_attributes BLOB DEFAULT NULL, fetched_icon BOOL DEFAULT 0, icon BLOB DEFAULT NULL, dav_generation INTEGER DEFAULT 0, locally_added BOOL DEFAULT 0, archive_status INTEGER DEFAULT 0, syncable BOOL DEFAULT 1, web_filter_status INTEGER DEFAULT 0, modified_attributes UNSIGNED BIG INT DEFAULT 0, cookies_uuid TEXT DEFAULT NULL, local_storage_uuid TEXT DEFAULT NULL, session_storage_uuid TEXT DEFAULT NULL);
CREATE TABLE windows (id INTEGER PRIMARY KEY AUTOINCREMENT, active_tab_group_id INTEGER, date_closed REAL, extra_attributes BLOB, is_last_session INTEGER DEFAULT 0, local_tab_group_id INTEGER, private_tab_group_id INTEGER, scene_id TEXT, uuid TEXT NOT NULL UNIQUE, active_profile_id INTEGER, restoration_archive BLOB);
CREATE TABLE windows_tab_groups (id INTEGER PRIMARY KEY AUTOINCREMENT, active_tab_id INTEGER, tab_group_id INTEGER, window_id INTEGER, UNIQUE(tab_group_id, window_id));
CREATE TABLE generations (generation INTEGER NOT NULL DEFAULT 0);
CREATE TABLE sync_properties (key TEXT PRIMARY KEY, value TEXT);
