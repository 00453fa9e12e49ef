/*
 * Keeps the process-wide list of connected devices and tells a listener when one arrives or
 * leaves. Events come from the device-notification subscription on the main loop. An arrival is
 * first recorded in reading_, then read into an AMDevice away from the main loop, and is listed
 * only if the result comes back on the main loop while the handle is still in reading_. A
 * departure during the read removes it from reading_, so the late result is forgotten rather than
 * listed. Each event bumps a change counter that waitForConnection waits on.
 */
#include "device/MobileDeviceAccess.h"

#include "common/Log.h"
#include "device/AMDevice.h"

#include <algorithm>
#include <iostream>

// The lock guards the check-and-create of `instance`, so two first callers cannot both create one;
// the instance lives until the program exits.
std::shared_ptr<MobileDeviceAccess> MobileDeviceAccess::singleton() {
    static std::mutex lock;
    static std::shared_ptr<MobileDeviceAccess> instance;
    std::lock_guard guard(lock);
    if (!instance) instance = std::make_shared<MobileDeviceAccess>();
    return instance;
}

MobileDeviceAccess::MobileDeviceAccess() = default;

MobileDeviceAccess::~MobileDeviceAccess() {
    AMDeviceNotification* notification = nullptr;
    {
        std::lock_guard lock(mutex_);
        notification = notification_;
        notification_ = nullptr;
        subscribed_ = false;
    }
    // The handle is taken out under the lock but unsubscribed after the lock is released, because
    // unsubscribing waits for the monitor thread to end.
    if (notification) AMDeviceNotificationUnsubscribe(notification);
    *alive_ = false;  // a read that ends from now on lists nothing
    std::list<std::pair<std::jthread, std::shared_ptr<std::atomic<bool>>>> readers;
    {
        std::lock_guard lock(mutex_);
        readers = std::move(readerThreads_);
    }
    // Destroying each std::jthread joins it, so the destructor waits for reads still running.
    // Their posted results find alive_ false.
    readers.clear();  // each read ends within the device layer's limits
}

bool MobileDeviceAccess::setListener(MobileDeviceAccessListener* listener, RunLoopPoster mainLoop,
                                     RunLoopPoster readers) {
    std::lock_guard lock(mutex_);
    listener_ = listener;
    // Subscribes only once. A later call only replaces listener_, and a null listener silences
    // events while keeping the subscription.
    if (listener && !subscribed_) {
        if (!mainLoop) {
            Log::Line(Log::Level::Warning)
                << "MobileDeviceAccess: no main loop to deliver device notifications on";
            // Returns true even when no subscription was made; callers find out through
            // subscribed().
            return true;
        }
        mainLoop_ = mainLoop;
        readers_ = std::move(readers);
        AMDeviceNotification* notification = nullptr;
        const std::int32_t status =
            AMDeviceNotificationSubscribe(notify_callback, 0, 0, this, &notification, std::move(mainLoop));
        if (status == 0) {
            notification_ = notification;
            subscribed_ = true;
        } else {
            Log::Line(Log::Level::Warning)
                << "MobileDeviceAccess: device notifications unavailable (status " << std::hex
                << status << std::dec << ")";
        }
    }
    return true;
}

bool MobileDeviceAccess::subscribed() const {
    std::lock_guard lock(mutex_);
    return subscribed_;
}

bool MobileDeviceAccess::multiplexerAnswers() const {
    std::lock_guard lock(mutex_);
    return subscribed_ && AMDeviceNotificationMultiplexerAnswers(notification_);
}

void MobileDeviceAccess::notify_callback(const AMDeviceNotificationInfo* info, void* context) {
    // `context` is the MobileDeviceAccess given at subscription; a null info or context is
    // ignored.
    if (info && context) static_cast<MobileDeviceAccess*>(context)->Notify(*info);
}

void MobileDeviceAccess::Notify(const AMDeviceNotificationInfo& info) {
    if (info.msg == ADNCI_MSG_CONNECTED) {
        {
            std::lock_guard lock(mutex_);
            // Recorded before the read starts, so that a departure during the read can take it out
            // and arrived() will not list the result.
            reading_.push_back(info.device);
        }
        read(info.device);
        return;  // the arrival counts once the device has been read
    }
    if (info.msg != ADNCI_MSG_DISCONNECTED) return;
    std::shared_ptr<AMDevice> device;
    MobileDeviceAccessListener* listener = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Listed devices are matched through isDevice against the framework handle each AMDevice
        // was made from.
        for (const auto& listed : devices_)
            if (listed->isDevice(info.device)) {
                device = listed;
                break;
            }
        // A device still being read is not listed when its read ends.
        if (!device)
            if (const auto reading = std::find(reading_.begin(), reading_.end(), info.device); reading != reading_.end())
                reading_.erase(reading);
        listener = listener_;
    }
    if (device) {
        // The device is forgotten before the listener hears of it, so the listener sees an object
        // whose device operations already fail.
        device->forgetDevice();
        // The listener is called without mutex_ held, so it may call back into this object.
        if (listener) listener->deviceDisconnected(device);
        std::lock_guard lock(mutex_);
        const auto found = std::find(devices_.begin(), devices_.end(), device);
        if (found != devices_.end()) devices_.erase(found);
    }
    // A change is counted for every disconnection message, whether or not the device was listed.
    changed();
}

void MobileDeviceAccess::read(const AMDeviceRef& handle) {
    RunLoopPoster mainLoop, readers;
    {
        std::lock_guard lock(mutex_);
        mainLoop = mainLoop_;
        readers = readers_;
    }
    if (!mainLoop) {  // no loop to come back to: read here
        arrived(handle, AMDevice::deviceFrom(handle));
        return;
    }
    // The read touches nothing of this object; what it found reaches it on the main loop,
    // while it lives.
    auto work = [this, handle, alive = alive_, mainLoop = std::move(mainLoop)] {
        std::shared_ptr<AMDevice> device = AMDevice::deviceFrom(handle);
        // The shared alive flag is captured by value, so the posted task can check it after this
        // object is gone; `this` is used only while the flag is true.
        mainLoop([this, handle, alive, device = std::move(device)] {
            if (*alive) arrived(handle, device);
        });
    };
    // A reader poster, when given, runs the work; otherwise each read gets a thread of its own.
    if (readers) {
        readers(std::move(work));
        return;
    }
    std::lock_guard lock(mutex_);
    // Finished reader threads are dropped here; destroying a jthread whose work has ended joins at
    // once.
    readerThreads_.remove_if([](const auto& reader) { return reader.second->load(); });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // `ended` is set after the work finishes, which is what the remove_if above tests.
    readerThreads_.emplace_back(std::jthread([work = std::move(work), ended] {
                                    work();
                                    *ended = true;
                                }),
                                ended);
}

void MobileDeviceAccess::arrived(const AMDeviceRef& handle, std::shared_ptr<AMDevice> device) {
    MobileDeviceAccessListener* listener = nullptr;
    bool listed = false;
    {
        std::lock_guard lock(mutex_);
        // A handle missing from reading_ means the device left during the read (Notify removed
        // it), so the result is not listed.
        const auto reading = std::find(reading_.begin(), reading_.end(), handle);
        if (reading != reading_.end()) {
            reading_.erase(reading);
            if (device) {
                devices_.push_back(device);
                listed = true;
            }
        }
        listener = listener_;
    }
    if (device && !listed) device->forgetDevice();  // it left while it was read
    // As in Notify, the listener is told outside the lock, and only about a device that was
    // actually listed.
    if (listed && listener) listener->deviceConnected(device);
    changed();
}

void MobileDeviceAccess::detachDevice(const std::shared_ptr<AMDevice>& device) {
    std::lock_guard lock(mutex_);
    const auto found = std::find(devices_.begin(), devices_.end(), device);
    if (found != devices_.end()) devices_.erase(found);
}

void MobileDeviceAccess::applicationWillTerminate() {
    // Iterates the copy that devices() returns, so mutex_ is not held while each device closes its
    // session and connection.
    for (const auto& device : devices()) device->applicationWillTerminate();
}

void MobileDeviceAccess::changed() {
    std::lock_guard lock(mutex_);
    // changes_ only grows; waiters compare it with the value they saw on entry.
    ++changes_;
    // The change itself ends the wait, so that waitingForConnection() is false from here on.
    if (waitingInRunLoop_) {
        waitingInRunLoop_ = false;
        changed_.notify_all();
    }
}

bool MobileDeviceAccess::waitForConnection() {
    std::unique_lock lock(mutex_);
    // Without a subscription no event would ever arrive, so the call returns false at once instead
    // of blocking.
    if (!subscribed_) return false;
    waitingInRunLoop_ = true;
    const std::uint64_t seen = changes_;
    // Waits for a change after entry; a change before the call does not end the wait, and spurious
    // wakeups are absorbed by the predicate.
    changed_.wait(lock, [&] { return changes_ != seen; });
    waitingInRunLoop_ = false;
    return true;
}

bool MobileDeviceAccess::waitingForConnection() const {
    std::lock_guard lock(mutex_);
    return waitingInRunLoop_;
}

std::string MobileDeviceAccess::clientVersion() const {
    return AFCGetClientVersionString();
}

std::vector<std::shared_ptr<AMDevice>> MobileDeviceAccess::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}
