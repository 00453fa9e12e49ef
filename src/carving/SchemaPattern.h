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
// records). Each column allows the serial types its declared affinity lets SQLite store,
// narrowed by what the column holds in the table's live records on the file's pages: a column
// that is never NULL there does not allow NULL, one that only ever holds 0 or 1 allows only
// one-byte integers, one that is always NULL allows only NULL. With fewer live rows than
// kFewestRowsToNarrow a column keeps the kinds of value they show (integers, reals, texts)
// and may be NULL as well; one they show only NULL in allows what its affinity allows. A column
// declared NOT NULL never allows NULL, however few live rows there are. The row id's alias
// (INTEGER PRIMARY KEY) is always NULL in a record.
//
// What the live records hold is read from their headers alone (StoredTables::forEachRecordHeader),
// so building the patterns costs a walk over the table's pages and no value is decoded.
//
// Rows written before the table gained its last columns hold fewer values; for each such
// record width among the live rows a pattern of that many columns follows the full one. Where the
// row id's alias is the first column, each pattern has a twin that begins one column later
// (listed after all of them): a freed cell shorter than 128 bytes loses that column's NULL to the
// freeblock's head.
class SchemaPattern {
public:
    // The live rows from which on a column is narrowed to what they hold.
    static constexpr std::size_t kFewestRowsToNarrow = 3;
    // Widths of older rows taken as patterns of their own, the most common first.
    static constexpr std::size_t kMostWidths = 6;

    // The name under which a column's values reach the recoverer (the pattern's attribute
    // mapping); none leaves the column unmapped.
    using AttributeName = std::function<std::optional<std::string>(std::string_view column)>;
    // The column's name in lower case: the names the message, call and calendar recoverers read.
    static std::optional<std::string> LowerCaseName(std::string_view column);
    // The column's name as the schema spells it.
    static std::optional<std::string> SameName(std::string_view column);

    // What the live records hold in one column.
    struct Sightings {
        std::size_t rows = 0;
        bool null = false;
        bool zeroOrOne = false;  // the integers 0 and 1
        bool integer = false;    // any other integer
        bool real = false;
        bool textOrBlob = false;
        // A value as a record holds it: its serial type.
        void add(std::uint64_t serialType);
    };

    // The serial types (in TablePattern's notation) that a column of that definition (its type
    // and constraints, as the statement gives them after its name) may hold.
    static std::vector<std::int32_t> AffinityTypes(std::string_view declaration);
    // The serial types a column allows, from its definition and what the live rows hold.
    static std::vector<std::int32_t> AllowedTypes(std::string_view declaration,
                                                  const Sightings& seen);

    // The patterns of a table from its declared columns, what each column holds and the record
    // widths of the live rows (the full width is always among the patterns). attribute names
    // the mapped columns. With fullWidthLast (live rows there are, and none of them has every
    // declared column: the table gained its last columns after its rows were written), the
    // full width follows the widths the rows have: a record of one of those is matched by its
    // own width first, not by the full width reading its first values as serial types.
    static std::vector<TablePattern> FromColumns(const StoredTables::Columns& columns,
                                                 const std::vector<Sightings>& seen,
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
