/*
 * Tests property-list reading: PropertyListFile::read over files on disk, and
 * PropertyListReader::Read over raw bytes, which returns a libplist tree that the caller frees
 * with plist_free. Generated hostile documents (deep nesting, shared binary objects, colliding
 * dictionary keys, huge offset tables) must be refused or read as each case states. Sound lists
 * must read exactly as libplist's own parser reads them, both in XML and in binary. Lists that
 * libplist accepted only by guessing must be refused with a Corruption status and a short reason.
 * Trees are compared through libplist's XML writer, so two trees match when their XML texts match.
 */
#include "common/PropertyList.h"
#include "common/PropertyListReader.h"

#include "support/FixtureDatabase.h"
#include "support/HostilePlists.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using testsupport::ChainedBinary;
using testsupport::DictionaryBinary;
using testsupport::DictionaryKeys;
using testsupport::DictionaryXml;
using testsupport::DoctypeNestedXml;
using testsupport::InstructionsXml;
using testsupport::ManyObjectsBinary;
using testsupport::MarkupInTextXml;
using testsupport::NestedXml;
using testsupport::SharedDataBinary;
using testsupport::SharedDictionaryBinary;
using testsupport::TempDir;

TEST(PropertyListFile, RefusesShapesThatWouldExhaustTheParser) {
    // Each case is a generated document paired with whether read must succeed on it. Many cases
    // set a size that must pass beside a larger one of the same shape that must fail.
    const struct Case {
        const char* name;
        std::string contents;
        bool readable;
    } cases[] = {
        {"XML, 50 levels", NestedXml(50), true},
        {"XML, 100000 levels", NestedXml(100000), false},
        {"XML, 200000 levels whose closing tags hide in comments", NestedXml(200000, true), false},
        {"XML, 50 levels with comments", NestedXml(50, true), true},
        {"binary, 50 levels", ChainedBinary(52, 1), true},
        {"binary, 100000 levels", ChainedBinary(100002, 1), false},
        {"binary, 2^16 leaves from 20 objects", ChainedBinary(18, 2), true},
        {"binary, 2^40 leaves from 42 objects", ChainedBinary(42, 2), false},
        {"XML, 400000 levels behind document type declarations", DoctypeNestedXml(400000), false},
        {"XML, 200 levels behind a document type declaration", DoctypeNestedXml(200), false},
        {"binary, a 256-byte value referenced a million times", SharedDataBinary(1000, 256), false},
        {"binary, a 4-byte value referenced 90000 times", SharedDataBinary(300, 4), true},
        {"XML, 40000 keys that share libplist's bucket", DictionaryXml(DictionaryKeys(40000, true)), false},
        {"XML, 40000 keys", DictionaryXml(DictionaryKeys(40000, false)), true},
        {"binary, 40000 keys that share libplist's bucket", DictionaryBinary(DictionaryKeys(40000, true)), false},
        {"binary, 40000 keys", DictionaryBinary(DictionaryKeys(40000, false)), true},
        {"XML, 250 keys that share libplist's bucket", DictionaryXml(DictionaryKeys(250, true)), true},
        {"binary, 250 keys of 127 bytes copied 2000 times", SharedDictionaryBinary(2000, 250, 127), false},
        {"binary, 250 keys of 4 bytes copied 2000 times", SharedDictionaryBinary(2000, 250, 4), false},
        {"binary, 250 keys of 127 bytes copied 20 times", SharedDictionaryBinary(20, 250, 127), true},
        {"binary, an offset table of 2^20 + 1 objects", ManyObjectsBinary((1 << 20) + 1), false},
        {"binary, an offset table of 2^20 objects", ManyObjectsBinary(1 << 20), true},
        {"XML, an instruction of 4 million quoted parts", InstructionsXml(4000000, 0), true},
        {"XML, 4 million instructions and no quote after them", InstructionsXml(0, 4000000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "x.plist";
        // The temporary ofstream closes at the end of the statement, so the bytes are on disk
        // before read opens the file.
        std::ofstream(file, std::ios::binary) << c.contents;
        const auto list = PropertyListFile::read(file.string());
        // Only presence is checked: a refused file yields an empty optional rather than throwing.
        EXPECT_EQ(list.has_value(), c.readable);
    }
}

TEST(PropertyListFile, BinaryReferencesThatLeadAstrayAreRefused) {
    TempDir dir;
    const auto file = dir / "x.plist";
    // A small sound binary list that is patched below. The intact copy must still read, so any
    // refusal of the others comes from the patch itself.
    std::string good = ChainedBinary(4, 1);
    std::string cycle = good;
    // Array 2 (after the 9-byte dictionary and the 2-byte key) holds itself instead of array 3.
    cycle[8 + 9 + 2 + 4] = 2;
    std::string outOfRange = good;
    // A binary list ends in a 32-byte trailer whose bytes 8 to 15 hold the big-endian object
    // count; this sets the count's lowest byte to 1.
    outOfRange[good.size() - 32 + 8 + 7] = 1;  // fewer objects than the top one references
    for (const auto& [name, contents] :
         {std::pair{"intact", good}, std::pair{"cycle", cycle}, std::pair{"range", outOfRange}}) {
        SCOPED_TRACE(name);
        // trunc rewrites the same file for each case, so no bytes of an earlier case remain.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
        // Only the unpatched list may read.
        EXPECT_EQ(PropertyListFile::read(file.string()).has_value(), std::string(name) == "intact");
    }
}

// Markup inside text is text: a '<' in character data, a comment or a processing instruction,
// and an empty element with attributes, nest nothing however often they occur.
TEST(PropertyListFile, MarkupInsideTextNestsNothing) {
    TempDir dir;
    const auto file = dir / "Info.plist";
    std::ofstream(file, std::ios::binary) << MarkupInTextXml(300);
    const auto list = PropertyListFile::read(file.string());
    ASSERT_TRUE(list);
    // The 300-copy document still yields the top dictionary's strings, so the markup neither
    // nested nor cut the list short.
    EXPECT_EQ(list->root().string("Device Name"), "Anna's iPhone");
    EXPECT_EQ(list->root().string("Product Version"), "9.3.2");

    // A small copy goes through the byte-level reader so each item's text can be checked exactly.
    const std::string xml = MarkupInTextXml(4);
    // The returned tree belongs to the caller and is freed at the end of the test.
    plist_t tree = PropertyListReader::Read(xml.data(), xml.size());
    ASSERT_TRUE(tree);
    plist_t items = plist_dict_get_item(tree, "Items");
    ASSERT_EQ(plist_array_get_size(items), 4u);
    // Markup inside an item's text stays literal text in the read string.
    const char* expected[] = {"<b>0</b> <i>", "1", "2", ""};
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(plist_get_string_ptr(plist_array_get_item(items, i), nullptr), expected[i]) << i;
    plist_free(tree);
}

namespace {

// The tree as libplist writes it in XML; empty for none.
std::string AsXml(plist_t tree) {
    // AsXml takes ownership of the tree and frees it, so a caller must pass a fresh tree and not
    // use it afterwards.
    if (!tree) return {};
    char* xml = nullptr;
    std::uint32_t length = 0;
    // libplist allocates the XML text with malloc, which is why it is copied and then released
    // with std::free.
    plist_to_xml(tree, &xml, &length);
    std::string text(xml, length);
    std::free(xml);
    plist_free(tree);
    return text;
}

std::string ReadAsXml(const std::string& bytes) {
    // Reads the bytes with the project's reader and renders them as libplist's XML; the result is
    // empty when the reader refuses.
    return AsXml(PropertyListReader::Read(bytes.data(), bytes.size()));
}

// What libplist's own parser makes of the bytes (this test links no device layer, which would
// answer the call itself).
plist_t LibplistTree(const std::string& bytes) {
    plist_t tree = nullptr;
    // tree starts null, so if libplist produces nothing, AsXml receives null and returns an empty
    // string.
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &tree);
    return tree;
}

std::string Plist(const std::string& body) {
    // Wraps a body in an XML declaration and a plist element, the usual frame of an XML list.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

}  // namespace

// Sound lists read as libplist read them, in XML and in the binary form libplist writes of them.
TEST(PropertyListReader, ReadsSoundListsAsLibplistDid) {
    // The cases cover entities, number forms, dates over a wide range of years, CDATA, comments,
    // empty elements, processing instructions and documents without a declaration; libplist must
    // parse each one.
    const std::string cases[] = {
        Plist("<dict><key>Device Name</key><string>Anna &amp; Ben&#39;s &lt;iPhone&gt; &#x1F600;</string>"
              "<key>n</key><integer>-42</integer><key>hex</key><integer> 0x1F </integer>"
              "<key>big</key><integer>9223372036854775807</integer><key>r</key><real>2.5e-3</real>"
              "<key>t</key><true/><key>f</key><false></false><key>when</key><date>2016-05-17T10:20:30Z</date>"
              "<key>bytes</key><data>\n  AAEC\n  /w==\n</data><key>empty</key><string/>"
              "<key>unicode</key><string>Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC</string></dict>"),
        Plist("<array><array><dict><key>k</key><array/></dict></array><string><![CDATA[a<b]]>c<!--d--></string>"
              "<date/><data></data><integer/><real></real></array>"),
        Plist("<array><date>1900-01-01T00:00:00Z</date><date>1932-12-13T20:45:51Z</date>"
              "<date>2069-01-19T03:14:08Z</date><date>9999-12-31T23:59:59Z</date></array>"),
        Plist("<string>just text</string>"),
        Plist("<string>x<!-->y-->z</string>"),
        "<?xml version=\"1.0?>\"?><!DOCTYPE plist \"->\"><plist><true/></plist>",
        // An instruction's end may begin with its opening question mark; a comment's may not
        // begin inside its opening.
        "<?>\n<integer>-42</integer>",
        "<!-->-->\n<integer>7</integer>",
        "<dict><key>no</key><string>declaration</string></dict>",
        NestedXml(200),
    };
    for (const std::string& xml : cases) {
        SCOPED_TRACE(xml.substr(0, 300));
        // The reference is libplist's own reading, rendered by its XML writer.
        const std::string expected = AsXml(LibplistTree(xml));
        // An empty reference would mean libplist refused the case, which would make the comparison
        // below meaningless.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ReadAsXml(xml), expected);

        // A fresh tree is needed because AsXml already freed the first one.
        plist_t tree = LibplistTree(xml);
        char* binary = nullptr;
        std::uint32_t length = 0;
        // The binary form is libplist's rendering of the same tree, so the reader's binary path
        // must give the same XML as its XML path.
        plist_to_bin(tree, &binary, &length);
        plist_free(tree);
        const std::string bytes(binary, length);
        std::free(binary);
        EXPECT_EQ(ReadAsXml(bytes), expected);
    }
}

// What libplist read by guessing, and what no sound list holds, is refused, with the reason.
TEST(PropertyListReader, RefusesWhatLibplistReadByGuessing) {
    std::string keyTwice = ChainedBinary(4, 1);
    // The top dictionary {"a": array 2} becomes one with two entries "a" (a 2-entry dictionary
    // marker over the same references).
    keyTwice[8] = static_cast<char>(0xD2);
    // Each case holds bytes the reader must refuse, and its name says what is wrong with them.
    const struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text in a dictionary", Plist("<dict>text<key>a</key><true/></dict>")},
        {"a key in an array", Plist("<array><key>a</key></array>")},
        {"a key without a value", Plist("<dict><key>a</key></dict>")},
        {"two keys in a row", Plist("<dict><key>a</key><key>b</key><true/></dict>")},
        {"a reference in an integer", Plist("<integer>&#49;</integer>")},
        {"an integer with garbage", Plist("<integer>12abc</integer>")},
        {"a real with garbage", Plist("<real>1.5x</real>")},
        {"a malformed date", Plist("<date>2016-5-17T10:20:30Z</date>")},
        {"data that is no base64", Plist("<data>AA*A</data>")},
        {"an unknown element", Plist("<dict><key>a</key><color>red</color></dict>")},
        {"an unknown element with a name of a megabyte",
         Plist("<dict><key>a</key><" + std::string(1 << 20, 'x') + ">red</" + std::string(1 << 20, 'x') + "></dict>")},
        {"garbage after the top value", Plist("<true/>") + "<false/>"},
        {"a document type with declarations", "<!DOCTYPE plist [<!ENTITY e \"x\">]>" + Plist("<true/>")},
        {"an unknown entity", Plist("<string>&e;</string>")},
        {"unclosed", "<plist><dict><key>a</key><string>b</string>"},
        {"an attribute in single quotes", Plist("<string a='>'>x</string>")},
        {"a document type whose quote hides its end",
         "<!DOCTYPE x '><string>a</string>'>" + Plist("<string>b</string>")},
        {"a binary dictionary with a key twice", keyTwice},
        {"a binary list cut short", ChainedBinary(4, 1).substr(0, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read reports its reason through its optional third argument.
        Status read;
        plist_t tree = PropertyListReader::Read(c.bytes.data(), c.bytes.size(), &read);
        EXPECT_EQ(tree, nullptr);
        // The tree is passed to plist_free as well, so that a tree returned by mistake is still
        // released.
        plist_free(tree);
        // Every refusal, whatever its shape, is reported as Corruption.
        EXPECT_EQ(read.code(), Status::Code::Corruption);
        const std::string& why = read.message();
        EXPECT_FALSE(why.empty());
        // A reason fits a log line whatever the list named.
        EXPECT_LT(why.size(), 120u) << why.substr(0, 200);
    }
}
