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
// bytes of the record, and each read takes them back from the file. Until then, and where no
// spill file is open, they stay in memory as in CompactTexts. Setting a text of a spilled block
// brings the block back into memory first; spill() may put it out again. As with CompactTexts,
// the texts suit a record that one thread makes: a text set while another thread reads the
// block is not safe. A read from a file that cannot give the texts back throws
// SpillFile::Unreadable, never a wrong text.
template <std::size_t N>
class SpillableTexts {
public:
    OptString get(std::size_t index) const {
        if (OptString text = texts_.get(index)) return text;
        // Absent from memory: absent, unless the block is in the file (no read when it is not).
        const OptString block = spilled_.get();
        if (!block) return std::nullopt;
        return TextOf(*block, index);
    }
    void set(std::size_t index, const OptString& text) {
        bringBack();
        texts_.set(index, text);
    }
    // Puts the texts into the spill file, when one is open and the block holds a text.
    void spill() {
        // A block put out before and not changed since (a set brings it back) is put out once.
        if (SpillFile::ProcessFiles() == 0 || !spilled_.empty()) return;
        std::string block;
        bool any = false;
        for (std::size_t i = 0; i < N; ++i) {
            const OptString text = texts_.get(i);
            const std::uint32_t size = text ? static_cast<std::uint32_t>(text->size()) : kAbsent;
            block.append(reinterpret_cast<const char*>(&size), sizeof size);
            if (text) {
                block += *text;
                any = true;
            }
        }
        if (!any) return;
        spilled_.set(block);
        texts_ = CompactTexts<N>();
    }

private:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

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
        const OptString block = spilled_.get();
        if (!block) return;
        for (std::size_t i = 0; i < N; ++i) texts_.set(i, TextOf(*block, i));
        spilled_.set(std::nullopt);
    }

    CompactTexts<N> texts_;
    SpilledText spilled_;
};
