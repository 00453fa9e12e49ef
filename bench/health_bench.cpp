// The database check of a messages database with many extra tables of 150 columns each (a small
// hostile file can hold thousands): its time should grow with the number of tables, not with its
// square.
//
//   health_bench --benchmark_filter=ManyTables

#include "database/DatabaseHealth.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// A database of `tables` tables of 150 text columns, one row each.
std::filesystem::path WriteManyTables(int tables) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("torvane-health-bench-" + std::to_string(tables) + ".db");
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot write the file");
    std::string columns;
    for (int c = 0; c < 150; ++c) columns += ", c" + std::to_string(c) + " TEXT";
    std::string sql = "BEGIN;";
    for (int t = 0; t < tables; ++t) {
        const std::string name = "extra_" + std::to_string(t);
        sql += "CREATE TABLE " + name + " (id INTEGER PRIMARY KEY" + columns + ");";
        sql += "INSERT INTO " + name + " (c0, c1) VALUES ('a', 'b');";
    }
    sql += "COMMIT;";
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot write the tables");
    return path;
}

void ManyTables(benchmark::State& state) {
    const auto path = WriteManyTables(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const DatabaseHealth health = DatabaseHealth::Examine(path.string());
        benchmark::DoNotOptimize(health.tables.size());
    }
    std::filesystem::remove(path);
}
BENCHMARK(ManyTables)->Arg(200)->Arg(400)->Arg(800)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
