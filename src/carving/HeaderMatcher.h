#pragma once

#include "carving/SQLiteTableHeaderInfo.h"
#include "carving/SQLiteUtils.h"
#include "carving/TablePattern.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// The serial types that one header position allows, laid out for a test per tried byte: a bit per
// one-byte serial type, a lower bound for the open-ended classes (-1: above 11, -2: above 12,
// -N: above N) and any exact values of two bytes or more.
class SerialTypeSet {
public:
    // With smallIntegersAsOneByte, a position that allows 8 or 9 (the integers 0 and 1 as
    // schema format 4 writes them) allows serial type 1 as well, as older formats write them.
    static SerialTypeSet FromValues(const std::vector<std::int32_t>& values,
                                    bool smallIntegersAsOneByte = false);

    bool accepts(std::uint64_t serialType) const {
        if (serialType < 128) return (small_[serialType >> 6] >> (serialType & 63)) & 1;
        if (serialType > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        return acceptsLargeValue(static_cast<std::int64_t>(serialType));
    }
    // Whether any serial type of two or more varint bytes (128 and above) is allowed.
    bool acceptsLarge() const { return acceptsLarge_; }
    // A bit per one-byte serial type (below 128) that the position allows.
    const std::array<std::uint64_t, 2>& smallTypes() const { return small_; }
    bool operator==(const SerialTypeSet& other) const = default;

private:
    bool acceptsLargeValue(std::int64_t serialType) const;

    std::array<std::uint64_t, 2> small_{};
    std::int64_t above_ = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> largeExact_;
    bool acceptsLarge_ = false;
};

// Finds record headers that fit a table's patterns. The patterns are compiled once into a tree
// whose branches share the positions that patterns have in common (a table's layouts of several
// releases differ only in their last columns), so a tried byte position costs about as much as
// one pattern, and nothing is allocated per tried position.
//
// Semantics of a pattern (see TablePattern for the allowed values):
//  - Position 0 is one byte that is not examined (the record's header-length byte), unless its
//    first value is 1 or more: then it is a varint taken as the row id, followed by two bytes
//    that are not examined (row-id mode).
//  - Every further position is a varint read as a serial type, which the position must allow.
//    SQLite writes varints in their shortest form, so a serial type never begins with 0x80.
//  - A pattern of n positions is tried at byte positions up to the area's length - n. When the
//    area ends before the header does, what was read so far counts as a match.
//  - A varint that runs past the end of the area does not match.
//  - The nearest header wins; where several patterns match at the same place, the one listed
//    first wins.
//  - A header whose examined serial types are all 0 does not match: it would be a record of
//    nothing but NULLs, which is what zero-filled space reads as. Long runs of zero bytes (unused
//    page space, zeroed free pages) are therefore passed over at memory speed.
//
// A compiled matcher is only read while searching, so several engines (on several threads) may
// share one; each brings its own Scratch.
class HeaderMatcher {
    struct Frame {
        std::int32_t node;
        std::int64_t offset;
    };

public:
    // The vector instructions the byte scan uses: the widest the processor has, unless a
    // narrower width was asked for. Every width finds the same places. Avx512Vbmi: 64-byte
    // vectors that also look bytes up in a 128-byte table and turn bit matrices over.
    enum class Vectors { Sse2, Avx2, Avx512, Avx512Vbmi };
    static Vectors vectors();
    // Asks for a width (at most the widest the processor has; a wider one is held to it) for
    // every matcher, from the next block scanned on; answers the width now used.
    static Vectors useVectors(Vectors wanted);

    // Working space of one search; reused from one search to the next.
    class Scratch {
        friend class HeaderMatcher;
        std::vector<Frame> stack_;
        std::vector<std::int32_t> subtree_;
    };

    // Patterns without positions, or whose first position lists no value, are left out. With
    // smallIntegersAsOneByte, positions that allow 8 or 9 allow 1 too (see SerialTypeSet).
    void compile(const std::vector<TablePattern>& patterns, bool smallIntegersAsOneByte = false);
    bool empty() const { return patterns_.empty(); }
    std::size_t patternCount() const { return patterns_.size(); }

    // The nearest header at or after offset, described into info (Valid false when none).
    // patterns must be the list that was compiled. Headers that begin after lastStart are not
    // looked for (their bytes are still read for a header that begins before). With framed,
    // only a header whose first byte is its length in bytes (below 0x80), read whole before the
    // area ends, counts: a place where the nearest pattern's header is not framed so is passed
    // over, as a caller that turns such headers away would pass over it.
    void find(ByteView area, std::int64_t offset, const std::vector<TablePattern>& patterns,
              SQLiteTableHeaderInfo& info, Scratch& scratch,
              std::int64_t lastStart = std::numeric_limits<std::int64_t>::max(),
              bool framed = false) const;

    // The header of patterns[source] (of the compiled list) at pos, described into info, where
    // that pattern matches there (Valid false where not).
    void matchAt(ByteView area, std::int64_t pos, std::size_t source,
                 const std::vector<TablePattern>& patterns, SQLiteTableHeaderInfo& info) const;
    // Whether some pattern matches at pos with a header whose first byte is its length.
    bool framedMatchAt(ByteView area, std::int64_t pos) const;

private:
    static constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();

    struct Node {
        SerialTypeSet set;
        std::vector<std::int32_t> children;  // by ascending minPattern
        std::int32_t endingPattern = kNone;  // the first pattern whose last position this is
        std::int32_t minPattern = kNone;     // the first pattern that passes through here
        std::int64_t endingPositions = 0;    // the positions of endingPattern
    };
    // What the walk reads of a node, packed close together: the one-byte serial types it
    // allows, its patterns, and where its children lie in stepChildren_ (in the order of
    // Node::children). Serial types of 128 and more are looked up in the node's set. Most
    // nodes have one child (the patterns share all but their last positions): the walk goes
    // down such a chain with one look-up per position.
    struct Step {
        std::array<std::uint64_t, 2> small{};
        std::int32_t minPattern = kNone;
        std::int32_t endingPattern = kNone;
        std::int64_t endingPositions = 0;
        std::int32_t childBegin = 0;
        std::int32_t childEnd = 0;
        std::int32_t onlyChild = -1;  // the child of a node that has one, else -1
        // The last node of the chain that begins here: each node before it has one child, the
        // node right after it, which ends no pattern. Down to it a position costs a byte and a
        // bit test, and the next node is known before the byte is.
        std::int32_t chainEnd = 0;
        bool acceptsLarge = false;
    };
    bool stepAccepts(std::int32_t node, std::uint64_t serialType) const {
        const Step& step = steps_[static_cast<std::size_t>(node)];
        if (serialType < 128) return (step.small[serialType >> 6] >> (serialType & 63)) & 1;
        return step.acceptsLarge && nodes_[static_cast<std::size_t>(node)].set.accepts(serialType);
    }
    struct CompiledPattern {
        std::size_t source = 0;  // index into the compiled list of TablePatterns
        bool rowIdMode = false;
        std::int64_t positions = 0;
        std::vector<std::int32_t> path;  // nodes of the examined positions, in order
    };
    std::int32_t bestAt(ByteView area, std::int64_t pos, bool plainChecked, Scratch& scratch) const;
    void walk(ByteView area, std::int32_t root, std::int64_t offset, std::int64_t remaining,
              std::int32_t& best, Scratch& scratch) const;
    void bestInSubtree(std::int32_t node, std::int64_t remaining, std::int32_t& best, Scratch& scratch) const;
    // The number of zero bytes from `at` on, counted up to one more than the longest path.
    std::int64_t zeroRun(ByteView area, std::int64_t at) const;
    void describe(ByteView area, std::int64_t pos, const CompiledPattern& pattern,
                  SQLiteTableHeaderInfo& info) const;
    // Whether every examined position of the pattern at pos allows the serial type there, read
    // whole inside the area, and not all of them are NULL.
    bool matchesAt(ByteView area, std::int64_t pos, const CompiledPattern& pattern) const;
    // The first pattern that matches at pos with a header whose first byte is its length.
    const CompiledPattern* framedPatternAt(ByteView area, std::int64_t pos) const;
    // Whether the pattern's header at pos is read whole and its first byte is its length.
    static bool framedAt(ByteView area, std::int64_t pos, const CompiledPattern& pattern);

    static constexpr std::int32_t kPlainRoot = 0;
    static constexpr std::int32_t kRowIdRoot = 1;
    std::vector<Node> nodes_;
    std::vector<Step> steps_;  // by node
    // By node: a bit per byte value that is a one-byte serial type the node allows (none from
    // 0x80 on), side by side for the walk down a chain.
    std::vector<std::array<std::uint64_t, 4>> oneByteTypes_;
    std::vector<std::int32_t> stepChildren_;
    std::vector<CompiledPattern> patterns_;
    // For the first examined positions of the plain patterns, by byte value: a bit per pattern
    // that allows that byte there (patterns past the 63rd share the last bit). Nearly every
    // candidate position fails these look-ups and never reaches the walk.
    static constexpr std::size_t kPrefilterDepth = 7;
    bool plainCandidate(const std::uint8_t* bytes, std::int64_t pos, std::int64_t length) const;
    bool plainCandidateAcrossVarints(const std::uint8_t* bytes, std::int64_t pos, std::int64_t length) const;
    std::array<std::array<std::uint64_t, 256>, kPrefilterDepth> plainMasks_{};
    // The same look-ups, made first for the first kScanDepth positions alone, as a scan over
    // blocks of bytes, many places at a time. The plain patterns are grouped by what they allow
    // at those positions; a block of kScanBlock bytes is read as bit words, a bit per byte: a
    // word per allowed set of bytes, made of a few tests of byte values (a run of values, one
    // value, 0x81 and above), and a word of the bytes of 0x80 or more. Per group, from its last
    // position back to its first: the places where positions i and on fit are those whose byte
    // at i the set allows and whose positions i + 1 and on fit from where position i's varint
    // ends (the next byte, or behind the byte below 0x80 that ends a run of 0x80 or more). A
    // varint of nine bytes, and bytes past the block or the area, rule nothing out. The places
    // left take the exact look-ups.
    static constexpr std::size_t kScanDepth = 4;
    static_assert(kScanDepth <= kPrefilterDepth);
    static constexpr std::int64_t kScanBlock = 64;
    // The places of a block whose first examined bytes all lie in it, one byte each.
    static constexpr std::int64_t kScanPlaces =
        kScanBlock - static_cast<std::int64_t>(kScanDepth) + 1;
    // A test of one byte value that a set is made of.
    struct ScanTest {
        // In this order in scanTests_.
        enum class Kind : std::uint8_t { Equal, Above, Range, Large, Any };
        Kind kind = Kind::Any;
        std::uint8_t low = 0;   // Equal: the value; Above: every value above it up to 0x7F
        std::uint8_t high = 0;  // Range: low to high, inclusive
        // The value compared with, and for a range the span above low, in every lane.
        std::array<std::uint8_t, 16> lanes{};
        std::array<std::uint8_t, 16> spans{};
        bool operator==(const ScanTest& other) const {
            return kind == other.kind && low == other.low && high == other.high;
        }
    };
    static constexpr std::size_t kMostScanTests = 64;
    static constexpr std::size_t kMostScanSets = 64;
    // A bit per place of the block that some group does not rule out, where the block holds
    // the kScanBlock bytes from the first examined byte of its place 0 on; of them the first
    // `known` are the area's (bytes past them rule nothing out).
    std::uint64_t blockCandidates(const std::uint8_t* block, std::int64_t known) const;
    // The places of one block that its scan did not rule out (place: its place 0; -1: none
    // scanned yet), kept through one search.
    struct ScanBlock {
        std::int64_t place = -1;
        std::uint64_t candidates = 0;
    };
    // The first position in [pos, last] that the look-ups do not rule out; last + 1 when there
    // is none. Positions whose first examined bytes run past the area's end are not ruled out.
    // Where the block scanned last (of the same search: bytes, length and last alike) holds pos,
    // its places from pos on are taken up again rather than scanned anew.
    std::int64_t nextPlainCandidate(const std::uint8_t* bytes, std::int64_t length,
                                    std::int64_t pos, std::int64_t last, ScanBlock& scanned) const;
    void compileScan();
    std::vector<ScanTest> scanTests_;
    // Where the tests of each kind end in scanTests_.
    std::array<std::size_t, 5> scanKindEnds_{};
    // Per allowed set: the tests of scanTests_ that it is made of.
    struct ScanSet {
        std::uint8_t count = 0;
        std::array<std::uint8_t, 8> tests{};
    };
    std::vector<ScanSet> scanSets_;
    // Per group: the allowed set of each of its first positions (an index into scanSets_),
    // and a bit per position whose set takes bytes of 0x80 or more.
    struct ScanGroup {
        std::array<std::uint8_t, kScanDepth> sets{};
        std::uint32_t large = 0;
    };
    std::vector<ScanGroup> scanGroups_;
    // With no more than eight sets and eight groups: for each byte value, a bit per set that
    // allows it; per position, each group's set (a lane per group, the lanes past the groups as
    // the first); and a bit per lane whose set takes bytes of 0x80 or more.
    std::array<std::uint8_t, 256> scanMembers_{};
    std::array<std::uint64_t, 8 * kScanDepth> scanLaneSets_{};
    std::array<std::uint8_t, kScanDepth> scanLaneLarge_{};
    bool scanByLanes_ = false;
    bool scanReady_ = false;
    // The places from where a search starts that are tried one by one before the scan starts.
    static constexpr std::int64_t kTriedOneByOne = 8;
    // The one byte value that can begin a plain header's first examined position, if there is
    // only one; the scan then jumps over other bytes with memchr.
    int singleFirstByte_ = -1;
    bool hasPlain_ = false;
    bool hasRowId_ = false;
    bool hasOnePositionPlain_ = false;
    std::int64_t fewestPositions_ = 0;
    // The most examined positions of any pattern.
    std::int64_t longestPath_ = 0;
    // The shortest and the longest header of any pattern, in bytes (the longest no more than
    // 0x7F): a framed header's first byte lies between them. A position that allows no serial
    // type of 128 or more takes one byte.
    int framedLow_ = 0;
    int framedHigh_ = 0;
};

// A table's header patterns together with their compiled matchers; immutable once made, and
// shared by every engine that carves with them.
//
// Files of schema format 1 to 3 hold the integers 0 and 1 as one-byte integers (serial type 1)
// where format 4 writes the serial types 8 and 9. For them a second matcher lets every position
// that allows 8 or 9 allow 1 as well; such a one-byte value must then be 0 (where 8 is allowed)
// or 1 (where 9 is), which only the record's content can tell (oneByteValuesAllowed).
class CompiledTablePatterns {
public:
    static std::shared_ptr<const CompiledTablePatterns> Compile(std::vector<TablePattern> patterns);
    // No patterns at all: finds nothing.
    static const std::shared_ptr<const CompiledTablePatterns>& None();
    const std::vector<TablePattern>& patterns() const { return patterns_; }
    const HeaderMatcher& matcher(bool smallIntegersAsOneByte = false) const {
        return smallIntegersAsOneByte && oneByteMatcher_ ? *oneByteMatcher_ : matcher_;
    }
    // Bit v set: a one-byte integer at that position of the pattern (its index in patterns())
    // may hold the value v (0 or 1) only, in a file that writes small integers as one byte. 0:
    // any value, where the pattern allows serial type 1 itself or not at all.
    std::uint8_t oneByteValuesAllowed(std::size_t pattern, std::size_t position) const {
        if (pattern >= oneByteValues_.size() || position >= oneByteValues_[pattern].size())
            return 0;
        return oneByteValues_[pattern][position];
    }

    // The patterns (indices into patterns(), in their order) whose columns are the first
    // columns of pattern's, fewer of them: the rows that the table held before it gained its
    // later columns.
    const std::vector<std::size_t>& narrowerLayouts(std::size_t pattern) const {
        static const std::vector<std::size_t> kNoLayouts;
        return pattern < narrower_.size() ? narrower_[pattern] : kNoLayouts;
    }

private:
    std::vector<TablePattern> patterns_;
    std::vector<std::vector<std::size_t>> narrower_;
    HeaderMatcher matcher_;
    // Compiled only when some position allows 8 or 9 but not 1.
    std::unique_ptr<HeaderMatcher> oneByteMatcher_;
    std::vector<std::vector<std::uint8_t>> oneByteValues_;
};
