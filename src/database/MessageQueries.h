#pragma once

#include "common/Types.h"
#include "database/LiveTableReader.h"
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
SqliteResultSet ChatsByIdentifier(const SqliteConnection& db);

// The handles that take part in the chat with that row id (chat_handle_join): ROWID, id,
// country and service.
SqliteResultSet HandlesOfChat(const SqliteConnection& db, std::int64_t chat);

// Every handle's address: handle (its row id) and id.
SqliteResultSet HandleAddresses(const SqliteConnection& db);

// The address (id) of the handle with that row id; no row where the table has none.
SqliteResultSet HandleAddress(const SqliteConnection& db, std::int64_t rowId);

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
SqliteResultSet MessageKeysPastIndexes(const SqliteConnection& db);

// Every message GUID that is a text, in GUID order, so that SQLite reads the GUID's index alone:
// guid.
SqliteResultSet IndexedMessageGuids(const SqliteConnection& db);

// ---- Groups and their messages (iOS 5 and earlier) ----

// The numbered groups that have members, each once, in order: group_id.
SqliteResultSet MessageGroupIds(const SqliteConnection& db);

// The members of a group: address and country.
SqliteResultSet GroupMembers(const SqliteConnection& db, std::int64_t group);

// The messages of a group, newest first (Unix seconds): MSG_ROW_ID, MSG_ADDRESS, text, flags,
// group_id, MSG_COUNTRY and MSG_DATE.
SqliteResultSet GroupMessages(const SqliteConnection& db, std::int64_t group);

// The live messages with that text and, for a date above 0, that date: text and date.
SqliteResultSet GroupMessagesWithText(const SqliteConnection& db, const std::string& text,
                                      double date);

// Every message's row id, address, date and text: ROWID, address, date and text.
SqliteResultSet GroupMessageRows(const SqliteConnection& db);
