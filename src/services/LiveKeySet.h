#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// A set of texts (the keys of a file's live rows that a walk compares its carved records with:
// identifiers, or several values made one text by RecordKey), kept compactly: the texts back
// to back in blocks of 64 KiB, each behind its length, and a hash table of their places. A
// std::set<std::string> spends some 100 bytes on a text of 36 before its bytes count; this
// spends 4 and a table slot of 8 (the table at most three quarters full).
class LiveKeySet {
public:
    LiveKeySet() = default;
    LiveKeySet(const LiveKeySet&) = delete;
    LiveKeySet& operator=(const LiveKeySet&) = delete;
    LiveKeySet(LiveKeySet&& other) noexcept { swap(other); }
    LiveKeySet& operator=(LiveKeySet&& other) noexcept {
        LiveKeySet taken(std::move(other));
        swap(taken);
        return *this;
    }

    // Adds the text; false when the set holds it already.
    bool insert(std::string_view text);
    bool contains(std::string_view text) const;
    std::size_t size() const { return size_; }
    // Empties the set and lets go of its memory.
    void clear();

private:
    void swap(LiveKeySet& other) noexcept {
        blocks_.swap(other.blocks_);
        std::swap(blockUsed_, other.blockUsed_);
        std::swap(blockSize_, other.blockSize_);
        slots_.swap(other.slots_);
        std::swap(size_, other.size_);
    }
    static std::string_view TextAt(const char* entry);
    // The slot that holds the text, or the empty slot where it belongs.
    std::size_t slotOf(std::string_view text, std::size_t hash) const;
    // A copy of the text, behind its length, in the blocks.
    const char* store(std::string_view text);
    void grow();

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
    // Each slot points at a stored text, or is null.
    std::vector<const char*> slots_;
    std::size_t size_ = 0;
};
