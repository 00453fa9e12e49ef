#include "services/SignatureFit.h"

#include "carving/SQLiteSignature.h"
#include "carving/SqLiteTableSignatures.h"
#include "carving/StoredTables.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DatabaseProblem.h"

#include <algorithm>
#include <iostream>
#include <memory>

namespace {

bool SameNames(const std::vector<std::string>& pattern, const std::vector<std::string>& table,
               std::size_t from) {
    return table.size() >= from &&
           std::equal(pattern.begin(), pattern.end(), table.begin() + static_cast<std::ptrdiff_t>(from),
                      table.end(), &StoredTables::SameName);
}

// The table's columns when no pattern of the signature fits them; none when one does or
// nothing can be said.
std::optional<std::vector<std::string>> UnfittedColumns(const SqLiteTableSignatures* signatures,
                                                        const std::string& path,
                                                        const SignedTable& table) {
    const SQLiteSignature* signature =
        signatures ? signatures->Find(table.domain, table.database, table.signature) : nullptr;
    if (!signature || signature->TablePatterns().empty() || path.empty()) return std::nullopt;
    const StoredTables stored(path);
    auto columns = stored.columnsOf(table.table);
    if (!columns || columns->empty()) return std::nullopt;
    for (const TablePattern& pattern : signature->TablePatterns()) {
        const std::vector<std::string> names = pattern.columnNames();
        if (SameNames(names, *columns, 0) || SameNames(names, *columns, 1)) return std::nullopt;
    }
    return columns;
}

}  // namespace

bool NoteUnsearchedLayout(const ScanContext& context, DatabaseRole role,
                          const std::string& fileName, const std::string& path,
                          const SignedTable& table) {
    const auto columns = UnfittedColumns(context.signatures.get(), path, table);
    if (!columns) return true;
    auto problem = std::make_shared<DatabaseProblem>();
    problem->database = DescriptionOf(role);
    problem->fileName = fileName;
    problem->what = "no signature fits its layout (its table " + std::string(table.table) + " has " +
                    std::to_string(columns->size()) + " columns)";
    problem->noOlderRoutine = true;
    std::cerr << ("scan: the deleted records of the " + problem->database + " (" +
                  problem->fileName + ") are not searched: " + problem->what + "\n");
    context.sink().DatabaseProblems.appendUnlessKey(problem, &DatabaseProblem::FileNameKey);
    return false;
}
