/*
 * Implements the device layer on libimobiledevice together with this program's own multiplexer
 * client. It defines the library's usbmuxd lookup, connect and pair-record functions and its
 * property-list parsers, so multiplexer requests are bounded by the calling thread's
 * DeviceReadDeadline and lists from devices pass through the bounded PropertyListReader. A monitor
 * thread polls the multiplexer's device list and posts arrivals and departures to a run loop. Each
 * device is a DeviceHandle whose lockdownd connection is spoken to directly, under the handle's
 * mutex, in length-prefixed property-list frames. Services started through lockdownd become
 * ServiceConnection sockets that carry AFC packets or notification-proxy frames.
 */
#include "device/MobileDeviceFramework.h"

#include "common/Log.h"
#include "common/PropertyListReader.h"
#include "common/TerminalText.h"
#include "device/UsbmuxClient.h"

#include <libimobiledevice/installation_proxy.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/service.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Sent as the Label of every lockdown request by LockdownExchange.
constexpr const char* kLockdownLabel = "torvane";
// The device port AMDeviceConnect opens for the lockdown link, through ConnectToPort and the
// multiplexer.
constexpr std::uint16_t kLockdownPort = 62078;
// Descriptors kept free below FD_SETSIZE for what the library opens on its own.
constexpr int kDescriptorMargin = 16;

using Clock = std::chrono::steady_clock;

// Folds a library error into this layer's status space: the low byte of its magnitude is ORed into
// kAMDErrorBase, and 0 stays success. Example: -5 and 5 both give kAMDErrorBase | 0x05.
std::int32_t DeviceStatus(int libraryError) {
    if (libraryError == 0) return kAMDSuccess;
    const unsigned magnitude = static_cast<unsigned>(libraryError < 0 ? -libraryError : libraryError);
    return static_cast<std::int32_t>(static_cast<unsigned>(kAMDErrorBase) | (magnitude & 0xffu));
}

// The library waits for its sockets with select(), which cannot watch a descriptor at or above
// FD_SETSIZE (the C library aborts the process instead). A new socket takes the lowest free
// descriptor, so while that is well below the limit, the library may open one.
bool RoomForALibrarySocket() {
    // Duplicating with a minimum of 0 returns the lowest free descriptor, which is the one the
    // next socket would receive. It is closed again at once.
    const int probe = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (probe < 0) return false;
    ::close(probe);
    // Example: with FD_SETSIZE at 1024 and the margin of 16, a probe of 1007 leaves room and 1008
    // does not.
    return probe < FD_SETSIZE - kDescriptorMargin;
}

// Each thread's innermost deadline scope; empty means the thread has no deadline.
thread_local std::optional<DeviceReadDeadline::Scope> tDeadline;

}  // namespace

// Scopes nest: the new deadline is the earlier of this one and the enclosing one, and the
// destructor restores the enclosing scope, so an inner scope can only shorten the time.
DeviceReadDeadline::DeviceReadDeadline(Clock::time_point deadline, OwnLimits own) : outer_(tDeadline) {
    tDeadline = Scope{outer_ ? std::min(outer_->deadline, deadline) : deadline, own};
}

DeviceReadDeadline::~DeviceReadDeadline() {
    tDeadline = outer_;
}

// Example: with 300 ms left, a limit of 100 gives 100, or 300 when own limits are Lifted. With no
// time left it gives 0, which callers treat as a timeout. Without a scope, the limit passes
// through unchanged.
unsigned DeviceReadDeadline::limitFor(unsigned limit) {
    if (!tDeadline) return limit;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline->deadline - Clock::now()).count();
    if (left <= 0) return 0;
    if (tDeadline->own == OwnLimits::Lifted)
        return static_cast<unsigned>(std::min<long long>(left, std::numeric_limits<unsigned>::max()));
    return static_cast<unsigned>(std::min<long long>(left, limit));
}

std::chrono::milliseconds DeviceReadDeadline::limitFor(std::chrono::milliseconds limit) {
    // A negative limit counts as 0, which without a deadline is passed through unchanged as 0.
    return std::chrono::milliseconds(limitFor(static_cast<unsigned>(std::max<long long>(limit.count(), 0))));
}

namespace {

// The multiplexer's handles of the devices in its latest device list, by identifier. The
// library finds a device by asking the multiplexer for its whole list and reading all of it
// (usbmuxd_get_device below answers from here instead): done once per device, that cost the
// square of the number of devices.
struct KnownHandles {
    std::mutex mutex;
    // Written by PollDevices from each answered listing and read by usbmuxd_get_device. A
    // departure erases an entry only if it still holds the departed handle, so a newer handle for
    // the same identifier survives.
    std::unordered_map<std::string, std::uint32_t> byUdid;
};

KnownHandles& Known() {
    static KnownHandles* known = new KnownHandles;  // used until the process ends
    return *known;
}

}  // namespace

// The library reaches the multiplexer through three functions of its multiplexer client:
// finding a device, connecting to one of its ports, and reading its pairing record. They are
// answered here, by this layer's own client: the library's client would ask for the whole
// device list to find each device (for many devices, a cost in the square of their number),
// waits several seconds for each answer whatever the caller's deadline, and keeps state of its
// own that two threads must not use at once.

// A device of the latest device list read, else of a fresh one.
extern "C" int usbmuxd_get_device(const char* udid, usbmuxd_device_info_t* device,
                                  enum usbmux_lookup_options options) {
    // Options of 0 count as a multiplexer lookup. A lookup that excludes the multiplexer is
    // answered "not found" (0).
    const bool usb = options == 0 || (options & DEVICE_LOOKUP_USBMUX) != 0;
    // An identifier that would not fit in device->udid together with its NUL is treated as not
    // found.
    if (!udid || !device || !usb || std::strlen(udid) >= sizeof device->udid) return 0;
    const auto answer = [&](std::uint32_t handle) {
        // The memset leaves a NUL after the copied identifier, which the length check above makes
        // room for.
        std::memset(device, 0, sizeof *device);
        device->handle = handle;
        std::memcpy(device->udid, udid, std::strlen(udid));
        device->conn_type = CONNECTION_TYPE_USB;
        return 1;
    };
    {
        KnownHandles& known = Known();
        std::lock_guard lock(known.mutex);
        if (const auto found = known.byUdid.find(udid); found != known.byUdid.end()) return answer(found->second);
    }
    // A fresh listing is requested only for an identifier not yet known, within what is left of
    // the thread's deadline.
    const unsigned limit = DeviceReadDeadline::limitFor(kMultiplexerRequestLimitMs);
    if (limit == 0) return -ETIMEDOUT;
    const UsbmuxListing listing = UsbmuxListDevices(std::chrono::milliseconds(limit));
    // Negative results are errno-style failures; 0 means the multiplexer answered but does not
    // have this device over USB.
    if (!listing.answered) return -ENODEV;
    for (const UsbmuxListedDevice& listed : listing.devices)
        if (listed.usb && listed.udid == udid) return answer(listed.handle);
    return 0;
}

extern "C" int usbmuxd_connect(const uint32_t handle, const unsigned short tcp_port) {
    const unsigned limit = DeviceReadDeadline::limitFor(kMultiplexerRequestLimitMs);
    if (limit == 0) return -ETIMEDOUT;
    int fd = -1;
    // On success the caller owns the returned descriptor; every failure is reported as
    // -ECONNREFUSED.
    return UsbmuxConnect(handle, tcp_port, std::chrono::milliseconds(limit), &fd).ok()
               ? fd
               : -ECONNREFUSED;
}

extern "C" int usbmuxd_read_pair_record(const char* record_id, char** record_data, uint32_t* record_size) {
    if (!record_id || !record_data || !record_size) return -EINVAL;
    *record_data = nullptr;
    *record_size = 0;
    const unsigned limit = DeviceReadDeadline::limitFor(kMultiplexerRequestLimitMs);
    if (limit == 0) return -ETIMEDOUT;
    std::string record;
    // An empty or oversized record is reported as missing, the same way as a failed request.
    if (!UsbmuxReadPairRecord(record_id, std::chrono::milliseconds(limit), &record).ok() ||
        record.empty() || record.size() > kMaxServiceFrameBytes)
        return -ENOENT;
    // The caller frees it with free().
    *record_data = static_cast<char*>(std::malloc(record.size()));
    if (!*record_data) return -ENOMEM;
    std::memcpy(*record_data, record.data(), record.size());
    *record_size = static_cast<uint32_t>(record.size());
    return 0;
}

// The library parses what a device's services answer (lockdownd when it speaks for us, the
// installation and container services, the companion library's requests) with the
// property-list library's functions. They are answered here as well, by the bounded reader that
// reads every list this layer gets (PropertyListReader): the property-list library's own parsers
// never see a device's bytes, and a list too deep or too large is no list.
namespace {

// *plist is always set, to null on empty input or refusal, so a caller never reads an
// uninitialized node.
void ReadBounded(const char* bytes, uint32_t length, plist_t* plist, PropertyListReader::Format format) {
    if (!plist) return;
    *plist = nullptr;
    if (!bytes || length == 0) return;
    Status read;
    *plist = PropertyListReader::Read(bytes, length, &read, format);
    if (!*plist) Log::Error("device: a property list refused: " + read.message());
}

}  // namespace

extern "C" void plist_from_xml(const char* plist_xml, uint32_t length, plist_t* plist) {
    ReadBounded(plist_xml, length, plist, PropertyListReader::Format::Xml);
}

extern "C" void plist_from_bin(const char* plist_bin, uint32_t length, plist_t* plist) {
    ReadBounded(plist_bin, length, plist, PropertyListReader::Format::Binary);
}

// Each entry point fixes the format the reader accepts: XML, binary, or either one for
// plist_from_memory.
extern "C" void plist_from_memory(const char* plist_data, uint32_t length, plist_t* plist) {
    ReadBounded(plist_data, length, plist, PropertyListReader::Format::Any);
}

// ---- Devices ----

// One connection to a device's lockdownd, spoken to directly: requests and answers are
// property-list frames (a 4-byte big-endian length, then the list), every answer awaited with
// a time limit. A connection that failed once is out of step and is not used again.
struct LockdownLink {
    idevice_connection_t connection = nullptr;
    // Set on a failed send, a short read, a bad length or an unusable answer. Every later exchange
    // on the link then fails at once with kAMDReceiveFailed.
    bool broken = false;
    // Records that SSL was switched on for the session, so AMDeviceStopSession knows to switch it
    // off.
    bool sessionSsl = false;
    ~LockdownLink() {
        if (connection) idevice_disconnect(connection);
    }
};

// One device as the notification layer knows it. The identifier and multiplexer handle are set
// when it is first listed. The libimobiledevice device, the lockdown link and the session
// identifier are made later by AMDeviceConnect and AMDeviceStartSession and are used under
// `mutex`.
struct DeviceHandle {
    std::string udid;
    std::uint32_t muxHandle = 0;
    std::mutex mutex;
    idevice_t device = nullptr;
    std::unique_ptr<LockdownLink> lockdown;
    std::string sessionId;

    ~DeviceHandle() {
        // The lockdown link is closed before the device it runs over is freed; no goodbye is sent
        // from here.
        lockdown.reset();
        if (device) idevice_free(device);
    }
};

namespace {

lockdownd_error_t LockdownErrorOf(const std::string& error) {
    // Known lockdown error names map to library codes; any other name becomes
    // LOCKDOWN_E_UNKNOWN_ERROR.
    static const std::map<std::string, lockdownd_error_t> kErrors{
        {"PasswordProtected", LOCKDOWN_E_PASSWORD_PROTECTED},
        {"InvalidHostID", LOCKDOWN_E_INVALID_HOST_ID},
        {"UserDeniedPairing", LOCKDOWN_E_USER_DENIED_PAIRING},
        {"PairingDialogResponsePending", LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING},
        {"InvalidService", LOCKDOWN_E_INVALID_SERVICE},
        {"NoRunningSession", LOCKDOWN_E_NO_RUNNING_SESSION},
        {"SessionInactive", LOCKDOWN_E_SESSION_INACTIVE},
        {"MissingValue", LOCKDOWN_E_MISSING_VALUE},
        {"GetProhibited", LOCKDOWN_E_GET_PROHIBITED},
    };
    const auto found = kErrors.find(error);
    return found == kErrors.end() ? LOCKDOWN_E_UNKNOWN_ERROR : found->second;
}

bool LinkSend(LockdownLink& link, const PlistValue& message) {
    const std::string xml = message.toXml();
    if (xml.empty()) return false;
    const std::uint32_t length = static_cast<std::uint32_t>(xml.size());
    // Example: 70000 bytes of XML give the prefix 00 01 11 70.
    std::string frame{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                      static_cast<char>(length >> 8), static_cast<char>(length)};
    frame += xml;
    std::size_t done = 0;
    // Sends until the whole frame is out. A send that reports success but moved 0 bytes counts as
    // failure, so the loop cannot spin.
    while (done < frame.size()) {
        std::uint32_t sent = 0;
        if (idevice_connection_send(link.connection, frame.data() + done,
                                    static_cast<std::uint32_t>(frame.size() - done), &sent) != IDEVICE_E_SUCCESS ||
            sent == 0)
            return false;
        done += sent;
    }
    return true;
}

// Reads exactly `size` bytes before the deadline.
bool LinkReceive(LockdownLink& link, char* into, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        std::uint32_t got = 0;
        // The library waits for ever when told 0: `left` is at least 1 here.
        const idevice_error_t error = idevice_connection_receive_timeout(
            link.connection, into + done, static_cast<std::uint32_t>(size - done), &got,
            static_cast<unsigned>(left));
        // A timeout with no bytes retries until the deadline. Any other error, or no bytes despite
        // success, fails the read. Bytes that arrive with a timeout status are kept.
        if (got == 0 || (error != IDEVICE_E_SUCCESS && error != IDEVICE_E_TIMEOUT)) {
            if (error == IDEVICE_E_TIMEOUT) continue;
            return false;
        }
        done += got;
    }
    return true;
}

// Sends one request and waits for its answer; the status of the exchange and the answer.
std::int32_t LockdownExchange(DeviceHandle& device, PlistValue request, PlistValue* answer) {
    *answer = PlistValue();
    // Every failure below marks the link broken, so a later exchange never reads the rest of an
    // earlier answer as its own.
    LockdownLink* link = device.lockdown.get();
    if (!link) return kAMDNotConnected;
    // A broken link fails at once, without sending anything.
    if (link->broken) return kAMDReceiveFailed;
    request.set("Label", PlistValue::string(kLockdownLabel));
    if (!LinkSend(*link, request)) {
        link->broken = true;
        return kAMDSendFailed;
    }
    // The header and body share one deadline, counted from after the send: kLockdownReadTimeoutMs,
    // or less when the thread's deadline is nearer.
    const unsigned limit = DeviceReadDeadline::limitFor(kLockdownReadTimeoutMs);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit);
    unsigned char header[4];
    if (!LinkReceive(*link, reinterpret_cast<char*>(header), 4, deadline)) {
        link->broken = true;
        return kAMDReceiveTimeout;
    }
    const std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                                 (std::uint32_t(header[2]) << 8) | header[3];
    // A zero or oversized length is taken to mean the stream is out of step.
    if (length == 0 || length > kMaxServiceFrameBytes) {
        link->broken = true;
        return kAMDReceiveFailed;
    }
    std::string body(length, '\0');
    if (!LinkReceive(*link, body.data(), length, deadline)) {
        link->broken = true;
        return kAMDReceiveTimeout;
    }
    Status parsed;
    *answer = PlistValue::parse(body.data(), body.size(), &parsed);
    if (answer->kind() != PlistValue::Kind::Dictionary) {
        // The device is taken as one that does not answer.
        Log::Line(Log::Level::Error)
            << "lockdownd of " << TerminalText(device.udid) << ": refused its answer, "
            << (parsed.ok() ? "no dictionary" : parsed.message());
        link->broken = true;
        *answer = PlistValue();
        return kAMDReceiveFailed;
    }
    // An answer that carries an Error string is a refusal by the device, and the link stays
    // usable. Example: "InvalidService" gives DeviceStatus(LOCKDOWN_E_INVALID_SERVICE).
    if (const std::optional<std::string> error = answer->stringFor("Error"))
        return DeviceStatus(LockdownErrorOf(*error));
    return kAMDSuccess;
}

PlistValue LockdownRequest(const char* name) {
    PlistValue request = PlistValue::dictionary();
    request.set("Request", PlistValue::string(name));
    return request;
}

// Ends the lockdown connection: a polite goodbye when it is still in step, then closes it.
void CloseLockdown(DeviceHandle& device) {
    if (!device.lockdown) return;
    // A broken link gets no requests. An in-step one is asked to stop its session and then told
    // Goodbye, and both answers are ignored.
    if (!device.lockdown->broken) {
        if (!device.sessionId.empty()) {
            PlistValue stop = LockdownRequest("StopSession");
            stop.set("SessionID", PlistValue::string(device.sessionId));
            PlistValue answer;
            LockdownExchange(device, std::move(stop), &answer);
        }
        PlistValue answer;
        LockdownExchange(device, LockdownRequest("Goodbye"), &answer);
    }
    // The link is always dropped and the session identifier cleared, even when the goodbye failed.
    device.lockdown.reset();
    device.sessionId.clear();
}

// Opens a connection to a port of the device, refusing one that select() could not watch.
std::int32_t ConnectToPort(const AMDeviceRef& owner, std::uint16_t port, idevice_connection_t* connection) {
    *connection = nullptr;
    // Room for a descriptor and remaining time are checked before the multiplexer is asked; the
    // connect call ends in usbmuxd_connect above.
    if (!RoomForALibrarySocket()) return kAMDTooManyDescriptors;
    // A deadline that has passed leaves no time to ask the multiplexer.
    if (DeviceReadDeadline::limitFor(kMultiplexerRequestLimitMs) == 0) return kAMDReceiveTimeout;
    // The multiplexer's answer is awaited no longer than the limit (see usbmuxd_connect).
    const idevice_error_t error = idevice_connect(owner->device, port, connection);
    if (error != IDEVICE_E_SUCCESS) {
        *connection = nullptr;
        return DeviceStatus(error);
    }
    int fd = -1;
    // The descriptor is checked again, because other threads may have opened descriptors since the
    // room check; one at or above FD_SETSIZE is closed and refused.
    if (idevice_connection_get_fd(*connection, &fd) != IDEVICE_E_SUCCESS || fd < 0 ||
        fd >= FD_SETSIZE) {
        idevice_disconnect(*connection);
        *connection = nullptr;
        return kAMDTooManyDescriptors;
    }
    return kAMDSuccess;
}

}  // namespace

// A subscription. State is shared by the subscriber, the monitor thread and each posted event, so
// an event that runs after unsubscribing finds alive false instead of freed memory.
struct AMDeviceNotification {
    struct State {
        std::mutex mutex;
        bool alive = true;
        // Keyed by multiplexer handle, so a device that comes back under a new handle is reported
        // as a departure followed by a new arrival.
        std::map<std::uint32_t, AMDeviceRef> devices;  // by multiplexer handle
        AMDeviceNotificationCallback callback = nullptr;
        void* context = nullptr;
        RunLoopPoster post;
        // Atomic because AMDeviceNotificationMultiplexerAnswers reads it from other threads
        // without the state's mutex.
        std::atomic<bool> answers{false};
        int unanswered = 0;  // questions in a row; only the monitor touches it
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::jthread monitor;
};

namespace {

// Unanswered device-list questions in a row after which every listed device has left; a
// multiplexer that has ended takes its devices with it at the first.
constexpr int kUnansweredUntilDeparture = 3;

void DeliverEvent(const std::shared_ptr<AMDeviceNotification::State>& state, AMDeviceRef device,
                  std::uint32_t msg) {
    // The callback and context are read when the event runs, under the state's mutex, so an
    // unsubscribe between posting and running drops the event.
    state->post([state, device = std::move(device), msg] {
        AMDeviceNotificationCallback callback = nullptr;
        void* context = nullptr;
        {
            std::lock_guard lock(state->mutex);
            if (!state->alive) return;
            callback = state->callback;
            context = state->context;
        }
        AMDeviceNotificationInfo info{device, msg};
        callback(&info, context);
    });
}

// Asks for the device list once and tells of what changed since the last answer.
void PollDevices(const std::shared_ptr<AMDeviceNotification::State>& state, const std::stop_token& stop) {
    // The wait for the listing is bounded by kMultiplexerAnswerLimit and any thread deadline, and
    // a stop request cuts it short.
    const UsbmuxListing listing = UsbmuxListDevices(DeviceReadDeadline::limitFor(kMultiplexerAnswerLimit), stop);
    if (stop.stop_requested()) return;
    std::vector<std::pair<AMDeviceRef, std::uint32_t>> events;
    {
        std::lock_guard lock(state->mutex);
        if (!state->alive) return;
        if (!listing.answered) {
            // Logs the first failure, and again after any answer since then, so repeated failures
            // stay quiet.
            if (state->answers || state->unanswered == 0)
                Log::Line(Log::Level::Warning) << "device multiplexer: " << listing.error;
            // Example: three failures in a row raise the count to 1, 2, 3, and the third reports
            // every device as gone and empties the list. A fourth reaches 4, so nothing is
            // reported twice. A multiplexer that has ended empties the list at the first failure.
            if (++state->unanswered == kUnansweredUntilDeparture || listing.ended) {
                for (auto& [handle, device] : state->devices) events.emplace_back(device, ADNCI_MSG_DISCONNECTED);
                state->devices.clear();
            }
        } else {
            state->answers = true;
            state->unanswered = 0;
            {
                KnownHandles& known = Known();
                std::lock_guard knownLock(known.mutex);
                for (const UsbmuxListedDevice& listed : listing.devices)
                    if (listed.usb) known.byUdid[listed.udid] = listed.handle;
            }
            std::set<std::uint32_t> present;
            for (const UsbmuxListedDevice& listed : listing.devices) {
                if (!listed.usb) continue;
                present.insert(listed.handle);
                // A handle that is already listed produces no event.
                if (state->devices.count(listed.handle)) continue;
                auto device = std::make_shared<DeviceHandle>();
                device->udid = listed.udid;
                device->muxHandle = listed.handle;
                state->devices[listed.handle] = device;
                events.emplace_back(std::move(device), ADNCI_MSG_CONNECTED);
            }
            // Any listed handle missing from this answer is a departure and is removed from the
            // list.
            for (auto it = state->devices.begin(); it != state->devices.end();) {
                if (present.count(it->first)) {
                    ++it;
                    continue;
                }
                events.emplace_back(it->second, ADNCI_MSG_DISCONNECTED);
                {
                    // A device that has left is no longer found under its old handle.
                    KnownHandles& known = Known();
                    std::lock_guard knownLock(known.mutex);
                    if (const auto found = known.byUdid.find(it->second->udid);
                        found != known.byUdid.end() && found->second == it->first)
                        known.byUdid.erase(found);
                }
                it = state->devices.erase(it);
            }
        }
    }
    // Events are posted after the state's lock is released, in the order they were found.
    for (auto& [device, msg] : events) DeliverEvent(state, std::move(device), msg);
    // Said once the departures are on their way.
    if (!listing.answered) state->answers = false;
}

void MonitorDevices(const std::stop_token& stop, const std::shared_ptr<AMDeviceNotification::State>& state) {
    std::mutex mutex;
    std::condition_variable_any wake;
    auto interval = kDeviceListInterval;
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex);
            // The predicate is never true, so only the interval running out or a stop request ends
            // this wait.
            wake.wait_for(lock, stop, interval, [] { return false; });
        }
        if (stop.stop_requested()) return;
        PollDevices(state, stop);
        // Backs off while the multiplexer is silent: the interval doubles after each unanswered
        // poll up to kDeviceListLongestInterval, and returns to kDeviceListInterval at the first
        // answer. Example: from 1 s, the waits go 2 s, 4 s and so on.
        interval = state->answers ? kDeviceListInterval : std::min(interval * 2, kDeviceListLongestInterval);
    }
}

}  // namespace

std::int32_t AMDeviceNotificationSubscribe(AMDeviceNotificationCallback callback, std::uint32_t,
                                           std::uint32_t, void* context,
                                           AMDeviceNotification** subscription,
                                           RunLoopPoster post) {
    // The two unnamed numbers are ignored; a null callback, output pointer or poster is refused
    // before anything starts.
    if (!callback || !subscription || !post) return kAMDInvalidArgument;
    auto created = std::make_unique<AMDeviceNotification>();
    created->state->callback = callback;
    created->state->context = context;
    created->state->post = std::move(post);
    // A first poll runs on the caller's thread with a stop token that never stops, so devices
    // already present are posted as arrivals before the monitor starts.
    PollDevices(created->state, {});
    created->monitor = std::jthread([state = created->state](std::stop_token stop) { MonitorDevices(stop, state); });
    *subscription = created.release();
    return kAMDSuccess;
}

std::int32_t AMDeviceNotificationUnsubscribe(AMDeviceNotification* subscription) {
    if (!subscription) return kAMDInvalidArgument;
    {
        std::lock_guard lock(subscription->state->mutex);
        // Cleared before the monitor is stopped, so events already posted but not yet run are
        // dropped.
        subscription->state->alive = false;
    }
    subscription->monitor.request_stop();
    // Joining waits for a poll in progress. State itself lives on as long as posted events hold
    // it.
    if (subscription->monitor.joinable()) subscription->monitor.join();
    delete subscription;
    return kAMDSuccess;
}

bool AMDeviceNotificationMultiplexerAnswers(const AMDeviceNotification* subscription) {
    return subscription && subscription->state->answers;
}

std::int32_t AMDeviceConnect(const AMDeviceRef& device) {
    if (!device) return kAMDNoDevice;
    std::lock_guard lock(device->mutex);
    // An in-step link is reused; a broken one is closed without any requests and replaced.
    if (device->lockdown) {
        if (!device->lockdown->broken) return kAMDSuccess;
        CloseLockdown(*device);  // out of step: start afresh
    }
    // The libimobiledevice device is made once and kept for later connections.
    if (!device->device) {
        if (!RoomForALibrarySocket()) return kAMDTooManyDescriptors;
        // Found in the device list already read (see usbmuxd_get_device).
        const idevice_error_t error =
            idevice_new_with_options(&device->device, device->udid.c_str(), IDEVICE_LOOKUP_USBMUX);
        if (error != IDEVICE_E_SUCCESS) {
            device->device = nullptr;
            return DeviceStatus(error);
        }
    }
    auto link = std::make_unique<LockdownLink>();
    const std::int32_t status = ConnectToPort(device, kLockdownPort, &link->connection);
    // On failure the link that was just made is destroyed and device->lockdown stays empty.
    if (status != kAMDSuccess) return status;
    device->lockdown = std::move(link);
    return kAMDSuccess;
}

std::int32_t AMDeviceDisconnect(const AMDeviceRef& device) {
    if (!device) return kAMDNoDevice;
    std::lock_guard lock(device->mutex);
    // CloseLockdown also stops an open session first, so disconnecting ends the session too.
    if (!device->lockdown) return kAMDNotConnected;
    CloseLockdown(*device);
    return kAMDSuccess;
}

std::int32_t AMDeviceStartSession(const AMDeviceRef& device) {
    if (!device) return kAMDNoDevice;
    std::lock_guard lock(device->mutex);
    if (!device->lockdown) return kAMDNotConnected;
    if (!RoomForALibrarySocket()) return kAMDTooManyDescriptors;
    char* recordBytes = nullptr;
    std::uint32_t recordSize = 0;
    // Reads the pair record through usbmuxd_read_pair_record above, within the thread's deadline.
    if (usbmuxd_read_pair_record(device->udid.c_str(), &recordBytes, &recordSize) < 0 || !recordBytes) {
        std::free(recordBytes);
        return kAMDNoPairRecord;
    }
    const PlistValue record = PlistValue::parse(recordBytes, recordSize);
    std::free(recordBytes);
    const std::optional<std::string> hostId = record.stringFor("HostID");
    // A record that does not parse, or has no HostID, counts as no pair record.
    if (!hostId) return kAMDNoPairRecord;
    PlistValue request = LockdownRequest("StartSession");
    request.set("HostID", PlistValue::string(*hostId));
    if (const std::optional<std::string> buid = record.stringFor("SystemBUID"))
        request.set("SystemBUID", PlistValue::string(*buid));
    PlistValue answer;
    const std::int32_t status = LockdownExchange(*device, std::move(request), &answer);
    if (status != kAMDSuccess) return status;
    // A missing SessionID is stored as empty, which CloseLockdown takes to mean there is no
    // session to stop.
    device->sessionId = answer.stringFor("SessionID").value_or("");
    if (answer.get("EnableSessionSSL").asBoolean().value_or(false)) {
        // Once lockdownd has asked for SSL, failing to enable it leaves the link unusable, so it
        // is marked broken.
        if (idevice_connection_enable_ssl(device->lockdown->connection) != IDEVICE_E_SUCCESS) {
            device->lockdown->broken = true;
            device->sessionId.clear();
            return DeviceStatus(LOCKDOWN_E_SSL_ERROR);
        }
        device->lockdown->sessionSsl = true;
    }
    return kAMDSuccess;
}

std::int32_t AMDeviceStopSession(const AMDeviceRef& device) {
    if (!device) return kAMDNoDevice;
    std::lock_guard lock(device->mutex);
    if (!device->lockdown) return kAMDNotConnected;
    PlistValue request = LockdownRequest("StopSession");
    request.set("SessionID", PlistValue::string(device->sessionId));
    PlistValue answer;
    const std::int32_t status = LockdownExchange(*device, std::move(request), &answer);
    // The session counts as ended, and SSL is switched off, whatever the device answered; the
    // exchange's status is still returned.
    device->sessionId.clear();
    if (device->lockdown->sessionSsl) {
        idevice_connection_disable_ssl(device->lockdown->connection);
        device->lockdown->sessionSsl = false;
    }
    return status;
}

PlistValue AMDeviceCopyValue(const AMDeviceRef& device, const char* domain, const char* key) {
    if (!device) return {};
    std::lock_guard lock(device->mutex);
    if (!device->lockdown) return {};
    PlistValue request = LockdownRequest("GetValue");
    // A null domain or key is simply left out of the request.
    if (domain) request.set("Domain", PlistValue::string(domain));
    if (key) request.set("Key", PlistValue::string(key));
    PlistValue answer;
    // Any failure, including a device refusal such as MissingValue, gives none; so does an answer
    // without a Value entry.
    if (LockdownExchange(*device, std::move(request), &answer) != kAMDSuccess) return {};
    return answer.get("Value");
}

std::string AMDeviceCopyDeviceIdentifier(const AMDeviceRef& device) {
    return device ? device->udid : std::string();
}

// ---- Service sockets ----

struct ServiceConnection {
    AMDeviceRef device;  // keeps the device object alive while the connection is
    std::mutex sendMutex;
    service_client_t client = nullptr;
    // Set by AMServiceClose. Sends and receives refuse a closed socket at once, but the client is
    // freed only by the destructor.
    std::atomic<bool> closed{false};
    // The notification listener thread, if one was started. It is stopped and joined before the
    // client it reads from is freed.
    std::jthread listener;

    ~ServiceConnection() {
        if (listener.joinable()) {
            listener.request_stop();
            listener.join();
        }
        if (client) service_client_free(client);
    }
};

namespace {

// Starts a service through lockdownd (which needs a session) and gives where to reach it.
std::int32_t StartLockdownService(DeviceHandle& device, const std::string& serviceName,
                                  std::uint16_t* port, bool* ssl) {
    PlistValue request = LockdownRequest("StartService");
    request.set("Service", PlistValue::string(serviceName));
    PlistValue answer;
    const std::int32_t status = LockdownExchange(device, std::move(request), &answer);
    if (status != kAMDSuccess) return status;
    const std::optional<std::int64_t> number = answer.get("Port").asInteger();
    // A missing, zero or out-of-range port counts as an unknown lockdown error.
    if (!number || *number <= 0 || *number > 0xffff) return DeviceStatus(LOCKDOWN_E_UNKNOWN_ERROR);
    *port = static_cast<std::uint16_t>(*number);
    *ssl = answer.get("EnableServiceSSL").asBoolean().value_or(false);
    return kAMDSuccess;
}

}  // namespace

std::int32_t AMDeviceStartService(const AMDeviceRef& device, const std::string& serviceName,
                                  AMServiceSocket* socket, void*) {
    if (!socket) return kAMDInvalidArgument;
    *socket = nullptr;
    if (!device) return kAMDNoDevice;
    std::lock_guard lock(device->mutex);
    if (!device->lockdown) return kAMDNotConnected;
    std::uint16_t port = 0;
    bool ssl = false;
    const std::int32_t started = StartLockdownService(*device, serviceName, &port, &ssl);
    if (started != kAMDSuccess) return started;
    if (!RoomForALibrarySocket()) return kAMDTooManyDescriptors;
    auto connection = std::make_shared<ServiceConnection>();
    connection->device = device;
    std::string identifier = serviceName;
    // The descriptor takes a mutable character pointer, so the name is copied into a local string
    // that lives past the service_client_new call.
    lockdownd_service_descriptor descriptor{port, static_cast<std::uint8_t>(ssl ? 1 : 0), identifier.data()};
    const service_error_t connected = service_client_new(device->device, &descriptor, &connection->client);
    if (connected != SERVICE_E_SUCCESS) {
        connection->client = nullptr;
        return DeviceStatus(connected);
    }
    *socket = std::move(connection);
    return kAMDSuccess;
}

std::int32_t AMDeviceLookupApplications(const AMDeviceRef& device, const void*, PlistValue* result) {
    if (!result) return kAMDInvalidArgument;
    *result = PlistValue();
    if (!device) return kAMDNoDevice;
    std::lock_guard lock(device->mutex);
    if (!device->lockdown) return kAMDNotConnected;
    std::uint16_t port = 0;
    bool ssl = false;
    const std::int32_t started = StartLockdownService(*device, INSTPROXY_SERVICE_NAME, &port, &ssl);
    if (started != kAMDSuccess) return started;
    if (!RoomForALibrarySocket()) return kAMDTooManyDescriptors;
    std::string identifier = INSTPROXY_SERVICE_NAME;
    lockdownd_service_descriptor descriptor{port, static_cast<std::uint8_t>(ssl ? 1 : 0), identifier.data()};
    instproxy_client_t proxy = nullptr;
    const instproxy_error_t made = instproxy_client_new(device->device, &descriptor, &proxy);
    // The installation proxy client lives only for this lookup and is freed right after it.
    if (made != INSTPROXY_E_SUCCESS) return DeviceStatus(made);
    plist_t lookup = nullptr;
    const instproxy_error_t looked = instproxy_lookup(proxy, nullptr, nullptr, &lookup);
    instproxy_client_free(proxy);
    if (looked != INSTPROXY_E_SUCCESS) {
        if (lookup) plist_free(lookup);
        return DeviceStatus(looked);
    }
    *result = PlistValue(lookup);
    // A non-dictionary answer is replaced by an empty dictionary, so success always gives a
    // dictionary.
    if (result->kind() != PlistValue::Kind::Dictionary) *result = PlistValue::dictionary();
    return kAMDSuccess;
}

std::int32_t AMServiceSend(const AMServiceSocket& socket, const void* bytes, std::size_t size,
                           std::size_t* sent) {
    if (sent) *sent = 0;
    if (!socket || !socket->client || socket->closed) return kAMDNotConnected;
    // The library counts in 32 bits, so a larger send is refused rather than cut short.
    if (size > 0xffffffffu) return kAMDInvalidArgument;
    // Sends are serialized per socket, so frames from two threads cannot interleave.
    std::lock_guard lock(socket->sendMutex);
    std::uint32_t done = 0;
    const service_error_t error = service_send(socket->client, static_cast<const char*>(bytes),
                                               static_cast<std::uint32_t>(size), &done);
    if (sent) *sent = done;
    return error == SERVICE_E_SUCCESS ? kAMDSuccess : kAMDSendFailed;
}

std::int32_t AMServiceReceive(const AMServiceSocket& socket, void* buffer, std::size_t size,
                              std::size_t* received, unsigned timeoutMs) {
    if (received) *received = 0;
    if (!socket || !socket->client || socket->closed) return kAMDNotConnected;
    // A larger buffer is only partly filled; callers loop for the rest.
    if (size > 0xffffffffu) size = 0xffffffffu;
    // The library waits for ever when told 0.
    const unsigned limit = DeviceReadDeadline::limitFor(std::max(timeoutMs, 1u));
    if (limit == 0) return kAMDReceiveTimeout;
    std::uint32_t done = 0;
    const service_error_t error =
        service_receive_with_timeout(socket->client, static_cast<char*>(buffer),
                                     static_cast<std::uint32_t>(size), &done, limit);
    if (received) *received = done;
    // Bytes that arrived count as success even if the library also reported an error, so the
    // caller still gets them.
    if (error == SERVICE_E_SUCCESS || done > 0) return kAMDSuccess;
    return error == SERVICE_E_TIMEOUT ? kAMDReceiveTimeout : kAMDReceiveFailed;
}

void AMServiceClose(const AMServiceSocket& socket) {
    if (!socket) return;
    // Only marks the socket closed; the client remains until the last owner releases the
    // connection.
    socket->closed = true;
}

// ---- AFC ----
//
// AFC is spoken here over the service's socket: each request is a 40-byte header ("CFA6LPAA",
// whole length, header-and-data length, packet number, operation; little-endian), its data and
// an optional payload; each is answered by one packet of the same number, a status packet or
// one with data. Every answer is awaited within the connection's I/O timeout and read whole.

namespace {

constexpr char kAfcMagic[8] = {'C', 'F', 'A', '6', 'L', 'P', 'A', 'A'};
constexpr std::size_t kAfcHeaderBytes = 40;
// No answer of the device may be longer than this.
constexpr std::uint64_t kMaxAfcAnswerBytes = 16u << 20;
// Reads and writes go in pieces of at most these sizes.
constexpr std::uint32_t kAfcReadPiece = 1u << 20;
constexpr std::uint32_t kAfcWritePiece = 1u << 15;

enum : std::uint64_t {
    kOpStatus = 0x01, kOpData = 0x02, kOpReadDir = 0x03, kOpRemovePath = 0x08, kOpMakeDir = 0x09,
    kOpGetFileInfo = 0x0A, kOpGetDevInfo = 0x0B, kOpFileOpen = 0x0D, kOpFileOpenResult = 0x0E,
    kOpFileRead = 0x0F, kOpFileWrite = 0x10, kOpFileSeek = 0x11, kOpFileTell = 0x12,
    kOpFileTellResult = 0x13, kOpFileClose = 0x14, kOpFileSetSize = 0x15, kOpRenamePath = 0x18,
    kOpMakeLink = 0x1C,
};

// Little-endian: 0x0102 becomes the bytes 02 01 00 00 00 00 00 00.
std::string U64(std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return std::string(bytes, 8);
}

std::uint64_t ReadU64(const std::string& bytes, std::size_t at = 0) {
    std::uint64_t value = 0;
    // A field that would run past the end reads as 0 instead of reading out of bounds.
    if (at + 8 > bytes.size()) return 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string PathData(const char* path) {
    // Paths are sent with their terminating NUL, appended as an explicit character.
    return std::string(path) + '\0';
}

// The NUL-ended texts of an answer.
std::vector<std::string> TextsOf(const std::string& data) {
    std::vector<std::string> texts;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t end = data.find('\0', at);
        if (end == std::string::npos) {
            texts.push_back(data.substr(at));
            break;
        }
        texts.push_back(data.substr(at, end - at));
        at = end + 1;
    }
    return texts;
}

// Codes not listed have no text; AFCConnectionCopyLastErrorInfo then reports only the number.
const char* AfcStatusText(std::int32_t status) {
    switch (status) {
        case 2: return "The device did not understand the request's header";
        case 3: return "The device has no resources left for the request";
        case 4: return "The device could not read the object";
        case 5: return "The device could not write the object";
        case 6: return "The device does not know the request";
        case 7: return "The request's argument is not valid";
        case 8: return "No such file or folder";
        case 9: return "The object is a folder";
        case 10: return "Permission denied";
        case 11: return "The connection to the device has ended";
        case 12: return "The device did not answer in time";
        case 13: return "The device sent more data than asked for";
        case 16: return "The object exists already";
        case 17: return "The object is busy";
        case 18: return "No space is left on the device";
        case 33: return "The folder is not empty";
        default: return nullptr;
    }
}

}  // namespace

struct AFCConnection {
    AMServiceSocket socket;
    std::uint32_t ioTimeoutMs = kDeviceReadTimeoutMs;
    // Each request takes the next number, and the answer must carry the same number or the
    // connection is marked broken.
    std::uint64_t nextPacket = 0;
    // An answer was cut short, came too late or out of step: the stream can't be trusted.
    bool broken = false;
    // The latest failed call's status; 0 while none has failed.
    std::int32_t lastError = 0;
};

struct AFCKeyValuePairs {
    std::vector<std::string> texts;  // key, value, key, value, ...
    // Index of the next key; AFCKeyValueRead moves it on by two.
    std::size_t next = 0;
};

struct AFCDirectory {
    std::vector<std::string> names;
    std::size_t next = 0;
};

struct AFCOperation {
    std::uint64_t operation = 0;
    std::string data;
    std::int32_t resultStatus = kAFCInvalidArgument;  // until processed
};

namespace {

struct AfcAnswer {
    std::uint64_t operation = 0;
    std::string data;  // the answer's data and payload, joined
};

// Reads exactly `size` bytes before the deadline: 0, kAFCTimeout, or kAFCNotConnected when the
// connection ended.
std::int32_t ReceiveAfc(AFCConnection& afc, char* into, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The time left is recomputed on every round, so several partial reads together cannot
        // exceed the deadline.
        if (left <= 0) return kAFCTimeout;
        std::size_t got = 0;
        const std::int32_t status =
            AMServiceReceive(afc.socket, into + done, size - done, &got, static_cast<unsigned>(left));
        if (got > 0) {
            done += got;
            continue;
        }
        // Only a timeout with no bytes retries; any other empty receive means the connection has
        // ended.
        if (status != kAMDReceiveTimeout) return kAFCNotConnected;
    }
    return 0;
}

// One request and its answer, within `timeoutMs`. The status: the device's for a status
// answer, or kAFCNotConnected / kAFCTimeout when the exchange itself failed (the connection is
// then out of step for good).
std::int32_t ExchangeAfc(AFCConnection& afc, std::uint64_t operation, const std::string& data,
                         const std::string& payload, unsigned timeoutMs, AfcAnswer* answer) {
    if (afc.broken) return kAFCNotConnected;
    // The number is used up even if the send fails; a broken connection returns before this on
    // every later call.
    const std::uint64_t packet = afc.nextPacket++;
    std::string out(kAfcMagic, sizeof kAfcMagic);
    // Example: a 10-byte path and no payload give a whole length of 50 and a header-and-data
    // length of 50; adding a 4-byte payload gives 54 and 50.
    out += U64(kAfcHeaderBytes + data.size() + payload.size());
    out += U64(kAfcHeaderBytes + data.size());
    out += U64(packet);
    out += U64(operation);
    out += data;
    out += payload;
    std::size_t sent = 0;
    if (AMServiceSend(afc.socket, out.data(), out.size(), &sent) != kAMDSuccess || sent != out.size()) {
        afc.broken = true;
        return kAFCNotConnected;
    }
    const unsigned limit = DeviceReadDeadline::limitFor(timeoutMs);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit);
    std::string header(kAfcHeaderBytes, '\0');
    if (const std::int32_t failed = ReceiveAfc(afc, header.data(), header.size(), deadline)) {
        afc.broken = true;
        return failed;
    }
    const std::uint64_t entire = ReadU64(header, 8);
    const std::uint64_t thisLength = ReadU64(header, 16);
    // The checks require the magic, this packet's number and header ≤ header-and-data ≤ whole.
    // They run in that order, so entire - kAfcHeaderBytes is evaluated only once entire is at
    // least the header size.
    if (std::memcmp(header.data(), kAfcMagic, sizeof kAfcMagic) != 0 || ReadU64(header, 24) != packet ||
        thisLength < kAfcHeaderBytes || entire < thisLength || entire - kAfcHeaderBytes > kMaxAfcAnswerBytes) {
        afc.broken = true;
        return kAFCNotConnected;
    }
    // The body holds the answer's data and payload together, read within the same deadline as the
    // header.
    std::string body(entire - kAfcHeaderBytes, '\0');
    if (const std::int32_t failed = ReceiveAfc(afc, body.data(), body.size(), deadline)) {
        afc.broken = true;
        return failed;
    }
    const std::uint64_t answered = ReadU64(header, 32);
    if (answered == kOpStatus) {
        if (body.size() < 8) {
            afc.broken = true;
            return kAFCNotConnected;
        }
        const std::uint64_t code = ReadU64(body);
        // A status code too large for a 32-bit signed value is reported as 1.
        return code > 0x7fffffff ? 1 : static_cast<std::int32_t>(code);
    }
    if (answer) {
        answer->operation = answered;
        answer->data = std::move(body);
    }
    // A data answer returns 0; callers that need a particular answer kind check it themselves.
    return 0;
}

// Every AFC call goes through here, so the connection remembers the latest failure.
std::int32_t CallAfc(AFCConnection* afc, std::uint64_t operation, const std::string& data,
                     const std::string& payload = {}, AfcAnswer* answer = nullptr) {
    // The connection's own I/O timeout applies, shortened inside ExchangeAfc by any thread
    // deadline.
    const std::int32_t status = ExchangeAfc(*afc, operation, data, payload, afc->ioTimeoutMs, answer);
    if (status != 0) afc->lastError = status;
    return status;
}

// A call answered by one 64-bit number in a packet of its own kind (an opened file's handle, a
// position); any other answer puts the connection out of step.
std::int32_t CallAfcForNumber(AFCConnection* afc, std::uint64_t operation, const std::string& data,
                              std::uint64_t answerOperation, std::uint64_t* number) {
    AfcAnswer answer;
    const std::int32_t status = CallAfc(afc, operation, data, {}, &answer);
    if (status != 0) return status;
    // Example: a file open answered by a plain data packet, or by fewer than 8 bytes, marks the
    // connection broken.
    if (answer.operation != answerOperation || answer.data.size() < 8) {
        afc->broken = true;
        afc->lastError = kAFCNotConnected;
        return kAFCNotConnected;
    }
    *number = ReadU64(answer.data);
    return 0;
}

bool PathRefused(const char* path) {
    return !path || !AFCPathStaysInside(path);
}

}  // namespace

// Splits on '/' and refuses any component that is exactly "..". "..", "a/../b" and "a/.." are
// refused; "a/..b" and "/a//b" pass. Because start may equal the size, the last component is
// checked even when it is empty.
bool AFCPathStaysInside(const char* path) {
    if (!path) return false;
    const std::string_view text(path);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (text.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::int32_t AFCConnectionOpen(const AMServiceSocket& socket, std::uint32_t ioTimeout, AFCConnection** connection) {
    if (!connection) return kAFCInvalidArgument;
    *connection = nullptr;
    // A null, empty or closed socket cannot carry AFC.
    if (!socket || !socket->client || socket->closed) return kAFCInvalidArgument;
    auto created = std::make_unique<AFCConnection>();
    created->socket = socket;
    // A timeout of 0 selects kDeviceReadTimeoutMs.
    created->ioTimeoutMs = ioTimeout == 0 ? kDeviceReadTimeoutMs : ioTimeout;
    *connection = created.release();
    return 0;
}

std::int32_t AFCConnectionClose(AFCConnection* connection) {
    if (!connection) return kAFCInvalidArgument;
    // Only the connection object is freed; its socket is not marked closed.
    delete connection;
    return 0;
}

std::uint32_t AFCConnectionGetIOTimeout(AFCConnection* connection) {
    return connection ? connection->ioTimeoutMs : 0;
}

PlistValue AFCConnectionCopyLastErrorInfo(AFCConnection* connection) {
    // None while nothing has failed; otherwise a dictionary with Code and, for known codes,
    // NSLocalizedDescription.
    if (!connection || connection->lastError == 0) return {};
    PlistValue info = PlistValue::dictionary();
    info.set("Code", PlistValue::integer(connection->lastError));
    if (const char* text = AfcStatusText(connection->lastError))
        info.set("NSLocalizedDescription", PlistValue::string(text));
    return info;
}

AFCOperation* AFCOperationCreateRemovePath(const char* path) {
    if (PathRefused(path)) return nullptr;
    // The operation is only built here; nothing is sent until AFCConnectionProcessOperation runs
    // it.
    return new AFCOperation{kOpRemovePath, PathData(path)};
}

AFCOperation* AFCOperationCreateMakeDirectory(const char* path) {
    if (PathRefused(path)) return nullptr;
    return new AFCOperation{kOpMakeDir, PathData(path)};
}

void AFCOperationRelease(AFCOperation* operation) {
    delete operation;
}

std::int32_t AFCConnectionProcessOperation(AFCConnection* connection, AFCOperation* operation,
                                           std::uint32_t timeoutMs) {
    if (!connection || !operation) return kAFCInvalidArgument;
    // A timeout of 0 means the connection's own; the status is kept in the operation and, when
    // nonzero, in lastError.
    const std::int32_t status = ExchangeAfc(*connection, operation->operation, operation->data, {},
                                            timeoutMs == 0 ? connection->ioTimeoutMs : timeoutMs, nullptr);
    operation->resultStatus = status;
    if (status != 0) connection->lastError = status;
    // Only a failed exchange fails the processing; the device's refusal is the result.
    return status == kAFCNotConnected || status == kAFCTimeout ? status : 0;
}

std::int32_t AFCOperationGetResultStatus(const AFCOperation* operation) {
    return operation ? operation->resultStatus : kAFCInvalidArgument;
}

namespace {

std::int32_t ReadPairs(AFCConnection* connection, std::uint64_t operation, const std::string& data,
                       AFCKeyValuePairs** pairs) {
    AfcAnswer answer;
    const std::int32_t status = CallAfc(connection, operation, data, {}, &answer);
    if (status != 0) return status;
    *pairs = new AFCKeyValuePairs{TextsOf(answer.data), 0};
    return 0;
}

}  // namespace

std::int32_t AFCDeviceInfoOpen(AFCConnection* connection, AFCKeyValuePairs** pairs) {
    if (!connection || !pairs) return kAFCInvalidArgument;
    return ReadPairs(connection, kOpGetDevInfo, {}, pairs);
}

std::int32_t AFCFileInfoOpen(AFCConnection* connection, const char* path, AFCKeyValuePairs** pairs) {
    if (!connection || !pairs || PathRefused(path)) return kAFCInvalidArgument;
    return ReadPairs(connection, kOpGetFileInfo, PathData(path), pairs);
}

std::int32_t AFCKeyValueRead(AFCKeyValuePairs* pairs, const char** key, const char** value) {
    if (!pairs || !key || !value) return kAFCInvalidArgument;
    *key = nullptr;
    *value = nullptr;
    // A whole pair must remain, so an odd trailing text is never returned. At the end both outputs
    // are null and the result is still 0.
    if (pairs->next + 1 < pairs->texts.size()) {
        *key = pairs->texts[pairs->next].c_str();
        *value = pairs->texts[pairs->next + 1].c_str();
        pairs->next += 2;
    }
    return 0;
}

std::int32_t AFCKeyValueClose(AFCKeyValuePairs* pairs) {
    delete pairs;
    return 0;
}

std::int32_t AFCDirectoryOpen(AFCConnection* connection, const char* path, AFCDirectory** dir) {
    if (!connection || !dir || PathRefused(path)) return kAFCInvalidArgument;
    AfcAnswer answer;
    const std::int32_t status = CallAfc(connection, kOpReadDir, PathData(path), {}, &answer);
    if (status != 0) return status;
    *dir = new AFCDirectory{TextsOf(answer.data), 0};
    return 0;
}

std::int32_t AFCDirectoryRead(AFCConnection*, AFCDirectory* dir, const char** name) {
    if (!dir || !name) return kAFCInvalidArgument;
    *name = dir->next < dir->names.size() ? dir->names[dir->next++].c_str() : nullptr;
    return 0;
}

std::int32_t AFCDirectoryClose(AFCConnection*, AFCDirectory* dir) {
    delete dir;
    return 0;
}

std::int32_t AFCDirectoryCreate(AFCConnection* connection, const char* path) {
    if (!connection || PathRefused(path)) return kAFCInvalidArgument;
    return CallAfc(connection, kOpMakeDir, PathData(path));
}

std::int32_t AFCRemovePath(AFCConnection* connection, const char* path) {
    if (!connection || PathRefused(path)) return kAFCInvalidArgument;
    return CallAfc(connection, kOpRemovePath, PathData(path));
}

std::int32_t AFCRenamePath(AFCConnection* connection, const char* oldPath, const char* newPath) {
    if (!connection || PathRefused(oldPath) || PathRefused(newPath)) return kAFCInvalidArgument;
    return CallAfc(connection, kOpRenamePath, PathData(oldPath) + PathData(newPath));
}

std::int32_t AFCLinkPath(AFCConnection* connection, std::int64_t type, const char* target,
                         const char* path) {
    if (!connection || PathRefused(target) || PathRefused(path)) return kAFCInvalidArgument;
    // Only link types 1 and 2 are accepted; any other is refused before anything is sent.
    if (type != 1 && type != 2) return kAFCInvalidArgument;
    // The data is the type as 8 little-endian bytes, followed by both paths, each ending in a NUL.
    return CallAfc(connection, kOpMakeLink, U64(static_cast<std::uint64_t>(type)) + PathData(target) + PathData(path));
}

std::int32_t AFCFileRefOpen(AFCConnection* connection, const char* path, std::int64_t mode,
                            AFCFileRef* ref) {
    if (!connection || !ref || PathRefused(path)) return kAFCInvalidArgument;
    *ref = 0;
    // The protocol's modes: 1 read only, 3 write (created or emptied), 2 read and write.
    std::uint64_t afcMode = 0;
    // The caller's modes 2 and 3 are swapped into the protocol's numbering given above.
    switch (mode) {
        case 1: afcMode = 1; break;
        case 2: afcMode = 3; break;
        case 3: afcMode = 2; break;
        default: return kAFCInvalidArgument;
    }
    return CallAfcForNumber(connection, kOpFileOpen, U64(afcMode) + PathData(path), kOpFileOpenResult, ref);
}

std::int32_t AFCFileRefRead(AFCConnection* connection, AFCFileRef ref, void* buffer,
                            std::uint32_t* count) {
    if (!connection || !buffer || !count) return kAFCInvalidArgument;
    // Asks for at most 1 MiB per call; *count then reports how much came, which may be less.
    const std::uint32_t wanted = std::min(*count, kAfcReadPiece);
    *count = 0;
    AfcAnswer answer;
    const std::int32_t status = CallAfc(connection, kOpFileRead, U64(ref) + U64(wanted), {}, &answer);
    if (status != 0) return status;
    // A device that answers more than was asked for is not believed.
    if (answer.data.size() > wanted) {
        // The refusal is kept as code 13 in lastError, the code AfcStatusText describes, and
        // nothing is copied into the buffer.
        connection->lastError = 13;
        return 13;
    }
    std::memcpy(buffer, answer.data.data(), answer.data.size());
    *count = static_cast<std::uint32_t>(answer.data.size());
    return 0;
}

std::int32_t AFCFileRefWrite(AFCConnection* connection, AFCFileRef ref, const void* bytes,
                             std::uint32_t count) {
    if (!connection || (!bytes && count > 0)) return kAFCInvalidArgument;
    const char* from = static_cast<const char*>(bytes);
    for (std::uint32_t done = 0; done < count;) {
        // Example: a 100000-byte write becomes four requests, three of 32768 bytes and one of
        // 1696.
        const std::uint32_t piece = std::min(count - done, kAfcWritePiece);
        const std::int32_t status = CallAfc(connection, kOpFileWrite, U64(ref), std::string(from + done, piece));
        // A failed piece stops the write; the pieces before it have already reached the device.
        if (status != 0) return status;
        done += piece;
    }
    return 0;
}

std::int32_t AFCFileRefSeek(AFCConnection* connection, AFCFileRef ref, std::int64_t offset,
                            std::int32_t whence) {
    if (!connection) return kAFCInvalidArgument;
    // The data is handle, whence and offset as 8 little-endian bytes each; a negative offset goes
    // as its two's-complement pattern.
    return CallAfc(connection, kOpFileSeek,
                   U64(ref) + U64(static_cast<std::uint64_t>(whence)) + U64(static_cast<std::uint64_t>(offset)));
}

std::int32_t AFCFileRefTell(AFCConnection* connection, AFCFileRef ref, std::uint64_t* offset) {
    if (!connection || !offset) return kAFCInvalidArgument;
    // The device answers with its own packet kind holding the position, which CallAfcForNumber
    // checks.
    return CallAfcForNumber(connection, kOpFileTell, U64(ref), kOpFileTellResult, offset);
}

std::int32_t AFCFileRefSetFileSize(AFCConnection* connection, AFCFileRef ref, std::uint64_t size) {
    if (!connection) return kAFCInvalidArgument;
    return CallAfc(connection, kOpFileSetSize, U64(ref) + U64(size));
}

std::int32_t AFCFileRefClose(AFCConnection* connection, AFCFileRef ref) {
    if (!connection) return kAFCInvalidArgument;
    return CallAfc(connection, kOpFileClose, U64(ref));
}

const char* AFCGetClientVersionString() {
    return "torvane-afc-1.0";
}

// ---- Property-list frames and the notification proxy ----

namespace {

// Unlike LinkSend, only one send is attempted; a partial send is reported as kAMDSendFailed.
std::int32_t SendFrame(const AMServiceSocket& socket, const PlistValue& message) {
    const std::string xml = message.toXml();
    if (xml.empty()) return kAMDInvalidArgument;
    const std::uint32_t length = static_cast<std::uint32_t>(xml.size());
    std::string frame(4, '\0');
    frame[0] = static_cast<char>((length >> 24) & 0xff);
    frame[1] = static_cast<char>((length >> 16) & 0xff);
    frame[2] = static_cast<char>((length >> 8) & 0xff);
    frame[3] = static_cast<char>(length & 0xff);
    frame += xml;
    std::size_t sent = 0;
    const std::int32_t status = AMServiceSend(socket, frame.data(), frame.size(), &sent);
    if (status != kAMDSuccess) return status;
    return sent == frame.size() ? kAMDSuccess : kAMDSendFailed;
}

// Reads exactly `size` bytes; waits in short slices so that a stop request ends it soon.
bool ReadExactly(const AMServiceSocket& socket, char* into, std::size_t size,
                 const std::stop_token& stop, bool idleAllowed) {
    std::size_t done = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (done < size) {
        if (stop.stop_requested()) return false;
        std::size_t got = 0;
        // Each receive waits at most 250 ms, so a stop request is noticed within about that time.
        const std::int32_t status = AMServiceReceive(socket, into + done, size - done, &got, 250);
        if (got > 0) {
            done += got;
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (status != kAMDReceiveTimeout) return false;  // the connection has ended
        // Nothing came: a quiet proxy is fine between frames, not inside one.
        if (!(idleAllowed && done == 0) &&
            std::chrono::steady_clock::now() - lastProgress >
                std::chrono::milliseconds(kDeviceReadTimeoutMs))
            return false;
    }
    return true;
}

void ListenLoop(const std::stop_token& stop, const AMServiceSocket& socket,
                AMDNotificationCallback callback, void* context, const RunLoopPoster& post) {
    while (!stop.stop_requested()) {
        unsigned char header[4];
        if (!ReadExactly(socket, reinterpret_cast<char*>(header), 4, stop, true)) return;
        const std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                                     (std::uint32_t(header[2]) << 8) | header[3];
        // A bad length ends the listener, since the next header's position in the stream is
        // unknown.
        if (length == 0 || length > kMaxServiceFrameBytes) {
            Log::Line(Log::Level::Error)
                << "notification proxy: refused a message of " << length << " bytes";
            return;
        }
        std::string body(length, '\0');
        if (!ReadExactly(socket, body.data(), length, stop, false)) return;
        Status parsed;
        const PlistValue message = PlistValue::parse(body.data(), body.size(), &parsed);
        if (!message) {
            Log::Error("notification proxy: refused a message, " + parsed.message());
            return;
        }
        const std::optional<std::string> command = message.stringFor("Command");
        // ProxyDeath ends the listener; other commands, and relays without a Name, are skipped.
        if (command == "ProxyDeath") return;
        if (command != "RelayNotification") continue;
        const std::optional<std::string> name = message.stringFor("Name");
        if (!name) continue;
        // The callback runs on the poster's loop, not on this thread; the name is copied into the
        // task.
        post([callback, context, name = *name] { callback(name, context); });
    }
}

}  // namespace

std::int32_t AMDListenForNotifications(const AMServiceSocket& socket, AMDNotificationCallback callback,
                                       void* context, RunLoopPoster post) {
    if (!socket || !callback || !post) return kAMDInvalidArgument;
    // A socket gets at most one listener; a second call succeeds without starting another thread.
    if (socket->listener.joinable()) return kAMDSuccess;
    socket->listener = std::jthread([socket = socket.get(), callback, context,
                                     post = std::move(post)](std::stop_token stop) {
        // The thread is joined by the connection's destructor, so the raw pointer outlives it;
        // a non-owning shared pointer lets the frame readers take the usual argument.
        const AMServiceSocket self(std::shared_ptr<ServiceConnection>{}, socket);
        ListenLoop(stop, self, callback, context, post);
    });
    return kAMDSuccess;
}

std::int32_t AMDObserveNotification(const AMServiceSocket& socket, const std::string& name) {
    PlistValue message = PlistValue::dictionary();
    message.set("Command", PlistValue::string("ObserveNotification"));
    message.set("Name", PlistValue::string(name));
    return SendFrame(socket, message);
}

std::int32_t AMDPostNotification(const AMServiceSocket& socket, const std::string& name,
                                 const PlistValue* userInfo) {
    PlistValue message = PlistValue::dictionary();
    message.set("Command", PlistValue::string("PostNotification"));
    message.set("Name", PlistValue::string(name));
    // UserInfo is copied into the message; a null pointer or a none value is left out.
    if (userInfo && *userInfo) message.set("UserInfo", *userInfo);
    return SendFrame(socket, message);
}

std::int32_t AMDShutdownNotificationProxy(const AMServiceSocket& socket) {
    if (!socket) return kAMDInvalidArgument;
    PlistValue message = PlistValue::dictionary();
    message.set("Command", PlistValue::string("Shutdown"));
    const std::int32_t status = SendFrame(socket, message);
    // The listener is stopped and joined whatever the Shutdown send returned; that send's status
    // is still the result.
    if (socket->listener.joinable()) {
        socket->listener.request_stop();
        socket->listener.join();
    }
    AMServiceClose(socket);
    return status;
}
