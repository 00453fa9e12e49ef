// The map searches of the maps store and the text replacements of the keyboard's stores, read
// by the layout each file holds.

#include "LiveRowsBackup.h"

#include "app/BackupDatabaseTable.h"
#include "records/DynamicDictionary.h"
#include "records/MapHistory.h"

#include <gtest/gtest.h>

namespace {

using testsupport::FixtureDatabase;

// The three roles pair a backup domain with a path inside it; the first test below checks that
// NameOf gives, for each, the name the app's table of backup databases uses, so stores created
// under these roles are found where the queries look.
constexpr LiveRowsBackup::Role kMapsStore{"AppDomainGroup-group.com.apple.Maps", "Maps/MapsSync_0.0.1"};
constexpr LiveRowsBackup::Role kTextReplacements{"HomeDomain", "Library/KeyboardServices/TextReplacements.db"};
constexpr LiveRowsBackup::Role kUserDictionary{"KeyboardDomain", "Library/Keyboard/UserDictionary.sqlite"};

// 2021-03-01 09:30:00 UTC (10:30 in Berlin), in Apple seconds.
constexpr double kMarchApple = 1614591000.0 - 978307200.0;

// A search, the place it found, a route (its ends only in the archived request) and a place
// looked at, as the Maps app writes them (entities 20 HistorySearch, 18 HistoryPlace, 15
// HistoryDirections).
void FillHistory(FixtureDatabase& db) {
    // The one map item, Z_PK 1, is what the place row points to through ZMAPITEM; its ZNAME is
    // shown only where the layout lacks ZLOCATIONDISPLAY.
    db.insert("ZMIXINMAPITEM", {{"Z_PK", ColumnValue(1)}, {"Z_ENT", ColumnValue(7)}, {"Z_OPT", ColumnValue(1)},
                                {"ZNAME", ColumnValue("Brandenburger Tor")}});
    // One history item per row, its kind chosen by ent as named above. Dates step by 60 seconds,
    // so the listed times read 10:30, 10:31 and 10:33, the route's 10:32 being skipped.
    const struct {
        int ent;
        ColumnValue query, place, latitude, longitude, mapItem;
        double date;
    } rows[] = {
        {20, ColumnValue("coffee near me"), ColumnValue::Null(), ColumnValue(52.520008), ColumnValue(13.404954),
         ColumnValue::Null(), kMarchApple},
        {18, ColumnValue::Null(), ColumnValue("Brandenburger Tor, Berlin"), ColumnValue(52.516275),
         ColumnValue(13.377704), ColumnValue(1), kMarchApple + 60},
        {15, ColumnValue::Null(), ColumnValue::Null(), ColumnValue::Null(), ColumnValue::Null(), ColumnValue::Null(),
         kMarchApple + 120},
        {18, ColumnValue::Null(), ColumnValue("Null Island"), ColumnValue(0.0), ColumnValue(-0.0), ColumnValue::Null(),
         kMarchApple + 180},
    };
    // Primary keys run 1 to 4 in row order, so the route is item 3. Only entity 15 gets a route
    // request blob, which holds the route's ends; every other row leaves ZROUTEREQUESTSTORAGE
    // null.
    int pk = 0;
    for (const auto& r : rows)
        db.insert("ZHISTORYITEM", {{"Z_PK", ColumnValue(++pk)},
                                   {"Z_ENT", ColumnValue(r.ent)},
                                   {"Z_OPT", ColumnValue(1)},
                                   {"ZMAPITEM", r.mapItem},
                                   {"ZCREATETIME", ColumnValue(r.date)},
                                   {"ZMODIFICATIONTIME", ColumnValue(r.date)},
                                   {"ZLATITUDE", r.latitude},
                                   {"ZLONGITUDE", r.longitude},
                                   {"ZLOCATIONDISPLAY", r.place},
                                   {"ZQUERY", r.query},
                                   {"ZROUTEREQUESTSTORAGE",
                                    r.ent == 15 ? ColumnValue(std::string("\x0a\x04" "home", 6)) : ColumnValue::Null()}});
}

// Expected values as the records show them: coordinates as text (0.0 and -0.0 both show as "0")
// and the date in Berlin time; a nullopt field means the record has no value there.
struct ShownSearch {
    OptString query, place, latitude, longitude;
    const char* date;
};

// The size is asserted before the loop so indexing expected is in range. SlNo counts from 1 in
// listed order, so after the route is dropped the place that followed it gets 3, not 4.
void ExpectSearches(const RecordList<MapHistory>& searches, const std::vector<ShownSearch>& expected) {
    ASSERT_EQ(searches.size(), expected.size());
    for (std::size_t i = 0; i < searches.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(searches[i]->SlNo(), static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(searches[i]->Query(), expected[i].query);
        EXPECT_EQ(searches[i]->Location(), expected[i].place);
        EXPECT_EQ(searches[i]->Latitude(), expected[i].latitude);
        EXPECT_EQ(searches[i]->Longitude(), expected[i].longitude);
        EXPECT_EQ(searches[i]->Date(), expected[i].date);
    }
}

}  // namespace

// If a role's name drifted from the app's constant, the queries would look for another file and
// the tests below would see no store.
TEST(MapAndKeyboardQueriesTest, TheStoresBackupNamesAreThoseOfTheirPlaces) {
    EXPECT_EQ(LiveRowsBackup::NameOf(kMapsStore), BackupDatabaseNames::kMapsStore);
    EXPECT_EQ(LiveRowsBackup::NameOf(kTextReplacements), BackupDatabaseNames::kTextReplacements);
    EXPECT_EQ(LiveRowsBackup::NameOf(kUserDictionary), BackupDatabaseNames::kUserDictionaryStore);
}

// Searches and places show their text, place, coordinates and date; a route, which keeps its
// ends only in its archived request, is not listed.
TEST(MapAndKeyboardQueriesTest, ListsTheSearchesAndPlacesOfTheMapsHistory) {
    // A 14.3 backup, so the file still has ZLOCATIONDISPLAY and each place shows its own text.
    LiveRowsBackup backup(14, "14.3");
    {
        FixtureDatabase db = backup.create(kMapsStore, "mapssync.sql");
        FillHistory(db);
        db.close();
    }
    // Three entries from four rows: the route is left out, and Null Island keeps its place with
    // coordinates 0 and -0.0 both shown as "0". March in Berlin is one hour ahead of UTC, so 09:30
    // UTC shows as 10:30.
    ExpectSearches(backup.boundTo(kMapsStore)->GetMapSearches(),
                   {{"coffee near me", std::nullopt, "52.520008", "13.404954", "2021-03-01 10:30:00"},
                    {std::nullopt, "Brandenburger Tor, Berlin", "52.516275", "13.377704", "2021-03-01 10:31:00"},
                    {std::nullopt, "Null Island", "0", "0", "2021-03-01 10:33:00"}});
}

// The layout without the place's text (that of iOS 15) names the place by its map item; a file
// without the history table lists nothing.
TEST(MapAndKeyboardQueriesTest, ALayoutWithoutThePlacesTextNamesItByItsMapItem) {
    LiveRowsBackup backup(15, "15.0.2");
    {
        FixtureDatabase db = backup.create(kMapsStore, "mapssync.sql");
        FillHistory(db);
        // Dropping the column gives the layout of iOS 15 while every row stays as FillHistory
        // wrote it.
        db.exec("ALTER TABLE ZHISTORYITEM DROP COLUMN ZLOCATIONDISPLAY");
        db.close();
    }
    const auto searches = backup.boundTo(kMapsStore)->GetMapSearches();
    ASSERT_EQ(searches.size(), 3u);
    // The place row's ZMAPITEM is 1, so it takes that map item's ZNAME in place of its own text.
    EXPECT_EQ(searches[1]->Location(), "Brandenburger Tor");
    // Index 2 is Null Island, which has no map item, so with no place text it has no location at
    // all.
    EXPECT_EQ(searches[2]->Location(), std::nullopt);

    LiveRowsBackup other(14, "14.3");
    {
        // A file of another layout stored under the maps role: without ZHISTORYITEM the query
        // gives an empty list, and nothing else goes wrong.
        FixtureDatabase db = other.create(kMapsStore, "accounts3.sql");
        db.close();
    }
    EXPECT_TRUE(other.boundTo(kMapsStore)->GetMapSearches().empty());
}

// Each store lists its replacements by its own table; the newer store's entries the user
// removed are listed apart, and a store without that mark has no removed entries.
TEST(MapAndKeyboardQueriesTest, ListsTheTextReplacementsOfEachStoresLayout) {
    LiveRowsBackup backup(14, "14.3");
    {
        FixtureDatabase db = backup.create(kTextReplacements, "textreplacements.sql");
        // removed becomes ZWASDELETED; only "brb" is marked, so the live list has two entries and
        // the removed list one.
        const struct {
            const char* shortcut;
            const char* phrase;
            int removed;
        } entries[] = {{"omw", "On my way!", 0}, {"addr", "Unter den Linden 1\n10117 Berlin", 0},
                       {"brb", "Be right back", 1}};
        int pk = 0;
        for (const auto& e : entries)
            db.insert("ZTEXTREPLACEMENTENTRY", {{"Z_PK", ColumnValue(++pk)},
                                                {"Z_ENT", ColumnValue(1)},
                                                {"Z_OPT", ColumnValue(1)},
                                                {"ZNEEDSSAVETOCLOUD", ColumnValue(0)},
                                                {"ZWASDELETED", ColumnValue(e.removed)},
                                                {"ZTIMESTAMP", ColumnValue(kMarchApple)},
                                                {"ZPHRASE", ColumnValue(e.phrase)},
                                                {"ZSHORTCUT", ColumnValue(e.shortcut)},
                                                {"ZUNIQUENAME", ColumnValue("ID-" + std::to_string(pk))}});
        db.close();
    }
    // Without an argument only entries not marked removed are listed, in insertion order; with
    // true, only the removed ones.
    const auto live = backup.boundTo(kTextReplacements)->GetTextReplacements();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0]->UserKey(), "omw");
    EXPECT_EQ(live[0]->Phrase(), "On my way!");
    EXPECT_EQ(live[1]->Phrase(), "Unter den Linden 1\n10117 Berlin");
    const auto removed = backup.boundTo(kTextReplacements)->GetTextReplacements(true);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0]->UserKey(), "brb");

    // An iOS 6 backup holding the older user dictionary store, whose table has no removed mark.
    LiveRowsBackup older(6, "6.1.3");
    {
        FixtureDatabase db = older.create(kUserDictionary, "userdictionary.sql");
        int pk = 0;
        // Key 1 takes "Thank you" and key 2 the German phrase, so the second listed entry pairs
        // "sgdh" with it.
        for (const char* shortcut : {"ty", "sgdh"})
            db.insert("ZUSERDICTIONARYENTRY", {{"Z_PK", ColumnValue(++pk)},
                                               {"Z_ENT", ColumnValue(1)},
                                               {"Z_OPT", ColumnValue(1)},
                                               {"ZTIMESTAMP", ColumnValue(kMarchApple)},
                                               {"ZPHRASE", ColumnValue(pk == 1 ? "Thank you" : "Sehr geehrte Damen und Herren")},
                                               {"ZSHORTCUT", ColumnValue(shortcut)}});
        db.close();
    }
    const auto replacements = older.boundTo(kUserDictionary)->GetTextReplacements();
    ASSERT_EQ(replacements.size(), 2u);
    EXPECT_EQ(replacements[1]->UserKey(), "sgdh");
    EXPECT_EQ(replacements[1]->Phrase(), "Sehr geehrte Damen und Herren");
    // With no removed mark in this store, asking for removed entries gives an empty list.
    EXPECT_TRUE(older.boundTo(kUserDictionary)->GetTextReplacements(true).empty());
}
