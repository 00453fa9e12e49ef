#include "services/MessageLinks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Link = std::pair<std::uint64_t, std::int64_t>;

struct LinksCase {
    std::string name;
    std::vector<Link> links;
    std::size_t bytesPerLink;
};

constexpr std::uint64_t kHash = 0x9e3779b97f4a7c15u;
constexpr std::int64_t kLarge = std::int64_t{1} << 33;

class MessageLinksForms : public testing::TestWithParam<LinksCase> {};

// Every form answers each key's values in the order they were first added, a link added again
// kept once, whichever link made the set wider and wherever it came; a key never added answers
// nothing.
TEST_P(MessageLinksForms, AnswerEachKeysValuesInTheOrderAdded) {
    const LinksCase& c = GetParam();
    MessageLinks links;
    std::map<std::uint64_t, std::vector<std::int64_t>> expected;
    std::size_t distinct = 0;
    for (const auto& [key, value] : c.links) {
        links.add(key, value);
        auto& values = expected[key];
        if (std::find(values.begin(), values.end(), value) == values.end()) {
            values.push_back(value);
            ++distinct;
        }
    }
    links.seal();
    EXPECT_EQ(links.size(), distinct);
    EXPECT_EQ(links.bytesPerLink(), c.bytesPerLink);
    for (const auto& [key, values] : expected) {
        std::vector<std::int64_t> found;
        links.find(key, [&](std::int64_t value) {
            found.push_back(value);
            return true;
        });
        EXPECT_EQ(found, values) << "key " << key;
    }
    bool any = false;
    links.find(77777, [&](std::int64_t) { return any = true; });
    EXPECT_FALSE(any);
}

INSTANTIATE_TEST_SUITE_P(
    , MessageLinksForms,
    testing::Values(
        LinksCase{"RowIds", {{5, 2}, {3, 9}, {5, 1}, {0, 0}, {5, 7}, {0xffffffffu, 0xffffffff}}, 8},
        LinksCase{"AddedAgain", {{5, 2}, {3, 9}, {5, 1}, {5, 2}, {3, 9}, {5, 7}, {5, 1}}, 8},
        LinksCase{"HashKeyAfterRowIds", {{5, 2}, {kHash, 9}, {5, 1}, {kHash, 3}, {5, 0}, {kHash, 9}}, 12},
        LinksCase{"NegativeValueLast", {{kHash, 2}, {4, 9}, {kHash, -1}, {4, 8}}, 16},
        LinksCase{"LargeValueFirst", {{4, kLarge}, {4, 1}, {kHash, 2}, {4, 3}}, 16},
        LinksCase{"None", {}, 8}),
    [](const auto& param) { return param.param.name; });

// A key of many links, some added again, keeps each value once in the order first added.
TEST(MessageLinks, KeepsEachValueOfAKeyOfManyLinksOnce) {
    MessageLinks links;
    std::vector<std::int64_t> expected;
    for (std::int64_t round = 0; round < 3; ++round)
        for (std::int64_t value = 1000; value > 0; --value) {
            links.add(42, value);
            if (round == 0) expected.push_back(value);
        }
    links.seal();
    std::vector<std::int64_t> found;
    links.find(42, [&](std::int64_t value) {
        found.push_back(value);
        return true;
    });
    EXPECT_EQ(found, expected);
}

// A visit that answers false ends the walk over the key's values.
TEST(MessageLinks, StopsWhereTheVisitAsks) {
    MessageLinks links;
    for (std::int64_t value : {4, 5, 6}) links.add(9, value);
    links.seal();
    std::vector<std::int64_t> seen;
    links.find(9, [&](std::int64_t value) {
        seen.push_back(value);
        return value != 5;
    });
    EXPECT_EQ(seen, (std::vector<std::int64_t>{4, 5}));
}

}  // namespace
