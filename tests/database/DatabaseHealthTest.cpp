#include "support/FixtureDatabase.h"

#include "database/DatabaseHealth.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::FixtureDatabase;

// A call history of the iOS 10 shape with rows in each of its tables, its pages 4096 bytes.
// The root pages of the tables and the index are named, so that a case can damage them.
struct CallHistory {
    std::filesystem::path path;
    std::int64_t calls = 0, metadata = 0, dateIndex = 0;
};

CallHistory MakeCallHistory(const std::filesystem::path& path) {
    FixtureDatabase db = FixtureDatabase::FromSchema(path, "callhistory-storedata-ios10.sql");
    db.exec("PRAGMA secure_delete=OFF");
    for (int i = 1; i <= 20; ++i)
        db.insert("ZCALLRECORD", {{"ZDATE", ColumnValue(700000000.0 + i)},
                                  {"ZUNIQUE_ID", ColumnValue("call-" + std::to_string(i))},
                                  {"ZADDRESS", ColumnValue("+1 555 01" + std::to_string(10 + i))}});
    db.insert("Z_METADATA", {{"Z_VERSION", ColumnValue(1)}, {"Z_UUID", ColumnValue("store")}});
    db.insert("ZCALLDBPROPERTIES", {{"Z_ENT", ColumnValue(1)}});
    auto root = [&](const char* name) {
        return db.queryValue(std::string("SELECT rootpage FROM sqlite_master WHERE name = '") + name + "'")
            .asInteger();
    };
    return {path, root("ZCALLRECORD"), root("Z_METADATA"), root("ZCALLRECORD_ZDATE_INDEX")};
}

// Gives the page a type byte that no b-tree page has.
void DamagePage(const std::filesystem::path& path, std::int64_t page) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * 4096);
    file.put(static_cast<char>(0x07));
}

}  // namespace

// Several files examined side by side, each with several tables read on connections of their
// own: each file's findings are what a reading from start to end finds, the damaged tables in
// the schema's order, the structure named only where every table could be read.
TEST(DatabaseHealthTest, FilesExaminedSideBySideGiveEachFilesOwnFindings) {
    testsupport::TempDir dir;
    const CallHistory whole = MakeCallHistory(dir / "whole.storedata");
    const CallHistory tables = MakeCallHistory(dir / "tables.storedata");
    DamagePage(tables.path, tables.metadata);
    DamagePage(tables.path, tables.calls);
    DamagePage(tables.path, tables.dateIndex);
    const CallHistory index = MakeCallHistory(dir / "index.storedata");
    DamagePage(index.path, index.dateIndex);
    const std::filesystem::path notADatabase = dir / "text.storedata";
    std::ofstream(notADatabase) << "not a database, but long enough to be taken for one's header";

    const std::vector<std::string> paths = {whole.path.string(), tables.path.string(),
                                            notADatabase.string(), index.path.string()};
    const std::vector<DatabaseHealth> healths = DatabaseHealth::ExamineAll(paths);
    ASSERT_EQ(healths.size(), paths.size());

    EXPECT_TRUE(healths[0].ok()) << healths[0].describe();
    EXPECT_TRUE(healths[0].readable);

    ASSERT_EQ(healths[1].damagedTables.size(), 2u) << healths[1].describe();
    EXPECT_EQ(healths[1].damagedTables[0].name, "ZCALLRECORD");
    EXPECT_EQ(healths[1].damagedTables[1].name, "Z_METADATA");
    EXPECT_EQ(healths[1].structure, "");  // the index is damaged too, but the tables say enough

    EXPECT_FALSE(healths[2].readable);
    EXPECT_FALSE(healths[2].error.empty());

    EXPECT_TRUE(healths[3].readable);
    EXPECT_TRUE(healths[3].damagedTables.empty()) << healths[3].describe();
    EXPECT_FALSE(healths[3].structure.empty());

    // One file on its own is examined as it is among others.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const DatabaseHealth alone = DatabaseHealth::Examine(paths[i]);
        EXPECT_EQ(alone.describe(), healths[i].describe());
        EXPECT_EQ(alone.tables, healths[i].tables);
    }
}

// A stop asked for before the examination leaves every file unexamined, at once.
TEST(DatabaseHealthTest, AStoppedExaminationReadsNothing) {
    testsupport::TempDir dir;
    const CallHistory whole = MakeCallHistory(dir / "whole.storedata");
    std::stop_source stop;
    stop.request_stop();
    const auto healths = DatabaseHealth::ExamineAll({whole.path.string(), whole.path.string()}, stop.get_token());
    ASSERT_EQ(healths.size(), 2u);
    for (const DatabaseHealth& health : healths) {
        EXPECT_TRUE(health.damagedTables.empty());
        EXPECT_TRUE(health.structure.empty());
    }
}

// A long text whose overflow chain is broken (its first overflow page naming a next page past
// the file's end) is met by the structure check, and the table that holds it is named with the
// rows read before it; the same file whole gives no finding.
TEST(DatabaseHealthTest, ABrokenOverflowChainNamesItsTable) {
    testsupport::TempDir dir;
    const std::filesystem::path path = dir / "long.storedata";
    std::int64_t overflow = 0;
    {
        FixtureDatabase db = FixtureDatabase::FromSchema(path, "callhistory-storedata-ios10.sql");
        db.exec("PRAGMA secure_delete=OFF");
        for (int i = 1; i <= 3; ++i)
            db.insert("ZCALLRECORD", {{"ZDATE", ColumnValue(700000000.0 + i)},
                                      {"ZADDRESS", ColumnValue("+1 555 010" + std::to_string(i))}});
        db.insert("ZCALLRECORD", {{"ZDATE", ColumnValue(700000004.0)},
                                  {"ZADDRESS", ColumnValue(std::string(10000, '5'))}});
        overflow = db.queryValue("SELECT min(pageno) FROM dbstat WHERE name = 'ZCALLRECORD' AND "
                                 "pagetype = 'overflow'")
                       .asInteger();
    }
    ASSERT_GT(overflow, 0);
    EXPECT_TRUE(DatabaseHealth::Examine(path.string()).ok());
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((overflow - 1) * 4096);
        file.write("\x00\x0F\xFF\xFF", 4);
    }
    const DatabaseHealth health = DatabaseHealth::Examine(path.string());
    EXPECT_TRUE(health.readable);
    ASSERT_EQ(health.damagedTables.size(), 1u) << health.describe();
    EXPECT_EQ(health.damagedTables[0].name, "ZCALLRECORD");
    EXPECT_EQ(health.damagedTables[0].rowsRead, 3u);
}
