#pragma once

#include <sys/types.h>

#include <vector>

namespace testsupport {

// Sends the signals, one after the other, to a program just started, from the first moment it
// takes SIGINT (it has a handler for it): each once the one before has been taken, since two of
// one kind pending at once count as one. Returns when the last has been taken or the program
// has ended. Bounded only so that a lost signal fails the test rather than hanging it.
void SignalFromTheStart(pid_t pid, const std::vector<int>& sent);

}  // namespace testsupport
