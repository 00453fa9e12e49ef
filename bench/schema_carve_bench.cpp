// Carving a message table through patterns built from the file's own schema next to carving the
// same rows through the signature: a ~100 MB sms.db of the iOS 18 layout (92 columns, created
// fresh) and one of the iOS 9 layout, the same messages in both, a fifth of them deleted. The
// schema path's time includes reading the live rows' headers that rank its record widths.
//
//   schema_carve_bench --benchmark_filter=Signature   (iOS 9 layout, the signature's patterns)
//   schema_carve_bench --benchmark_filter=Schema      (iOS 18 layout, the file's own schema)
//
// Run each alone under /usr/bin/time -v for its peak memory. TORVANE_BENCH_MB sets the size.

#include "carving/AbstractSqLiteRecovery.h"
#include "carving/SchemaPattern.h"
#include "carving/SqLiteTableSignatures.h"
#include "support/FixtureDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace {

// Counts the records whose guid, text or date a message recoverer would read.
class CountingRecoverer : public AbstractSqLiteRecovery {
public:
    std::int64_t records = 0;
    // The distinct GUIDs of those records: the messages found.
    std::unordered_set<std::string> guids;

protected:
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& pattern) override {
        const std::string* name = pattern.mappedName(column);
        if (!name || object.isNull()) return;
        if (*name == "guid" || *name == "text" || *name == "date") markCurrentMapped();
        if (*name == "guid" && object.text()) guid_ = *object.text();
    }
    std::int32_t verifyDataPosition(ByteView) override { return kKeepPosition; }
    void addRecoveredObject() override {
        if (currentWasMapped()) ++records;
        if (currentWasMapped() && guid_.size() == 36) guids.insert(guid_);
        guid_.clear();
    }

private:
    std::string guid_;
};

std::int64_t Megabytes() {
    const char* text = std::getenv("TORVANE_BENCH_MB");
    const std::int64_t mb = text ? std::atoll(text) : 0;
    return mb > 0 ? mb : 100;
}

// The same messages in the layout of the schema file: texts of several lengths, the attributed
// body beside most, two services; then a fifth deleted, scattered and in runs.
std::filesystem::path MessageDatabase(const char* schema, bool nanoseconds) {
    static testsupport::TempDir dir;
    static std::map<std::string, std::filesystem::path> made;
    if (auto it = made.find(schema); it != made.end()) return it->second;
    const auto path = dir / (std::string(schema) + ".db");
    auto db = testsupport::FixtureDatabase::FromSchema(path, schema);
    db.exec("BEGIN");
    const std::int64_t rows = Megabytes() * 1024 * 1024 / 440;
    const std::string scale = nanoseconds ? " * 1000000000" : "";
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(rows) +
        "), r AS (SELECT i, (i * 2654435761) % 4294967291 AS x FROM n), "
        "m AS (SELECT i, x, CASE x % 6 WHEN 0 THEN 'OK' "
        "WHEN 1 THEN 'Can you pick up milk on the way home? The shop closes at eight.' "
        "WHEN 2 THEN 'Grüße aus Köln! Wir sitzen am Rhein. 🎉' "
        "WHEN 3 THEN 'Your verification code is ' || (x % 1000000) || '. Do not share it.' "
        "ELSE substr('Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
        "tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis "
        "nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.', 1, "
        "40 + x % 160) END AS t FROM r) "
        "INSERT INTO message (guid, text, handle_id, attributedBody, service, account, "
        "account_guid, date, date_read, date_delivered, is_delivered, is_finished, is_from_me, "
        "is_read, is_sent) "
        "SELECT printf('%08X-%04X-4%03X-8%03X-%012X', x, i % 65536, x % 4096, i % 4096, i * 7919), "
        "t, x % 50, CASE WHEN x % 4 = 0 THEN NULL ELSE CAST('streamtyped NSAttributedString ' || "
        "t AS BLOB) END, CASE WHEN x % 2 = 0 THEN 'iMessage' ELSE 'SMS' END, "
        "CASE WHEN x % 2 = 0 THEN 'e:anna.schmidt@example.com' ELSE 'p:+4915112345678' END, "
        "'5D1E0B2C-0000-4000-8000-00000000A1B2', (600000000 + i * 60)" + scale +
        ", CASE WHEN x % 3 = 0 THEN 0 ELSE (600000000 + i * 60 + 300)" + scale +
        " END, (600000000 + i * 60 + 2)" + scale +
        ", 1, 1, x % 2, (x / 2) % 2, (x / 4) % 2 FROM m");
    db.exec("COMMIT");
    db.exec("DELETE FROM message WHERE (ROWID * 40503) % 65537 % 10 = 0");
    for (std::int64_t start = rows / 20; start < rows; start += rows / 10)
        db.exec("DELETE FROM message WHERE ROWID BETWEEN " + std::to_string(start) + " AND " +
                std::to_string(start + rows / 100));
    db.close();
    made[schema] = path;
    return path;
}

const std::vector<TablePattern>& SignaturePatterns() {
    static const std::vector<TablePattern> patterns = [] {
        SqLiteTableSignatures catalogue;
        if (!catalogue.LoadSignaturesFile(SqLiteTableSignatures::ResourcePath()))
            throw std::runtime_error("cannot load the signature file");
        const SQLiteSignature* signature = catalogue.Find("HomeDomain", "sms.db", "MESSAGE");
        if (!signature) throw std::runtime_error("no message signature");
        return signature->TablePatterns();
    }();
    return patterns;
}

void Report(benchmark::State& state, const std::filesystem::path& path, std::int64_t records,
            std::size_t guids) {
    state.counters["messages"] = static_cast<double>(guids);
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["records"] = static_cast<double>(records);
    state.counters["file_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

// The iOS 9 layout, carved with the signature's patterns.
void CarveBySignature(benchmark::State& state) {
    const auto path = MessageDatabase("sms-ios9.sql", false);
    std::int64_t records = 0;
    std::size_t guids = 0;
    for (auto _ : state) {
        CountingRecoverer recoverer;
        recoverer.setTablePatterns(CompiledTablePatterns::Compile(SignaturePatterns()));
        recoverer.DoRecoveryPath(path.string());
        records = recoverer.records;
        guids = recoverer.guids.size();
        benchmark::DoNotOptimize(records);
    }
    Report(state, path, records, guids);
}
BENCHMARK(CarveBySignature)->Unit(benchmark::kMillisecond);

// The iOS 18 layout, carved with patterns built from its own schema and live rows.
void CarveBySchema(benchmark::State& state) {
    const auto path = MessageDatabase("sms-ios18.sql", true);
    std::int64_t records = 0;
    std::size_t guids = 0;
    for (auto _ : state) {
        CountingRecoverer recoverer;
        recoverer.setTablePatterns(
            CompiledTablePatterns::Compile(SchemaPattern::FromFile(path.string(), "message")));
        recoverer.DoRecoveryPath(path.string());
        records = recoverer.records;
        guids = recoverer.guids.size();
        benchmark::DoNotOptimize(records);
    }
    Report(state, path, records, guids);
}
BENCHMARK(CarveBySchema)->Unit(benchmark::kMillisecond);

// The schema path's own step alone: the table's columns and what its live rows hold.
void BuildSchemaPatterns(benchmark::State& state) {
    const auto path = MessageDatabase("sms-ios18.sql", true);
    std::size_t patterns = 0;
    for (auto _ : state) {
        patterns = SchemaPattern::FromFile(path.string(), "message").size();
        benchmark::DoNotOptimize(patterns);
    }
    state.counters["patterns"] = static_cast<double>(patterns);
}
BENCHMARK(BuildSchemaPatterns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
