#include "records/ShownText.h"

#include <atomic>
#include <iostream>

namespace ShownText {

void Note(const SpillFile::Unreadable& failure) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        std::cerr << (std::string("torvane: ") + failure.what() +
                      "; the screens show such texts as unreadable\n");
}

}  // namespace ShownText
