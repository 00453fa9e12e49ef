/*
 * Stores each distinct text once, as a four-byte length followed by its bytes, packed into blocks
 * that never move. An open-addressing table of pointers to those copies is probed linearly by
 * slotOf, which insert and contains share. grow rehashes the same pointers into a larger table,
 * and only clear gives memory back.
 */
#include "services/LiveKeySet.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

std::string_view LiveKeySet::TextAt(const char* entry) {
    std::uint32_t size = 0;
    std::memcpy(&size, entry, sizeof size);
    return {entry + sizeof size, size};
}

std::size_t LiveKeySet::slotOf(std::string_view text, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    // The mask works only because the table size is a power of two. The loop always ends because
    // insert grows the table before it is more than three quarters full, so an empty slot exists.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask)
        if (!slots_[at] || TextAt(slots_[at]) == text) return at;
}

bool LiveKeySet::contains(std::string_view text) const {
    if (slots_.empty()) return false;
    return slots_[slotOf(text, std::hash<std::string_view>{}(text))] != nullptr;
}

bool LiveKeySet::insert(std::string_view text) {
    // SQLite's texts stay far below 4 GB; a longer one would not fit a length.
    if (text.size() > 0xFFFFFFF0u) throw std::length_error("key too long");
    // With 64 slots, the 48th text fits, since (47+1)*4 = 192 is not above 192. The 49th text
    // doubles the table first. Duplicates trigger this check too.
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t at = slotOf(text, std::hash<std::string_view>{}(text));
    if (slots_[at]) return false;
    slots_[at] = store(text);
    ++size_;
    return true;
}

const char* LiveKeySet::store(std::string_view text) {
    const std::size_t need = sizeof(std::uint32_t) + text.size();
    char* entry = nullptr;
    // A text needing over 16 KiB gets a block of its own, placed before the last block so that
    // back() still names the partly filled one. With no block yet, blockSize_ stays 0, so the next
    // short text opens a fresh block.
    if (need > kBlockSize / 4) {
        // A long text takes a block of its own; the current block stays open.
        auto own = std::make_unique_for_overwrite<char[]>(need);
        entry = own.get();
        blocks_.insert(blocks_.end() - (blocks_.empty() ? 0 : 1), std::move(own));
    } else {
        if (blocks_.empty() || blockSize_ - blockUsed_ < need) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
            blockUsed_ = 0;
            blockSize_ = kBlockSize;
        }
        entry = blocks_.back().get() + blockUsed_;
        blockUsed_ += need;
    }
    const auto size = static_cast<std::uint32_t>(text.size());
    std::memcpy(entry, &size, sizeof size);
    if (!text.empty()) std::memcpy(entry + sizeof size, text.data(), text.size());
    return entry;
}

void LiveKeySet::grow() {
    // Sizes start at 64 and double, keeping the power of two that slotOf's mask needs.
    std::vector<const char*> old(slots_.empty() ? 64 : slots_.size() * 2, nullptr);
    old.swap(slots_);
    for (const char* entry : old) {
        if (!entry) continue;
        const std::string_view text = TextAt(entry);
        slots_[slotOf(text, std::hash<std::string_view>{}(text))] = entry;
    }
}

void LiveKeySet::clear() {
    // Swapping with empty vectors releases their capacity as well as their contents.
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    std::vector<const char*>().swap(slots_);
    blockUsed_ = 0;
    blockSize_ = 0;
    size_ = 0;
}
