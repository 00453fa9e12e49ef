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
// the digests' first eight bytes) rather than one allocation each: a run that ends, or is
// stopped, lets go of them at once. Two different records share those 64 bits about once in
// 2^64 pairs; a run of ten million records meets that about once in 300,000 runs.
class CarvedRowSightings {
public:
    // True the first time a fingerprint is offered, false for every later sighting.
    bool firstSighting(const CarvedRowFingerprint& fingerprint) { return insert(KeyOf(fingerprint.digest())); }
    bool firstSighting(const CarvedRowFingerprint::Digest& digest) { return insert(KeyOf(digest)); }
    std::size_t size() const { return size_; }

private:
    // The digest's first bytes: a SHA-1 digest is already evenly spread.
    static std::uint64_t KeyOf(const CarvedRowFingerprint::Digest& digest) {
        std::uint64_t key;
        std::memcpy(&key, digest.data(), sizeof key);
        return key;
    }
    // Puts the key into a free slot of a table with room for it; false when it is there. A 0
    // slot is free; the key 0 is noted on its own.
    static bool Place(std::vector<std::uint64_t>& slots, std::uint64_t key) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = key & mask;; i = (i + 1) & mask) {
            if (slots[i] == 0) {
                slots[i] = key;
                return true;
            }
            if (slots[i] == key) return false;
        }
    }
    bool insert(std::uint64_t key) {
        if (key == 0) {
            if (zeroSeen_) return false;
            zeroSeen_ = true;
            ++size_;
            return true;
        }
        // At most three quarters full, in a power-of-two table.
        if (4 * (size_ + 1) > 3 * slots_.size()) {
            std::vector<std::uint64_t> larger(slots_.empty() ? 64 : 2 * slots_.size(), 0);
            for (const std::uint64_t taken : slots_)
                if (taken != 0) Place(larger, taken);
            slots_.swap(larger);
        }
        if (!Place(slots_, key)) return false;
        ++size_;
        return true;
    }

    std::vector<std::uint64_t> slots_;
    std::size_t size_ = 0;
    bool zeroSeen_ = false;
};
