/*
 * Asks SQLite's own tables about one table of a file through executeQuery. A file that has no such
 * table, or cannot answer, yields no names or -1, since a missing result set gives no row.
 */
#include "database/SqliteOwnTables.h"

namespace {

constexpr const char* kColumnNames = "SELECT name FROM pragma_table_info(?) ORDER BY cid";
constexpr const char* kSequence = "SELECT seq FROM sqlite_sequence where name = ?";

}  // namespace

std::vector<std::string> TableColumnNames(const SqliteConnection& db, std::string_view table) {
    std::vector<std::string> names;
    auto columns = db.executeQuery(kColumnNames, {ColumnValue(std::string(table))});
    while (columns.next()) names.push_back(columns.stringForColumn("name").value_or(""));
    return names;
}

std::int32_t AutoincrementSequence(const SqliteConnection& db, std::string_view table) {
    auto rows = db.executeQuery(kSequence, {ColumnValue(std::string(table))});
    std::int32_t seq = -1;
    while (rows.next()) seq = rows.intForColumn("seq");
    return seq;
}
