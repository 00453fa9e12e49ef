-- TextReplacements.db (Core Data store of the keyboard services: the user's text
-- replacements, later releases): ZTEXTREPLACEMENTENTRY and Core Data's own tables.
-- Phone: /var/mobile/Library/KeyboardServices/TextReplacements.db; the reader looks for it as
--         HomeDomain / Library/KeyboardServices/TextReplacements.db
--         -> bb8857895587eb9ea1923598bc94aefaa3b95224 (UNCONFIRMED: the public iOS 14.3 backup
--         of mvt-project/mvt lists no such file; it lists KeyboardDomain Library/Keyboard files).
-- ZTIMESTAMP: seconds since 2001-01-01 (TIMESTAMP, REAL). ZSHORTCUT: what is typed; ZPHRASE:
-- what it becomes. ZWASDELETED 1: removed by the user, kept until the removal is synchronised.
--
-- Sources and confidence:
--   * public tools that read and write the same store of macOS (~/Library/KeyboardServices/
--     TextReplacements.db) insert whole rows in this column order: Z_PK, Z_ENT, Z_OPT,
--     ZNEEDSSAVETOCLOUD, ZWASDELETED, ZTIMESTAMP, ZPHRASE, ZSHORTCUT, ZUNIQUENAME,
--     ZREMOTERECORDINFO, and keep Z_PRIMARYKEY's Z_MAX for the entity TextReplacementEntry.
--   * the iOS file's column order is assumed to be the same (same framework, same model).
-- Column order is the on-disk record order; do not reorder.

CREATE TABLE ZTEXTREPLACEMENTENTRY ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNEEDSSAVETOCLOUD INTEGER, ZWASDELETED INTEGER, ZTIMESTAMP TIMESTAMP, ZPHRASE VARCHAR, ZSHORTCUT VARCHAR, ZUNIQUENAME VARCHAR, ZREMOTERECORDINFO BLOB );
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
