#include "app/DeviceReading.h"

#include "app/DeviceDetails.h"
#include "app/MainThreadDispatcher.h"

#include <utility>

DeviceReading::DeviceReading(DeviceDetailsReader& details, MainThreadDispatcher& dispatcher)
    : details_(details), dispatcher_(dispatcher) {}

DeviceReading::~DeviceReading() {
    {
        std::lock_guard lock(mutex_);
        done_ = nullptr;
    }
    if (thread_.joinable()) thread_.join();
}

void DeviceReading::start(const std::string& mobileSyncFolder, Done done) {
    std::unique_lock lock(mutex_);
    done_ = std::move(done);
    if (running_) return;  // its answer goes to the newest caller
    running_ = true;
    lock.unlock();
    // The thread before ended has handed on its answer; joining it takes no time.
    if (thread_.joinable()) thread_.join();
    thread_ = std::jthread([this, folder = mobileSyncFolder] {
        Result result;
        result.usable = details_.getInfoFromDevice(folder);
        result.sessionRefused = details_.sessionRefused();
        Done answer;
        {
            std::lock_guard ended(mutex_);
            running_ = false;
            answer = std::move(done_);
            done_ = nullptr;
        }
        if (answer) dispatcher_.post([answer = std::move(answer), result] { answer(result); });
    });
}

void DeviceReading::cancel() {
    std::lock_guard lock(mutex_);
    done_ = nullptr;
}

bool DeviceReading::waiting() const {
    std::lock_guard lock(mutex_);
    return running_ && done_;
}

bool DeviceReading::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}
