#include "database/MessageLayout.h"

#include "database/SqliteConnection.h"

#include <string_view>

MessageLayout MessageLayoutOf(const SqliteConnection* database, std::int32_t iOSMajor) {
    if (database && database->isOpen()) {
        if (database->hasTable("chat")) return MessageLayout::Chats;
        // The iMessage columns of the message table make the iOS 5 layout, also in a file
        // that lacks the iMessage chats' table.
        if (database->hasTable("group_member"))
            return database->hasTable("madrid_chat") ||
                           database->hasColumn("message", "is_madrid")
                       ? MessageLayout::GroupsIOS5
                       : MessageLayout::GroupsIOS4;
    }
    if (iOSMajor >= 6 || iOSMajor <= 0) return MessageLayout::Chats;
    return iOSMajor == 5 ? MessageLayout::GroupsIOS5 : MessageLayout::GroupsIOS4;
}

std::int32_t VersionForLayout(MessageLayout layout, std::int32_t iOSMajor) {
    switch (layout) {
        case MessageLayout::Chats:
            return iOSMajor >= 6 ? iOSMajor : 6;
        case MessageLayout::GroupsIOS5:
            return 5;
        case MessageLayout::GroupsIOS4:
            return iOSMajor >= 1 && iOSMajor <= 4 ? iOSMajor : 4;
    }
    return iOSMajor;
}

std::string ChatsLayoutMessageStatement(const SqliteConnection& database, bool iMessagesOnly) {
    // Every column is named with its table, so that a column of the same name that another
    // version (or shape) adds to the other table cannot make the statement ambiguous. A column
    // the file lacks reads as NULL (SqliteConnection); without the handle table the messages
    // come without their partners' numbers.
    const bool handles = database.hasTable("handle");
    std::string sql =
        "SELECT message.ROWID AS realRowId, message.text AS text, message.date AS date, " +
        std::string(handles ? "handle.id" : "NULL") +
        " AS address, message.error AS error, message.is_from_me AS is_from_me, message.handle_id AS handle_id, "
        "message.guid AS guid, message.service AS service";
    // What later releases keep beside the text: the archived attributed string that holds the
    // words where text is NULL (iOS 16 on, often), and the moments of an edit and of an unsend.
    // A file without those columns reads them as NULL, without a statement that has to fail
    // over to it first.
    for (const std::string column : {"attributedBody", "date_edited", "date_retracted"})
        sql += database.hasColumn("message", column) ? ", message." + column + " AS " + column
                                                      : ", NULL AS " + column;
    // Recently Deleted (iOS 16 on): a deleted message keeps its row for a while, listed in
    // chat_recoverable_message_join instead of chat_message_join.
    const bool recoverable = database.hasTable("chat_recoverable_message_join") &&
                             database.hasColumn("chat_recoverable_message_join", "message_id");
    sql += recoverable ? ", recoverable.message_id IS NOT NULL AS recently_deleted FROM message"
                       : ", 0 AS recently_deleted FROM message";
    if (handles) sql += iMessagesOnly ? " INNER JOIN handle ON message.handle_id = handle.ROWID"
                                      : " LEFT JOIN handle ON message.handle_id = handle.ROWID";
    if (recoverable)
        sql += " LEFT JOIN (SELECT DISTINCT chat_recoverable_message_join.message_id AS message_id FROM "
               "chat_recoverable_message_join) AS recoverable ON recoverable.message_id = message.ROWID";
    if (iMessagesOnly) sql += " WHERE message.service = 'iMessage'";
    return sql;
}
