/*
 * Delivers signals to a freshly started process in step with its readiness by polling its /proc
 * status. It waits first until SIGINT shows as caught, then after each kill until that signal is
 * no longer pending. Each wait gives up after 120 seconds, and a vanished process ends it at once.
 */
#include "support/StartSignals.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace testsupport {

namespace {

// A signal mask of /proc/PID/status (such as "SigCgt"); none once the process has gone.
std::optional<unsigned long long> SignalMask(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1), nullptr, 16);
    return std::nullopt;
}

void WaitUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Signal n is bit n-1 of a mask: SIGINT, signal 2, is 0x2.
unsigned long long Bit(int signal) { return 1ull << (signal - 1); }

}  // namespace

void SignalFromTheStart(pid_t pid, const std::vector<int>& sent) {
    WaitUntil([&] {
        const auto caught = SignalMask(pid, "SigCgt");
        return !caught || (*caught & Bit(SIGINT)) != 0;
    });
    for (const int signal : sent) {
        ::kill(pid, signal);
        WaitUntil([&] {
            const auto process = SignalMask(pid, "ShdPnd");
            const auto thread = SignalMask(pid, "SigPnd");
            // Stops when the signal's bit is clear in both the shared and the thread pending sets,
            // or when either line can no longer be read.
            return !process || !thread || ((*process | *thread) & Bit(signal)) == 0;
        });
    }
}

}  // namespace testsupport
