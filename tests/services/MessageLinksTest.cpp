#include "services/MessageLinks.h"

#include <gtest/gtest.h>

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

// Every form answers each key's values in the order they were added, whichever link made the
// set wider and wherever it came; a key never added answers nothing.
TEST_P(MessageLinksForms, AnswerEachKeysValuesInTheOrderAdded) {
    const LinksCase& c = GetParam();
    MessageLinks links;
    std::map<std::uint64_t, std::vector<std::int64_t>> expected;
    for (const auto& [key, value] : c.links) {
        links.add(key, value);
        expected[key].push_back(value);
    }
    links.seal();
    EXPECT_EQ(links.size(), c.links.size());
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
        LinksCase{"HashKeyAfterRowIds", {{5, 2}, {kHash, 9}, {5, 1}, {kHash, 3}, {5, 0}}, 12},
        LinksCase{"NegativeValueLast", {{kHash, 2}, {4, 9}, {kHash, -1}, {4, 8}}, 16},
        LinksCase{"LargeValueFirst", {{4, kLarge}, {4, 1}, {kHash, 2}, {4, 3}}, 16},
        LinksCase{"None", {}, 8}),
    [](const auto& param) { return param.param.name; });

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
