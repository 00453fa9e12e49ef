// The messages of the later releases as the phone shows them: words kept only in the archived
// attributed string, attachments named where their marks stand, edits and unsends marked, and
// the messages of Recently Deleted listed as deleted ones.

#include "LiveRowsBackup.h"

#include "records/SMS.h"
#include "support/AppleBlobs.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using testsupport::FixtureDatabase;

// 2024-05-01 12:00:00 UTC in nanoseconds since 2001 (14:00 in Berlin).
constexpr std::int64_t kMay2024 = 736257600LL * 1000000000LL;
const std::string kMark = "\xEF\xBF\xBC";  // U+FFFC, an attachment's place

struct LaterRow {
    const char* guid;
    ColumnValue text;
    ColumnValue body;
    int isFromMe;
    std::int64_t edited;
    std::int64_t retracted;
    std::vector<const char*> attachments;  // transfer names, in attachment order
    bool recentlyDeleted;
    OptString shown;
};

std::vector<LaterRow> LaterRows() {
    return {
        // Nothing in text: the words are the attributed body's.
        {"L-1", ColumnValue::Null(), AppleBlobs::AttributedBody("Only in the body\nsecond line"), 0, 0,
         0, {}, false, "Only in the bodysecond line"},
        {"L-2", ColumnValue(""), AppleBlobs::AttributedBody("Grüße, Zoë"), 1, 0, 0, {}, false,
         "Grüße, Zoë"},
        // The text column wins where it has words.
        {"L-3", ColumnValue("From text"), AppleBlobs::AttributedBody("From body"), 0, 0, 0, {}, false,
         "From text"},
        // Each mark shows the name of its attachment in brackets, apart from the words around it;
        // a mark without one is left out.
        {"L-4", ColumnValue::Null(), AppleBlobs::AttributedBody("Look " + kMark + " and " + kMark),
         0, 0, 0, {"IMG_0001.HEIC", "clip.mov"}, false, "Look [IMG_0001.HEIC] and [clip.mov]"},
        {"L-5", ColumnValue(kMark), ColumnValue::Null(), 1, 0, 0, {}, false, ""},
        {"L-11", ColumnValue(kMark + "Me"), ColumnValue::Null(), 1, 0, 0, {"IMG_0177.JPG"}, false,
         "[IMG_0177.JPG] Me"},
        {"L-12", ColumnValue::Null(), AppleBlobs::AttributedBody(kMark + "test 1" + kMark + "test 2"), 0,
         0, 0, {"IMG_0066.HEIC", "IMG_0067.jpg"}, false, "[IMG_0066.HEIC] test 1 [IMG_0067.jpg] test 2"},
        {"L-13", ColumnValue("a" + kMark + "b" + kMark), ColumnValue::Null(), 0, 0, 0, {"", "x.png"},
         false, "ab [x.png]"},
        // Edited: the final words, marked. Unsent: nothing left but the mark.
        {"L-6", ColumnValue::Null(), AppleBlobs::AttributedBody("final words"), 1, kMay2024 + 5, 0, {},
         false, "final words (Edited)"},
        {"L-7", ColumnValue::Null(), ColumnValue::Null(), 1, 0, kMay2024 + 9, {}, false, "(Unsent)"},
        // A body that is no archive leaves the message without words, listed all the same.
        {"L-8", ColumnValue::Null(), ColumnValue(Bytes{0x04, 0x0B, 's', 't', 'r', 'e', 'a', 'm'}), 0,
         0, 0, {}, false, std::nullopt},
        // Kept by the phone in Recently Deleted: a deleted message, with its words.
        {"L-9", ColumnValue::Null(), AppleBlobs::AttributedBody("deleted on the phone"), 0, 0, 0, {},
         true, "deleted on the phone"},
        // Its words kept only with Recently Deleted's parts (recoverable_message_part).
        {"L-10", ColumnValue::Null(), ColumnValue::Null(), 1, 0, 0, {}, true, "first part second part"},
    };
}

// The later releases' message tables in both column orders: upgraded through the releases and
// created fresh.
class LaterMessagesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LaterMessagesTest, WordsAttachmentsEditsUnsendsAndRecentlyDeleted) {
    LiveRowsBackup backup(17, "17.4");
    const auto rows = LaterRows();
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, GetParam());
        db.exec("PRAGMA secure_delete=OFF");
        db.insert("handle", {{"ROWID", ColumnValue(1)}, {"id", ColumnValue("+4915112345678")}, {"service", ColumnValue("iMessage")}});
        db.insert("chat", {{"ROWID", ColumnValue(1)},
                           {"guid", ColumnValue("iMessage;-;+4915112345678")},
                           {"chat_identifier", ColumnValue("+4915112345678")}});
        std::int64_t attachment = 0;
        for (const LaterRow& r : rows) {
            const auto message = db.insert(
                "message", {{"guid", ColumnValue(r.guid)},
                            {"text", r.text},
                            {"attributedBody", r.body},
                            {"handle_id", ColumnValue(1)},
                            {"is_from_me", ColumnValue(r.isFromMe)},
                            {"service", ColumnValue("iMessage")},
                            {"date", ColumnValue(kMay2024)},
                            {"date_edited", ColumnValue(r.edited)},
                            {"date_retracted", ColumnValue(r.retracted)}});
            for (const char* name : r.attachments) {
                db.insert("attachment", {{"ROWID", ColumnValue(++attachment)},
                                         {"guid", ColumnValue("A-" + std::to_string(attachment))},
                                         {"original_guid", ColumnValue("A-" + std::to_string(attachment))},
                                         {"transfer_name", ColumnValue(name)}});
                db.insert("message_attachment_join", {{"message_id", ColumnValue(message)},
                                                      {"attachment_id", ColumnValue(attachment)}});
            }
            // A message deleted on the phone leaves its chat for Recently Deleted; the others
            // stay in it.
            if (r.recentlyDeleted) {
                db.insert("chat_recoverable_message_join",
                          {{"chat_id", ColumnValue(1)},
                           {"message_id", ColumnValue(message)},
                           {"delete_date", ColumnValue(kMay2024 + 60)}});
                if (r.text.isNull() && r.body.isNull()) {
                    int index = 0;
                    for (const char* part : {"first part", "second part"})
                        db.insert("recoverable_message_part",
                                  {{"chat_id", ColumnValue(1)},
                                   {"message_id", ColumnValue(message)},
                                   {"part_index", ColumnValue(index++)},
                                   {"delete_date", ColumnValue(kMay2024 + 60)},
                                   {"part_text", AppleBlobs::AttributedBody(part)}});
                }
            }
            else
                db.insert("chat_message_join",
                          {{"chat_id", ColumnValue(1)}, {"message_id", ColumnValue(message)}});
        }
        db.close();
    }

    const auto listed = backup.boundTo(LiveRowsBackup::kMessages)->GetSMS();
    ASSERT_TRUE(listed.has_value());
    std::map<std::string, std::shared_ptr<SMS>> existing;
    for (const auto& sms : *listed) existing[sms->GUID().value_or("")] = sms;
    std::map<std::string, std::shared_ptr<SMS>> deleted;
    for (const auto& sms : backup.state.DeletedSMS.snapshot()) deleted[sms->GUID().value_or("")] = sms;

    for (const LaterRow& r : rows) {
        SCOPED_TRACE(r.guid);
        auto& list = r.recentlyDeleted ? deleted : existing;
        ASSERT_EQ(list.count(r.guid), 1u);
        EXPECT_EQ((r.recentlyDeleted ? existing : deleted).count(r.guid), 0u);
        const SMS& sms = *list[r.guid];
        EXPECT_EQ(sms.Message(), r.shown);
        EXPECT_EQ(sms.Address(), "+4915112345678");
        EXPECT_EQ(sms.LocalTime(), "2024-05-01 14:00:00");
        EXPECT_EQ(sms.Type(), r.isFromMe ? "Sent to" : "Received from");
        EXPECT_EQ(sms.isRecovered(), r.recentlyDeleted);
        EXPECT_GT(sms.RowID(), 0);
    }
    EXPECT_EQ(backup.state.SMSCount.load(), 11);
    EXPECT_EQ(backup.state.AllSMSContent.size(), 11u);
    EXPECT_EQ(backup.state.DeletedSMSCount.load(), 2);
    EXPECT_EQ(backup.state.AllDeletedSMS.size(), 2u);
    // The iMessage list leaves it out too.
    const auto iMessages = backup.boundTo(LiveRowsBackup::kMessages)->GetiMessage();
    ASSERT_TRUE(iMessages.has_value());
    EXPECT_EQ(iMessages->size(), 11u);
    // Read a second time (another scan of the same backup), it is not listed twice.
    backup.boundTo(LiveRowsBackup::kMessages)->GetSMS();
    EXPECT_EQ(backup.state.DeletedSMS.size(), 2u);
    EXPECT_EQ(backup.state.DeletedSMSCount.load(), 2);
}

INSTANTIATE_TEST_SUITE_P(Schemas, LaterMessagesTest,
                         ::testing::Values("sms-ios16.sql", "sms-ios18.sql"));

// The releases before Recently Deleted: a message without text shows its attributed body's
// words there too, and nothing is listed as deleted. The files of iOS 6 to 9 read as before.
TEST(LaterMessagesTest, EarlierTablesTakeBodyWordsAndKnowNoRecentlyDeleted) {
    for (const auto& [iOSMajor, schema] : {std::pair{10, "sms-ios10.sql"}, std::pair{14, "sms-ios14.sql"}}) {
        SCOPED_TRACE(schema);
        LiveRowsBackup backup(iOSMajor);
        {
            FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, schema);
            db.insert("message", {{"guid", ColumnValue("E-1")},
                                  {"text", ColumnValue("plain")},
                                  {"attributedBody", AppleBlobs::AttributedBody("plain")}});
            db.insert("message", {{"guid", ColumnValue("E-2")},
                                  {"attributedBody", AppleBlobs::AttributedBody("body only")}});
            db.close();
        }
        const auto listed = backup.boundTo(LiveRowsBackup::kMessages)->GetSMS();
        ASSERT_TRUE(listed.has_value());
        ASSERT_EQ(listed->size(), 2u);
        EXPECT_EQ((*listed)[0]->Message(), "plain");
        EXPECT_EQ((*listed)[1]->Message(), "body only");
        EXPECT_TRUE(backup.state.DeletedSMS.empty());
    }
    LiveRowsBackup backup(9);
    {
        FixtureDatabase db = backup.create(LiveRowsBackup::kMessages, "sms-ios9.sql");
        db.insert("message", {{"guid", ColumnValue("N-1")},
                              {"text", ColumnValue("\xEF\xBF\xBC")},
                              {"attributedBody", AppleBlobs::AttributedBody("body only")}});
        db.close();
    }
    const auto listed = backup.boundTo(LiveRowsBackup::kMessages)->GetSMS();
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]->Message(), "\xEF\xBF\xBC");
}

}  // namespace
