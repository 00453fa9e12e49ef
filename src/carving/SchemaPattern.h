#pragma once

#include "carving/StoredTables.h"
#include "carving/TablePattern.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Record-header patterns of a table taken from the database file itself, for a table whose
// layout no signature of the catalogue knows (a later release's, or one its store was upgraded
// into). The columns stand in record order as the table's CREATE TABLE statement in
// sqlite_master lists them (a column added by ALTER TABLE stands at the end there, as in the
// records). Each column allows the serial types of what its declared affinity stores (a column of
// text affinity texts, not blobs; one declared NOT NULL no NULL), whatever the table's live rows
// hold there: a deleted row is judged by its own bytes, so one that holds a kind of value no live
// row holds in a column (a name where every live call has none, an edited message among plain
// ones) is found as well, in a table of any number of live rows. The row id's alias (INTEGER
// PRIMARY KEY) is always NULL in a record.
//
// The live records only rank the layouts: their widths are read from their headers alone
// (StoredTables::forEachRecordHeader), so building the patterns costs a walk over the table's
// pages and no value is decoded.
//
// Rows written before the table gained its last columns hold fewer values; for each such
// record width among the live rows a pattern of that many columns follows the full one. Where the
// row id's alias is the first column, each pattern has a twin that begins one column later
// (listed after all of them): a freed cell shorter than 128 bytes loses that column's NULL to the
// freeblock's head.
class SchemaPattern {
public:
    // Widths of older rows taken as patterns of their own, the most common first.
    static constexpr std::size_t kMostWidths = 6;

    // The name under which a column's values reach the recoverer (the pattern's attribute
    // mapping); none leaves the column unmapped.
    using AttributeName = std::function<std::optional<std::string>(std::string_view column)>;
    // The column's name in lower case: the names the message, call and calendar recoverers read.
    static std::optional<std::string> LowerCaseName(std::string_view column);
    // The column's name as the schema spells it.
    static std::optional<std::string> SameName(std::string_view column);

    // The serial types (in TablePattern's notation) that a column of that definition (its type
    // and constraints, as the statement gives them after its name) may hold.
    static std::vector<std::int32_t> AffinityTypes(std::string_view declaration);

    // The patterns of a table from its declared columns and the record widths of the live rows
    // (the full width is always among the patterns). attribute names the mapped columns. With fullWidthLast (live rows there are, and none of them has every
    // declared column: the table gained its last columns after its rows were written), the
    // full width follows the widths the rows have: a record of one of those is matched by its
    // own width first, not by the full width reading its first values as serial types.
    static std::vector<TablePattern> FromColumns(const StoredTables::Columns& columns,
                                                 const std::vector<std::size_t>& widths,
                                                 const AttributeName& attribute,
                                                 bool fullWidthLast = false);
    // The patterns of the table of that name in the file at path; none when the file's schema
    // cannot be read or does not declare such a table (or one without row ids).
    static std::vector<TablePattern> FromFile(const std::string& path, std::string_view table,
                                              const AttributeName& attribute = LowerCaseName,
                                              std::stop_token stop = {});
    // The same from a file whose tables are read already.
    static std::vector<TablePattern> FromTables(const StoredTables& file, std::string_view table,
                                                const AttributeName& attribute = LowerCaseName,
                                                std::stop_token stop = {});
};
