// The map searches of the history list that iOS 5 and earlier keep (Library/Maps/History.plist),
// read from lists written as the Maps app writes them (tests/support/ios-schemas/
// maps-history-plist.txt).

#include "database/MapHistoryList.h"

#include "support/FixtureDatabase.h"
#include "support/PlistFiles.h"

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// One item of the list; a value left absent is not written, a number may be written as an
// integer.
struct Item {
    std::optional<std::string> query;
    std::optional<double> latitude;
    std::optional<double> longitude;
    bool wholeNumbers = false;
};

Bytes HistoryList(const std::vector<Item>& items, bool binary, bool withOtherItem = false) {
    plist_t root = plist_new_dict();
    plist_t array = plist_new_array();
    for (const Item& item : items) {
        plist_t entry = plist_new_dict();
        if (item.query) plist_dict_set_item(entry, "Query", plist_new_string(item.query->c_str()));
        const auto number = [&](double value) {
            return item.wholeNumbers ? plist_new_uint(static_cast<std::uint64_t>(value))
                                     : plist_new_real(value);
        };
        if (item.latitude) plist_dict_set_item(entry, "Latitude", number(*item.latitude));
        if (item.longitude) plist_dict_set_item(entry, "Longitude", number(*item.longitude));
        plist_array_append_item(array, entry);
    }
    if (withOtherItem) plist_array_append_item(array, plist_new_string("not an item"));
    plist_dict_set_item(root, "HistoryItems", array);
    const Bytes bytes = testsupport::EncodedPlist(root, binary);
    plist_free(root);
    return bytes;
}

std::string Write(const TempDir& dir, const Bytes& bytes) {
    return testsupport::WriteBytes(dir.path(), "b60c382887dfa562166f099f24797e55c12a94e4", bytes);
}

}  // namespace

// Each item shows its text and its coordinates; an item with neither (or with coordinates out of
// range only) is no search, and what is not an item is passed over. Binary and XML lists read
// alike.
TEST(MapHistoryListTest, ListsTheSearchesOfTheHistoryList) {
    const std::vector<Item> items = {
        {"Alexanderplatz, Berlin", 52.521918, 13.413215},
        {"coffee", std::nullopt, std::nullopt},
        {std::nullopt, 48.85837, 2.294481},
        {"Tempelhof", 52.0, 13.0, true},
        {"", std::nullopt, std::nullopt},
        {std::nullopt, 52.5, std::nullopt},
        {"Atlantis", 200.0, 13.4},
    };
    const struct {
        OptString query, latitude, longitude;
    } expected[] = {
        {"Alexanderplatz, Berlin", "52.521918", "13.413215"},
        {"coffee", std::nullopt, std::nullopt},
        {std::nullopt, "48.85837", "2.294481"},
        {"Tempelhof", "52", "13"},
        {"Atlantis", std::nullopt, std::nullopt},
    };
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        TempDir dir;
        const auto searches = MapHistoryList::Read(Write(dir, HistoryList(items, binary, true)));
        ASSERT_EQ(searches.size(), std::size(expected));
        for (std::size_t i = 0; i < searches.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(searches[i]->SlNo(), static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(searches[i]->Query(), expected[i].query);
            EXPECT_EQ(searches[i]->Location(), std::nullopt);
            EXPECT_EQ(searches[i]->Latitude(), expected[i].latitude);
            EXPECT_EQ(searches[i]->Longitude(), expected[i].longitude);
            EXPECT_EQ(searches[i]->Date(), "");
        }
    }
}

// A missing, truncated or foreign file, or a list of another shape, lists nothing.
TEST(MapHistoryListTest, AMissingOrDamagedListListsNothing) {
    TempDir dir;
    EXPECT_TRUE(MapHistoryList::Read((dir / "missing").string()).empty());

    const Bytes whole = HistoryList({{"coffee", 52.5, 13.4}}, true);
    const std::string text =
        "<?xml "
        "version=\"1.0\"?><plist><dict><key>HistoryItems</key><string>x</string></dict></plist>";
    const std::string otherRoot = "<?xml version=\"1.0\"?><plist><array><dict/></array></plist>";
    const std::string otherKey =
        "<?xml "
        "version=\"1.0\"?><plist><dict><key>Items</key><array><dict><key>Query</"
        "key><string>coffee</string>"
        "</dict></array></dict></plist>";
    const std::vector<Bytes> damaged = {
        Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)),
        Bytes{'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', 0},
        Bytes(text.begin(), text.end()),
        Bytes(otherRoot.begin(), otherRoot.end()),
        Bytes(otherKey.begin(), otherKey.end()),
        Bytes{},
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        TempDir each;
        EXPECT_TRUE(MapHistoryList::Read(Write(each, damaged[i])).empty());
        EXPECT_TRUE(MapHistoryList::FromBytes(damaged[i]).empty());
    }
    EXPECT_EQ(MapHistoryList::FromBytes(whole).size(), 1u);
}
