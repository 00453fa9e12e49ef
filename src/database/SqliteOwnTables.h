#pragma once

#include "database/SqliteConnection.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What SQLite's own tables of a file say of one of its tables.

// The names of the table's columns in their order (pragma_table_info), a NULL name read as the
// empty text; none where the file has no such table or cannot answer.
std::vector<std::string> TableColumnNames(const SqliteConnection& db, std::string_view table);

// The largest row id an AUTOINCREMENT table has handed out, as the sequence row of that table
// (sqlite_sequence; the last one where there are several) holds it, cut to 32 bits; -1 where the
// file holds no such row or cannot answer.
std::int32_t AutoincrementSequence(const SqliteConnection& db, std::string_view table);
