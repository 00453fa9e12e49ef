-- Safari BrowserState.db, iOS 12 - 14 (the open tabs of Safari on this phone).
-- Backup: HomeDomain / Library/Safari/BrowserState.db
--         -> 3a47b0981ed7c10f3e2800aa66bac96a3b5db28e  (iOS 14)
--         AppDomain-com.apple.mobilesafari / Library/Safari/BrowserState.db
--         -> c7f38a522ee49ab7709dc4cfb74544972c3bb79a  (iOS 12 - 13, INFERRED: the
--            place of History.db in those releases)
-- tabs.last_viewed_time: seconds since 2001-01-01 (REAL).
--
-- Sources and confidence:
--   * The BrowserState.db of a public iOS 14.3 test backup (tests/artifacts/ios_backup,
--     fileID 3a47b0981ed7c10f3e2800aa66bac96a3b5db28e, HomeDomain): every statement below,
--     as its sqlite_master holds it. Its one tab: title "NSO is bad",
--     url https://en.wikipedia.org/wiki/NSO_Group, last_viewed_time 654598606.156382,
--     private_browsing 0, browser window 1.
--   * Before iOS 12 tabs kept session_data in the tabs table itself and had no
--     tab_sessions table (public readers fall back to that shape); UNCONFIRMED which
--     columns it lacked.
-- Column order is the on-disk record order; do not reorder.

CREATE TABLE browser_windows (id INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT NOT NULL,type INTEGER DEFAULT 0,active_document_index INTEGER DEFAULT 0,active_private_document_index INTEGER DEFAULT 0,active_document_is_valid BOOL DEFAULT 1,tab_state_successfully_loaded BOOL DEFAULT 0,legacy_plist_file_version INTEGER DEFAULT 0, scene_id TEXT,CONSTRAINT uuid_type_index UNIQUE(uuid, type));
CREATE TABLE tabs (id INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT NOT NULL UNIQUE,title TEXT,url TEXT COLLATE NOCASE,user_visible_url TEXT COLLATE NOCASE,order_index INTEGER NOT NULL,last_viewed_time REAL DEFAULT NULL,readinglist_bookmark_id INTEGER DEFAULT 0,opened_from_link BOOL DEFAULT 0,showing_reader BOOL DEFAULT 0,reader_view_top_scroll_offset INTEGER DEFAULT 0,private_browsing BOOL DEFAULT 0,displaying_standalone_image BOOL DEFAULT 0,browser_window_uuid TEXT NOT NULL,browser_window_id INTEGER NOT NULL,FOREIGN KEY(browser_window_id) REFERENCES browser_windows(id) ON DELETE CASCADE);
CREATE TABLE tab_sessions (id INTEGER PRIMARY KEY AUTOINCREMENT,tab_uuid TEXT NOT NULL UNIQUE,session_data BLOB DEFAULT NULL,uncompressed_session_data_size INTEGER NOT NULL DEFAULT 0,FOREIGN KEY(tab_uuid) REFERENCES tabs(uuid) ON DELETE CASCADE ON UPDATE CASCADE);
CREATE INDEX tabs__uuid ON tabs (uuid);
CREATE INDEX tab_sessions__uuid ON tab_sessions (tab_uuid);
