// The check of carved records, and the patterns it lets the search narrow.

#include "services/CarvedRecordCheck.h"

#include "carving/HeaderMatcher.h"
#include "carving/SchemaPattern.h"
#include "carving/TablePattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TablePattern PatternOf(const std::string& columns, const std::string& header) {
    TablePattern pattern;
    pattern.setColumns(columns);
    pattern.setHeaderPattern(header);
    return pattern;
}

// Whether the check turns a serial type away at a position that allows only texts: a blob.
bool BlobType(std::uint64_t type) {
    return type >= 12 && type % 2 == 0;
}

}  // namespace

// Without the blob types, a position that allows only texts allows every type it allowed that
// the check lets through there, one byte or more, and no other; every other position (texts and
// blobs alike, integers, the row id's NULL) allows what it allowed, and the columns and their
// mapping stay as they were.
TEST(CarvedRecordCheck, WithoutBlobTypesLeavesEveryTypeTheCheckTakes) {
    struct Case {
        const char* label;
        std::vector<std::int32_t> allowed;
        bool textOnly;
    };
    const Case cases[] = {
        {"text column of a file's schema", SchemaPattern::AffinityTypes("TEXT"), true},
        {"text column declared NOT NULL", SchemaPattern::AffinityTypes("TEXT NOT NULL"), true},
        {"texts of 13 on", {13, -13}, true},
        {"texts from the class above 12", {13, -2}, true},
        {"odd texts listed", {0, 13, 15, 17, 19, -127}, true},
        {"any text or blob", {0, -1}, false},
        {"texts and the empty blob", {12, 13, -13}, false},
        {"integers", SchemaPattern::AffinityTypes("INTEGER"), false},
        {"blob column", SchemaPattern::AffinityTypes("BLOB"), false},
        {"the row id's NULL", {0}, false},
    };
    for (const Case& c : cases) {
        std::string field = "[";
        for (std::size_t i = 0; i < c.allowed.size(); ++i) {
            if (i) field += ',';
            field += std::to_string(c.allowed[i]);
        }
        field += "]";
        TablePattern before = PatternOf("ROWID name", "[0];[0];" + field);
        before.addAttributesMapping(AttributesMapping(std::string("name"), 2));
        const auto after = CarvedRecordCheck::WithoutBlobTypes({before});
        ASSERT_EQ(after.size(), 1u) << c.label;
        EXPECT_EQ(after[0].columns(), before.columns()) << c.label;
        ASSERT_NE(after[0].mappedName(2), nullptr) << c.label;
        EXPECT_EQ(*after[0].mappedName(2), "name") << c.label;
        const auto wasHeader = before.Header();
        const auto isHeader = after[0].Header();
        ASSERT_EQ(isHeader.size(), wasHeader.size()) << c.label;
        for (std::size_t position = 0; position < wasHeader.size(); ++position) {
            const auto was = SerialTypeSet::FromValues(wasHeader[position]);
            const auto is = SerialTypeSet::FromValues(isHeader[position]);
            const bool narrowed = position == 2 && c.textOnly;
            // One-byte types, and a sample of longer ones of either kind.
            for (std::uint64_t type = 0; type < 400; ++type)
                EXPECT_EQ(is.accepts(type),
                          was.accepts(type) && !(narrowed && type < 128 && BlobType(type)))
                    << c.label << ", position " << position << ", serial type " << type;
        }
    }
}
