#pragma once

#include "common/Types.h"
#include "records/RecordFields.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Text storage for records that a scan keeps by the million (the messages of a large
// database). An OptString costs 40 bytes in the record before its text has a byte; these keep
// one pointer in the record instead, and the getters answer an OptString built from it.

// The GUID form of the messages database: 36 characters, upper-case hexadecimal in groups of
// 8-4-4-4-12, which a record may keep as its 16 bytes.
namespace GuidForm {

using Bytes16 = std::array<char, 16>;

inline bool IsDash(std::size_t at) { return at == 8 || at == 13 || at == 18 || at == 23; }
inline constexpr std::string_view kHex = "0123456789ABCDEF";

// The 16 bytes of a text in the GUID form; false for any other text.
inline bool Bytes(std::string_view text, Bytes16& bytes) {
    if (text.size() != 36) return false;
    std::size_t nibble = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (IsDash(at)) {
            if (text[at] != '-') return false;
            continue;
        }
        const auto value = kHex.find(text[at]);
        if (value == std::string_view::npos) return false;
        auto& byte = reinterpret_cast<unsigned char&>(bytes[nibble / 2]);
        byte = static_cast<unsigned char>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return true;
}

// The text of 16 bytes kept for a text of the GUID form.
inline std::string Text(const char* bytes) {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (IsDash(text.size())) text += '-';
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

}  // namespace GuidForm

// Several texts of the record's own (a message's time, body and guid) in one allocation: the
// lengths first, then the bytes back to back. No allocation at all while every text is absent.
// A text in the GUID form of the messages database (36 characters, upper-case hexadecimal in
// groups of 8-4-4-4-12) is kept as its 16 bytes. Setting one text builds the block anew, so
// these suit texts set once while the record is made; setting the text already kept (an absent
// one absent again, as a record filled field by field mostly does) changes nothing.
template <std::size_t N>
class CompactTexts {
public:
    CompactTexts() = default;
    CompactTexts(const CompactTexts& other) { copyFrom(other); }
    CompactTexts& operator=(const CompactTexts& other) {
        if (this != &other) copyFrom(other);
        return *this;
    }
    CompactTexts(CompactTexts&&) noexcept = default;
    CompactTexts& operator=(CompactTexts&&) noexcept = default;

    OptString get(std::size_t index) const {
        const std::uint32_t size = sizeAt(index);
        if (size == kAbsent) return std::nullopt;
        const char* bytes = data_.get() + offsetOf(index);
        if (size == kGuid) return GuidForm::Text(bytes);
        return std::string(bytes, size);
    }
    void set(std::size_t index, const OptString& text) {
        // SQLite's texts stay far below 4 GB; a longer one would not fit a length.
        if (text && text->size() >= kGuid) throw std::length_error("record text too long");
        if (holds(index, text)) return;
        std::array<std::uint32_t, N> sizes{};
        GuidForm::Bytes16 guid{};
        std::size_t total = sizeof sizes;
        for (std::size_t i = 0; i < N; ++i) {
            if (i != index)
                sizes[i] = sizeAt(i);
            else if (!text)
                sizes[i] = kAbsent;
            else if (GuidForm::Bytes(*text, guid))
                sizes[i] = kGuid;
            else
                sizes[i] = static_cast<std::uint32_t>(text->size());
            total += StoredSize(sizes[i]);
        }
        if (std::all_of(sizes.begin(), sizes.end(), [](auto s) { return s == kAbsent; })) {
            data_.reset();
            return;
        }
        auto data = std::make_unique_for_overwrite<char[]>(total);
        std::memcpy(data.get(), sizes.data(), sizeof sizes);
        char* out = data.get() + sizeof sizes;
        for (std::size_t i = 0; i < N; ++i) {
            const std::size_t stored = StoredSize(sizes[i]);
            if (stored == 0) continue;
            const char* from = i != index           ? data_.get() + offsetOf(i)
                               : sizes[i] == kGuid ? guid.data()
                                                   : text->data();
            std::memcpy(out, from, stored);
            out += stored;
        }
        data_ = std::move(data);
    }

private:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;
    static constexpr std::uint32_t kGuid = 0xFFFFFFFE;
    static constexpr std::size_t kGuidBytes = 16;

    static std::size_t StoredSize(std::uint32_t size) {
        return size == kAbsent ? 0 : size == kGuid ? kGuidBytes : size;
    }
    // Whether the text at index is the given one, absent and empty told apart.
    bool holds(std::size_t index, const OptString& text) const {
        const std::uint32_t size = sizeAt(index);
        if (!text || size == kAbsent) return !text && size == kAbsent;
        const char* bytes = data_.get() + offsetOf(index);
        if (size == kGuid) {
            GuidForm::Bytes16 guid{};
            return GuidForm::Bytes(*text, guid) && std::memcmp(bytes, guid.data(), kGuidBytes) == 0;
        }
        return size == text->size() && std::memcmp(bytes, text->data(), size) == 0;
    }
    std::uint32_t sizeAt(std::size_t index) const {
        if (!data_) return kAbsent;
        std::uint32_t size = 0;
        std::memcpy(&size, data_.get() + index * sizeof size, sizeof size);
        return size;
    }
    // Where the bytes of a text start in the block.
    std::size_t offsetOf(std::size_t index) const {
        std::size_t offset = N * sizeof(std::uint32_t);
        for (std::size_t i = 0; i < index; ++i) offset += StoredSize(sizeAt(i));
        return offset;
    }
    std::size_t blockSize() const { return data_ ? offsetOf(N) : 0; }
    void copyFrom(const CompactTexts& other) {
        if (!other.data_) {
            data_.reset();
            return;
        }
        const std::size_t size = other.blockSize();
        auto data = std::make_unique_for_overwrite<char[]>(size);
        std::memcpy(data.get(), other.data_.get(), size);
        data_ = std::move(data);
    }

    std::unique_ptr<char[]> data_;
};

// A text of the record's own (a message's body): kept as a CompactTexts block of one, so one
// allocation holding the length and the bytes, and none at all when absent.
class CompactText {
public:
    CompactText() = default;
    CompactText(const OptString& text) { set(text); }

    OptString get() const { return text_.get(0); }
    void set(const OptString& text) { text_.set(0, text); }

private:
    CompactTexts<1> text_;
};

// A text of the record's own that it keeps for display and export only (a message's body and
// time text; never a text that a search compares): written to the process's current spill
// file (SpillFile::UseForProcess) when one is open, the record keeping only which file and where
// in it, eight bytes; the file stays open while a text (or a copy of it) refers to it. Without
// a spill file, or for a text the file cannot take, the text stays in memory in one allocation
// with its length. An empty text takes no room anywhere. Like CompactTexts, it
// suits a text set while the record is made; setting it again writes it anew. The getter
// throws SpillFile::Unreadable when the file cannot give the text back.
class SpilledText {
public:
    SpilledText() = default;
    SpilledText(const SpilledText& other) : slot_(CopyOf(other.slot_)) {}
    SpilledText& operator=(const SpilledText& other) {
        if (this != &other) replace(CopyOf(other.slot_));
        return *this;
    }
    SpilledText(SpilledText&& other) noexcept : slot_(other.slot_) { other.slot_ = 0; }
    SpilledText& operator=(SpilledText&& other) noexcept {
        if (this != &other) {
            replace(other.slot_);
            other.slot_ = 0;
        }
        return *this;
    }
    ~SpilledText() { replace(0); }

    OptString get() const;
    void set(const OptString& text);
    // Keeps the text in memory, whether a spill file is open or not, until spill() puts it
    // out: for a text that searches still compare.
    void keep(const OptString& text);
    // Puts a text kept in memory into the process's current spill file, where one is open and
    // takes it; a text in a file already, or absent, stays where it is.
    void spill();
    // The same text as `other` without reading it back: a text in a file is shared (the file
    // held once more, nothing written), one in memory is set, and so written out, as set() does.
    void takeFrom(const SpilledText& other);
    // Whether a text is held (in memory or in a file), without reading it.
    bool empty() const { return slot_ == 0; }
    // Whether the text is in a spill file (an empty text counts as one), so that reading it
    // reads the file.
    bool inFile() const { return (slot_ & 1) != 0; }

    // 0: absent. Odd: in a spill file of the process, the length in bits 1 to 24, the file's
    // number (SpillFile::kProcessFileBits) above and the offset above that; the text holds its
    // file (an empty text: the length 0, nothing in any file, no file held). Otherwise the
    // address of the block in memory: the length (four bytes), then the bytes.
    static constexpr std::uint64_t kLengthBits = 24;
    static constexpr std::uint64_t kOffsetShift = kLengthBits + 1 + 5;
    static constexpr std::uint64_t kOffsetBits = 64 - kOffsetShift;

private:
    static std::uint64_t CopyOf(std::uint64_t slot);
    // The slot of the text put into the current process file; none when no file takes it.
    static std::optional<std::uint64_t> InFile(std::string_view text);
    void replace(std::uint64_t slot);

    std::uint64_t slot_ = 0;
};

// A text that hot paths compare and so keep in memory (a message's GUID, the key of look-ups):
// a text of the GUID form of the messages database (see CompactTexts) as its 16 bytes in the
// record, any other in one allocation with its length. 17 bytes, aligned to one, so that it
// packs beside a record's small fields; a record puts it at an offset of a multiple of eight.
class InlineGuidText {
public:
    InlineGuidText() = default;
    InlineGuidText(const InlineGuidText& other) { copyFrom(other); }
    InlineGuidText& operator=(const InlineGuidText& other) {
        if (this != &other) {
            InlineGuidText copy(other);
            swap(copy);
        }
        return *this;
    }
    ~InlineGuidText() { clear(); }

    OptString get() const;
    void set(const OptString& text);

private:
    enum Kind : unsigned char { kAbsent, kGuid, kElsewhere };
    void clear();
    void copyFrom(const InlineGuidText& other);
    void swap(InlineGuidText& other) noexcept;
    char* elsewhere() const;

    // kGuid: the 16 bytes; kElsewhere: the address of the length and bytes, first, so that a
    // record that puts this text at an aligned place keeps the address aligned (where a leak
    // checker looks for it).
    char bytes_[16] = {};
    unsigned char kind_ = kAbsent;
};

// A text that many records share and that comes from a small fixed set (a message's type name):
// each distinct text is kept once for the life of the process, and the record keeps its number,
// one byte. The set holds at most 255 texts; setting one more throws std::length_error.
// Texts read from a file, however few they seem, belong in a SharedPooledText, which lets them
// go with their records; a text of every record of its own belongs in a CompactText.
class SharedText {
public:
    SharedText() = default;
    SharedText(const OptString& text) { set(text); }

    OptString get() const {
        if (number_ == 0) return std::nullopt;
        return TextOf(number_);
    }
    void set(const OptString& text) { number_ = text ? Intern(*text) : 0; }

private:
    // The number of the one stored copy of the text (from 1); safe to call from any thread.
    static std::uint8_t Intern(const std::string& text);
    static const std::string& TextOf(std::uint8_t number);

    std::uint8_t number_ = 0;
};

// A pool of texts that many records share (the partners' addresses of a messages database):
// each distinct text is kept once while some record holds it, and goes when the last one lets
// go, so the pool never outlives the records it serves. Safe to use from any thread.
class TextPool {
public:
    // One pooled text and how many hold it.
    struct Entry {
        explicit Entry(std::string_view text) : text(text) {}
        std::atomic<std::uint32_t> holders{1};
        const std::string text;
    };
    // The pooled copy of the text, held once more for the caller, who lets go with Release.
    static Entry* Intern(std::string_view text);
    // Holds an entry once more that the caller holds already.
    static void Hold(Entry* entry) { entry->holders.fetch_add(1, std::memory_order_relaxed); }
    // Lets go of the entry once; the last holder takes it out of the pool.
    static void Release(Entry* entry);
    // How many distinct texts the pool holds now.
    static std::size_t Size();
};

// A pooled text field that one thread may rewrite while others read it (the message service
// fills in a carved message's address while the screens and the export read it). Reads and
// writes take the field's lock from the small table that SharedRecordText uses, so a reader
// sees the whole old or the whole new text. One pointer in the record.
class SharedPooledText {
public:
    SharedPooledText() = default;
    SharedPooledText(const SharedPooledText& other) : entry_(other.held()) {}
    SharedPooledText& operator=(const SharedPooledText& other) {
        if (this != &other) swapIn(other.held());
        return *this;
    }
    ~SharedPooledText() {
        if (entry_) TextPool::Release(entry_);
    }

    OptString get() const {
        std::lock_guard lock(SharedRecordText::LockOf(this));
        if (!entry_) return std::nullopt;
        return entry_->text;
    }
    void set(const OptString& text) { swapIn(text ? TextPool::Intern(*text) : nullptr); }

private:
    // The entry, held once more for the caller.
    TextPool::Entry* held() const {
        std::lock_guard lock(SharedRecordText::LockOf(this));
        if (entry_) TextPool::Hold(entry_);
        return entry_;
    }
    // The old text is let go after the lock: its last release takes the pool's lock.
    void swapIn(TextPool::Entry* entry) {
        {
            std::lock_guard lock(SharedRecordText::LockOf(this));
            std::swap(entry_, entry);
        }
        if (entry) TextPool::Release(entry);
    }

    TextPool::Entry* entry_ = nullptr;
};

// One of the texts of a CompactTexts block: a getter answering the text (by value) and a setter
// storing it.
#define TORVANE_PACKED_TEXT_FIELD_OF_RECORD(Block, Index, Name, Setter) \
public:                                                                \
    OptString Name() const { return Block.get(Index); }                \
    void Setter(const OptString& v) { Block.set(Index, v); }           \
                                                                       \
public:
