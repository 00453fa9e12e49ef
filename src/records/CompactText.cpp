#include "records/CompactText.h"

#include "common/SpillFile.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// The shared texts by number; an entry, once set, never changes. `made` counts the entries
// set, each published before the count that takes it in.
struct SharedTexts {
    std::mutex mutex;
    std::unordered_map<std::string, std::uint8_t> numbers;
    std::array<std::atomic<const std::string*>, 256> texts{};
    std::atomic<std::size_t> made{0};
};

SharedTexts& TheSharedTexts() {
    static SharedTexts* texts = new SharedTexts;  // outlives every record
    return *texts;
}

}  // namespace

std::uint8_t SharedText::Intern(const std::string& text) {
    SharedTexts& shared = TheSharedTexts();
    // A text set before is found among the few set so far without the lock (a list of a
    // hundred thousand records sets one per record).
    const std::size_t made = shared.made.load(std::memory_order_acquire);
    for (std::size_t number = 1; number <= made; ++number)
        if (*shared.texts[number].load(std::memory_order_relaxed) == text)
            return static_cast<std::uint8_t>(number);
    std::lock_guard lock(shared.mutex);
    if (const auto found = shared.numbers.find(text); found != shared.numbers.end()) return found->second;
    const std::size_t number = shared.numbers.size() + 1;
    if (number >= shared.texts.size()) throw std::length_error("too many distinct shared record texts");
    const auto added = shared.numbers.emplace(text, static_cast<std::uint8_t>(number)).first;
    // Nodes of an unordered_map never move, so the key stays where it is for good.
    shared.texts[number].store(&added->first, std::memory_order_release);
    shared.made.store(number, std::memory_order_release);
    return added->second;
}

const std::string& SharedText::TextOf(std::uint8_t number) {
    return *TheSharedTexts().texts[number].load(std::memory_order_acquire);
}

namespace {

// The pooled texts by their text. An entry's key views the text of the entry it maps to; the
// last release of an entry takes its key out before the entry goes.
struct Pool {
    std::mutex mutex;
    std::unordered_map<std::string_view, TextPool::Entry*> texts;
};

Pool& ThePool() {
    static Pool* pool = new Pool;  // outlives every record, those of static objects included
    return *pool;
}

}  // namespace

TextPool::Entry* TextPool::Intern(std::string_view text) {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    if (auto found = pool.texts.find(text); found != pool.texts.end()) {
        // Held once more unless its last holder let go a moment ago (it is on its way out).
        Entry* entry = found->second;
        for (std::uint32_t holders = entry->holders.load(std::memory_order_relaxed); holders != 0;)
            if (entry->holders.compare_exchange_weak(holders, holders + 1, std::memory_order_relaxed))
                return entry;
        // The new copy takes the key over.
        pool.texts.erase(found);
    }
    auto* entry = new Entry(text);
    pool.texts.emplace(std::string_view(entry->text), entry);
    return entry;
}

void TextPool::Release(Entry* entry) {
    if (entry->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        Pool& pool = ThePool();
        std::lock_guard lock(pool.mutex);
        // The key may already name a newer copy of the same text.
        if (auto found = pool.texts.find(entry->text); found != pool.texts.end() && found->second == entry)
            pool.texts.erase(found);
    }
    delete entry;
}

std::size_t TextPool::Size() {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    return pool.texts.size();
}

namespace {

// A text in memory: its length (four bytes), then its bytes, in one allocation.
char* NewBlock(std::string_view text) {
    // SQLite's texts stay far below 4 GB; a longer one would not fit a length.
    if (text.size() > 0xFFFFFFFFu) throw std::length_error("record text too long");
    char* block = new char[sizeof(std::uint32_t) + text.size()];
    const auto size = static_cast<std::uint32_t>(text.size());
    std::memcpy(block, &size, sizeof size);
    if (!text.empty()) std::memcpy(block + sizeof size, text.data(), text.size());
    return block;
}

std::string_view BlockText(const char* block) {
    std::uint32_t size = 0;
    std::memcpy(&size, block, sizeof size);
    return std::string_view(block + sizeof size, size);
}

}  // namespace

static_assert(SpilledText::kOffsetShift == SpilledText::kLengthBits + 1 + SpillFile::kProcessFileBits);

namespace {

constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << SpilledText::kLengthBits) - 1;

// The length of a text in a spill file; 0 for an empty text, which no file holds.
std::size_t SpilledLength(std::uint64_t slot) { return (slot >> 1) & kLengthMask; }
unsigned SpilledFile(std::uint64_t slot) {
    return static_cast<unsigned>((slot >> (SpilledText::kLengthBits + 1)) & (SpillFile::kProcessFiles - 1));
}

}  // namespace

std::uint64_t SpilledText::CopyOf(std::uint64_t slot) {
    if (slot == 0) return slot;
    if ((slot & 1) != 0) {
        // The copy holds the file too; the text copied holds it still, so it is open.
        if (SpilledLength(slot) != 0) SpillFile::HoldProcessFile(SpilledFile(slot));
        return slot;
    }
    return reinterpret_cast<std::uintptr_t>(NewBlock(BlockText(reinterpret_cast<const char*>(slot))));
}

void SpilledText::replace(std::uint64_t slot) {
    const std::uint64_t old = std::exchange(slot_, slot);
    if (old == 0) return;
    if ((old & 1) == 0)
        delete[] reinterpret_cast<char*>(old);
    else if (SpilledLength(old) != 0)
        SpillFile::ReleaseProcessFile(SpilledFile(old));
}

OptString SpilledText::get() const {
    if (slot_ == 0) return std::nullopt;
    if ((slot_ & 1) == 0) return std::string(BlockText(reinterpret_cast<const char*>(slot_)));
    const std::size_t size = SpilledLength(slot_);
    if (size == 0) return std::string();
    // This text holds its file, so it is open.
    return SpillFile::ProcessFile(SpilledFile(slot_)).read(slot_ >> kOffsetShift, size);
}

std::optional<std::uint64_t> SpilledText::InFile(std::string_view text) {
    if (text.size() > kLengthMask) return std::nullopt;
    const auto number = SpillFile::HoldCurrentProcessFile();
    if (!number) return std::nullopt;
    // Held before the append, so that the file cannot be closed under it.
    const auto offset = SpillFile::ProcessFile(*number).append(text);
    if (offset && *offset < (std::uint64_t{1} << kOffsetBits))
        return (*offset << kOffsetShift) | (std::uint64_t{*number} << (kLengthBits + 1)) |
               (std::uint64_t{text.size()} << 1) | 1;
    SpillFile::ReleaseProcessFile(*number);
    return std::nullopt;
}

void SpilledText::set(const OptString& text) {
    if (text && !text->empty())
        if (const auto slot = InFile(*text)) {
            replace(*slot);
            return;
        }
    keep(text);
}

void SpilledText::keep(const OptString& text) {
    if (!text) {
        replace(0);
        return;
    }
    if (text->empty()) {
        replace(1);
        return;
    }
    static_assert(alignof(std::max_align_t) >= 2, "a block's address is even");
    replace(reinterpret_cast<std::uintptr_t>(NewBlock(*text)));
}

void SpilledText::spill() {
    if (slot_ == 0 || inFile()) return;
    // The block goes only once the file holds its text.
    if (const auto slot = InFile(BlockText(reinterpret_cast<const char*>(slot_)))) replace(*slot);
}

void SpilledText::takeFrom(const SpilledText& other) {
    if (this == &other) return;
    if (other.inFile() || other.slot_ == 0) {
        replace(CopyOf(other.slot_));
        return;
    }
    set(std::string(BlockText(reinterpret_cast<const char*>(other.slot_))));
}

char* InlineGuidText::elsewhere() const {
    char* block = nullptr;
    std::memcpy(&block, bytes_, sizeof block);
    return block;
}

void InlineGuidText::clear() {
    if (kind_ == kElsewhere) delete[] elsewhere();
    kind_ = kAbsent;
}

void InlineGuidText::copyFrom(const InlineGuidText& other) {
    kind_ = other.kind_;
    if (kind_ != kElsewhere) {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        return;
    }
    char* block = NewBlock(BlockText(other.elsewhere()));
    std::memcpy(bytes_, &block, sizeof block);
}

void InlineGuidText::swap(InlineGuidText& other) noexcept {
    std::swap(kind_, other.kind_);
    std::swap(bytes_, other.bytes_);
}

OptString InlineGuidText::get() const {
    switch (kind_) {
        case kGuid:
            return GuidForm::Text(bytes_);
        case kElsewhere:
            return std::string(BlockText(elsewhere()));
        default:
            return std::nullopt;
    }
}

void InlineGuidText::set(const OptString& text) {
    if (!text) {
        clear();
        return;
    }
    GuidForm::Bytes16 guid{};
    if (GuidForm::Bytes(*text, guid)) {
        clear();
        std::memcpy(bytes_, guid.data(), guid.size());
        kind_ = kGuid;
        return;
    }
    char* block = NewBlock(*text);
    clear();
    std::memcpy(bytes_, &block, sizeof block);
    kind_ = kElsewhere;
}
