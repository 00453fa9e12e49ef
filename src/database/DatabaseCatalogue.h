#pragma once

#include "database/DatabaseParts.h"
#include "records/DataType.h"
#include "records/ScanContext.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class SqliteConnection;

// The databases (and the few property lists) of a backup that the scan reads, one row per
// database: the files the phone keeps it in, release by release, the tables that make a file
// what its row says, the layouts its records are read in with the tables and columns of each,
// its kind and the data type whose scan reads it. Everything that names a backup database —
// the record's database names, the folder check, the database check, the choice of the notes
// file — reads this table; a new file or release is a line in its row.

// One table or column that a kind's records are read with, and what its records lose without
// it. A part without a column is the table itself. A part with a companion is looked for only
// in files that hold that table (or a view of that name): the tables a release added.
struct DatabasePart {
    const char* table;
    const char* column;
    const char* lost;
    const char* companion = nullptr;
};

// A layout of a database: the table it is known by, and its parts.
struct DatabaseLayout {
    const char* keyTable;
    std::span<const DatabasePart> parts;
    // Where the layout has generations of its own: the parts of the file's; nullptr: `parts`.
    std::span<const DatabasePart> (*partsOf)(const SqliteConnection&) = nullptr;
};

// One place a backup keeps a database in.
struct CatalogueFile {
    const char* domain;      // nullptr: not known
    const char* path;        // relative to the domain; nullptr: not known
    const char* hashedName;  // the backup's name for it: SHA-1 of "domain-path", lower-case hex
    // The iOS major releases that keep it there: from firstMajor (0: the earliest) to
    // lastMajor (0: today's).
    std::int32_t firstMajor = 0;
    std::int32_t lastMajor = 0;
    // A file holding none of these tables (or views) is not this database; none: not asked.
    std::span<const char* const> tables = {};
    // Whether a scan reads the file with the write-ahead log that the backup keeps under the
    // name of its device path followed by "-wal" (ScanDatabaseFiles).
    bool withLog = false;
};

// The file's device path, "domain-relativePath", whose SHA-1 is its backup name; empty where
// its place is not known.
std::string CatalogueDevicePath(const CatalogueFile& file);

// The databases, by what they hold.
enum class CatalogueEntry {
    Messages,
    AddressBook,
    AddressBookImages,
    CallHistory,
    WhatsApp,
    WhatsAppLinkedIds,
    Notes,
    SafariHistory,
    SafariHistoryList,
    SafariTabs,
    PhotoLibrary,
    Calendar,
    AccountStore,
    AccountSettings,
    MapsStore,
    MapHistory,
    TextReplacements,
    KeyboardDictionary,
    Keychain,
    Applications,
};

// How the record's name of a row's database is chosen (setupDataBase).
enum class FileChoice {
    First,          // the row's first file, whatever the release
    ByRelease,      // the file of the backup's iOS release (the latest firstMajor not above it)
    ByReleaseHeld,  // that file where the backup holds it (not empty), else the stand-in
    LastHeld,       // the last of its files the backup holds (not empty); the last where none
};

struct CatalogueRow {
    CatalogueEntry entry;
    // How the user knows its files ("call history database").
    const char* label;
    // The files, in the order a scan looks at them.
    std::span<const CatalogueFile> files;
    // The data type whose scan checks and reads its files; none: read by no type's check.
    std::optional<DataType> dataType = std::nullopt;
    // Further data types whose scans read it (the messages and calls name their partners from
    // the address book).
    std::span<const DataType> alsoReadBy = {};
    // The kind its records are read as with SQL; none: not checked for its parts.
    std::optional<DatabaseKind> kind = std::nullopt;
    // Its layouts, in order of preference: the first whose key table the file has is the
    // file's; failing that, the first one any of whose other tables it has.
    std::span<const DatabaseLayout> layouts = {};
    // The record's database name it gives, and how it is chosen.
    std::optional<DatabaseRole> role = std::nullopt;
    FileChoice choice = FileChoice::First;
    // Read where the backup lacks the file of its release (ByReleaseHeld); never checked.
    const CatalogueFile* standIn = nullptr;
};

// The parts of the note store's generation (NoteStoreEras).
std::span<const DatabasePart> NoteStorePartsOf(const SqliteConnection& database);

namespace catalogue_data {

// A file read with its write-ahead log (CatalogueFile::withLog).
inline constexpr bool kWithLog = true;

inline constexpr const char* kMessageTables[] = {"message"};
inline constexpr const char* kAddressBookTables[] = {"ABPerson"};
inline constexpr const char* kCallTables[] = {"call"};
inline constexpr const char* kCallRecordTables[] = {"ZCALLRECORD"};
inline constexpr const char* kWhatsAppTables[] = {"ZWAMESSAGE"};
inline constexpr const char* kNotesTables[] = {"ZNOTE"};
inline constexpr const char* kNoteStoreTables[] = {"ZICCLOUDSYNCINGOBJECT", "ZICNOTEDATA", "ZNOTE"};
inline constexpr const char* kHistoryTables[] = {"history_items", "history_visits"};
// A tab file of any kind: BrowserState.db, SafariTabs.db, CloudTabs.db.
inline constexpr const char* kTabTables[] = {"tabs", "bookmarks", "cloud_tabs"};
// The asset table by the name of each release.
inline constexpr const char* kPhotoTables[] = {"ZGENERICASSET", "ZASSET", "Photo"};
inline constexpr const char* kCalendarTables[] = {"CalendarItem", "Event"};
inline constexpr const char* kAccountTables[] = {"ZACCOUNT"};
inline constexpr const char* kMapsTables[] = {"ZHISTORYITEM"};

inline constexpr CatalogueFile kMessagesFiles[] = {
    {"HomeDomain", "Library/SMS/sms.db", "3d0d7e5fb2ce288813306e4d4636395e047a3d28", 0, 0, kMessageTables, kWithLog},
};
inline constexpr CatalogueFile kAddressBookFiles[] = {
    {"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", "31bb7ba8914766d4ba40d6dfb6113c8b614be442", 0, 0,
     kAddressBookTables, kWithLog},
};
// The pictures of the address book's contacts; read beside it, never checked.
inline constexpr CatalogueFile kAddressBookImagesFiles[] = {
    {"HomeDomain", "Library/AddressBook/AddressBookImages.sqlitedb", "cd6702cea29fe89cf280a76794405adb17f9a0ee", 0, 0,
     {}, kWithLog},
};
inline constexpr CatalogueFile kCallHistoryFiles[] = {
    {"WirelessDomain", "Library/CallHistory/call_history.db", "2b2b0084a1bc3a5ac8c27afdf14afb42c61a19ca", 0, 7,
     kCallTables, kWithLog},
    {"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata", "5a4935c78a5255723f707230a451d79c540d2741", 8, 0,
     kCallRecordTables, kWithLog},
};
// The app's own store under Documents, then that of its app group (since 2017).
inline constexpr CatalogueFile kWhatsAppFiles[] = {
    {"AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite", "1b6b187a1b60b9ae8b720c79e2c67f472bab09c0",
     0, 0, kWhatsAppTables, kWithLog},
    {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite",
     "7c7fba66680ef796b916b067077cc246adacf01d", 0, 0, kWhatsAppTables, kWithLog},
};
// Which linked id ("…@lid") is which number's.
inline constexpr CatalogueFile kWhatsAppLinkedIdFiles[] = {
    {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "LID.sqlite", "e794f6ffcc3c222535f47684a63d5178da3c4500"},
};
// The notes file of iOS 8 and earlier, then the note store that replaced it.
inline constexpr CatalogueFile kNotesFiles[] = {
    {"HomeDomain", "Library/Notes/notes.sqlite", "ca3bc056d4da0bbf88b5fb3be254f3b7147e639c",
     0, 8, kNotesTables, kWithLog},
    {"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", "4f98687d8ab0d6d1a371110e6b7300f6e465bef2", 9, 0,
     kNoteStoreTables, kWithLog},
};
// Safari's History.db; it moved from the application's domain to HomeDomain with iOS 14.
inline constexpr CatalogueFile kSafariHistoryFiles[] = {
    {"HomeDomain", "Library/Safari/History.db", "1a0e7afc19d307da602ccdcece51af33afe92c53",
     14, 0, kHistoryTables, kWithLog},
    {"AppDomain-com.apple.mobilesafari", "Library/Safari/History.db", "e74113c185fd8297e140cfcf9c99436c5cc06b57", 8,
     13, kHistoryTables, kWithLog},
};
// The property lists of iOS 7 and of iOS 6 and earlier, and the open pages' list that stands
// in for them.
inline constexpr CatalogueFile kSafariHistoryListFiles[] = {
    {"AppDomain-com.apple.mobilesafari", "Library/Safari/History.plist", "ed50eadf14505ef0b433e0c4a380526ad6656d3a",
     7, 7, kHistoryTables},
    {"HomeDomain", "Library/Safari/History.plist", "1d6740792a2b845f4c1e6220c43906d7f0afe8ab", 0, 6, kHistoryTables},
};
inline constexpr CatalogueFile kSafariSuspendState = {
    "AppDomain-com.apple.mobilesafari", "Library/Safari/SuspendState.plist", "daa5ae5308250ad766b12e280198bc3a432b671e"};
// Safari's open tabs; the files moved to HomeDomain with iOS 14.
inline constexpr CatalogueFile kSafariTabFiles[] = {
    {"HomeDomain", "Library/Safari/BrowserState.db", "3a47b0981ed7c10f3e2800aa66bac96a3b5db28e",
     14, 14, kTabTables, kWithLog},
    {"AppDomain-com.apple.mobilesafari", "Library/Safari/BrowserState.db", "c7f38a522ee49ab7709dc4cfb74544972c3bb79a",
     12, 13, kTabTables, kWithLog},
    {"HomeDomain", "Library/Safari/SafariTabs.db", "fabb74fda426bd56f8a84727e0bf1df966f4ac00",
     15, 0, kTabTables, kWithLog},
    {"HomeDomain", "Library/Safari/CloudTabs.db", "febebe1b1bdd8cde4108d7035d3a3f9ec33e249f",
     14, 0, kTabTables, kWithLog},
    {"AppDomain-com.apple.mobilesafari", "Library/Safari/CloudTabs.db", "1488ab3bb4c806a64e357f6dcffd080078d59549",
     12, 13, kTabTables, kWithLog},
};
// The photo library, under its name of iOS 7 on and of iOS 4 to 6.
inline constexpr CatalogueFile kPhotoLibraryFiles[] = {
    {"CameraRollDomain", "Media/PhotoData/Photos.sqlite", "12b144c0bd44f2b3dffd9186d3f9c05b917cee25", 7, 0,
     kPhotoTables, kWithLog},
    {"MediaDomain", "Media/PhotoData/Photos.sqlite", "bedec6d42efe57123676bfa31e98ab68b713195f",
     0, 6, kPhotoTables, kWithLog},
};
inline constexpr CatalogueFile kCalendarFiles[] = {
    {"HomeDomain", "Library/Calendar/Calendar.sqlitedb", "2041457d5fe04d39d0ab481178355df6781e6858", 0, 0,
     kCalendarTables, kWithLog},
};
inline constexpr CatalogueFile kAccountStoreFiles[] = {
    {"HomeDomain", "Library/Accounts/Accounts3.sqlite", "943624fd13e27b800cc6d9ce1100c22356ee365c", 0, 0,
     kAccountTables},
};
inline constexpr CatalogueFile kAccountSettingsFiles[] = {
    {"HomeDomain", "Library/Preferences/com.apple.accountsettings.plist", "5fd03a33c2a31106503589573045150c740721dd"},
};
// The maps store of iOS 14 on (a public iOS 14.3 backup lists it under this name).
inline constexpr CatalogueFile kMapsStoreFiles[] = {
    {"AppDomainGroup-group.com.apple.Maps", "Maps/MapsSync_0.0.1", "181c97b0ca7212a1a2910ab5e954686a9062c3b3", 14, 0,
     kMapsTables},
};
// The maps history of iOS 5 and earlier (a property list).
inline constexpr CatalogueFile kMapHistoryFiles[] = {
    {"HomeDomain", "Library/Maps/History.plist", "b60c382887dfa562166f099f24797e55c12a94e4", 0, 5},
};
// The keyboard's text-replacement stores, newest first.
inline constexpr CatalogueFile kTextReplacementFiles[] = {
    {"HomeDomain", "Library/KeyboardServices/TextReplacements.db", "bb8857895587eb9ea1923598bc94aefaa3b95224"},
    {"KeyboardDomain", "Library/Keyboard/CloudUserDictionary.sqlite", "e769b68269356f0b762dcb542eb89cb7aecc1ad6"},
    {"KeyboardDomain", "Library/Keyboard/UserDictionary.sqlite", "0797c854b253b987aa514769a344fa08d882e5f2"},
    {"HomeDomain", "Library/Keyboard/UserDictionary.sqlite", "10dee2533f8fe8b1707b0ffffbd0f7f0c7cdcb53"},
};
// The words the keyboard learned (no SQLite files).
inline constexpr CatalogueFile kKeyboardDictionaryFiles[] = {
    {"HomeDomain", "Library/Keyboard/en_GB-dynamic-text.dat", "0df474a536db7908bb69cc9b430b94a871ae7752", 0, 4},
    {"HomeDomain", "Library/Keyboard/dynamic-text.dat", "0b68edc697a550c9b977b77cd012fa9a0557dfcb", 5, 0},
};
inline constexpr CatalogueFile kKeychainFiles[] = {
    {"KeychainDomain", "keychain-backup.plist", "51a4616e576dd33cd2abadfea874eb8ff246bf0e"},
};
// The place of this file is not known; it is looked for by its name alone.
inline constexpr CatalogueFile kApplicationsFiles[] = {
    {nullptr, nullptr, "2436e9cd7b9697b418523c55ac469fea02116cc5"},
};

// ---- Layouts: the tables and columns each database's records are read with ----

inline constexpr DatabasePart kChatMessages[] = {
    {"message", nullptr, "no message is listed"},
    {"message", "text", "messages are listed without their texts"},
    {"message", "date", "messages are listed without their dates"},
    {"message", "handle_id", "messages are listed without their partners' numbers"},
    {"message", "guid", "messages are listed without their identifiers"},
    {"message", "error", "messages that could not be sent are not told apart"},
    {"message", "is_from_me", "messages are listed without their direction"},
    {"message", "service", "iMessages are not told apart"},
    {"handle", nullptr, "messages are listed without their partners' numbers"},
    {"handle", "id", "messages are listed without their partners' numbers"},
    {"chat", nullptr, "messages are not grouped in their chats"},
    {"chat", "chat_identifier", "messages are not grouped in their chats"},
    {"chat_message_join", nullptr, "messages are not grouped in their chats"},
    {"chat_message_join", "chat_id", "messages are not grouped in their chats"},
    {"chat_message_join", "message_id", "messages are not grouped in their chats"},
};
inline constexpr DatabasePart kGroupMessages[] = {
    {"message", nullptr, "no message is listed"},
    {"message", "address", "messages are listed without their partners' numbers"},
    {"message", "date", "messages are listed without their dates"},
    {"message", "text", "messages are listed without their texts"},
    {"message", "flags", "messages are listed without their direction"},
};
inline constexpr DatabasePart kAddressBook[] = {
    {"ABPerson", nullptr, "no contact is listed"},
    {"ABPerson", "First", "contacts are listed without their first names, and calls and messages are not named"},
    {"ABPerson", "Last", "contacts are listed without their last names"},
    {"ABPerson", "Middle", "contacts are listed without their middle names"},
    {"ABPerson", "Organization", "contacts are listed without their organizations"},
    {"ABPerson", "Department", "contacts are listed without their departments"},
    {"ABPerson", "JobTitle", "contacts are listed without their job titles"},
    {"ABPerson", "Nickname", "contacts are listed without their nicknames"},
    {"ABPerson", "CreationDate", "contacts are listed without their creation dates"},
    {"ABPerson", "ModificationDate", "contacts are listed without their modification dates"},
    {"ABMultiValue", nullptr,
     "contacts are listed without their numbers, e-mail addresses and other details, and calls and "
     "messages are not named by them"},
    {"ABMultiValue", "record_id",
     "contacts are listed without their numbers and e-mail addresses, and calls and messages are not "
     "named by them"},
    {"ABMultiValue", "property", "contacts are listed without their numbers and e-mail addresses"},
    {"ABMultiValue", "value",
     "contacts are listed without their numbers and e-mail addresses, and calls and messages are not "
     "named by them"},
    // The search index's own rows, kept since iOS 5 beside the index's other tables: the only
    // place a deleted person's numbers and e-mail addresses last.
    {"ABPersonFullTextSearch_content", nullptr,
     "deleted contacts are listed without the numbers and e-mail addresses the search index kept",
     "ABPersonFullTextSearch_segdir"},
};
inline constexpr DatabasePart kCallStore[] = {
    {"ZCALLRECORD", nullptr, "no call is listed"},
    {"ZCALLRECORD", "ZADDRESS", "calls are listed without their numbers"},
    {"ZCALLRECORD", "ZDATE", "calls are listed without their times"},
    {"ZCALLRECORD", "ZDURATION", "calls are listed without their durations"},
    {"ZCALLRECORD", "ZCALLTYPE", "calls are listed without their kinds"},
    {"ZCALLRECORD", "ZORIGINATED", "calls are listed without their direction"},
};
inline constexpr DatabasePart kCallTable[] = {
    {"call", nullptr, "no call is listed"},
    {"call", "address", "calls are listed without their numbers"},
    {"call", "date", "calls are listed without their times"},
    {"call", "duration", "calls are listed without their durations"},
    {"call", "flags", "calls are listed without their kinds"},
};
// The note store, per generation (NoteStoreEras, in the same order: newest first).
#define TORVANE_NOTE_STORE_COMMON_PARTS                                                                      \
    {"ZICCLOUDSYNCINGOBJECT", nullptr, "no note is listed"},                                                 \
        {"ZICCLOUDSYNCINGOBJECT", "ZTITLE1", "notes are listed without their titles"},                       \
        {"ZICCLOUDSYNCINGOBJECT", "ZSNIPPET", "notes are listed without their texts"},                       \
        {"ZICCLOUDSYNCINGOBJECT", "ZISPASSWORDPROTECTED", "locked notes are not told apart"},               \
        {"ZICCLOUDSYNCINGOBJECT", "ZNOTEDATA", "notes are found by ZICNOTEDATA.ZNOTE alone"},                 \
        {"ZICNOTEDATA", nullptr, "no note is listed"},                                                       \
        {"ZICNOTEDATA", "ZNOTE", "notes are found by ZICCLOUDSYNCINGOBJECT.ZNOTEDATA alone"},                 \
        {"ZICNOTEDATA", "ZDATA", "notes are listed with their snippets in place of their texts"}
inline constexpr DatabasePart kNoteStoreSince16[] = {
    TORVANE_NOTE_STORE_COMMON_PARTS,
    {"ZICCLOUDSYNCINGOBJECT", "ZCREATIONDATE3", "notes are listed without their creation dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMODIFICATIONDATE1", "notes are listed without their modification dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDER", "deleted notes (the \"Recently Deleted\" folder) are listed as existing"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDERTYPE", "deleted notes (the \"Recently Deleted\" folder) are told by the folder's identifier alone"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMARKEDFORDELETION", "notes waiting to be removed are told by their folder alone"},
};
inline constexpr DatabasePart kNoteStoreSince11[] = {
    TORVANE_NOTE_STORE_COMMON_PARTS,
    {"ZICCLOUDSYNCINGOBJECT", "ZCREATIONDATE1", "notes are listed without their creation dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMODIFICATIONDATE1", "notes are listed without their modification dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDER", "deleted notes (the \"Recently Deleted\" folder) are listed as existing"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDERTYPE", "deleted notes (the \"Recently Deleted\" folder) are told by the folder's identifier alone"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMARKEDFORDELETION", "notes waiting to be removed are told by their folder alone"},
};
inline constexpr DatabasePart kNoteStoreOf10[] = {
    TORVANE_NOTE_STORE_COMMON_PARTS,
    {"ZICCLOUDSYNCINGOBJECT", "ZCREATIONDATE1", "notes are listed without their creation dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMODIFICATIONDATE1", "notes are listed without their modification dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDERTYPE", "deleted notes (the \"Recently Deleted\" folder) are told by the folder's identifier alone"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMARKEDFORDELETION", "notes waiting to be removed are told by their folder alone"},
};
inline constexpr DatabasePart kNoteStoreOf9[] = {
    TORVANE_NOTE_STORE_COMMON_PARTS,
    {"ZICCLOUDSYNCINGOBJECT", "ZCREATIONDATE", "notes are listed without their creation dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMODIFICATIONDATE", "notes are listed without their modification dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDERSMODIFICATIONDATE",
     "deleted notes (the \"Recently Deleted\" folder) are listed as existing"},
};
#undef TORVANE_NOTE_STORE_COMMON_PARTS
inline constexpr std::span<const DatabasePart> kNoteStoreParts[] = {kNoteStoreSince16, kNoteStoreSince11,
                                                                    kNoteStoreOf10, kNoteStoreOf9};
inline constexpr DatabasePart kNotes[] = {
    {"ZNOTE", nullptr, "no note is listed"},
    {"ZNOTE", "ZTITLE", "notes are listed without their titles"},
    {"ZNOTE", "ZCREATIONDATE", "notes are listed without their creation dates"},
    {"ZNOTE", "ZDELETEDFLAG", "notes deleted on the phone are listed as existing"},
    {"ZNOTEBODY", nullptr, "no note is listed"},
    {"ZNOTEBODY", "ZOWNER", "notes are found by ZNOTE.ZBODY alone"},
    {"ZNOTEBODY", "ZCONTENT", "notes are listed without their texts"},
};
inline constexpr DatabasePart kCalendarItems[] = {
    {"CalendarItem", nullptr, "no event is listed"},
    {"CalendarItem", "summary", "events are listed without their titles"},
    {"CalendarItem", "description", "events are listed without their descriptions"},
    {"CalendarItem", "start_date", "events are listed without their start times"},
    {"CalendarItem", "end_date", "events are listed without their end times"},
    {"CalendarItem", "all_day", "all-day events are not told apart"},
    {"CalendarItem", "start_tz", "events are listed without their time zones"},
    {"CalendarItem", "privacy_level", "events are listed without their privacy levels"},
    {"Location", nullptr, "events are listed without their places"},
    {"Location", "title", "events are listed without their places"},
};
inline constexpr DatabasePart kEvents[] = {
    {"Event", nullptr, "no event is listed"},
    {"Event", "summary", "events are listed without their titles"},
    {"Event", "location", "events are listed without their places"},
    {"Event", "description", "events are listed without their descriptions"},
    {"Event", "start_date", "events are listed without their start times"},
    {"Event", "end_date", "events are listed without their end times"},
};
inline constexpr DatabasePart kWhatsApp[] = {
    {"ZWAMESSAGE", nullptr, "no message is listed"},
    {"ZWAMESSAGE", "ZTEXT", "messages are listed without their texts"},
    {"ZWAMESSAGE", "ZMESSAGEDATE", "messages are listed without their dates"},
    {"ZWAMESSAGE", "ZFROMJID", "messages are listed without their senders"},
    {"ZWAMESSAGE", "ZTOJID", "messages are listed without their receivers"},
    {"ZWAMESSAGE", "ZPUSHNAME", "messages are listed without their senders' names"},
    {"ZWAMESSAGE", "ZCHATSESSION", "messages are listed without their partners' names"},
    {"ZWACHATSESSION", nullptr, "messages are listed without their partners' names"},
    {"ZWACHATSESSION", "ZPARTNERNAME", "messages are listed without their partners' names"},
    {"ZWACHATSESSION", "ZCONTACTJID", "messages are listed without their partners' names"},
};
inline constexpr DatabasePart kHistory[] = {
    {"history_items", nullptr, "no visited page is listed"},
    {"history_items", "url", "visited pages are listed without their addresses"},
    {"history_items", "visit_count", "visited pages are listed without their visit counts"},
    {"history_visits", nullptr, "no visited page is listed"},
    {"history_visits", "history_item", "visited pages are listed without their addresses and visit counts"},
    {"history_visits", "visit_time", "visited pages are listed without their times"},
    {"history_visits", "title", "visited pages are listed without their titles"},
};
inline constexpr DatabasePart kAssets[] = {
    {"ZGENERICASSET", nullptr, "no photo of the library is listed"},
    {"ZGENERICASSET", "ZDIRECTORY", "photos of the library are listed without their folders"},
    {"ZGENERICASSET", "ZFILENAME", "photos of the library are listed without their file names"},
    {"ZGENERICASSET", "ZDATECREATED", "photos of the library are listed without their dates"},
};
// The library of iOS 14 and later: the same columns in the asset table's new name.
inline constexpr DatabasePart kAssetsOfIOS14[] = {
    {"ZASSET", nullptr, "no photo of the library is listed"},
    {"ZASSET", "ZDIRECTORY", "photos of the library are listed without their folders"},
    {"ZASSET", "ZFILENAME", "photos of the library are listed without their file names"},
    {"ZASSET", "ZDATECREATED", "photos of the library are listed without their dates"},
    {"ZASSET", "ZTRASHEDSTATE", "photos of the library in its trash are listed as existing"},
};
inline constexpr DatabasePart kOlderPhotos[] = {
    {"Photo", nullptr, "no photo of the library is listed"},
    {"Photo", "directory", "photos of the library are listed without their folders"},
    {"Photo", "filename", "photos of the library are listed without their file names"},
    {"Photo", "captureTime", "photos of the library are listed without their dates"},
};

// The messages database's two layouts, chats (iOS 6 on) and numbered groups, share their key
// table: which one a file has is decided apart (MessageLayoutOf).
inline constexpr DatabaseLayout kMessagesLayouts[] = {{"message", kChatMessages}, {"message", kGroupMessages}};
inline constexpr DatabaseLayout kAddressBookLayouts[] = {{"ABPerson", kAddressBook}};
inline constexpr DatabaseLayout kCallHistoryLayouts[] = {{"ZCALLRECORD", kCallStore}, {"call", kCallTable}};
inline constexpr DatabaseLayout kWhatsAppLayouts[] = {{"ZWAMESSAGE", kWhatsApp}};
inline constexpr DatabaseLayout kNotesLayouts[] = {{"ZICCLOUDSYNCINGOBJECT", kNoteStoreOf9, &NoteStorePartsOf},
                                                   {"ZNOTE", kNotes}};
inline constexpr DatabaseLayout kHistoryLayouts[] = {{"history_items", kHistory}};
inline constexpr DatabaseLayout kPhotoLibraryLayouts[] = {
    {"ZASSET", kAssetsOfIOS14}, {"ZGENERICASSET", kAssets}, {"Photo", kOlderPhotos}};
inline constexpr DatabaseLayout kCalendarLayouts[] = {{"CalendarItem", kCalendarItems}, {"Event", kEvents}};

inline constexpr DataType kReadWithContacts[] = {DataType::DataTypeSMS, DataType::DataTypeCallHistory};

}  // namespace catalogue_data

// The rows, in the order a data type's scan looks at its databases.
inline constexpr CatalogueRow kDatabaseCatalogue[] = {
    {CatalogueEntry::Messages, "messages database", catalogue_data::kMessagesFiles, DataType::DataTypeSMS, {},
     DatabaseKind::Messages, catalogue_data::kMessagesLayouts, DatabaseRole::Messages},
    {CatalogueEntry::AddressBook, "address book", catalogue_data::kAddressBookFiles, DataType::DataTypeContacts,
     catalogue_data::kReadWithContacts, DatabaseKind::AddressBook, catalogue_data::kAddressBookLayouts,
     DatabaseRole::AddressBook},
    {CatalogueEntry::AddressBookImages, "address book images", catalogue_data::kAddressBookImagesFiles},
    {CatalogueEntry::CallHistory, "call history database", catalogue_data::kCallHistoryFiles,
     DataType::DataTypeCallHistory, {}, DatabaseKind::CallHistory, catalogue_data::kCallHistoryLayouts,
     DatabaseRole::CallHistory, FileChoice::ByRelease},
    // An old store under Documents that a backup keeps beside the app group's is stale.
    {CatalogueEntry::WhatsApp, "WhatsApp database", catalogue_data::kWhatsAppFiles, DataType::DataTypeWhatsApp, {},
     DatabaseKind::WhatsApp, catalogue_data::kWhatsAppLayouts, DatabaseRole::WhatsApp, FileChoice::LastHeld},
    {CatalogueEntry::WhatsAppLinkedIds, "WhatsApp linked-id store", catalogue_data::kWhatsAppLinkedIdFiles},
    // The record's notes database is the notes file of iOS 8 and earlier, which an upgraded
    // phone still keeps; the note store is read beside it.
    {CatalogueEntry::Notes, "notes database", catalogue_data::kNotesFiles, DataType::DataTypeNotes, {},
     DatabaseKind::Notes, catalogue_data::kNotesLayouts, DatabaseRole::Notes},
    {CatalogueEntry::SafariHistory, "browser history database", catalogue_data::kSafariHistoryFiles,
     DataType::DataTypeInternetHistory, {}, DatabaseKind::InternetHistory, catalogue_data::kHistoryLayouts},
    // Property lists, read as such; the record's name is that of the release, else the list of
    // the open pages.
    {CatalogueEntry::SafariHistoryList, "browser history database", catalogue_data::kSafariHistoryListFiles,
     DataType::DataTypeInternetHistory, {}, DatabaseKind::InternetHistory, {}, DatabaseRole::InternetHistory,
     FileChoice::ByReleaseHeld, &catalogue_data::kSafariSuspendState},
    {CatalogueEntry::SafariTabs, "Safari tabs file", catalogue_data::kSafariTabFiles,
     DataType::DataTypeInternetHistory},
    {CatalogueEntry::PhotoLibrary, "photo library", catalogue_data::kPhotoLibraryFiles,
     DataType::DataTypePhotosVideos, {}, DatabaseKind::PhotoLibrary, catalogue_data::kPhotoLibraryLayouts},
    {CatalogueEntry::Calendar, "calendar database", catalogue_data::kCalendarFiles, DataType::DataTypeCalendar, {},
     DatabaseKind::Calendar, catalogue_data::kCalendarLayouts, DatabaseRole::Calendar},
    {CatalogueEntry::AccountStore, "accounts store", catalogue_data::kAccountStoreFiles, DataType::DataTypeAccounts},
    {CatalogueEntry::AccountSettings, "account settings", catalogue_data::kAccountSettingsFiles, std::nullopt, {},
     std::nullopt, {}, DatabaseRole::Account},
    {CatalogueEntry::MapsStore, "maps store", catalogue_data::kMapsStoreFiles, DataType::DataTypeMaps},
    {CatalogueEntry::MapHistory, "maps store", catalogue_data::kMapHistoryFiles, DataType::DataTypeMaps, {},
     std::nullopt, {}, DatabaseRole::MapHistory},
    {CatalogueEntry::TextReplacements, "text-replacement store", catalogue_data::kTextReplacementFiles,
     DataType::DataTypeDictionary},
    {CatalogueEntry::KeyboardDictionary, "keyboard dictionary", catalogue_data::kKeyboardDictionaryFiles,
     std::nullopt, {}, std::nullopt, {}, DatabaseRole::DynamicDictionary, FileChoice::ByRelease},
    {CatalogueEntry::Keychain, "keychain", catalogue_data::kKeychainFiles, std::nullopt, {}, std::nullopt, {},
     DatabaseRole::Keychain},
    {CatalogueEntry::Applications, "applications database", catalogue_data::kApplicationsFiles, std::nullopt, {},
     std::nullopt, {}, DatabaseRole::Applications},
};

// The row of a database.
constexpr const CatalogueRow& CatalogueRowOf(CatalogueEntry entry) {
    for (const CatalogueRow& row : kDatabaseCatalogue)
        if (row.entry == entry) return row;
    return kDatabaseCatalogue[0];  // every entry has its row (checked below)
}

// The backup's name of a database's file of that place in its row (0: its first).
constexpr const char* CatalogueName(CatalogueEntry entry, std::size_t file = 0) {
    return CatalogueRowOf(entry).files[file].hashedName;
}

// The file of the release among a row's files: the latest firstMajor not above iOSMajor
// (the first such in the row where two tie); nullptr where none.
constexpr const CatalogueFile* CatalogueFileOfRelease(const CatalogueRow& row, std::int32_t iOSMajor) {
    const CatalogueFile* chosen = nullptr;
    for (const CatalogueFile& file : row.files)
        if (file.firstMajor <= iOSMajor && (!chosen || file.firstMajor > chosen->firstMajor)) chosen = &file;
    return chosen;
}

// The row that holds the backup name among its files (its stand-in not counted); nullptr.
const CatalogueRow* CatalogueRowOfName(const std::string& backupName);

// The record's name of a row's database for a backup of that iOS major version in that folder,
// chosen as its row says; empty for a row that gives no record name.
std::string ChooseCatalogueFile(const CatalogueRow& row, std::int32_t iOSMajor, const std::string& backupFolder);

// The file of a row that the backup holds (not empty), the one of the latest release where it
// holds several; where it holds none, the file of the release. What the files are tells more
// than the release the backup names: a phone upgraded across a change keeps its older file.
const CatalogueFile* CatalogueFileHeld(const CatalogueRow& row, std::int32_t iOSMajor,
                                       const std::string& backupFolder);

// The backup names of the databases that a scan of the data type checks and reads, in the
// order it looks at them (the type's rows, then those it also reads); every type's, for
// DataTypeAll.
std::vector<std::string> CatalogueNamesOf(DataType dataType);

// Every database has its row, once.
constexpr bool CatalogueRowsComplete() {
    for (int entry = 0; entry <= static_cast<int>(CatalogueEntry::Applications); ++entry) {
        int rows = 0;
        for (const CatalogueRow& row : kDatabaseCatalogue) rows += row.entry == static_cast<CatalogueEntry>(entry);
        if (rows != 1) return false;
    }
    return true;
}
static_assert(CatalogueRowsComplete());
