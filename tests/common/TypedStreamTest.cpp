// The reader of archived attributed strings against blobs that phones wrote (public test data
// of an independent reader of the messages database), and the fixtures' writer against the
// same blobs: it must write them byte for byte.

#include "common/StringUtils.h"
#include "common/TypedStream.h"
#include "support/AppleBlobs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Bytes FromHex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// "Noter test": an NSMutableAttributedString over an NSMutableString, one run (message part 0).
const std::string kMutableText =
        "040b73747265616d747970656481e803840140848484194e534d757461626c6541747472696275746564537472696e67"
        "008484124e5341747472696275746564537472696e67008484084e534f626a6563740085928484840f4e534d75746162"
        "6c65537472696e67018484084e53537472696e67019584012b0a4e6f74657220746573748684026949010a928484840c"
        "4e5344696374696f6e617279009584016901928498981d5f5f6b494d4d65737361676550617274417474726962757465"
        "4e616d658692848484084e534e756d626572008484074e5356616c7565009584012a849b9b00868686";

// "Test 3": the immutable classes, one run of two attributes (writing direction -1, message part
// 0, both long long numbers).
const std::string kTwoAttributes =
        "040b73747265616d747970656481e803840140848484124e5341747472696275746564537472696e67008484084e534f"
        "626a656374008592848484084e53537472696e67019484012b0654657374203386840269490106928484840c4e534469"
        "6374696f6e61727900948401690292849696265f5f6b494d4261736557726974696e67446972656374696f6e41747472"
        "69627574654e616d658692848484084e534e756d626572008484074e5356616c7565009484012a848401719dff869284"
        "96961d5f5f6b494d4d657373616765506172744174747269627574654e616d658692849b9c9d9d00868686";

// An empty message: no attribute runs at all.
const std::string kEmpty =
        "040b73747265616d747970656481e803840140848484124e5341747472696275746564537472696e67008484084e534f"
        "626a656374008592848484084e53537472696e67019484012b008686";

// Letters of four UTF-8 bytes (two UTF-16 units each): the run counts 21 units for 41 bytes.
const std::string kFourByteLetters =
        "040b73747265616d747970656481e803840140848484194e534d757461626c6541747472696275746564537472696e67"
        "008484124e5341747472696275746564537472696e67008484084e534f626a6563740085928484840f4e534d75746162"
        "6c65537472696e67018484084e53537472696e67019584012b29f09d968df09d968af09d9691f09d9691f09d969420f0"
        "9d969cf09d9694f09d9697f09d9691f09d968986840269490115928484840c4e5344696374696f6e6172790095840169"
        "01928498981d5f5f6b494d4d657373616765506172744174747269627574654e616d658692848484084e534e756d6265"
        "72008484074e5356616c7565009584012a849b9b00868686";

// Three attachments between words: a run per attachment (its transfer's GUID) and per part.
const std::string kAttachments =
        "040b73747265616d747970656481e803840140848484194e534d757461626c6541747472696275746564537472696e67"
        "008484124e5341747472696275746564537472696e67008484084e534f626a6563740085928484840f4e534d75746162"
        "6c65537472696e67018484084e53537472696e67019584012b1cefbfbc746573742031efbfbc74657374203220efbfbc"
        "74657374203386840269490101928484840c4e5344696374696f6e61727900958401690292849898225f5f6b494d4669"
        "6c655472616e73666572475549444174747269627574654e616d6586928498982961745f305f46303636384637392d32"
        "3043322d343943392d413837462d31423030374142423043454486928498981d5f5f6b494d4d65737361676550617274"
        "4174747269627574654e616d658692848484084e534e756d626572008484074e5356616c7565009584012a849b9b0086"
        "8699020692849a9b01928498981d5f5f6b494d4d657373616765506172744174747269627574654e616d658692849f9e"
        "a19b01868699030192849a9b02929b928498982961745f325f46303636384637392d323043322d343943392d41383746"
        "2d31423030374142423043454486929d92849f9ea19b02868699040792849a9b01929d92849f9ea19b03868699050192"
        "849a9b02929b928498982961745f345f46303636384637392d323043322d343943392d413837462d3142303037414242"
        "3043454486929d92849f9ea19b04868699060692849a9b01929d92849f9ea19b05868686";

const std::string kMark = "\xEF\xBF\xBC";  // U+FFFC, an attachment's place

}  // namespace

TEST(TypedStream, ReadsTheWordsOfBlobsPhonesWrote) {
    const struct {
        const std::string* hex;
        std::string text;
    } cases[] = {
        {&kMutableText, "Noter test"},
        {&kTwoAttributes, "Test 3"},
        {&kEmpty, ""},
        {&kFourByteLetters, "\xF0\x9D\x96\x8D\xF0\x9D\x96\x8A\xF0\x9D\x96\x91\xF0\x9D\x96\x91\xF0\x9D\x96\x94 "
                            "\xF0\x9D\x96\x9C\xF0\x9D\x96\x94\xF0\x9D\x96\x97\xF0\x9D\x96\x91\xF0\x9D\x96\x89"},
        {&kAttachments, kMark + "test 1" + kMark + "test 2 " + kMark + "test 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TypedStream::AttributedBodyText(FromHex(*c.hex)), c.text);
    }
}

// The fixtures' blobs are the phone's own: the writer gives the bytes above for the same text,
// classes and attributes.
TEST(TypedStream, FixturesWriteTheBlobsAsPhonesDo) {
    using AppleBlobs::AttributeRun;
    using AppleBlobs::NumberValue;
    const AppleBlobs::AttributedBodyShape isMutable{true, {}};
    EXPECT_EQ(NSDataToHex(AppleBlobs::AttributedBody("Noter test", isMutable)), NSDataToHex(FromHex(kMutableText)));
    EXPECT_EQ(NSDataToHex(AppleBlobs::AttributedBody(
                  "\xF0\x9D\x96\x8D\xF0\x9D\x96\x8A\xF0\x9D\x96\x91\xF0\x9D\x96\x91\xF0\x9D\x96\x94 "
                  "\xF0\x9D\x96\x9C\xF0\x9D\x96\x94\xF0\x9D\x96\x97\xF0\x9D\x96\x91\xF0\x9D\x96\x89",
                  isMutable)),
              NSDataToHex(FromHex(kFourByteLetters)));
    EXPECT_EQ(NSDataToHex(AppleBlobs::AttributedBody("")), NSDataToHex(FromHex(kEmpty)));
    const AppleBlobs::AttributedBodyShape twoAttributes{
        false,
        {AttributeRun{6,
                      {{"__kIMBaseWritingDirectionAttributeName", NumberValue{"q", -1}},
                       {"__kIMMessagePartAttributeName", NumberValue{"q", 0}}}}}};
    EXPECT_EQ(NSDataToHex(AppleBlobs::AttributedBody("Test 3", twoAttributes)), NSDataToHex(FromHex(kTwoAttributes)));
}

// The shapes of the later messages' bodies: a link preview's text carries its address as an
// NSURL attribute, an app's message is a lone attachment mark with its bundle's data beside it.
TEST(TypedStream, ReadsTheWordsOfLinkAndAppMessages) {
    using AppleBlobs::AttributeRun;
    using AppleBlobs::LinkValue;
    using AppleBlobs::NumberValue;
    const std::string url = "https://example.com/menu";
    const AppleBlobs::AttributedBodyShape link{
        true,
        {AttributeRun{24,
                      {{"__kIMLinkAttributeName", LinkValue{url}},
                       {"__kIMMessagePartAttributeName", NumberValue{"i", 0}},
                       {"__kIMBaseWritingDirectionAttributeName", NumberValue{"q", -1}}}}}};
    EXPECT_EQ(TypedStream::AttributedBodyText(AppleBlobs::AttributedBody(url, link)), url);
    const AppleBlobs::AttributedBodyShape app{
        true,
        {AttributeRun{1,
                      {{"__kIMFileTransferGUIDAttributeName", std::string("at_0_5D1E0B2C-0000-4000-8000-00000000A1B2")},
                       {"__kIMMessagePartAttributeName", NumberValue{"i", 0}}}}}};
    EXPECT_EQ(TypedStream::AttributedBodyText(AppleBlobs::AttributedBody(kMark, app)), kMark);
}
