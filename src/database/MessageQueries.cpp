/*
 * Wraps the messages-database statements that need bound values or a choice of table. Most return
 * a result set; for a chat link, an unrun LiveStatement is returned instead. Each binds its
 * arguments as ColumnValues in the order of the statement's placeholders.
 */
#include "database/MessageQueries.h"

SqliteResultSet HandlesLike(const SqliteConnection& db, const std::string& address,
                            const std::string& country, const std::string& service) {
    return db.executeQuery(
        "SELECT ROWID, id, country, service FROM handle where id=? and country=? and service=?",
        {ColumnValue(address), ColumnValue(country), ColumnValue(service)});
}

const ChatLinkTable& ChatLinkTableNamed(std::string_view table) {
    // Any name other than chat_message_join, an unknown one included, selects the handle links.
    return table == kChatMessageLinks.table ? kChatMessageLinks : kChatHandleLinks;
}

SqliteResultSet ChatLinkPairs(const SqliteConnection& db, const ChatLinkTable& links) {
    return db.executeQuery(links.pairs);
}

LiveStatement LiveChatLink(const ChatLinkTable& links, std::int64_t chat, std::int64_t other) {
    return LiveStatement{links.pair, {ColumnValue(chat), ColumnValue(other)}};
}

SqliteResultSet MessageWithGuid(const SqliteConnection& db, const std::string& guid) {
    return db.executeQuery("SELECT 1 FROM message WHERE guid = ?", {ColumnValue(guid)});
}

SqliteResultSet GroupMessagesWithText(const SqliteConnection& db, const std::string& text,
                                      double date) {
    // A date of 0 or below matches on text alone, so rows with any date are returned.
    if (date > 0)
        return db.executeQuery("SELECT text, date FROM message where text=? and date=?",
                               {ColumnValue(text), ColumnValue(date)});
    return db.executeQuery("SELECT text, date FROM message where text=?", {ColumnValue(text)});
}
