#include "database/DatabaseParts.h"

#include "database/MessageLayout.h"
#include "database/NoteStoreEras.h"
#include "database/SqliteConnection.h"

#include <span>

namespace {

// One table or column that a kind's records are read with, and what its records lose without
// it. A part without a column is the table itself. A part with a companion is looked for only
// in files that hold that table (or a view of that name): the tables a release added.
struct Part {
    const char* table;
    const char* column;
    const char* lost;
    const char* companion = nullptr;
};

// A layout of a kind: the table it is known by, and its parts.
struct Layout {
    DatabaseKind kind;
    const char* keyTable;
    std::span<const Part> parts;
    // Where the layout has generations of its own: the parts of the file's; nullptr: `parts`.
    std::span<const Part> (*partsOf)(const SqliteConnection&) = nullptr;
};

constexpr Part kChatMessages[] = {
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
constexpr Part kGroupMessages[] = {
    {"message", nullptr, "no message is listed"},
    {"message", "address", "messages are listed without their partners' numbers"},
    {"message", "date", "messages are listed without their dates"},
    {"message", "text", "messages are listed without their texts"},
    {"message", "flags", "messages are listed without their direction"},
};
constexpr Part kAddressBook[] = {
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
constexpr Part kCallStore[] = {
    {"ZCALLRECORD", nullptr, "no call is listed"},
    {"ZCALLRECORD", "ZADDRESS", "calls are listed without their numbers"},
    {"ZCALLRECORD", "ZDATE", "calls are listed without their times"},
    {"ZCALLRECORD", "ZDURATION", "calls are listed without their durations"},
    {"ZCALLRECORD", "ZCALLTYPE", "calls are listed without their kinds"},
    {"ZCALLRECORD", "ZORIGINATED", "calls are listed without their direction"},
};
constexpr Part kCallTable[] = {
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
constexpr Part kNoteStoreSince16[] = {
    TORVANE_NOTE_STORE_COMMON_PARTS,
    {"ZICCLOUDSYNCINGOBJECT", "ZCREATIONDATE3", "notes are listed without their creation dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMODIFICATIONDATE1", "notes are listed without their modification dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDER", "deleted notes (the \"Recently Deleted\" folder) are listed as existing"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDERTYPE", "deleted notes (the \"Recently Deleted\" folder) are told by the folder's identifier alone"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMARKEDFORDELETION", "notes waiting to be removed are told by their folder alone"},
};
constexpr Part kNoteStoreSince11[] = {
    TORVANE_NOTE_STORE_COMMON_PARTS,
    {"ZICCLOUDSYNCINGOBJECT", "ZCREATIONDATE1", "notes are listed without their creation dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMODIFICATIONDATE1", "notes are listed without their modification dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDER", "deleted notes (the \"Recently Deleted\" folder) are listed as existing"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDERTYPE", "deleted notes (the \"Recently Deleted\" folder) are told by the folder's identifier alone"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMARKEDFORDELETION", "notes waiting to be removed are told by their folder alone"},
};
constexpr Part kNoteStoreOf10[] = {
    TORVANE_NOTE_STORE_COMMON_PARTS,
    {"ZICCLOUDSYNCINGOBJECT", "ZCREATIONDATE1", "notes are listed without their creation dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMODIFICATIONDATE1", "notes are listed without their modification dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDERTYPE", "deleted notes (the \"Recently Deleted\" folder) are told by the folder's identifier alone"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMARKEDFORDELETION", "notes waiting to be removed are told by their folder alone"},
};
constexpr Part kNoteStoreOf9[] = {
    TORVANE_NOTE_STORE_COMMON_PARTS,
    {"ZICCLOUDSYNCINGOBJECT", "ZCREATIONDATE", "notes are listed without their creation dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZMODIFICATIONDATE", "notes are listed without their modification dates"},
    {"ZICCLOUDSYNCINGOBJECT", "ZFOLDERSMODIFICATIONDATE",
     "deleted notes (the \"Recently Deleted\" folder) are listed as existing"},
};
#undef TORVANE_NOTE_STORE_COMMON_PARTS
constexpr std::span<const Part> kNoteStoreParts[] = {kNoteStoreSince16, kNoteStoreSince11, kNoteStoreOf10,
                                                     kNoteStoreOf9};
constexpr Part kNotes[] = {
    {"ZNOTE", nullptr, "no note is listed"},
    {"ZNOTE", "ZTITLE", "notes are listed without their titles"},
    {"ZNOTE", "ZCREATIONDATE", "notes are listed without their creation dates"},
    {"ZNOTE", "ZDELETEDFLAG", "notes deleted on the phone are listed as existing"},
    {"ZNOTEBODY", nullptr, "no note is listed"},
    {"ZNOTEBODY", "ZOWNER", "notes are found by ZNOTE.ZBODY alone"},
    {"ZNOTEBODY", "ZCONTENT", "notes are listed without their texts"},
};
constexpr Part kCalendarItems[] = {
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
constexpr Part kEvents[] = {
    {"Event", nullptr, "no event is listed"},
    {"Event", "summary", "events are listed without their titles"},
    {"Event", "location", "events are listed without their places"},
    {"Event", "description", "events are listed without their descriptions"},
    {"Event", "start_date", "events are listed without their start times"},
    {"Event", "end_date", "events are listed without their end times"},
};
constexpr Part kWhatsApp[] = {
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
constexpr Part kHistory[] = {
    {"history_items", nullptr, "no visited page is listed"},
    {"history_items", "url", "visited pages are listed without their addresses"},
    {"history_items", "visit_count", "visited pages are listed without their visit counts"},
    {"history_visits", nullptr, "no visited page is listed"},
    {"history_visits", "history_item", "visited pages are listed without their addresses and visit counts"},
    {"history_visits", "visit_time", "visited pages are listed without their times"},
    {"history_visits", "title", "visited pages are listed without their titles"},
};
constexpr Part kAssets[] = {
    {"ZGENERICASSET", nullptr, "no photo of the library is listed"},
    {"ZGENERICASSET", "ZDIRECTORY", "photos of the library are listed without their folders"},
    {"ZGENERICASSET", "ZFILENAME", "photos of the library are listed without their file names"},
    {"ZGENERICASSET", "ZDATECREATED", "photos of the library are listed without their dates"},
};
// The library of iOS 14 and later: the same columns in the asset table's new name.
constexpr Part kAssetsOfIOS14[] = {
    {"ZASSET", nullptr, "no photo of the library is listed"},
    {"ZASSET", "ZDIRECTORY", "photos of the library are listed without their folders"},
    {"ZASSET", "ZFILENAME", "photos of the library are listed without their file names"},
    {"ZASSET", "ZDATECREATED", "photos of the library are listed without their dates"},
    {"ZASSET", "ZTRASHEDSTATE", "photos of the library in its trash are listed as existing"},
};
constexpr Part kOlderPhotos[] = {
    {"Photo", nullptr, "no photo of the library is listed"},
    {"Photo", "directory", "photos of the library are listed without their folders"},
    {"Photo", "filename", "photos of the library are listed without their file names"},
    {"Photo", "captureTime", "photos of the library are listed without their dates"},
};

// The parts of the note store's generation.
std::span<const Part> NoteStoreParts(const SqliteConnection& database) {
    static_assert(std::size(kNoteStoreParts) == 4);
    const auto eras = NoteStoreEras();
    const auto at = static_cast<std::size_t>(&NoteStoreEraOf(database) - eras.data());
    return at < std::size(kNoteStoreParts) && eras.size() == std::size(kNoteStoreParts)
               ? kNoteStoreParts[at]
               : std::span<const Part>(kNoteStoreOf9);
}

// In order of preference: the first layout whose key table the file has (or has as a view) is
// the file's; failing that, the first one any of whose other tables it has, so that a file that
// lost its main table is named for it. The messages database is decided apart (MessageLayoutOf).
constexpr Layout kLayouts[] = {
    {DatabaseKind::AddressBook, "ABPerson", kAddressBook},
    {DatabaseKind::CallHistory, "ZCALLRECORD", kCallStore},
    {DatabaseKind::CallHistory, "call", kCallTable},
    {DatabaseKind::Notes, "ZICCLOUDSYNCINGOBJECT", kNoteStoreOf9, &NoteStoreParts},
    {DatabaseKind::Notes, "ZNOTE", kNotes},
    {DatabaseKind::Calendar, "CalendarItem", kCalendarItems},
    {DatabaseKind::Calendar, "Event", kEvents},
    {DatabaseKind::WhatsApp, "ZWAMESSAGE", kWhatsApp},
    {DatabaseKind::InternetHistory, "history_items", kHistory},
    {DatabaseKind::PhotoLibrary, "ZASSET", kAssetsOfIOS14},
    {DatabaseKind::PhotoLibrary, "ZGENERICASSET", kAssets},
    {DatabaseKind::PhotoLibrary, "Photo", kOlderPhotos},
};

bool Present(const SqliteConnection& database, const char* table) {
    return database.hasTable(table) || database.hasView(table);
}


}  // namespace

std::vector<std::string> MissingDatabaseParts(DatabaseKind kind, const SqliteConnection& database,
                                              std::int32_t iOSMajor) {
    std::vector<std::string> missing;
    if (!database.isOpen()) return missing;
    std::span<const Part> parts;
    if (kind == DatabaseKind::Messages) {
        if (!Present(database, "message")) return missing;
        parts = MessageLayoutOf(&database, iOSMajor).layout == MessageLayout::Chats ? std::span<const Part>(kChatMessages)
                                                                            : std::span<const Part>(kGroupMessages);
    } else {
        for (const Layout& layout : kLayouts)
            if (layout.kind == kind && Present(database, layout.keyTable)) {
                parts = layout.partsOf ? layout.partsOf(database) : layout.parts;
                break;
            }
        for (const Layout& layout : kLayouts) {
            if (!parts.empty()) break;
            if (layout.kind != kind) continue;
            for (const Part& part : layout.parts)
                if (!part.companion && Present(database, part.table)) {
                    parts = layout.parts;
                    break;
                }
        }
    }
    // A table named once: when it is missing or a view, its columns are not named again.
    std::vector<std::string> tablesNamed;
    const auto named = [&](const char* table) {
        for (const std::string& name : tablesNamed)
            if (name == table) return true;
        return false;
    };
    for (const Part& part : parts) {
        if (named(part.table)) continue;
        if (part.companion && !Present(database, part.companion)) continue;
        if (database.hasView(part.table)) {
            missing.push_back(std::string("its table ") + part.table + " is a view, which is not read: " + part.lost);
            tablesNamed.emplace_back(part.table);
        } else if (!database.hasTable(part.table)) {
            missing.push_back(std::string("it has no table ") + part.table + ": " + part.lost);
            tablesNamed.emplace_back(part.table);
        } else if (part.column) {
            const std::string column = std::string(part.table) + "." + part.column;
            switch (database.columnShape(part.table, part.column)) {
                case SqliteConnection::ColumnShape::Missing:
                    missing.push_back("it has no column " + column + ": " + part.lost);
                    break;
                case SqliteConnection::ColumnShape::Generated:
                    missing.push_back("its column " + column +
                                      " is computed by the file's own SQL, which is not run: " + part.lost);
                    break;
                case SqliteConnection::ColumnShape::UnknownCollation:
                    missing.push_back("its column " + column +
                                      " is declared with a collation SQLite does not know: its values are "
                                      "compared byte by byte");
                    break;
                case SqliteConnection::ColumnShape::Stored:
                    break;
            }
        }
    }
    return missing;
}
