// The words the keyboard learned, from its learned-word lists: real lists of public test
// images, and lists that are cut short or hostile.

#include "app/KeyboardWords.h"
#include "common/SHA1Util.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::FixtureDatabase;
using testsupport::TempDir;

std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// en-dynamic.lm/dynamic-lexicon.dat of a public iOS 16 image (the Belkasoft CTF 6 phone, as the
// iLEAPP project keeps it among its test cases), its first 320 bytes: the header, then each
// word after ten or twelve bytes of counts and times, some of which read as two letters ("UH",
// "hd") and are no word.
constexpr std::string_view kBelkasoftStart =
    "44796e616d696344696374696f6e6172792d39000000002fc0c000040100"
    "00014e2ec3c5326d6f008bbf0101000000000000616e64008cb801000000"
    "00000000616e6f74686572009a6b020000000000000062696b65009aa401"
    "0000000000000062696c6c7300a26701000000000000006275636b657400"
    "a442010000000000000062757900c0c00003010000014e2b873f43616e6e"
    "6f6e64616c6500abc20100000000000000636865636b757000c00111c600"
    "000000000000004368696361676f00ac4d000000000000000063686900c0"
    "0243da01000000000000004300c00111cf0100000000000000446574726f"
    "697400c00244f601000000000000004400c0005548000100000000000065"
    "76656e696e677300c000554701000000000000006576656e696e6700c000"
    "686400000000000000004772616365";

// The whole list of another public image (iOS 16, the same project's "mvs_ios_2023" case): one
// word.
constexpr std::string_view kMvsWhole =
    "44796e616d696344696374696f6e6172792d390000000001c0c00001010000014e249af5"
    "41504e0056a05c840100c0000000ffffff00c000020000000000";

}  // namespace

TEST(KeyboardWordsTest, ReadsTheWordsOfRealLists) {
    const auto belkasoft = KeyboardWords::WordsOf(FromHex(kBelkasoftStart));
    const std::vector<std::string> expected{"2mo",   "and",     "another", "bike",    "bills",    "bucket",
                                            "buy",   "Cannondale", "checkup", "Chicago", "chi",   "Detroit",
                                            "evenings", "evening"};
    EXPECT_EQ(belkasoft, expected);
    EXPECT_EQ(KeyboardWords::WordsOf(FromHex(kMvsWhole)), std::vector<std::string>{"APN"});
}

// Texts of other scripts and apostrophes are words; a run without a letter, one of fewer than
// three characters (as two bytes of the counts read) and the header are not; a word is listed
// once.
TEST(KeyboardWordsTest, KeepsWordsOfEveryScriptOnce) {
    std::string list("DynamicDictionary-5", 19);
    list += '\0';
    for (const char* text : {"\x01\x02Stra\xC3\x9F" "e", "\x05" "don't", "\x07" "1234", "\x09x", "\x0Aok", "\x0B\xD0\x9C\xD0\xB8\xD1\x80",
                             "\x0D" "don't", "\x0E'tis"}) {
        list += text;
        list += '\0';
    }
    const std::vector<std::uint8_t> bytes(list.begin(), list.end());
    EXPECT_EQ(KeyboardWords::WordsOf(bytes),
              (std::vector<std::string>{"Stra\xC3\x9F" "e", "don't", "\xD0\x9C\xD0\xB8\xD1\x80", "tis"}));
}

// Lists that are empty, cut short, without a zero byte or made of one long run give what can be
// read of them and never read past their end.
TEST(KeyboardWordsTest, ListsCutShortOrHostileGiveWhatTheyHold) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t words;
    } cases[] = {
        {"empty", {}, 0},
        {"header cut short", FromHex("44796e616d6963"), 0},
        {"header alone", FromHex("44796e616d696344696374696f6e6172792d3900"), 0},
        {"no zero byte", std::vector<std::uint8_t>(5000, 'a'), 0},
        {"one long run", [] {
             std::vector<std::uint8_t> b(100000, 'a');
             b.push_back(0);
             return b;
         }(), 1},
        {"lead bytes only", std::vector<std::uint8_t>{0xE2, 0x82, 0x00, 0xF0, 0x00}, 0},
        {"cut in a word", std::vector<std::uint8_t>(kBelkasoftStart.size() / 2 - 3, 0x41), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto words = KeyboardWords::WordsOf(c.bytes);
        EXPECT_EQ(words.size(), c.words);
        for (const auto& word : words) EXPECT_LE(word.size(), 96u);
    }
}

// The language lists are found by the backup's file list, in the keyboard's domain and in the
// home domain, and nothing else of the keyboard's folder is taken for one.
TEST(KeyboardWordsTest, FindsTheLanguageListsByTheBackupsFileList) {
    TempDir dir;
    {
        FixtureDatabase manifest(dir / "Manifest.db");
        manifest.exec("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, "
                      "file BLOB)");
        const struct {
            const char* domain;
            const char* path;
        } files[] = {{"KeyboardDomain", "Library/Keyboard/de-dynamic.lm/dynamic-lexicon.dat"},
                     {"KeyboardDomain", "Library/Keyboard/fr_FR-dynamic-text.dat"},
                     {"HomeDomain", "Library/Keyboard/dynamic-text.dat"},
                     {"KeyboardDomain", "Library/Keyboard/user_model_database.sqlite"},
                     {"KeyboardDomain", "Library/Keyboard/textReplacements.cache"},
                     {"AppDomain-com.example", "Library/Keyboard/dynamic-text.dat"}};
        for (const auto& f : files) {
            const std::string id = SHA1Util::SHA1HashStringForUTF8String(std::string(f.domain) + "-" + f.path);
            manifest.insert("Files", {{"fileID", ColumnValue(id)},
                                      {"domain", ColumnValue(f.domain)},
                                      {"relativePath", ColumnValue(f.path)},
                                      {"flags", ColumnValue(1)}});
        }
        manifest.close();
    }
    std::vector<std::string> expected;
    for (const char* name : {"KeyboardDomain-Library/Keyboard/de-dynamic.lm/dynamic-lexicon.dat",
                             "KeyboardDomain-Library/Keyboard/fr_FR-dynamic-text.dat",
                             "HomeDomain-Library/Keyboard/dynamic-text.dat"})
        expected.push_back(SHA1Util::SHA1HashStringForUTF8String(name));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(KeyboardWords::ListFiles(dir.path().string()), expected);
    TempDir none;
    EXPECT_TRUE(KeyboardWords::ListFiles(none.path().string()).empty());
}
