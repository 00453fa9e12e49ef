#pragma once

#include "common/ColumnValue.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The identity of one carved record: every value the engine decoded from it, in order. A page
// can be searched twice (by a walk and by a sweep), and the same record found in a freeblock by
// a pattern that starts one column later decodes to the same values, so two sightings of one
// record give the same fingerprint while two different rows practically never do.
class CarvedRowFingerprint {
public:
    // A SHA-1 digest of the values, cut to 128 bits: what a run keeps of every record it has
    // seen, whatever the record's size.
    using Digest = std::array<std::uint8_t, 16>;

    // Starts the fingerprint of a new record.
    void clear() { bytes_.clear(); }
    // Adds the next decoded value.
    void add(const ColumnValue& value);
    const std::string& bytes() const { return bytes_; }
    Digest digest() const;

private:
    std::string bytes_;
};

// The fingerprints of the records a recoverer has already taken in its run. A whole-page search
// of a large file takes millions of them, so they are kept flat (one open-addressing table of
// digests) rather than one allocation each: a run that ends, or is stopped, lets go of them at
// once.
class CarvedRowSightings {
public:
    // True the first time a fingerprint is offered, false for every later sighting.
    bool firstSighting(const CarvedRowFingerprint& fingerprint) { return insert(fingerprint.digest()); }
    bool firstSighting(const CarvedRowFingerprint::Digest& digest) { return insert(digest); }
    std::size_t size() const { return size_; }

private:
    using Digest = CarvedRowFingerprint::Digest;

    // An all-zero slot is free; an all-zero digest, which SHA-1 practically never gives, is
    // noted on its own.
    static bool IsFree(const Digest& digest) {
        for (const std::uint8_t b : digest)
            if (b != 0) return false;
        return true;
    }
    // The digest's first bytes: a SHA-1 digest is already evenly spread.
    static std::size_t SlotOf(const Digest& digest, std::size_t mask) {
        std::size_t hash;
        std::memcpy(&hash, digest.data(), sizeof hash);
        return hash & mask;
    }
    // Puts the digest into a free slot of a table with room for it; false when it is there.
    static bool Place(std::vector<Digest>& slots, const Digest& digest) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = SlotOf(digest, mask);; i = (i + 1) & mask) {
            if (IsFree(slots[i])) {
                slots[i] = digest;
                return true;
            }
            if (slots[i] == digest) return false;
        }
    }
    bool insert(const Digest& digest) {
        if (IsFree(digest)) {
            if (zeroSeen_) return false;
            zeroSeen_ = true;
            ++size_;
            return true;
        }
        // At most three quarters full, in a power-of-two table.
        if (4 * (size_ + 1) > 3 * slots_.size()) {
            std::vector<Digest> larger(slots_.empty() ? 64 : 2 * slots_.size(), Digest{});
            for (const Digest& taken : slots_)
                if (!IsFree(taken)) Place(larger, taken);
            slots_.swap(larger);
        }
        if (!Place(slots_, digest)) return false;
        ++size_;
        return true;
    }

    std::vector<Digest> slots_;
    std::size_t size_ = 0;
    bool zeroSeen_ = false;
};
