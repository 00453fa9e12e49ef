#pragma once

#include "common/Types.h"
#include "database/LiveTableReader.h"
#include "database/SqliteConnection.h"

#include <cstdint>

// The statements of the WhatsApp service's listing of the chat database (ChatStorage.sqlite):
// its chat sessions, each one's messages and a message's media item; and the question by which
// the WhatsApp recoverer tells a carved message from a live one.

// Every chat session: ZCONTACTJID and ZPARTNERNAME.
SqliteResultSet WhatsAppChatSessions(const SqliteConnection& db);

// The messages sent from or to the user id, by row: Z_PK, ztext, ZDATETIME (the local time
// text of zmessagedate), zmessagedate, ZISFROMME, zfromjid, ztojid and zstanzaid.
SqliteResultSet WhatsAppMessagesWith(const SqliteConnection& db, const OptString& jid);

// The media items of the message with that row id: Z_PK, ZFILESIZE, ZMOVIEDURATION,
// ZMEDIALOCALPATH, ZTHUMBNAILLOCALPATH and ZXMPPTHUMBPATH.
SqliteResultSet WhatsAppMediaOfMessage(const SqliteConnection& db, std::int64_t message);

// The live messages from or to either user id (absent: NULL) with that text, date (seconds from
// 2001, as the store keeps it) and stanza id (absent: NULL) (Z_PK).
LiveStatement LiveWhatsAppMessageLike(const OptString& from, const OptString& to, const OptString& text,
                                      double date, const OptString& stanzaId);
