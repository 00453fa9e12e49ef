#include "carving/HeaderMatcher.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <utility>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TORVANE_WIDE_VECTORS 1
#endif

namespace {

// The content width of each one-byte serial type, as ContentWidth gives it.
constexpr std::array<std::uint8_t, 128> kOneByteWidths = [] {
    std::array<std::uint8_t, 128> widths{0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    for (std::size_t type = 12; type < widths.size(); ++type)
        widths[type] = static_cast<std::uint8_t>((type - 12) / 2);
    return widths;
}();

// The widest vector instructions the processor has.
HeaderMatcher::Vectors WidestVectors() {
#if defined(TORVANE_WIDE_VECTORS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("gfni"))
        return HeaderMatcher::Vectors::Avx512Vbmi;
    if (__builtin_cpu_supports("avx512bw")) return HeaderMatcher::Vectors::Avx512;
    if (__builtin_cpu_supports("avx2")) return HeaderMatcher::Vectors::Avx2;
#endif
    return HeaderMatcher::Vectors::Sse2;
}

// The width the byte scan uses, shared by every matcher on every thread.
std::atomic<HeaderMatcher::Vectors>& UsedVectors() {
    static std::atomic<HeaderMatcher::Vectors> used{WidestVectors()};
    return used;
}

// A bit per byte of a 64-byte block that passes each test of the byte scan (the tests ordered by
// kind: one value, above a bound up to 0x7F, a run of values, 0x81 and above, any byte), and a
// bit per byte of 0x80 or more and per byte of exactly 0x80. With 16-byte vectors, or byte by
// byte where there are none.
template <class Test>
void BlockPasses(const std::uint8_t* block, const Test* tests, std::size_t testCount,
                 const std::array<std::size_t, 5>& kindEnds, std::uint64_t* passes,
                 std::uint64_t& high, std::uint64_t& exactly80) {
    high = 0;
    exactly80 = 0;
#if defined(__SSE2__)
    __m128i chunks[4];
    const __m128i x80 = _mm_set1_epi8(static_cast<char>(0x80));
    for (int c = 0; c < 4; ++c) {
        chunks[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * c));
        high |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(chunks[c])))
                << (16 * c);
        exactly80 |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                         _mm_movemask_epi8(_mm_cmpeq_epi8(chunks[c], x80))))
                     << (16 * c);
    }
    // The 16 lanes of one chunk that hold a true comparison, as bits.
    const auto bits = [](__m128i lanes, int c) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(lanes)))
               << (16 * c);
    };
    const auto lanes = [](const std::array<std::uint8_t, 16>& bytes) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
    };
    std::size_t t = 0;
    for (; t < kindEnds[0]; ++t) {  // one value
        const __m128i value = lanes(tests[t].lanes);
        std::uint64_t word = 0;
        for (int c = 0; c < 4; ++c) word |= bits(_mm_cmpeq_epi8(chunks[c], value), c);
        passes[t] = word;
    }
    for (; t < kindEnds[1]; ++t) {  // above a bound, up to 0x7F
        // Signed, bytes of 0x80 and more are below every bound.
        const __m128i bound = lanes(tests[t].lanes);
        std::uint64_t word = 0;
        for (int c = 0; c < 4; ++c) word |= bits(_mm_cmpgt_epi8(chunks[c], bound), c);
        passes[t] = word;
    }
    for (; t < kindEnds[2]; ++t) {  // a run of values
        // b - low, wrapped, is at most high - low exactly for the bytes in the range.
        const __m128i base = lanes(tests[t].lanes);
        const __m128i span = lanes(tests[t].spans);
        std::uint64_t word = 0;
        for (int c = 0; c < 4; ++c) {
            const __m128i shifted = _mm_sub_epi8(chunks[c], base);
            word |= bits(_mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted), c);
        }
        passes[t] = word;
    }
    for (; t < kindEnds[3]; ++t) passes[t] = high & ~exactly80;  // 0x81 and above
    for (; t < testCount; ++t) passes[t] = ~std::uint64_t{0};    // any byte
#else
    for (std::size_t k = 0; k < 64; ++k) {
        high |= std::uint64_t{block[k] >= 0x80} << k;
        exactly80 |= std::uint64_t{block[k] == 0x80} << k;
    }
    for (std::size_t t = 0; t < testCount; ++t) {
        const Test test = tests[t];
        std::uint64_t word = 0;
        for (std::size_t k = 0; k < 64; ++k) {
            const std::uint8_t b = block[k];
            bool pass = true;
            switch (test.kind) {
                case Test::Kind::Equal:
                    pass = b == test.low;
                    break;
                case Test::Kind::Above:
                    pass = b > test.low && b < 0x80;
                    break;
                case Test::Kind::Range:
                    pass = b >= test.low && b <= test.high;
                    break;
                case Test::Kind::Large:
                    pass = b > 0x80;
                    break;
                case Test::Kind::Any:
                    break;
            }
            word |= std::uint64_t{pass} << k;
        }
        passes[t] = word;
    }
#endif
}

#if defined(TORVANE_WIDE_VECTORS)
// The lanes of two 32-byte halves that hold a true comparison, as the bits of one word.
__attribute__((target("avx2"))) inline std::uint64_t Bits(__m256i first, __m256i second) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(first))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(second)))
               << 32;
}

// BlockPasses with 32-byte vectors.
template <class Test>
__attribute__((target("avx2"))) void BlockPassesAvx2(const std::uint8_t* block, const Test* tests,
                                                     const std::array<std::size_t, 5>& kindEnds,
                                                     std::uint64_t* passes, std::uint64_t& high,
                                                     std::uint64_t& exactly80) {
    const __m256i low32 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high32 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    high = Bits(low32, high32);
    const __m256i x80 = _mm256_set1_epi8(static_cast<char>(0x80));
    exactly80 = Bits(_mm256_cmpeq_epi8(low32, x80), _mm256_cmpeq_epi8(high32, x80));
    std::size_t t = 0;
    for (; t < kindEnds[0]; ++t) {
        const __m256i value = _mm256_set1_epi8(static_cast<char>(tests[t].low));
        passes[t] = Bits(_mm256_cmpeq_epi8(low32, value), _mm256_cmpeq_epi8(high32, value));
    }
    for (; t < kindEnds[1]; ++t) {
        // Signed, bytes of 0x80 and more are below every bound.
        const __m256i bound = _mm256_set1_epi8(static_cast<char>(tests[t].low));
        passes[t] = Bits(_mm256_cmpgt_epi8(low32, bound), _mm256_cmpgt_epi8(high32, bound));
    }
    for (; t < kindEnds[2]; ++t) {
        // b - low, wrapped, is at most high - low exactly for the bytes in the range.
        const __m256i base = _mm256_set1_epi8(static_cast<char>(tests[t].low));
        const __m256i span = _mm256_set1_epi8(static_cast<char>(tests[t].high - tests[t].low));
        const __m256i first = _mm256_sub_epi8(low32, base);
        const __m256i second = _mm256_sub_epi8(high32, base);
        passes[t] = Bits(_mm256_cmpeq_epi8(_mm256_min_epu8(first, span), first),
                         _mm256_cmpeq_epi8(_mm256_min_epu8(second, span), second));
    }
    for (; t < kindEnds[3]; ++t) passes[t] = high & ~exactly80;
    for (; t < kindEnds[4]; ++t) passes[t] = ~std::uint64_t{0};
}

// BlockPasses with 64-byte vectors, whose comparisons give the bits at once.
template <class Test>
__attribute__((target("avx512bw"))) void BlockPassesAvx512(
    const std::uint8_t* block, const Test* tests, const std::array<std::size_t, 5>& kindEnds,
    std::uint64_t* passes, std::uint64_t& high, std::uint64_t& exactly80) {
    const __m512i bytes = _mm512_loadu_si512(block);
    high = _mm512_movepi8_mask(bytes);
    exactly80 = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0x80)));
    std::size_t t = 0;
    for (; t < kindEnds[0]; ++t)
        passes[t] =
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(tests[t].low)));
    for (; t < kindEnds[1]; ++t)  // signed: bytes of 0x80 and more are below every bound
        passes[t] =
            _mm512_cmpgt_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(tests[t].low)));
    for (; t < kindEnds[2]; ++t)
        passes[t] = _mm512_cmple_epu8_mask(
            _mm512_sub_epi8(bytes, _mm512_set1_epi8(static_cast<char>(tests[t].low))),
            _mm512_set1_epi8(static_cast<char>(tests[t].high - tests[t].low)));
    for (; t < kindEnds[3]; ++t) passes[t] = high & ~exactly80;
    for (; t < kindEnds[4]; ++t) passes[t] = ~std::uint64_t{0};
}

#endif

// The bytes of a block (bytes past `unknown`'s first bit aside) that begin runs of at least 1, 2, 4
// and 8 bytes of 0x80 or more, and how many steps carry a place back over the longest run.
struct HighRuns {
    std::uint64_t run1;
    std::uint64_t run2;
    std::uint64_t run4;
    std::uint64_t run8;
    int steps;
};

inline HighRuns HighRunsOf(std::uint64_t high, std::uint64_t unknown) {
    const std::uint64_t run1 = high & ~unknown;
    const std::uint64_t run2 = run1 & (run1 >> 1);
    const std::uint64_t run4 = run2 & (run2 >> 2);
    const std::uint64_t run8 = run4 & (run4 >> 4);
    return {run1, run2, run4, run8, run2 == 0 ? 1 : run4 == 0 ? 2 : 3};
}

#if defined(TORVANE_WIDE_VECTORS)
// blockCandidates for up to eight sets and eight groups, a group per 64-bit lane. The sets are
// looked up, not tested: members holds, for each byte value, a bit per set that has it; a byte's
// low seven bits pick its entry from the table's first or second half, its top bit which half.
// The bit matrix of each eight bytes (a byte per byte, a bit per set) is turned over so that
// lane s holds set s's word; per position, each group's lane takes the word of its set there
// (laneSets: eight set numbers per position; the lanes past the groups repeat the first group),
// and the steps of blockCandidates run on every lane at once. large: per position, a bit per
// lane whose set takes bytes of 0x80 or more.
__attribute__((target("avx512f,avx512bw,avx512vbmi,gfni"))) std::uint64_t CandidatesByLanes(
    const std::uint8_t* block, const std::uint8_t* members, const std::uint64_t* laneSets,
    const std::uint8_t* large, std::size_t depth, std::uint64_t unknown) {
    const __m512i bytes = _mm512_loadu_si512(block);
    const std::uint64_t high = _mm512_movepi8_mask(bytes);
    const __m512i found = _mm512_mask_blend_epi8(
        high,
        _mm512_permutex2var_epi8(_mm512_loadu_si512(members), bytes,
                                 _mm512_loadu_si512(members + 64)),
        _mm512_permutex2var_epi8(_mm512_loadu_si512(members + 128), bytes,
                                 _mm512_loadu_si512(members + 192)));
    // An affine step with the matrix 0x8040201008040201 and the bytes as matrix makes byte s of
    // each eight hold bit s of those bytes, last byte first; the same matrix as matrix then
    // reverses each byte's bits.
    const __m512i mirror = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ULL));
    const __m512i turned = _mm512_gf2p8affine_epi64_epi8(
        _mm512_gf2p8affine_epi64_epi8(mirror, found, 0), mirror, 0);
    // Byte 8s + k of the result is byte 8k + s of turned: lane s, set s's bits in byte order.
    alignas(64) static constexpr std::array<std::uint8_t, 64> kGather = [] {
        std::array<std::uint8_t, 64> order{};
        for (std::size_t s = 0; s < 8; ++s)
            for (std::size_t k = 0; k < 8; ++k) order[8 * s + k] = static_cast<std::uint8_t>(8 * k + s);
        return order;
    }();
    const __m512i inSet = _mm512_permutexvar_epi8(_mm512_load_si512(kGather.data()), turned);
    const __m512i past = _mm512_set1_epi64(static_cast<long long>(std::uint64_t{1} << 63));
    __m512i fits = _mm512_set1_epi64(-1);
    if ((high & ~unknown) == 0) {
        for (std::size_t i = depth; i-- > 0;)
            fits = _mm512_and_si512(
                _mm512_permutexvar_epi64(_mm512_loadu_si512(laneSets + 8 * i), inSet),
                _mm512_or_si512(_mm512_srli_epi64(fits, 1), past));
    } else {
        const HighRuns runs = HighRunsOf(high, unknown);
        const int steps = runs.steps;
        const __m512i runs1 = _mm512_set1_epi64(static_cast<long long>(runs.run1));
        const __m512i runs2 = _mm512_set1_epi64(static_cast<long long>(runs.run2));
        const __m512i runs4 = _mm512_set1_epi64(static_cast<long long>(runs.run4));
        const __m512i runs8 = _mm512_set1_epi64(static_cast<long long>(runs.run8));
        const __m512i open =
            _mm512_set1_epi64(static_cast<long long>((high & (std::uint64_t{1} << 63)) | unknown));
        const __m512i beyond = _mm512_set1_epi64(static_cast<long long>(unknown));
        for (std::size_t i = depth; i-- > 0;) {
            const __m512i sets = _mm512_permutexvar_epi64(_mm512_loadu_si512(laneSets + 8 * i), inSet);
            const __m512i next = _mm512_or_si512(_mm512_srli_epi64(fits, 1), past);
            const __m512i oneByte = _mm512_or_si512(_mm512_and_si512(sets, next), beyond);
            __m512i rest = _mm512_or_si512(_mm512_andnot_si512(runs1, next), open);
            rest = _mm512_or_si512(rest, _mm512_and_si512(runs1, _mm512_srli_epi64(rest, 1)));
            if (steps > 1)
                rest = _mm512_or_si512(rest, _mm512_and_si512(runs2, _mm512_srli_epi64(rest, 2)));
            if (steps > 2)
                rest = _mm512_or_si512(rest, _mm512_and_si512(runs4, _mm512_srli_epi64(rest, 4)));
            const __m512i varint =
                _mm512_or_si512(_mm512_and_si512(sets, _mm512_or_si512(rest, runs8)), beyond);
            fits = _mm512_mask_blend_epi64(large[i], oneByte, varint);
        }
    }
    return static_cast<std::uint64_t>(_mm512_reduce_or_epi64(fits));
}
#endif

}  // namespace

HeaderMatcher::Vectors HeaderMatcher::vectors() {
    return UsedVectors().load(std::memory_order_relaxed);
}

HeaderMatcher::Vectors HeaderMatcher::useVectors(Vectors wanted) {
    const Vectors used = std::min(wanted, WidestVectors());
    UsedVectors().store(used, std::memory_order_relaxed);
    return used;
}

SerialTypeSet SerialTypeSet::FromValues(const std::vector<std::int32_t>& values,
                                        bool smallIntegersAsOneByte) {
    SerialTypeSet set;
    for (const std::int32_t v : values) {
        if (v >= 0) {
            if (v < 128)
                set.small_[static_cast<unsigned>(v) >> 6] |= std::uint64_t{1} << (v & 63);
            else
                set.largeExact_.push_back(v);
        } else {
            // -1 and -2 are the two text-or-blob classes; -N allows every type above N.
            const std::int64_t bound = v == -1 ? 11 : v == -2 ? 12 : -static_cast<std::int64_t>(v);
            set.above_ = std::min(set.above_, bound);
        }
    }
    // Every one-byte type above the bound.
    if (set.above_ < 127) {
        const std::int64_t from = std::max<std::int64_t>(set.above_ + 1, 0);
        for (std::size_t word = 0; word < 2; ++word) {
            const std::int64_t start =
                std::clamp<std::int64_t>(from - static_cast<std::int64_t>(word * 64), 0, 64);
            if (start < 64) set.small_[word] |= ~std::uint64_t{0} << start;
        }
    }
    const std::int64_t above = set.above_;
    std::erase_if(set.largeExact_, [above](std::int64_t t) { return t > above; });
    std::sort(set.largeExact_.begin(), set.largeExact_.end());
    set.largeExact_.erase(std::unique(set.largeExact_.begin(), set.largeExact_.end()),
                          set.largeExact_.end());
    set.acceptsLarge_ =
        set.above_ != std::numeric_limits<std::int64_t>::max() || !set.largeExact_.empty();
    if (smallIntegersAsOneByte && (set.accepts(8) || set.accepts(9))) set.small_[0] |= 2;
    return set;
}

bool SerialTypeSet::acceptsLargeValue(std::int64_t serialType) const {
    return serialType > above_ ||
           std::binary_search(largeExact_.begin(), largeExact_.end(), serialType);
}

void HeaderMatcher::compile(const std::vector<TablePattern>& patterns,
                            bool smallIntegersAsOneByte) {
    nodes_.assign(2, Node{});
    patterns_.clear();
    for (std::size_t source = 0; source < patterns.size(); ++source) {
        const auto positions = patterns[source].Header();
        if (positions.empty() || positions[0].empty()) continue;
        CompiledPattern compiled;
        compiled.source = source;
        compiled.rowIdMode = positions[0][0] >= 1;
        compiled.positions = static_cast<std::int64_t>(positions.size());
        const auto order = static_cast<std::int32_t>(patterns_.size());
        std::int32_t current = compiled.rowIdMode ? kRowIdRoot : kPlainRoot;
        for (std::size_t i = compiled.rowIdMode ? 3 : 1; i < positions.size(); ++i) {
            SerialTypeSet set = SerialTypeSet::FromValues(positions[i], smallIntegersAsOneByte);
            std::int32_t next = -1;
            for (const std::int32_t child : nodes_[static_cast<std::size_t>(current)].children)
                if (nodes_[static_cast<std::size_t>(child)].set == set) next = child;
            if (next < 0) {
                next = static_cast<std::int32_t>(nodes_.size());
                nodes_.push_back(Node{std::move(set), {}, kNone, kNone});
                nodes_[static_cast<std::size_t>(current)].children.push_back(next);
            }
            current = next;
            compiled.path.push_back(current);
        }
        auto& last = nodes_[static_cast<std::size_t>(current)];
        if (order < last.endingPattern) {
            last.endingPattern = order;
            last.endingPositions = compiled.positions;
        }
        patterns_.push_back(std::move(compiled));
    }

    // Children always come after their parent, so one backward pass settles every subtree.
    for (std::size_t i = nodes_.size(); i-- > 0;) {
        Node& node = nodes_[i];
        node.minPattern = node.endingPattern;
        for (const std::int32_t child : node.children)
            node.minPattern =
                std::min(node.minPattern, nodes_[static_cast<std::size_t>(child)].minPattern);
        std::sort(node.children.begin(), node.children.end(),
                  [this](std::int32_t a, std::int32_t b) {
                      return nodes_[static_cast<std::size_t>(a)].minPattern <
                             nodes_[static_cast<std::size_t>(b)].minPattern;
                  });
    }

    steps_.assign(nodes_.size(), Step{});
    stepChildren_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        Step& step = steps_[i];
        step.small = node.set.smallTypes();
        step.acceptsLarge = node.set.acceptsLarge();
        step.minPattern = node.minPattern;
        step.endingPattern = node.endingPattern;
        step.endingPositions = node.endingPositions;
        step.childBegin = static_cast<std::int32_t>(stepChildren_.size());
        stepChildren_.insert(stepChildren_.end(), node.children.begin(), node.children.end());
        step.childEnd = static_cast<std::int32_t>(stepChildren_.size());
        if (node.children.size() == 1) step.onlyChild = node.children[0];
    }
    oneByteTypes_.assign(nodes_.size(), {});
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        oneByteTypes_[i][0] = steps_[i].small[0];
        oneByteTypes_[i][1] = steps_[i].small[1];
    }
    for (std::size_t i = steps_.size(); i-- > 0;) {
        Step& step = steps_[i];
        const bool linked = step.onlyChild == static_cast<std::int32_t>(i + 1) &&
                            steps_[i + 1].endingPattern == kNone;
        step.chainEnd = linked ? steps_[i + 1].chainEnd : static_cast<std::int32_t>(i);
    }

    hasPlain_ = nodes_[kPlainRoot].minPattern != kNone;
    hasRowId_ = nodes_[kRowIdRoot].minPattern != kNone;
    hasOnePositionPlain_ = nodes_[kPlainRoot].endingPattern != kNone;
    fewestPositions_ = 0;
    longestPath_ = 0;
    for (const auto& p : patterns_) {
        fewestPositions_ =
            fewestPositions_ == 0 ? p.positions : std::min(fewestPositions_, p.positions);
        longestPath_ = std::max(longestPath_, static_cast<std::int64_t>(p.path.size()));
    }

    std::int64_t shortest = 0, longest = 0;
    for (const auto& p : patterns_) {
        std::int64_t low = p.rowIdMode ? 3 : 1;
        std::int64_t high = p.rowIdMode ? 11 : 1;
        for (const std::int32_t node : p.path) {
            low += 1;
            high += nodes_[static_cast<std::size_t>(node)].set.acceptsLarge() ? 9 : 1;
        }
        shortest = shortest == 0 ? low : std::min(shortest, low);
        longest = std::max(longest, high);
    }
    framedLow_ = static_cast<int>(std::min<std::int64_t>(shortest, 0x80));
    framedHigh_ = static_cast<int>(std::min<std::int64_t>(longest, 0x7F));

    for (auto& masks : plainMasks_) masks.fill(0);
    for (std::size_t order = 0; order < patterns_.size(); ++order) {
        const CompiledPattern& pattern = patterns_[order];
        if (pattern.rowIdMode) continue;
        const std::uint64_t bit = std::uint64_t{1} << std::min<std::size_t>(order, 63);
        for (std::size_t i = 0; i < plainMasks_.size(); ++i) {
            auto& masks = plainMasks_[i];
            if (i >= pattern.path.size()) {
                // A pattern without this position may already have matched: any byte will do.
                for (auto& m : masks) m |= bit;
                continue;
            }
            const SerialTypeSet& set = nodes_[static_cast<std::size_t>(pattern.path[i])].set;
            for (std::uint64_t b = 0; b < 0x80; ++b)
                if (set.accepts(b)) masks[b] |= bit;
            // 0x80 never begins a shortest-form varint; 0x81 and up begin one of 128 or more.
            const std::uint64_t large = set.acceptsLarge() ? bit : 0;
            for (std::size_t b = 0x81; b < 0x100; ++b) masks[b] |= large;
        }
    }
    compileScan();
    singleFirstByte_ = -1;
    int firstBytes = 0;
    for (int b = 0; b < 256; ++b)
        if (plainMasks_[0][static_cast<std::size_t>(b)] != 0) ++firstBytes, singleFirstByte_ = b;
    if (firstBytes != 1) singleFirstByte_ = -1;
}

std::shared_ptr<const CompiledTablePatterns> CompiledTablePatterns::Compile(
    std::vector<TablePattern> patterns) {
    auto compiled = std::make_shared<CompiledTablePatterns>();
    compiled->patterns_ = std::move(patterns);
    compiled->matcher_.compile(compiled->patterns_);
    bool widened = false;
    for (const TablePattern& pattern : compiled->patterns_) {
        const auto positions = pattern.Header();
        std::vector<std::uint8_t> values(positions.size(), 0);
        // Position 0 is never read as a serial type, nor are 1 and 2 in row-id mode.
        const std::size_t first =
            !positions.empty() && !positions[0].empty() && positions[0][0] >= 1 ? 3 : 1;
        for (std::size_t i = first; i < positions.size(); ++i) {
            const SerialTypeSet set = SerialTypeSet::FromValues(positions[i]);
            if (set.accepts(1)) continue;
            values[i] =
                static_cast<std::uint8_t>((set.accepts(8) ? 1 : 0) | (set.accepts(9) ? 2 : 0));
            widened = widened || values[i] != 0;
        }
        compiled->oneByteValues_.push_back(std::move(values));
    }
    // The narrower layouts of each pattern: those of the same kind whose columns are its first
    // ones.
    const auto& all = compiled->patterns_;
    std::vector<std::vector<std::string>> names;
    std::vector<bool> rowIdMode;
    for (const TablePattern& pattern : all) {
        names.push_back(pattern.columnNames());
        const auto positions = pattern.Header();
        rowIdMode.push_back(!positions.empty() && !positions[0].empty() && positions[0][0] >= 1);
    }
    compiled->narrower_.resize(all.size());
    for (std::size_t wide = 0; wide < all.size(); ++wide)
        for (std::size_t narrow = 0; narrow < all.size(); ++narrow)
            if (narrow != wide && rowIdMode[narrow] == rowIdMode[wide] && !names[narrow].empty() &&
                names[narrow].size() < names[wide].size() &&
                std::equal(names[narrow].begin(), names[narrow].end(), names[wide].begin()))
                compiled->narrower_[wide].push_back(narrow);
    if (widened) {
        compiled->oneByteMatcher_ = std::make_unique<HeaderMatcher>();
        compiled->oneByteMatcher_->compile(compiled->patterns_, true);
    }
    return compiled;
}

const std::shared_ptr<const CompiledTablePatterns>& CompiledTablePatterns::None() {
    static const std::shared_ptr<const CompiledTablePatterns> none = Compile({});
    return none;
}

void HeaderMatcher::compileScan() {
    constexpr std::size_t kDepth = kScanDepth;
    // Each group costs a few instructions per block; beyond this many, groups share one, which
    // then allows what any of them does: more places go on to the exact test, never fewer.
    constexpr std::size_t kMostGroups = 32;
    // What each plain pattern allows at each of the first positions: a set of first bytes.
    using Allowed = std::array<std::bitset<256>, kDepth>;
    std::vector<Allowed> groups;
    for (const CompiledPattern& pattern : patterns_) {
        if (pattern.rowIdMode) continue;
        Allowed allowed;
        for (std::size_t i = 0; i < kDepth; ++i) {
            if (i >= pattern.path.size()) {
                // A pattern without this position may already have matched.
                allowed[i].set();
                continue;
            }
            const SerialTypeSet& set = nodes_[static_cast<std::size_t>(pattern.path[i])].set;
            for (std::size_t b = 0; b < 0x80; ++b)
                if (set.accepts(b)) allowed[i].set(b);
            if (set.acceptsLarge())
                for (std::size_t b = 0x81; b < 0x100; ++b) allowed[i].set(b);
        }
        if (std::find(groups.begin(), groups.end(), allowed) == groups.end())
            groups.push_back(allowed);
    }
    // A group that allows no more at any position than another group does finds no place that
    // the other misses.
    const auto within = [](const Allowed& inner, const Allowed& outer) {
        for (std::size_t i = 0; i < inner.size(); ++i)
            if ((inner[i] & ~outer[i]).any()) return false;
        return true;
    };
    for (std::size_t g = 0; g < groups.size();) {
        bool covered = false;
        for (std::size_t other = 0; other < groups.size() && !covered; ++other)
            covered = other != g && within(groups[g], groups[other]);
        if (covered)
            groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(g));
        else
            ++g;
    }
    for (std::size_t g = kMostGroups; g < groups.size(); ++g)
        for (std::size_t i = 0; i < kDepth; ++i) groups[g % kMostGroups][i] |= groups[g][i];
    if (groups.size() > kMostGroups) groups.resize(kMostGroups);

    scanTests_.clear();
    scanSets_.clear();
    scanGroups_.clear();
    scanReady_ = false;
    std::vector<std::bitset<256>> sets;
    // The set's runs of consecutive values as tests; 0x80 begins no serial type, so a run
    // reaches across it only where every value is allowed.
    const auto testsOf = [](const std::bitset<256>& set) {
        std::vector<ScanTest> tests;
        if (set.all()) return std::vector<ScanTest>{ScanTest{}};
        for (std::size_t b = 0; b < 256;) {
            if (!set.test(b)) {
                ++b;
                continue;
            }
            std::size_t end = b;
            while (end + 1 < 256 && set.test(end + 1)) ++end;
            ScanTest test;
            test.low = static_cast<std::uint8_t>(b);
            test.high = static_cast<std::uint8_t>(end);
            if (b == end)
                test.kind = ScanTest::Kind::Equal;
            else if (b == 0x81 && end == 0xFF)
                test.kind = ScanTest::Kind::Large;
            else if (b >= 1 && end == 0x7F)
                test.kind = ScanTest::Kind::Above, test.low = static_cast<std::uint8_t>(b - 1);
            else
                test.kind = ScanTest::Kind::Range;
            tests.push_back(test);
            b = end + 1;
        }
        return tests;
    };
    for (const Allowed& group : groups) {
        ScanGroup members;
        for (std::size_t i = 0; i < kDepth; ++i) {
            auto found = std::find(sets.begin(), sets.end(), group[i]);
            if (found == sets.end()) {
                // Past these bounds the exact look-ups alone judge every place.
                const std::vector<ScanTest> tests = testsOf(group[i]);
                if (sets.size() >= kMostScanSets || tests.size() > ScanSet{}.tests.size()) return;
                ScanSet made;
                for (const ScanTest& test : tests) {
                    auto known = std::find(scanTests_.begin(), scanTests_.end(), test);
                    if (known == scanTests_.end()) {
                        if (scanTests_.size() >= kMostScanTests) return;
                        known = scanTests_.insert(scanTests_.end(), test);
                    }
                    made.tests[made.count++] =
                        static_cast<std::uint8_t>(known - scanTests_.begin());
                }
                sets.push_back(group[i]);
                scanSets_.push_back(made);
                found = sets.end() - 1;
            }
            members.sets[i] = static_cast<std::uint8_t>(found - sets.begin());
            if (found->test(0x81)) members.large |= 1u << i;
        }
        scanGroups_.push_back(members);
    }
    // The tests by kind, each kind's tests together, so that a block runs each kind's loop.
    std::vector<std::size_t> order(scanTests_.size());
    for (std::size_t t = 0; t < order.size(); ++t) order[t] = t;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return scanTests_[a].kind < scanTests_[b].kind;
    });
    std::vector<ScanTest> sorted;
    std::vector<std::uint8_t> placeOf(scanTests_.size());
    for (const std::size_t t : order) {
        placeOf[t] = static_cast<std::uint8_t>(sorted.size());
        ScanTest test = scanTests_[t];
        test.lanes.fill(test.low);
        test.spans.fill(static_cast<std::uint8_t>(test.high - test.low));
        sorted.push_back(test);
    }
    scanTests_ = std::move(sorted);
    for (ScanSet& set : scanSets_)
        for (std::size_t k = 0; k < set.count; ++k) set.tests[k] = placeOf[set.tests[k]];
    for (std::size_t kind = 0; kind < scanKindEnds_.size(); ++kind)
        scanKindEnds_[kind] = static_cast<std::size_t>(
            std::count_if(scanTests_.begin(), scanTests_.end(), [&](const ScanTest& test) {
                return static_cast<std::size_t>(test.kind) <= kind;
            }));
    // Few sets are looked up by byte value, all at once, and few groups take a lane each,
    // where the processor can.
    scanByLanes_ = sets.size() <= 8 && !scanGroups_.empty() && scanGroups_.size() <= 8;
    scanMembers_.fill(0);
    scanLaneSets_.fill(0);
    scanLaneLarge_.fill(0);
    if (scanByLanes_) {
        for (std::size_t s = 0; s < sets.size(); ++s)
            for (std::size_t b = 0; b < 256; ++b)
                if (sets[s].test(b)) scanMembers_[b] |= static_cast<std::uint8_t>(1u << s);
        for (std::size_t i = 0; i < kDepth; ++i)
            for (std::size_t lane = 0; lane < 8; ++lane) {
                const ScanGroup& group = scanGroups_[lane < scanGroups_.size() ? lane : 0];
                scanLaneSets_[8 * i + lane] = group.sets[i];
                if (group.large & (1u << i))
                    scanLaneLarge_[i] |= static_cast<std::uint8_t>(1u << lane);
            }
    }
    scanReady_ = !scanGroups_.empty();
}

namespace {

// The first index in [from, to) whose byte lies in [low, high]; to when none.
std::int64_t NextInRange(const std::uint8_t* bytes, std::int64_t from, std::int64_t to, int low,
                         int high) {
    std::int64_t i = from;
    const auto width = static_cast<std::uint8_t>(high - low);
#if defined(__SSE2__)
    // b - low, wrapped, is at most high - low exactly for the bytes in the range.
    const __m128i base = _mm_set1_epi8(static_cast<char>(low));
    const __m128i span = _mm_set1_epi8(static_cast<char>(width));
    for (; i + 16 <= to; i += 16) {
        const __m128i chunk = _mm_sub_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), base);
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(chunk, span), chunk));
        if (hits != 0) return i + std::countr_zero(static_cast<unsigned>(hits));
    }
#endif
    for (; i < to; ++i)
        if (static_cast<std::uint8_t>(bytes[i] - low) <= width) return i;
    return to;
}

}  // namespace

std::uint64_t HeaderMatcher::blockCandidates(const std::uint8_t* block, std::int64_t known) const {
    static_assert(kScanBlock == 64, "a block's bytes are one bit word");
    constexpr std::size_t kDepth = kScanDepth;
    // A bit per byte of the block that passes each test, and one per byte of 0x80 or more.
    std::array<std::uint64_t, kMostScanTests> passes;
    std::uint64_t high = 0;
    std::uint64_t exactly80 = 0;
    // Bytes past the block, or past the area, rule nothing out.
    constexpr std::uint64_t kPastBlock = std::uint64_t{1} << 63;
    const std::uint64_t unknown = known >= 64 ? 0 : ~std::uint64_t{0} << known;
    constexpr std::uint64_t kPlaces = (std::uint64_t{1} << kScanPlaces) - 1;
#if defined(TORVANE_WIDE_VECTORS)
    const Vectors width = vectors();
    if (width == Vectors::Avx512Vbmi && scanByLanes_)
        return CandidatesByLanes(block, scanMembers_.data(), scanLaneSets_.data(),
                                 scanLaneLarge_.data(), kDepth, unknown) &
               kPlaces;
#endif
    const std::size_t testCount = scanTests_.size();
    const ScanTest* tests = scanTests_.data();
#if defined(TORVANE_WIDE_VECTORS)
    if (width >= Vectors::Avx512)
        BlockPassesAvx512(block, tests, scanKindEnds_, passes.data(), high, exactly80);
    else if (width == Vectors::Avx2)
        BlockPassesAvx2(block, tests, scanKindEnds_, passes.data(), high, exactly80);
    else
#endif
        BlockPasses(block, tests, testCount, scanKindEnds_, passes.data(), high, exactly80);
    std::array<std::uint64_t, kMostScanSets> inSet;
    for (std::size_t s = 0; s < scanSets_.size(); ++s) {
        const ScanSet& set = scanSets_[s];
        std::uint64_t word = 0;
        for (std::size_t k = 0; k < set.count; ++k) word |= passes[set.tests[k]];
        inSet[s] = word;
    }
    std::uint64_t candidates = 0;
    if ((high & ~unknown) == 0) {
        // One-byte serial types throughout: position i of place p is byte p + i. (A pattern is
        // tried only where its positions lie in the area, and a group allows every byte at the
        // positions its shortest patterns lack: no byte past the area is judged.)
        for (const auto& group : scanGroups_) {
            std::uint64_t fits = ~std::uint64_t{0};
            for (std::size_t i = kDepth; i-- > 0;)
                fits = inSet[group.sets[i]] & ((fits >> 1) | kPastBlock);
            candidates |= fits;
        }
    } else {
        // A run of bytes of 0x80 or more and the byte that ends it are one serial type: where
        // a position takes such a varint, the places where the positions behind it fit are
        // carried back from that byte over the run, in as many steps as the longest run needs
        // (up to seven bytes; a varint from eight such bytes on takes nine bytes whatever the
        // ninth is, and rules nothing out).
        const auto [run1, run2, run4, run8, steps] = HighRunsOf(high, unknown);
        const std::uint64_t open = (high & kPastBlock) | unknown;  // a run that the block cuts
        for (const auto& group : scanGroups_) {
            std::uint64_t fits = ~std::uint64_t{0};
            for (std::size_t i = kDepth; i-- > 0;) {
                const std::uint64_t next = (fits >> 1) | kPastBlock;
                if ((group.large & (1u << i)) == 0) {
                    // The set takes one-byte serial types only.
                    fits = (inSet[group.sets[i]] & next) | unknown;
                    continue;
                }
                std::uint64_t rest = (~run1 & next) | open;
                rest |= run1 & (rest >> 1);
                if (steps > 1) rest |= run2 & (rest >> 2);
                if (steps > 2) rest |= run4 & (rest >> 4);
                fits = (inSet[group.sets[i]] & (rest | run8)) | unknown;
            }
            candidates |= fits;
        }
    }
    return candidates & kPlaces;
}

std::int64_t HeaderMatcher::nextPlainCandidate(const std::uint8_t* bytes, std::int64_t length,
                                               std::int64_t pos, std::int64_t last,
                                               ScanBlock& scanned) const {
    std::int64_t place = pos;
    if (scanned.place >= 0 && pos >= scanned.place && pos < scanned.place + kScanPlaces) {
        // The block scanned last holds pos: its places from pos on are taken up again.
        std::uint64_t candidates = scanned.candidates & (~std::uint64_t{0} << (pos - scanned.place));
        for (; candidates != 0; candidates &= candidates - 1) {
            const std::int64_t at = scanned.place + std::countr_zero(candidates);
            if (plainMasks_[0][bytes[at + 1]] != 0 && plainCandidate(bytes, at, length)) return at;
        }
        place = scanned.place + kScanPlaces;
    }
    for (; place <= last; place += kScanPlaces) {
        // The block holds the bytes from place + 1 on.
        std::uint64_t candidates;
        if (place + 1 + kScanBlock <= length) {
            candidates = blockCandidates(bytes + place + 1, kScanBlock);
        } else {
            // The area ends inside the block: its bytes, then bytes that rule nothing out.
            std::array<std::uint8_t, kScanBlock> block{};
            const std::int64_t available = length - place - 1;
            std::memcpy(block.data(), bytes + place + 1, static_cast<std::size_t>(available));
            candidates = blockCandidates(block.data(), available);
        }
        if (last - place + 1 < kScanPlaces)
            candidates &= (std::uint64_t{1} << (last - place + 1)) - 1;
        scanned.place = place;
        scanned.candidates = candidates;
        // Each is tested exactly, so that the caller does not come back for one that fails.
        for (; candidates != 0; candidates &= candidates - 1) {
            const std::int64_t at = place + std::countr_zero(candidates);
            if (plainMasks_[0][bytes[at + 1]] != 0 && plainCandidate(bytes, at, length)) return at;
        }
    }
    return last + 1;
}

bool HeaderMatcher::plainCandidate(const std::uint8_t* bytes, std::int64_t pos,
                                   std::int64_t length) const {
    // Near the end of the area a header may be cut off; leave that to the walk.
    if (pos + static_cast<std::int64_t>(kPrefilterDepth) >= length) return true;
    const std::uint8_t* b = bytes + pos + 1;
    // One-byte serial types throughout, the common case: independent look-ups, one test. The
    // seven bytes are tested for 0x80 or more as two words of four that share a byte.
    static_assert(kPrefilterDepth == 7, "two overlapping words of four bytes");
    std::uint32_t front;
    std::uint32_t back;
    std::memcpy(&front, b, 4);
    std::memcpy(&back, b + 3, 4);
    if (((front | back) & 0x80808080u) == 0) {
        std::uint64_t mask = plainMasks_[0][b[0]];
        for (std::size_t i = 1; i < kPrefilterDepth; ++i) mask &= plainMasks_[i][b[i]];
        return mask != 0;
    }
    return plainCandidateAcrossVarints(bytes, pos, length);
}

bool HeaderMatcher::plainCandidateAcrossVarints(const std::uint8_t* bytes, std::int64_t pos,
                                                std::int64_t length) const {
    // A longer varint moves the positions after it: step over it and go on. (Its value is only
    // known to be 128 or more; the walk checks it exactly.)
    std::uint64_t mask = ~std::uint64_t{0};
    std::int64_t at = pos + 1;
    for (std::size_t i = 0; i < kPrefilterDepth; ++i) {
        if (at >= length) return true;
        const std::uint8_t first = bytes[at];
        mask &= plainMasks_[i][first];
        if (mask == 0) return false;
        if (first < 0x80) {
            ++at;
            continue;
        }
        std::uint64_t value = 0;
        const int taken = ReadVarint(bytes + at, bytes + length, value);
        if (taken == 0) return true;  // the area ends here: a shorter pattern may have matched
        at += taken;
    }
    return true;
}

void HeaderMatcher::find(ByteView area, std::int64_t offset,
                         const std::vector<TablePattern>& patterns, SQLiteTableHeaderInfo& info,
                         Scratch& scratch, std::int64_t lastStart, bool framed) const {
    info.reset();
    // Every node is pushed at most once per walk: with this room no search allocates.
    if (scratch.stack_.capacity() < nodes_.size() + 2) scratch.stack_.reserve(nodes_.size() + 2);
    if (scratch.subtree_.capacity() < nodes_.size() + 2)
        scratch.subtree_.reserve(nodes_.size() + 2);
    const auto length = static_cast<std::int64_t>(area.size());
    if (patterns_.empty() || offset < 0 || length < fewestPositions_) return;
    const std::int64_t lastPos = std::min(length - fewestPositions_, lastStart);
    const std::uint8_t* bytes = area.data();
    // Row-id patterns are walked at every position; plain ones only where the prefilter passes.
    const bool plainOnly = hasPlain_ && !hasRowId_ && !hasOnePositionPlain_;
    // A header of either kind starting at a position whose next `zeroSpan` bytes are all zero
    // examines nothing but zeros: the row-id varint of a row-id pattern is one zero byte and two
    // bytes follow it unexamined.
    const std::int64_t zeroSpan = longestPath_ + 3;
    // The end of the last run of zeros measured, so that a run is measured once.
    std::int64_t measuredUntil = offset;
    // Describes the header of the pattern found at pos into info.
    const auto take = [&](std::int64_t pos, const CompiledPattern& pattern) {
        if (pattern.source >= patterns.size()) return;
        describe(area, pos, pattern, info);
        info.tablePattern = &patterns[pattern.source];
    };
    if (framed) {
        // Only places whose first byte can be the header's length are tried, picked out many
        // bytes at a time: for the short records that framed searches are after, a few places
        // in a hundred.
        if (framedLow_ > framedHigh_) return;
        for (std::int64_t pos = offset; pos <= lastPos; ++pos) {
            pos = NextInRange(bytes, pos, lastPos + 1, framedLow_, framedHigh_);
            if (pos > lastPos) return;
            if (plainOnly &&
                (plainMasks_[0][bytes[pos + 1]] == 0 || !plainCandidate(bytes, pos, length)))
                continue;
            const std::int32_t best = bestAt(area, pos, plainOnly, scratch);
            if (best == kNone) continue;
            const CompiledPattern& pattern = patterns_[static_cast<std::size_t>(best)];
            if (!framedAt(area, pos, pattern)) continue;
            take(pos, pattern);
            return;
        }
        return;
    }
    // Where the byte scan takes over from trying places one by one.
    std::int64_t scanFrom = offset + kTriedOneByOne;
    // The block the scan read last: a place it handed back that no pattern fits sends the
    // search on through the rest of that block's places.
    ScanBlock block;
    for (std::int64_t pos = offset; pos <= lastPos; ++pos) {
        if (bytes[pos] == 0 && pos >= measuredUntil && !hasOnePositionPlain_ &&
            pos + std::max<std::int64_t>(zeroSpan, 8) <= length) {
            std::uint64_t word;
            std::memcpy(&word, bytes + pos, 8);
            if (word == 0) {
                // Skip to the last position whose span still reaches past the run of zeros.
                std::int64_t end = pos + 8;
                while (end + 8 <= length) {
                    std::memcpy(&word, bytes + end, 8);
                    if (word != 0) break;
                    end += 8;
                }
                while (end < length && bytes[end] == 0) ++end;
                measuredUntil = end;
                if (end - pos >= zeroSpan) {
                    pos = end - zeroSpan;  // the loop's ++pos makes it end - zeroSpan + 1
                    // The few places left in the run are tried one by one.
                    scanFrom = std::max(scanFrom, end);
                    continue;
                }
            }
        }
        if (plainOnly && singleFirstByte_ >= 0 && bytes[pos + 1] != singleFirstByte_) {
            const void* hit = std::memchr(bytes + pos + 1, singleFirstByte_,
                                          static_cast<std::size_t>(lastPos - pos + 1));
            if (!hit) return;
            pos = static_cast<const std::uint8_t*>(hit) - bytes - 1;
        }
        // A header often begins right where the search does (a freeblock's record, the next
        // record of a run): the first few places are tried one by one before the scan, whose
        // start costs more than that.
        // The scan hands back only a place that passed the look-ups.
        const bool scanned = plainOnly && scanReady_ && pos >= scanFrom;
        if (scanned) {
            pos = nextPlainCandidate(bytes, length, pos, lastPos, block);
            if (pos > lastPos) return;
        }
        // The first look-up alone turns most positions away.
        if (plainOnly && !scanned &&
            (plainMasks_[0][bytes[pos + 1]] == 0 || !plainCandidate(bytes, pos, length)))
            continue;
        const std::int32_t best = bestAt(area, pos, plainOnly, scratch);
        if (best != kNone) {
            take(pos, patterns_[static_cast<std::size_t>(best)]);
            return;
        }
    }
}

std::int32_t HeaderMatcher::bestAt(ByteView area, std::int64_t pos, bool plainChecked,
                                   Scratch& scratch) const {
    const std::int64_t remaining = static_cast<std::int64_t>(area.size()) - pos;
    std::int32_t best = kNone;
    if (hasPlain_ &&
        (plainChecked || plainCandidate(area.data(), pos, static_cast<std::int64_t>(area.size()))))
        walk(area, kPlainRoot, pos + 1, remaining, best, scratch);
    if (hasRowId_ && nodes_[kRowIdRoot].minPattern < best) {
        std::uint64_t rowId = 0;
        const int length = ReadVarint(area.data() + pos, area.data() + area.size(), rowId);
        if (length > 0) walk(area, kRowIdRoot, pos + length + 2, remaining, best, scratch);
    }
    return best;
}

const HeaderMatcher::CompiledPattern* HeaderMatcher::framedPatternAt(ByteView area,
                                                                     std::int64_t pos) const {
    const std::int64_t remaining = static_cast<std::int64_t>(area.size()) - pos;
    // No header of these patterns is framed by a first byte outside their lengths.
    if (pos < 0 || remaining <= 0 || area[static_cast<std::size_t>(pos)] < framedLow_ ||
        area[static_cast<std::size_t>(pos)] > framedHigh_)
        return nullptr;
    for (const CompiledPattern& pattern : patterns_)
        if (pattern.positions <= remaining && framedAt(area, pos, pattern) &&
            matchesAt(area, pos, pattern))
            return &pattern;
    return nullptr;
}

void HeaderMatcher::matchAt(ByteView area, std::int64_t pos, std::size_t source,
                            const std::vector<TablePattern>& patterns,
                            SQLiteTableHeaderInfo& info) const {
    info.reset();
    if (pos < 0 || pos >= static_cast<std::int64_t>(area.size()) || source >= patterns.size())
        return;
    const std::int64_t remaining = static_cast<std::int64_t>(area.size()) - pos;
    for (const CompiledPattern& pattern : patterns_) {
        if (pattern.source != source) continue;
        if (pattern.positions <= remaining && matchesAt(area, pos, pattern)) {
            describe(area, pos, pattern, info);
            info.tablePattern = &patterns[source];
        }
        return;
    }
}

bool HeaderMatcher::framedMatchAt(ByteView area, std::int64_t pos) const {
    return pos >= 0 && pos < static_cast<std::int64_t>(area.size()) && framedPatternAt(area, pos);
}

bool HeaderMatcher::matchesAt(ByteView area, std::int64_t pos, const CompiledPattern& pattern) const {
    const std::uint8_t* bytes = area.data();
    const std::uint8_t* end = bytes + area.size();
    const auto length = static_cast<std::int64_t>(area.size());
    std::int64_t at = pos + 1;
    if (pattern.rowIdMode) {
        std::uint64_t rowId = 0;
        const int rowIdLength = ReadVarint(bytes + pos, end, rowId);
        if (rowIdLength == 0) return false;
        at = pos + rowIdLength + 2;
    }
    bool readSomething = false;
    for (const std::int32_t node : pattern.path) {
        if (at >= length || bytes[at] == 0x80) return false;
        std::uint64_t serialType = 0;
        const int varintLength = ReadVarint(bytes + at, end, serialType);
        if (varintLength == 0 || !nodes_[static_cast<std::size_t>(node)].set.accepts(serialType))
            return false;
        readSomething = readSomething || serialType != 0;
        at += varintLength;
    }
    return readSomething;
}

void HeaderMatcher::walk(ByteView area, std::int32_t root, std::int64_t offset,
                         std::int64_t remaining, std::int32_t& bestSoFar, Scratch& scratch) const {
    const auto length = static_cast<std::int64_t>(area.size());
    const std::uint8_t* bytes = area.data();
    const Step* steps = steps_.data();
    const std::int32_t* children = stepChildren_.data();
    auto& pending = scratch.stack_;  // branches still to try, the nearest pattern on top
    pending.clear();
    std::int32_t best = bestSoFar;
    std::int32_t current = root;
    std::int64_t at = offset;
    // A pattern whose examined positions all lie in these zero bytes reads only NULLs.
    const std::int64_t zeros = zeroRun(area, offset);
    while (true) {
        const Step& node = steps[current];
        std::int32_t next = -1;
        if (node.minPattern < best) {
            const bool readSomething = at == offset || at - offset > zeros;
            if (readSomething && node.endingPattern < best && node.endingPositions <= remaining)
                best = node.endingPattern;
            std::int64_t taken = 0;  // bytes of the serial type read here; 0: none
            if (at < length && bytes[at] < 0x80 && node.chainEnd > current) {
                // Down the chain while the serial types take one byte each: the next node is
                // known before this one's byte is tested. The node where it stops is taken as
                // any other.
                std::int32_t reached = current;
                std::int64_t byteAt = at;
                // Below the first node the chain's nodes end no pattern and have one child each:
                // every one of them leads to the patterns of the first child, and there is
                // nothing to note on the way.
                if (steps[current + 1].minPattern < best) {
                    const std::int64_t stop =
                        std::min<std::int64_t>(length, at + (node.chainEnd - current));
                    const auto* oneByte = oneByteTypes_.data();
                    while (byteAt < stop) {
                        const std::uint8_t b = bytes[byteAt];
                        if (((oneByte[reached + 1][b >> 6] >> (b & 63)) & 1) == 0) break;
                        ++reached;
                        ++byteAt;
                    }
                }
                if (reached > current) {
                    current = reached;
                    at = byteAt;
                    continue;
                }
                // The first byte did not fit: nothing below this node matches.
            } else if (node.onlyChild >= 0 && at < length && bytes[at] < 0x80) {
                // One child, a one-byte serial type; and on down while each node reached has one
                // child and no chain begins there (a run of nodes each of which ends a pattern,
                // as a table's layouts of successive releases make). Each node reached is noted
                // as the top of the loop notes it; the node where the run stops is taken up
                // there again, which notes nothing new.
                std::int32_t reached = current;
                std::int64_t byteAt = at;
                for (;;) {
                    const std::int32_t child = steps[reached].onlyChild;
                    if (child < 0 || byteAt >= length) break;
                    const std::uint8_t b = bytes[byteAt];
                    const Step& step = steps[child];
                    if (b >= 0x80 || step.minPattern >= best ||
                        ((step.small[b >> 6] >> (b & 63)) & 1) == 0)
                        break;
                    reached = child;
                    ++byteAt;
                    if (byteAt - offset > zeros && step.endingPattern < best &&
                        step.endingPositions <= remaining)
                        best = step.endingPattern;
                    if (step.chainEnd > child) break;
                }
                if (reached > current) {
                    current = reached;
                    at = byteAt;
                    continue;
                }
            } else if (node.childEnd > node.childBegin) {
                if (at >= length) {
                    // The area ends inside the header: every pattern through here counts as
                    // matched.
                    if (readSomething) bestInSubtree(current, remaining, best, scratch);
                } else {
                    const std::uint8_t first = bytes[at];
                    std::uint64_t serialType = first;
                    taken = first < 0x80 ? 1
                            : first == 0x80
                                ? 0
                                : ReadVarint(bytes + at, bytes + length, serialType);
                    if (taken > 0) {
                        // Follow the child that leads to the earliest pattern at once; keep the
                        // others.
                        for (std::int32_t i = node.childEnd; i-- > node.childBegin;) {
                            const std::int32_t child = children[i];
                            if (steps[child].minPattern >= best || !stepAccepts(child, serialType))
                                continue;
                            if (next >= 0) pending.push_back({next, at + taken});
                            next = child;
                        }
                        at += taken;
                    }
                }
            }
        }
        if (next >= 0) {
            current = next;
            continue;
        }
        if (pending.empty()) break;
        current = pending.back().node;
        at = pending.back().offset;
        pending.pop_back();
    }
    bestSoFar = best;
}

std::int64_t HeaderMatcher::zeroRun(ByteView area, std::int64_t at) const {
    const std::int64_t limit =
        std::min<std::int64_t>(static_cast<std::int64_t>(area.size()), at + longestPath_ + 1);
    std::int64_t end = at;
    while (end < limit && area[static_cast<std::size_t>(end)] == 0) ++end;
    return end - at;
}

void HeaderMatcher::bestInSubtree(std::int32_t node, std::int64_t remaining, std::int32_t& best,
                                  Scratch& scratch) const {
    auto& pending = scratch.subtree_;
    pending.clear();
    pending.push_back(node);
    while (!pending.empty()) {
        const Node& n = nodes_[static_cast<std::size_t>(pending.back())];
        pending.pop_back();
        if (n.minPattern >= best) continue;
        if (n.endingPattern < best && n.endingPositions <= remaining) best = n.endingPattern;
        for (const std::int32_t child : n.children) pending.push_back(child);
    }
}

bool HeaderMatcher::framedAt(ByteView area, std::int64_t pos, const CompiledPattern& pattern) {
    // The header's length as describe() reads it.
    const std::uint8_t* bytes = area.data();
    const std::uint8_t* end = bytes + area.size();
    const auto length = static_cast<std::int64_t>(area.size());
    std::int64_t taken = 1;
    if (pattern.rowIdMode) {
        std::uint64_t rowId = 0;
        taken = ReadVarint(bytes + pos, end, rowId) + 2;
    }
    for (std::size_t i = 0; i < pattern.path.size(); ++i) {
        std::uint64_t serialType = 0;
        const int varintLength =
            pos + taken >= length ? 0 : ReadVarint(bytes + pos + taken, end, serialType);
        if (varintLength == 0) return false;  // the area ends inside the header
        taken += varintLength;
    }
    return taken < 0x80 && bytes[pos] == taken;
}

void HeaderMatcher::describe(ByteView area, std::int64_t pos, const CompiledPattern& pattern,
                             SQLiteTableHeaderInfo& info) const {
    const std::uint8_t* bytes = area.data();
    const std::uint8_t* end = bytes + area.size();
    const auto length = static_cast<std::int64_t>(area.size());
    info.Valid = true;
    info.HeaderStartIndex = pos;
    info.Header.reserve(static_cast<std::size_t>(std::max<std::int64_t>(pattern.positions, 3)));
    std::int64_t taken = 0;
    if (pattern.rowIdMode) {
        std::uint64_t rowId = 0;
        const int rowIdLength = ReadVarint(bytes + pos, end, rowId);
        info.RowId = static_cast<std::int64_t>(rowId);
        info.RowIdRead = true;
        info.Header.emplace_back(0, rowIdLength);
        info.Header.emplace_back(0, 1);
        info.Header.emplace_back(0, 1);
        taken = rowIdLength + 2;
    } else {
        info.Header.emplace_back(0, 1);
        taken = 1;
    }
    // Room for every position, written in place and cut to the positions read.
    const std::size_t before = info.Header.size();
    info.Header.resize(before + pattern.path.size());
    auto* out = info.Header.data() + before;
    const std::size_t positions = pattern.path.size();
    std::size_t read = 0;
    const std::uint8_t* at = bytes + std::min(pos + taken, length);
    // The widths of one-byte serial types (below 58 each) are summed plainly; a longer one's
    // sum is held to the bound.
    constexpr std::int64_t kMost = SQLiteTableHeaderInfo::kMostContentWidth;
    std::int64_t width = 0;
    while (read < positions) {
        // Most serial types take one byte: eight of them at a time where eight bytes in a row
        // are below 0x80.
        if (positions - read >= 8 && end - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                for (int i = 0; i < 8; ++i) {
                    out[read + static_cast<std::size_t>(i)] = {at[i], 1};
                    width += kOneByteWidths[at[i]];
                }
                read += 8;
                at += 8;
                continue;
            }
        }
        if (at < end && *at < 0x80) {
            out[read++] = {*at, 1};
            width += kOneByteWidths[*at];
            ++at;
            continue;
        }
        std::uint64_t serialType = 0;
        const int varintLength = ReadVarint(at, end, serialType);
        if (varintLength == 0) {
            info.HeaderTruncated = true;
            break;
        }
        out[read++] = {static_cast<std::int64_t>(serialType), varintLength};
        const std::int64_t declared = ContentWidth(static_cast<std::int64_t>(serialType));
        width = declared > kMost - width ? kMost : width + declared;
        at += varintLength;
    }
    info.contentWidth = std::min(width, kMost);
    info.Header.resize(before + read);
    info.headerDataTaken = taken + (at - (bytes + std::min(pos + taken, length)));
}
