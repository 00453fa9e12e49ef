// Header patterns built from a file's own schema: the serial types a column allows follow its
// declared affinity, whatever the live rows hold; rows written before columns were added
// get patterns of their own width; the row id's alias is NULL.

#include "carving/SchemaPattern.h"

#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::FixtureDatabase;
using testsupport::TempDir;
using Types = std::vector<std::int32_t>;

struct TypeCase {
    const char* label;
    const char* declaration;
    Types allowed;  // in any order
};

const TypeCase kTypeCases[] = {
    {"integer affinity", "INTEGER", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"a flag with a default", "INTEGER DEFAULT 0", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"a timestamp (numeric)", "TIMESTAMP", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    // Numeric affinity, but a text that reads as no number stays a text (the message table's
    // GUID columns of iOS 10 on).
    {"a string column (numeric)", "STRING", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 15, -15}},
    {"a real column", "FLOAT", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"text affinity: texts, no blobs", "VARCHAR(20)", {0, 13, 15, -15}},
    {"text with a default", "TEXT DEFAULT NULL", {0, 13, 15, -15}},
    {"a blob column", "BLOB", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1}},
    {"no type", "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1}},
    // A declared NOT NULL: a carved row with a NULL there is none of the table's.
    {"NOT NULL", "TEXT NOT NULL DEFAULT (ab_generate_guid())", {13, 15, -15}},
    {"NOT NULL, other spacing", "INTEGER not\tnull", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"NOT NULL among other words", "TEXT COLLATE NOCASE NOT NULL UNIQUE", {13, 15, -15}},
    {"a default that names null", "TEXT DEFAULT 'NOT NULLABLE'", {0, 13, 15, -15}},
};

Types Sorted(Types types) {
    std::sort(types.begin(), types.end());
    return types;
}

}  // namespace

TEST(SchemaPattern, AColumnAllowsWhatItsDeclaredAffinityAllows) {
    for (const TypeCase& c : kTypeCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Sorted(SchemaPattern::AffinityTypes(c.declaration)), Sorted(c.allowed));
    }
}

// Live rows that hold only NULL, only 0 and 1, or only texts in a column narrow nothing: a
// deleted row may hold there what no live row does.
TEST(SchemaPattern, LiveRowsDoNotNarrowWhatAColumnAllows) {
    for (int rows : {0, 1, 2, 40}) {
        SCOPED_TRACE(rows);
        TempDir dir;
        auto db = FixtureDatabase(dir / "t.db");
        db.exec("CREATE TABLE call (Z_PK INTEGER PRIMARY KEY, ZNAME VARCHAR, ZREAD INTEGER, "
                "ZDURATION FLOAT, ZUUID BLOB)");
        for (int i = 0; i < rows; ++i)
            db.insert("call", {{"ZREAD", i % 2}, {"ZDURATION", 2.5}, {"ZUUID", "text"}});
        db.close();
        const auto patterns = SchemaPattern::FromFile((dir / "t.db").string(), "call");
        ASSERT_FALSE(patterns.empty());
        EXPECT_EQ(patterns[0].headerPattern(),
                  "[0];[0];[0,13,15,-15];[0,1,2,3,4,5,6,7,8,9];[0,1,2,3,4,5,6,7,8,9];"
                  "[0,1,2,3,4,5,6,7,8,9,-1]");
    }
}

TEST(SchemaPattern, PatternsFollowTheFilesColumnsAndTheWidthsOfItsRows) {
    TempDir dir;
    auto db = FixtureDatabase(dir / "t.db");
    db.exec("CREATE TABLE item (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL, "
            "flag INTEGER DEFAULT 0, note TEXT)");
    for (int i = 0; i < 6; ++i)
        db.insert("item", {{"guid", "g" + std::to_string(i)}, {"flag", i % 2}, {"note", "n"}});
    // Rows written before the column was added keep four values.
    db.exec("ALTER TABLE item ADD COLUMN added_later REAL");
    for (int i = 0; i < 6; ++i)
        db.insert("item", {{"guid", "h" + std::to_string(i)}, {"flag", 0}, {"added_later", 1.5}});
    db.close();

    const auto patterns = SchemaPattern::FromFile((dir / "t.db").string(), "item");
    ASSERT_EQ(patterns.size(), 4u);
    // The full width, the older width, then both one column later.
    EXPECT_EQ(patterns[0].columns(), "ROWID guid flag note added_later");
    EXPECT_EQ(patterns[0].headerPattern(),
              "[0];[0];[13,15,-15];[0,1,2,3,4,5,6,7,8,9];[0,13,15,-15];[0,1,2,3,4,5,6,7,8,9]");
    EXPECT_EQ(patterns[1].columns(), "ROWID guid flag note");
    EXPECT_EQ(patterns[2].columns(), "guid flag note added_later");
    EXPECT_EQ(patterns[2].headerPattern(), "[0];[13,15,-15];[0,1,2,3,4,5,6,7,8,9];[0,13,15,-15];[0,1,2,3,4,5,6,7,8,9]");
    EXPECT_EQ(patterns[3].columns(), "guid flag note");
    ASSERT_NE(patterns[0].mappedName(2), nullptr);
    EXPECT_EQ(*patterns[0].mappedName(2), "guid");
    ASSERT_NE(patterns[2].mappedName(1), nullptr);
    EXPECT_EQ(*patterns[2].mappedName(1), "guid");

    EXPECT_TRUE(SchemaPattern::FromFile((dir / "t.db").string(), "missing").empty());
    EXPECT_TRUE(SchemaPattern::FromFile((dir / "none.db").string(), "item").empty());
}
