#pragma once

#include "common/SpillFile.h"
#include "common/Types.h"

#include <string>
#include <string_view>
#include <utility>

// A record's text as the screens read it to draw, sort or search a list. A text kept in a spill
// file (SpilledText, SpillableTexts) throws SpillFile::Unreadable when the file cannot give it
// back (a disk error on the working folder, the file cut short); let through a table model or a
// slot, that would end the program. Each read here says what stands for such a text instead; a
// readable text comes back as it is. The export and the files sent to the companion application
// do not read through these: they fail the file rather than write a text that is not the record's.
namespace ShownText {

// What a list's cell or a chat's bubble shows in place of a text that could not be read back.
inline constexpr std::string_view kUnreadable =
    "(this text could not be read back from the working folder)";

// Says the first such failure of the process on stderr; a list redrawn says nothing more.
void Note(const SpillFile::Unreadable& failure);

// What `read` answers, or `instead` when the spill file cannot give the text back.
template <class Read>
OptString ReadOr(Read&& read, OptString instead) {
    try {
        return std::forward<Read>(read)();
    } catch (const SpillFile::Unreadable& failure) {
        Note(failure);
        return instead;
    }
}

// To draw: the placeholder for a text that could not be read back.
template <class Read>
OptString ForDisplay(Read&& read) {
    return ReadOr(std::forward<Read>(read), std::string(kUnreadable));
}

// To sort: a text that could not be read back sorts as an empty one.
template <class Read>
OptString ForSorting(Read&& read) {
    return ReadOr(std::forward<Read>(read), std::string());
}

// To search: a text that could not be read back is absent, so no search finds it.
template <class Read>
OptString ForSearch(Read&& read) {
    return ReadOr(std::forward<Read>(read), std::nullopt);
}

}  // namespace ShownText
