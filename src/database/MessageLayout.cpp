#include "database/MessageLayout.h"

#include "database/SqliteConnection.h"

#include <cmath>
#include <string_view>

namespace {

// The statements of the group layout read whole rows: the columns differ from file to file
// (smsc_ref, dr_date, the order of the iMessage columns), and those read are named alike.
constexpr const char* kGroupMessages = "SELECT * FROM message";
constexpr const char* kGroupIMessages = "SELECT * FROM message where service = 'iMessage'";

// Newest first. iOS 16 keeps edits and unsends (date_edited, date_retracted) and a Recently
// Deleted of its own; iOS 11 counts the dates in nanoseconds, as it brought the CloudKit columns
// (ck_sync_state) and destination_caller_id; iOS 10 keeps the words of many messages in their
// attributed body only (the tapbacks and app balloons of associated_message_guid and
// balloon_bundle_id came with it); iOS 6 replaced the numbered groups with chats and handles.
// Every chats generation reads a message's partner through its handle and counts Apple time;
// the group layout counts Unix seconds, but for its iMessage ("madrid") rows of iOS 5, which
// count Apple seconds and name their service in madrid_service.
constexpr MessageLayoutEra kEras[] = {
    {"iOS 16 and later", MessageLayout::Chats, "chat",
     {{{"message", "date_edited"}, {"message", "date_retracted"}}}, 16, nullptr, nullptr, "date",
     MessageDates::AppleNanoseconds, nullptr, "text", "attributedBody", "service", nullptr, "handle_id",
     nullptr, false},
    {"iOS 11 to 15", MessageLayout::Chats, "chat",
     {{{"message", "ck_sync_state"}, {"message", "destination_caller_id"}}}, 11, nullptr, nullptr, "date",
     MessageDates::AppleNanoseconds, nullptr, "text", "attributedBody", "service", nullptr, "handle_id",
     nullptr, false},
    {"iOS 10", MessageLayout::Chats, "chat",
     {{{"message", "associated_message_guid"}, {"message", "balloon_bundle_id"}}}, 10, nullptr, nullptr,
     "date", MessageDates::AppleSeconds, nullptr, "text", "attributedBody", "service", nullptr,
     "handle_id", nullptr, false},
    // The words of these files are read from their text column, as they always were.
    {"iOS 6 to 9", MessageLayout::Chats, "chat", {{{nullptr, nullptr}, {nullptr, nullptr}}}, 6, nullptr,
     nullptr, "date", MessageDates::AppleSeconds, nullptr, "text", nullptr, "service", nullptr,
     "handle_id", nullptr, false},
    // The iMessage columns of the message table make the iOS 5 layout, also in a file that
    // lacks the iMessage chats' table.
    {"iOS 5", MessageLayout::GroupsIOS5, "group_member",
     {{{"madrid_chat", nullptr}, {"message", "is_madrid"}}}, 5, kGroupMessages, kGroupIMessages, "date",
     MessageDates::UnixSeconds, "is_madrid", "text", nullptr, "madrid_service", "is_madrid", nullptr,
     "flags", true},
    // iOS 4 and earlier keep SMS only.
    {"iOS 4 and earlier", MessageLayout::GroupsIOS4, "group_member", {{{nullptr, nullptr}, {nullptr, nullptr}}},
     1, kGroupMessages, kGroupIMessages, "date", MessageDates::UnixSeconds, nullptr, "text", nullptr,
     nullptr, nullptr, nullptr, "flags", true},
};

// The generation a file of no known shape is read in when the backup's version is not known.
constexpr const MessageLayoutEra& kFirstChats = kEras[3];

bool Has(const SqliteConnection& database, const MessageMark& mark) {
    if (!mark.table) return false;
    return mark.column ? database.hasColumn(mark.table, mark.column) : database.hasTable(mark.table);
}

bool Marked(const SqliteConnection& database, const MessageLayoutEra& era) {
    bool marks = false;
    for (const MessageMark& mark : era.marks) {
        if (!mark.table) continue;
        marks = true;
        if (Has(database, mark)) return true;
    }
    // The oldest generation of a shape is known by the shape alone.
    return !marks;
}

}  // namespace

std::span<const MessageLayoutEra> MessageLayoutEras() {
    return kEras;
}

const MessageLayoutEra& MessageLayoutOf(const SqliteConnection* database, std::int32_t iOSMajor) {
    if (database && database->isOpen())
        for (const MessageLayoutEra& era : kEras)
            if (database->hasTable(era.shapeTable) && Marked(*database, era)) return era;
    for (const MessageLayoutEra& era : kEras)
        if (iOSMajor >= era.fromIOS) return era;
    return kFirstChats;
}

std::string MessageStatement(const MessageLayoutEra& era, const SqliteConnection& database,
                             bool iMessagesOnly) {
    const char* statement = iMessagesOnly ? era.iMessagesStatement : era.messagesStatement;
    return statement ? std::string(statement) : ChatsLayoutMessageStatement(era, database, iMessagesOnly);
}

double MessageDateSeconds(double value, MessageDates unit) {
    constexpr double kNanosecondsFrom = 1e11;
    switch (unit) {
        case MessageDates::AppleNanoseconds:
            // A value this small is in seconds, as a store upgraded from iOS 10 may still keep.
            if (std::fabs(value) < kNanosecondsFrom) return value;
            return std::trunc(value / 1e9);
        case MessageDates::AppleSeconds:
        case MessageDates::UnixSeconds:
            // A value this large is in nanoseconds, as a newer store writes in a file that lost
            // the columns that tell its generation.
            if (std::fabs(value) >= kNanosecondsFrom) return std::trunc(value / 1e9);
            return value;
    }
    return value;
}
namespace {

// A column of the message table named in the rows by its own name (NULL where the generation
// has none): named with its table, so that a column of the same name that another version (or
// shape) adds to a joined table cannot make a statement ambiguous.
std::string MessageColumn(const char* name) {
    return name ? "message." + std::string(name) + " AS " + name : std::string("NULL");
}

}  // namespace

std::string ChatsLayoutMessageKeysStatement(const MessageLayoutEra& era) {
    return "SELECT message.ROWID AS realRowId, message.guid AS guid, " + MessageColumn(era.textColumn) + ", " +
           MessageColumn(era.dateColumn) + ", " + MessageColumn(era.handleColumn) + " FROM message";
}

std::string ChatsLayoutMessageStatement(const MessageLayoutEra& era, const SqliteConnection& database,
                                        bool iMessagesOnly) {
    // Every column is named with its table (MessageColumn). A column the file lacks reads as
    // NULL (SqliteConnection); without the handle table the messages come without their
    // partners' numbers.
    const auto column = MessageColumn;
    const bool handles = database.hasTable("handle");
    const std::string handleJoin =
        std::string("handle ON message.") + (era.handleColumn ? era.handleColumn : "handle_id") + " = handle.ROWID";
    std::string sql = "SELECT message.ROWID AS realRowId, " + column(era.textColumn) + ", " + column(era.dateColumn) +
                      ", " + std::string(handles ? "handle.id" : "NULL") + " AS address, message.error AS error, " +
                      "message.is_from_me AS is_from_me, " + column(era.handleColumn) + ", message.guid AS guid, " +
                      column(era.serviceColumn);
    // What later releases keep beside the text: the archived attributed string that holds the
    // words where text is NULL (iOS 16 on, often), and the moments of an edit and of an unsend.
    // A file without those columns reads them as NULL, without a statement that has to fail
    // over to it first.
    for (const std::string name : {"attributedBody", "date_edited", "date_retracted"})
        sql += database.hasColumn("message", name) ? ", message." + name + " AS " + name : ", NULL AS " + name;
    // Recently Deleted (iOS 16 on): a deleted message keeps its row for a while, listed in
    // chat_recoverable_message_join instead of chat_message_join.
    const bool recoverable = database.hasTable("chat_recoverable_message_join") &&
                             database.hasColumn("chat_recoverable_message_join", "message_id");
    sql += recoverable ? ", recoverable.message_id IS NOT NULL AS recently_deleted FROM message"
                       : ", 0 AS recently_deleted FROM message";
    if (handles) sql += (iMessagesOnly ? " INNER JOIN " : " LEFT JOIN ") + handleJoin;
    if (recoverable)
        sql += " LEFT JOIN (SELECT DISTINCT chat_recoverable_message_join.message_id AS message_id FROM "
               "chat_recoverable_message_join) AS recoverable ON recoverable.message_id = message.ROWID";
    if (iMessagesOnly) sql += " WHERE message." + std::string(era.serviceColumn ? era.serviceColumn : "service") +
                              " = 'iMessage'";
    return sql;
}
