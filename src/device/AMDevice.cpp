/*
 * Wraps one device handle of the MobileDevice library. It connects to the device, opens lockdown
 * sessions around requests, and makes the AFC directories and service proxies inside withSession.
 * The connected_ and insession_ flags track what is open, so each request closes only what it
 * opened. The text of the last failed step is kept in lasterror_. Most methods take mutex_, also
 * when called from within another method that holds it. After forgetDevice, or a failed connect,
 * the handle is gone and every step fails with kAMDNoDevice.
 */
#include "device/AMDevice.h"

#include "device/AFCDirectoryAccess.h"
#include "device/AMApplication.h"
#include "device/DeviceServices.h"

#include <cstdio>

std::shared_ptr<AMDevice> AMDevice::deviceFrom(const AMDeviceRef& handle) {
    return initWithDevice(handle, nullptr);
}

// Connects just long enough to read the name and identifier, then disconnects. When the connect
// fails, the reason goes to orBust (when one is given) and no device is returned.
std::shared_ptr<AMDevice> AMDevice::initWithDevice(const AMDeviceRef& handle, Status* orBust) {
    std::shared_ptr<AMDevice> device(new AMDevice(handle));
    if (!device->deviceConnect()) {
        if (orBust) *orBust = Status::IOError(device->lasterror().value_or("the device cannot be connected"));
        // With the handle dropped first, the destructor's applicationWillTerminate returns at once
        // instead of closing a connection that never opened.
        device->device_.reset();
        return nullptr;
    }
    // Read without a session: a device that does not trust this computer still answers them.
    device->deviceName_ = AMDeviceCopyValue(handle, nullptr, "DeviceName").asString();
    device->udid_ = AMDeviceCopyValue(handle, nullptr, "UniqueDeviceID").asString();
    // A lockdownd that does not answer still leaves the identifier the multiplexer gave.
    if (!device->udid_)
        if (std::string announced = AMDeviceCopyDeviceIdentifier(handle); !announced.empty())
            device->udid_ = std::move(announced);
    device->deviceDisconnect();
    return device;
}

AMDevice::AMDevice(AMDeviceRef handle) : device_(std::move(handle)) {}

AMDevice::~AMDevice() {
    // Closes any open session before the connection still open, so a dropped device leaves neither
    // behind.
    applicationWillTerminate();
}

void AMDevice::applicationWillTerminate() {
    std::lock_guard lock(mutex_);
    if (!device_) return;
    if (insession_) stopSession();
    if (connected_) deviceDisconnect();
}

void AMDevice::clearLastError() {
    setLastError(std::nullopt);
}

void AMDevice::setLastError(OptString text) {
    std::lock_guard lock(mutex_);
    lasterror_ = std::move(text);
}

// Every connect, disconnect and session step passes through here. Status 0 clears the last error;
// anything else records it. For example, -1 from "AMDeviceConnect" gives "AMDeviceConnect failed:
// ffffffff". Text longer than the 160-byte buffer is cut short by snprintf.
bool AMDevice::checkStatus(std::int32_t status, const char* from) {
    if (status == 0) {
        clearLastError();
        return true;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s failed: %x", from, static_cast<unsigned>(status));
    setLastError(std::string(text));
    return false;
}

bool AMDevice::isDevice(const AMDeviceRef& handle) const {
    std::lock_guard lock(mutex_);
    // A forgotten device matches no handle, not even a null one.
    return device_ && device_ == handle;
}

// Drops the handle without disconnecting and clears both flags, so later steps fail with
// kAMDNoDevice and the destructor does nothing.
void AMDevice::forgetDevice() {
    std::lock_guard lock(mutex_);
    device_.reset();
    connected_ = false;
    insession_ = false;
}

// Null when there is no handle or the service does not start; unlike the steps below, this leaves
// the last error untouched.
AMServiceSocket AMDevice::_startService(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!device_) return nullptr;
    AMServiceSocket socket;
    if (AMDeviceStartService(device_, name, &socket) != 0) return nullptr;
    return socket;
}

bool AMDevice::deviceConnect() {
    std::lock_guard lock(mutex_);
    // Without a handle the status is kAMDNoDevice, so a missing device is recorded as a failure
    // like any other.
    if (!checkStatus(device_ ? AMDeviceConnect(device_) : kAMDNoDevice, "AMDeviceConnect")) return false;
    connected_ = true;
    return true;
}

bool AMDevice::deviceDisconnect() {
    std::lock_guard lock(mutex_);
    if (!checkStatus(device_ ? AMDeviceDisconnect(device_) : kAMDNoDevice, "AMDeviceDisconnect"))
        return false;
    connected_ = false;
    return true;
}

bool AMDevice::startSession() {
    std::lock_guard lock(mutex_);
    if (!checkStatus(device_ ? AMDeviceStartSession(device_) : kAMDNoDevice, "AMDeviceStartSession"))
        return false;
    insession_ = true;
    return true;
}

bool AMDevice::stopSession() {
    std::lock_guard lock(mutex_);
    if (!checkStatus(device_ ? AMDeviceStopSession(device_) : kAMDNoDevice, "AMDeviceStopSession"))
        return false;
    insession_ = false;
    return true;
}

// Opens a connection and a session only when none is open, and closes only what it opened, session
// first. A caller that already holds a session therefore keeps it. The result is empty when there
// is no handle or either opening step fails.
PlistValue AMDevice::deviceValueForKey(const std::string& key, const char* domain) {
    std::lock_guard lock(mutex_);
    if (!device_) return {};
    bool openedConnection = false;
    bool openedSession = false;
    if (!connected_) {
        if (!deviceConnect()) return {};
        openedConnection = true;
    }
    if (!insession_) {
        if (!startSession()) {
            // The session's failure is what the caller is told, not the closing step's success.
            const OptString failure = lasterror();
            if (openedConnection) deviceDisconnect();
            setLastError(failure);
            return {};
        }
        openedSession = true;
    }
    // An empty key is passed as a null key, the form allDeviceValuesForDomain uses to read a whole
    // domain.
    PlistValue value = AMDeviceCopyValue(device_, domain, key.empty() ? nullptr : key.c_str());
    if (openedSession) stopSession();
    if (openedConnection) deviceDisconnect();
    return value;
}

PlistValue AMDevice::allDeviceValuesForDomain(const char* domain) {
    return deviceValueForKey(std::string(), domain);
}

OptString AMDevice::productType() {
    return deviceValueForKey("ProductType").asString();
}
OptString AMDevice::deviceClass() {
    return deviceValueForKey("DeviceClass").asString();
}
OptString AMDevice::serialNumber() {
    return deviceValueForKey("SerialNumber").asString();
}

std::string AMDevice::description() const {
    // With no name read, this gives "AMDevice('(null)')".
    return "AMDevice('" + deviceName().value_or("(null)") + "')";
}

// Always connects and starts a session, and always closes both after the work. Returns false only
// when the device is missing or an opening step fails. The work's own outcome travels through its
// captures and lasterror.
template <class Work>
bool AMDevice::withSession(Work work) {
    std::lock_guard lock(mutex_);
    if (!device_ || !deviceConnect()) return false;
    if (!startSession()) {
        const OptString failure = lasterror();
        deviceDisconnect();
        setLastError(failure);
        return false;
    }
    work();
    // Keep the work's failure text: the closing steps clear it on success.
    const OptString failure = lasterror();
    stopSession();
    deviceDisconnect();
    // Restored only when the work left a failure. Otherwise the closing steps' own result stands.
    if (failure) setLastError(failure);
    return true;
}

std::unique_ptr<AFCMediaDirectory> AMDevice::newAFCMediaDirectory() {
    std::unique_ptr<AFCMediaDirectory> made;
    // Null when no session opened or the directory could not be made.
    withSession([&] { made = AFCMediaDirectory::initWithAMDevice(*this); });
    return made;
}

std::unique_ptr<AFCCrashLogDirectory> AMDevice::newAFCCrashLogDirectory() {
    std::unique_ptr<AFCCrashLogDirectory> made;
    withSession([&] { made = AFCCrashLogDirectory::initWithAMDevice(*this); });
    return made;
}

std::unique_ptr<AFCRootDirectory> AMDevice::newAFCRootDirectory() {
    std::unique_ptr<AFCRootDirectory> made;
    withSession([&] { made = AFCRootDirectory::initWithAMDevice(*this); });
    return made;
}

std::unique_ptr<AFCApplicationDirectory> AMDevice::newAFCApplicationDirectory(const std::string& bundleId) {
    std::unique_ptr<AFCApplicationDirectory> made;
    withSession([&] { made = AFCApplicationDirectory::initWithAMDevice(*this, bundleId); });
    return made;
}

std::unique_ptr<AMInstallationProxy> AMDevice::newAMInstallationProxyWithDelegate(
    AMInstallationProxyDelegate* delegate) {
    std::unique_ptr<AMInstallationProxy> made;
    withSession([&] { made = AMInstallationProxy::initWithAMDevice(*this); });
    // The delegate is set only on a proxy that was made, and only after its session has closed.
    if (made) made->setDelegate(delegate);
    return made;
}

std::unique_ptr<AMNotificationProxy> AMDevice::newAMNotificationProxy(RunLoopPoster mainLoop) {
    std::unique_ptr<AMNotificationProxy> made;
    withSession([&] { made = AMNotificationProxy::initWithAMDevice(*this, std::move(mainLoop)); });
    return made;
}

std::unique_ptr<AMSpringboardServices> AMDevice::newAMSpringboardServices() {
    std::unique_ptr<AMSpringboardServices> made;
    withSession([&] { made = AMSpringboardServices::initWithAMDevice(*this); });
    return made;
}

std::unique_ptr<AMSyslogRelay> AMDevice::newAMSyslogRelay(AMSyslogRelayListener* listener, RunLoopPoster mainLoop) {
    std::unique_ptr<AMSyslogRelay> made;
    withSession([&] { made = AMSyslogRelay::initWithAMDevice(*this, listener, std::move(mainLoop)); });
    return made;
}

std::unique_ptr<AMFileRelay> AMDevice::newAMFileRelay() {
    std::unique_ptr<AMFileRelay> made;
    withSession([&] { made = AMFileRelay::initWithAMDevice(*this); });
    return made;
}

std::unique_ptr<AMMobileSync> AMDevice::newAMMobileSync() {
    std::unique_ptr<AMMobileSync> made;
    withSession([&] { made = AMMobileSync::initWithAMDevice(*this); });
    return made;
}

// Absent both when no session opens and when the lookup call fails; in the second case the failure
// text stays in lasterror.
std::optional<PlistValue> AMDevice::lookupApplications() {
    std::optional<PlistValue> result;
    const bool ran = withSession([&] {
        PlistValue lookup;
        // device_ is read directly here, because withSession has just opened a session on it while
        // holding mutex_.
        if (checkStatus(AMDeviceLookupApplications(device_, nullptr, &lookup),
                        "AMDeviceLookupApplications"))
            result = std::move(lookup);
    });
    if (!ran) return std::nullopt;
    return result;
}

std::optional<std::vector<std::shared_ptr<const AMApplication>>> AMDevice::installedApplications() {
    const std::optional<PlistValue> lookup = lookupApplications();
    if (!lookup) return std::nullopt;
    std::vector<std::shared_ptr<const AMApplication>> result;
    for (const std::string& id : lookup->keys()) {
        const PlistValue info = lookup->get(id);
        // Only entries whose ApplicationType is "User" are kept.
        if (info.stringFor("ApplicationType") == "User")
            result.push_back(std::make_shared<const AMApplication>(info));
    }
    return result;
}

std::shared_ptr<const AMApplication> AMDevice::installedApplicationWithId(const std::string& bundleId) {
    const std::optional<PlistValue> lookup = lookupApplications();
    // Unlike installedApplications, this applies no ApplicationType filter: any id the lookup
    // lists is returned.
    if (!lookup || !lookup->has(bundleId)) return nullptr;
    return std::make_shared<const AMApplication>(lookup->get(bundleId));
}

OptString AMDevice::udid() const {
    // Each accessor copies its field under mutex_, so a reader on another thread never sees a text
    // that is half written.
    std::lock_guard lock(mutex_);
    return udid_;
}
OptString AMDevice::deviceName() const {
    std::lock_guard lock(mutex_);
    return deviceName_;
}
OptString AMDevice::lasterror() const {
    std::lock_guard lock(mutex_);
    return lasterror_;
}
bool AMDevice::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}
bool AMDevice::insession() const {
    std::lock_guard lock(mutex_);
    return insession_;
}
