/*
 * Guards a flag with a mutex: set() raises it and wakes all waiters, and wait() sleeps until the
 * flag is raised or a stop is requested.
 */
#include "common/OnceEvent.h"

void OnceEvent::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

bool OnceEvent::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool OnceEvent::wait(std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [this] { return set_; });
}
