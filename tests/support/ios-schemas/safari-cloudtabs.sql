-- Safari CloudTabs.db (the open tabs of the owner's other devices, as iCloud brings them).
-- Backup: HomeDomain / Library/Safari/CloudTabs.db
--         -> febebe1b1bdd8cde4108d7035d3a3f9ec33e249f  (iOS 14 and later, INFERRED)
--         AppDomain-com.apple.mobilesafari / Library/Safari/CloudTabs.db
--         -> 1488ab3bb4c806a64e357f6dcffd080078d59549  (iOS 12 - 13, INFERRED)
--   (the places of History.db in those releases; the public iOS 14.3 test backup holds
--    no CloudTabs.db.)
-- cloud_tabs.last_viewed_time, cloud_tab_devices.last_modified: seconds since
-- 2001-01-01 (REAL).
--
-- Sources and confidence:
--   * A public note on CloudTabs.db of Safari on macOS 26 (the three tables below in
--     this order), and public readers of the file that join cloud_tabs to
--     cloud_tab_devices by device_uuid for the device_name. The same shared code keeps
--     the file on the iPhone -- INFERRED identical; NOT confirmed by an iPhone dump.
--   * UNCONFIRMED: older releases may lack cloud_tabs.last_viewed_time, scene_id and
--     cloud_tab_devices.device_type_identifier / is_ephemeral_device (readers should ask
--     for the columns the file has).
-- Column order is the on-disk record order; do not reorder.

CREATE TABLE cloud_tab_devices(device_uuid TEXT PRIMARY KEY NOT NULL, system_fields BLOB NOT NULL, device_name TEXT, device_type_identifier TEXT, has_duplicate_device_name BOOLEAN DEFAULT 0, is_ephemeral_device BOOLEAN DEFAULT 0, last_modified REAL NOT NULL);
CREATE TABLE cloud_tabs(tab_uuid TEXT PRIMARY KEY NOT NULL, system_fields BLOB NOT NULL, device_uuid TEXT NOT NULL, position BLOB NOT NULL, title TEXT, url TEXT NOT NULL, is_showing_reader BOOLEAN DEFAULT 0, is_pinned BOOLEAN DEFAULT 0, reader_scroll_position_page_index INTEGER, scene_id TEXT, last_viewed_time REAL DEFAULT 0, FOREIGN KEY(device_uuid) REFERENCES cloud_tab_devices(device_uuid) ON DELETE CASCADE);
CREATE TABLE cloud_tab_close_requests(close_request_uuid TEXT PRIMARY KEY NOT NULL, system_fields BLOB NOT NULL, destination_device_uuid TEXT NOT NULL, url TEXT NOT NULL, tab_uuid TEXT NOT NULL, FOREIGN KEY(destination_device_uuid) REFERENCES cloud_tab_devices(device_uuid) ON DELETE CASCADE);
