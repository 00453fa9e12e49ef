#include "carving/HeaderMatcher.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <utility>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    constexpr std::size_t kDepth = kPrefilterDepth;
    constexpr std::size_t kMaxGroups = 64 / kDepth;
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
    // More groups than the state has room for share one: it then allows what any of them does,
    // which passes more positions on to the exact test, never fewer.
    for (std::size_t g = kMaxGroups; g < groups.size(); ++g)
        for (std::size_t i = 0; i < kDepth; ++i) groups[g % kMaxGroups][i] |= groups[g][i];
    if (groups.size() > kMaxGroups) groups.resize(kMaxGroups);

    scanTable_.fill(0);
    scanStarts_ = 0;
    scanEnds_ = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        scanStarts_ |= std::uint64_t{1} << (g * kDepth);
        scanEnds_ |= std::uint64_t{1} << (g * kDepth + kDepth - 1);
        for (std::size_t i = 0; i < kDepth; ++i)
            for (std::size_t b = 0; b < 256; ++b)
                if (groups[g][i].test(b)) scanTable_[b] |= std::uint64_t{1} << (g * kDepth + i);
    }
    scanReady_ = !groups.empty();
    // The smallest bound below which every group needs a byte at one of its first places.
    anchorBelow_ = 0;
    for (const Allowed& group : groups) {
        int below = 0x80;
        for (const auto& allowed : group) {
            int highest = -1;
            for (int b = 255; b >= 0; --b)
                if (allowed.test(static_cast<std::size_t>(b))) {
                    highest = b;
                    break;
                }
            below = std::min(below, highest + 1);
        }
        anchorBelow_ = std::max(anchorBelow_, below);
    }
    // Only worth it where text passes at once: no printable byte may be an anchor.
    if (anchorBelow_ > 0x20 || anchorBelow_ <= 0) anchorBelow_ = 0;
}

namespace {

// The first index in [from, to) whose byte is below `below` or 0x80 and above; to when none.
std::int64_t NextAnchorOrVarint(const std::uint8_t* bytes, std::int64_t from, std::int64_t to,
                                int below) {
    std::int64_t i = from;
#if defined(__SSE2__)
    // Read as signed bytes, 0x80 and above are negative: one comparison finds both kinds.
    const __m128i bound = _mm_set1_epi8(static_cast<char>(below));
    for (; i + 16 <= to; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const int hits = _mm_movemask_epi8(_mm_cmplt_epi8(chunk, bound));
        if (hits != 0) return i + std::countr_zero(static_cast<unsigned>(hits));
    }
#endif
    for (; i < to; ++i)
        if (bytes[i] < below || bytes[i] >= 0x80) return i;
    return to;
}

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

std::int64_t HeaderMatcher::nextPlainCandidate(const std::uint8_t* bytes, std::int64_t length,
                                               std::int64_t pos, std::int64_t last,
                                               std::int64_t zerosFrom, PlainScan& scan) const {
    constexpr auto kDepth = static_cast<std::int64_t>(kPrefilterDepth);
    // The most bytes the first kDepth serial types can take, nine each.
    constexpr std::int64_t kLongest = 9 * kDepth;
    // The places still undecided, one bit each, lie within the bytes the first kDepth serial
    // types can take.
    static_assert(kLongest <= 64, "the marks of a window must fit in 64 bits");
    scan.atZeros = false;
    if (pos > last) return pos;
    if (scan.at != pos) {
        scan = PlainScan{};
        scan.at = pos;
        scan.next = pos + 1;
    }
    std::int64_t at = scan.at;
    std::int64_t next = scan.next;
    std::uint64_t done = scan.done;
    auto& open = scan.open;  // read and written in place: only longer varints touch them
    std::uint64_t marked = scan.marked;
    auto& ends = scan.ends;
    std::size_t endIndex = scan.endIndex;
    bool inVarint = scan.inVarint;
    std::int64_t zeroWord = scan.zeroWord;
    bool atZeros = false;
    std::int64_t found = -1;
    const std::uint64_t starts = scanStarts_;
    const std::uint64_t lastPositions = scanEnds_;
    const std::uint64_t* const table = scanTable_.data();
    // Every byte below 0x80 ends a serial type, and whatever serial type a position's first
    // examined byte begins, the ones after it end at those bytes (a varint that reaches its
    // ninth byte ends sooner). A position's first kDepth serial types are therefore all read
    // once kDepth such bytes came after it: ends keeps the last kDepth of them.
    const auto endAt = [&](std::int64_t byte) {
        ends[endIndex] = byte;
        endIndex = endIndex + 1 == ends.size() ? 0 : endIndex + 1;
    };
    const auto readUntil = [&]() { return ends[endIndex]; };  // the kDepth-th last such byte
    // Marks the positions from..to (clipped to at and up) for the exact test.
    const auto mark = [&](std::int64_t from, std::int64_t to) {
        from = std::max(from, at);
        if (to < from) return;
        const std::int64_t width = to - from + 1;
        const std::uint64_t bits =
            width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
        marked |= bits << (from - at);
    };
    // A group completed its last position with the byte at `end`: the serial types are found
    // walking back (each longer varint ends at the first byte below 0x80, so the places are
    // fixed by the bytes) up to the first, which may begin anywhere in the run of bytes of 0x80
    // or more before its last byte. Every position it may count from is marked.
    const auto resolve = [&](std::int64_t end) {
        std::int64_t u = end;
        for (std::int64_t i = kDepth - 1; i >= 0; --i) {
            std::int64_t s = u;
            while (s - 1 > at && bytes[s - 1] >= 0x80 && u - s < 9) --s;
            if (u - s >= 9) {
                // A run of nine or more: the varints' places are not fixed by the bytes.
                mark(end - kLongest, end - kDepth);
                return;
            }
            if (i == 0) {
                mark(s - 1, u - 1);
                return;
            }
            u = s - 1;
            if (u <= at) return;  // begins before the positions still undecided
        }
    };
    for (;;) {
        // Decide every position whose first examined serial types are all read.
        while (at <= last && (at < readUntil() || next > at + kLongest)) {
            if (at == zeroWord) {
                // Every position before the run of zeros is ruled out: the caller passes over it.
                found = at;
                zeroWord = -1;
                atZeros = true;
                break;
            }
            if (marked == 0) {
                // Nothing marked: every position that can be decided is ruled out.
                std::int64_t to = std::max(readUntil(), next - kLongest);
                if (zeroWord >= 0) to = std::min(to, zeroWord);
                at = std::min(to, last + 1);
                continue;
            }
            const bool candidate = (marked & 1) != 0;
            marked >>= 1;
            ++at;
            if (candidate) {
                found = at - 1;
                break;
            }
        }
        if (found >= 0) break;
        if (at > last) {
            found = last + 1;
            break;
        }
        if (next >= length) {
            // The serial types of the places left may run past the area's end: they take the
            // exact look-ups, place by place.
            while (at <= last && (plainMasks_[0][bytes[at + 1]] == 0 ||
                                  !plainCandidate(bytes, at, length))) {
                marked >>= 1;
                ++at;
            }
            found = std::min(at, last + 1);
            marked >>= 1;
            ++at;
            break;
        }
        if (!inVarint && zeroWord < 0) {
            // The common stretch: bytes from 1 to 0x7F, each a one-byte serial type. Nothing but
            // the automaton's step is done per byte until a group completes or another byte
            // comes.
            // Within the most bytes a window can take, so that the marks stay within reach.
            std::int64_t stop = std::min({length, last + kDepth + 1, at + kLongest + 1});
            const std::int64_t begin = next;
            std::int64_t n = next;
            std::uint64_t d = done;
            bool completed = false;
            const auto step = [&](std::int64_t to) {
                for (; n < to; ++n) {
                    const std::uint8_t b = bytes[n];
                    if (static_cast<std::uint8_t>(b - 1) >= 0x7F) break;
                    d = ((d << 1) | starts) & table[b];
                    if ((d & lastPositions) != 0) {
                        completed = true;
                        break;
                    }
                }
            };
            if (marked == 0 && anchorBelow_ > 0) {
                // Every group needs a byte below anchorBelow_ at one of its first places: a
                // window of bytes without one holds no header, and such a stretch is passed
                // over many bytes at a time.
                const std::int64_t limit = std::min(length, last + kDepth + 1);
                const std::int64_t q = NextAnchorOrVarint(bytes, next, limit, anchorBelow_);
                if (q - next >= 2 * kDepth) {
                    step(next + kDepth - 1);  // the windows begun before `next` end here
                    if (!completed && n == next + kDepth - 1) {
                        const std::int64_t to = q - kDepth + 1;
                        d = 0;
                        at = std::min(q - kDepth, last + 1);
                        n = to;
                        stop = std::min({length, last + kDepth + 1, at + kLongest + 1});
                    }
                }
            }
            if (!completed && at <= last) step(stop);
            done = d;
            for (std::int64_t k = std::max(next, n - kDepth); k < n; ++k) endAt(k);
            next = n;
            if (completed) {
                // Positions before the completed window are decided first, so that the marks
                // of its resolution stay within reach.
                if (marked == 0) at = std::clamp(readUntil(), at, last + 1);
                endAt(n);
                ++next;
                resolve(n);
                continue;
            }
            if (n == stop && n > begin) continue;
        }
        const std::uint8_t b = bytes[next];
        const std::uint64_t reached = ((done << 1) | starts) & table[b];
        if (b < 0x80) {
            // This byte ends a one-byte serial type, and every longer varint still open.
            done = reached;
            if (inVarint) {
                for (std::uint64_t& o : open) done |= std::exchange(o, 0);
                inVarint = false;
            }
            endAt(next);
            if ((done & lastPositions) != 0) resolve(next);
            if (b == 0 && zeroWord < 0 && next >= zerosFrom && next + 8 <= length) {
                std::uint64_t word;
                std::memcpy(&word, bytes + next, 8);
                if (word == 0) zeroWord = next;
            }
        } else {
            // A varint ends at its ninth byte whatever that byte is; the ones begun here stay open.
            done = open[open.size() - 1];
            for (std::size_t k = open.size() - 1; k > 0; --k) open[k] = open[k - 1];
            open[0] = reached;
            inVarint = true;
            if ((done & lastPositions) != 0) resolve(next);
        }
        ++next;
    }
    scan.at = at;
    scan.next = next;
    scan.done = done;
    scan.marked = marked;
    scan.endIndex = endIndex;
    scan.inVarint = inVarint;
    scan.zeroWord = zeroWord;
    scan.atZeros = atZeros;
    return found;
}

bool HeaderMatcher::plainCandidate(const std::uint8_t* bytes, std::int64_t pos,
                                   std::int64_t length) const {
    // Near the end of the area a header may be cut off; leave that to the walk.
    if (pos + static_cast<std::int64_t>(kPrefilterDepth) >= length) return true;
    const std::uint8_t* b = bytes + pos + 1;
    // One-byte serial types throughout, the common case: independent look-ups, one test.
    std::uint8_t high = 0;
    for (std::size_t i = 0; i < kPrefilterDepth; ++i) high |= b[i];
    if ((high & 0x80) == 0) {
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
    PlainScan scan;
    // Where the byte scan takes over from trying places one by one.
    std::int64_t scanFrom = offset + kTriedOneByOne;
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
        if (plainOnly && scanReady_ && pos >= scanFrom) {
            const std::int64_t next =
                nextPlainCandidate(bytes, length, pos, lastPos, measuredUntil, scan);
            if (next > lastPos) return;
            if (scan.atZeros) {
                // Measure the run of zeros there and pass over it.
                pos = next - 1;
                continue;
            }
            pos = next;
        }
        // The first look-up alone turns most positions away.
        if (plainOnly &&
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
                for (; reached < node.chainEnd && byteAt < length; ++reached, ++byteAt) {
                    const std::uint8_t b = bytes[byteAt];
                    if (b >= 0x80) break;
                    const Step& child = steps[reached + 1];
                    if (child.minPattern >= best || ((child.small[b >> 6] >> (b & 63)) & 1) == 0)
                        break;
                    // The chain's nodes end no pattern: there is nothing to note on the way.
                }
                if (reached > current) {
                    current = reached;
                    at = byteAt;
                    continue;
                }
                // The first byte did not fit: nothing below this node matches.
            } else if (node.onlyChild >= 0 && at < length && bytes[at] < 0x80) {
                // One child, a one-byte serial type.
                const std::uint8_t first = bytes[at];
                const Step& only = steps[node.onlyChild];
                if (only.minPattern < best && ((only.small[first >> 6] >> (first & 63)) & 1)) {
                    current = node.onlyChild;
                    ++at;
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
    std::size_t read = 0;
    for (; read < pattern.path.size(); ++read) {
        std::uint64_t serialType = 0;
        const int varintLength =
            pos + taken >= length ? 0 : ReadVarint(bytes + pos + taken, end, serialType);
        if (varintLength == 0) {
            info.HeaderTruncated = true;
            break;
        }
        out[read] = {static_cast<std::int64_t>(serialType), varintLength};
        taken += varintLength;
    }
    info.Header.resize(before + read);
    info.headerDataTaken = taken;
}
