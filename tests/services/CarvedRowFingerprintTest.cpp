#include "services/CarvedRowFingerprint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

CarvedRowFingerprint Row(std::int64_t id, const std::string& text) {
    CarvedRowFingerprint fingerprint;
    fingerprint.add(ColumnValue(id));
    fingerprint.add(ColumnValue(text));
    return fingerprint;
}

}  // namespace

// Every record is taken once, however many the run sees (the table grows many times over), and
// records that differ in any value, or only in where one value ends and the next begins, are
// different records.
TEST(CarvedRowSightings, EachRecordIsTakenOnceHoweverManyTheRunSees) {
    CarvedRowSightings sightings;
    constexpr std::int64_t kRows = 200000;
    for (std::int64_t id = 0; id < kRows; ++id)
        ASSERT_TRUE(sightings.firstSighting(Row(id, "text " + std::to_string(id % 7)))) << id;
    EXPECT_EQ(sightings.size(), static_cast<std::size_t>(kRows));
    for (std::int64_t id = 0; id < kRows; ++id)
        ASSERT_FALSE(sightings.firstSighting(Row(id, "text " + std::to_string(id % 7)))) << id;
    EXPECT_EQ(sightings.size(), static_cast<std::size_t>(kRows));

    CarvedRowFingerprint ab_c, a_bc, empty;
    ab_c.add(ColumnValue(std::string("ab")));
    ab_c.add(ColumnValue(std::string("c")));
    a_bc.add(ColumnValue(std::string("a")));
    a_bc.add(ColumnValue(std::string("bc")));
    EXPECT_TRUE(sightings.firstSighting(ab_c));
    EXPECT_TRUE(sightings.firstSighting(a_bc));
    EXPECT_TRUE(sightings.firstSighting(empty));
    EXPECT_FALSE(sightings.firstSighting(empty));
    EXPECT_EQ(sightings.size(), static_cast<std::size_t>(kRows) + 3);
}
