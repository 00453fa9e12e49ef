#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

class SqliteConnection;

// The two shapes of the messages database: chats, handles and join tables from iOS 6 on;
// numbered groups of members before (iOS 5 adds the iMessage "madrid" tables and columns). The
// services and carvers that serve a file are chosen by its shape.
enum class MessageLayout { Chats, GroupsIOS5, GroupsIOS4 };

// How a layout's message table counts a message's date.
enum class MessageDates {
    UnixSeconds,       // seconds since 1970-01-01 UTC
    AppleSeconds,      // seconds since 2001-01-01 UTC
    AppleNanoseconds,  // nanoseconds since 2001-01-01 UTC
};

// A table of the messages database, or a column of one of its tables (column nullptr: the
// table itself).
struct MessageMark {
    const char* table;
    const char* column;
};

// One generation of the messages database: how its live messages are read, the columns that
// hold a message's values (as the statement names them) and the unit of its dates. The rows of
// the statement name each column by its own name, so that a row is read by the names given here.
struct MessageLayoutEra {
    // The releases it stands for, for the log and the tests.
    const char* name;
    MessageLayout layout;
    // The table that makes a file's shape (chat, group_member), and the tables or columns this
    // generation brought (nullptr table: no more; none for the oldest of a shape). A file is of
    // the first generation, newest first, whose shape it has and of whose marks it has one, so
    // that a file that lost one of them is still known by the other.
    const char* shapeTable;
    std::array<MessageMark, 2> marks;
    // The first iOS major version that wrote it: the generation of a file that tells nothing of
    // itself (missing, unreadable, or neither shape's table) is the one of the backup's version.
    std::int32_t fromIOS;
    // The statements of all the live messages and of the iMessages alone; nullptr: the chats
    // statement, made from the file's own columns (ChatsLayoutMessageStatement).
    const char* messagesStatement;
    const char* iMessagesStatement;
    const char* dateColumn;
    MessageDates dates;
    // Where set: a row whose column holds 1 counts its date in Apple seconds whatever `dates`
    // says (the iMessage rows of the group layout).
    const char* appleSecondsMark;
    const char* textColumn;
    // The archived attributed string that holds the words where the text column does not;
    // nullptr where the words are read from the text column alone. Where set, a message's words
    // also name its attachments and its edits (the later columns).
    const char* attributedBodyColumn;
    // The column that names the service that carried a message; nullptr where the file keeps
    // SMS only. Where `serviceMark` is set, only a row whose mark holds 1 is of that service
    // ("iMessage" where the column is empty); the others are SMS.
    const char* serviceColumn;
    const char* serviceMark;
    // The column of the message's handle (its partner's row in the handle table); nullptr where
    // a message names its partner itself.
    const char* handleColumn;
    // The column of the message's flags, from which its type is told and a row flagged deleted
    // is left out; nullptr: the type is told by its error and is_from_me columns.
    const char* flagsColumn;
    // Whether a message's missing text and partner are found in its parts (msg_pieces) and its
    // group's members (group_member).
    bool groupParts;
};

// Every generation, newest first.
std::span<const MessageLayoutEra> MessageLayoutEras();

// The generation of an open messages database by its own tables and columns, so that a backup
// whose iOS version is missing, or says another layout than the file has, is read as the file
// is. A missing or unopened database, or one of neither shape, is of the generation of the
// backup's iOS major version (0, not known: the first one of chats).
const MessageLayoutEra& MessageLayoutOf(const SqliteConnection* database, std::int32_t iOSMajor);

// The statement that reads the live messages of a database of that generation, or its
// iMessages alone.
std::string MessageStatement(const MessageLayoutEra& era, const SqliteConnection& database,
                             bool iMessagesOnly);

// Seconds since the generation's epoch (1970 for Unix seconds, else 2001) of a date column's
// value in the generation's unit. A store carried across the change to nanoseconds may keep
// values of either unit, and no date in seconds comes near 10^11 while none in nanoseconds
// falls below it: a value is read by its size where it is not of the expected unit.
double MessageDateSeconds(double value, MessageDates unit);

// The statement that reads the messages of a database of the chats layout in that generation's
// columns, or its iMessages alone, as far as its shape allows: without the handle table the
// messages come without their partners' numbers (and every message counts as one of the
// phone's own partner-less ones). Its columns: realRowId, address, error, is_from_me, guid,
// the generation's text, date, handle and service columns, attributedBody, date_edited and
// date_retracted (NULL where the file has no such column) and recently_deleted: 1 for a message
// that the phone keeps in its Recently Deleted (listed in chat_recoverable_message_join), else 0.
std::string ChatsLayoutMessageStatement(const MessageLayoutEra& era, const SqliteConnection& database,
                                        bool iMessagesOnly);
// The statement that reads what tells each row of the message table of the chats layout from a
// carved copy of it (LiveMessageKeys), from the table alone: realRowId, guid and the generation's
// text, date and handle columns, each row once, in the table's order.
std::string ChatsLayoutMessageKeysStatement(const MessageLayoutEra& era);
