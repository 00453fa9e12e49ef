// The map searches removed from the maps history, carved from the store with patterns of its own
// schema: listed once each, never a search still in the history.

#include "services/MapSearchRecoverer.h"

#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using testsupport::FixtureDatabase;
using testsupport::TempDir;

// 2022-06-01 08:00:00 UTC, in Apple seconds.
constexpr double kJuneApple = 1654070400.0 - 978307200.0;

// A history of six searches; `removed` are deleted side by side afterwards, as the Maps app
// clears its history.
std::string WriteStore(const TempDir& dir, const std::set<std::int64_t>& removed) {
    const auto path = dir / "MapsSync_0.0.1";
    FixtureDatabase db = FixtureDatabase::FromSchema(path, "mapssync.sql");
    db.exec("PRAGMA secure_delete=OFF");
    const char* queries[] = {"pharmacy", "Alexanderplatz", "train station", "bakery", "Tempelhofer Feld", "museum"};
    for (std::int64_t pk = 1; pk <= 6; ++pk)
        db.insert("ZHISTORYITEM", {{"Z_PK", ColumnValue(pk)},
                                   {"Z_ENT", ColumnValue(20)},
                                   {"Z_OPT", ColumnValue(2)},
                                   {"ZCREATETIME", ColumnValue(kJuneApple + 3600.0 * static_cast<double>(pk))},
                                   {"ZMODIFICATIONTIME", ColumnValue(kJuneApple + 3600.0 * static_cast<double>(pk))},
                                   {"ZLATITUDE", ColumnValue(52.5 + 0.01 * static_cast<double>(pk))},
                                   {"ZLONGITUDE", ColumnValue(13.4 - 0.01 * static_cast<double>(pk))},
                                   {"ZQUERY", ColumnValue(queries[pk - 1])}});
    for (const std::int64_t pk : removed) db.deleteRow("ZHISTORYITEM", pk);
    db.close();
    return path.string();
}

}  // namespace

TEST(MapSearchRecovererTest, CarvesTheRemovedSearchesOnceEach) {
    TempDir dir;
    const auto searches = MapSearchRecoverer::Carve(WriteStore(dir, {2, 3, 4}));
    std::set<std::string> found;
    for (const auto& search : searches) {
        ASSERT_TRUE(search->Query());
        EXPECT_TRUE(found.insert(*search->Query()).second) << *search->Query();
        EXPECT_TRUE(search->Latitude());
        EXPECT_TRUE(search->Date() && !search->Date()->empty());
    }
    EXPECT_EQ(found, (std::set<std::string>{"Alexanderplatz", "train station", "bakery"}));
    for (std::size_t i = 0; i < searches.size(); ++i) EXPECT_EQ(searches[i]->SlNo(), static_cast<std::int32_t>(i + 1));
}

// A store from which nothing was removed, a missing file and a file of another kind give none.
TEST(MapSearchRecovererTest, NothingRemovedMissingOrForeignGivesNone) {
    TempDir dir;
    EXPECT_TRUE(MapSearchRecoverer::Carve(WriteStore(dir, {})).empty());
    EXPECT_TRUE(MapSearchRecoverer::Carve((dir / "missing").string()).empty());
    const auto other = dir / "other.sqlite";
    FixtureDatabase db = FixtureDatabase::FromSchema(other, "accounts3.sql");
    db.close();
    EXPECT_TRUE(MapSearchRecoverer::Carve(other.string()).empty());
}
