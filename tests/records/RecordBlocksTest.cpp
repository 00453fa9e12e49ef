// Records made in blocks: each reads as made, whatever the order they are let go in, and a
// block's records are destroyed, once each, when the last of them is let go.

#include "records/RecordBlocks.h"
#include "records/SMS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Counted {
    explicit Counted(int v, int& alive) : value(v), alive_(alive) { ++alive_; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { --alive_; }
    int value;
    int& alive_;
};

}  // namespace

TEST(RecordBlocks, RecordsLiveUntilTheLastOfTheirBlockIsLetGo) {
    int alive = 0;
    std::vector<std::shared_ptr<Counted>> made;
    {
        RecordBlocks<Counted, 8> blocks;
        for (int i = 0; i < 37; ++i) made.push_back(blocks.make(i, alive));
    }
    // The maker is gone; the records stay.
    EXPECT_EQ(alive, 37);
    for (int i = 0; i < 37; ++i) EXPECT_EQ(made[i]->value, i);
    // Holding one record of the first block keeps its seven others.
    const std::shared_ptr<Counted> kept = made[3];
    made.erase(made.begin(), made.begin() + 8);
    EXPECT_EQ(alive, 37);
    std::shuffle(made.begin(), made.end(), std::mt19937(5));
    made.resize(made.size() / 2);
    for (const auto& record : made) EXPECT_GE(record->value, 8);
    made.clear();
    EXPECT_EQ(alive, 8);
    EXPECT_EQ(kept->value, 3);
}

// A message made in a block keeps every field, its spilled and pooled texts included, as one
// made alone, and a copy of it is a record of its own.
TEST(RecordBlocks, MessagesKeepTheirFields) {
    RecordBlocks<SMS> blocks;
    std::vector<std::shared_ptr<SMS>> messages;
    for (int i = 0; i < 3000; ++i) {
        auto sms = blocks.make();
        sms->setGUID(std::string("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
        sms->setMessage("body " + std::to_string(i));
        sms->setAddress(std::string("+4915112345678"));
        sms->setRowID(i);
        messages.push_back(std::move(sms));
    }
    const SMS copy = *messages[2999];
    messages.resize(1500);
    for (int i = 0; i < 1500; ++i) {
        EXPECT_EQ(messages[i]->Message(), "body " + std::to_string(i));
        EXPECT_EQ(messages[i]->RowID(), i);
        EXPECT_EQ(messages[i]->Address(), OptString("+4915112345678"));
    }
    EXPECT_EQ(copy.Message(), OptString("body 2999"));
}
