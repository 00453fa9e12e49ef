#include "carving/BTreePage.h"
#include "carving/LivePages.h"
#include "carving/StoredTables.h"

#include "support/FixtureDatabase.h"
#include "support/StoredRecords.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

// Shows a value as a test failure names it.
void PrintTo(const ColumnValue& value, std::ostream* out) {
    if (value.isNull())
        *out << "NULL";
    else if (value.isBlob())
        *out << "blob(" << value.blob()->size() << ")";
    else
        *out << (value.isText() ? "'" : "") << *value.toText() << (value.isText() ? "'" : "")
             << (value.isDouble() ? "d" : "");
}

namespace fs = std::filesystem;
using testsupport::FixtureDatabase;
using testsupport::TempDir;

namespace {

// Rows of a table as SQLite reads them: row id -> values.
using RowMap = std::map<std::int64_t, std::vector<ColumnValue>>;

RowMap SqlRows(const fs::path& path, const std::string& table, int columns) {
    RowMap rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, ("SELECT rowid, * FROM " + table).c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<ColumnValue> values;
        for (int i = 1; i <= columns; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
                    break;
                case SQLITE_FLOAT:
                    values.emplace_back(sqlite3_column_double(stmt, i));
                    break;
                case SQLITE_TEXT:
                    values.emplace_back(
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))));
                    break;
                case SQLITE_BLOB: {
                    const auto* data =
                        static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
                    values.emplace_back(Bytes(data, data + sqlite3_column_bytes(stmt, i)));
                    break;
                }
                default:
                    values.emplace_back();
            }
        }
        rows[sqlite3_column_int64(stmt, 0)] = values;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

RowMap StoredRows(const fs::path& path, const std::string& table) {
    RowMap rows;
    for (auto& row : StoredTables(path.string()).rows(table).rows) rows[row.rowId] = row.values;
    return rows;
}

void SetByte(const fs::path& path, std::int64_t offset, std::uint8_t value) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.put(static_cast<char>(value));
}

// A table of several levels with long texts on overflow pages, numbers, blobs and NULLs, some
// rows deleted so that pages went to the freelist; `more` is run last.
fs::path BuildPeople(const fs::path& path, const char* encoding, const std::string& more = {},
                     testsupport::AutoVacuum vacuum = testsupport::AutoVacuum::None) {
    FixtureDatabase db(path, {1024, vacuum});
    db.exec(std::string("PRAGMA encoding = '") + encoding + "'");
    db.exec(
        "CREATE TABLE person (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, \"age\" "
        "INTEGER, score REAL, photo BLOB, note TEXT, CONSTRAINT u UNIQUE (name))");
    for (int i = 1; i <= 300; ++i) {
        testsupport::Row row = {
            {"name", ColumnValue("person " + std::to_string(i) + " \xC3\xA9")},
            {"age", ColumnValue(std::int64_t{i * 1000003})},
            {"score", ColumnValue(i / 7.0)},
            {"photo", ColumnValue(Bytes(static_cast<std::size_t>(i % 5), 0xAB))},
            {"note", i % 3 ? ColumnValue(std::string(i * 13, 'n')) : ColumnValue()}};
        db.insert("person", row);
    }
    db.exec("ALTER TABLE person ADD COLUMN added TEXT");
    db.deleteWhere("person", "ROWID BETWEEN 40 AND 160");
    if (!more.empty()) db.exec(more);
    db.close();
    return path;
}

// A second, narrower table of ten rows, written after the people.
std::string OtherTable() {
    std::string other = "CREATE TABLE other (id INTEGER PRIMARY KEY, word TEXT);";
    for (int i = 1000; i < 1010; ++i)
        other += "INSERT INTO other VALUES (" + std::to_string(i) + ", 'w');";
    return other;
}

}  // namespace

// The rows read from the file's own pages are the rows SQLite reads, in either text encoding,
// with overflow pages, a column added later and the row id's alias.
TEST(StoredTables, ReadsTheRowsSqliteReads) {
    for (const char* encoding : {"UTF-8", "UTF-16le", "UTF-16be"}) {
        SCOPED_TRACE(encoding);
        TempDir dir;
        const fs::path path = BuildPeople(dir / "people.sqlite", encoding);
        const StoredTables tables(path.string());
        ASSERT_TRUE(tables.readable());
        EXPECT_TRUE(tables.hasTable("PERSON"));
        EXPECT_FALSE(tables.hasTable("nobody"));
        EXPECT_EQ(
            tables.columnsOf("person"),
            (std::vector<std::string>{"ROWID", "name", "age", "score", "photo", "note", "added"}));
        const RowMap expected = SqlRows(path, "person", 7);
        ASSERT_EQ(expected.size(), 179u);
        EXPECT_EQ(StoredRows(path, "person"), expected);
        EXPECT_FALSE(tables.rows("person").damaged);
    }
}

// A file that SQLite refuses for one changed header byte still holds its rows.
TEST(StoredTables, ReadsAFileSqliteRefuses) {
    TempDir dir;
    const fs::path path = BuildPeople(dir / "people.sqlite", "UTF-8");
    const RowMap expected = SqlRows(path, "person", 7);
    SetByte(path, 23, 0xFF);
    EXPECT_TRUE(SqlRows(path, "person", 7).empty());
    EXPECT_EQ(StoredRows(path, "person"), expected);

    // A page of the table zeroed: the rows of the other pages are still read, and the damage
    // is said.
    const fs::path zeroed = BuildPeople(dir / "zeroed.sqlite", "UTF-8");
    std::int64_t leaf = 0;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(zeroed.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT pageno FROM dbstat WHERE name = 'person' AND pagetype = 'leaf'",
                           -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) leaf = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    ASSERT_GT(leaf, 1);
    for (int i = 0; i < 1024; ++i) SetByte(zeroed, (leaf - 1) * 1024 + i, 0);
    const auto rows = StoredTables(zeroed.string()).rows("person");
    EXPECT_TRUE(rows.damaged);
    EXPECT_FALSE(rows.rows.empty());
    EXPECT_LT(rows.rows.size(), expected.size());
    for (const auto& row : rows.rows) EXPECT_EQ(expected.at(row.rowId), row.values);

    // Garbage is no database.
    std::ofstream(dir / "garbage") << std::string(4096, 'g');
    EXPECT_FALSE(StoredTables((dir / "garbage").string()).readable());
    EXPECT_FALSE(StoredTables((dir / "missing").string()).readable());
}

// A header that lost its page size (zeroed whole, or the field changed to one SQLite cannot use
// or the file does not have) is read at the page size the pages agree on, with the other fields
// as the pages show them where the whole header is lost: the freelist, auto-vacuum and the
// highest root page. The rows are read all the same. Pages that fit no size leave the header
// unusable.
TEST(StoredTables, ReadsAFileWhoseHeaderLostItsPageSize) {
    for (const auto vacuum : {testsupport::AutoVacuum::None, testsupport::AutoVacuum::Incremental}) {
        SCOPED_TRACE(static_cast<int>(vacuum));
        TempDir dir;
        const fs::path path = BuildPeople(dir / "people.sqlite", "UTF-8", {}, vacuum);
        const RowMap expected = SqlRows(path, "person", 7);
        SQLiteHeader intact;
        ASSERT_TRUE(intact.ReadSQLiteDatabaseHeader(path.string()));
        EXPECT_FALSE(intact.pageSizeFromPages());
        ASSERT_GT(intact.PageNumberOfFirstListTrunkPage(), 0);
        ASSERT_EQ(intact.IsAutoVacuum(), vacuum != testsupport::AutoVacuum::None);
        for (const testsupport::HeaderDamage& damage : testsupport::HeaderDamages()) {
            SCOPED_TRACE(damage.name);
            const fs::path copy = dir / "damaged.sqlite";
            fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
            for (std::size_t i = 0; i < damage.bytes.size(); ++i)
                SetByte(copy, damage.at + static_cast<std::int64_t>(i), damage.bytes[i]);
            SQLiteHeader header;
            ASSERT_TRUE(header.ReadSQLiteDatabaseHeader(copy.string()));
            EXPECT_TRUE(header.isUsable());
            EXPECT_TRUE(header.pageSizeFromPages());
            EXPECT_EQ(header.PageSize(), 1024);
            EXPECT_EQ(header.reservedSpace(), 0);
            EXPECT_EQ(header.PageCountInFile(), intact.PageCountInFile());
            EXPECT_EQ(header.IsAutoVacuum(), intact.IsAutoVacuum());
            EXPECT_EQ(header.HighestNUmberedRootPageNumber(), intact.HighestNUmberedRootPageNumber());
            EXPECT_EQ(header.PageNumberOfFirstListTrunkPage(), intact.PageNumberOfFirstListTrunkPage());
            EXPECT_EQ(header.TotalNumberOfFreeListPages(), intact.TotalNumberOfFreeListPages());
            EXPECT_EQ(StoredRows(copy, "person"), expected);
        }
        // No page of any size starts with a b-tree page's type byte.
        const fs::path noPages = dir / "no-pages.sqlite";
        fs::copy_file(path, noPages, fs::copy_options::overwrite_existing);
        for (std::int64_t at = 0; at < static_cast<std::int64_t>(fs::file_size(noPages)); at += 512)
            SetByte(noPages, at, 0);
        for (std::int64_t at = 0; at <= 100; ++at) SetByte(noPages, at, 0);
        SQLiteHeader none;
        ASSERT_TRUE(none.ReadSQLiteDatabaseHeader(noPages.string()));
        EXPECT_FALSE(none.isUsable());
        EXPECT_FALSE(StoredTables(noPages.string()).readable());
    }
}

// A child pointer of the table's b-tree changed to name a leaf of another table: the leaf it
// named is cut off from every b-tree but still holds live rows, which are read all the same.
TEST(StoredTables, ReadsLeavesCutOffFromTheTree) {
    TempDir dir;
    const fs::path path = BuildPeople(dir / "people.sqlite", "UTF-8", OtherTable());
    const RowMap expected = SqlRows(path, "person", 7);
    const auto rootOf = [&](const std::string& table) {
        return SqlRows(path, "sqlite_master WHERE name = '" + table + "'", 4)
            .begin()
            ->second.at(3)
            .asInteger();
    };
    const std::int64_t root = rootOf("person");
    const std::int64_t otherRoot = rootOf("other");
    ASSERT_GT(root, 1);
    ASSERT_GT(otherRoot, 1);
    // Down the left edge of the table's b-tree to the interior page above its first leaf.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto pageOf = [&](std::int64_t number) {
        return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()) + (number - 1) * 1024,
                        1024);
    };
    std::int64_t parent = root;
    for (int depth = 0; depth < 10; ++depth) {
        const auto cells = BTreePage::Cells(pageOf(parent), 0, 1024);
        ASSERT_EQ(BTreePage::TypeOf(pageOf(parent), 0), BTreePage::Type::InteriorTable);
        ASSERT_FALSE(cells.empty());
        if (BTreePage::TypeOf(pageOf(cells[0].leftChild), 0) == BTreePage::Type::LeafTable) break;
        parent = cells[0].leftChild;
    }
    const auto first = BTreePage::Cells(pageOf(parent), 0, 1024).at(0);
    const auto lost = BTreePage::Cells(pageOf(first.leftChild), 0, 1024);
    ASSERT_FALSE(lost.empty());
    for (int i = 0; i < 4; ++i)
        SetByte(path, (parent - 1) * 1024 + first.start + i,
                static_cast<std::uint8_t>(otherRoot >> (8 * (3 - i))));

    const auto rows = StoredTables(path.string()).rows("person");
    EXPECT_TRUE(rows.damaged);
    RowMap read;
    for (const auto& row : rows.rows) read[row.rowId] = row.values;
    for (const auto& cell : lost) {
        ASSERT_TRUE(read.count(cell.rowId)) << "row " << cell.rowId;
        EXPECT_EQ(read.at(cell.rowId), expected.at(cell.rowId));
    }
}

// A schema whose entry for a table was damaged (its name changed) names no such table, while
// its rows are still on the live pages: the rows of its width are read from every live leaf,
// those of a narrower table and those on freelist pages left out.
TEST(StoredTables, ReadsRowsOfAWidthWhereTheSchemaNamesNoTable) {
    TempDir dir;
    const fs::path path = BuildPeople(dir / "people.sqlite", "UTF-8", OtherTable());
    const RowMap expected = SqlRows(path, "person", 7);
    ASSERT_EQ(expected.size(), 179u);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const std::size_t entry = bytes.find("tablepersonperson");
    ASSERT_NE(entry, std::string::npos);
    SetByte(path, static_cast<std::int64_t>(entry + 5), 'q');

    const StoredTables tables(path.string());
    ASSERT_TRUE(tables.readable());
    EXPECT_FALSE(tables.hasTable("person"));
    RowMap read;
    EXPECT_TRUE(tables.forEachRowOfWidth(6, 7, {}, [&](StoredTables::Row&& row) {
        EXPECT_FALSE(read.count(row.rowId)) << "row " << row.rowId << " read twice";
        read[row.rowId] = std::move(row.values);
    }));
    ASSERT_EQ(read.size(), expected.size());
    for (const auto& [rowId, values] : read) {
        ASSERT_TRUE(expected.count(rowId)) << "row " << rowId;
        ASSERT_GE(values.size(), 2u);
        EXPECT_EQ(values[1], expected.at(rowId)[1]) << "row " << rowId;
    }
}

namespace {

// The indexes of the table name every row that SQLite reads (expected) the given number of
// times, and no other row.
void ExpectIndexesName(const fs::path& path, const std::string& table, const RowMap& expected,
                       int times) {
    std::map<std::int64_t, int> named;
    EXPECT_TRUE(StoredTables(path.string()).forEachIndexedRowId(
        table, {}, [&](std::int64_t rowId) { ++named[rowId]; }));
    ASSERT_EQ(named.size(), expected.size());
    for (const auto& [rowId, count] : named) {
        EXPECT_TRUE(expected.count(rowId)) << "row " << rowId;
        EXPECT_EQ(count, times) << "row " << rowId;
    }
}

}  // namespace

// The indexes of a table name each of its live rows once, deleted ones not at all, also when
// the table's own pages are lost or the schema's entry for the table itself is damaged.
TEST(StoredTables, TheIndexesOfATableNameItsLiveRows) {
    TempDir dir;
    const auto pagesOf = [](const fs::path& path, const std::string& name) {
        std::vector<std::int64_t> pages;
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, ("SELECT pageno FROM dbstat WHERE name = '" + name + "'").c_str(),
                           -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return pages;
    };
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    } cases[] = {
        {"a sound file", [](const fs::path&) {}},
        {"the table's pages zeroed",
         [&](const fs::path& path) {
             const auto pages = pagesOf(path, "person");
             ASSERT_GT(pages.size(), 2u);
             for (const std::int64_t page : pages)
                 for (int i = 0; i < 1024; ++i) SetByte(path, (page - 1) * 1024 + i, 0);
         }},
        {"the table's name in the schema",
         [](const fs::path& path) {
             std::ifstream in(path, std::ios::binary);
             const std::string bytes((std::istreambuf_iterator<char>(in)), {});
             const std::size_t entry = bytes.find("tablepersonperson");
             ASSERT_NE(entry, std::string::npos);
             SetByte(path, static_cast<std::int64_t>(entry + 5), 'q');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = BuildPeople(dir / (std::string(c.name) + ".sqlite"), "UTF-8",
                                          OtherTable() + "CREATE INDEX person_age ON person(age);");
        const RowMap expected = SqlRows(path, "person", 7);
        ASSERT_EQ(expected.size(), 179u);
        c.damage(path);
        ExpectIndexesName(path, "PERSON", expected, 2);  // the unique name and the age
    }
}

// An index entry keeps its row id in as few bytes as the value needs (none for 0 and 1): every
// width is read back as SQLite wrote it, the indexed texts before it whatever their length.
TEST(StoredTables, TheIndexesNameRowIdsOfEveryWidth) {
    TempDir dir;
    const fs::path path = dir / "widths.sqlite";
    const std::vector<std::int64_t> rowIds = {
        0, 1, 2, 127, 128, 32767, 32768, 8388607, 8388608, 2147483647, 2147483648,
        140737488355327, 140737488355328, INT64_MAX, -1, INT64_MIN};
    {
        FixtureDatabase db(path, {1024, testsupport::AutoVacuum::None});
        db.exec("CREATE TABLE t (word TEXT, n INTEGER); CREATE INDEX t_word ON t(word, n);");
        for (const std::int64_t rowId : rowIds) {
            const std::string word(static_cast<std::size_t>(1 + (rowId & 0x3f) * 3), 'w');
            db.insert("t", {{"rowid", ColumnValue(rowId)}, {"word", ColumnValue(word)},
                            {"n", ColumnValue(rowId / 3)}});
        }
        // Rows deleted side by side, as the phone does: their entries go with them.
        db.deleteWhere("t", "rowid IN (128, 32768, 2147483648)");
    }
    const RowMap expected = SqlRows(path, "t", 2);
    ASSERT_EQ(expected.size(), rowIds.size() - 3);
    ExpectIndexesName(path, "t", expected, 1);
}

TEST(StoredTables, ReadsTheColumnsOfATableStatement) {
    const struct Case {
        const char* sql;
        std::vector<std::string> names;
        int alias;
    } cases[] = {
        {"CREATE TABLE t (a, b)", {"a", "b"}, -1},
        {"CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT "
         "NULL, text TEXT, date INTEGER DEFAULT (0))",
         {"ROWID", "guid", "text", "date"},
         0},
        {"CREATE TABLE \"x y\" ([first col] TEXT, \"sec\"\"ond\" INT, `third`, c DECIMAL(10, 2), "
         "PRIMARY KEY (c), FOREIGN KEY (a) REFERENCES o(id), CHECK (a > 0))",
         {"first col", "sec\"ond", "third", "c"},
         -1},
        {"CREATE TABLE z (Z_PK integer primary   key, ZNAME VARCHAR)", {"Z_PK", "ZNAME"}, 0},
        {"CREATE TABLE i (id INT PRIMARY KEY)", {"id"}, -1},
    };
    for (const Case& c : cases) {
        const auto columns = StoredTables::ParseCreateTable(c.sql);
        ASSERT_TRUE(columns) << c.sql;
        EXPECT_EQ(columns->names, c.names) << c.sql;
        EXPECT_EQ(columns->rowIdAlias, c.alias) << c.sql;
    }
    EXPECT_FALSE(StoredTables::ParseCreateTable("CREATE TABLE w (a PRIMARY KEY) WITHOUT ROWID"));
    EXPECT_FALSE(StoredTables::ParseCreateTable("CREATE TABLE broken (a, b"));
}

// The pages that hold live cells are exactly SQLite's b-tree pages (its freelist pages are
// not live), and every cell SQLite's pages list is a live cell, its whole extent.
TEST(LivePages, AgreeWithSqlitesOwnPageList) {
    for (const bool autoVacuum : {false, true}) {
        SCOPED_TRACE(autoVacuum ? "auto-vacuum" : "plain");
        TempDir dir;
        fs::path path = dir / "people.sqlite";
        {
            FixtureDatabase db(path, {1024, autoVacuum ? testsupport::AutoVacuum::Incremental
                                                       : testsupport::AutoVacuum::None});
            db.exec("CREATE TABLE t (a TEXT, b TEXT); CREATE INDEX tb ON t (b)");
            for (int i = 0; i < 400; ++i)
                db.insert("t", {{"a", ColumnValue(std::string(i % 50 == 0 ? 3000 : 150, 'a'))},
                                {"b", ColumnValue("b" + std::to_string(i))}});
            db.deleteWhere("t", "rowid BETWEEN 100 AND 300");
            db.close();
        }
        // page -> "leaf", "internal", "overflow"
        std::map<std::int64_t, std::string> kinds = testsupport::PageList(path, "pagetype");
        SQLiteHeader header;
        ASSERT_TRUE(header.ReadSQLiteDatabaseHeader(path.string()));
        ASSERT_GT(header.PageNumberOfFirstListTrunkPage(), 0);
        PagedFile file;
        ASSERT_TRUE(file.open(path.string()));
        LivePages live;
        ASSERT_TRUE(live.read(file, header));
        std::vector<std::uint8_t> page(1024);
        int free = 0;
        for (std::int64_t n = 1; n <= header.PageCountInFile(); ++n) {
            const bool btree = kinds.count(n) && kinds[n] != "overflow";
            if (!kinds.count(n)) {
                ++free;
                EXPECT_FALSE(live.isLive(n)) << n;
            }
            if (!btree) continue;
            EXPECT_TRUE(live.isLive(n)) << n;
            ASSERT_EQ(file.readAt((n - 1) * 1024, page.data(), page.size()), 1024);
            const ByteView bytes(page.data(), page.size());
            const auto cells = BTreePage::Cells(bytes, BTreePage::HeaderOffset(n), 1024);
            EXPECT_EQ(static_cast<std::int64_t>(cells.size()),
                      ReadBigEndian16(page.data() + BTreePage::HeaderOffset(n) + 3));
            // The extents alone are the cells' own, in the same order.
            std::vector<std::pair<std::int64_t, std::int64_t>> extents;
            EXPECT_EQ(BTreePage::ForEachCellExtent(
                          bytes, BTreePage::HeaderOffset(n), 1024,
                          [&](std::int64_t start, std::int64_t end) {
                              extents.emplace_back(start, end);
                          }),
                      static_cast<std::int64_t>(cells.size()));
            for (std::size_t i = 0; i < cells.size() && i < extents.size(); ++i)
                EXPECT_EQ(extents[i], std::pair(cells[i].start, cells[i].end)) << n;
            // Every page but the first (whose header follows the file's) is accounted for; a
            // table's leaf alike from the marks of its cells.
            std::vector<std::uint64_t> scratch;
            if (n > 1) {
                EXPECT_TRUE(BTreePage::ContentAccountedFor(bytes, 1024, scratch)) << n;
            }
            if (n > 1 && page[0] == 0x0D) {
                std::vector<std::uint64_t> covered;
                const auto marks = BTreePage::MarkCells(bytes, 0, 1024, covered, scratch);
                EXPECT_TRUE(BTreePage::TableLeafAccountedFor(bytes, 1024, marks, covered)) << n;
            }
            for (const auto& cell : cells) {
                EXPECT_TRUE(live.insideLiveCell(n, bytes, cell.start));
                EXPECT_TRUE(live.insideLiveCell(n, bytes, cell.end - 1));
            }
            // A freeblock's bytes are no cell's.
            const std::int64_t freeblock =
                ReadBigEndian16(page.data() + BTreePage::HeaderOffset(n) + 1);
            if (freeblock > 0) {
                EXPECT_FALSE(live.insideLiveCell(n, bytes, freeblock + 4));
            }
        }
        EXPECT_GT(free, 3);
    }
}

// A page's content area is accounted for when its cells, its freeblock chain and its fragment
// bytes fill it exactly; any byte left over, or taken twice, and it is not. Alike for a table's
// leaf, whether its cells are measured in turn or taken from their marks, and for an index's,
// whose many small cells are taken in any order.
TEST(BTreePage, ContentAccountedForOnlyWhenCellsBlocksAndFragmentsFillIt) {
    TempDir dir;
    const fs::path path = dir / "t.sqlite";
    {
        FixtureDatabase db(path, {1024, testsupport::AutoVacuum::None});
        db.exec("CREATE TABLE t (a TEXT); CREATE INDEX ta ON t (a)");
        for (int i = 0; i < 12; ++i)
            db.insert("t", {{"a", ColumnValue(std::string(40 + i, 'a'))}});
        db.deleteWhere("t", "rowid IN (3, 4, 8)");
        db.close();
    }
    const Bytes file = testsupport::FileBytes(path);
    for (const std::uint8_t type : {0x0D, 0x0A}) {
        SCOPED_TRACE(type == 0x0D ? "table leaf" : "index leaf");
        // The one leaf of that kind, with freeblocks between its cells.
        std::vector<std::uint8_t> leaf;
        for (std::size_t at = 1024; at + 1024 <= file.size() && leaf.empty(); at += 1024)
            if (file[at] == type && (file[at + 1] | file[at + 2]) != 0)
                leaf.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(at + 1024));
        ASSERT_FALSE(leaf.empty());
        const std::size_t block = ReadBigEndian16(leaf.data() + 1);
        const std::size_t firstCell = ReadBigEndian16(leaf.data() + 8);
        // The block behind the first, the first cell listed and the one right in front of it
        // (the two rows written first, at the page's end), and the content area's start.
        const std::size_t nextBlock = ReadBigEndian16(leaf.data() + block);
        const auto cells = BTreePage::Cells(ByteView(leaf.data(), leaf.size()), 0, 1024);
        ASSERT_NE(nextBlock, 0u);
        ASSERT_GE(cells.size(), 2u);
        ASSERT_EQ(cells[1].end, cells[0].start);
        const auto firstLength = static_cast<std::size_t>(cells[0].end - cells[0].start);
        const std::size_t contentStart = ReadBigEndian16(leaf.data() + 5);
        ASSERT_GE(contentStart, 8 + 2 * cells.size() + firstLength);
        const auto set16 = [](std::vector<std::uint8_t>& p, std::size_t at, std::size_t value) {
            p[at] = static_cast<std::uint8_t>(value >> 8);
            p[at + 1] = static_cast<std::uint8_t>(value);
        };
        const auto add16 = [&](std::vector<std::uint8_t>& p, std::size_t at, int by) {
            set16(p, at, static_cast<std::size_t>(ReadBigEndian16(p.data() + at) + by));
        };
        // Makes the gap the chain's first block and puts the content start `early` bytes before
        // it.
        const auto freeGap = [&](std::vector<std::uint8_t>& p, std::size_t early) {
            const std::size_t gap = 8 + 2 * cells.size();
            set16(p, gap, block);
            set16(p, gap + 2, contentStart - gap);
            set16(p, 1, gap);
            set16(p, 5, gap - early);
        };
        const struct Case {
            const char* name;
            std::function<void(std::vector<std::uint8_t>&)> change;
            bool accounted;
        } cases[] = {
            {"as SQLite left it", [](std::vector<std::uint8_t>&) {}, true},
            {"chain cut at the header",
             [](std::vector<std::uint8_t>& p) { p[1] = p[2] = 0; },
             false},
            {"one fragment byte more", [](std::vector<std::uint8_t>& p) { ++p[7]; }, false},
            {"a freeblock 4 bytes longer",
             [&](std::vector<std::uint8_t>& p) {
                 p[block + 3] = static_cast<std::uint8_t>(p[block + 3] + 4);
             },
             false},
            {"a cell listed twice",
             [&](std::vector<std::uint8_t>& p) {
                 p[10] = static_cast<std::uint8_t>(firstCell >> 8);
                 p[11] = static_cast<std::uint8_t>(firstCell);
             },
             false},
            {"a cell listed once more",
             [&](std::vector<std::uint8_t>& p) {
                 const std::size_t count = ReadBigEndian16(p.data() + 3);
                 p[4] = static_cast<std::uint8_t>(count + 1);
                 p[8 + 2 * count] = static_cast<std::uint8_t>(firstCell >> 8);
                 p[9 + 2 * count] = static_cast<std::uint8_t>(firstCell);
             },
             false},
            {"a freeblock 2 bytes shorter",
             [&](std::vector<std::uint8_t>& p) {
                 p[block + 3] = static_cast<std::uint8_t>(p[block + 3] - 2);
             },
             false},
            {"a freeblock 2 bytes shorter, the 2 bytes fragments",
             [&](std::vector<std::uint8_t>& p) {
                 p[block + 3] = static_cast<std::uint8_t>(p[block + 3] - 2);
                 p[7] = static_cast<std::uint8_t>(p[7] + 2);
             },
             true},
            {"a freeblock 2 bytes shorter, 1 byte counted as fragments",
             [&](std::vector<std::uint8_t>& p) {
                 p[block + 3] = static_cast<std::uint8_t>(p[block + 3] - 2);
                 p[7] = static_cast<std::uint8_t>(p[7] + 1);
             },
             false},
            {"a cell 4 bytes later, over the next",
             [&](std::vector<std::uint8_t>& p) {
                 p[8] = static_cast<std::uint8_t>((firstCell + 4) >> 8);
                 p[9] = static_cast<std::uint8_t>(firstCell + 4);
             },
             false},
            {"a freeblock that begins where a cell does",
             [&](std::vector<std::uint8_t>& p) {
                 p[block] = static_cast<std::uint8_t>(firstCell >> 8);
                 p[block + 1] = static_cast<std::uint8_t>(firstCell);
             },
             false},
            {"a freeblock 2 bytes shorter, 3 bytes counted as fragments",
             [&](std::vector<std::uint8_t>& p) {
                 add16(p, block + 2, -2);
                 p[7] = static_cast<std::uint8_t>(p[7] + 3);
             },
             false},
            {"a cell 2 bytes longer, over the next, a freeblock 4 bytes shorter, 2 fragment bytes",
             [&](std::vector<std::uint8_t>& p) {
                 p[cells[1].start] = static_cast<std::uint8_t>(p[cells[1].start] + 2);
                 add16(p, block + 2, -4);
                 p[7] = static_cast<std::uint8_t>(p[7] + 2);
             },
             false},
            {"a freeblock 4 bytes longer, over the cell behind it, the next 4 bytes shorter",
             [&](std::vector<std::uint8_t>& p) {
                 add16(p, block + 2, 4);
                 add16(p, nextBlock + 2, -4);
             },
             false},
            {"a freeblock in the gap ahead of the chain, the first 8 bytes shorter",
             [&](std::vector<std::uint8_t>& p) {
                 const std::size_t at = contentStart - 8;
                 set16(p, at, block);
                 set16(p, at + 2, 8);
                 set16(p, 1, at);
                 add16(p, block + 2, -8);
             },
             false},
            {"a cell moved into the gap",
             [&](std::vector<std::uint8_t>& p) {
                 const std::size_t at = contentStart - firstLength;
                 std::copy_n(leaf.begin() + cells[0].start, firstLength, p.begin() + at);
                 set16(p, 8, at);
             },
             false},
            {"the gap a freeblock ahead of the chain, the content start where it begins",
             [&](std::vector<std::uint8_t>& p) { freeGap(p, 0); },
             true},
            {"the gap a freeblock, the content start a byte into the cell pointer array",
             [&](std::vector<std::uint8_t>& p) {
                 freeGap(p, 1);
                 ++p[7];
             },
             false},
            {"a cell listed at the page's end, its bytes counted as fragments",
             [&](std::vector<std::uint8_t>& p) {
                 set16(p, 8, 1024);
                 p[7] = static_cast<std::uint8_t>(p[7] + firstLength);
             },
             false},
            {"content start one byte late",
             [](std::vector<std::uint8_t>& p) {
                 const auto start = ReadBigEndian16(p.data() + 5) + 1;
                 p[5] = static_cast<std::uint8_t>(start >> 8);
                 p[6] = static_cast<std::uint8_t>(start);
             },
             false},
        };
        std::vector<std::uint64_t> scratch;
        std::vector<std::uint64_t> covered;
        const auto fromMarks = [&](ByteView page, std::int64_t usable) {
            const auto marks = BTreePage::MarkCells(page, 0, usable, covered, scratch);
            return BTreePage::TableLeafAccountedFor(page, usable, marks, covered);
        };
        for (const Case& c : cases) {
            std::vector<std::uint8_t> page = leaf;
            c.change(page);
            const ByteView bytes(page.data(), page.size());
            EXPECT_EQ(BTreePage::ContentAccountedFor(bytes, 1024, scratch), c.accounted) << c.name;
            // Only a table's leaf is accounted for from its marks.
            EXPECT_EQ(fromMarks(bytes, 1024), type == 0x0D && c.accounted) << c.name;
        }
        // Reserved bytes at the page's end are no part of any area, and no page is read as if
        // it had bytes past its end.
        const ByteView bytes(leaf.data(), leaf.size());
        for (const std::int64_t usable : {1000, 1056}) {
            EXPECT_FALSE(BTreePage::ContentAccountedFor(bytes, usable, scratch)) << usable;
            EXPECT_FALSE(fromMarks(bytes, usable)) << usable;
        }
    }
}
