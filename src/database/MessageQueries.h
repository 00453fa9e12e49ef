#pragma once

#include "common/Types.h"
#include "database/LiveTableReader.h"
#include "database/NamedQuery.h"
#include "database/SqliteConnection.h"

#include <cstdint>
#include <string>
#include <string_view>

// The questions the messages service and the messages recoverers ask the messages database
// (sms.db), beside the live listing of MessageLayoutEras: the chats and handles of the chats
// layout (iOS 6 and later) with the tables that link them, the groups of the group layout (iOS 5
// and earlier), and the look-ups by which a carved row is told from a live one.

// ---- Chats, handles and their links (iOS 6 and later) ----

// Every chat, in the order of its identifier: ROWID, chat_identifier and account_id.
inline constexpr FixedQuery ChatsByIdentifier{
    "SELECT ROWID, chat_identifier, account_id from chat order by chat_identifier"};

// The handles that take part in the chat with that row id (chat_handle_join): ROWID, id,
// country and service.
inline constexpr QueryOfId HandlesOfChat{
    "SELECT h.ROWID, h.id, h.country, h.service from chat_handle_join chathandlejoin inner "
    "join handle h on h.ROWID = chathandlejoin.handle_id where chathandlejoin.chat_id = ?"};

// Every handle's address: handle (its row id) and id.
inline constexpr FixedQuery HandleAddresses{"SELECT ROWID AS handle, id FROM handle"};

// The address (id) of the handle with that row id; no row where the table has none.
inline constexpr QueryOfId HandleAddress{"SELECT id FROM handle WHERE ROWID = ?"};

// The handles with that address, country and service: ROWID, id, country and service.
SqliteResultSet HandlesLike(const SqliteConnection& db, const std::string& address,
                            const std::string& country, const std::string& service);

// A table that links chats to the messages or to the handles of the chats, with its statements:
// every pair it holds (columns chat and other), and the question for one pair (the chat's row
// id and the other's, bound in that order).
struct ChatLinkTable {
    const char* table;
    const char* pairs;
    const char* pair;
};

inline constexpr ChatLinkTable kChatMessageLinks = {
    "chat_message_join",
    "SELECT chat_id AS chat, message_id AS other FROM chat_message_join",
    "SELECT 1 FROM chat_message_join WHERE chat_id = ? AND message_id = ?",
};

inline constexpr ChatLinkTable kChatHandleLinks = {
    "chat_handle_join",
    "SELECT chat_id AS chat, handle_id AS other FROM chat_handle_join",
    "SELECT 1 FROM chat_handle_join WHERE chat_id = ? AND handle_id = ?",
};

// The link table of that name: chat_message_join's, else chat_handle_join's.
const ChatLinkTable& ChatLinkTableNamed(std::string_view table);

// Every pair of the link table: chat and other.
SqliteResultSet ChatLinkPairs(const SqliteConnection& db, const ChatLinkTable& links);

// The question for the link table's row of that chat and that message or handle.
LiveStatement LiveChatLink(const ChatLinkTable& links, std::int64_t chat, std::int64_t other);

// ---- Messages of the chats layout ----

// The message with that GUID, found through the GUID's index (1).
SqliteResultSet MessageWithGuid(const SqliteConnection& db, const std::string& guid);

// Every message's keys, read from the table itself past its indexes: ROWID, guid, text, date and
// handle_id.
inline constexpr FixedQuery MessageKeysPastIndexes{
    "SELECT ROWID, guid, text, date, handle_id FROM message NOT INDEXED"};

// Every message GUID that is a text, in GUID order, so that SQLite reads the GUID's index alone:
// guid.
inline constexpr FixedQuery IndexedMessageGuids{
    "SELECT guid FROM message WHERE typeof(guid) = 'text' ORDER BY guid"};

// ---- Groups and their messages (iOS 5 and earlier) ----

// The numbered groups that have members, each once, in order: group_id.
inline constexpr FixedQuery MessageGroupIds{
    "SELECT distinct(group_id) AS group_id from group_member order by group_id"};

// The members of the group with that number: address and country.
inline constexpr QueryOfId GroupMembers{"SELECT address, country FROM group_member WHERE group_id = ?"};

// The messages of the group with that number, newest first (Unix seconds): MSG_ROW_ID,
// MSG_ADDRESS, text, flags, group_id, MSG_COUNTRY and MSG_DATE.
inline constexpr QueryOfId GroupMessages{
    "SELECT message.ROWID AS MSG_ROW_ID, message.address AS MSG_ADDRESS, message.text, "
    "message.flags, message.group_id, message.country AS MSG_COUNTRY, message.[date] AS MSG_DATE "
    "FROM message where message.group_id=? order by message.[date] desc, message.ROWID"};

// The live messages with that text and, for a date above 0, that date: text and date.
SqliteResultSet GroupMessagesWithText(const SqliteConnection& db, const std::string& text,
                                      double date);

// Every message's row id, address, date and text: ROWID, address, date and text.
inline constexpr FixedQuery GroupMessageRows{"SELECT ROWID, address, date, text FROM message"};
