#pragma once

#include "database/SqliteConnection.h"

#include <map>
#include <string>
#include <string_view>

// Each row's text of the column by the row's id (its column ROWID) as text, for the rows where
// both are present and, with nonEmpty, neither is empty; a later row of an id replaces an
// earlier one.
inline std::map<std::string, std::string> TextsByRowId(SqliteResultSet rows, std::string_view column,
                                                       bool nonEmpty) {
    std::map<std::string, std::string> texts;
    while (rows.next()) {
        auto rowId = rows.stringForColumn("ROWID");
        auto text = rows.stringForColumn(column);
        if (!rowId || !text || (nonEmpty && (rowId->empty() || text->empty()))) continue;
        texts[*rowId] = *text;
    }
    return texts;
}
