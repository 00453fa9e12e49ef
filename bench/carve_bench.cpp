// Carving speed on generated message databases and, when TORVANE_BENCH_DB names a SQLite file,
// on that file beside memchr over its bytes (--benchmark_filter='CarveFile$|MemchrFile' runs the
// two alone; CarveFileSplit carves the file with its walks split across the WorkPool, as the
// scan carves messages). Each carving benchmark's label names the vector width its header search ran with
// and a hash of the records it kept (their fields, in carving order), taken in one more run after
// the timed ones, so that two builds can be shown to carve the same records.
// TORVANE_BENCH_VECTORS=sse2|avx2|avx512|avx512vbmi holds the search to a narrower width.

#include "carving/AbstractSQLiteRecoveryFullSearch.h"
#include "carving/AbstractSqLiteRecovery.h"
#include "carving/SqLiteTableSignatures.h"
#include "large-backup/LargeBackup.h"
#include "support/FixtureDatabase.h"
#include "support/StoredRecords.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The fields of a carved message that the message recoverer fills.
constexpr const char* kFields[] = {"guid",           "text",         "handle_id", "service",
                                   "account",        "account_guid", "date",      "date_read",
                                   "date_delivered", "is_from_me"};
constexpr std::size_t kFieldCount = std::size(kFields);

class BenchRecord : public baseRecoveryObject {
public:
    std::array<ColumnValue, kFieldCount> fields;
};

// Fills records the way a message recoverer does (a pattern's mappings resolved to fields once)
// and counts the ones it would keep.
template <class Engine>
class CountingRecoverer : public Engine {
public:
    std::int64_t records = 0;

protected:
    // Like the message recoverer, it keeps nothing from one record to the next and keeps every
    // position: records dropped as live need not be decoded for it.
    bool handsLiveRecordsOver() const override { return false; }
    // Nor does it search again the live pages whose free bytes the walk searched.
    bool passesOverAccountedPages() const override { return true; }
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override {
        return std::make_shared<BenchRecord>();
    }
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& pattern) override {
        const std::vector<int>& slots = slotsOf(pattern);
        if (column < 0 || static_cast<std::size_t>(column) >= slots.size()) return;
        const int slot = slots[static_cast<std::size_t>(column)];
        if (slot < 0) return;
        this->markCurrentMapped();
        static_cast<BenchRecord*>(this->currentRecord().get())
            ->fields[static_cast<std::size_t>(slot)] = object;
    }
    // Only the values of the fields it fills are decoded for it. (The message recoverer names no
    // positions yet: every value of its records is still decoded and handed over.)
    const std::vector<std::uint8_t>* positionsUsed(const TablePattern& pattern) override {
        return &resolved(pattern).used;
    }
    std::int32_t verifyDataPosition(ByteView) override {
        return AbstractSqLiteRecovery::kKeepPosition;
    }
    void addRecoveredObject() override {
        if (!this->currentWasMapped()) return;
        if (helping_)
            kept_.push_back(this->currentRecord());
        else
            count(static_cast<const BenchRecord&>(*this->currentRecord()));
    }
    // With splits, the walks are searched by helpers on the WorkPool, as the message
    // recoverer's are: each keeps its records, which the run counts in walk order.
    std::unique_ptr<AbstractSqLiteRecovery> NewWalkHelper() override {
        if (!splits) return nullptr;
        auto helper = std::make_unique<CountingRecoverer>();
        helper->helping_ = true;
        return helper;
    }
    void TakeWalkHelperRecords(AbstractSqLiteRecovery& helper) override {
        auto& kept = static_cast<CountingRecoverer&>(helper).kept_;
        for (const auto& record : kept) count(static_cast<const BenchRecord&>(*record));
        kept.clear();
    }

public:
    // Whether kept records are hashed into keysHash (left out of the timed runs).
    bool hashesKeys = false;
    std::uint64_t keysHash = 0;
    // Whether the walks are split across the WorkPool (see NewWalkHelper).
    bool splits = false;

private:
    void count(const BenchRecord& record) {
        ++records;
        if (!hashesKeys) return;
        Mix(static_cast<std::uint64_t>(record.RowId()));
        for (const ColumnValue& field : record.fields) {
            const OptString text = field.toText();
            Mix(text ? std::hash<std::string>{}(*text) : 0x9e3779b97f4a7c15ull);
        }
    }
    void Mix(std::uint64_t value) {
        keysHash = (keysHash ^ value) * 0x100000001b3ull + (keysHash >> 29);
    }

private:
    // A pattern's mappings resolved to fields (once per pattern), and the positions that have
    // one, a byte per position of the pattern.
    struct Slots {
        std::vector<int> slots;
        std::vector<std::uint8_t> used;
    };
    const Slots& resolved(const TablePattern& pattern) {
        if (&pattern == resolvedFor_) return *resolved_;
        Slots& resolved = byPattern_[&pattern];
        if (resolved.used.empty()) {
            for (const auto& mapping : pattern.AttributesMapping()) {
                if (mapping.Column() < 0 || mapping.Column() > 4096 || !mapping.Name()) continue;
                const auto column = static_cast<std::size_t>(mapping.Column());
                if (column >= resolved.slots.size()) resolved.slots.resize(column + 1, -1);
                for (std::size_t f = 0; f < kFieldCount; ++f)
                    if (*mapping.Name() == kFields[f] && resolved.slots[column] < 0)
                        resolved.slots[column] = static_cast<int>(f);
            }
            resolved.used.assign(std::max(resolved.slots.size(), pattern.Header().size()) + 1, 0);
            for (std::size_t column = 0; column < resolved.slots.size(); ++column)
                resolved.used[column] = resolved.slots[column] >= 0;
        }
        resolvedFor_ = &pattern;
        resolved_ = &resolved;
        return resolved;
    }
    const std::vector<int>& slotsOf(const TablePattern& pattern) { return resolved(pattern).slots; }

    // A helper's records, kept for the run.
    bool helping_ = false;
    std::vector<std::shared_ptr<baseRecoveryObject>> kept_;
    std::unordered_map<const TablePattern*, Slots> byPattern_;
    const TablePattern* resolvedFor_ = nullptr;
    const Slots* resolved_ = nullptr;
};

const char* VectorsName(HeaderMatcher::Vectors vectors) {
    switch (vectors) {
    case HeaderMatcher::Vectors::Sse2: return "sse2";
    case HeaderMatcher::Vectors::Avx2: return "avx2";
    case HeaderMatcher::Vectors::Avx512: return "avx512";
    case HeaderMatcher::Vectors::Avx512Vbmi: return "avx512vbmi";
    }
    return "?";
}

const std::shared_ptr<const CompiledTablePatterns>& MessagePatterns() {
    static const std::shared_ptr<const CompiledTablePatterns> patterns = [] {
        SqLiteTableSignatures catalogue;
        if (!catalogue.LoadSignaturesFile(SqLiteTableSignatures::ResourcePath()))
            throw std::runtime_error("cannot load the signature file");
        const SQLiteSignature* signature = catalogue.Find("HomeDomain", "sms.db", "MESSAGE");
        if (!signature) throw std::runtime_error("no message signature");
        return CompiledTablePatterns::Compile(signature->TablePatterns());
    }();
    return patterns;
}

// Message databases of about the given size, made once per run: realistic rows of the iOS 9
// message table, then about a third deleted, scattered, and a few whole conversations. The mix
// of rows and deletions is the same on every run.
std::filesystem::path MessageDatabase(std::int64_t megabytes) {
    static testsupport::TempDir dir;
    static std::map<std::int64_t, std::filesystem::path> made;
    if (auto it = made.find(megabytes); it != made.end()) return it->second;
    const auto path = dir / ("sms-" + std::to_string(megabytes) + "mb.db");
    auto db = testsupport::FixtureDatabase::FromSchema(path, "sms-ios9.sql",
                                                       {4096, testsupport::AutoVacuum::None});
    db.exec("BEGIN");
    const std::int64_t rows = megabytes * 1024 * 1024 / 420;
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(rows) +
        "), r AS (SELECT i, (i * 2654435761) % 4294967291 AS x FROM n), "
        "m AS (SELECT i, x, CASE x % 7 WHEN 0 THEN NULL WHEN 1 THEN 'OK' " +
        largebackup::LongerTextsSql() +
        " AS t FROM r) "
        "INSERT INTO message (guid, text, handle_id, attributedBody, service, account, "
        "account_guid, date, "
        "date_read, date_delivered, is_delivered, is_finished, is_from_me, is_read, is_sent, "
        "country) "
        "SELECT " +
        largebackup::GuidSql("x") +
        ", t, x % 50, "
        // The archived attributed string the app keeps beside the text.
        "CASE WHEN x % 4 = 0 THEN NULL ELSE CAST(char(4, 11) || 'streamtyped' || char(129, 232, 3, "
        "132, 1, 64) || "
        "'NSAttributedString' || char(0, 132, 132) || 'NSObject' || char(0, 133, 146, 132, 132, "
        "132) || "
        "'NSString' || char(1, 149, 132, 1, 43) || coalesce(t, '') || char(134, 132, 2) || 'iI' || "
        "char(1, 5, 146, 132) AS BLOB) END, "
        "CASE WHEN x % 2 = 0 THEN 'iMessage' ELSE 'SMS' END, "
        "CASE WHEN x % 2 = 0 THEN 'e:anna.schmidt@example.com' ELSE 'p:+4915112345678' END, " +
        largebackup::GuidSql("x + 17") +
        ", "
        "400000000 + i * 60, CASE WHEN x % 3 = 0 THEN 0 ELSE 400000000 + i * 60 + 300 END, "
        "400000000 + i * 60 + 2, 1, 1, x % 2, (x / 2) % 2, (x / 4) % 2, CASE WHEN x % 5 = 0 THEN "
        "'de' END "
        "FROM m");
    db.exec("COMMIT");
    db.exec("DELETE FROM message WHERE (ROWID * 40503) % 65537 % 4 = 0");
    for (std::int64_t start = rows / 10; start < rows; start += rows / 5)
        db.exec("DELETE FROM message WHERE ROWID BETWEEN " + std::to_string(start) + " AND " +
                std::to_string(start + rows / 50));
    db.close();
    made[megabytes] = path;
    return path;
}

template <class Engine>
void Carve(benchmark::State& state, const std::filesystem::path& path, bool splits = false) {
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    std::int64_t records = 0;
    for (auto _ : state) {
        CountingRecoverer<Engine> recoverer;
        recoverer.splits = splits;
        recoverer.setTablePatterns(MessagePatterns());
        recoverer.DoRecoveryPath(path.string());
        records = recoverer.records;
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["records"] = static_cast<double>(records);
    state.counters["file_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
    CountingRecoverer<Engine> check;
    check.hashesKeys = true;
    check.splits = splits;
    check.setTablePatterns(MessagePatterns());
    check.DoRecoveryPath(path.string());
    char keys[17];
    std::snprintf(keys, sizeof keys, "%016llx", static_cast<unsigned long long>(check.keysHash));
    state.SetLabel(std::string("vectors=") + VectorsName(HeaderMatcher::vectors()) + " keys=" + keys);
}

void CarveMessages(benchmark::State& state) {
    Carve<AbstractSqLiteRecovery>(state, MessageDatabase(state.range(0)));
}
BENCHMARK(CarveMessages)->Arg(4)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// Every page searched whole: the header matcher over every byte of the file.
void CarveWholePages(benchmark::State& state) {
    Carve<AbstractSQLiteRecoveryFullSearch>(state, MessageDatabase(state.range(0)));
}
BENCHMARK(CarveWholePages)->Arg(64)->Unit(benchmark::kMillisecond);

// The header search alone, over every byte of every page: what each carving walk pays per byte
// before any record is decoded.
void MatchHeaders(benchmark::State& state) {
    const auto path = MessageDatabase(state.range(0));
    const Bytes file = testsupport::FileBytes(path);
    const auto& patterns = MessagePatterns();
    const HeaderMatcher& matcher = patterns->matcher();
    HeaderMatcher::Scratch scratch;
    constexpr std::size_t kPage = 4096;
    std::int64_t headers = 0;
    for (auto _ : state) {
        headers = 0;
        for (std::size_t page = 0; page + kPage <= file.size(); page += kPage) {
            const ByteView area(file.data() + page, kPage);
            SQLiteTableHeaderInfo info;
            for (std::int64_t offset = 0;; offset = info.HeaderStartIndex + 1) {
                matcher.find(area, offset, patterns->patterns(), info, scratch);
                if (!info.Valid) break;
                ++headers;
            }
        }
        benchmark::DoNotOptimize(headers);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
    state.counters["headers"] = static_cast<double>(headers);
}
BENCHMARK(MatchHeaders)->Arg(64)->Unit(benchmark::kMillisecond);

// A message database whose free pages are all zeros: 64 MB of deleted zero-filled blobs (what a
// database that once held large attachments, or was written over, leaves behind). Zero bytes
// read as NULL serial types everywhere, so the search must pass over them at memory speed.
std::filesystem::path ZeroFilledDatabase() {
    static testsupport::TempDir dir;
    static const std::filesystem::path path = [] {
        const auto file = dir / "zero-filled.db";
        auto db = testsupport::FixtureDatabase::FromSchema(file, "sms-ios9.sql");
        db.exec("CREATE TABLE filler(x)");
        db.exec("BEGIN");
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100) "
            "INSERT INTO filler SELECT zeroblob(60000) FROM n");
        db.exec("COMMIT");
        db.exec("DELETE FROM filler");
        db.close();
        return file;
    }();
    return path;
}

void CarveZeroFilledFreePages(benchmark::State& state) {
    Carve<AbstractSqLiteRecovery>(state, ZeroFilledDatabase());
}
BENCHMARK(CarveZeroFilledFreePages)->Unit(benchmark::kMillisecond);

void CarveFile(benchmark::State& state, std::filesystem::path path) {
    Carve<AbstractSqLiteRecovery>(state, path);
}

// The same with the walks split across the WorkPool, as the scan carves messages: wall time
// (the CPU column counts the run's own thread alone). CarveFile is the engine on one thread.
void CarveFileSplit(benchmark::State& state, std::filesystem::path path) {
    Carve<AbstractSqLiteRecovery>(state, path, true);
}

// The yardstick for CarveFile: memchr over the same file's bytes, held in memory, counting one
// byte value so that every byte is passed over.
void MemchrFile(benchmark::State& state, std::filesystem::path path) {
    const Bytes file = testsupport::FileBytes(path);
    std::int64_t found = 0;
    for (auto _ : state) {
        found = 0;
        const std::uint8_t* p = file.data();
        const std::uint8_t* end = p + file.size();
        while (p < end) {
            const void* hit = std::memchr(p, 0xA7, static_cast<std::size_t>(end - p));
            if (!hit) break;
            ++found;
            p = static_cast<const std::uint8_t*>(hit) + 1;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
    state.counters["found"] = static_cast<double>(found);
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* wanted = std::getenv("TORVANE_BENCH_VECTORS"); wanted && *wanted) {
        bool known = false;
        for (const auto vectors : {HeaderMatcher::Vectors::Sse2, HeaderMatcher::Vectors::Avx2,
                                   HeaderMatcher::Vectors::Avx512, HeaderMatcher::Vectors::Avx512Vbmi})
            if (std::strcmp(wanted, VectorsName(vectors)) == 0) {
                HeaderMatcher::useVectors(vectors);
                known = true;
            }
        if (!known) {
            std::cerr << "TORVANE_BENCH_VECTORS: sse2, avx2, avx512 or avx512vbmi\n";
            return 2;
        }
    }
    if (const char* file = std::getenv("TORVANE_BENCH_DB"); file && *file) {
        if (std::filesystem::is_regular_file(file))
        {
            benchmark::RegisterBenchmark("CarveFile", CarveFile, std::filesystem::path(file))
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("MemchrFile", MemchrFile, std::filesystem::path(file))
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("CarveFileSplit", CarveFileSplit,
                                         std::filesystem::path(file))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        else
            std::cerr << "TORVANE_BENCH_DB: no such file: " << file << "\n";
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
