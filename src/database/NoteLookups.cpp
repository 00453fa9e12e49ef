/*
 * Holds the notes lookups. NoteEntityNumber and HoldsNoteData read a note store's file at once
 * through LiveTableReader::query. LiveNoteWithWords and LiveNoteBodyWithContent only build a
 * LiveStatement, made of SQL text and its bound values, for the caller to run against ZNOTE or
 * ZNOTEBODY.
 */
#include "database/NoteLookups.h"

namespace {

constexpr const char* kNoteEntity = "SELECT Z_ENT FROM Z_PRIMARYKEY WHERE Z_NAME = 'ICNote'";
constexpr const char* kAnyNoteData = "SELECT * FROM ZICNOTEDATA";
// Left open at WHERE: LiveNoteWithWords appends the summary test, then the title test, joined by
// AND.
constexpr const char* kNoteWithWords = "SELECT ZTITLE FROM ZNOTE WHERE ";
// IS rather than = so that a bound NULL content matches a body whose content is NULL.
constexpr const char* kNoteBodyWithContent = "SELECT ZCONTENT FROM ZNOTEBODY WHERE ZCONTENT IS ?";

}  // namespace

std::optional<std::int64_t> NoteEntityNumber(const LiveTableReader& file) {
    SqliteResultSet entity = file.query(kNoteEntity);
    if (!entity.next()) return std::nullopt;
    return entity.valueForColumn("Z_ENT").asInteger();
}

bool HoldsNoteData(const LiveTableReader& file) {
    auto rows = file.query(kAnyNoteData);
    return rows.next();
}

LiveStatement LiveNoteWithWords(const OptString& title, const OptString& summary) {
    LiveStatement statement{kNoteWithWords, {}};
    if (summary) {
        statement.sql += "ZSUMMARY = ?";
        statement.args.emplace_back(*summary);
    } else {
        statement.sql += "(ZSUMMARY IS NULL OR ZSUMMARY = '')";
    }
    if (title) {
        statement.sql += " AND ZTITLE = ?";
        statement.args.emplace_back(*title);
    } else {
        statement.sql += " AND ZTITLE IS NULL";
    }
    return statement;
}

LiveStatement LiveNoteBodyWithContent(const OptString& content) {
    return LiveStatement{kNoteBodyWithContent, {content ? ColumnValue(*content) : ColumnValue()}};
}
