/*
 * Builds one JSON file per send kind from the record's existing and deleted lists and delivers it
 * to the companion applications on the first connected device. Build looks up the kind's row in
 * kFiles, whose builder walks both lists and, through FillAbsent, fills absent texts in the
 * records themselves; Text then prints it. SendToDevice::send takes the kinds in turn: it asks for
 * a device, writes the file into the working folder, and calls deliver for each target bundle,
 * which loads the companion library, makes the timestamped folder and copies the file.
 * sendToActualDevice reuses deliver for one file already written and one bundle.
 */
#include "ui/SendToDevice.h"

#include "common/Log.h"
#include "config/LanguageConfig.h"

#include "common/Clock.h"
#include "common/FileUtils.h"
#include "device/CompanionLibrary.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Calendar.h"
#include "records/CallLog.h"
#include "records/Contact.h"
#include "records/Note.h"
#include "records/SMS.h"
#include "records/WhatsApp.h"

#include <unicode/unistr.h>

#include <algorithm>

using nlohmann::ordered_json;

namespace SendFiles {

namespace {

// Fills an absent text of a record with the file's fill value, in the record itself, so that
// the screens and exports after the send show what was sent; present texts stay as they are.
struct FillAbsent {
    // The fill value is "" or " " depending on the field, so the JSON value is always a text,
    // never absent.
    const char* fill;
    void operator()(OptString& text) const {
        if (!text) text = std::string(fill);
    }
};

// Counts UTF-16 code units of the decoded text, not bytes: a two-byte "é" counts as 1, matching
// the positions reframeDate uses.
std::int32_t Units(const std::string& text) {
    return icu::UnicodeString::fromUTF8(text).length();
}

// Existing records come first, then deleted ones; null elements are removed so every builder can
// dereference each element without checking.
template <class R>
std::vector<std::shared_ptr<R>> Both(const SharedList<R>& existing, const SharedList<R>& deleted) {
    auto all = existing.snapshot();
    const auto more = deleted.snapshot();
    all.insert(all.end(), more.begin(), more.end());
    std::erase(all, nullptr);
    return all;
}

// Each record becomes its own conversation with exactly one message, even when several share a
// phone; name and phone are separate so a caller can pass the address as both.
ordered_json MessageEntry(const std::string& name, const std::string& phone, const std::string& date,
                          const std::string& type, const std::string& message) {
    ordered_json inner = ordered_json::object();
    inner["date"] = date;
    inner["type"] = type;
    inner["message"] = message;
    ordered_json entry = ordered_json::object();
    entry["name"] = name;
    entry["phone"] = phone;
    entry["messages"] = ordered_json::array({inner});
    return entry;
}

ordered_json Messages(BrimleyAppDelegate& r) {
    ordered_json list = ordered_json::array();
    for (const auto& m : Both(r.SMSContent, r.DeletedSMS)) {
        // A message missing any of these four fields is skipped outright rather than filled,
        // unlike every other kind.
        if (!m->Message() || !m->Address() || !m->Type() || !m->LocalTime()) continue;
        // The companion application reads the types the other way round.
        std::string type = "received";
        if (*m->Type() == "Received from") type = "sent";
        // A time shorter than 3 units is sent as " " without calling reframeDate; lengths 3 to 10
        // reach reframeDate, which also returns " " for them.
        const std::string date = Units(*m->LocalTime()) < 3 ? " " : *reframeDate(m->LocalTime());
        list.push_back(MessageEntry(*m->Address(), *m->Address(), date, type, *m->Message()));
    }
    return list;
}

ordered_json WhatsAppMessages(BrimleyAppDelegate& r) {
    ordered_json list = ordered_json::array();
    for (const auto& m : Both(r.WhatsAppContent, r.DeletedWhatsApp)) {
        // Each update call fills an absent value with "" in the record and returns the value after
        // that; an empty value is then sent as "unknown", so the record keeps "" while the file
        // says "unknown". The type of every WhatsApp entry is "send".
        const std::string name = *m->updateContactName(FillAbsent{""});
        const std::string phone = *m->updatePhoneNo(FillAbsent{""});
        const std::string date = *m->updateMessageDate(FillAbsent{""});
        const std::string text = *m->updatezText(FillAbsent{""});
        list.push_back(MessageEntry(name.empty() ? "unknown" : name, phone.empty() ? "unknown" : phone,
                                    date.empty() ? "unknown" : *reframeDate(date), "send", text));
    }
    return list;
}

ordered_json Calls(BrimleyAppDelegate& r) {
    ordered_json list = ordered_json::array();
    for (const auto& c : Both(r.CallLogContent, r.DeletedCallLog)) {
        ordered_json entry = ordered_json::object();
        entry["name"] = *c->updateContactName(FillAbsent{""});
        // Phone and time are filled with " " rather than "", so a missing time reaches reframeDate
        // as one unit and comes out as " ".
        entry["phone"] = *c->updateAddress(FillAbsent{" "});
        entry["date"] = *reframeDate(c->updateLocalTime(FillAbsent{" "}));
        entry["type"] = *c->updateCallType(FillAbsent{""});
        // The duration is sent as its decimal text, not a JSON number, keeping every value in the
        // file a string.
        entry["duration"] = std::to_string(c->CallDuration());
        list.push_back(std::move(entry));
    }
    return list;
}

ordered_json Contacts(BrimleyAppDelegate& r) {
    ordered_json list = ordered_json::array();
    for (const auto& c : Both(r.ContactContent, r.DeletedContact)) {
        // Two numbers are spread over four keys: home takes the first, or the second when the
        // first is empty; with no1 "" and no2 "5", home is "5", work "5", main "" and other "5".
        const std::string no1 = *c->updateContactNo1(FillAbsent{""});
        const std::string no2 = *c->updateContactNo2(FillAbsent{""});
        // The last name is filled in the record only; the file has no key for it.
        c->updateLastName(FillAbsent{""});
        ordered_json entry = ordered_json::object();
        entry["name"] = *c->updateFirstName(FillAbsent{""});
        // Keys the records cannot supply are sent as empty texts, so every entry carries the same
        // keys.
        entry["mobile"] = "";
        entry["iPhone"] = "";
        entry["home"] = !no1.empty() ? no1 : no2;
        entry["work"] = no2;
        entry["main"] = no1;
        entry["other"] = no2;
        entry["homeEmail"] = *c->updateEmailAddress1(FillAbsent{""});
        entry["workEmail"] = *c->updateEmailAddress2(FillAbsent{""});
        entry["otherEmail"] = *c->updateEmailAddress3(FillAbsent{""});
        entry["homePage"] = "";
        entry["company"] = "";
        entry["department"] = "";
        entry["jobTitle"] = "";
        entry["address"] = "";
        entry["note"] = *c->updateNote(FillAbsent{""});
        list.push_back(std::move(entry));
    }
    return list;
}

ordered_json Events(BrimleyAppDelegate& r) {
    ordered_json list = ordered_json::array();
    for (const auto& e : Both(r.CalendarContent, r.DeletedCalendar)) {
        ordered_json entry = ordered_json::object();
        // Absent fields are filled with " ", so a missing start or end date reaches reframeDate as
        // one unit and is sent as " ".
        entry["title"] = *e->updateSummary(FillAbsent{" "});
        entry["location"] = *e->updateLocation(FillAbsent{" "});
        entry["startsDate"] = *reframeDate(e->updateStartDate(FillAbsent{" "}));
        entry["endsDate"] = *reframeDate(e->updateEndDate(FillAbsent{" "}));
        entry["note"] = "";
        list.push_back(std::move(entry));
    }
    return list;
}

ordered_json NoteEntries(BrimleyAppDelegate& r) {
    ordered_json list = ordered_json::array();
    for (const auto& n : Both(r.NotesContent, r.DeletedNotes)) {
        const std::string title = *n->updateTitle(FillAbsent{""});
        const std::string summary = *n->updateSummary(FillAbsent{""});
        ordered_json entry = ordered_json::object();
        // A note without a creation date gets "" and that field of its record is left unchanged;
        // the longer of summary and title in UTF-16 units becomes the text, the title winning a
        // tie.
        entry["date"] = n->CreatedDate() ? *reframeDate(n->CreatedDate()) : std::string();
        entry["note"] = Units(summary) > Units(title) ? summary : title;
        list.push_back(std::move(entry));
    }
    return list;
}

// One row per kind: file name, top-level key, fallback no-device message and builder. Messages and
// WhatsApp share the key "conversation" and the same entry shape from MessageEntry.
struct FileOfKind {
    SendKind kind;
    const char* name;
    const char* key;
    const char* noDevice;
    ordered_json (*entries)(BrimleyAppDelegate&);
};

const FileOfKind kFiles[] = {
    {SendKind::Messages, "messages.json", "conversation", "No Device connected to send data", &Messages},
    {SendKind::CallHistory, "callhistory.json", "callhistory", "No Device connected to send data", &Calls},
    {SendKind::Contacts, "contacts.json", "contacts", "No device connected to send data", &Contacts},
    {SendKind::Calendar, "calendar.json", "calendar", "No device connected to send data", &Events},
    {SendKind::Notes, "notes.json", "notes", "No device connected to send data", &NoteEntries},
    {SendKind::WhatsApp, "whatsapp.json", "conversation", "No device connected to send data", &WhatsAppMessages},
};

// Linear search of kFiles; a kind without a row falls back to the first row (messages), so the
// result is never a dangling reference.
const FileOfKind& FileOf(SendKind kind) {
    for (const FileOfKind& file : kFiles)
        if (file.kind == kind) return file;
    return kFiles[0];
}

}  // namespace

// Slices by UTF-16 positions: year 0–3, month 5–6, day 8–9, time 11–15. tempSubString clips at the
// end, so a 13-unit text gives a time of units 11–12 only.
OptString reframeDate(const OptString& date) {
    if (!date) return std::nullopt;
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(*date);
    if (units.length() < 11) return std::string(" ");
    const auto part = [&](std::int32_t start, std::int32_t length) {
        std::string text;
        units.tempSubString(start, length).toUTF8String(text);
        return text;
    };
    return part(5, 2) + "-" + part(8, 2) + "-" + part(0, 4) + " " + part(11, 5);
}

// The result is a single-key object, e.g. Build(SendKind::Contacts) gives {"contacts": [...]};
// calling it changes the records through FillAbsent.
ordered_json Build(SendKind kind, BrimleyAppDelegate& record) {
    const FileOfKind& file = FileOf(kind);
    ordered_json top = ordered_json::object();
    top[file.key] = file.entries(record);
    return top;
}

std::string Text(const ordered_json& file) {
    return file.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* FileName(SendKind kind) {
    return FileOf(kind).name;
}

// The current language's text when the configuration has one, else the row's fixed message.
std::string NoDeviceMessage(SendKind kind) {
    return LanguageConfig::sharedObject().SendNoDeviceConnected().value_or(FileOf(kind).noDevice);
}

// A function-local static, so the returned reference stays valid; the order matches kFiles.
const std::vector<SendKind>& AllKinds() {
    static const std::vector<SendKind> kinds = {SendKind::Messages, SendKind::CallHistory, SendKind::Contacts,
                                                SendKind::Calendar, SendKind::Notes, SendKind::WhatsApp};
    return kinds;
}

}  // namespace SendFiles

SendToDevice::SendToDevice(Inputs inputs) : inputs_(std::move(inputs)) {}

// The live device's identifier wins; the backup's is used only when the live one is absent or
// empty.
std::string SendToDevice::AppFolder(const BrimleyAppDelegate& record) {
    OptString udid;
    if (const auto device = record.deviceInfo.get()) udid = device->UniqueDeviceID();
    if (!udid || udid->empty()) {
        const auto backup = record.deviceInfoBackup.get();
        udid = backup ? backup->UniqueDeviceID() : std::nullopt;
    }
    return "Documents/" + udid.value_or(std::string());
}

// Trailing slashes are stripped first, so a location ending in "Name/" gives "Name"; a location
// with no slash is used whole, since npos + 1 wraps to 0. The location is read only when a live
// device record exists.
std::string SendToDevice::DeviceName(const BrimleyAppDelegate& record) {
    const auto device = record.deviceInfo.get();
    const auto backup = record.deviceInfoBackup.get();
    std::string name = device ? device->DeviceName().value_or("") : "";
    if (name.empty() && backup) name = backup->DeviceName().value_or("");
    if (name.empty() && device) {
        std::string location = device->BackupLocation().value_or("");
        while (!location.empty() && location.back() == '/') location.pop_back();
        if (!location.empty()) name = location.substr(location.find_last_of('/') + 1);
    }
    return name;
}

// The configured identifier is appended only when set, non-empty, not "test" and not already
// listed, so no bundle is offered twice.
std::vector<std::string> SendToDevice::Targets() const {
    std::vector<std::string> targets = inputs_.record->bundleIdentifiers.get();
    const OptString& configured = inputs_.configuredBundle;
    if (configured && *configured != "test" && !configured->empty() &&
        std::find(targets.begin(), targets.end(), *configured) == targets.end())
        targets.push_back(*configured);
    return targets;
}

// A negative clock value is clamped to 0 before the cast, as converting a negative double to an
// unsigned type is undefined.
unsigned long long SendToDevice::NowSeconds() {
    return static_cast<unsigned long long>(std::max<double>(0.0, UnixSecondsOf(Clock::Now())));
}

bool SendToDevice::deliver(const std::string& path, const std::string& udid, const std::string& bundle,
                           const std::string& appFolder, const std::string& deviceName, unsigned long long seconds) {
    // With appFolder "Documents/abc", device name "Phone" and seconds 100, the folder is
    // "Documents/abc#Phone/100".
    const std::string folder = appFolder + "#" + deviceName + "/" + std::to_string(seconds);
    // The library is loaded on every delivery and the outcome stored, so libraryLoaded reports the
    // latest attempt; any result other than 1 counts as failure.
    libraryLoaded_ = LoadLIBMOBILE(inputs_.library.c_str()) == 1;
    if (!libraryLoaded_) return false;
    // Only a negative result ends the delivery; zero and positive results go on to the copy.
    if (copyFolder(folder.c_str(), udid.c_str(), bundle.c_str()) < 0) return false;
    // Only the file name is kept; a path without '/' is used whole, since npos + 1 is 0.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string destination = folder + "/" + name;
    return copyFile(path.c_str(), destination.c_str(), udid.c_str(), bundle.c_str()) == 0;
}

std::vector<SendToDevice::Delivery> SendToDevice::send(const std::vector<SendKind>& kinds,
                                                        const std::string& appFolder, std::stop_token stop,
                                                        const std::function<void(const Delivery&)>& afterEach) {
    std::vector<Delivery> deliveries;
    // Taken once, so every kind of this send lands in the same timestamped folder even if the send
    // spans several seconds.
    const unsigned long long started = NowSeconds();
    for (SendKind kind : kinds) {
        // Checked before each kind only; a kind already under way finishes.
        if (stop.stop_requested()) break;
        Delivery delivery;
        delivery.kind = kind;
        delivery.path = inputs_.folder + "/" + SendFiles::FileName(kind);
        // The device is asked for each kind, so a device unplugged midway marks the remaining
        // kinds noDevice while earlier results stay.
        const std::optional<std::string> udid = inputs_.firstDevice ? inputs_.firstDevice() : std::nullopt;
        if (!udid) {
            delivery.noDevice = true;
        } else {
            try {
                // Build changes the records before anything is written; a failed write leaves
                // targets empty and attempts no delivery.
                const std::string text = SendFiles::Text(SendFiles::Build(kind, *inputs_.record));
                delivery.written =
                    FileUtils().CreateFile(Bytes(text.begin(), text.end()), delivery.path);
                if (delivery.written)
                    for (const std::string& bundle : Targets()) {
                        delivery.targets.push_back(bundle);
                        if (deliver(delivery.path, *udid, bundle, appFolder, DeviceName(*inputs_.record), started))
                            delivery.reached.push_back(bundle);
                    }
            } catch (const std::exception& error) {
                // One type's failure ends that type only; the next one still goes.
                Log::Line(Log::Level::Warning)
                    << "send to device: " << SendFiles::FileName(kind) << ": " << error.what();
            }
        }
        // Stored whatever happened (delivered, refused, thrown or no device), giving one entry per
        // kind handled; afterEach sees the stored element.
        deliveries.push_back(delivery);
        if (afterEach) afterEach(deliveries.back());
    }
    return deliveries;
}

// Nothing is written here and only appIdentifier is targeted; a live device without a name gives a
// folder "<appFolder>#/<seconds>".
bool SendToDevice::sendToActualDevice(const std::string& path, const std::string& appFolder) {
    const std::optional<std::string> udid = inputs_.firstDevice ? inputs_.firstDevice() : std::nullopt;
    const std::string bundle = inputs_.record->appIdentifier.get();
    // The device is checked first: with a device but no identifier the warning says "no companion
    // identifier".
    if (!udid || bundle.empty()) {
        Log::Line(Log::Level::Warning) << "send to device: " << path << ": "
                                       << (udid ? "no companion identifier" : "no device");
        return false;
    }
    const auto device = inputs_.record->deviceInfo.get();
    const std::string deviceName = device ? device->DeviceName().value_or("") : "";
    return deliver(path, *udid, bundle, appFolder, deviceName, NowSeconds());
}
