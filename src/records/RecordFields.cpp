#include "records/RecordFields.h"

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>

std::mutex& SharedRecordText::LockOf(const void* field) {
    static std::array<std::mutex, 64> locks;
    // Fields lie at least 8 bytes apart; neighbouring fields take neighbouring locks.
    const auto at = reinterpret_cast<std::uintptr_t>(field) >> 3;
    return locks[std::hash<std::uintptr_t>{}(at) % locks.size()];
}

void TextSlot::set(std::optional<std::string_view> text) {
    // SQLite's texts stay far below 4 GB; a longer one would not fit a length.
    if (text && text->size() > 0xFFFFFFFFu) throw std::length_error("record text too long");
    TextSlot made;
    if (!text) {
        swap(made);
        return;
    }
    if (text->size() < kSize) {
        if (!text->empty()) std::memcpy(made.bytes_, text->data(), text->size());
        made.bytes_[kTag] = static_cast<unsigned char>(text->size());
    } else {
        char* data = new char[text->size()];
        std::memcpy(data, text->data(), text->size());
        const auto size = static_cast<std::uint32_t>(text->size());
        std::memcpy(made.bytes_, &data, sizeof data);
        std::memcpy(made.bytes_ + sizeof data, &size, sizeof size);
        made.bytes_[kTag] = kHeapTag;
    }
    swap(made);
}
