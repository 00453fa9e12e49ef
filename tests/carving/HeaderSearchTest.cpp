#include "CarvingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <limits>
#include <optional>
#include <random>

using carvingtest::MakePattern;
using carvingtest::TestRecoverer;

namespace {

using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

SQLiteTableHeaderInfo Find(const std::vector<std::string>& headers, const Bytes& area,
                           std::int64_t offset = 0) {
    TestRecoverer engine;
    std::vector<TablePattern> patterns;
    for (const auto& h : headers) patterns.push_back(MakePattern(h));
    engine.setTablePatterns(patterns);
    SQLiteTableHeaderInfo info = engine.findHeader(ByteView(area.data(), area.size()), offset);
    // The pattern pointer belongs to the engine, which is gone: keep only which one it was.
    if (info.tablePattern)
        info.tablePattern = reinterpret_cast<const TablePattern*>(
            static_cast<std::uintptr_t>(info.tablePattern - &engine.tablePatterns()[0]) + 1);
    return info;
}

// Which pattern (1-based) matched, from Find's rewritten pointer.
std::size_t Which(const SQLiteTableHeaderInfo& info) {
    return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(info.tablePattern));
}

Bytes Padded(Bytes bytes, std::size_t size = 40) {
    bytes.resize(std::max(size, bytes.size()), 0xEE);
    return bytes;
}

}  // namespace

TEST(HeaderSearch, PlainPatternTakesOneByteThenSerialTypes) {
    const auto info = Find({"[0];[1];[-1]"}, Padded({0x03, 0x01, 0x17}));
    ASSERT_TRUE(info.Valid);
    EXPECT_EQ(info.HeaderStartIndex, 0);
    EXPECT_EQ(info.Header, (Pairs{{0, 1}, {1, 1}, {23, 1}}));
    EXPECT_EQ(info.headerDataTaken, 3);
    EXPECT_EQ(info.DataStartIndex(), 3);
    EXPECT_EQ(info.RowId, 0);
    EXPECT_FALSE(info.RowIdRead);

    // 0x0B (11) is no text or blob: the position fails and the search moves on by one byte.
    const auto moved = Find({"[0];[1];[-1]"}, Padded({0x03, 0x01, 0x0B, 0x01, 0x0D}));
    ASSERT_TRUE(moved.Valid);
    EXPECT_EQ(moved.HeaderStartIndex, 2);
}

TEST(HeaderSearch, AllowedValueClasses) {
    struct Case {
        const char* position;
        int serialType;
        bool accepted;
    };
    const Case cases[] = {
        {"[-1]", 12, true},    {"[-1]", 11, false}, {"[-2]", 13, true},  {"[-2]", 12, false},
        {"[-5]", 6, true},     {"[-5]", 5, false},  {"[0]", 0, true},    {"[0]", 1, false},
        {"[3,7]", 7, true},    {"[3,7]", 5, false}, {"[-1]", 300, true}, {"[300]", 300, true},
        {"[301]", 300, false},
    };
    for (const auto& c : cases) {
        Bytes area = {0x02, 0x09};  // position 0, then a 1 (serial type 9) for the first position
        if (c.serialType < 128) {
            area.push_back(static_cast<std::uint8_t>(c.serialType));
        } else {
            area.push_back(static_cast<std::uint8_t>(0x80 | (c.serialType >> 7)));
            area.push_back(static_cast<std::uint8_t>(c.serialType & 0x7F));
        }
        const auto info = Find({std::string("[0];[9];") + c.position}, Padded(area, 20));
        EXPECT_EQ(info.Valid && info.HeaderStartIndex == 0, c.accepted)
            << c.position << " " << c.serialType;
    }
}

// Files of a schema format below 4 hold the integers 0 and 1 as one-byte integers (serial type
// 1): where a position allows 8 (0) or 9 (1), such a file's records may have a one-byte integer
// holding that value there instead.
TEST(HeaderSearch, OneByteIntegersForZeroAndOneInOlderFiles) {
    struct Case {
        const char* position;
        bool oneByte;  // the file writes 0 and 1 as one-byte integers
        std::uint8_t value;
        bool accepted;
    };
    const Case cases[] = {
        {"[8,9]", true, 0, true},       {"[8,9]", true, 1, true},    {"[8,9]", true, 2, false},
        {"[8,9]", false, 1, false},     {"[9]", true, 1, true},      {"[9]", true, 0, false},
        {"[8]", true, 1, false},        {"[1,8,9]", false, 7, true}, {"[1,8,9]", true, 7, true},
        {"[0,2,4,8,9]", true, 1, true}, {"[2,3]", true, 1, false},
    };
    for (const auto& c : cases) {
        TestRecoverer engine(MakePattern(std::string("[0];") + c.position + ";[-1]"));
        engine.setSmallIntegersAsOneByte(c.oneByte);
        // Header length, a one-byte integer, a text of one byte; then the content.
        const Bytes area = Padded({0x03, 0x01, 0x0F, c.value, 'x'});
        const auto info = engine.findHeader(ByteView(area.data(), area.size()), 0);
        EXPECT_EQ(info.Valid && info.HeaderStartIndex == 0, c.accepted)
            << c.position << (c.oneByte ? " one-byte " : " ") << int{c.value};
    }
}

TEST(HeaderSearch, RowIdModeReadsTheRowIdAndSkipsTwoBytes) {
    const auto info = Find({"[1];[0];[0];[1]"}, Padded({0x81, 0x00, 0x05, 0x00, 0x01}));
    ASSERT_TRUE(info.Valid);
    EXPECT_EQ(info.HeaderStartIndex, 0);
    EXPECT_EQ(info.RowId, 128);
    EXPECT_TRUE(info.RowIdRead);
    EXPECT_EQ(info.headerDataTaken, 5);
    EXPECT_EQ(info.Header, (Pairs{{0, 2}, {0, 1}, {0, 1}, {1, 1}}));
}

// Zero bytes read as NULL serial types: a header of nothing but NULLs is no record, so the first
// header found in zero-filled space is the real one behind it, for plain and row-id patterns.
TEST(HeaderSearch, ZeroFilledSpaceHoldsNoHeader) {
    Bytes area(4096, 0);
    area.insert(area.end(), {0x04, 0x01, 0x00, 0x01});
    area.resize(area.size() + 4096, 0);
    for (const char* pattern : {"[0];[0,1];[0,1];[0,1]", "[1];[0];[0];[0,1];[0,1];[0,1]"}) {
        const auto info = Find({pattern}, area);
        ASSERT_TRUE(info.Valid) << pattern;
        EXPECT_EQ(info.HeaderStartIndex, pattern[1] == '0' ? 4096 : 4094) << pattern;
        EXPECT_FALSE(Find({pattern}, Bytes(8192, 0)).Valid) << pattern;
    }
}

TEST(HeaderSearch, NearestHeaderWinsAndTheFirstPatternWinsATie) {
    // Pattern 2 fits at 0, pattern 1 only at 10: the nearer header is taken, so a record of a
    // second layout in front of one of the first is not skipped.
    Bytes area = Padded({0x02, 0x00, 0x0F}, 10);
    area.insert(area.end(), {0x02, 0x01, 0x0F, 0x0F});
    area = Padded(area, 40);
    const auto nearest = Find({"[0];[1];[-1];[-1]", "[0];[0];[-1]"}, area);
    ASSERT_TRUE(nearest.Valid);
    EXPECT_EQ(nearest.HeaderStartIndex, 0);
    EXPECT_EQ(Which(nearest), 2u);
    // From offset 1 on only pattern 1 remains.
    EXPECT_EQ(Which(Find({"[0];[1];[-1];[-1]", "[0];[0];[-1]"}, area, 1)), 1u);

    // Both fit at 0 (a longer layout and its own prefix): the one listed first is taken.
    const Bytes both = Padded({0x03, 0x00, 0x0F, 0x09, 0x41});
    EXPECT_EQ(Which(Find({"[0];[0];[-1];[9]", "[0];[0];[-1]"}, both)), 1u);
    EXPECT_EQ(Find({"[0];[0];[-1];[9]", "[0];[0];[-1]"}, both).Header.size(), 4u);
    EXPECT_EQ(Which(Find({"[0];[0];[-1]", "[0];[0];[-1];[9]"}, both)), 1u);
}

TEST(HeaderSearch, PatternsWithoutPositionsAreLeftOut) {
    TestRecoverer engine;
    TablePattern none;  // no header text at all
    engine.setTablePatterns({none, MakePattern("[0];[1]")});
    const Bytes area = Padded({0x05, 0x01});
    const auto info = engine.findHeader(ByteView(area.data(), area.size()), 0);
    ASSERT_TRUE(info.Valid);
    EXPECT_EQ(info.tablePattern, &engine.tablePatterns()[1]);
    EXPECT_FALSE(Find({}, area).Valid);
}

TEST(HeaderSearch, AreaEndsAndVarintsNearTheEnd) {
    // A header cut off by the end of the area counts as matched as far as it was read.
    const Bytes cut = {0x05, 0x00, 0x81, 0x00};
    const auto info = Find({"[0];[0];[-1];[-1]"}, cut);
    ASSERT_TRUE(info.Valid);
    EXPECT_EQ(info.Header, (Pairs{{0, 1}, {0, 1}, {128, 2}}));
    EXPECT_TRUE(info.HeaderTruncated);

    // A varint that would run past the end matches nothing, and the search goes on.
    EXPECT_FALSE(Find({"[0];[0];[-1]"}, Bytes{0x05, 0x00, 0x81}).Valid);

    // A header that ends right at the end of the area is read, however close the end is.
    const auto tight = Find({"[0];[1];[9]"}, Bytes{0xEE, 0xEE, 0x03, 0x01, 0x09});
    ASSERT_TRUE(tight.Valid);
    EXPECT_EQ(tight.HeaderStartIndex, 2);
    EXPECT_FALSE(tight.HeaderTruncated);

    // An area shorter than the pattern has no place for it.
    EXPECT_FALSE(Find({"[0];[1];[9];[9]"}, Bytes{0x03, 0x01, 0x09}).Valid);
}

TEST(HeaderSearch, SerialTypesAreShortestFormVarints) {
    // 0x80 0x0D would decode to 13, but SQLite never writes a varint with a leading zero group.
    EXPECT_FALSE(Find({"[0];[0];[-1]"}, Padded({0x02, 0x00, 0x80, 0x0D}, 8)).Valid);
    EXPECT_TRUE(Find({"[0];[0];[-1]"}, Padded({0x02, 0x00, 0x81, 0x0D}, 8)).Valid);
}

namespace {

// The search as the rules state it, one pattern and one place at a time: the reference for the
// optimised matcher.
struct ReferenceMatch {
    std::int64_t pos = -1;
    std::size_t pattern = 0;
    Pairs pairs;
    std::int64_t taken = 0;
};

bool Allows(const std::vector<std::int32_t>& values, std::uint64_t serialType) {
    if (serialType > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return false;
    const auto t = static_cast<std::int64_t>(serialType);
    for (const std::int32_t v : values) {
        if (v >= 0 && t == v) return true;
        if (v < 0 && t > (v == -1 ? 11 : v == -2 ? 12 : -static_cast<std::int64_t>(v))) return true;
    }
    return false;
}

std::optional<ReferenceMatch> MatchAt(const std::vector<std::vector<std::int32_t>>& p,
                                      const Bytes& area, std::int64_t pos) {
    const auto length = static_cast<std::int64_t>(area.size());
    const auto n = static_cast<std::int64_t>(p.size());
    if (pos > length - n) return std::nullopt;
    ReferenceMatch m;
    m.pos = pos;
    std::size_t i = 1;
    const std::uint8_t* end = area.data() + area.size();
    if (p[0][0] >= 1) {
        std::uint64_t rowId = 0;
        const int l = ReadVarint(area.data() + pos, end, rowId);
        if (l == 0) return std::nullopt;
        m.pairs = {{0, l}, {0, 1}, {0, 1}};
        m.taken = l + 2;
        i = 3;
    } else {
        m.pairs = {{0, 1}};
        m.taken = 1;
    }
    for (; i < p.size(); ++i) {
        if (pos + m.taken >= length) break;  // cut off by the end of the area: a match
        if (area[static_cast<std::size_t>(pos + m.taken)] == 0x80) return std::nullopt;
        std::uint64_t t = 0;
        const int l = ReadVarint(area.data() + pos + m.taken, end, t);
        if (l == 0 || !Allows(p[i], t)) return std::nullopt;
        m.pairs.emplace_back(static_cast<std::int64_t>(t), l);
        m.taken += l;
    }
    // Examined serial types that are all 0 read nothing but NULLs: no record.
    const std::size_t first = p[0][0] >= 1 ? 3 : 1;
    if (m.pairs.size() > first &&
        std::all_of(m.pairs.begin() + static_cast<std::ptrdiff_t>(first), m.pairs.end(),
                    [](const auto& pair) { return pair.first == 0; }))
        return std::nullopt;
    return m;
}

// The nearest match at or after offset that begins no later than lastStart.
std::optional<ReferenceMatch> Nearest(const std::vector<TablePattern>& patterns,
                                      const Bytes& area, std::int64_t offset,
                                      std::int64_t lastStart) {
    std::vector<std::vector<std::vector<std::int32_t>>> lists;
    for (const auto& pattern : patterns) lists.push_back(pattern.Header());
    for (std::int64_t pos = offset;
         pos < static_cast<std::int64_t>(area.size()) && pos <= lastStart; ++pos)
        for (std::size_t k = 0; k < patterns.size(); ++k) {
            const auto& p = lists[k];
            if (p.empty() || p[0].empty()) continue;
            if (auto m = MatchAt(p, area, pos)) {
                m->pattern = k;
                return m;
            }
        }
    return std::nullopt;
}

// Whether the match's header is whole and its values end inside the area.
bool Fits(const std::vector<TablePattern>& patterns, const Bytes& area, const ReferenceMatch& m) {
    const auto header = patterns[m.pattern].Header();
    // Row-id mode reads positions 0 to 2 in any case.
    const std::size_t positions = header[0][0] >= 1 ? std::max<std::size_t>(header.size(), 3)
                                                    : header.size();
    if (m.pairs.size() < positions) return false;
    std::uint64_t end = static_cast<std::uint64_t>(m.pos + m.taken);
    for (const auto& [t, l] : m.pairs) {
        static constexpr std::uint64_t kNumbers[] = {0, 1, 2, 3, 4, 6, 8, 8};
        const std::uint64_t width = t >= 12 ? static_cast<std::uint64_t>(t - 12) / 2
                                    : t < 8 ? kNumbers[t]
                                            : 0;
        if (width > area.size() - end) return false;
        end += width;
    }
    return true;
}

// Whether the header-length byte of the match is its header's length (row-id mode: the byte
// after the row id; otherwise the first byte, or the two bytes ending there).
bool LengthByteAgrees(const Bytes& area, const ReferenceMatch& m, bool rowIdMode) {
    const std::int64_t rowIdLength = rowIdMode ? m.pairs[0].second : 0;
    const std::int64_t at = m.pos + rowIdLength;
    const std::int64_t length = m.taken - rowIdLength;
    if (at >= static_cast<std::int64_t>(area.size())) return false;
    if (length < 128 && area[static_cast<std::size_t>(at)] == length) return true;
    return !rowIdMode && at >= 1 && length + 1 >= 128 && length + 1 < 0x4000 &&
           area[static_cast<std::size_t>(at - 1)] == (0x80 | ((length + 1) >> 7)) &&
           area[static_cast<std::size_t>(at)] == ((length + 1) & 0x7F);
}

// The nearest match; where its header-length byte disagrees, a match that begins inside its
// header and fits: the first one, when the nearest does not fit, or, when its first serial type
// takes two bytes or more, one whose header ends where its own does; when only its second does,
// such a match under a head of 128 or more whose block ends where the area does. Of the inner matches that end where the one
// taken ends, the last wins.
// Whether a match's own bytes can be a record's, as the engine judges them before it takes one:
// its first byte is no zero after a zero (a header's length is never 0, and a freeblock head's
// size byte is 0 only after a high byte that is not), and no text begins with zero bytes only
// (its first eight, or all of a shorter one), nor a blob of eight bytes or more with eight.
bool OwnBytesStand(const std::vector<TablePattern>& patterns, const Bytes& area,
                   const ReferenceMatch& m) {
    const auto size = static_cast<std::int64_t>(area.size());
    const bool rowIdMode = patterns[m.pattern].Header()[0][0] >= 1;
    if (!rowIdMode && m.pos >= 1 && m.pos < size &&
        area[static_cast<std::size_t>(m.pos)] == 0 && area[static_cast<std::size_t>(m.pos - 1)] == 0)
        return false;
    std::int64_t at = m.pos + m.taken;
    for (const auto& [type, taken] : m.pairs) {
        if (at >= size) break;
        const std::int64_t width = ContentWidth(type);
        const bool judged = type >= 12 && ((type & 1) == 1 || width >= 8);
        if (judged && width > 0) {
            const std::int64_t end = at + std::min({width, size - at, std::int64_t{8}});
            bool zeros = true;
            for (std::int64_t i = at; i < end; ++i) zeros = zeros && area[static_cast<std::size_t>(i)] == 0;
            if (zeros) return false;
        }
        if (width > size - at) break;
        at += width;
    }
    return true;
}

// The nearest match whose own bytes stand; the search goes on a byte after each that does not.
std::optional<ReferenceMatch> NearestStanding(const std::vector<TablePattern>& patterns,
                                              const Bytes& area, std::int64_t offset,
                                              std::int64_t lastStart) {
    for (;;) {
        auto m = Nearest(patterns, area, offset, lastStart);
        if (!m || OwnBytesStand(patterns, area, *m)) return m;
        offset = m->pos + 1;
    }
}

std::optional<ReferenceMatch> Reference(const std::vector<TablePattern>& patterns,
                                        const Bytes& area, std::int64_t offset) {
    const auto nearest =
        NearestStanding(patterns, area, offset, std::numeric_limits<std::int64_t>::max());
    const bool rowIdMode = nearest && patterns[nearest->pattern].Header()[0][0] >= 1;
    if (!nearest || LengthByteAgrees(area, *nearest, rowIdMode)) return nearest;
    const bool fits = Fits(patterns, area, *nearest);
    const std::size_t first = rowIdMode ? 3 : 1;
    const bool firstTwoBytes = nearest->pairs.size() > first && nearest->pairs[first].second >= 2;
    const bool secondTwoBytes =
        nearest->pairs.size() > first + 1 && nearest->pairs[first + 1].second >= 2;
    if (fits && !firstTwoBytes && !secondTwoBytes) return nearest;
    // An inner match for a two-byte second type only under a head of 128 or more whose block
    // holds its header.
    const auto underHead = [&](const ReferenceMatch& m) {
        if (m.pos < 3) return false;
        const std::int64_t size = (std::int64_t{area[static_cast<std::size_t>(m.pos - 1)]} << 8) |
                                  area[static_cast<std::size_t>(m.pos)];
        return size >= 128 && m.pos - 3 + size == static_cast<std::int64_t>(area.size());
    };
    const std::int64_t dataStart = nearest->pos + nearest->taken;
    std::optional<ReferenceMatch> chosen;
    for (std::int64_t from = nearest->pos + 1; from < dataStart;) {
        const auto inner = NearestStanding(patterns, area, from, dataStart - 1);
        if (!inner) break;
        from = inner->pos + 1;
        if (!Fits(patterns, area, *inner)) continue;
        if (fits && !firstTwoBytes && !underHead(*inner)) continue;
        const std::int64_t end = chosen ? chosen->pos + chosen->taken : dataStart;
        if ((chosen || fits) ? inner->pos + inner->taken == end : true) chosen = inner;
    }
    return chosen ? chosen : nearest;
}

// The widths the serial types of a match declare for the record's values, summed as the rules
// hold them: no further than a quarter of the largest 64-bit integer.
std::int64_t DeclaredWidth(const Pairs& pairs) {
    std::int64_t sum = 0;
    for (const auto& [type, taken] : pairs)
        sum = std::min(sum + std::min(ContentWidth(type), SQLiteTableHeaderInfo::kMostContentWidth),
                       SQLiteTableHeaderInfo::kMostContentWidth);
    return sum;
}

// The searches that follow run once with each width of vector instructions that the byte scan
// can use and the processor has.
class HeaderSearchWidths : public testing::TestWithParam<HeaderMatcher::Vectors> {
protected:
    void SetUp() override {
        if (HeaderMatcher::useVectors(GetParam()) != GetParam())
            GTEST_SKIP() << "the processor lacks these vector instructions";
    }
    void TearDown() override { HeaderMatcher::useVectors(HeaderMatcher::Vectors::Avx512Vbmi); }
};

std::string WidthName(const testing::TestParamInfo<HeaderMatcher::Vectors>& info) {
    switch (info.param) {
        case HeaderMatcher::Vectors::Sse2:
            return "Sse2";
        case HeaderMatcher::Vectors::Avx2:
            return "Avx2";
        case HeaderMatcher::Vectors::Avx512:
            return "Avx512";
        case HeaderMatcher::Vectors::Avx512Vbmi:
            return "Avx512Vbmi";
    }
    return "Unknown";
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Widths, HeaderSearchWidths,
                         testing::Values(HeaderMatcher::Vectors::Sse2, HeaderMatcher::Vectors::Avx2,
                                         HeaderMatcher::Vectors::Avx512,
                                         HeaderMatcher::Vectors::Avx512Vbmi),
                         WidthName);

TEST_P(HeaderSearchWidths, AgreesWithTheRulesOnRandomPatternsAndBytes) {
    std::mt19937 random(20240611);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::int32_t kValues[] = {0,  1,  2,   4,   7,  8,  9,  12,  13,
                                    15, 85, 200, 300, -1, -2, -5, -12, -14};
    const std::uint8_t kBytes[] = {0, 0, 0, 1, 4, 8, 9, 13, 15, 85, 0x80, 0x81, 0xC5, 0xFF, 0x2A};
    // A value of a position's list written as a serial type that it allows.
    auto serialTypeFor = [&](std::int32_t value) -> std::uint64_t {
        if (value >= 0) return static_cast<std::uint64_t>(value);
        const std::int64_t above = value == -1 ? 11 : value == -2 ? 12 : -std::int64_t{value};
        return static_cast<std::uint64_t>(above + 1 + pick(pick(4) == 0 ? 400 : 60));
    };
    auto putVarint = [](Bytes& out, std::uint64_t value) {
        std::uint8_t groups[9];
        int n = 0;
        do {
            groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
            value >>= 7;
        } while (value != 0 && n < 8);
        for (int i = n - 1; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(groups[i] | (i > 0 ? 0x80 : 0)));
    };
    int matches = 0;
    int deepMatches = 0;
    // The last rounds take a table's layouts of several releases: one long pattern and the same
    // cut shorter, longest first, with headers written from them in the area (some with a byte
    // changed), so that searches read tens of positions and stop at any of them.
    constexpr int kRounds = 2000;
    constexpr int kLayoutRounds = 400;
    for (int round = 0; round < kRounds + kLayoutRounds; ++round) {
        const bool layouts = round >= kRounds;
        std::vector<TablePattern> patterns;
        std::vector<std::vector<std::int32_t>> layout;  // the longest pattern's positions
        const int count = layouts ? 0 : 1 + pick(5);
        std::string shared;  // patterns often share their first positions
        for (int k = 0; k < count; ++k) {
            std::string header = pick(5) == 0 ? "[1]" : "[0]";
            const int positions = pick(12);
            for (int i = 0; i < positions; ++i) {
                header += ";[";
                const int values = 1 + pick(3);
                for (int v = 0; v < values; ++v)
                    header += (v ? "," : "") +
                              std::to_string(kValues[pick(static_cast<int>(std::size(kValues)))]);
                header += "]";
            }
            if (k > 0 && pick(2) == 0) header = shared + header.substr(3);
            if (k == 0) shared = header;
            patterns.push_back(MakePattern(header));
        }
        std::vector<std::size_t> layoutLengths;
        if (layouts) {
            const int longest = 8 + pick(48);
            for (int i = 0; i < longest; ++i) {
                std::vector<std::int32_t> values;
                const int n = 1 + pick(3);
                for (int v = 0; v < n; ++v)
                    values.push_back(kValues[pick(static_cast<int>(std::size(kValues)))]);
                layout.push_back(values);
            }
            for (int n = longest; n > 0; n -= 1 + pick(5)) {
                std::string header = "[0]";
                for (int i = 0; i < n; ++i) {
                    header += ";[";
                    for (std::size_t v = 0; v < layout[static_cast<std::size_t>(i)].size(); ++v)
                        header += (v ? "," : "") +
                                  std::to_string(layout[static_cast<std::size_t>(i)][v]);
                    header += "]";
                }
                patterns.push_back(MakePattern(header));
                layoutLengths.push_back(static_cast<std::size_t>(n));
            }
        }
        Bytes area(static_cast<std::size_t>(16 + pick(200)));
        for (auto& b : area)
            b = pick(3) == 0 ? static_cast<std::uint8_t>(random())
                             : kBytes[pick(static_cast<int>(std::size(kBytes)))];
        std::vector<std::int64_t> plantedAt;
        for (int planted = layouts ? 1 + pick(3) : 0; planted > 0; --planted) {
            Bytes header{0};
            const std::size_t positions = layoutLengths[static_cast<std::size_t>(
                pick(static_cast<int>(layoutLengths.size())))];
            for (std::size_t i = 0; i < positions; ++i) {
                const auto& values = layout[i];
                putVarint(header, serialTypeFor(values[static_cast<std::size_t>(
                                      pick(static_cast<int>(values.size())))]));
            }
            header[0] = static_cast<std::uint8_t>(std::min<std::size_t>(header.size(), 0x7F));
            if (pick(2) == 0)
                header[static_cast<std::size_t>(pick(static_cast<int>(header.size())))] =
                    kBytes[pick(static_cast<int>(std::size(kBytes)))];
            // Where the area ends first, the header is cut there.
            const auto at = static_cast<std::size_t>(pick(static_cast<int>(area.size())));
            std::copy_n(header.begin(), std::min(header.size(), area.size() - at),
                        area.begin() + static_cast<std::ptrdiff_t>(at));
            plantedAt.push_back(static_cast<std::int64_t>(at));
        }

        TestRecoverer engine;
        engine.setTablePatterns(patterns);
        std::vector<std::int64_t> offsets{
            0, static_cast<std::int64_t>(pick(static_cast<int>(area.size())))};
        offsets.insert(offsets.end(), plantedAt.begin(), plantedAt.end());
        for (const std::int64_t offset : offsets) {
            const auto expected = Reference(patterns, area, offset);
            const auto got = engine.findHeader(ByteView(area.data(), area.size()), offset);
            ASSERT_EQ(got.Valid, expected.has_value()) << "round " << round << " offset " << offset;
            if (!expected) continue;
            ++matches;
            ASSERT_EQ(got.HeaderStartIndex, expected->pos) << "round " << round;
            ASSERT_EQ(got.tablePattern, &engine.tablePatterns()[expected->pattern])
                << "round " << round;
            ASSERT_EQ(got.Header, expected->pairs) << "round " << round;
            ASSERT_EQ(got.contentWidth, DeclaredWidth(expected->pairs)) << "round " << round;
            ASSERT_EQ(got.headerDataTaken, expected->taken) << "round " << round;
            if (got.Header.size() >= 20) ++deepMatches;
        }
    }
    EXPECT_GT(matches, 500);  // the rounds must exercise matches, not only misses
    EXPECT_GT(deepMatches, 100);
}

// Long areas of the kinds a database holds (text, zeros, small integers, runs of bytes of 0x80
// or more as in UTF-8 text and archived blobs, longer than a varint can be) searched with many
// plain patterns, more than the search keeps apart: every header found, in turn, and the same
// one the rules give.
TEST_P(HeaderSearchWidths, AgreesWithTheRulesOnLongAreasAndManyPatterns) {
    std::mt19937 random(20261212);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::int32_t kValues[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 12, 13, 85, 300, -1, -2, -14};
    int matches = 0;
    int framedMatches = 0;
    for (int round = 0; round < 150; ++round) {
        std::vector<TablePattern> patterns;
        const int count = 1 + pick(16);
        // Some patterns take the first positions of the first one and differ only from the
        // sixth to the eighth on, at or past the last place the byte scan looks at.
        std::vector<std::string> firstPositions;
        for (int k = 0; k < count; ++k) {
            std::string header = "[0]";
            const int positions = 1 + pick(10);
            const int shared = k > 0 && pick(3) == 0 ? 5 + pick(3) : 0;
            for (int i = 0; i < positions; ++i) {
                if (i < shared && i < static_cast<int>(firstPositions.size())) {
                    header += firstPositions[static_cast<std::size_t>(i)];
                    continue;
                }
                const std::size_t mark = header.size();
                header += ";[";
                const int values = 1 + pick(3);
                for (int v = 0; v < values; ++v)
                    header += (v ? "," : "") +
                              std::to_string(kValues[pick(static_cast<int>(std::size(kValues)))]);
                header += "]";
                if (k == 0) firstPositions.push_back(header.substr(mark));
            }
            patterns.push_back(MakePattern(header));
        }
        Bytes area;
        const std::size_t size = 200 + static_cast<std::size_t>(pick(1500));
        while (area.size() < size) {
            const int run = 1 + pick(20);
            switch (pick(6)) {
                case 0:  // text
                    for (int i = 0; i < run; ++i)
                        area.push_back(static_cast<std::uint8_t>(0x20 + pick(0x5F)));
                    break;
                case 1:  // zeros
                    area.insert(area.end(), static_cast<std::size_t>(run) * 2, 0);
                    break;
                case 2:  // small integers, as in a header
                    for (int i = 0; i < run; ++i)
                        area.push_back(static_cast<std::uint8_t>(pick(14)));
                    break;
                case 3:  // bytes of 0x80 or more, now and then nine or more in a row
                    for (int i = 0; i < run; ++i)
                        area.push_back(static_cast<std::uint8_t>(0x80 + pick(0x80)));
                    break;
                default:  // anything
                    for (int i = 0; i < run; ++i)
                        area.push_back(static_cast<std::uint8_t>(random()));
            }
        }
        const auto compiled = CompiledTablePatterns::Compile(patterns);
        const HeaderMatcher& matcher = compiled->matcher();
        HeaderMatcher::Scratch scratch;
        const ByteView view(area.data(), area.size());
        for (std::int64_t offset = pick(8); offset < static_cast<std::int64_t>(area.size());) {
            const auto expected = Nearest(patterns, area, offset,
                                          std::numeric_limits<std::int64_t>::max());
            SQLiteTableHeaderInfo got;
            matcher.find(view, offset, compiled->patterns(), got, scratch);
            ASSERT_EQ(got.Valid, expected.has_value()) << "round " << round << " offset " << offset;
            if (!expected) break;
            ++matches;
            ASSERT_EQ(got.HeaderStartIndex, expected->pos) << "round " << round;
            ASSERT_EQ(got.tablePattern, &compiled->patterns()[expected->pattern])
                << "round " << round;
            ASSERT_EQ(got.Header, expected->pairs) << "round " << round;
            ASSERT_EQ(got.contentWidth, DeclaredWidth(expected->pairs)) << "round " << round;
            offset = expected->pos + 1 + pick(3);
        }
        // A framed search finds what a caller finds that turns away every match whose first
        // byte is not the length of its whole header; also where some patterns read the row id
        // first.
        std::vector<TablePattern> withRowIds = patterns;
        for (std::size_t k = 0; k < withRowIds.size(); k += 2) {
            std::string header = "[1];[0];[0]";
            const int positions = 1 + pick(4);
            for (int i = 0; i < positions; ++i)
                header += ";[" +
                          std::to_string(kValues[pick(static_cast<int>(std::size(kValues)))]) +
                          "]";
            withRowIds[k] = MakePattern(header);
        }
        for (const auto& set : {compiled, CompiledTablePatterns::Compile(withRowIds)}) {
            const HeaderMatcher& framedMatcher = set->matcher();
            for (std::int64_t offset = pick(8); offset < static_cast<std::int64_t>(area.size());) {
                SQLiteTableHeaderInfo expected;
                for (std::int64_t from = offset;; from = expected.HeaderStartIndex + 1) {
                    framedMatcher.find(view, from, set->patterns(), expected, scratch);
                    if (!expected.Valid ||
                        (!expected.HeaderTruncated && expected.headerDataTaken < 0x80 &&
                         area[static_cast<std::size_t>(expected.HeaderStartIndex)] ==
                             expected.headerDataTaken))
                        break;
                }
                SQLiteTableHeaderInfo got;
                framedMatcher.find(view, offset, set->patterns(), got, scratch,
                                   std::numeric_limits<std::int64_t>::max(), true);
                ASSERT_EQ(got.Valid, expected.Valid) << "round " << round << " offset " << offset;
                if (!expected.Valid) break;
                ++framedMatches;
                ASSERT_EQ(got.HeaderStartIndex, expected.HeaderStartIndex) << "round " << round;
                ASSERT_EQ(got.tablePattern, expected.tablePattern) << "round " << round;
                ASSERT_EQ(got.Header, expected.Header) << "round " << round;
                offset = expected.HeaderStartIndex + 1 + pick(3);
            }
        }
    }
    EXPECT_GT(matches, 2000);  // the rounds must exercise matches, not only misses
    EXPECT_GT(framedMatches, 100);
}

// Areas packed with headers of one table's layouts, searched header after header: without a
// byte of 0x80 or more (every serial type one byte), with varints of every length up to nine
// bytes, and ending inside a header's varints; also searches that stop at a last start. Every
// search gives the header the rules give, wherever it lies among the places the byte scan reads
// together.
TEST_P(HeaderSearchWidths, AgreesWithTheRulesOnPackedHeadersAndAreaEnds) {
    std::mt19937 random(20261213);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Position lists of the kinds a table's layout holds: nulls, integers, texts and blobs.
    const std::vector<std::string> kLists = {
        "[0]",       "[-1]",    "[0,-1]",  "[1,2,3,4,5,6,8,9]",
        "[4,5,6,7]", "[0,-14]", "[1,2]",   "[0,1,2,3,4,5,6,8,9]",
        "[-14]",     "[13]",    "[0,8,9]", "[1,3,5,9]"};
    auto putVarint = [](Bytes& out, std::uint64_t value, int width) {
        // value written in width bytes (at least as many as it needs), as the rules read them.
        for (int i = width - 1; i >= 0; --i)
            out.push_back(
                static_cast<std::uint8_t>(((value >> (7 * i)) & 0x7F) | (i > 0 ? 0x80 : 0)));
    };
    struct Case {
        const char* name;
        bool highBytes;  // varints of two bytes or more, and filler of 0x80 or more
        bool cutAtEnd;   // the area ends inside or right after a header's varints
        bool lastStart;  // searches stop at a last start
        // Long layouts without shorter forms, and among the headers near misses: headers whose
        // first positions fit (as far as the byte scan and the look-ups read) and a later one
        // does not.
        bool nearMisses;
    };
    const Case kCases[] = {{"one-byte serial types", false, false, false, false},
                           {"varints of every length", true, false, false, false},
                           {"areas ending in a header", true, true, false, false},
                           {"searches with a last start", true, false, true, false},
                           {"near misses", false, false, false, true},
                           {"near misses and varints", true, false, false, true}};
    for (const Case& c : kCases) {
        int matches = 0;
        for (int round = 0; round < 40; ++round) {
            // A layout, its shorter forms, and each of them without its first position.
            std::vector<std::string> layout;
            for (int i = 0, n = c.nearMisses ? 10 + pick(4) : 5 + pick(8); i < n; ++i)
                layout.push_back(
                    kLists[static_cast<std::size_t>(pick(static_cast<int>(kLists.size())))]);
            std::vector<TablePattern> patterns;
            std::vector<std::vector<std::string>> forms;
            for (std::size_t n = layout.size(); n >= 3 && (!c.nearMisses || n == layout.size());
                 n -= 2) {
                forms.emplace_back(layout.begin(), layout.begin() + static_cast<std::ptrdiff_t>(n));
                forms.emplace_back(layout.begin() + 1,
                                   layout.begin() + static_cast<std::ptrdiff_t>(n));
            }
            for (const auto& form : forms) {
                std::string header = "[0]";
                for (const auto& list : form) header += ";" + list;
                patterns.push_back(MakePattern(header));
            }
            // A serial type that a list allows (or, now and then, one that it does not).
            auto typeFor = [&](const std::string& list) -> std::uint64_t {
                if (pick(12) == 0) return static_cast<std::uint64_t>(pick(20));
                const auto positions = MakePattern("[0];" + list).Header();
                const auto& values = positions[1];
                const std::int32_t value =
                    values[static_cast<std::size_t>(pick(static_cast<int>(values.size())))];
                if (value >= 0) return static_cast<std::uint64_t>(value);
                // A text or blob, long enough now and then for a varint of several bytes.
                return static_cast<std::uint64_t>(
                    15 + (c.highBytes && pick(2) ? 100 + pick(1 << pick(20)) : pick(100)));
            };
            Bytes area;
            const std::size_t size = 300 + static_cast<std::size_t>(pick(900));
            while (area.size() < size) {
                if (pick(3) == 0) {  // filler: text, zeros, small integers, bytes of 0x80 or more
                    const int run = 1 + pick(40);
                    const int kind = pick(c.highBytes ? 4 : 3);
                    for (int i = 0; i < run; ++i)
                        area.push_back(static_cast<std::uint8_t>(kind == 0   ? 0x20 + pick(0x5F)
                                                                 : kind == 1 ? 0
                                                                 : kind == 2 ? pick(14)
                                                                             : 0x80 + pick(0x80)));
                    continue;
                }
                const auto& form =
                    forms[static_cast<std::size_t>(pick(static_cast<int>(forms.size())))];
                // A near miss: from the eighth position on, one serial type its list does not
                // allow.
                const std::size_t broken =
                    c.nearMisses && pick(2) == 0
                        ? 7 + static_cast<std::size_t>(pick(static_cast<int>(form.size()) - 7))
                        : form.size();
                Bytes header{0};
                for (std::size_t position = 0; position < form.size(); ++position) {
                    const std::string& list = form[position];
                    std::uint64_t type = typeFor(list);
                    if (position == broken) {
                        const auto values = MakePattern("[0];" + list).Header()[1];
                        for (int tries = 0; tries < 100 && Allows(values, type); ++tries)
                            type = static_cast<std::uint64_t>(pick(21));
                    }
                    int width = 1;
                    while (width < 9 && (type >> (7 * width)) != 0) ++width;
                    if (c.highBytes && type >= 12 && pick(4) == 0) width += pick(10 - width);
                    putVarint(header, type, width);
                }
                header[0] = static_cast<std::uint8_t>(std::min<std::size_t>(header.size(), 0x7F));
                area.insert(area.end(), header.begin(), header.end());
                // A cell's content, short, so that the headers lie close together.
                for (int i = 0, n = pick(24); i < n; ++i)
                    area.push_back(static_cast<std::uint8_t>(pick(c.highBytes ? 256 : 128)));
            }
            if (c.cutAtEnd) {
                // The area ends right after, or inside, a long varint that follows a header's first
                // byte.
                Bytes tail{static_cast<std::uint8_t>(2 + pick(10))};
                putVarint(tail, static_cast<std::uint64_t>(200 + pick(100000)), 2 + pick(8));
                if (pick(2)) tail.pop_back();
                area.insert(area.end(), tail.begin(), tail.end());
            } else if (!c.highBytes) {
                // The area ends inside a header's first serial types.
                const auto& form =
                    forms[static_cast<std::size_t>(pick(static_cast<int>(forms.size())))];
                area.push_back(static_cast<std::uint8_t>(form.size() + 1));
                for (std::size_t i = 0, n = 1 + static_cast<std::size_t>(pick(5));
                     i < n && i < form.size(); ++i)
                    area.push_back(static_cast<std::uint8_t>(typeFor(form[i])));
            }
            const auto compiled = CompiledTablePatterns::Compile(patterns);
            const HeaderMatcher& matcher = compiled->matcher();
            HeaderMatcher::Scratch scratch;
            const ByteView view(area.data(), area.size());
            for (std::int64_t offset = pick(4); offset < static_cast<std::int64_t>(area.size());) {
                const std::int64_t lastStart =
                    c.lastStart ? offset + pick(200) : std::numeric_limits<std::int64_t>::max();
                const auto expected = Nearest(patterns, area, offset, lastStart);
                SQLiteTableHeaderInfo got;
                matcher.find(view, offset, compiled->patterns(), got, scratch, lastStart);
                ASSERT_EQ(got.Valid, expected.has_value())
                    << c.name << ", round " << round << ", offset " << offset;
                if (!expected) {
                    if (!c.lastStart) break;
                    offset = lastStart + 1;
                    continue;
                }
                ++matches;
                ASSERT_EQ(got.HeaderStartIndex, expected->pos) << c.name << ", round " << round;
                ASSERT_EQ(got.tablePattern, &compiled->patterns()[expected->pattern])
                    << c.name << ", round " << round;
                ASSERT_EQ(got.Header, expected->pairs) << c.name << ", round " << round;
                ASSERT_EQ(got.contentWidth, DeclaredWidth(expected->pairs))
                    << c.name << ", round " << round;
                offset = expected->pos + 1;
            }
        }
        // The rounds must exercise matches, not only misses (near misses leave fewer).
        EXPECT_GT(matches, c.nearMisses ? 100 : 2500) << c.name;
    }
}
