#pragma once

#include "common/Types.h"
#include "records/SharedList.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Field declarations for the plain records: each declares a private field with a getter named
// after it and a setter that stores its argument unchanged. Records have many fields and no
// logic in their accessors, so spelling every pair out would only hide the few that matter.
//
// Use inside a class body, without a trailing semicolon; the macro leaves the access at public.

// A text field that can be absent (absent and empty are different things).
#define TORVANE_TEXT_FIELD_OF_RECORD(Name, Setter)         \
public:                                                    \
    const OptString& Name() const { return Name##_; }      \
    void Setter(OptString v) { Name##_ = std::move(v); }   \
                                                           \
private:                                                   \
    OptString Name##_;                                     \
                                                           \
public:

// A compact text field: a getter answering the text (by value) and a setter storing it.
#define TORVANE_COMPACT_TEXT_FIELD_OF_RECORD(Storage, Name, Setter) \
public:                                                            \
    OptString Name() const { return Name##_.get(); }               \
    void Setter(const OptString& v) { Name##_.set(v); }            \
                                                                   \
private:                                                           \
    Storage Name##_;                                               \
                                                                   \
public:

// A text field as TORVANE_TEXT_FIELD_OF_RECORD, kept in a TextSlot (16 bytes rather than 40,
// and a short text without an allocation of its own) for records a scan keeps by the ten
// thousand: the getter answers a copy.
#define TORVANE_SLOT_TEXT_FIELD_OF_RECORD(Name, Setter) \
    TORVANE_COMPACT_TEXT_FIELD_OF_RECORD(TextSlot, Name, Setter)

// A field of any copyable type, with its initial value.
#define TORVANE_VALUE_FIELD_OF_RECORD(Type, Name, Setter, Initial) \
public:                                                            \
    const Type& Name() const { return Name##_; }                   \
    void Setter(Type v) { Name##_ = std::move(v); }                \
                                                                   \
private:                                                           \
    Type Name##_ = Initial;                                        \
                                                                   \
public:

// A field that one thread may write while another reads it: the screens tick records and
// number their rows while the export thread reads both. The value is kept in an atomic, so a
// read never sees a torn or racing write; copying a record copies the value as read then.
template <class T>
class SharedRecordValue {
public:
    SharedRecordValue(T v = T{}) : value_(v) {}
    SharedRecordValue(const SharedRecordValue& other) : value_(other.load()) {}
    SharedRecordValue& operator=(const SharedRecordValue& other) {
        store(other.load());
        return *this;
    }
    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T v) { value_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

// A number field shared between threads (the tick and the row number): the getter answers the
// value, the setter stores it, each in one atomic step.
#define TORVANE_SHARED_VALUE_FIELD_OF_RECORD(Type, Name, Setter, Initial) \
public:                                                                   \
    Type Name() const { return Name##_.load(); }                          \
    void Setter(Type v) { Name##_.store(v); }                             \
                                                                          \
private:                                                                  \
    SharedRecordValue<Type> Name##_{Initial};                             \
                                                                          \
public:

// One text that may be absent (absent and empty are different things), in 16 bytes: a text of
// up to 15 bytes lies in the slot itself, a longer one in one allocation of its own bytes. An
// OptString costs 40 bytes, and 32 more for a text past 15 bytes. Not safe to share between
// threads by itself: SharedRecordText is.
class TextSlot {
public:
    TextSlot() noexcept { bytes_[kTag] = kAbsentTag; }
    explicit TextSlot(const OptString& text) : TextSlot() { set(text); }
    TextSlot(const TextSlot& other) : TextSlot() { set(other.view()); }
    TextSlot(TextSlot&& other) noexcept : TextSlot() { swap(other); }
    TextSlot& operator=(const TextSlot& other) {
        if (this != &other) {
            TextSlot copy(other);
            swap(copy);
        }
        return *this;
    }
    TextSlot& operator=(TextSlot&& other) noexcept {
        TextSlot taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~TextSlot() { delete[] heapData(); }

    bool has_value() const { return bytes_[kTag] != kAbsentTag; }
    // The text's bytes, valid while the slot is not changed; none when absent.
    std::optional<std::string_view> view() const {
        const unsigned char tag = bytes_[kTag];
        if (tag == kAbsentTag) return std::nullopt;
        if (tag == kHeapTag) return std::string_view(heapData(), heapSize());
        return std::string_view(reinterpret_cast<const char*>(bytes_), tag);
    }
    OptString get() const {
        const auto text = view();
        if (!text) return std::nullopt;
        return std::string(*text);
    }
    void set(const OptString& text) {
        set(text ? std::optional<std::string_view>(*text) : std::nullopt);
    }
    void set(std::optional<std::string_view> text);
    void swap(TextSlot& other) noexcept {
        unsigned char held[kSize];
        std::memcpy(held, bytes_, kSize);
        std::memcpy(bytes_, other.bytes_, kSize);
        std::memcpy(other.bytes_, held, kSize);
    }

private:
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kTag = kSize - 1;
    static constexpr unsigned char kAbsentTag = 0xFF;
    static constexpr unsigned char kHeapTag = 0xFE;

    char* heapData() const {
        if (bytes_[kTag] != kHeapTag) return nullptr;
        char* data = nullptr;
        std::memcpy(&data, bytes_, sizeof data);
        return data;
    }
    std::size_t heapSize() const {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
        return size;
    }

    // The inline text's bytes, then its length in the last byte; or the pointer to a longer
    // text's bytes and its length, and the heap tag in the last byte.
    alignas(8) unsigned char bytes_[kSize];
};

// A text field that one thread may write while others read it: the screens, the names filled
// in after a scan and the send-to-device files write a few texts into shared records while the
// export thread reads them. Reads answer a copy taken under a lock, so a reader sees the whole
// old or the whole new text. The locks are a small fixed table shared by every field (a field
// takes the one its address falls on), so a record does not grow by a mutex per field; the
// text is kept in a TextSlot.
class SharedRecordText {
public:
    SharedRecordText(OptString v = std::nullopt) : text_(v) {}
    SharedRecordText(const SharedRecordText& other) : text_(other.slot()) {}
    SharedRecordText& operator=(const SharedRecordText& other) {
        if (this != &other) swapIn(other.slot());
        return *this;
    }
    OptString load() const {
        std::lock_guard lock(LockOf(this));
        return text_.get();
    }
    void store(OptString v) { swapIn(TextSlot(v)); }
    // Applies change to the text in one step (no other access to this field comes between the
    // read and the write) and answers the text as it then is. change must not touch another
    // shared field.
    template <class Change>
    OptString update(Change change) {
        std::lock_guard lock(LockOf(this));
        OptString value = text_.get();
        change(value);
        text_.set(value);
        return value;
    }

    // The lock of the field at that address, from a small fixed table.
    static std::mutex& LockOf(const void* field);

private:
    TextSlot slot() const {
        std::lock_guard lock(LockOf(this));
        return text_;
    }
    // The old text is freed after the lock.
    void swapIn(TextSlot slot) {
        std::lock_guard lock(LockOf(this));
        text_.swap(slot);
    }

    TextSlot text_;
};

// A text field shared between threads: the getter answers a copy, the setter stores its
// argument, and update<Name>(change) reads and rewrites it in one step.
#define TORVANE_SHARED_TEXT_FIELD_OF_RECORD(Name, Setter)                     \
public:                                                                       \
    OptString Name() const { return Name##_.load(); }                         \
    void Setter(OptString v) { Name##_.store(std::move(v)); }                 \
    template <class Change>                                                   \
    OptString update##Name(Change change) { return Name##_.update(change); }  \
                                                                              \
private:                                                                      \
    SharedRecordText Name##_;                                                 \
                                                                              \
public:
