/*
 * Creates SQLite database files for tests and the temporary folders they live in. FixtureDatabase
 * owns one connection to a file it creates fresh. The constructor deletes any leftover file and
 * journals, then sets page size, auto-vacuum, encoding, secure_delete and the journal mode before
 * any table exists. FromSchema then runs a schema file found through SchemaDir. exec, insert,
 * deleteWhere, deleteRow and queryValue all use the Prepare, Bind and RunToEnd helpers, and every
 * failure becomes a std::runtime_error; a closed or moved-from object has a null db_ and refuses
 * work. TempDir makes a unique folder and deletes it with everything inside when destroyed.
 */
#include "support/FixtureDatabase.h"

#include <sqlite3.h>
#include <stdlib.h>  // mkdtemp

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifndef TORVANE_IOS_SCHEMA_DIR
#error "TORVANE_IOS_SCHEMA_DIR must name the folder of the iOS schema files"
#endif

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Schema files are long; an error message quotes only the start of the failing statement.
std::string Excerpt(std::string_view sql) {
    // A 1000-character statement is quoted as its first 400 characters plus "...", 403 characters
    // in all.
    constexpr std::size_t kMaxQuoted = 400;
    if (sql.size() <= kMaxQuoted) return std::string(sql);
    return std::string(sql.substr(0, kMaxQuoted)) + "...";
}

// Builds "SQLite: <what>: <SQLite's message> [SQL: <excerpt>]". With no connection the middle part
// reads "no connection", and the bracket is left out when sql is empty.
[[noreturn]] void Fail(sqlite3* db, std::string_view what, std::string_view sql) {
    std::string message = "SQLite: ";
    message += what;
    message += ": ";
    message += db ? sqlite3_errmsg(db) : "no connection";
    if (!sql.empty()) {
        message += " [SQL: ";
        message += Excerpt(sql);
        message += "]";
    }
    throw std::runtime_error(message);
}

// Lets a Statement finalize itself on every exit path, including when Fail throws between prepare
// and step.
struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Prepares the first statement of sql; tail receives what follows it. A null statement means
// sql held only whitespace or comments.
Statement Prepare(sqlite3* db, std::string_view sql, std::string_view* tail = nullptr) {
    // sqlite3_prepare_v2 takes the byte count as an int, so a longer text is refused rather than
    // cast to a wrong length.
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("SQLite: statement too long");
    sqlite3_stmt* raw = nullptr;
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &rest) != SQLITE_OK)
        Fail(db, "prepare failed", sql);
    // rest points into sql's own buffer, so the tail starts at the offset rest - sql.data(). For
    // "A; B" the tail is " B".
    if (tail) *tail = sql.substr(static_cast<std::size_t>(rest - sql.data()));
    return Statement(raw);
}

// Runs a prepared statement to its end, skipping any rows it returns.
void RunToEnd(sqlite3* db, sqlite3_stmt* statement) {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    // sqlite3_sql returns the statement's own text, so the message quotes the statement that
    // failed, not the whole script.
    if (rc != SQLITE_DONE) Fail(db, "step failed", sqlite3_sql(statement));
}

// Wraps the name in double quotes and doubles any quote inside it, so a"b becomes "a""b" and
// cannot end the identifier early.
std::string QuoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Picks the bind call by the kind of value. SQLITE_TRANSIENT makes SQLite copy text and blobs, so
// the ColumnValue need not outlive the statement.
void Bind(sqlite3* db, sqlite3_stmt* statement, int index, const ColumnValue& value) {
    int rc;
    if (value.isNull()) {
        rc = sqlite3_bind_null(statement, index);
    } else if (value.isInteger()) {
        rc = sqlite3_bind_int64(statement, index, value.asInteger());
    } else if (value.isDouble()) {
        rc = sqlite3_bind_double(statement, index, value.asDouble());
    } else if (const std::string* text = value.text()) {
        rc = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    } else {
        const Bytes& blob = *value.blob();
        // A null data pointer would bind NULL; an empty blob must stay a blob.
        rc = blob.empty() ? sqlite3_bind_zeroblob(statement, index, 0)
                          : sqlite3_bind_blob64(statement, index, blob.data(), blob.size(),
                                                SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) Fail(db, "bind failed", sqlite3_sql(statement));
}

// Converts the column by its storage class. A null text or blob pointer becomes an empty string or
// empty Bytes, and NULL or any other type becomes ColumnValue::Null().
ColumnValue ReadColumn(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return ColumnValue(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return ColumnValue(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        return ColumnValue(std::string(text ? text : "", text ? static_cast<std::size_t>(size) : 0));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        return ColumnValue(data ? Bytes(data, data + size) : Bytes{});
    }
    default:
        return ColumnValue::Null();
    }
}

// Power of two test: 4096 & 4095 is 0, while 3000 & 2999 is not.
bool IsValidPageSize(int size) {
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// A file that does not exist removes nothing without setting error, so only a real failure throws.
void RemoveIfPresent(const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
    if (error) throw std::runtime_error("cannot remove " + file.string() + ": " + error.message());
}

}  // namespace

// A set, non-empty environment variable of the same name wins over the folder fixed at build time.
fs::path SchemaDir() {
    if (const char* overridden = std::getenv("TORVANE_IOS_SCHEMA_DIR");
        overridden && *overridden)
        return fs::path(overridden);
    return fs::path(TORVANE_IOS_SCHEMA_DIR);
}

std::string LoadSchema(std::string_view schemaFile) {
    const fs::path file = SchemaDir() / schemaFile;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read schema file " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    // Only badbit, a real read error, fails here, so an empty schema file gives an empty string.
    if (in.bad()) throw std::runtime_error("cannot read schema file " + file.string());
    return std::move(text).str();
}

// The page size is checked before any file is touched, so a bad option leaves the folder as it
// was.
FixtureDatabase::FixtureDatabase(fs::path path, DatabaseOptions options) : path_(std::move(path)) {
    if (!IsValidPageSize(options.pageSize))
        throw std::runtime_error("page size " + std::to_string(options.pageSize) +
                                 " is not a power of two from 512 to 65536");
    // A leftover journal next to a fresh file would be rolled back into it on open.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        RemoveIfPresent(fs::path(path_.string() + suffix));

    const std::string name = path_.string();
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // A failed open can still hand back a handle that holds the error message, so it is read
        // and then closed.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("SQLite: cannot create " + name + ": " + message);
    }
    try {
        sqlite3_extended_result_codes(db_, 1);
        // Page size and auto-vacuum only take effect while the file has no table yet.
        exec("PRAGMA page_size=" + std::to_string(options.pageSize) + ";");
        exec("PRAGMA auto_vacuum=" + std::to_string(static_cast<int>(options.autoVacuum)) + ";");
        if (options.textEncoding)
            exec("PRAGMA encoding='" + std::string(options.textEncoding) + "';");
        // Some builds default to secure_delete on, which would zero the deleted rows the
        // carving tests look for.
        exec("PRAGMA secure_delete=OFF;");
        // DELETE mode removes the rollback journal on each commit, so the database stays a single
        // file without -wal or -shm beside it.
        exec("PRAGMA journal_mode=DELETE;");
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

FixtureDatabase FixtureDatabase::FromSchema(fs::path path, std::string_view schemaFile,
                                            DatabaseOptions options) {
    // Loaded first, so a missing schema file throws before the constructor deletes or creates
    // anything at path.
    const std::string schema = LoadSchema(schemaFile);
    FixtureDatabase database(std::move(path), options);
    try {
        database.exec(schema);
    } catch (const std::runtime_error& error) {
        // Prefixes the schema file's name so a failing statement can be traced to its file.
        throw std::runtime_error(std::string(schemaFile) + ": " + error.what());
    }
    return database;
}

// Finalizes leftover statements first, because sqlite3_close fails with SQLITE_BUSY while any
// remain. A close failure is printed rather than thrown, since a destructor must not throw.
FixtureDatabase::~FixtureDatabase() {
    if (!db_) return;
    sqlite3_stmt* statement;
    while ((statement = sqlite3_next_stmt(db_, nullptr)) != nullptr) sqlite3_finalize(statement);
    if (sqlite3_close(db_) != SQLITE_OK)
        std::cerr << "FixtureDatabase: cannot close " << path_ << ": " << sqlite3_errmsg(db_) << '\n';
}

// The source is left with a null db_, so its destructor does nothing and its methods report
// "closed".
FixtureDatabase::FixtureDatabase(FixtureDatabase&& other) noexcept
    : path_(std::move(other.path_)), db_(std::exchange(other.db_, nullptr)) {}

FixtureDatabase& FixtureDatabase::operator=(FixtureDatabase&& other) noexcept {
    if (this != &other) {
        // The current connection moves into old and is closed when old goes out of scope; a
        // self-move is skipped.
        FixtureDatabase old(std::move(*this));  // closes the current connection
        path_ = std::move(other.path_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

// For "CREATE ...; -- end" the second pass prepares only the comment, gets a null statement and an
// empty tail, and the loop ends.
void FixtureDatabase::exec(std::string_view sql) {
    if (!db_) throw std::runtime_error("SQLite: database " + path_.string() + " is closed");
    // One statement at a time, so that an error names the statement that failed.
    while (!sql.empty()) {
        std::string_view tail;
        Statement statement = Prepare(db_, sql, &tail);
        if (statement) RunToEnd(db_, statement.get());
        sql = tail;
    }
}

// Columns are listed in row order and bound by position i+1. {{"a",1},{"b","x"}} gives INSERT INTO
// "t" ("a", "b") VALUES (?, ?), and an empty row uses DEFAULT VALUES.
std::int64_t FixtureDatabase::insert(std::string_view table, const Row& row) {
    if (!db_) throw std::runtime_error("SQLite: database " + path_.string() + " is closed");
    std::string sql = "INSERT INTO " + QuoteIdentifier(table);
    if (row.empty()) {
        sql += " DEFAULT VALUES";
    } else {
        std::string columns;
        std::string placeholders;
        for (const auto& [column, value] : row) {
            if (!columns.empty()) {
                columns += ", ";
                placeholders += ", ";
            }
            columns += QuoteIdentifier(column);
            placeholders += '?';
        }
        sql += " (" + columns + ") VALUES (" + placeholders + ")";
    }
    Statement statement = Prepare(db_, sql);
    for (std::size_t i = 0; i < row.size(); ++i)
        Bind(db_, statement.get(), static_cast<int>(i + 1), row[i].second);
    RunToEnd(db_, statement.get());
    // This is the rowid of the row just inserted on this connection.
    return sqlite3_last_insert_rowid(db_);
}

// condition is spliced in as raw SQL. A blank one is refused so that deleting every row takes an
// explicit "1". Returns the number of rows deleted.
int FixtureDatabase::deleteWhere(std::string_view table, std::string_view condition) {
    if (!db_) throw std::runtime_error("SQLite: database " + path_.string() + " is closed");
    if (condition.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw std::runtime_error("deleteWhere needs a condition; pass \"1\" to delete every row");
    const std::string sql =
        "DELETE FROM " + QuoteIdentifier(table) + " WHERE " + std::string(condition);
    Statement statement = Prepare(db_, sql);
    RunToEnd(db_, statement.get());
    return sqlite3_changes(db_);
}

// The rowid is bound, not spliced in. Returns true only if a row with that rowid existed and was
// removed.
bool FixtureDatabase::deleteRow(std::string_view table, std::int64_t rowId) {
    if (!db_) throw std::runtime_error("SQLite: database " + path_.string() + " is closed");
    const std::string sql = "DELETE FROM " + QuoteIdentifier(table) + " WHERE rowid = ?";
    Statement statement = Prepare(db_, sql);
    Bind(db_, statement.get(), 1, ColumnValue(rowId));
    RunToEnd(db_, statement.get());
    return sqlite3_changes(db_) > 0;
}

// Returns the first column of the first row. A query with no rows gives Null, and trailing
// whitespace or semicolons are accepted.
ColumnValue FixtureDatabase::queryValue(std::string_view sql) {
    if (!db_) throw std::runtime_error("SQLite: database " + path_.string() + " is closed");
    std::string_view tail;
    Statement statement = Prepare(db_, sql, &tail);
    if (!statement) throw std::runtime_error("SQLite: no statement in query [SQL: " + Excerpt(sql) + "]");
    // A second statement would silently not run.
    if (tail.find_first_not_of(" \t\r\n;") != std::string_view::npos)
        throw std::runtime_error("SQLite: queryValue takes one statement [SQL: " + Excerpt(sql) + "]");
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return ColumnValue::Null();
    if (rc != SQLITE_ROW) Fail(db_, "step failed", sql);
    return ReadColumn(statement.get(), 0);
}

// Throws when already closed. If sqlite3_close fails, Fail throws before db_ is cleared, so the
// destructor tries again.
void FixtureDatabase::close() {
    if (!db_) throw std::runtime_error("SQLite: database " + path_.string() + " is already closed");
    // Statements left open through handle() would keep the connection busy.
    sqlite3_stmt* statement;
    while ((statement = sqlite3_next_stmt(db_, nullptr)) != nullptr) sqlite3_finalize(statement);
    if (sqlite3_close(db_) != SQLITE_OK) Fail(db_, "close failed", {});
    db_ = nullptr;
}

// Rewrites the 4-byte big-endian schema format number at header offset 44. The connection is
// closed first so SQLite cannot later write its own copy of page 1 over the change.
void FixtureDatabase::setSchemaFormat(int format) {
    if (format < 1 || format > 4) throw std::runtime_error("schema formats are 1 to 4");
    close();
    {
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        // Format 4 is written as bytes 00 00 00 04.
        const char bytes[4] = {0, 0, 0, static_cast<char>(format)};
        if (!file.seekp(44) || !file.write(bytes, sizeof bytes) || !file.flush())
            throw std::runtime_error("cannot write the header of " + path_.string());
    }
    const std::string name = path_.string();
    // Reopened without CREATE, so a file gone missing fails instead of being recreated empty. Page
    // size and encoding are stored in the file, while secure_delete applies per connection and is
    // set again.
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("SQLite: cannot open " + name + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    exec("PRAGMA secure_delete=OFF;");
}

// mkdtemp replaces the XXXXXX in place, so pattern then names the folder it created; on failure
// errno gives the reason.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "torvane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
}

// First tries a plain recursive delete. On failure it gives the owner full access to the root and
// to each folder in turn, then deletes again and prints any error that remains.
TempDir::~TempDir() {
    std::error_code error;
    fs::remove_all(path_, error);
    if (!error) return;
    // A test may have made a folder read-only (backups are only ever read); give the
    // owner write access back (each folder before the walk enters it), then try again.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    error.clear();
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // symlink_status keeps a link to a folder from being treated as a folder, so permissions
        // are changed only inside the tree.
        if (it->symlink_status(ignored).type() == fs::file_type::directory)
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    error.clear();
    fs::remove_all(path_, error);
    if (error) std::cerr << "TempDir: cannot remove " << path_ << ": " << error.message() << '\n';
}

}  // namespace testsupport
