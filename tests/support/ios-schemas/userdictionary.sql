-- UserDictionary.sqlite / CloudUserDictionary.sqlite (Core Data stores of the keyboard's text
-- replacements, the earlier releases): ZUSERDICTIONARYENTRY and Core Data's own tables.
-- Backup: KeyboardDomain / Library/Keyboard/UserDictionary.sqlite
--         -> 0797c854b253b987aa514769a344fa08d882e5f2
--         KeyboardDomain / Library/Keyboard/CloudUserDictionary.sqlite
--         -> e769b68269356f0b762dcb542eb89cb7aecc1ad6
--         (HomeDomain / Library/Keyboard/UserDictionary.sqlite is looked at too.)
-- ZTIMESTAMP: a time (REAL); not read. ZSHORTCUT: what is typed; ZPHRASE: what it becomes.
--
-- Sources and confidence:
--   * a published forensic file-type table names UserDictionary.sqlite in the backup domain
--     KeyboardDomain with the table ZUSERDICTIONARYENTRY; a public iOS file-system listing has
--     /var/mobile/Library/Keyboard/CloudUserDictionary.sqlite; the keyboard framework's
--     legacy text-replacement store reads <keyboard folder>/UserDictionary.sqlite.
--   * public scripts that write the same Core Data model on macOS (UserDictionary.db) insert
--     whole rows of 16 values: Z_PK, 1, 1, 0, 0, 0, 0, a time, five NULLs, the phrase, the
--     shortcut, NULL; so ZPHRASE is column 14 and ZSHORTCUT column 15.
--   * UNCONFIRMED: the names of columns 4 to 7, 9 to 13 and 16 (named here after the same
--     model's other fields; nothing reads them).
-- Column order is the on-disk record order; do not reorder.

CREATE TABLE ZUSERDICTIONARYENTRY ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNEEDSSAVETOCLOUD INTEGER, ZWASDELETED INTEGER, ZPARTOFSPEECH INTEGER, ZSOURCE INTEGER, ZTIMESTAMP TIMESTAMP, ZLANGUAGE VARCHAR, ZPRONUNCIATION VARCHAR, ZREMOTERECORDNAME VARCHAR, ZUNIQUENAME VARCHAR, ZWORD VARCHAR, ZPHRASE VARCHAR, ZSHORTCUT VARCHAR, ZREMOTERECORDINFO BLOB );
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
