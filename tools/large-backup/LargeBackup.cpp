/*
 * Builds a backup folder whose one database is a large messages store, filling it with SQL that
 * derives every row from its row id, so the rows depend only on the options. WriteLargeBackup lays
 * out the folder for the release and creates sms.db from that release's schema. In one transaction
 * it writes the handles, one chat per handle and the messages, then hands the open database to
 * beforeDeletes. A second transaction deletes a chosen share of the messages, and the file list is
 * written last. MessageRowsSql, GuidSql and LongerTextsSql supply the SQL pieces shared by the iOS
 * 9 writer and the iOS 14-and-later writer.
 */
#include "large-backup/LargeBackup.h"

#include "support/AppleBlobs.h"
#include "support/BackupBuilder.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace largebackup {

// Makes four 8-digit hex fields from the seed times four multipliers, each reduced modulo
// 4294967291 so it fits in 32 bits. It then cuts the 32 characters into groups of 8, 4, 4, 4 and
// 12 joined by hyphens. seed is pasted in as SQL text, so it must be a valid SQL expression.
std::string GuidSql(const std::string& seed) {
    const std::string h = "printf('%08X%08X%08X%08X', (" + seed + ") % 4294967291, (" + seed +
                          " * 7919) % 4294967291, (" + seed + " * 104729) % 4294967291, (" + seed +
                          " * 15485863) % 4294967291)";
    return "substr(" + h + ",1,8)||'-'||substr(" + h + ",9,4)||'-'||substr(" + h +
           ",13,4)||'-'||substr(" + h + ",17,4)||'-'||substr(" + h + ",21,12)";
}

// Meant to follow the WHEN 0 and WHEN 1 branches of MessageRowsSql, and it uses x, so the
// enclosing query must define that column. Example: x = 1000003 gives x % 7 = 4 and the text 'Your
// verification code is 3. Do not share it.', the code not zero-padded.
std::string LongerTextsSql() {
    return "WHEN 2 THEN 'Can you pick up milk on the way home? We are out and the shop closes at "
           "eight.' "
           "WHEN 3 THEN 'Grüße aus Köln! Das Wetter ist herrlich, wir sitzen am Rhein. 🎉' "
           "WHEN 4 THEN 'Your verification code is ' || (x % 1000000) || '. Do not share it.' "
           "ELSE substr('Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
           "tempor "
           "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
           "exercitation "
           "ullamco laboris nisi ut aliquip ex ea commodo consequat.', 1, 40 + x % 200) END";
}

namespace {

// The rows m(i, x, t) of the messages to write: the row id, a hash of it that picks the
// partner, the flags and the kind of text, and the text.
std::string MessageRowsSql(const std::string& rows) {
    // n counts from 1 to rows, r hashes each id into x, and m picks the text by x % 7. The caller
    // appends the INSERT that reads m. Example: x % 7 = 1 with x % 12 = 4 gives 'See you at 5
    // then!'.
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + rows +
           "), r AS (SELECT i, (i * 2654435761) % 4294967291 AS x FROM n), "
           "m AS (SELECT i, x, CASE x % 7 WHEN 0 THEN 'OK' "
           "WHEN 1 THEN 'See you at ' || (x % 12 + 1) || ' then!' " +
           LongerTextsSql() + " AS t FROM r) ";
}

// The messages of the iOS 9 table: dates in seconds, the text in its column and, for a third
// of them, an archived attributed string beside it.
void WriteOlderMessages(testsupport::FixtureDatabase& db, const std::string& rows,
                        const std::string& partners) {
    // A message's partner is handle 1 + x % partners, which is also its chat id because each chat
    // shares its handle's row id. Dates step 60 seconds from 400000000: i = 2 has date 400000120
    // and delivery 400000122. When x % 3 = 0 the message keeps date_read 0 and gets the archived
    // blob; otherwise it is read 300 seconds after its date.
    db.exec(MessageRowsSql(rows) +
            "INSERT INTO message (ROWID, guid, text, handle_id, attributedBody, service, account, "
            "account_guid, date, date_read, date_delivered, is_delivered, is_finished, is_from_me, "
            "is_read, is_sent, country) "
            "SELECT i, " +
            GuidSql("x") + ", t, 1 + x % " + partners +
            ", "
            // The archived attributed string the phone keeps beside the text.
            "CASE WHEN x % 3 <> 0 THEN NULL ELSE CAST(char(4, 11) || 'streamtyped' || char(129, "
            "232, 3, 132, 1, 64) || "
            "'NSAttributedString' || char(0, 132, 132) || 'NSObject' || char(0, 133, 146, 132, "
            "132, 132) || "
            "'NSString' || char(1, 149, 132, 1, 43) || t || char(134, 132, 2) || 'iI' || "
            "char(1, 5, 146, 132) AS BLOB) END, "
            "CASE WHEN (1 + x % " +
            partners +
            ") % 2 = 0 THEN 'iMessage' ELSE 'SMS' END, "
            "'e:me@example.com', '5D1E0B2C-0000-4000-8000-00000000A1B2', "
            "400000000 + i * 60, CASE WHEN x % 3 = 0 THEN 0 ELSE 400000000 + i * 60 + 300 END, "
            "400000000 + i * 60 + 2, 1, 1, x % 2, (x / 2) % 2, (x / 4) % 2, "
            "CASE WHEN x % 5 = 0 THEN 'de' END FROM m");
    // Joins each message to the chat whose ROWID equals its handle_id.
    db.exec(
        "INSERT INTO chat_message_join (chat_id, message_id) SELECT handle_id, ROWID FROM message");
}

// attributed_body(TEXT): the archived attributed string iOS 16 and later keep a message's
// words in, as the phone writes it.
void AttributedBodyFunction(sqlite3_context* context, int, sqlite3_value** values) {
    // The byte count is read after the text, so it counts the UTF-8 form just obtained; a NULL
    // argument becomes empty words.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    const std::string_view words(text ? text : "",
                                 static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
    const Bytes body = AppleBlobs::AttributedBody(words);
    // SQLITE_TRANSIENT makes SQLite copy the blob before body is destroyed on return.
    sqlite3_result_blob64(context, body.data(), body.size(), SQLITE_TRANSIENT);
}

// The messages of a store of iOS 14 or later: dates in nanoseconds, every message's words in
// attributedBody and, from iOS 16 on, a third of them only there (their text column NULL) and
// the count of its parts beside, the join rows with the message's date.
void WriteLaterMessages(testsupport::FixtureDatabase& db, const std::string& rows,
                        const std::string& partners, int release) {
    // part_count and the messages without text exist only from iOS 16 on; on iOS 14 every message
    // keeps its words in both places.
    const bool parts = release >= 16;
    // Registered on this connection before the INSERT that calls attributed_body; if registration
    // fails, SQLite's message is thrown.
    if (sqlite3_create_function_v2(db.handle(), "attributed_body", 1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   AttributedBodyFunction, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.handle()));
    // Seconds from 700000000, 60 apart, scaled to nanoseconds: i = 1 gives 700000060000000000. The
    // read date adds 300 s and the delivery date 2 s, both in nanoseconds.
    const std::string date = "(700000000 + i * 60) * 1000000000";
    // With parts, the rows with x % 3 = 1 keep their words only in attributedBody, while the
    // unread ones have x % 3 = 0, so the two sets never overlap.
    db.exec(MessageRowsSql(rows) +
            "INSERT INTO message (ROWID, guid, text, handle_id, attributedBody, service, account, "
            "account_guid, date, date_read, date_delivered, is_delivered, is_finished, is_from_me, "
            "is_read, is_sent, country, destination_caller_id" +
            (parts ? ", part_count" : "") +
            ") SELECT i, " + GuidSql("x") +
            (parts ? ", CASE WHEN x % 3 = 1 THEN NULL ELSE t END" : ", t") + ", 1 + x % " + partners +
            ", attributed_body(t), CASE WHEN (1 + x % " + partners +
            ") % 2 = 0 THEN 'iMessage' ELSE 'SMS' END, "
            "'E:me@example.com', '5D1E0B2C-0000-4000-8000-00000000A1B2', " +
            date + ", CASE WHEN x % 3 = 0 THEN 0 ELSE " + date + " + 300000000000 END, " + date +
            " + 2000000000, 1, 1, x % 2, (x / 2) % 2, (x / 4) % 2, "
            "CASE WHEN x % 5 = 0 THEN 'de' END, 'e:me@example.com'" + (parts ? ", 1" : "") +
            " FROM m");
    // Unlike the iOS 9 table, this join table also carries each message's date.
    db.exec("INSERT INTO chat_message_join (chat_id, message_id, message_date) "
            "SELECT handle_id, ROWID, date FROM message");
}

}  // namespace

LargeBackupContents WriteLargeBackup(const std::filesystem::path& folder,
                                     const LargeBackupOptions& options) {
    // Only 9, 14, 16 and 18 have a schema and device details here; any other release throws before
    // the folder is created.
    const int release = options.iOSVersion;
    if (release != 9 && release != 14 && release != 16 && release != 18)
        throw std::invalid_argument("the large backup is written for iOS 9, 14, 16 or 18, not " +
                                    std::to_string(release));
    // Releases 14 and later get the sharded layout, a device of that era and Manifest.db; release
    // 9 keeps the default device details, the flat layout and Manifest.mbdb.
    const bool later = release >= 14;
    std::filesystem::create_directories(folder);
    testsupport::BackupBuilder backup(
        folder, later ? testsupport::BackupLayout::Sharded : testsupport::BackupLayout::Flat);
    testsupport::DeviceDetails details;
    details.deviceName = "Large iPhone";
    details.displayName = "Large iPhone";
    if (later) {
        details.productType = "iPhone15,4";
        details.productVersion = release == 18 ? "18.1" : release == 16 ? "16.7.10" : "14.8.1";
        details.buildVersion = release == 18 ? "22B83" : release == 16 ? "20H350" : "18H107";
        details.backupDate = std::chrono::sys_seconds(std::chrono::seconds(1733047200));
    }
    backup.writePlists(details);

    const std::filesystem::path path = backup.pathFor("HomeDomain", "Library/SMS/sms.db");
    // Removing any existing file makes addDatabase start afresh from the schema file, e.g.
    // sms-ios18.sql, instead of adding to old rows.
    std::filesystem::remove(path);
    auto db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db",
                                 "sms-ios" + std::to_string(release) + ".sql");
    const std::string rows = std::to_string(options.messages);
    const std::string partners = std::to_string(options.partners);
    // All the inserts form one transaction, committed once.
    db.exec("BEGIN");
    // Handle i is an e-mail address when i is divisible by 4 and a phone number otherwise. For i =
    // 1, i * 7919 % 9000000 is taken before 10000000 is added, giving '+491510007919'. Even
    // handles are iMessage.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + partners +
            ") INSERT INTO handle (ROWID, id, country, service, uncanonicalized_id) "
            "SELECT i, CASE WHEN i % 4 = 0 THEN 'friend' || i || '@example.com' "
            "ELSE '+4915' || (10000000 + i * 7919 % 9000000) END, 'de', "
            "CASE WHEN i % 2 = 0 THEN 'iMessage' ELSE 'SMS' END, NULL FROM n");
    // One chat per handle with the same ROWID; its guid prefix is 'any' from iOS 14 on and the
    // handle's service before that.
    db.exec(std::string("INSERT INTO chat (ROWID, guid, style, state, account_id, chat_identifier, "
                        "service_name) SELECT ROWID, ") +
            (later ? "'any'" : "service") +
            " || ';-;' || id, 45, 3, '5D1E0B2C-0000-4000-8000-00000000A1B2', "
            "id, service FROM handle");
    db.exec("INSERT INTO chat_handle_join (chat_id, handle_id) SELECT ROWID, ROWID FROM handle");
    if (later)
        WriteLaterMessages(db, rows, partners, release);
    else
        WriteOlderMessages(db, rows, partners);
    db.exec("COMMIT");
    // Runs after COMMIT, so the callback sees every message written and none deleted yet.
    if (options.beforeDeletes) options.beforeDeletes(db.handle());

    // Scattered single messages (one in six, from iOS 14 on one in seven), then a few long runs
    // (whole conversations cleared at once).
    db.exec("BEGIN");
    // Picks about one message in six (one in seven from iOS 14 on) by a multiplicative hash of the
    // row id.
    const std::string scattered =
        std::string("(ROWID * 40503) % 65537 % ") + (later ? "7" : "6") + " = 0";
    std::string runs = "0";
    // Builds eight runs of messages / 130 + 1 ids, spaced messages / 8 apart and starting half a
    // step in. With 300000 messages the step is 37500, the runs start at 18750, 56250 … 281250,
    // and each covers 2308 ids. Fewer than 8 messages make the step 0, so no run is added and runs
    // stays "0".
    const std::int64_t step = options.messages / 8;
    for (std::int64_t start = step / 2; step > 0 && start < options.messages; start += step)
        runs += " OR ROWID BETWEEN " + std::to_string(start) + " AND " +
                std::to_string(start + options.messages / 130);
    const std::string chosen =
        options.deleteEveryOther ? std::string("ROWID % 2 = 0") : "(" + scattered + ") OR " + runs;
    // The join row goes first; from iOS 14 on its trigger deletes the message it leaves alone.
    db.exec("DELETE FROM chat_message_join WHERE message_id IN (SELECT ROWID FROM message WHERE " +
            chosen + ")");
    db.exec("DELETE FROM message WHERE " + chosen);
    db.exec("COMMIT");
    // Counted after the deletions; the deleted figure returned is the written count minus this
    // one.
    const std::int64_t existing = db.queryValue("SELECT count(*) FROM message").asInteger();
    // Closed before the file list is written, so the list is made from the database as left.
    db.close();
    // The file list the release's backup has.
    if (later)
        backup.writeManifestDb();
    else
        backup.writeManifestMbdb();
    return {folder, path, existing, options.messages - existing};
}

}  // namespace largebackup
