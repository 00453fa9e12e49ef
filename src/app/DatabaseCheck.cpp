#include "app/DatabaseCheck.h"

#include "app/BackupFolderCheck.h"
#include "app/MainWindow.h"
#include "app/RecoveryWindowController.h"
#include "carving/SQLiteHeader.h"
#include "common/Log.h"
#include "common/PropertyList.h"
#include "database/DatabaseCatalogue.h"
#include "database/DatabaseHealth.h"
#include "database/DatabaseParts.h"
#include "database/SqliteConnection.h"
#include "records/BrimleyAppDelegate.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A database the scan checks, by its backup name: the catalogue row that holds the name among
// the files of a data type's scan; nullptr for any other name.
const CatalogueRow* CheckedRowOf(const std::string& backupName) {
    const CatalogueRow* row = CatalogueRowOfName(backupName);
    return row && (row->dataType || !row->alsoReadBy.empty()) ? row : nullptr;
}

// The tables that make a backup database what its name says; a file holding none of them
// (an empty file, another kind of database) gives the scan nothing to read. None where the
// name is not a database's that the scan checks.
std::span<const char* const> ExpectedTables(const std::string& backupName) {
    const CatalogueRow* row = CheckedRowOf(backupName);
    for (const CatalogueFile& file : row ? row->files : std::span<const CatalogueFile>())
        if (backupName == file.hashedName) return file.tables;
    return {};
}

// Whether the name is among the names, compared as SQLite compares names (ASCII letters in
// either case).
bool ContainsName(const std::vector<std::string>& names, const std::string& name) {
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::string wanted = lower(name);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return lower(n) == wanted; });
}

// What a readable file lacks, in words; empty when it has one of the tables it should hold (a
// view of that name counts: what is wrong with it is said among the missing parts).
std::string MissingTables(const std::string& backupName, const DatabaseHealth& health) {
    const std::span<const char* const> expected = ExpectedTables(backupName);
    if (expected.empty() || !health.readable) return {};
    for (const char* table : expected)
        if (ContainsName(health.tables, table) || ContainsName(health.views, table)) return {};
    std::string names;
    for (const char* table : expected) names += (names.empty() ? "" : " or ") + std::string(table);
    return "it has no table " + names +
           (health.tables.empty() ? " (it holds no tables at all)" : " (it is another kind of database)");
}

// What a database that SQLite reads whole lacks of the tables and columns its records are read
// with (another shape than the phone's: a table dropped or made a view, a column renamed), in
// words; empty when it lacks nothing that is read.
std::string MissingParts(const std::string& backupName, const std::string& path, std::int32_t iOSMajor) {
    const CatalogueRow* row = CheckedRowOf(backupName);
    if (!row || !row->kind) return {};
    const auto database = SqliteConnection::OpenReadOnly(path);
    if (!database || !database->isOpen()) return {};
    std::string words;
    for (const std::string& part : MissingDatabaseParts(*row->kind, *database, iOSMajor))
        words += (words.empty() ? "" : "; ") + part;
    return words;
}

// Each file's health, by its path. The files are examined side by side, and the tables of
// each one too: the examination reads every page of a file, and a backup has a dozen of them.
std::map<std::string, DatabaseHealth> ExamineAll(const std::vector<std::string>& paths,
                                                 const std::stop_token& stop) {
    std::vector<DatabaseHealth> healths = DatabaseHealth::ExamineAll(paths, stop);
    std::map<std::string, DatabaseHealth> byPath;
    for (std::size_t i = 0; i < paths.size(); ++i) byPath.emplace(paths[i], std::move(healths[i]));
    return byPath;
}

}  // namespace

std::string DatabaseLabel(const std::string& backupName) {
    const CatalogueRow* row = CheckedRowOf(backupName);
    return row ? row->label : backupName;
}

void CheckDatabases(DataType type, const ScanContext& context, MainWindowActions& window,
                    std::optional<bool> legacyCarving) {
    BrimleyAppDelegate& record = context.sink();
    // The databases to check, in the order they are named, each once.
    std::vector<std::pair<std::string, std::string>> files;
    std::set<std::string> seen;
    for (const std::string& name : BackupFolderCheck::databaseNames(type)) {
        if (context.cancelled()) return;
        if (!seen.insert(name).second) continue;
        const OptString path = context.locate(name);
        if (!path) continue;
        // Safari's history of iOS 7 and earlier is a property list, read as one: no database.
        if (PropertyListFile::looksLikePropertyList(*path)) continue;
        files.emplace_back(name, *path);
    }
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.second);
    const std::map<std::string, DatabaseHealth> healths = ExamineAll(paths, context.stop);
    for (const auto& [name, pathText] : files) {
        if (context.cancelled()) return;
        const OptString path = pathText;
        const DatabaseHealth& health = healths.at(pathText);
        const std::string missing = MissingTables(name, health);
        // A whole file of another shape is read as far as it goes; what it lacks is named.
        const std::string parts =
            health.ok() && missing.empty() ? MissingParts(name, *path, context.iOSMajorVersion()) : std::string();
        if (health.ok() && missing.empty() && parts.empty()) continue;
        auto problem = std::make_shared<DatabaseProblem>();
        problem->database = DatabaseLabel(name);
        problem->fileName = name;
        problem->what = !parts.empty() ? parts : health.ok() ? missing : health.describe();
        problem->unreadable = !health.readable || !missing.empty();
        // Deleted records are carved from the file's own pages, whatever SQLite makes of it,
        // unless those fit no page size. The older carving path reads only the layouts it knows
        // and says for itself when it cannot search a file.
        const bool legacy = legacyCarving.value_or(false) ||
                            (!legacyCarving && record.recoveryWindowController.get() &&
                             record.recoveryWindowController.get()->legacyCarving());
        const bool usable = SQLiteHeader(*path).isUsable();
        const bool carved = problem->unreadable && usable && !legacy;
        if (problem->unreadable && !usable && !legacy) problem->what += "; its deleted records were not searched";
        const std::string line =
            "the " + problem->database + " (" + name + ") is damaged: " + problem->what +
            (carved ? "; its deleted records are still carved" : "");
        Log::Warning("scan: " + line);
        if (record.DatabaseProblems.appendUnlessKey(problem, &DatabaseProblem::FileNameKey))
            window.updateStatus(4, line);
    }
}
