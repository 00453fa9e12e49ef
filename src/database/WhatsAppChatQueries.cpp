/*
 * Builds the statements that list a WhatsApp chat store's sessions, messages and media, and the
 * live-message question for the recoverer. Each listing runs at once through executeQuery.
 * LiveWhatsAppMessageLike only packs its text and arguments into a LiveStatement for its caller to
 * run.
 */
#include "database/WhatsAppChatQueries.h"

namespace {

constexpr const char* kChatSessions = "SELECT ZCONTACTJID, ZPARTNERNAME FROM ZWACHATSESSION";
constexpr const char* kMessagesWith =
    "SELECT Z_PK, ztext, DATETIME(zmessagedate + 978307200, 'unixepoch', 'localtime') AS "
    "ZDATETIME, zmessagedate, ZISFROMME, zfromjid, ztojid, zstanzaid FROM ZWAMESSAGE where "
    "ZFROMJID=? OR ZTOJID=? order by Z_PK asc";
constexpr const char* kMediaOfMessage =
    "SELECT Z_PK, ZFILESIZE, ZMOVIEDURATION, ZMEDIALOCALPATH, ZTHUMBNAILLOCALPATH, "
    "ZXMPPTHUMBPATH FROM ZWAMEDIAITEM WHERE ZMESSAGE = ?";
// IS lets an absent id or stanza id, bound as NULL, match a NULL column, where = would match
// nothing; ZTEXT uses =, so an absent text finds no row.
constexpr const char* kMessageLike =
    "SELECT Z_PK FROM ZWAMESSAGE WHERE (ZFROMJID IS ? OR ZTOJID IS ?) AND ZTEXT = ? AND "
    "ZMESSAGEDATE = ? AND ZSTANZAID IS ?";

ColumnValue Text(const OptString& value) {
    return value ? ColumnValue(*value) : ColumnValue();
}

}  // namespace

SqliteResultSet WhatsAppChatSessions(const SqliteConnection& db) {
    return db.executeQuery(kChatSessions);
}

SqliteResultSet WhatsAppMessagesWith(const SqliteConnection& db, const OptString& jid) {
    // The one id fills both "?" parameters, for sender and recipient.
    const ColumnValue id = jid ? ColumnValue(*jid) : ColumnValue();
    return db.executeQuery(kMessagesWith, {id, id});
}

SqliteResultSet WhatsAppMediaOfMessage(const SqliteConnection& db, std::int64_t message) {
    return db.executeQuery(kMediaOfMessage, {ColumnValue(message)});
}

LiveStatement LiveWhatsAppMessageLike(const OptString& from, const OptString& to, const OptString& text,
                                      double date, const OptString& stanzaId) {
    return LiveStatement{kMessageLike, {Text(from), Text(to), Text(text), ColumnValue(date), Text(stanzaId)}};
}
