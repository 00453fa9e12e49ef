#include "database/DatabaseParts.h"

#include "database/DatabaseCatalogue.h"
#include "database/MessageLayout.h"
#include "database/SqliteConnection.h"

#include <span>

namespace {

using Part = DatabasePart;

// The layouts of the kind's database; none for a kind that has no row.
std::span<const DatabaseLayout> LayoutsOf(DatabaseKind kind) {
    for (const CatalogueRow& row : kDatabaseCatalogue)
        if (row.kind == kind && !row.layouts.empty()) return row.layouts;
    return {};
}

bool Present(const SqliteConnection& database, const char* table) {
    return database.hasTable(table) || database.hasView(table);
}

}  // namespace

std::vector<std::string> MissingDatabaseParts(DatabaseKind kind, const SqliteConnection& database,
                                              std::int32_t iOSMajor) {
    std::vector<std::string> missing;
    if (!database.isOpen()) return missing;
    std::span<const Part> parts;
    if (kind == DatabaseKind::Messages) {
        // The chats layout first, then the numbered groups, both known by the message table.
        const std::span<const DatabaseLayout> layouts = LayoutsOf(kind);
        if (layouts.size() != 2 || !Present(database, layouts[0].keyTable)) return missing;
        parts = layouts[MessageLayoutOf(&database, iOSMajor).layout == MessageLayout::Chats ? 0 : 1].parts;
    } else {
        // In order of preference: the first layout whose key table the file has (or has as a
        // view) is the file's; failing that, the first one any of whose other tables it has, so
        // that a file that lost its main table is named for it.
        const std::span<const DatabaseLayout> layouts = LayoutsOf(kind);
        for (const DatabaseLayout& layout : layouts)
            if (Present(database, layout.keyTable)) {
                parts = layout.partsOf ? layout.partsOf(database) : layout.parts;
                break;
            }
        for (const DatabaseLayout& layout : layouts) {
            if (!parts.empty()) break;
            for (const Part& part : layout.parts)
                if (!part.companion && Present(database, part.table)) {
                    parts = layout.parts;
                    break;
                }
        }
    }
    // A table named once: when it is missing or a view, its columns are not named again.
    std::vector<std::string> tablesNamed;
    const auto named = [&](const char* table) {
        for (const std::string& name : tablesNamed)
            if (name == table) return true;
        return false;
    };
    for (const Part& part : parts) {
        if (named(part.table)) continue;
        if (part.companion && !Present(database, part.companion)) continue;
        if (database.hasView(part.table)) {
            missing.push_back(std::string("its table ") + part.table + " is a view, which is not read: " + part.lost);
            tablesNamed.emplace_back(part.table);
        } else if (!database.hasTable(part.table)) {
            missing.push_back(std::string("it has no table ") + part.table + ": " + part.lost);
            tablesNamed.emplace_back(part.table);
        } else if (part.column) {
            const std::string column = std::string(part.table) + "." + part.column;
            switch (database.columnShape(part.table, part.column)) {
                case SqliteConnection::ColumnShape::Missing:
                    missing.push_back("it has no column " + column + ": " + part.lost);
                    break;
                case SqliteConnection::ColumnShape::Generated:
                    missing.push_back("its column " + column +
                                      " is computed by the file's own SQL, which is not run: " + part.lost);
                    break;
                case SqliteConnection::ColumnShape::UnknownCollation:
                    missing.push_back("its column " + column +
                                      " is declared with a collation SQLite does not know: its values are "
                                      "compared byte by byte");
                    break;
                case SqliteConnection::ColumnShape::Stored:
                    break;
            }
        }
    }
    return missing;
}
