#pragma once

#include "legacy/LegacyRecovery.h"

#include <cstdint>

// The stop test of a byte scan over a database file: asked at every candidate the scan finds,
// and once per kStride positions on the way between them, so that a long stretch without
// candidates still ends soon after the run was stopped.
class StopCheck {
public:
    static constexpr std::uint32_t kStride = 1u << 16;

    explicit StopCheck(const LegacyRecovery& run) : run_(run) {}
    bool now() const { return run_.stopRequested(); }
    bool sometimes() { return ++steps_ % kStride == 0 && run_.stopRequested(); }

    // Moves `at` on to the first place before `end` where `candidate` holds. False: the run
    // was stopped, or no candidate is left.
    template <class Candidate>
    bool next(std::int64_t& at, std::int64_t end, Candidate candidate) {
        for (; at < end; ++at) {
            if (sometimes()) return false;
            if (candidate(at)) return !now();
        }
        return false;
    }

private:
    const LegacyRecovery& run_;
    std::uint32_t steps_ = 0;
};
