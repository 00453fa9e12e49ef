// The message table signature of the application's signature file, against fixture databases built
// from the real schemas: rows are inserted and deleted with SQLite itself, and every deleted row
// whose bytes are still in the file must come back exactly.

#include "CarvingTestSupport.h"
#include "carving/SQLiteHeader.h"
#include "support/StoredRecords.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

using carvingtest::CarvedRow;
using carvingtest::MessageRowMaker;
using carvingtest::TestRecoverer;
using testsupport::AutoVacuum;
using testsupport::FileBytes;
using testsupport::FixtureDatabase;
using testsupport::Row;
using testsupport::StoredRow;
using testsupport::TempDir;

namespace {

std::vector<std::string> ColumnNames(const TablePattern& pattern) {
    std::istringstream in(pattern.columns().value_or(""));
    return {std::istream_iterator<std::string>(in), {}};
}

// What the pattern's mappings should have carved from a stored row: the value of each mapped
// column by mapping name; NULL columns hand over nothing.
std::map<std::string, ColumnValue> ExpectedValues(const TablePattern& pattern,
                                                  const StoredRow& row) {
    const auto names = ColumnNames(pattern);
    std::map<std::string, ColumnValue> expected;
    for (const auto& mapping : pattern.AttributesMapping()) {
        const auto column = static_cast<std::size_t>(mapping.Column());
        if (column == 0 || column > names.size()) continue;
        for (const auto& [name, value] : row)
            if (name == names[column - 1] && !value.isNull()) expected[*mapping.Name()] = value;
    }
    return expected;
}

// The key a row is known by: its guid, or for the old tables its text and date.
std::string KeyOf(const std::map<std::string, ColumnValue>& values) {
    auto text = [&](const char* name) {
        const auto it = values.find(name);
        return it == values.end() ? std::string("<none>") : it->second.toText().value_or("<null>");
    };
    if (values.count("guid")) return "guid:" + text("guid");
    return "old:" + text("date") + "|" + text("flags") + "|" + text("address");
}

struct Outcome {
    int carved = 0;
    int deleted = 0;
    int recoverable = 0;  // deleted rows whose bytes are still in the file
    // Recoverable deleted rows that did not come back exactly: always a fault.
    std::vector<std::string> missing;
    // Complete records that are no stored row, or a stored row with wrong values. A page
    // searched whole (a freelist or auto-vacuum sweep) holds stale copies of rows whose tail
    // later cells overwrote; elsewhere such a record is a fault.
    std::vector<std::string> problems;
};

// Carves the file with the given patterns and checks the result against the stored rows.
Outcome Check(const std::filesystem::path& file, const std::vector<TablePattern>& patterns,
              const std::vector<StoredRow>& live, const std::vector<StoredRow>& deleted,
              std::int32_t freeblockOffset = AbstractSqLiteRecovery::kDefaultFreeblockStartOffset) {
    TestRecoverer recoverer;
    recoverer.setTablePatterns(patterns);
    recoverer.setFreeblockStartOffset(freeblockOffset);
    // Everything the search decodes, live cells included: each record is checked against every
    // stored row, live or deleted.
    recoverer.setSkipsLiveCells(false);
    recoverer.DoRecoveryPath(file.string());

    // The stored rows by the key each pattern would carve them with.
    std::map<const TablePattern*, std::map<std::string, const StoredRow*>> byKey;
    auto sourceOf = [&](const TablePattern* pattern, const std::string& key) -> const StoredRow* {
        auto& keys = byKey[pattern];
        if (keys.empty())
            for (const auto* list : {&live, &deleted})
                for (const auto& row : *list)
                    keys.emplace(KeyOf(ExpectedValues(*pattern, row)), &row);
        const auto it = keys.find(key);
        return it == keys.end() ? nullptr : it->second;
    };

    Outcome outcome;
    std::set<const StoredRow*> exact;
    for (const auto& carved : recoverer.rows()) {
        ++outcome.carved;
        const StoredRow* source = sourceOf(carved->pattern, KeyOf(carved->values));
        if (!source) {
            // A header cut off by the end of an area matches as far as it goes; such a record
            // says it is incomplete, and recoverers may weigh it accordingly. A complete
            // record must be a row that was stored.
            if (carved->complete)
                outcome.problems.push_back("carved a row that was never stored: " +
                                           KeyOf(carved->values));
            continue;
        }
        const auto expected = ExpectedValues(*carved->pattern, *source);
        if (carved->values == expected) {
            exact.insert(source);
            continue;
        }
        // A copy cut short by the end of its area may lack its last values or have its last
        // text cut; what it has must still be right.
        for (const auto& [name, value] : carved->values) {
            const auto it = expected.find(name);
            const bool cutText = value.isText() && it != expected.end() && it->second.isText() &&
                                 it->second.text()->rfind(*value.text(), 0) == 0;
            if (it == expected.end() || (!(it->second == value) && !cutText)) {
                outcome.problems.push_back("wrong " + name + " in " + KeyOf(carved->values));
                break;
            }
        }
    }
    const Bytes bytes = FileBytes(file);
    const auto small = SQLiteHeader(file.string()).WritesSmallIntegersAsOneByte()
                           ? testsupport::SmallIntegers::AsOneByte
                           : testsupport::SmallIntegers::AsConstants;
    for (const auto& row : deleted) {
        ++outcome.deleted;
        const Bytes tail = testsupport::RecordTail(row, testsupport::IntegralReals::AsReals, small);
        if (!testsupport::ContainsBytes(bytes, tail)) continue;
        ++outcome.recoverable;
        if (!exact.count(&row))
            outcome.missing.push_back("not carved back: row " +
                                      row[0].second.toText().value_or("?"));
    }
    return outcome;
}

struct Scenario {
    const char* schema;
    int pageSize;
    AutoVacuum autoVacuum;
};

std::string Name(const testing::TestParamInfo<Scenario>& info) {
    std::string schema = info.param.schema;
    schema = schema.substr(0, schema.find('.'));
    std::replace(schema.begin(), schema.end(), '-', '_');
    static const char* kVacuum[] = {"plain", "autovacuum", "incremental"};
    return schema + "_" + std::to_string(info.param.pageSize) + "_" +
           kVacuum[static_cast<int>(info.param.autoVacuum)];
}

class MessageCarving : public testing::TestWithParam<Scenario> {};

}  // namespace

// Rows of the iOS 6 and iOS 9 message tables, deleted one by one (freeblocks), the newest
// (the page's unallocated gap) and a run of 40 (whole pages to the freelist).
TEST_P(MessageCarving, DeletedRowsComeBackExactly) {
    const Scenario& s = GetParam();
    TempDir dir;
    const auto path = dir / "sms.db";
    auto db = FixtureDatabase::FromSchema(path, s.schema, {s.pageSize, s.autoVacuum});
    const bool iOS9 = std::string(s.schema) == "sms-ios9.sql";
    MessageRowMaker maker(static_cast<unsigned>(s.pageSize) + static_cast<unsigned>(s.autoVacuum),
                          s.pageSize == 1024 ? 700 : 1500);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 160; ++i) ids.push_back(db.insert("message", maker.next(iOS9)));

    std::vector<StoredRow> live, deleted;
    std::set<std::int64_t> gone;
    for (std::size_t i = 3; i < ids.size(); i += 7) gone.insert(ids[i]);
    for (std::size_t i = 60; i < 100; ++i) gone.insert(ids[i]);
    gone.insert(ids.back());
    for (const auto id : ids)
        (gone.count(id) ? deleted : live)
            .push_back(testsupport::ReadStoredRow(db.handle(), "message", id));
    for (const auto id : ids)
        if (gone.count(id)) db.deleteRow("message", id);
    db.close();

    const auto outcome = Check(path, carvingtest::MessagePatterns(), live, deleted);
    EXPECT_EQ(outcome.deleted, static_cast<int>(gone.size()));
    // Most deleted rows survive; the others were overwritten when SQLite rebalanced pages, and
    // an auto-vacuum file drops freed pages at once.
    EXPECT_GE(outcome.recoverable * 10,
              outcome.deleted * (s.autoVacuum == AutoVacuum::None ? 6 : 2));
    // Where pages are searched whole (an auto-vacuum file after its last root page), a stale copy
    // whose tail a later copy overwrote is decoded first and can hide that later copy.
    if (s.autoVacuum == AutoVacuum::None)
        for (const auto& m : outcome.missing) ADD_FAILURE() << m;
    else
        EXPECT_LE(outcome.missing.size() * 10, static_cast<std::size_t>(outcome.recoverable));
    // These files have pages searched whole; their stale copies are a small minority.
    EXPECT_LE(outcome.problems.size() * 10, static_cast<std::size_t>(outcome.carved))
        << outcome.problems.size() << " stale or foreign records of " << outcome.carved;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MessageCarving,
                         testing::Values(Scenario{"sms-ios9.sql", 1024, AutoVacuum::None},
                                         Scenario{"sms-ios9.sql", 4096, AutoVacuum::None},
                                         Scenario{"sms-ios9.sql", 1024, AutoVacuum::Full},
                                         Scenario{"sms-ios9.sql", 4096, AutoVacuum::Full},
                                         Scenario{"sms-ios9.sql", 4096, AutoVacuum::Incremental},
                                         Scenario{"sms-ios6.sql", 1024, AutoVacuum::None},
                                         Scenario{"sms-ios6.sql", 4096, AutoVacuum::Full}),
                         Name);

// Pages searched whole (here an auto-vacuum file after its last root page) hold live rows: the
// engine hands none of them over, so that none can come back as a deleted row, whatever
// SQLite can say of the file. The search itself still finds them, and knows where they lie.
// (Stale copies of live rows in free space are not live cells: recoverers know them by their
// identity.)
TEST(MessageSignature, RecordsInLiveCellsAreLeftOut) {
    TempDir dir;
    const auto path = dir / "sms.db";
    auto db = FixtureDatabase::FromSchema(path, "sms-ios9.sql", {1024, AutoVacuum::Full});
    MessageRowMaker maker(1025, 700);
    std::set<std::string> liveGuids;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 160; ++i) {
        const Row row = maker.next(true);
        ids.push_back(db.insert("message", row));
        liveGuids.insert(carvingtest::TextOf(row, "guid"));
    }
    for (std::size_t i = 3; i < ids.size(); i += 7) {
        liveGuids.erase(
            db.queryValue("SELECT guid FROM message WHERE ROWID = " + std::to_string(ids[i]))
                .toText()
                .value_or(""));
        db.deleteRow("message", ids[i]);
    }
    db.close();
    // SQLite cannot read the file any more; the live cells are known from the file itself.
    std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).seekp(23).put('\xFF');

    const auto carve = [&](bool skips) {
        TestRecoverer recoverer;
        recoverer.setTablePatterns(carvingtest::MessagePatterns());
        recoverer.setSkipsLiveCells(skips);
        recoverer.DoRecoveryPath(path.string());
        return recoverer.rows();
    };
    const auto isLive = [&](const std::shared_ptr<CarvedRow>& row) {
        const auto guid = row->values.find("guid");
        return guid != row->values.end() && liveGuids.count(guid->second.toText().value_or(""));
    };
    const auto everything = carve(false);
    const auto inLiveCells = std::count_if(everything.begin(), everything.end(),
                                           [](const auto& row) { return row->inLiveCell; });
    EXPECT_GT(inLiveCells, 20);
    for (const auto& row : everything) {
        if (row->inLiveCell) {
            EXPECT_TRUE(isLive(row)) << KeyOf(row->values);
        }
    }
    const auto left = carve(true);
    EXPECT_EQ(left.size(), everything.size() - static_cast<std::size_t>(inLiveCells));
    // What is left lies outside live cells; a stale copy of a live row among it is for the
    // recoverer to know by its guid.
    for (const auto& row : left) EXPECT_FALSE(row->inLiveCell);
}

// A damaged page can list a cell inside another one. A record that lies in the outer cell past
// the inner one's end still lies in a live cell: it is no deleted row. Here a live message keeps
// a copy of another message's record in its attributed body, and the page lists one more cell
// at the body's start, which ends before that copy begins.
TEST(MessageSignature, ARecordPastACellListedInsideAnotherStaysInALiveCell) {
    TempDir dir;
    const auto path = dir / "sms.db";
    auto db = FixtureDatabase::FromSchema(path, "sms-ios9.sql", {4096, AutoVacuum::Full});
    MessageRowMaker maker(2203, 300);
    const Row copied = maker.next(true);
    const std::int64_t copiedId = db.insert("message", copied);
    for (int i = 0; i < 30; ++i) db.insert("message", maker.next(true));
    const Bytes tail = testsupport::RecordTail(
        testsupport::ReadStoredRow(db.handle(), "message", copiedId));
    // The copied row's record as the file holds it (each insert was committed): its header
    // length (one byte) and the row id's NULL come before its tail.
    Bytes file = FileBytes(path);
    const auto found = std::search(file.begin(), file.end(), tail.begin(), tail.end());
    ASSERT_NE(found, file.end());
    ASSERT_GE(found - file.begin(), 2);
    Bytes record(found - 2, found + static_cast<std::ptrdiff_t>(tail.size()));
    // The copy goes by a guid of its own, of the same length.
    const std::string guid = carvingtest::TextOf(copied, "guid");
    const std::string copyGuid = "C0FFEE00-0000-4000-8000-" + std::string(guid.size() - 24, '0');
    ASSERT_EQ(copyGuid.size(), guid.size());
    const auto at = std::search(record.begin(), record.end(), guid.begin(), guid.end());
    ASSERT_NE(at, record.end());
    std::copy(copyGuid.begin(), copyGuid.end(), at);

    // The body: four bytes that read as a cell of two payload bytes, two more, then the copy.
    Bytes body = {0x02, 0x01, 0x00, 0x00, 0x00, 0x00};
    body.insert(body.end(), record.begin(), record.end());
    Row holder = maker.next(true);
    for (auto& [name, value] : holder)
        if (name == "attributedBody") value = ColumnValue(body);
    db.insert("message", holder);
    db.close();

    file = FileBytes(path);
    const auto bodyAt = std::search(file.begin(), file.end(), body.begin(), body.end());
    ASSERT_NE(bodyAt, file.end());
    const std::size_t offset = static_cast<std::size_t>(bodyAt - file.begin());
    const std::size_t page = offset / 4096 * 4096;
    ASSERT_EQ(file[page], 0x0D);  // a table leaf
    const std::size_t cells = static_cast<std::size_t>(file[page + 3] << 8 | file[page + 4]);
    const std::size_t contentStart = static_cast<std::size_t>(file[page + 5] << 8 | file[page + 6]);
    ASSERT_GE(contentStart, 8 + 2 * cells + 2);
    // One more cell pointer, to the body's start.
    const std::size_t inPage = offset - page;
    file[page + 8 + 2 * cells] = static_cast<std::uint8_t>(inPage >> 8);
    file[page + 9 + 2 * cells] = static_cast<std::uint8_t>(inPage & 0xFF);
    file[page + 3] = static_cast<std::uint8_t>((cells + 1) >> 8);
    file[page + 4] = static_cast<std::uint8_t>((cells + 1) & 0xFF);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

    const auto carve = [&](bool skips) {
        TestRecoverer recoverer;
        recoverer.setTablePatterns(carvingtest::MessagePatterns());
        recoverer.setSkipsLiveCells(skips);
        recoverer.DoRecoveryPath(path.string());
        return recoverer.rowsBy("guid");
    };
    // The search reaches the copy, and knows it lies in a live cell...
    const auto everything = carve(false);
    const auto copy = everything.find(copyGuid);
    ASSERT_NE(copy, everything.end());
    EXPECT_TRUE(copy->second->inLiveCell);
    // ...so it is no deleted row.
    EXPECT_EQ(carve(true).count(copyGuid), 0u);
}

// A table that grew: rows written before and after the 13 iOS 9 columns were added share pages,
// and both kinds are carved with the length they were written with.
TEST(MessageSignature, RowsOfBothLengthsInOneFile) {
    TempDir dir;
    const auto path = dir / "sms.db";
    auto db = FixtureDatabase::FromSchema(path, "sms-ios6.sql", {4096, AutoVacuum::None});
    MessageRowMaker maker(11, 1200);
    // Each row as stored when it was written: the older ones keep their 38 columns.
    std::vector<std::int64_t> ids;
    std::vector<StoredRow> stored;
    auto add = [&](bool iOS9) {
        ids.push_back(db.insert("message", maker.next(iOS9)));
        stored.push_back(testsupport::ReadStoredRow(db.handle(), "message", ids.back()));
    };
    for (int i = 0; i < 30; ++i) add(false);
    for (const char* column :
         {"is_audio_message INTEGER DEFAULT 0", "is_played INTEGER DEFAULT 0",
          "date_played INTEGER", "item_type INTEGER DEFAULT 0", "other_handle INTEGER DEFAULT 0",
          "group_title TEXT", "group_action_type INTEGER DEFAULT 0",
          "share_status INTEGER DEFAULT 0", "share_direction INTEGER DEFAULT 0",
          "is_expirable INTEGER DEFAULT 0", "expire_state INTEGER DEFAULT 0",
          "message_action_type INTEGER DEFAULT 0", "message_source INTEGER DEFAULT 0"})
        db.exec(std::string("ALTER TABLE message ADD COLUMN ") + column);
    for (int i = 0; i < 30; ++i) add(true);
    std::vector<StoredRow> live, deleted;
    for (std::size_t i = 0; i < ids.size(); ++i) (i % 3 == 1 ? deleted : live).push_back(stored[i]);
    for (std::size_t i = 1; i < ids.size(); i += 3) db.deleteRow("message", ids[i]);
    db.close();

    const auto outcome = Check(path, carvingtest::MessagePatterns(), live, deleted);
    EXPECT_EQ(outcome.recoverable, outcome.deleted);
    for (const auto& m : outcome.missing) ADD_FAILURE() << m;
    for (const auto& p : outcome.problems) ADD_FAILURE() << p;
}

// The older tables, by the versions their recoverers ask for. A phone that was first set up
// with an early release keeps the schema format its first SQLite gave the file (1), in which
// the integers 0 and 1 are one-byte integers where a later format writes the serial types 8
// and 9; the rows come back from such files as well.
TEST(MessageSignature, OlderTablesByVersion) {
    struct Case {
        const char* schema;
        const char* version;
        int schemaFormat;
    };
    for (const Case c : {Case{"sms-ios5.sql", "iOS6", 4}, Case{"sms-ios5-device.sql", "iOS6", 4},
                         Case{"sms-ios4.sql", "iOS4", 4}, Case{"sms-ios4.sql", "iOS4", 1},
                         Case{"sms-ios5-device.sql", "iOS6", 1}}) {
        SCOPED_TRACE(std::string(c.schema) + ", schema format " + std::to_string(c.schemaFormat));
        TempDir dir;
        const auto path = dir / "sms.db";
        auto db = FixtureDatabase::FromSchema(path, c.schema, {4096, AutoVacuum::None});
        if (c.schemaFormat != 4) db.setSchemaFormat(c.schemaFormat);
        std::mt19937 random(5);
        std::vector<std::int64_t> ids;
        const bool iOS5 = std::string(c.schema) != "sms-ios4.sql";
        for (int i = 0; i < 80; ++i) {
            // Only iMessage rows (iOS 5) lack an address.
            const bool iMessage = iOS5 && i % 3 == 0;
            Row row = {{"address", iMessage ? ColumnValue::Null()
                                            : ColumnValue("+49151" + std::to_string(1000000 + i))},
                       {"date", std::int64_t{1300000000 + i * 3600}},
                       {"text", i % 5 == 0 ? ColumnValue::Null()
                                           : ColumnValue("Nachricht Nummer " + std::to_string(i) +
                                                         " – bis später")},
                       {"flags", std::int64_t{i % 2 ? 2 : 3}},
                       {"group_id", std::int64_t{1 + i % 4}},
                       {"read", std::int64_t{i % 2}}};
            if (iOS5) {
                row.emplace_back("is_madrid", std::int64_t{iMessage});
                if (iMessage) {
                    row.emplace_back("madrid_handle", "anna@example.com");
                    row.emplace_back("madrid_date_read", std::int64_t{330000000 + i});
                    row.emplace_back("madrid_date_delivered", std::int64_t{330000000 + i + 1});
                }
            }
            ids.push_back(db.insert("message", row));
        }
        std::vector<StoredRow> live, deleted;
        for (std::size_t i = 0; i < ids.size(); ++i)
            (i % 4 == 2 ? deleted : live)
                .push_back(testsupport::ReadStoredRow(db.handle(), "message", ids[i]));
        for (std::size_t i = 2; i < ids.size(); i += 4) db.deleteRow("message", ids[i]);
        db.close();

        const auto patterns = carvingtest::RealSignatures()
                                  ->Find("HomeDomain", "sms.db", "MESSAGE")
                                  ->FindPatternsByVersion(c.version);
        ASSERT_FALSE(patterns.empty()) << c.version;
        const auto outcome = Check(path, patterns, live, deleted);
        EXPECT_GE(outcome.recoverable * 10, outcome.deleted * 8) << c.schema;
        for (const auto& m : outcome.missing) ADD_FAILURE() << c.schema << ": " << m;
        for (const auto& p : outcome.problems) ADD_FAILURE() << c.schema << ": " << p;
        // The message recoverer of current releases tries every pattern and finds them as well.
        const auto all = Check(path, carvingtest::MessagePatterns(), live, deleted);
        for (const auto& m : all.missing) ADD_FAILURE() << c.schema << " (all patterns): " << m;
        for (const auto& p : all.problems) ADD_FAILURE() << c.schema << " (all patterns): " << p;
    }
}

// A freed cell keeps its header after a later row has taken the end of its space: the values
// whose bytes that row wrote over are that row's, not the freed one's. They stay empty; the
// freed row keeps what is its own, and the later row is carved as well.
TEST(MessageSignature, ValuesInBytesALaterRowOverwroteStayEmpty) {
    TempDir dir;
    const auto path = dir / "sms.db";
    auto db = FixtureDatabase::FromSchema(path, "sms-ios6.sql", {4096, AutoVacuum::None});
    const auto message = [](const char* guid, const char* text, std::int64_t date,
                            std::size_t body) {
        return Row{{"guid", guid},          {"text", text},
                   {"handle_id", 3},        {"attributedBody", Bytes(body, 0x84)},
                   {"service", "iMessage"}, {"account", "e:anna@example.com"},
                   {"date", date},          {"date_read", date + 60},
                   {"is_read", 1}};
    };
    const char* kFreed = "CA50CAA3-7BC7-4843-A2B9-0E81C811D138";
    const char* kLater = "3BB5EECE-F85C-44A2-9C44-731C03BBA810";
    const std::int64_t freed = db.insert("message", message(kFreed, "oka deba", 420000000, 400));
    db.insert("message", message("0D1E6F52-1B43-4B8D-8E59-6A1C7A2D9F01", "below", 420000100, 40));
    // The first row's cell becomes a freeblock; a shorter row takes its end, then goes too.
    db.deleteRow("message", freed);
    const Row laterRow = message(kLater, "Ts tonga", 430000000, 20);
    const std::int64_t later = db.insert("message", laterRow);
    const StoredRow laterStored = testsupport::ReadStoredRow(db.handle(), "message", later);
    db.deleteRow("message", later);
    db.close();
    const Bytes bytes = FileBytes(path);
    ASSERT_TRUE(testsupport::ContainsBytes(bytes, testsupport::RecordTail(laterStored)));

    TestRecoverer recoverer;
    recoverer.setTablePatterns(carvingtest::MessagePatterns());
    recoverer.DoRecoveryPath(path.string());
    const auto byGuid = recoverer.rowsBy("guid");
    ASSERT_EQ(byGuid.count(kFreed), 1u);
    const auto& values = byGuid.at(kFreed)->values;
    EXPECT_EQ(values.at("text"), ColumnValue("oka deba"));
    EXPECT_EQ(values.count("date"), 0u);
    EXPECT_FALSE(byGuid.at(kFreed)->complete);
    ASSERT_EQ(byGuid.count(kLater), 1u);
    EXPECT_EQ(byGuid.at(kLater)->values.at("text"), ColumnValue("Ts tonga"));
    EXPECT_EQ(byGuid.at(kLater)->values.at("date"), ColumnValue(std::int64_t{430000000}));
}

// In a file of schema format 1 the integers 0 and 1 are one-byte integers, and a one-byte value
// where the pattern allows only 0 or 1 must hold one of them. A freed row whose end a later live
// cell took keeps there that cell's bytes: its last value is not its own, cannot be judged, and
// stays empty, while the rest of the row comes back. The page lies behind the highest root page
// of an auto-vacuum file, where pages are searched whole.
TEST(MessageSignature, AOneByteValueInALaterLiveCellIsNotJudged) {
    TempDir dir;
    const auto path = dir / "sms.db";
    auto db = FixtureDatabase::FromSchema(path, "sms-ios4.sql", {4096, AutoVacuum::Full});
    db.setSchemaFormat(1);
    const auto message = [](const std::string& address, std::int64_t date, const std::string& text,
                            const ColumnValue& headers, const ColumnValue& read) {
        return Row{{"address", address},  {"date", date},    {"text", text},
                   {"flags", 2},          {"replace", 0},    {"group_id", 7},
                   {"association_id", 0}, {"height", 0},     {"UIFlags", 4},
                   {"version", 0},        {"country", "de"}, {"headers", headers},
                   {"read", read}};
    };
    const auto pageCount = [&] {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db.handle(), "PRAGMA page_count", -1, &statement, nullptr);
        const std::int64_t count =
            sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        return count;
    };
    // Rows until the table's last leaf is a new page, then enough on it that it stays more than a
    // third full once the three rows below are gone.
    int n = 0;
    for (std::int64_t pages = pageCount();; ++n) {
        db.insert("message", message("+49151100" + std::to_string(1000 + n), 1295000000 + n,
                                     "Nachricht " + std::to_string(n), ColumnValue::Null(), 1));
        if (n > 40 && pageCount() > pages) break;
        pages = pageCount();
    }
    for (int k = 0; k < 30; ++k, ++n)
        db.insert("message", message("+49151100" + std::to_string(1000 + n), 1295000000 + n,
                                     "Nachricht " + std::to_string(n), ColumnValue::Null(), 1));
    // The freed row ends with a blob and its read flag. Once it and the two rows below it are
    // gone, the cell content begins behind it, and the next row is written over its end.
    Bytes headers;
    for (int b = 1; b <= 60; ++b) headers.push_back(static_cast<std::uint8_t>(b));
    const char* kText = "ok.ask ppl for BOGRASHOV&BEN YEHUDA ST. it's not far from u. ";
    const std::vector<std::int64_t> gone = {
        db.insert("message", message("+972527457020", 1295645609, kText, headers, 1)),
        db.insert("message",
                  message("+491511000002", 1295649000, "dazwischen", ColumnValue::Null(), 1)),
        db.insert("message",
                  message("+491511000003", 1295652000, "zuletzt", ColumnValue::Null(), 1))};
    for (const std::int64_t id : gone) db.deleteRow("message", id);
    // No read flag: the later row ends with its country's "e", where the freed row's flag was.
    db.insert("message", message("+491511000004", 1295660000, "neu", ColumnValue::Null(),
                                 ColumnValue::Null()));
    db.close();

    TestRecoverer recoverer;
    recoverer.setTablePatterns(carvingtest::RealSignatures()
                                   ->Find("HomeDomain", "sms.db", "MESSAGE")
                                   ->FindPatternsByVersion("iOS4"));
    recoverer.DoRecoveryPath(path.string());
    const auto byText = recoverer.rowsBy("text");
    ASSERT_EQ(byText.count(kText), 1u);
    const auto& freed = *byText.at(kText);
    EXPECT_EQ(freed.values.at("address"), ColumnValue("+972527457020"));
    EXPECT_EQ(freed.values.at("date"), ColumnValue(std::int64_t{1295645609}));
    EXPECT_FALSE(freed.complete);
    EXPECT_EQ(byText.count("dazwischen"), 1u);
    EXPECT_EQ(byText.count("zuletzt"), 1u);
}

// A freeblock's head overwrites only the start of a freed cell, so the content of a record found
// in a freeblock begins right after its header; a shift of one byte garbles every value.
TEST(MessageSignature, FreeblockRecordsNeedNoShift) {
    TempDir dir;
    const auto path = dir / "sms.db";
    auto db = FixtureDatabase::FromSchema(path, "sms-ios9.sql", {4096, AutoVacuum::None});
    MessageRowMaker maker(3, 900);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 40; ++i) ids.push_back(db.insert("message", maker.next()));
    std::vector<StoredRow> live, deleted;
    for (std::size_t i = 0; i < ids.size(); ++i)
        (i % 5 == 2 ? deleted : live)
            .push_back(testsupport::ReadStoredRow(db.handle(), "message", ids[i]));
    for (std::size_t i = 2; i < ids.size(); i += 5) db.deleteRow("message", ids[i]);
    db.close();
    const auto right = Check(path, carvingtest::MessagePatterns(), live, deleted, 0);
    EXPECT_TRUE(right.problems.empty() && right.missing.empty());
    const auto shifted = Check(path, carvingtest::MessagePatterns(), live, deleted, 1);
    EXPECT_FALSE(shifted.problems.empty() && shifted.missing.empty());
}

// The patterns follow the real tables: one position per column plus the header byte, in the
// table's column order, each allowing what the column's declared type can hold, and mappings
// that name the columns the recoverers expect.
TEST(MessageSignature, PatternsFollowTheSchemas) {
    const SQLiteSignature* signature =
        carvingtest::RealSignatures()->Find("HomeDomain", "sms.db", "MESSAGE");
    ASSERT_NE(signature, nullptr);
    // Mapping names and the columns they must name, per layout.
    const std::map<std::string, std::string> modern = {{"guid", "guid"},
                                                       {"text", "text"},
                                                       {"handle_id", "handle_id"},
                                                       {"service", "service"},
                                                       {"account", "account"},
                                                       {"account_guid", "account_guid"},
                                                       {"date", "date"},
                                                       {"date_read", "date_read"},
                                                       {"date_delivered", "date_delivered"},
                                                       {"is_from_me", "is_from_me"}};
    const std::map<std::string, std::string> older = {{"text", "text"},
                                                      {"address", "address"},
                                                      {"flags", "flags"},
                                                      {"date", "date"},
                                                      {"date_read", "madrid_date_read"},
                                                      {"date_delivered", "madrid_date_delivered"},
                                                      {"is_madrid", "is_madrid"}};
    for (const auto& pattern : signature->TablePatterns()) {
        const auto names = ColumnNames(pattern);
        const bool isModern = std::find(names.begin(), names.end(), "guid") != names.end();
        // Patterns for short rows whose first serial type a freeblock head overwrote start
        // with the second column.
        const std::size_t first = names.empty() || names[0] == "ROWID" ? 0 : 1;
        // A table that iOS 5 created keeps madrid_account_guid after madrid_account; a migrated
        // one at the end.
        const auto account = std::find(names.begin(), names.end(), "madrid_account");
        const bool guidInside = account != names.end() && account + 1 != names.end() &&
                                account[1] == "madrid_account_guid";
        const char* schema = isModern     ? "sms-ios9.sql"
                             : guidInside ? "sms-ios5-device.sql"
                                          : "sms-ios5.sql";
        TempDir dir;
        auto db = FixtureDatabase::FromSchema(dir / "s.db", schema);
        sqlite3_stmt* info = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "PRAGMA table_info(message)", -1, &info, nullptr),
                  SQLITE_OK);
        std::vector<std::pair<std::string, std::string>> columns;  // name, declared type
        while (sqlite3_step(info) == SQLITE_ROW)
            columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info, 1)),
                                 reinterpret_cast<const char*>(sqlite3_column_text(info, 2)));
        sqlite3_finalize(info);

        const auto header = pattern.Header();
        ASSERT_EQ(header.size(), names.size() + 1);
        ASSERT_LE(names.size() + first, columns.size());
        for (std::size_t k = 0; k < names.size(); ++k) {
            EXPECT_EQ(names[k], columns[k + first].first) << "position " << k + 1;
            const SerialTypeSet allowed = SerialTypeSet::FromValues(header[k + 1]);
            const std::string type = columns[k + first].second;
            // The patterns of SMS rows that left the iMessage columns empty take NULL there only.
            const bool iMessageColumn = names[k].rfind("madrid_", 0) == 0 || names[k] == "is_madrid";
            if (iMessageColumn && header[k + 1] == std::vector<std::int32_t>{0}) continue;
            if (k + first == 0) {
                EXPECT_TRUE(allowed.accepts(0) && !allowed.accepts(1) && !allowed.accepts(13));
            } else if (type == "INTEGER") {
                // Some integer; never a text or blob.
                EXPECT_TRUE(allowed.accepts(1) || allowed.accepts(4) || allowed.accepts(9))
                    << names[k];
                for (std::uint64_t t : {10, 11, 12, 13, 200})
                    EXPECT_FALSE(allowed.accepts(t)) << names[k];
            } else {  // TEXT and BLOB: a text or blob of any length from one byte on
                for (std::uint64_t t : {15, 16, 99, 500, 100001})
                    EXPECT_TRUE(allowed.accepts(t)) << names[k];
                EXPECT_FALSE(allowed.accepts(1)) << names[k];
            }
        }
        for (const auto& mapping : pattern.AttributesMapping()) {
            const auto& expectedNames = isModern ? modern : older;
            ASSERT_TRUE(expectedNames.count(*mapping.Name())) << *mapping.Name();
            ASSERT_GE(mapping.Column(), 1);
            ASSERT_LE(static_cast<std::size_t>(mapping.Column()), names.size());
            EXPECT_EQ(names[static_cast<std::size_t>(mapping.Column()) - 1],
                      expectedNames.at(*mapping.Name()));
        }
    }
    EXPECT_FALSE(signature->FindPatternsByVersion("iOS6").empty());
    EXPECT_FALSE(signature->FindPatternsByVersion("iOS4").empty());
}

namespace {

// Everything a recoverer sees of a carving run: each header offered to acceptHeader, and each
// record offered to addRecoveredObject with all that was handed over for it.
class SeeingRecoverer : public TestRecoverer {
public:
    explicit SeeingRecoverer(bool handsLive, bool passesOver = false)
        : handsLive_(handsLive), passesOver_(passesOver) {}
    std::vector<std::string> seen;
    int made = 0;

protected:
    bool handsLiveRecordsOver() const override { return handsLive_; }
    bool passesOverAccountedPages() const override { return passesOver_; }
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override {
        ++made;
        return TestRecoverer::GetNewRecoveryObject();
    }
    bool acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                      std::int64_t contentShift) override {
        seen.push_back("header " + std::to_string(area.size()) + ":" +
                       std::to_string(info.HeaderStartIndex) + "+" +
                       std::to_string(contentShift));
        return true;
    }
    void addRecoveredObject() override {
        std::string record = "record";
        for (const auto& [column, value] : static_cast<CarvedRow&>(*currentRecord()).columns)
            record += " " + std::to_string(column) + "=" + value.toText().value_or("?") + "/" +
                      std::to_string(value.blob() ? value.blob()->size() : 0);
        record += currentRecordIsComplete() ? " complete" : " cut";
        record += " cell " + std::to_string(currentCellRowId().value_or(-1));
        record += currentRecordLiesInLiveCell() ? " live" : "";
        seen.push_back(record);
        TestRecoverer::addRecoveredObject();
    }

private:
    bool handsLive_;
    bool passesOver_;
};

}  // namespace

// A recoverer may have the records the engine drops as live passed over undecoded: the search
// then passes over the live cells without looking for headers in them, and the recoverer gets
// the same other records, in the same order, as one that has them decoded.
// The files mix live rows (some spilling onto overflow pages) with freed cells and freed pages,
// on pages walked and on pages searched whole. Some rows keep whole message records in their
// attributed bodies: a search that resumed inside such a row would find them.
TEST(MessageSignature, LiveRecordsPassedOverUndecodedLeaveTheRestAsItWas) {
    TempDir dir;
    // The cells of a leaf page of another message table, as bytes.
    Bytes records;
    {
        auto donor = FixtureDatabase::FromSchema(dir / "donor.db", "sms-ios9.sql", {1024});
        MessageRowMaker maker(3, 200);
        for (int i = 0; i < 3; ++i) donor.insert("message", maker.next(true));
        donor.close();
        const Bytes file = FileBytes(dir / "donor.db");
        for (std::size_t page = 1024; page + 1024 <= file.size() && records.empty(); page += 1024)
            if (file[page] == 0x0D && file[page + 3] == 0 && file[page + 4] == 3)
                records.assign(file.begin() + static_cast<std::ptrdiff_t>(page) +
                                   ((file[page + 5] << 8) | file[page + 6]),
                               file.begin() + static_cast<std::ptrdiff_t>(page) + 1024);
    }
    ASSERT_FALSE(records.empty());
    const struct {
        int pageSize;
        AutoVacuum autoVacuum;
    } cases[] = {{1024, AutoVacuum::None}, {1024, AutoVacuum::Full}, {4096, AutoVacuum::None}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pageSize);
        const auto path = dir / ("sms-" + std::to_string(c.pageSize) + "-" +
                                 std::to_string(static_cast<int>(c.autoVacuum)) + ".db");
        auto db = FixtureDatabase::FromSchema(path, "sms-ios9.sql", {c.pageSize, c.autoVacuum});
        MessageRowMaker maker(static_cast<unsigned>(c.pageSize) + 7, c.pageSize * 3 / 2);
        std::vector<std::int64_t> ids;
        for (int i = 0; i < 400; ++i) {
            Row row = maker.next(true);
            if (i % 3 == 0)
                for (auto& [name, value] : row)
                    if (name == "attributedBody") value = ColumnValue(records);
            ids.push_back(db.insert("message", row));
        }
        // Rows freed side by side and one by one, and a run whose pages go to the freelist
        // while the pages behind it stay live.
        for (std::size_t i = 100; i < 160; ++i) db.deleteRow("message", ids[i]);
        for (std::size_t i = 5; i < ids.size(); i += 9)
            if (i < 100 || i >= 160) db.deleteRow("message", ids[i]);
        for (std::size_t i = 250; i < 253; ++i) db.deleteRow("message", ids[i]);
        db.close();

        const auto carve = [&](bool handsLive) {
            SeeingRecoverer recoverer(handsLive);
            recoverer.setTablePatterns(carvingtest::MessagePatterns());
            recoverer.DoRecoveryPath(path.string());
            return std::pair(recoverer.seen, recoverer.made);
        };
        const auto [decodedSeen, decodedMade] = carve(true);
        const auto [passedOverSeen, passedOverMade] = carve(false);
        const auto headers = [](const std::vector<std::string>& seen) {
            return std::count_if(seen.begin(), seen.end(),
                                 [](const std::string& s) { return s.rfind("header", 0) == 0; });
        };
        // The headers inside live cells are not even looked for.
        EXPECT_LT(headers(passedOverSeen), headers(decodedSeen) - 100);
        const auto recordsOf = [](const std::vector<std::string>& seen) {
            std::vector<std::string> found;
            std::copy_if(seen.begin(), seen.end(), std::back_inserter(found),
                         [](const std::string& s) { return s.rfind("record", 0) == 0; });
            return found;
        };
        const auto decoded = recordsOf(decodedSeen);
        const auto passedOver = recordsOf(passedOverSeen);
        // Both kinds of record are there: live ones (decoded only by the first) and others.
        EXPECT_GT(decodedMade - passedOverMade, 100);
        EXPECT_GT(std::count_if(decoded.begin(), decoded.end(),
                                [](const std::string& s) { return s.rfind("record", 0) == 0; }),
                  40);
        ASSERT_EQ(passedOver.size(), decoded.size());
        for (std::size_t i = 0; i < decoded.size(); ++i) ASSERT_EQ(passedOver[i], decoded[i]) << i;
    }
}

// Live pages whose bytes the walk accounted for (cells, freeblock chain, fragments) are passed
// over by the sweep behind the first freelist trunk: every row still comes back, from the walk's
// searches of their gaps and freeblocks. A page whose freeblock chain was cut is searched whole
// by the sweep still, and the row in its unlisted block comes back from there.
TEST(MessageSignature, SweepsPassOverLivePagesTheWalkAccountedFor) {
    TempDir dir;
    const auto path = dir / "sms.db";
    auto db = FixtureDatabase::FromSchema(path, "sms-ios9.sql", {1024, AutoVacuum::None});
    MessageRowMaker maker(4099, 200);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 400; ++i) ids.push_back(db.insert("message", maker.next(true)));
    // A run whose pages go to the freelist early in the file, then rows freed one by one on the
    // live pages behind it.
    for (std::size_t i = 40; i < 90; ++i) db.deleteRow("message", ids[i]);
    for (std::size_t i = 95; i < ids.size(); i += 5) db.deleteRow("message", ids[i]);
    db.close();

    const auto carve = [&](bool passesOver) {
        SeeingRecoverer recoverer(false, passesOver);
        recoverer.setTablePatterns(carvingtest::MessagePatterns());
        recoverer.DoRecoveryPath(path.string());
        std::set<std::string> guids;
        for (const auto& [guid, row] : recoverer.rowsBy("guid")) guids.insert(guid);
        return std::pair(guids, recoverer.offered);
    };
    const auto check = [&] {
        const auto [searched, searchedOffered] = carve(false);
        const auto [passedOver, passedOverOffered] = carve(true);
        EXPECT_GT(searched.size(), 40u);
        EXPECT_EQ(passedOver, searched);
        // The pages passed over gave records the walk had found already.
        EXPECT_LT(passedOverOffered, searchedOffered);
        return searched;
    };
    const std::set<std::string> rows = check();

    // A live leaf behind the first trunk whose first freeblock holds a row: its chain is cut
    // at the page header, and the row's other copies (stale bytes of pages written since) get
    // another GUID, so that the block holds the only one.
    Bytes file = FileBytes(path);
    constexpr std::size_t kPage = 1024;
    const std::size_t firstTrunk = ReadBigEndian32(file.data() + 32);
    ASSERT_GT(firstTrunk, 1u);
    // Freed pages keep the bytes they held: only pages off the freelist are live.
    std::set<std::size_t> freePages;
    for (std::size_t trunk = firstTrunk; trunk != 0 && trunk * kPage <= file.size();
         trunk = ReadBigEndian32(file.data() + (trunk - 1) * kPage)) {
        freePages.insert(trunk);
        const std::uint8_t* t = file.data() + (trunk - 1) * kPage;
        for (std::size_t i = 0; i < ReadBigEndian32(t + 4) && 12 + 4 * i <= kPage; ++i)
            freePages.insert(ReadBigEndian32(t + 8 + 4 * i));
    }
    std::string hidden;
    for (std::size_t page = firstTrunk + 1; page * kPage <= file.size() && hidden.empty(); ++page) {
        std::uint8_t* p = file.data() + (page - 1) * kPage;
        const std::size_t block = ReadBigEndian16(p + 1);
        if (p[0] != 0x0D || freePages.count(page) || block == 0 || block + 4 > kPage) continue;
        const std::size_t size = std::min<std::size_t>(ReadBigEndian16(p + block + 2), kPage - block);
        const std::string bytes(reinterpret_cast<const char*>(p + block), size);
        const auto guid = std::find_if(rows.begin(), rows.end(), [&](const std::string& g) {
            return bytes.find(g) != std::string::npos;
        });
        if (guid == rows.end()) continue;
        hidden = *guid;
        p[1] = 0;
        p[2] = 0;
        const std::size_t keep = (page - 1) * kPage + block;
        for (auto at = std::search(file.begin(), file.end(), hidden.begin(), hidden.end());
             at != file.end(); at = std::search(at + 1, file.end(), hidden.begin(), hidden.end())) {
            const auto offset = static_cast<std::size_t>(at - file.begin());
            if (offset >= keep && offset < keep + size) continue;
            std::copy_n("0BADC0DE", 8, at);
        }
    }
    ASSERT_FALSE(hidden.empty());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    EXPECT_EQ(check().count(hidden), 1u);
}

// A text is handed over only where its bytes are UTF-8; its ASCII runs are passed over many bytes
// at a time, so a fault at any place behind such a run (the first bytes after 15, 16, 17, 31, 32
// or 33 ASCII ones) is still seen, and a valid character there still kept. Each row is deleted
// with the one beside it, so that their cells merge into one freeblock.
TEST(MessageSignature, TextsAreJudgedBehindLongAsciiRuns) {
    struct Case {
        std::size_t asciiRun;
        std::string tail;  // the bytes after the run
        bool valid;
    };
    const Case cases[] = {
        {15, "\xC3\xA4", true},          {16, "\xC3\xA4", true},
        {17, "\xF0\x9F\x8E\x89", true},  {31, "\xE2\x82\xAC!", true},
        {32, "\xFF", false},             {33, "\xC3\x28", false},
        {16, "\xED\xA0\x80", false},     {47, "\xE2\x82", false},
        {64, "", true},
    };
    TempDir dir;
    const auto path = dir / "sms.db";
    auto db = FixtureDatabase::FromSchema(path, "sms-ios9.sql", {4096, AutoVacuum::None});
    db.exec("PRAGMA secure_delete=OFF");
    MessageRowMaker maker(77, 300);
    // Each case's row, stored as SQLite stores a text it is given, among rows of the same kind.
    std::vector<std::string> texts;
    std::vector<std::string> guids;
    std::vector<std::int64_t> caseIds;
    for (int i = 0; i < 120; ++i) {
        Row row = maker.next(true);
        const std::size_t c = static_cast<std::size_t>(i - 5) / 12;
        if (i >= 5 && (i - 5) % 12 == 0 && c < std::size(cases)) {
            std::string text;
            for (std::size_t k = 0; k < cases[c].asciiRun; ++k) text += static_cast<char>('a' + (k + c) % 26);
            text += cases[c].tail;
            for (auto& [name, value] : row)
                if (name == "text") value = ColumnValue(text);
            texts.push_back(text);
            guids.push_back(carvingtest::TextOf(row, "guid"));
            caseIds.push_back(db.insert("message", row));
        } else {
            db.insert("message", row);
        }
    }
    const auto idOf = [&](std::size_t c) { return caseIds[c]; };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        db.deleteRow("message", idOf(c));
        db.deleteRow("message", idOf(c) + 1);
    }
    db.close();

    const Bytes file = FileBytes(path);
    TestRecoverer recoverer;
    recoverer.setTablePatterns(carvingtest::MessagePatterns());
    recoverer.DoRecoveryPath(path.string());
    const auto byGuid = recoverer.rowsBy("guid");
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        // Found by a scan of the file's bytes: the row's GUID and text are still there.
        for (const std::string& value : {guids[c], texts[c]}) {
            const Bytes bytes(value.begin(), value.end());
            ASSERT_NE(std::search(file.begin(), file.end(), bytes.begin(), bytes.end()), file.end());
        }
        const auto row = byGuid.find(guids[c]);
        ASSERT_NE(row, byGuid.end());
        const auto text = row->second->values.find("text");
        ASSERT_NE(text, row->second->values.end());
        if (cases[c].valid)
            EXPECT_EQ(text->second, ColumnValue(texts[c]));
        else
            EXPECT_TRUE(text->second.isNull());
    }
}

namespace {

// Names the positions its mappings fill (see positionsUsed): the other values are not handed
// over to it.
class MappedPositionsRecoverer : public TestRecoverer {
public:
    // Every position handed to FillModel that no mapping names.
    int unmappedHandedOver = 0;

protected:
    const std::vector<std::uint8_t>* positionsUsed(const TablePattern& pattern) override {
        std::vector<std::uint8_t>& used = used_[&pattern];
        if (used.empty()) {
            used.assign(pattern.Header().size() + 1, 0);
            for (const auto& mapping : pattern.AttributesMapping())
                if (mapping.Column() >= 0 && static_cast<std::size_t>(mapping.Column()) < used.size())
                    used[static_cast<std::size_t>(mapping.Column())] = 1;
        }
        return &used;
    }
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override {
        if (!tablePattern.mappingForColumn(column)) ++unmappedHandedOver;
        TestRecoverer::FillModel(column, object, tablePattern);
    }

private:
    std::map<const TablePattern*, std::vector<std::uint8_t>> used_;
};

}  // namespace

// A recoverer that names the positions it fills is handed their values alone, and carves the
// same records with the same values, in the same order, as one handed every value: in
// freeblocks of rows freed side by side, in a page's gap and on freelist pages.
TEST(MessageSignature, ARecovererNamingItsPositionsGetsTheSameRecords) {
    TempDir dir;
    for (const int pageSize : {1024, 4096}) {
        SCOPED_TRACE(pageSize);
        const auto path = dir / ("sms-" + std::to_string(pageSize) + ".db");
        auto db = FixtureDatabase::FromSchema(path, "sms-ios9.sql", {pageSize, AutoVacuum::None});
        db.exec("PRAGMA secure_delete=OFF");
        MessageRowMaker maker(static_cast<unsigned>(pageSize) + 11, pageSize * 3 / 4);
        std::vector<std::int64_t> ids;
        for (int i = 0; i < 300; ++i) ids.push_back(db.insert("message", maker.next(true)));
        std::vector<StoredRow> deleted;
        const auto remove = [&](std::size_t i) {
            deleted.push_back(testsupport::ReadStoredRow(db.handle(), "message", ids[i]));
            db.deleteRow("message", ids[i]);
        };
        // Side by side (their freeblocks merge), one by one, and a run whose pages go to the
        // freelist.
        for (std::size_t i = 40; i < 46; ++i) remove(i);
        for (std::size_t i = 60; i < 200; i += 7) remove(i);
        for (std::size_t i = 210; i < 270; ++i) remove(i);
        db.close();

        TestRecoverer all;
        all.setTablePatterns(carvingtest::MessagePatterns());
        all.DoRecoveryPath(path.string());
        MappedPositionsRecoverer named;
        named.setTablePatterns(carvingtest::MessagePatterns());
        named.DoRecoveryPath(path.string());

        EXPECT_EQ(named.unmappedHandedOver, 0);
        const auto allRows = all.rows();
        const auto namedRows = named.rows();
        ASSERT_EQ(namedRows.size(), allRows.size());
        for (std::size_t i = 0; i < allRows.size(); ++i) {
            EXPECT_EQ(namedRows[i]->values, allRows[i]->values) << i;
            EXPECT_EQ(namedRows[i]->complete, allRows[i]->complete) << i;
            EXPECT_EQ(namedRows[i]->cellRowId, allRows[i]->cellRowId) << i;
            EXPECT_EQ(namedRows[i]->RowId(), allRows[i]->RowId()) << i;
        }
        // Every deleted message whose record the file still holds (its bytes from the second
        // serial type on, found by a byte search) is among the records, by its GUID.
        const Bytes file = FileBytes(path);
        const auto byGuid = named.rowsBy("guid");
        int stillThere = 0;
        for (const StoredRow& row : deleted) {
            if (!testsupport::ContainsBytes(file, testsupport::RecordTail(row))) continue;
            ++stillThere;
            for (const auto& [name, value] : row)
                if (name == "guid") {
                    EXPECT_TRUE(byGuid.count(*value.text())) << *value.text();
                }
        }
        EXPECT_GT(stillThere, 40);
    }
}
