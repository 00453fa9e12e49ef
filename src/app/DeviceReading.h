#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

class DeviceDetailsReader;
class MainThreadDispatcher;

// The connected device's details read on a thread of their own, so that a device (or a
// multiplexer) that answers slowly or never holds up no window: `start` returns at once, the
// reading runs DeviceDetailsReader::getInfoFromDevice, and its answer reaches the main thread
// through the dispatcher. One reading runs at a time: a start while one runs waits for that
// one's answer instead of asking the device again; `cancel` drops the answer of the reading
// that runs (it still ends by its own deadlines). The object's end waits for the reading.
class DeviceReading {
public:
    struct Result {
        // The details are usable (a product version and an identifier were read).
        bool usable = false;
        // The device was reached but refused a session (not trusted, or locked).
        bool sessionRefused = false;
    };
    using Done = std::function<void(Result)>;

    DeviceReading(DeviceDetailsReader& details, MainThreadDispatcher& dispatcher);
    ~DeviceReading();
    DeviceReading(const DeviceReading&) = delete;
    DeviceReading& operator=(const DeviceReading&) = delete;

    // Main thread. Reads the device into the record and hands `done` the answer on the main
    // thread; a `done` given earlier whose answer has not come yet is dropped.
    void start(const std::string& mobileSyncFolder, Done done);
    // Main thread. The answer of the running reading goes nowhere.
    void cancel();
    // Whether a reading runs whose answer someone waits for.
    bool waiting() const;
    // Whether a reading runs, waited for or not.
    bool running() const;

private:
    DeviceDetailsReader& details_;
    MainThreadDispatcher& dispatcher_;
    mutable std::mutex mutex_;
    Done done_;
    bool running_ = false;
    std::jthread thread_;
};
