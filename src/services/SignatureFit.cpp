#include "services/SignatureFit.h"

#include "carving/SQLiteSignature.h"
#include "carving/SqLiteTableSignatures.h"
#include "carving/StoredTables.h"
#include "common/Log.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DatabaseProblem.h"

#include <algorithm>
#include <memory>

namespace {

// Whether the table's columns from `from` on are the pattern's: as many, and most of them of
// the same name, so that a column the phone's release never renamed but the file's owner did
// leaves the layout recognised (carving reads no column by its name).
bool SameLayout(const std::vector<std::string>& pattern, const std::vector<std::string>& table,
                std::size_t from) {
    if (table.size() < from || table.size() - from != pattern.size()) return false;
    std::size_t same = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (StoredTables::SameName(pattern[i], table[from + i])) ++same;
    return 2 * same > pattern.size();
}

bool AnyPatternFits(const SQLiteSignature& signature, const std::vector<std::string>& columns) {
    for (const TablePattern& pattern : signature.TablePatterns()) {
        const std::vector<std::string> names = pattern.columnNames();
        if (SameLayout(names, columns, 0) || SameLayout(names, columns, 1)) return true;
    }
    return false;
}

// Why the deleted records of the table in the file at path are not searched: no pattern of the
// signature fits it and none can be built from the file's schema, or the file's readable schema
// has no such table. None when they are searched or nothing can be said (no such signature, a
// file that is not there or whose schema cannot be read: the damage check names that).
std::optional<std::string> WhyNotSearched(const SqLiteTableSignatures* signatures,
                                          const std::string& path, const SignedTable& table) {
    const SQLiteSignature* signature =
        signatures ? signatures->Find(table.domain, table.database, table.signature) : nullptr;
    if (!signature || signature->TablePatterns().empty() || path.empty()) return std::nullopt;
    const StoredTables stored(path);
    if (!stored.readable()) return std::nullopt;
    auto columns = stored.columnsOf(table.table);
    if (!columns || columns->empty()) return "its schema has no table " + std::string(table.table);
    if (AnyPatternFits(*signature, *columns)) return std::nullopt;
    const auto declared = stored.declaredColumnsOf(table.table);
    if (declared && !declared->names.empty()) return std::nullopt;
    return "no signature fits its layout (its table " + std::string(table.table) + " has " +
           std::to_string(columns->size()) + " columns)";
}

}  // namespace

std::vector<TablePattern> PatternsForFile(const SqLiteTableSignatures* signatures,
                                          const std::string& path, const SignedTable& table,
                                          const SchemaPattern::AttributeName& attribute,
                                          std::stop_token stop) {
    const SQLiteSignature* signature =
        signatures ? signatures->Find(table.domain, table.database, table.signature) : nullptr;
    if (!signature) return {};
    std::vector<TablePattern> patterns = signature->TablePatterns();
    if (path.empty()) return patterns;
    const StoredTables stored(path);
    const auto columns = stored.columnsOf(table.table);
    if (!stored.readable() || !columns || columns->empty() || AnyPatternFits(*signature, *columns))
        return patterns;
    std::vector<TablePattern> own =
        SchemaPattern::FromTables(stored, table.table, attribute, std::move(stop));
    own.insert(own.end(), std::make_move_iterator(patterns.begin()),
               std::make_move_iterator(patterns.end()));
    return own;
}

bool CarvedByOwnSchema(const SqLiteTableSignatures* signatures, const std::string& path,
                       const SignedTable& table) {
    const SQLiteSignature* signature =
        signatures ? signatures->Find(table.domain, table.database, table.signature) : nullptr;
    if (!signature || path.empty()) return false;
    const StoredTables stored(path);
    const auto columns = stored.columnsOf(table.table);
    return stored.readable() && columns && !columns->empty() &&
           !AnyPatternFits(*signature, *columns);
}

bool NoteUnsearchedLayout(const ScanContext& context, DatabaseRole role,
                          const std::string& fileName, const std::string& path,
                          const SignedTable& table) {
    auto why = WhyNotSearched(context.signatures.get(), path, table);
    if (!why) return true;
    auto problem = std::make_shared<DatabaseProblem>();
    problem->database = DescriptionOf(role);
    problem->fileName = fileName;
    problem->what = std::move(*why);
    problem->noOlderRoutine = true;
    problem->dataType = DataTypeOf(role);
    Log::Warning("scan: the deleted records of the " + problem->database + " (" +
                 problem->fileName + ") are not searched: " + problem->what);
    context.sink().DatabaseProblems.appendUnlessKey(problem, &DatabaseProblem::FileNameKey);
    return false;
}
