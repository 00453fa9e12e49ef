#pragma once

#include "database/SqliteConnection.h"

#include <cstdint>

// A statement of the query layer that takes no values, named for what it reads: called on a
// connection, it gives the statement's rows (no result set where the file cannot answer it).
struct FixedQuery {
    const char* sql;
    SqliteResultSet operator()(const SqliteConnection& db) const { return db.executeQuery(sql); }
};

// The same for a statement that takes one number (a row id), bound to its one parameter.
struct QueryOfId {
    const char* sql;
    SqliteResultSet operator()(const SqliteConnection& db, std::int64_t id) const {
        return db.executeQuery(sql, {ColumnValue(id)});
    }
};
