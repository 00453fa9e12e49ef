#include "database/MessageQueries.h"

namespace {

constexpr const char* kChatsByIdentifier =
    "SELECT ROWID, chat_identifier, account_id from chat order by chat_identifier";
constexpr const char* kHandlesOfChat =
    "SELECT h.ROWID, h.id, h.country, h.service from chat_handle_join chathandlejoin inner "
    "join handle h on h.ROWID = chathandlejoin.handle_id where chathandlejoin.chat_id = ?";
constexpr const char* kHandleAddresses = "SELECT ROWID AS handle, id FROM handle";
constexpr const char* kHandleAddress = "SELECT id FROM handle WHERE ROWID = ?";
constexpr const char* kHandlesLike =
    "SELECT ROWID, id, country, service FROM handle where id=? and country=? and service=?";

constexpr const char* kMessageWithGuid = "SELECT 1 FROM message WHERE guid = ?";
constexpr const char* kMessageKeysPastIndexes =
    "SELECT ROWID, guid, text, date, handle_id FROM message NOT INDEXED";
constexpr const char* kIndexedMessageGuids =
    "SELECT guid FROM message WHERE typeof(guid) = 'text' ORDER BY guid";

constexpr const char* kMessageGroupIds =
    "SELECT distinct(group_id) AS group_id from group_member order by group_id";
constexpr const char* kGroupMembers = "SELECT address, country FROM group_member WHERE group_id = ?";
constexpr const char* kGroupMessages =
    "SELECT message.ROWID AS MSG_ROW_ID, message.address AS MSG_ADDRESS, message.text, "
    "message.flags, message.group_id, message.country AS MSG_COUNTRY, message.[date] AS MSG_DATE "
    "FROM message where message.group_id=? order by message.[date] desc, message.ROWID";
constexpr const char* kGroupMessagesWithTextAndDate =
    "SELECT text, date FROM message where text=? and date=?";
constexpr const char* kGroupMessagesWithText = "SELECT text, date FROM message where text=?";
constexpr const char* kGroupMessageRows = "SELECT ROWID, address, date, text FROM message";

}  // namespace

SqliteResultSet ChatsByIdentifier(const SqliteConnection& db) {
    return db.executeQuery(kChatsByIdentifier);
}

SqliteResultSet HandlesOfChat(const SqliteConnection& db, std::int64_t chat) {
    return db.executeQuery(kHandlesOfChat, {ColumnValue(chat)});
}

SqliteResultSet HandleAddresses(const SqliteConnection& db) {
    return db.executeQuery(kHandleAddresses);
}

SqliteResultSet HandleAddress(const SqliteConnection& db, std::int64_t rowId) {
    return db.executeQuery(kHandleAddress, {ColumnValue(rowId)});
}

SqliteResultSet HandlesLike(const SqliteConnection& db, const std::string& address,
                            const std::string& country, const std::string& service) {
    return db.executeQuery(kHandlesLike,
                           {ColumnValue(address), ColumnValue(country), ColumnValue(service)});
}

const ChatLinkTable& ChatLinkTableNamed(std::string_view table) {
    return table == kChatMessageLinks.table ? kChatMessageLinks : kChatHandleLinks;
}

SqliteResultSet ChatLinkPairs(const SqliteConnection& db, const ChatLinkTable& links) {
    return db.executeQuery(links.pairs);
}

LiveStatement LiveChatLink(const ChatLinkTable& links, std::int64_t chat, std::int64_t other) {
    return LiveStatement{links.pair, {ColumnValue(chat), ColumnValue(other)}};
}

SqliteResultSet MessageWithGuid(const SqliteConnection& db, const std::string& guid) {
    return db.executeQuery(kMessageWithGuid, {ColumnValue(guid)});
}

SqliteResultSet MessageKeysPastIndexes(const SqliteConnection& db) {
    return db.executeQuery(kMessageKeysPastIndexes);
}

SqliteResultSet IndexedMessageGuids(const SqliteConnection& db) {
    return db.executeQuery(kIndexedMessageGuids);
}

SqliteResultSet MessageGroupIds(const SqliteConnection& db) {
    return db.executeQuery(kMessageGroupIds);
}

SqliteResultSet GroupMembers(const SqliteConnection& db, std::int64_t group) {
    return db.executeQuery(kGroupMembers, {ColumnValue(group)});
}

SqliteResultSet GroupMessages(const SqliteConnection& db, std::int64_t group) {
    return db.executeQuery(kGroupMessages, {ColumnValue(group)});
}

SqliteResultSet GroupMessagesWithText(const SqliteConnection& db, const std::string& text,
                                      double date) {
    if (date > 0) return db.executeQuery(kGroupMessagesWithTextAndDate, {ColumnValue(text), ColumnValue(date)});
    return db.executeQuery(kGroupMessagesWithText, {ColumnValue(text)});
}

SqliteResultSet GroupMessageRows(const SqliteConnection& db) {
    return db.executeQuery(kGroupMessageRows);
}
