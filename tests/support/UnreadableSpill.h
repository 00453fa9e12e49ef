#pragma once

#include "support/FixtureDatabase.h"

namespace testsupport {

// Makes the texts a test puts in the process's spill files unreadable, as a disk error on the
// working folder would. From its making, new texts go to a new generation of spill files in a
// folder of its own; cutShort() writes out what the current file still buffers and cuts the
// folder's files to nothing, so every text put in them so far throws SpillFile::Unreadable when
// read. Texts made before it stay readable; on its end, new texts go to a sound file again.
// Throws std::runtime_error when the process's spill files do not allow it.
class UnreadableSpill {
public:
    UnreadableSpill();
    ~UnreadableSpill();
    UnreadableSpill(const UnreadableSpill&) = delete;
    UnreadableSpill& operator=(const UnreadableSpill&) = delete;

    void cutShort();

private:
    TempDir folder_;
};

}  // namespace testsupport
