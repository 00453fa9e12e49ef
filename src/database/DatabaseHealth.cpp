#include "database/DatabaseHealth.h"

#include "common/WorkPool.h"
#include "database/SqliteConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>

namespace {

// How many of the structure check's complaints are asked for: the first says enough.
constexpr int kStructureComplaints = 1;

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// A table name as an SQL identifier.
std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string DatabaseHealth::describe() const {
    if (!readable) return "it cannot be read at all (" + error + ")";
    std::string words;
    for (const Table& table : damagedTables) {
        if (!words.empty()) words += "; ";
        words += "table " + table.name + " could not be read completely (" +
                 std::to_string(table.rowsRead) + (table.rowsRead == 1 ? " row" : " rows") +
                 " read: " + table.error + ")";
    }
    if (!structure.empty()) {
        if (!words.empty()) words += "; ";
        words += "its structure is damaged (" + structure + ")";
    }
    return words;
}

namespace {

// One read-only connection of the examination, watched for the stop of the thread that opened
// it. Generated columns are not computed, nor views read, as in every other connection. It is
// one worker's own (each keeps its own, never handed on), so SQLite takes no lock per call.
struct Connection {
    std::shared_ptr<void> guard;  // outlives the connection
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db{nullptr, &sqlite3_close_v2};
    std::string error;

    explicit Connection(const std::string& path) {
        sqlite3* raw = nullptr;
        const int opened =
            sqlite3_open_v2(SqliteConnection::ReadOnlyUri(path).c_str(), &raw,
                            SQLITE_OPEN_URI | SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        db.reset(raw);
        if (opened != SQLITE_OK) {
            error = raw ? sqlite3_errmsg(raw) : "cannot open the file";
            db.reset();
            return;
        }
        SqliteConnection::WatchForStop(raw);
        guard = SqliteConnection::GuardAgainstFileSql(raw);
    }
    sqlite3* get() const { return db.get(); }
};

// What the reading of one table found: whether it ended, and if not, after how many rows and
// why.
struct TableRead {
    bool damaged = false;
    std::size_t rowsRead = 0;
    std::string error;
};

// Reads every row of the table; a stop ends the reading (what was read stands).
TableRead ReadTable(sqlite3* raw, const std::string& name, const std::stop_token& stop) {
    TableRead result;
    Statement rows;
    if (sqlite3_prepare_v2(raw, ("SELECT * FROM " + Quoted(name)).c_str(), -1, &rows.stmt,
                           nullptr) != SQLITE_OK) {
        return {true, 0, sqlite3_errmsg(raw)};
    }
    const int columns = sqlite3_column_count(rows.stmt);
    int rc;
    while ((rc = sqlite3_step(rows.stmt)) == SQLITE_ROW) {
        // Every text and blob is taken, so that a damaged overflow page of a long one is met
        // too; numbers are read whole by the step (asking their bytes would write them out as
        // text first).
        for (int i = 0; i < columns; ++i) {
            const int type = sqlite3_column_type(rows.stmt, i);
            if (type == SQLITE_TEXT || type == SQLITE_BLOB) sqlite3_column_bytes(rows.stmt, i);
        }
        ++result.rowsRead;
        if ((result.rowsRead & 1023) == 0 && stop.stop_requested()) return result;
    }
    if (rc != SQLITE_DONE) {
        result.damaged = true;
        result.error = sqlite3_errmsg(raw);
    }
    return result;
}

// SQLite's complaint from one structure check; empty when it has none.
std::string RunCheck(sqlite3* raw, const std::string& pragma, const std::stop_token& stop) {
    Statement check;
    if (sqlite3_prepare_v2(raw, pragma.c_str(), -1, &check.stmt, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(raw);
    int rc;
    {
        // The whole check is one step of SQLite's program, which the stop's progress handler
        // never sees into (seconds on a large file): a stop interrupts the connection itself.
        const std::stop_callback interrupt(stop, [raw] { sqlite3_interrupt(raw); });
        rc = sqlite3_step(check.stmt);
    }
    if (rc == SQLITE_ROW) {
        const auto* answer = sqlite3_column_text(check.stmt, 0);
        const std::string text = answer ? reinterpret_cast<const char*>(answer) : "";
        return text != "ok" ? text : std::string();
    }
    return rc != SQLITE_DONE ? std::string(sqlite3_errmsg(raw)) : std::string();
}

// The examination of several files at once. The work of a file is cut into pieces, each on a
// read-only connection of its own: its schema first, then its structure check, which meets
// every page of the file, and only where that finds fault each of its tables, read row by row
// to name what cannot be read (where the file has generated columns, the tables are checked
// one by one and read beside the checks). Workers on the work pool, as many as the
// machine has cores, take the pieces; so the tables of one large file are read side by side,
// and its structure checked beside them. What is found is put together as one connection
// reading the file from start to end would find it: the damaged tables in the schema's order,
// the structure only when every table could be read, the first complaint of the checks in
// their order.
class Examination {
public:
    Examination(const std::vector<std::string>& paths, std::stop_token stop)
        : paths_(paths), stop_(std::move(stop)), files_(paths.size()) {
        for (std::size_t i = 0; i < paths.size(); ++i) jobs_.push_back({i, Job::Schema, 0});
    }

    std::vector<DatabaseHealth> run() {
        // As many workers as the pool has threads, the asking one included. A worker that finds
        // no piece waits only for pieces that a running worker is about to hand out: never for
        // a worker that has not begun, so a pool with fewer free threads than workers still
        // gets through (a worker that begins late finds nothing left and ends).
        const std::vector<std::function<void()>> workers(WorkPool::Shared().threadCount() + 1,
                                                         [this] { work(); });
        WorkPool::Shared().run(workers);
        std::vector<DatabaseHealth> healths;
        for (File& file : files_) {
            DatabaseHealth& health = file.health;
            for (std::size_t t = 0; t < file.reads.size(); ++t)
                if (file.reads[t].damaged)
                    health.damagedTables.push_back(
                        {file.readTables[t], file.reads[t].rowsRead, file.reads[t].error});
            if (health.damagedTables.empty() && !stop_.stop_requested())
                for (const std::string& complaint : file.complaints)
                    if (!complaint.empty()) {
                        health.structure = complaint;
                        break;
                    }
            healths.push_back(std::move(health));
        }
        return healths;
    }

private:
    struct Job {
        std::size_t file;
        enum Kind { Schema, Table, Check } kind;
        std::size_t index;
    };
    struct File {
        DatabaseHealth health;
        // The tables whose rows are read (not the virtual ones), and what each read found.
        std::vector<std::string> readTables;
        std::vector<TableRead> reads;
        // The tables are read only once the structure check has found fault: a check that finds
        // none has met every page of every table already.
        bool readTablesOnComplaint = false;
        // The structure checks to run and each one's complaint.
        std::vector<std::string> checks;
        std::vector<std::string> complaints;
    };

    void work() {
        // A stop ends the query a piece is running.
        const SqliteStopScope scope(stop_);
        // The connection of the file this thread worked on last: opening one reads the file's
        // whole schema, so a connection per table would cost the square of the tables.
        Opened opened;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !jobs_.empty() || running_ == 0; });
                if (jobs_.empty()) return;
                job = jobs_.front();
                jobs_.pop_front();
                ++running_;
            }
            std::vector<Job> more;
            if (!stop_.stop_requested()) more = runJob(job, opened);
            {
                std::lock_guard lock(mutex_);
                // The pieces of a file just opened go first: a file is done with soonest so.
                jobs_.insert(jobs_.begin(), more.begin(), more.end());
                --running_;
            }
            changed_.notify_all();
        }
    }

    struct Opened {
        std::size_t file = 0;
        std::unique_ptr<Connection> connection;
    };

    std::vector<Job> runJob(const Job& job, Opened& opened) {
        File& file = files_[job.file];
        const std::string& path = paths_[job.file];
        if (job.kind == Job::Schema) return readSchema(job.file);
        if (!opened.connection || opened.file != job.file) {
            opened.connection.reset();
            opened.connection = std::make_unique<Connection>(path);
            opened.file = job.file;
        }
        const Connection& connection = *opened.connection;
        if (!connection.get()) {
            // The file opened a moment ago; a piece that cannot open it finds the table (or
            // the structure) unreadable.
            if (job.kind == Job::Table) file.reads[job.index] = {true, 0, connection.error};
            else file.complaints[job.index] = connection.error;
            return {};
        }
        if (job.kind == Job::Table) {
            // A table is read once from start to end: a page cache would only hold what is never
            // read again, once per thread.
            sqlite3_exec(connection.get(), "PRAGMA cache_size = 16", nullptr, nullptr, nullptr);
            file.reads[job.index] = ReadTable(connection.get(), file.readTables[job.index], stop_);
        } else {
            sqlite3_exec(connection.get(), "PRAGMA cache_size = -2000", nullptr, nullptr, nullptr);
            file.complaints[job.index] = RunCheck(connection.get(), file.checks[job.index], stop_);
            // What the check found is named table by table, as far as each can be read.
            if (file.readTablesOnComplaint && !file.complaints[job.index].empty() &&
                !stop_.stop_requested())
                return tableJobs(job.file);
        }
        return {};
    }

    std::vector<Job> tableJobs(std::size_t index) const {
        std::vector<Job> jobs;
        for (std::size_t t = 0; t < files_[index].readTables.size(); ++t)
            jobs.push_back({index, Job::Table, t});
        return jobs;
    }

    std::vector<Job> readSchema(std::size_t index) {
        File& file = files_[index];
        DatabaseHealth& health = file.health;
        const std::string& path = paths_[index];
        // A pipe or a device would hold the open (or the first read) for ever.
        if (std::string refusal = SqliteConnection::RefusalToOpen(path); !refusal.empty()) {
            health.error = std::move(refusal);
            return {};
        }
        const Connection connection(path);
        sqlite3* raw = connection.get();
        if (!raw) {
            health.error = connection.error;
            return {};
        }
        // The schema: a file SQLite does not take for a database fails here.
        {
            Statement schema;
            if (sqlite3_prepare_v2(raw, "SELECT name, sql, type FROM sqlite_master WHERE type IN ('table', 'view')",
                                   -1, &schema.stmt, nullptr) != SQLITE_OK) {
                health.error = sqlite3_errmsg(raw);
                return {};
            }
            int rc;
            while ((rc = sqlite3_step(schema.stmt)) == SQLITE_ROW) {
                const auto* name = sqlite3_column_text(schema.stmt, 0);
                const auto* sql = sqlite3_column_text(schema.stmt, 1);
                const auto* type = sqlite3_column_text(schema.stmt, 2);
                // A view is never read: its rows are made by the file's own SQL, which may not
                // end.
                if (type && std::string_view(reinterpret_cast<const char*>(type)) == "view") {
                    if (name) health.views.emplace_back(reinterpret_cast<const char*>(name));
                    continue;
                }
                // A virtual table is read through a module that may be missing here, not from
                // pages of its own (its shadow tables are ordinary tables, read as the others).
                const std::string text = sql ? reinterpret_cast<const char*>(sql) : "";
                if (name) health.tables.emplace_back(reinterpret_cast<const char*>(name));
                if (name && text.find("VIRTUAL") == std::string::npos &&
                    text.find("virtual") == std::string::npos)
                    file.readTables.emplace_back(reinterpret_cast<const char*>(name));
            }
            if (rc != SQLITE_DONE) {
                health.error = sqlite3_errmsg(raw);
                return {};
            }
        }
        health.readable = true;

        // The structure check computes the generated columns of the file, which no statement
        // here runs: where the file has some, every table without one is checked on its own
        // (the others' rows are read, those columns as NULL).
        file.checks = {"PRAGMA quick_check(" + std::to_string(kStructureComplaints) + ")"};
        file.readTablesOnComplaint = true;
        if (const auto generated = SqliteConnection::GeneratedColumns(raw); !generated.empty()) {
            file.checks.clear();
            file.readTablesOnComplaint = false;
            for (const std::string& name : file.readTables)
                if (std::none_of(generated.begin(), generated.end(),
                                 [&](const auto& column) { return column.first == name; }))
                    file.checks.push_back("PRAGMA quick_check(" + Quoted(name) + ")");
        }
        file.reads.resize(file.readTables.size());
        file.complaints.resize(file.checks.size());
        // The structure checks first: one of them reads the whole file. Checked table by table,
        // the tables are read beside the checks, those with generated columns among them.
        std::vector<Job> jobs;
        for (std::size_t c = 0; c < file.checks.size(); ++c) jobs.push_back({index, Job::Check, c});
        if (!file.readTablesOnComplaint) {
            const std::vector<Job> tables = tableJobs(index);
            jobs.insert(jobs.end(), tables.begin(), tables.end());
        }
        return jobs;
    }

    const std::vector<std::string>& paths_;
    const std::stop_token stop_;
    std::vector<File> files_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::size_t running_ = 0;
};

}  // namespace

DatabaseHealth DatabaseHealth::Examine(const std::string& path, std::stop_token stop) {
    return ExamineAll({path}, std::move(stop)).front();
}

std::vector<DatabaseHealth> DatabaseHealth::ExamineAll(const std::vector<std::string>& paths,
                                                       std::stop_token stop) {
    if (paths.empty()) return {};
    return Examination(paths, std::move(stop)).run();
}
