#include "carving/BTreePage.h"
#include "carving/IndexCells.h"
#include "carving/SQLiteUtils.h"

#include "support/FixtureDatabase.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::FixtureDatabase;
using testsupport::TempDir;

namespace {

// A value as a failure message shows it.
std::string Shown(const ColumnValue& value) {
    if (value.isNull()) return "NULL";
    if (value.isBlob()) return "blob(" + std::to_string(value.blob()->size()) + ")";
    if (value.isText()) return "'" + *value.text() + "'";
    return *value.toText();
}

std::vector<std::string> Shown(const std::vector<ColumnValue>& values) {
    std::vector<std::string> shown;
    for (const auto& value : values) shown.push_back(Shown(value));
    return shown;
}

// A database file built by SQLite, read back whole, with the root page of one of its indexes.
struct IndexFile {
    int pageSize = 0;
    int textEncoding = 1;
    std::int64_t root = 0;
    Bytes bytes;
    // The index's entries as SQLite reads them, in the index's order, the row id last.
    std::vector<std::vector<ColumnValue>> expected;

    std::int64_t pages() const { return static_cast<std::int64_t>(bytes.size()) / pageSize; }
    ByteView page(std::int64_t number) const {
        return ByteView(bytes).subspan(static_cast<std::size_t>((number - 1) * pageSize),
                                       static_cast<std::size_t>(pageSize));
    }
    IndexCells::PageReader reader() const {
        return [this](std::int64_t number, std::vector<std::uint8_t>& into) {
            if (number < 1 || number > pages()) return false;
            const ByteView found = page(number);
            into.assign(found.begin(), found.end());
            return true;
        };
    }
};

// Builds the file: makes the schema, fills it, reads the index's root page and its entries
// (`entries`: a query of the indexed columns and the row id in the index's order).
IndexFile Build(const fs::path& path, std::string_view schema, testsupport::DatabaseOptions options,
                const std::function<void(FixtureDatabase&)>& fill, const std::string& index,
                const std::string& entries) {
    IndexFile file;
    file.pageSize = options.pageSize;
    {
        FixtureDatabase db = FixtureDatabase::FromSchema(path, schema, options);
        db.exec("PRAGMA secure_delete = OFF");
        fill(db);
        file.root = db.queryValue("SELECT rootpage FROM sqlite_master AS m WHERE type = 'index' AND " + index)
                        .asInteger();
        const ColumnValue encoding = db.queryValue("PRAGMA encoding");
        const std::string named = encoding.text() ? *encoding.text() : "";
        file.textEncoding = named == "UTF-16le" ? 2 : named == "UTF-16be" ? 3 : 1;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db.handle(), entries.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::vector<ColumnValue> row;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    switch (sqlite3_column_type(stmt, i)) {
                        case SQLITE_INTEGER:
                            row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
                            break;
                        case SQLITE_TEXT:
                            row.emplace_back(std::string(
                                reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))));
                            break;
                        default:
                            row.emplace_back();
                    }
                }
                file.expected.push_back(std::move(row));
            }
        sqlite3_finalize(stmt);
        db.close();
    }
    std::ifstream in(path, std::ios::binary);
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return file;
}

// Every entry of the index below `root`, in key order: an interior cell's entry after its left
// child's, the right child last.
void Collect(const IndexFile& file, std::int64_t number, const IndexCells::PageReader& pages,
             std::vector<IndexCells::Entry>& into, int& interiorPages, int depth = 0) {
    if (number < 1 || number > file.pages() || depth > 20) return;
    const ByteView page = file.page(number);
    const std::int64_t at = BTreePage::HeaderOffset(number);
    const auto type = BTreePage::TypeOf(page, at);
    auto entries = IndexCells::ReadPage(page, at, file.pageSize, file.textEncoding, pages);
    if (type == BTreePage::Type::InteriorIndex) ++interiorPages;
    for (auto& entry : entries) {
        if (type == BTreePage::Type::InteriorIndex)
            Collect(file, entry.leftChild, pages, into, interiorPages, depth + 1);
        into.push_back(std::move(entry));
    }
    if (type == BTreePage::Type::InteriorIndex)
        Collect(file, BTreePage::RightChild(page, at), pages, into, interiorPages, depth + 1);
}

std::string Handle(int i, std::size_t length = 0) {
    std::string id = "+4930" + std::to_string(1000000 + i);
    if (length > id.size()) id.append(length - id.size(), 'x');
    return id;
}

// The handles of a message database, some of them deleted as the phone deletes them.
void Handles(FixtureDatabase& db, int count, std::size_t idLength, int deleteFrom, int deleteTo,
             const char* suffix = "") {
    db.exec("BEGIN");
    for (int i = 0; i < count; ++i)
        db.insert("handle", {{"id", ColumnValue(Handle(i, idLength) + suffix)},
                             {"country", ColumnValue("de")},
                             {"service", ColumnValue(i % 3 == 0 ? "SMS" : "iMessage")}});
    db.exec("COMMIT");
    if (deleteTo >= deleteFrom)
        db.deleteWhere("handle", "ROWID BETWEEN " + std::to_string(deleteFrom) + " AND " +
                                     std::to_string(deleteTo));
}

// The index of the handles' addresses and services (the one of their two columns).
const std::string kHandleIndex =
    "tbl_name = 'handle' AND (SELECT count(*) FROM pragma_index_info(m.name)) = 2";
const std::string kHandleEntries = "SELECT id, service, ROWID FROM handle ORDER BY id, service";

}  // namespace

// The entries of real indexes read from their pages, leaf and interior, agree with what SQLite
// reads of them: the indexed values in order, the row id last.
TEST(IndexCells, EntriesOfRealIndexesAreWhatSqliteReads) {
    struct Case {
        const char* name;
        std::string_view schema;
        testsupport::DatabaseOptions options;
        std::function<void(FixtureDatabase&)> fill;
        std::string index, entries;
        bool interior;  // whether the index has grown past its root
    };
    const Case cases[] = {
        {"handles on one leaf", "sms-ios9.sql", {4096}, [](FixtureDatabase& db) { Handles(db, 6, 0, 2, 3); },
         kHandleIndex, kHandleEntries, false},
        {"handles over interior pages", "sms-ios9.sql", {1024},
         [](FixtureDatabase& db) { Handles(db, 400, 0, 100, 180); }, kHandleIndex, kHandleEntries,
         true},
        {"addresses too long for their page", "sms-ios9.sql", {1024},
         [](FixtureDatabase& db) { Handles(db, 20, 1500, 4, 6); }, kHandleIndex, kHandleEntries,
         true},
        {"a file of UTF-16 texts", "sms-ios9.sql", {1024, testsupport::AutoVacuum::None, "UTF-16le"},
         [](FixtureDatabase& db) { Handles(db, 10, 0, 3, 4, "@zo\xC3\xAB.example"); },
         kHandleIndex, kHandleEntries, false},
        {"the address book's sort keys", "addressbook.sql", {1024},
         [](FixtureDatabase& db) {
             for (int i = 0; i < 40; ++i)
                 db.insert("ABPerson", {{"First", ColumnValue("Person" + std::to_string(i))},
                                        {"FirstSort", ColumnValue("+)O" + std::to_string(i))},
                                        {"FirstSortSection", ColumnValue("+")},
                                        {"FirstSortLanguageIndex", ColumnValue(i % 2)},
                                        {"guid", ColumnValue("G" + std::to_string(i))}});
             db.deleteWhere("ABPerson", "ROWID IN (3, 4, 5)");
         },
         "name = 'ABFirstSortIndex'",
         "SELECT FirstSortLanguageIndex, FirstSortSection, FirstSort, ROWID FROM ABPerson "
         "ORDER BY FirstSortLanguageIndex, FirstSortSection, FirstSort, ROWID",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const IndexFile file = Build(dir / "index.db", c.schema, c.options, c.fill, c.index, c.entries);
        ASSERT_GT(file.root, 0);
        ASSERT_FALSE(file.expected.empty());
        std::vector<IndexCells::Entry> entries;
        int interiorPages = 0;
        Collect(file, file.root, file.reader(), entries, interiorPages);
        EXPECT_EQ(interiorPages > 0, c.interior);
        ASSERT_EQ(entries.size(), file.expected.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_TRUE(entries[i].whole);
            EXPECT_EQ(Shown(entries[i].values), Shown(file.expected[i])) << "entry " << i;
            ASSERT_TRUE(entries[i].rowId);
            EXPECT_EQ(*entries[i].rowId, file.expected[i].back().asInteger());
        }
    }
}

// A deleted handle's entry stays in its page's free space, its head taken by the freeblock's:
// its values, read from where they begin with the types they were written with, give its row id
// back; the listed cells no longer hold it.
TEST(IndexCells, ValuesOfAFreedEntryGiveItsRowIdBack) {
    TempDir dir;
    const IndexFile file = Build(dir / "sms.db", "sms-ios9.sql", {4096},
                                 [](FixtureDatabase& db) { Handles(db, 6, 0, 2, 4); },
                                 kHandleIndex, kHandleEntries);
    ASSERT_GT(file.root, 0);
    const ByteView page = file.page(file.root);
    for (const auto& entry : IndexCells::ReadPage(page, 0, file.pageSize, 1))
        EXPECT_TRUE(*entry.rowId < 2 || *entry.rowId > 4) << *entry.rowId;
    // Handle 3 (row id 3, the third inserted: index 2) was an iMessage handle.
    const std::string key = Handle(2) + "iMessage";
    const auto found = std::search(page.begin(), page.end(), key.begin(), key.end());
    ASSERT_NE(found, page.end());
    const std::int64_t at = found - page.begin();
    const std::uint64_t types[] = {2 * key.size() + 13, page[static_cast<std::size_t>(at - 1)]};
    const IndexCells::Entry entry = IndexCells::ReadValues(page, at, types, 1);
    EXPECT_TRUE(entry.whole);
    ASSERT_TRUE(entry.rowId);
    EXPECT_EQ(*entry.rowId, 3);
    // Values that run past the bytes are not read.
    const IndexCells::Entry cut = IndexCells::ReadValues(page.first(static_cast<std::size_t>(at) + 4), at, types, 1);
    EXPECT_FALSE(cut.whole);
    EXPECT_TRUE(cut.values.empty());
    EXPECT_FALSE(cut.rowId);
}

// A page cut short or changed by hand loses the cells it no longer holds, and only those; a
// broken overflow chain cuts the entry; nothing is read outside the bytes given.
TEST(IndexCells, DamagedPagesGiveWhatTheyStillHold) {
    TempDir dir;
    const IndexFile leaf = Build(dir / "leaf.db", "sms-ios9.sql", {1024},
                                 [](FixtureDatabase& db) { Handles(db, 8, 0, 0, -1); },
                                 kHandleIndex, kHandleEntries);
    const IndexFile spilled = Build(dir / "long.db", "sms-ios9.sql", {1024},
                                    [](FixtureDatabase& db) { Handles(db, 1, 1500, 0, -1); },
                                    kHandleIndex, kHandleEntries);
    const auto cellStart = [](const IndexFile& file, int cell) {
        const ByteView page = file.page(file.root);
        return static_cast<std::size_t>((file.root - 1) * file.pageSize +
                                        ReadBigEndian16(page.data() + 8 + 2 * cell));
    };
    const auto firstOverflow = [](const IndexFile& file) {
        return BTreePage::Cells(file.page(file.root), 0, file.pageSize).front().overflowPage;
    };
    constexpr std::size_t kSome = SIZE_MAX;  // fewer than all, more than none
    struct Case {
        const char* name;
        const IndexFile& file;
        std::function<void(IndexFile&)> damage;
        std::size_t keep;     // bytes of the page handed over (0: all)
        std::size_t entries;  // entries read
        bool whole;           // whether they were read whole
        bool followOverflow;
    };
    const Case cases[] = {
        {"sound", leaf, [](IndexFile&) {}, 0, 8, true, true},
        {"cut short", leaf, [](IndexFile&) {}, 1024 - 70, kSome, true, true},
        {"a cell pointer out of the page", leaf,
         [](IndexFile& f) {
             f.bytes[static_cast<std::size_t>((f.root - 1) * f.pageSize) + 8] = 0xFF;
         },
         0, 7, true, true},
        {"a record header longer than its payload", leaf,
         [&](IndexFile& f) { f.bytes[cellStart(f, 0) + 1] = 0x7F; }, 0, 7, true, true},
        {"a cell count past the page", leaf,
         [](IndexFile& f) {
             f.bytes[static_cast<std::size_t>((f.root - 1) * f.pageSize) + 3] = 0x7F;
         },
         0, 0, true, true},
        {"a table page", leaf,
         [](IndexFile& f) { f.bytes[static_cast<std::size_t>((f.root - 1) * f.pageSize)] = 13; },
         0, 0, true, true},
        {"overflow not followed", spilled, [](IndexFile&) {}, 0, 1, false, false},
        {"overflow followed", spilled, [](IndexFile&) {}, 0, 1, true, true},
        {"an overflow chain that loops", spilled,
         [&](IndexFile& f) {
             const std::int64_t first = firstOverflow(f);
             const auto at = static_cast<std::size_t>((first - 1) * f.pageSize);
             for (int i = 0; i < 4; ++i)
                 f.bytes[at + static_cast<std::size_t>(i)] =
                     static_cast<std::uint8_t>(first >> (24 - 8 * i));
         },
         0, 1, false, true},
        {"an overflow page past the file", spilled,
         [&](IndexFile& f) {
             const std::int64_t first = firstOverflow(f);
             f.bytes[static_cast<std::size_t>((first - 1) * f.pageSize)] = 0x7F;
         },
         0, 1, false, true},
    };
    ASSERT_GT(leaf.root, 0);
    ASSERT_GT(spilled.root, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexFile file = c.file;
        c.damage(file);
        const ByteView page = file.page(file.root);
        const ByteView given = c.keep ? page.first(c.keep) : page;
        const auto entries = IndexCells::ReadPage(
            given, 0, file.pageSize, 1, c.followOverflow ? file.reader() : IndexCells::PageReader());
        if (c.entries == kSome) {
            EXPECT_GT(entries.size(), 0u);
            EXPECT_LT(entries.size(), file.expected.size());
        } else {
            EXPECT_EQ(entries.size(), c.entries);
        }
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.whole, c.whole);
            // What is read is what SQLite reads, or nothing: no value is made up.
            if (entry.whole) {
                EXPECT_NE(std::find_if(file.expected.begin(), file.expected.end(),
                                       [&](const auto& row) { return Shown(row) == Shown(entry.values); }),
                          file.expected.end());
            } else {
                EXPECT_FALSE(entry.rowId);
            }
        }
    }
}

// Record headers: the length and the serial types, each checked against the bytes and the
// header's own end, and no more types than asked for.
TEST(IndexCells, RecordHeadersAreReadWithinTheirBytes) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::int64_t at;
        std::size_t mostTypes;
        bool read;
        std::vector<std::uint64_t> types;
    };
    const Case cases[] = {
        {"three types", {4, 0, 0x17, 1, 'a', 'b', 'c', 'd', 'e', 7}, 0, 9, true, {0, 0x17, 1}},
        {"a two-byte type", {4, 0x81, 0x05, 9}, 0, 9, true, {0x85, 9}},
        {"behind other bytes", {0xEE, 0xEE, 2, 8}, 2, 9, true, {8}},
        {"no types", {1}, 0, 9, true, {}},
        {"more types than asked", {4, 0, 1, 1}, 0, 2, false, {}},
        {"a type running past the header", {3, 1, 0x81, 0x05}, 0, 9, false, {}},
        {"a header past the bytes", {9, 1, 1}, 0, 9, false, {}},
        {"a length shorter than itself", {0x80, 0x01}, 0, 9, false, {}},
        {"a length cut off", {0x81}, 0, 9, false, {}},
        {"outside the bytes", {2, 1}, 2, 9, false, {}},
        {"before the bytes", {2, 1}, -1, 9, false, {}},
    };
    RecordHeader header;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadRecordHeader(c.bytes, c.at, c.mostTypes, header), c.read);
        if (c.read) {
            EXPECT_EQ(header.types, c.types);
        }
    }
}
