-- MapsSync_0.0.1 (Core Data store of the Maps app, iOS 14 on): the history table ZHISTORYITEM,
-- the map items it points at (ZMIXINMAPITEM) and Core Data's own tables.
-- Backup: AppDomainGroup-group.com.apple.Maps / Maps/MapsSync_0.0.1
--         -> 181c97b0ca7212a1a2910ab5e954686a9062c3b3
-- ZHISTORYITEM.ZCREATETIME, ZMODIFICATIONTIME: seconds since 2001-01-01 (TIMESTAMP, REAL).
-- ZHISTORYITEM.ZLATITUDE, ZLONGITUDE: decimal degrees (FLOAT). ZQUERY: the text searched for;
-- ZLOCATIONDISPLAY: the place shown, as a text. Z_ENT tells the kinds of row apart by the
-- entity names of Z_PRIMARYKEY (HistoryDirections, HistoryPlace, HistorySearch); a route keeps
-- its ends in ZROUTEREQUESTSTORAGE, an archived (protobuf) request.
--
-- Sources and confidence:
--   * the Manifest.db of the public iOS 14.3 test backup of mvt-project/mvt lists the file's
--     domain, place and backup name above (the file itself is not in that backup).
--   * published research on the store (cheeky4n6monkey 2020-11 "iOS14 Maps History BLOB
--     Script", after Heather Mahalik's iOS 14 notes; rnd11.com "MapsSync" 2024) and the public
--     iLEAPP parser (mapsSync.py) read ZHISTORYITEM.ZQUERY, ZLOCATIONDISPLAY, ZLATITUDE,
--     ZLONGITUDE, ZCREATETIME (+ 978307200 as Unix time), ZMODIFICATIONTIME, ZMAPITEM joined to
--     ZMIXINMAPITEM.Z_PK, ZMIXINMAPITEM.ZMAPITEMSTORAGE, ZROUTEREQUESTSTORAGE, ZLATITUDE1 and
--     ZLONGITUDE1; iLEAPP notes that the layout of iOS 15 lacks ZLOCATIONDISPLAY and names
--     the place by ZMIXINMAPITEM.ZNAME instead.
--   * INFERRED: the column order. Core Data writes Z_PK, Z_ENT, Z_OPT, then the columns of
--     each type group (integers and to-one relations, dates, floats, texts, blobs) by name;
--     the real file has further columns (of other entities sharing the table) not listed here.
-- Column order is the on-disk record order; do not reorder.

CREATE TABLE ZHISTORYITEM ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZMAPITEM INTEGER, ZCREATETIME TIMESTAMP, ZMODIFICATIONTIME TIMESTAMP, ZLATITUDE FLOAT, ZLATITUDE1 FLOAT, ZLONGITUDE FLOAT, ZLONGITUDE1 FLOAT, ZLOCATIONDISPLAY VARCHAR, ZQUERY VARCHAR, ZROUTEREQUESTSTORAGE BLOB );
CREATE TABLE ZMIXINMAPITEM ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNAME VARCHAR, ZMAPITEMSTORAGE BLOB );
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
CREATE INDEX ZHISTORYITEM_ZMAPITEM_INDEX ON ZHISTORYITEM (ZMAPITEM);
