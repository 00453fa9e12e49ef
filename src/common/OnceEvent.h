#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

// Something that happens once in a scan (a list read to its end, keys handed over), which other
// threads wait for or look at: it is set once and stays set. Any thread.
class OnceEvent {
public:
    // The event has happened; those waiting for it go on. Setting it again changes nothing.
    void set();
    // Whether it has happened, without waiting.
    bool isSet() const;
    // Waits until it has happened (true) or a stop is asked for on the token (false, unless it
    // has happened by then).
    bool wait(std::stop_token stop) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    bool set_ = false;
};
