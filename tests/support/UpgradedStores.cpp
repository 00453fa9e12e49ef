/*
 * Builds message and call tables that grow by ALTER TABLE ADD COLUMN between batches of inserted
 * rows, so rows written before a stage keep shorter records than the rows written after it. Each
 * writer turns secure_delete off, writes rows numbered from 1 whose values all come from that
 * number, and widens the table between batches. Only after every insert does it delete the rows
 * the caller's predicate chose, and it returns one UpgradedRow per row written, in write order.
 * The column lists are function-local statics, built on first use and returned by reference.
 */
#include "support/UpgradedStores.h"

#include <cstdint>

namespace testsupport {

namespace {

// Runs one ALTER TABLE per pair, in list order. Name and type are pasted into the SQL unquoted, so
// the type may carry a clause such as a DEFAULT.
void AddColumns(FixtureDatabase& db, const char* table, const AddedColumns& columns) {
    for (const auto& [name, type] : columns)
        db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + name + " " + type);
}

bool HasColumn(FixtureDatabase& db, const char* table, const char* column) {
    return db.queryValue(std::string("SELECT count(*) FROM pragma_table_info('") + table + "') WHERE name = '" +
                         column + "'") == ColumnValue(std::int64_t{1});
}

}  // namespace

// Initialised once on the first call, which C++ makes thread-safe; the returned reference stays
// valid until the program ends.
const AddedColumns& MessageColumnsOfIOS5() {
    static const AddedColumns columns = {
        {"madrid_attributedBody", "BLOB"}, {"madrid_handle", "TEXT"},        {"madrid_version", "INTEGER"},
        {"madrid_guid", "TEXT"},           {"madrid_type", "INTEGER"},       {"madrid_roomname", "TEXT"},
        {"madrid_service", "TEXT"},        {"madrid_account", "TEXT"},       {"madrid_flags", "INTEGER"},
        {"madrid_attachmentInfo", "BLOB"}, {"madrid_url", "TEXT"},           {"madrid_error", "INTEGER"},
        {"is_madrid", "INTEGER"},          {"madrid_date_read", "INTEGER"},  {"madrid_date_delivered", "INTEGER"},
        {"madrid_account_guid", "TEXT"}};
    return columns;
}

const AddedColumns& CallColumnsOfIOS5() {
    static const AddedColumns columns = {{"network_code", "TEXT"},
                                         {"read", "INTEGER"},
                                         {"assisted", "INTEGER"},
                                         {"face_time_data", "BLOB"},
                                         {"originalAddress", "TEXT"}};
    return columns;
}

const AddedColumns& CallColumnsOfIOS7() {
    // Because of the DEFAULT, SQLite reads rows written before this column was added as answered =
    // '1', even though their records hold no value for it.
    static const AddedColumns columns = {{"answered", "INTEGER DEFAULT '1'"}};
    return columns;
}

std::string UpgradedMessageWords(int number) {
    // Message 3 gives "Nachricht 3: Treffpunkt am Hafen um acht"; the number makes every message's
    // words unique.
    return "Nachricht " + std::to_string(number) + ": Treffpunkt am Hafen um acht";
}

std::string UpgradedMessagePartner(int number) {
    // Message 3 gives "+491512300003".
    return "+49151" + std::to_string(2300000 + number);
}

std::vector<UpgradedRow> WriteUpgradedMessages(FixtureDatabase& db, int older, int newer,
                                               const DeletedRow& deleted) {
    // With secure_delete off, SQLite leaves a deleted record's bytes in the freed space instead of
    // overwriting them with zeros.
    db.exec("PRAGMA secure_delete=OFF");
    std::vector<UpgradedRow> rows;
    // Each message gets a msg_group of its own with a single member. Its date is 1300000000 +
    // number·3600, so message 2 gets 1300007200. Its flags are 3 for odd numbers and 2 for even
    // ones.
    const auto write = [&](int number, bool upgraded) {
        const std::string partner = UpgradedMessagePartner(number);
        const std::int64_t group = db.insert("msg_group", {{"type", std::int64_t{0}}});
        db.insert("group_member", {{"group_id", group}, {"address", partner}, {"country", "de"}});
        Row row = {{"address", partner},
                   {"date", std::int64_t{1300000000} + std::int64_t{number} * 3600},
                   {"text", UpgradedMessageWords(number)},
                   {"flags", std::int64_t{number % 2 ? 3 : 2}},
                   {"replace", std::int64_t{0}},
                   {"group_id", group},
                   {"association_id", std::int64_t{0}},
                   {"height", std::int64_t{0}},
                   {"UIFlags", std::int64_t{0}},
                   {"version", std::int64_t{0}},
                   {"country", "de"},
                   {"read", std::int64_t{1}}};
        if (upgraded) {
            // A text message of iOS 5 leaves the iMessage columns empty but its marks.
            row.emplace_back("madrid_flags", std::int64_t{0});
            // Only these five INTEGER columns get 0; the other madrid columns stay NULL.
            row.emplace_back("madrid_error", std::int64_t{0});
            row.emplace_back("is_madrid", std::int64_t{0});
            row.emplace_back("madrid_date_read", std::int64_t{0});
            row.emplace_back("madrid_date_delivered", std::int64_t{0});
        }
        db.insert("message", row);
        // The predicate is asked once per row, in write order, before any row is deleted.
        rows.push_back({UpgradedMessageWords(number), number, deleted(number)});
    };
    // Pre-increment numbers the older rows 1..older and carries on through the second loop, so the
    // newer rows are older+1..older+newer.
    int number = 0;
    while (number < older) write(++number, false);
    // The columns are added only after every older row is written, so those rows keep their
    // narrower records.
    AddColumns(db, "message", MessageColumnsOfIOS5());
    // The migration's tables and indexes of the iMessages.
    db.exec(
        "CREATE TABLE madrid_attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, attachment_guid TEXT, "
        "created_date INTEGER, start_date INTEGER, filename TEXT, uti_type TEXT, mime_type TEXT, "
        "transfer_state INTEGER, is_incoming INTEGER, message_id INTEGER);"
        "CREATE TABLE madrid_chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, style INTEGER, state INTEGER, "
        "account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT, guid TEXT, room_name TEXT, "
        "account_login TEXT, participants BLOB);"
        "CREATE INDEX madrid_guid_index ON message(madrid_guid);"
        "CREATE INDEX madrid_handle_service_index ON message(madrid_handle, madrid_service);"
        "CREATE INDEX madrid_roomname_service_index ON message(madrid_roomname, madrid_service);");
    while (number < older + newer) write(++number, true);
    // deleteRow is passed the row's number as its rowid. That matches only when the message table
    // starts empty, so that the rowids run from 1 in write order.
    for (const UpgradedRow& row : rows)
        if (row.deleted) db.deleteRow("message", row.number);
    return rows;
}

std::string UpgradedCallNumber(int number) {
    // Call 4 gives "+4917012500004".
    return "+4917012" + std::to_string(500000 + number);
}

int UpgradedCallDuration(int number) {
    // Call 4 lasts 64.
    return 60 + number;
}

std::vector<UpgradedRow> WriteUpgradedCalls(FixtureDatabase& db, const std::vector<AddedColumns>& stages,
                                            int perStage, const DeletedRow& deleted) {
    // Same reason as for the messages: deleted bytes must stay in the file.
    db.exec("PRAGMA secure_delete=OFF");
    std::vector<UpgradedRow> rows;
    int number = 0;
    for (const AddedColumns& added : stages) {
        AddColumns(db, "call", added);
        // Both flags are read from the table's actual columns after each stage's additions. With
        // stages {}, iOS 5, iOS 7, the first stage has neither flag, the second only iOS5, and the
        // third both.
        const bool iOS5 = HasColumn(db, "call", "network_code");
        const bool iOS7 = HasColumn(db, "call", "answered");
        for (int n = 0; n < perStage; ++n) {
            ++number;
            const std::string address = UpgradedCallNumber(number);
            // Bit 0 of the flags: a call placed from the phone. iOS 7 writes 0 and 9, the
            // releases before it 4 and 5.
            const bool outgoing = number % 2 == 1;
            // Call 1 is outgoing: its flags are 9 under iOS 7 and 5 before it. Call 2 is incoming:
            // 0 under iOS 7 and 4 before it.
            Row row = {{"address", address},
                       {"date", std::int64_t{1350000000} + std::int64_t{number} * 3600},
                       {"duration", std::int64_t{UpgradedCallDuration(number)}},
                       {"flags", std::int64_t{iOS7 ? (outgoing ? 9 : 0) : (outgoing ? 5 : 4)}},
                       {"id", std::int64_t{-1}},
                       {"name", ""},
                       {"country_code", "262"}};
            // face_time_data is never filled, so it stays NULL.
            if (iOS5) {
                row.emplace_back("network_code", "01");
                row.emplace_back("read", std::int64_t{1});
                row.emplace_back("assisted", std::int64_t{0});
                row.emplace_back("originalAddress", address);
            }
            if (iOS7) row.emplace_back("answered", std::int64_t{1});
            db.insert("call", row);
            rows.push_back({address, number, deleted(number)});
        }
    }
    // As with messages, the numbers serve as rowids, which holds only if the call table starts
    // empty.
    for (const UpgradedRow& row : rows)
        if (row.deleted) db.deleteRow("call", row.number);
    return rows;
}

}  // namespace testsupport
