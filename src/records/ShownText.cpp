/*
 * Logs a single warning for the process's first text that a spill file could not give back.
 */
#include "records/ShownText.h"

#include "common/Log.h"

#include <atomic>

namespace ShownText {

void Note(const SpillFile::Unreadable& failure) {
    static std::atomic<bool> said{false};
    // The exchange tests and sets in one step, so threads failing together still warn once.
    if (!said.exchange(true))
        Log::Warning(std::string("torvane: ") + failure.what() +
                     "; the screens show such texts as unreadable");
}

}  // namespace ShownText
