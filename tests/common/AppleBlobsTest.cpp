#include "common/Gzip.h"
#include "common/NoteStoreBody.h"
#include "common/ScanLimits.h"
#include "common/TypedStream.h"
#include "support/AppleBlobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Texts of every length class the formats encode differently, and characters beyond ASCII.
const std::string kTexts[] = {
    "",
    "Hi",
    "Running late, see you at 8 \xF0\x9F\x98\x80",
    "Photo: \xEF\xBF\xBC",                                // an attachment's placeholder
    std::string(127, 'a'),                                // the longest one-byte count
    std::string(128, 'b'),                                // a two-byte count
    std::string(40000, 'c'),                              // a four-byte count
    "Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBC" "nchen\nZeile zwei",
};

TEST(AppleBlobs, EachTextComesBackFromItsAttributedBodyAndItsNoteData) {
    for (const auto& text : kTexts) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(TypedStream::AttributedBodyText(AppleBlobs::AttributedBody(text)), text);
        EXPECT_EQ(NoteStoreBody::TextOf(AppleBlobs::NoteStoreData(text)), text);
        EXPECT_EQ(NoteStoreBody::TextOf(AppleBlobs::NoteStoreData(text, false)), text);
    }
}

TEST(AppleBlobs, AMutableStringKeepsItsText) {
    Bytes blob = AppleBlobs::AttributedBody("edited words");
    // The class chain NSMutableString → NSString, as an edited message stores it.
    const std::string plain = "\x84\x84\x84\x08NSString";
    const std::string mutableChain = "\x84\x84\x84\x0FNSMutableString\x01\x84\x84\x08NSString";
    std::string text(blob.begin(), blob.end());
    text.replace(text.find(plain), plain.size(), mutableChain);
    EXPECT_EQ(TypedStream::AttributedBodyText(Bytes(text.begin(), text.end())), "edited words");
}

// Every cut of a sound blob, and blobs whose counts lie, give no text and read nothing beyond
// their bytes (the sanitizers watch the reads).
TEST(AppleBlobs, CutOrLyingBlobsGiveNoText) {
    const Bytes body = AppleBlobs::AttributedBody("some words here");
    const Bytes note = AppleBlobs::NoteStoreData("some words here", false);
    const Bytes gzipped = AppleBlobs::NoteStoreData("some words here");
    for (std::size_t cut = 0; cut + 1 < body.size(); ++cut) {
        const Bytes part(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto text = TypedStream::AttributedBodyText(part);
        // The attribute runs may be cut and the string still whole.
        if (text) {
            EXPECT_EQ(*text, "some words here") << cut;
        }
    }
    for (std::size_t cut = 0; cut < note.size(); ++cut)
        EXPECT_FALSE(NoteStoreBody::TextOf(Bytes(note.begin(), note.begin() + static_cast<std::ptrdiff_t>(cut))))
            << cut;
    for (std::size_t cut = 0; cut < gzipped.size(); ++cut)
        EXPECT_FALSE(NoteStoreBody::TextOf(Bytes(gzipped.begin(), gzipped.begin() + static_cast<std::ptrdiff_t>(cut))))
            << cut;

    Bytes longCount = body;
    const Bytes marker = {0x84, 0x01, '+'};
    const auto at = std::search(longCount.begin(), longCount.end(), marker.begin(), marker.end());
    ASSERT_NE(at, longCount.end());
    *(at + 3) = 0x82;  // a four-byte count follows: far more than the blob holds
    EXPECT_FALSE(TypedStream::AttributedBodyText(longCount));

    const Bytes notAnArchive = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    EXPECT_FALSE(TypedStream::AttributedBodyText(notAnArchive));
    const Bytes groupWireType = {0x0B, 0x0C};
    EXPECT_FALSE(NoteStoreBody::TextOf(groupWireType));
}

TEST(AppleBlobs, NoteDataThatInflatesPastTheLimitIsRefused) {
    Bytes huge(NoteStoreBody::kMaxInflatedBytes + 1, 0);
    const auto bomb = GZIP::gzippedData(huge);
    ASSERT_TRUE(bomb);
    EXPECT_LT(bomb->size(), std::size_t{1} << 20);
    EXPECT_FALSE(NoteStoreBody::TextOf(*bomb));
}

TEST(AppleBlobs, IllFormedUtf8IsReplacedNotPassedOn) {
    const std::string bad = "ok \xC3 end";
    const auto text = TypedStream::AttributedBodyText(AppleBlobs::AttributedBody(bad));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "ok \xEF\xBF\xBD end");
    EXPECT_EQ(NoteStoreBody::TextOf(AppleBlobs::NoteStoreData(bad)), "ok \xEF\xBF\xBD end");
}

}  // namespace

// What a scan inflates of its notes is taken from its budget: notes beyond it lose their text
// (never a part of it), and so does a note beyond what one note can inflate to; the scan's
// report counts each kind in one line.
TEST(AppleBlobs, NoteTextsBeyondTheScansBudgetAreLeftOutAndCounted) {
    const std::string text(1000, 'n');
    const Bytes note = AppleBlobs::NoteStoreData(text);
    const std::size_t inflated = GZIP::gunzippedData(note)->size();
    // Room for three notes and a half.
    ScanLimits limits(inflated * 7 / 2, ScanLimits::kHeifTiles);
    std::vector<std::optional<std::string>> texts;
    for (int i = 0; i < 6; ++i) texts.push_back(NoteStoreBody::TextOf(note, &limits));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(texts[static_cast<std::size_t>(i)], text) << i;
    for (int i = 3; i < 6; ++i) EXPECT_FALSE(texts[static_cast<std::size_t>(i)]) << i;

    const auto bomb = GZIP::gzippedData(Bytes(NoteStoreBody::kMaxInflatedBytes + 1, 0));
    ASSERT_TRUE(bomb);
    ScanLimits roomy;
    EXPECT_FALSE(NoteStoreBody::TextOf(*bomb, &roomy));
    EXPECT_FALSE(NoteStoreBody::TextOf(*bomb, &roomy));
    // A note of a phone's size still has its text: the refused ones took no more than the limit.
    EXPECT_EQ(NoteStoreBody::TextOf(note, &roomy), text);

    EXPECT_EQ(limits.lines(),
              std::vector<std::string>{"Notes: the text of 3 notes was left out: the notes of this scan had inflated to " +
                                       std::to_string(inflated * 7 / 2) + " bytes in all, more than a phone's notes hold"});
    EXPECT_EQ(roomy.lines(), std::vector<std::string>{"Notes: the text of 2 notes was left out: its data inflates to "
                                                      "more than 8 MB, more than a note's text and formatting take"});
}
