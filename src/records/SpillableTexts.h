#pragma once

#include "common/SpillFile.h"
#include "common/Types.h"
#include "records/CompactText.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A CompactTexts block that a record hands to the process's spill file once the searches that
// compare its texts are done with it (a carved message, once listed): the texts then take eight
// bytes of the record, and a read of a text the block holds takes them back from the file; a
// text the block does not hold reads as absent without a read, as the record remembers which
// it holds. Until then, and where no spill file is open, they stay in memory as in
// CompactTexts. Setting a text of a spilled block brings the block back into memory first
// (unless an absent text is set absent again); spill() may put it out again. As with
// CompactTexts, the texts suit a record that one thread makes: a text set while another thread
// reads the block is not safe. A read from a file that cannot give the texts back throws
// SpillFile::Unreadable, never a wrong text.
template <std::size_t N>
class SpillableTexts {
    static_assert(N >= 2 && N <= 16, "a block of one text is a SpillableTexts<1>");

public:
    OptString get(std::size_t index) const {
        if (spilled_.empty()) return texts_.get(index);
        if ((held_ & Bit(index)) == 0) return std::nullopt;
        return TextOf(*spilled_.get(), index);
    }
    void set(std::size_t index, const OptString& text) {
        if (!text && !spilled_.empty() && (held_ & Bit(index)) == 0) return;
        bringBack();
        texts_.set(index, text);
    }
    // Puts the texts into the spill file, when one is open and the block holds a text.
    void spill() {
        // A block put out before and not changed since (a set brings it back) is put out once.
        if (!spilled_.empty() || SpillFile::ProcessFiles() == 0) return;
        std::string block;
        std::uint16_t held = 0;
        for (std::size_t i = 0; i < N; ++i) {
            const OptString text = texts_.get(i);
            const std::uint32_t size = text ? static_cast<std::uint32_t>(text->size()) : kAbsent;
            block.append(reinterpret_cast<const char*>(&size), sizeof size);
            if (text) {
                block += *text;
                held |= Bit(i);
            }
        }
        if (held == 0) return;
        spilled_.set(block);
        held_ = held;
        texts_ = CompactTexts<N>();
    }

private:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

    static std::uint16_t Bit(std::size_t index) { return static_cast<std::uint16_t>(1u << index); }

    // The text at index of a block as spill() wrote it.
    static OptString TextOf(std::string_view block, std::size_t index) {
        for (std::size_t i = 0;; ++i) {
            std::uint32_t size = 0;
            if (block.size() < sizeof size) return std::nullopt;
            std::memcpy(&size, block.data(), sizeof size);
            block.remove_prefix(sizeof size);
            if (size == kAbsent) {
                if (i == index) return std::nullopt;
                continue;
            }
            if (size > block.size()) return std::nullopt;
            if (i == index) return std::string(block.substr(0, size));
            block.remove_prefix(size);
        }
    }
    void bringBack() {
        if (spilled_.empty()) return;
        const OptString block = spilled_.get();
        for (std::size_t i = 0; i < N; ++i) texts_.set(i, TextOf(*block, i));
        spilled_.set(std::nullopt);
        held_ = 0;
    }

    CompactTexts<N> texts_;
    SpilledText spilled_;
    // Which texts the spilled block holds.
    std::uint16_t held_ = 0;
};

// One text alone (a message's body or time text): kept in memory until spill() puts it in the
// process's spill file, eight bytes of the record either way. A text in the file can be handed
// to another record without being read back (spilled(), SpilledText::takeFrom).
template <>
class SpillableTexts<1> {
public:
    OptString get(std::size_t) const { return text_.get(); }
    void set(std::size_t, const OptString& text) { text_.keep(text); }
    void spill() { text_.spill(); }
    const SpilledText& spilled() const { return text_; }

private:
    SpilledText text_;
};
