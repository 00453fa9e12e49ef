// Header patterns built from a file's own schema: the serial types a column allows follow its
// declared affinity, narrowed by what the live rows hold; rows written before columns were added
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

SchemaPattern::Sightings Seen(std::size_t rows, bool null, bool zeroOrOne, bool integer,
                              bool real, bool text) {
    SchemaPattern::Sightings seen;
    seen.rows = rows;
    seen.null = null;
    seen.zeroOrOne = zeroOrOne;
    seen.integer = integer;
    seen.real = real;
    seen.textOrBlob = text;
    return seen;
}

struct TypeCase {
    const char* label;
    const char* declaration;
    SchemaPattern::Sightings seen;
    Types allowed;  // in any order
};

const TypeCase kTypeCases[] = {
    {"text never NULL", "TEXT", Seen(50, false, false, false, false, true), {-1}},
    {"text sometimes NULL", "TEXT DEFAULT NULL", Seen(50, true, false, false, false, true), {0, -1}},
    {"always NULL", "INTEGER", Seen(50, true, false, false, false, false), {0}},
    {"a flag", "INTEGER DEFAULT 0", Seen(50, false, true, false, false, false), {1, 8, 9}},
    {"a date in nanoseconds", "INTEGER", Seen(50, false, true, true, false, false),
     {1, 2, 3, 4, 5, 6, 8, 9}},
    {"a real column", "FLOAT", Seen(50, false, false, false, true, false),
     {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"no rows: integer affinity", "INTEGER", Seen(0, false, false, false, false, false),
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"no rows: text affinity", "VARCHAR(20)", Seen(0, false, false, false, false, false), {0, -1}},
    {"no rows: no type", "", Seen(0, false, false, false, false, false),
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1}},
    {"few rows keep NULL", "TEXT", Seen(2, false, false, false, false, true), {0, -1}},
    {"few rows all NULL", "TEXT", Seen(2, true, false, false, false, false), {0, -1}},
    // A declared NOT NULL holds whatever the rows show: a carved row with a NULL there is none
    // of the table's.
    {"one row, NOT NULL", "TEXT NOT NULL DEFAULT (ab_generate_guid())", Seen(1, false, false, false, false, true), {-1}},
    {"no rows, NOT NULL", "INTEGER not\tnull", Seen(0, false, false, false, false, false), {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"NOT NULL among other words", "TEXT COLLATE NOCASE NOT NULL UNIQUE", Seen(50, false, false, false, false, true), {-1}},
    {"a default that names null", "TEXT DEFAULT 'NOT NULLABLE'", Seen(2, false, false, false, false, true), {0, -1}},
};

Types Sorted(Types types) {
    std::sort(types.begin(), types.end());
    return types;
}

}  // namespace

TEST(SchemaPattern, AColumnAllowsWhatItsAffinityAndItsLiveRowsShow) {
    for (const TypeCase& c : kTypeCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Sorted(SchemaPattern::AllowedTypes(c.declaration, c.seen)), Sorted(c.allowed));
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
    EXPECT_EQ(patterns[0].headerPattern(), "[0];[0];[-1];[1,8,9];[0,-1];[1,2,3,4,5,6,7,8,9]");
    EXPECT_EQ(patterns[1].columns(), "ROWID guid flag note");
    EXPECT_EQ(patterns[2].columns(), "guid flag note added_later");
    EXPECT_EQ(patterns[2].headerPattern(), "[0];[-1];[1,8,9];[0,-1];[1,2,3,4,5,6,7,8,9]");
    EXPECT_EQ(patterns[3].columns(), "guid flag note");
    ASSERT_NE(patterns[0].mappedName(2), nullptr);
    EXPECT_EQ(*patterns[0].mappedName(2), "guid");
    ASSERT_NE(patterns[2].mappedName(1), nullptr);
    EXPECT_EQ(*patterns[2].mappedName(1), "guid");

    EXPECT_TRUE(SchemaPattern::FromFile((dir / "t.db").string(), "missing").empty());
    EXPECT_TRUE(SchemaPattern::FromFile((dir / "none.db").string(), "item").empty());
}
