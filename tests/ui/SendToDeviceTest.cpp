// The files sent to the companion application, and the send-to-device wizard against the
// device simulator: the companion application present and absent, no device, and a device that
// leaves during the send.
#include "UiFixture.h"
#include "UiTestSupport.h"
#include "device/DeviceTestSupport.h"
#include "device/MobileDeviceAccess.h"
#include "records/Calendar.h"
#include "records/CallLog.h"
#include "records/Contact.h"
#include "records/Note.h"
#include "records/SMS.h"
#include "records/WhatsApp.h"
#include "support/DeviceSimulator.h"
#include "device/CompanionLibrary.h"
#include "ui/MainMenu.h"
#include "ui/SendToDevice.h"
#include "ui/TransferWindows.h"

#include <atomic>
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <set>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace {

// Tests the JSON files built for the companion app and the send-to-device wizard that delivers
// them into a simulated phone. One DeviceSimulator and one UiFixture are shared by every test
// slot, and QtTest runs the private slots in the order they are declared, so each slot relies on
// the device state left by the ones before it. initTestCase points device access at the simulator
// first. The wizard test attaches the phone that later slots reuse. The failure cases clear its
// apps, and the departing-device case detaches it before the no-device case runs. openWizard
// installs a hook that points the send at a temporary folder, and containerFiles reads back what
// arrived on the phone.
constexpr const char* kUdid = "a1a2a3a4a5a6a7a8a9a0a1a2a3a4a5a6a7a8a9a0";
// Used both as the key of the simulated app whose container receives the files and as the record's
// appIdentifier that sendToActualDevice must match.
constexpr const char* kCompanion = "Quorran.Retrieve";

std::shared_ptr<SMS> Sms(OptString address, OptString text, OptString type, OptString time) {
    auto m = std::make_shared<SMS>();
    m->setAddress(std::move(address));
    m->setMessage(std::move(text));
    m->setType(std::move(type));
    m->setLocalTime(std::move(time));
    return m;
}

// Builds one kind's JSON from the record and renders it as text, so whole files can be compared
// and a second build can be checked against the first.
std::string Text(SendKind kind, BrimleyAppDelegate& record) {
    return SendFiles::Text(SendFiles::Build(kind, record));
}

// Reads in binary mode, so the bytes compare exactly with the node data copied out of the
// simulated container.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

class SendToDeviceTest : public QObject {
    Q_OBJECT
    DeviceSimulator simulator;
    // Declared after simulator, so it is constructed after it and destroyed before it;
    // cleanupTestCase also drops the application earlier than that.
    UiFixture f;
    // Local folder the send writes its files into; tests compare each container file with the file
    // of the same name here.
    QTemporaryDir folder;

    // The fixture application's main window; every wizard in these tests is opened from it.
    MainMenu& w() { return f.application->window(); }

    // The files the companion application holds, by path below its container.
    std::map<std::string, std::string> containerFiles() {
        // std::map keeps the paths sorted, so files.begin() is always the lexicographically first
        // path.
        std::map<std::string, std::string> files;
        // Only File nodes are kept; directory nodes are skipped, so an empty map means no file
        // arrived at all.
        simulator.withDevice(kUdid, [&](SimulatedDevice& d) {
            for (const auto& [path, node] : d.apps[kCompanion].container.nodes)
                if (node.kind == SimulatedFileTree::Node::Kind::File) files[path] = node.data;
        });
        return files;
    }

    // `library`: where the companion library is looked for; none: where the program finds it.
    AppWindowController* openWizard(std::function<void(const SendToDevice::Delivery&)> afterEach = {},
                                    std::optional<std::string> library = std::string(TORVANE_COMPANION_BUILD)) {
        // The lambda captures afterEach and library by value, so the hook stays valid after
        // openWizard returns. library is written only when given, which lets std::nullopt keep the
        // program's own library lookup.
        w().adjustSendServices = [this, afterEach, library](AppWindowController::Services& s) {
            if (library) s.library = *library;
            s.folder = folder.path().toStdString();
            s.configuredBundle = std::string("test");
            s.afterEach = afterEach;
        };
        // The hook is set before sendToApp, so the wizard that opens already has it in place.
        w().sendToApp();
        return w().sendWizard();
    }

    // The later checks rely on these values: one SMS, two deleted SMS (one of them without an
    // address), one call, a contact with only ContactNo2, a note whose summary is longer than its
    // title, an empty WhatsApp message, and the device name.
    void fillRecords() {
        BrimleyAppDelegate& r = f.record;
        // Its type "Received from" comes out as "sent" in the messages file, while "Sent to" comes
        // out as "received".
        r.SMSContent.replace({Sms("+4915112345", "Hi <b>there</b>", "Received from", "2016-11-02 09:45:13")});
        r.DeletedSMS.replace({Sms("+4915112345", "gone", "Sent to", "2016-11-01 08:00:00"),
                              Sms(std::nullopt, "no address", "Sent to", "2016-11-01 08:00:00")});
        auto call = std::make_shared<CallLog>();
        call->setAddress(std::string("+4915112345"));
        call->setContactName(std::string("Anna"));
        call->setLocalTime(std::string("2016-11-02 09:45:13"));
        call->setCallType(std::string("Incoming Call"));
        // The duration 75 is written to the call history file as the string "75".
        call->setCallDuration(75);
        r.CallLogContent.replace({call});
        auto contact = std::make_shared<Contact>();
        contact->setFirstName(std::string("Anna"));
        // The only number on the contact; the contacts file writes it under home, work and other.
        contact->setContactNo2(std::string("+4915112345"));
        r.ContactContent.replace({contact});
        auto note = std::make_shared<Note>();
        note->setTitle(std::string("Short"));
        note->setSummary(std::string("A summary that is longer than its title."));
        note->setCreatedDate(std::string("2016-11-02 09:45:13"));
        r.NotesContent.replace({note});
        // A message with no values at all; the file fills its fields with "unknown".
        r.WhatsAppContent.replace({std::make_shared<WhatsApp>()});
        auto device = std::make_shared<DeviceInfo>();
        device->setUniqueDeviceID(std::string(kUdid));
        device->setDeviceName(std::string("Anna's iPhone"));
        r.deviceInfo.set(device);
    }

private slots:
    // The multiplexer must point at the simulator's socket before the fixture starts, so that the
    // program's device access reaches the simulator.
    void initTestCase() {
        PointMultiplexerAt(simulator.socketPath());
        f.start(std::nullopt, true);
        fillRecords();
    }

    void datesAreSentAsMonthDayYearHourMinute() {
        using SendFiles::reframeDate;
        // Examples: "2016-11-02 09:45:13" becomes "11-02-2016 09:45", and "2016-11-02 09" becomes
        // "11-02-2016 09". A date with no time, and an empty string, both give " ". std::nullopt
        // stays absent.
        QCOMPARE(reframeDate(std::string("2016-11-02 09:45:13")), OptString("11-02-2016 09:45"));
        QCOMPARE(reframeDate(std::string("2016-11-02")), OptString(" "));
        QCOMPARE(reframeDate(std::string("")), OptString(" "));
        QCOMPARE(reframeDate(std::nullopt), OptString());
        QCOMPARE(reframeDate(std::string("2016-11-02 09")), OptString("11-02-2016 09"));
    }

    // Both conversations share one phone number yet stay separate entries: the first comes from
    // SMSContent and the second from DeletedSMS. HTML in a message is kept as it is.
    void messagesFileAsTheCompanionReadsIt() {
        const std::string expected =
            "{\n"
            "  \"conversation\": [\n"
            "    {\n"
            "      \"name\": \"+4915112345\",\n"
            "      \"phone\": \"+4915112345\",\n"
            "      \"messages\": [\n"
            "        {\n"
            "          \"date\": \"11-02-2016 09:45\",\n"
            "          \"type\": \"sent\",\n"
            "          \"message\": \"Hi <b>there</b>\"\n"
            "        }\n"
            "      ]\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"+4915112345\",\n"
            "      \"phone\": \"+4915112345\",\n"
            "      \"messages\": [\n"
            "        {\n"
            "          \"date\": \"11-01-2016 08:00\",\n"
            "          \"type\": \"received\",\n"
            "          \"message\": \"gone\"\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}";
        // The file is compared as a whole, which checks the key order and the two-space
        // indentation.
        QCOMPARE(Text(SendKind::Messages, f.record), expected);
        // The records keep their own types; a second file is the same.
        QCOMPARE(f.record.SMSContent.snapshot()[0]->Type(), OptString("Received from"));
        QCOMPARE(Text(SendKind::Messages, f.record), expected);
    }

    void everyFileKeepsItsKeysAndFills() {
        // Build returns a JSON object under one top key per kind: "callhistory", "contacts",
        // "notes", "conversation" or "calendar".
        const auto calls = SendFiles::Build(SendKind::CallHistory, f.record)["callhistory"];
        QCOMPARE(calls.size(), std::size_t{1});
        // The compact dump shows the key order; the numeric duration is written as a string.
        QCOMPARE(calls[0].dump(), std::string(R"({"name":"Anna","phone":"+4915112345","date":"11-02-2016 09:45","type":"Incoming Call","duration":"75"})"));
        const auto contacts = SendFiles::Build(SendKind::Contacts, f.record)["contacts"];
        // Every field the contact lacks is written as "", and the one stored number fills home,
        // work and other.
        QCOMPARE(contacts[0].dump(),
                 std::string(R"({"name":"Anna","mobile":"","iPhone":"","home":"+4915112345","work":"+4915112345","main":"","other":"+4915112345","homeEmail":"","workEmail":"","otherEmail":"","homePage":"","company":"","department":"","jobTitle":"","address":"","note":""})"));
        QCOMPARE(SendFiles::Build(SendKind::Notes, f.record)["notes"][0].dump(),
                 std::string(R"({"date":"11-02-2016 09:45","note":"A summary that is longer than its title."})"));
        // A WhatsApp message without any value is still sent.
        QCOMPARE(SendFiles::Build(SendKind::WhatsApp, f.record)["conversation"][0].dump(),
                 std::string(R"({"name":"unknown","phone":"unknown","messages":[{"date":"unknown","type":"send","message":""}]})"));
        // No events: the key with an empty array.
        QCOMPARE(Text(SendKind::Calendar, f.record), std::string("{\n  \"calendar\": []\n}"));
    }

    // Uses a fresh record, not the fixture's, because building the files writes fill values back
    // into the record objects.
    void absentFieldsAreFilledInTheRecordsThemselves() {
        BrimleyAppDelegate record;
        auto message = std::make_shared<WhatsApp>();
        auto call = std::make_shared<CallLog>();
        call->setContactName(std::string("Anna"));
        auto contact = std::make_shared<Contact>();
        contact->setContactNo1(std::nullopt);
        contact->setContactNo2(std::string("+4915112345"));
        auto event = std::make_shared<Calendar>();
        auto note = std::make_shared<Note>();
        note->setTitle(std::string("kept"));
        auto sms = Sms(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        // The records are spread over live and deleted lists, so both kinds of list are shown to
        // feed the files.
        record.DeletedWhatsApp.replace({message});
        record.CallLogContent.replace({call});
        record.DeletedContact.replace({contact});
        record.CalendarContent.replace({event});
        record.NotesContent.replace({note});
        record.SMSContent.replace({sms});
        std::vector<std::string> first;
        // Keeps every kind's first text so it can be compared with a second build at the end of
        // the test.
        for (SendKind kind : SendFiles::AllKinds()) first.push_back(Text(kind, record));

        // Each absent text holds the file's fill value now; present ones are unchanged.
        const OptString empty = std::string(), blank = std::string(" ");
        // A WhatsApp message is filled with "" in the record, even though its file shows
        // "unknown".
        QCOMPARE(message->ContactName(), empty);
        QCOMPARE(message->PhoneNo(), empty);
        QCOMPARE(message->MessageDate(), empty);
        QCOMPARE(message->zText(), empty);
        QCOMPARE(call->ContactName(), OptString("Anna"));
        // A call's missing address and time are filled with " ", while its missing type is filled
        // with "".
        QCOMPARE(call->Address(), blank);
        QCOMPARE(call->LocalTime(), blank);
        QCOMPARE(call->CallType(), empty);
        // Each of these seven contact texts is filled with "".
        for (const OptString& text : {contact->FirstName(), contact->LastName(), contact->ContactNo1(),
                                      contact->EmailAddress1(), contact->EmailAddress2(),
                                      contact->EmailAddress3(), contact->Note()})
            QCOMPARE(text, empty);
        QCOMPARE(contact->ContactNo2(), OptString("+4915112345"));
        // Texts the file does not fill stay absent.
        QCOMPARE(contact->MiddleName(), OptString());
        // All four absent event texts are filled with " ".
        for (const OptString& text : {event->Summary(), event->Location(), event->StartDate(), event->EndDate()})
            QCOMPARE(text, blank);
        QCOMPARE(event->Description(), OptString());
        QCOMPARE(note->Title(), OptString("kept"));
        QCOMPARE(note->Summary(), empty);
        // The title stays, the summary becomes "", and the created date stays absent.
        QCOMPARE(note->CreatedDate(), OptString());
        // A message left out of its file is not filled.
        QCOMPARE(sms->Address(), OptString());
        // A second send gives the same files.
        for (std::size_t i = 0; i < SendFiles::AllKinds().size(); ++i)
            QCOMPARE(Text(SendFiles::AllKinds()[i], record), first[i]);
    }

    // The title and summary have the same length (5 each), so the title is used. The calendar
    // summary holds two bytes that are not valid UTF-8.
    void equalTitleAndSummaryAndBrokenTexts() {
        BrimleyAppDelegate record;
        auto note = std::make_shared<Note>();
        note->setTitle(std::string("12345"));
        note->setSummary(std::string("abcde"));
        auto event = std::make_shared<Calendar>();
        event->setSummary(std::string("bad \xff\xfe bytes"));
        record.NotesContent.replace({note});
        record.DeletedCalendar.replace({event});
        QCOMPARE(SendFiles::Build(SendKind::Notes, record)["notes"][0]["note"].get<std::string>(), std::string("12345"));
        const std::string calendar = Text(SendKind::Calendar, record);
        // Each bad byte is written as the same three-byte sequence, and the event's summary
        // appears under "title".
        QVERIFY(calendar.find("\"title\": \"bad \xef\xbf\xbd\xef\xbf\xbd bytes\"") != std::string::npos);
        // An absent location and start date are written as " ".
        QVERIFY(calendar.find("\"location\": \" \"") != std::string::npos);
        QVERIFY(calendar.find("\"startsDate\": \" \"") != std::string::npos);
    }

    // Targets begins with the record's bundle identifiers. A configured "test", or an identifier
    // already in the list, adds nothing, while any other identifier is appended last.
    void targetsAndNamesOfTheDelivery() {
        BrimleyAppDelegate record;
        record.bundleIdentifiers.set({"QW3R8TZ5XK", "Quorran.Retrieve"});
        const auto targets = [&](OptString configured) {
            SendToDevice::Inputs inputs;
            inputs.record = &record;
            inputs.configuredBundle = std::move(configured);
            return SendToDevice(inputs).Targets();
        };
        const std::vector<std::string> known = {"QW3R8TZ5XK", "Quorran.Retrieve"};
        QCOMPARE(targets(std::string("test")), known);
        QCOMPARE(targets(std::string("Quorran.Retrieve")), known);
        QCOMPARE(targets(std::string("com.example.other")),
                 (std::vector<std::string>{"QW3R8TZ5XK", "Quorran.Retrieve", "com.example.other"}));
        // An empty live identifier or name falls back to the backup's, then to the folder's name.
        auto live = std::make_shared<DeviceInfo>();
        live->setUniqueDeviceID(std::string(""));
        live->setDeviceName(std::string(""));
        // The trailing slash is ignored: the last folder name "0000abcd" is what DeviceName falls
        // back to.
        live->setBackupLocation(std::string("/backups/0000abcd/"));
        auto backup = std::make_shared<DeviceInfo>();
        backup->setUniqueDeviceID(std::string("backup-udid"));
        record.deviceInfo.set(live);
        record.deviceInfoBackup.set(backup);
        // The live UDID is empty, so the backup's UDID is used.
        QCOMPARE(SendToDevice::AppFolder(record), std::string("Documents/backup-udid"));
        QCOMPARE(SendToDevice::DeviceName(record), std::string("0000abcd"));
        backup->setDeviceName(std::string("Backup Phone"));
        // A backup name, once set, takes precedence over the folder name.
        QCOMPARE(SendToDevice::DeviceName(record), std::string("Backup Phone"));
        record.deviceInfoBackup.set(nullptr);
        // With no backup and an empty live UDID, nothing follows "Documents/".
        QCOMPARE(SendToDevice::AppFolder(record), std::string("Documents/"));
    }

    void theWizardSendsEveryFileToTheCompanionApp() {
        SimulatedDevice phone = TestPhone(kUdid);
        // Gives the companion app an identifier and the type "User", so the device lists it as an
        // installed user app.
        phone.apps[kCompanion].info = {{"CFBundleIdentifier", kCompanion}, {"ApplicationType", "User"}};
        simulator.attach(std::move(phone));
        // Waits up to 20 seconds for the program's device access to report the attached phone.
        QVERIFY(WaitFor([&] { return f.record.MobileDevice.get() && !f.record.MobileDevice.get()->devices().empty(); }, 20000));
        fillRecords();
        // std::nullopt leaves services.library untouched, so the program's own lookup finds the
        // library.
        AppWindowController* wizard = openWizard({}, std::nullopt);  // the library where the program finds it
        QVERIFY(wizard && !wizard->boxStep1->isHidden() && wizard->boxStep3->isHidden());
        // next1 derives appFolder from the live UDID, giving "Documents/" followed by kUdid.
        wizard->next1();
        QCOMPARE(wizard->appFolder, std::string("Documents/") + kUdid);
        QVERIFY(!wizard->boxStep3->isHidden() && wizard->boxStep1->isHidden());
        wizard->btnBack->click();
        QVERIFY(!wizard->boxStep1->isHidden() && wizard->boxStep3->isHidden());
        // The other steps as their tables have them: back1 leaves step 3 as it is.
        wizard->next2();
        QVERIFY(!wizard->boxStep3->isHidden() && wizard->boxStep1->isHidden() && wizard->boxStep2->isHidden());
        wizard->back1();
        QVERIFY(!wizard->boxStep1->isHidden() && !wizard->boxStep3->isHidden() && wizard->boxStep4->isHidden());
        wizard->back2();
        wizard->next1();
        wizard->cell1->setChecked(true);
        // A QPointer is used because the wizard may be deleted once it closes.
        QPointer<AppWindowController> open(wizard);
        QStringList said;
        // Answers the next message box and keeps its texts, which are checked once the send has
        // ended.
        AnswerNextMessageBoxKeeping(&said);
        wizard->send();
        // The progress step shows as soon as send is called, before any file has been delivered.
        QVERIFY(!wizard->boxStep4->isHidden() && !wizard->progress->isHidden() && wizard->boxStep3->isHidden());
        QVERIFY(WaitFor([&] { return open->sendFinished(); }, 60000));
        QVERIFY(!open->isVisible());
        // Six files in the order of the send, all in the one folder of this send on the device.
        const auto files = containerFiles();
        QCOMPARE(files.size(), std::size_t{6});
        std::set<std::string> folders;
        for (const auto& [path, contents] : files) {
            // Each path starts with "/Documents/", the UDID, "#", the device name and "/", which
            // is the folder for this send.
            QVERIFY2(path.rfind(std::string("/Documents/") + kUdid + "#Anna's iPhone/", 0) == 0, path.c_str());
            const std::string name = path.substr(path.find_last_of('/') + 1);
            folders.insert(path.substr(0, path.find_last_of('/')));
            // Each file on the phone matches, byte for byte, the local file with the same name.
            QCOMPARE(contents, ReadFile(folder.filePath(QString::fromStdString(name)).toStdString()));
        }
        QCOMPARE(folders.size(), std::size_t{1});
        QCOMPARE(files.begin()->second.empty(), false);
        QVERIFY(f.saw("button Send"));
        // Said in words, then the rating under a heading that says what was done.
        LanguageConfig& texts = LanguageConfig::sharedObject();
        // The first text is the success message, and the second lists the sent files,
        // contacts.json among them.
        QVERIFY(WaitFor([&] { return !said.isEmpty(); }, 5000));
        QCOMPARE(said.value(0), QString::fromStdString(texts.SendSucceeded().value_or("-")));
        QVERIFY(said.value(1).contains(QStringLiteral("contacts.json")));
        QVERIFY(WaitFor([&] { return w().openDialog("StarFeedbackWindow") != nullptr; }, 5000));
        auto* rating = static_cast<StarFeedbackWindow*>(w().openDialog("StarFeedbackWindow"));
        QCOMPARE(rating->completeLabel->text(), QString::fromStdString(texts.SendComplete().value_or("-")));
        // Closed here, so the failure test finds no leftover rating that is still visible.
        rating->close();
    }

    // The program finds the companion library wherever it runs from: the one the environment
    // names, else beside the program, under its install prefix or in the build tree it was
    // built in.
    void theCompanionLibraryIsFoundWhereTheProgramRuns() {
        // The environment is read, never changed: the program's threads read it too.
        if (!qEnvironmentVariableIsEmpty("TORVANE_COMPANION_LIBRARY"))
            QSKIP("TORVANE_COMPANION_LIBRARY names a library for this run");
        // Both checks hold only while the environment variable is unset, which the skip above
        // ensures.
        const std::vector<std::string> places = CompanionLibraryPlaces();
        const std::string program = QCoreApplication::applicationDirPath().toStdString();
        QVERIFY(std::find(places.begin(), places.end(), program + "/libtorvane-companion.so") != places.end());
        QVERIFY(std::find_if(places.begin(), places.end(), [&](const std::string& place) {
                    return place.ends_with("/torvane/libtorvane-companion.so") &&
                           place.rfind(std::filesystem::path(program).parent_path().string(), 0) == 0;
                }) != places.end());
        // With the variable unset, the path the program resolves is the build-tree library.
        QCOMPARE(CompanionLibraryPath(), std::string(TORVANE_COMPANION_BUILD));
        // A library path given as the argument is tried before every default place, while an empty
        // argument changes nothing.
        QCOMPARE(CompanionLibraryPlaces("/elsewhere/libtorvane-companion.so").front(),
                 std::string("/elsewhere/libtorvane-companion.so"));
        QCOMPARE(CompanionLibraryPlaces("").front(), places.front());
    }

    void oneFileGoesToTheRecordsOwnCompanionAppOnly() {
        // Empties the container, so the counts below include only files sent in this test.
        simulator.withDevice(kUdid, [](SimulatedDevice& d) { d.apps[kCompanion].container = SimulatedFileTree(); });
        const std::string path = folder.filePath(QStringLiteral("messages.json")).toStdString();
        std::ofstream(path, std::ios::binary) << Text(SendKind::Messages, f.record);
        SendToDevice::Inputs inputs;
        inputs.record = &f.record;
        inputs.folder = folder.path().toStdString();
        inputs.library = TORVANE_COMPANION_BUILD;
        inputs.configuredBundle = std::string("com.example.configured");
        // Hands the UDID to the send directly, so it does not depend on listing devices.
        inputs.firstDevice = [] { return std::optional<std::string>(kUdid); };
        // The folder takes the live device's name alone: an empty one stays empty, whatever
        // the backup's device is called.
        const auto liveBefore = f.record.deviceInfo.get();
        auto live = std::make_shared<DeviceInfo>();
        live->setDeviceName(std::string(""));
        auto backup = std::make_shared<DeviceInfo>();
        backup->setDeviceName(std::string("Backup Phone"));
        f.record.deviceInfo.set(live);
        f.record.deviceInfoBackup.set(backup);
        const std::string appFolder = std::string("Documents/") + kUdid;

        // With an empty appIdentifier, the send fails and nothing arrives.
        f.record.appIdentifier.set("");
        QVERIFY(!SendToDevice(inputs).sendToActualDevice(path, appFolder));
        QVERIFY(containerFiles().empty());
        f.record.appIdentifier.set(kCompanion);
        QVERIFY(SendToDevice(inputs).sendToActualDevice(path, appFolder));
        auto files = containerFiles();
        QCOMPARE(files.size(), std::size_t{1});
        const std::string stored = files.begin()->first;
        // The live name is empty, so the folder ends in "#/", even though the backup names the
        // device.
        QVERIFY2(stored.rfind("/" + appFolder + "#/", 0) == 0 && stored.ends_with("/messages.json"), stored.c_str());
        QCOMPARE(files.begin()->second, ReadFile(path));
        // Another identifier is not a companion app of this phone: nothing arrives.
        f.record.appIdentifier.set("com.example.configured");
        QVERIFY(!SendToDevice(inputs).sendToActualDevice(path, appFolder));
        QCOMPARE(containerFiles().size(), std::size_t{1});
        // No device: nothing is tried.
        inputs.firstDevice = [] { return std::optional<std::string>(); };
        f.record.appIdentifier.set(kCompanion);
        QVERIFY(!SendToDevice(inputs).sendToActualDevice(path, appFolder));
        QCOMPARE(containerFiles().size(), std::size_t{1});
        f.record.deviceInfo.set(liveBefore);
        f.record.deviceInfoBackup.set(nullptr);
    }

    void theCurrentTabSendsItsOwnTypeOnly() {
        simulator.withDevice(kUdid, [](SimulatedDevice& d) { d.apps[kCompanion].container = SimulatedFileTree(); });
        // On the Calls tab, the second cell selects only the call history.
        f.record.tabItem = ToCode(TabTag::TabTagCalls);
        // The send counts among the window's exports while it runs (a new scan waits for it),
        // and its thread is collected when it has ended.
        std::atomic<int> exportsWhileSending{-1};
        AppWindowController* wizard =
            openWizard([&](const SendToDevice::Delivery&) { exportsWhileSending = w().exportsRunning(); });
        wizard->next1();
        wizard->cell2->setChecked(true);
        QCOMPARE(wizard->kindsToSend(), std::vector<SendKind>{SendKind::CallHistory});
        QPointer<AppWindowController> open(wizard);
        QString message;
        AnswerNextMessageBox(QString(), &message);
        wizard->send();
        QVERIFY(WaitFor([&] { return open->sendFinished(); }, 60000));
        QVERIFY(!open->isVisible());
        const auto files = containerFiles();
        QCOMPARE(files.size(), std::size_t{1});
        QCOMPARE(message, QString::fromStdString(LanguageConfig::sharedObject().SendSucceeded().value_or("-")));
        QVERIFY(files.begin()->first.ends_with("/callhistory.json"));
        // Exactly one export was running during the delivery, which was the send itself.
        QCOMPARE(exportsWhileSending.load(), 1);
        QCOMPARE(w().exportsRunning(), 0);
        // After the send, no export is counted and no copy thread is left.
        QCOMPARE(w().copyThreads(), std::size_t{0});
        // Another tab sends nothing, and the wizard still closes.
        f.record.tabItem = ToCode(TabTag::TabTagPhotos);
        // On the Photos tab, neither cell selects a kind, and the wizard is closed without
        // sending.
        wizard = openWizard();
        wizard->cell2->setChecked(true);
        QVERIFY(wizard->kindsToSend().empty());
        wizard->cell3->setChecked(true);
        QVERIFY(wizard->kindsToSend().empty());
        wizard->close();
    }

    // A wizard that no window runs tasks for sends on a thread of its own, and the window's
    // thread goes on with its events while the send runs.
    void withoutTheWindowsTasksTheSendLeavesTheWindowFree() {
        simulator.withDevice(kUdid, [](SimulatedDevice& d) { d.apps[kCompanion].container = SimulatedFileTree(); });
        f.record.tabItem = ToCode(TabTag::TabTagCalls);
        // The hook blocks on released, which only the test thread can set. If the send ran on the
        // window's thread, the test could never reach set_value, the wait would time out, and
        // windowWasFree would stay false.
        std::promise<void> windowFree;
        const std::shared_future<void> released = windowFree.get_future().share();
        std::atomic<bool> sending{false};
        std::atomic<bool> windowWasFree{false};
        w().adjustSendServices = [&, released](AppWindowController::Services& s) {
            s.library = TORVANE_COMPANION_BUILD;
            s.folder = folder.path().toStdString();
            s.configuredBundle = std::string("test");
            // Without runTask the wizard sends on a thread of its own, which is the case under
            // test.
            s.runTask = nullptr;
            s.afterEach = [&, released](const SendToDevice::Delivery&) {
                sending = true;
                windowWasFree = released.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            };
        };
        w().sendToApp();
        AppWindowController* wizard = w().sendWizard();
        wizard->next1();
        wizard->cell2->setChecked(true);
        QPointer<AppWindowController> open(wizard);
        QString message;
        AnswerNextMessageBox(QString(), &message);
        wizard->send();
        QVERIFY(WaitFor([&] { return sending.load(); }, 60000));
        // Called only after afterEach has started, so the hook is already waiting on released.
        windowFree.set_value();
        QVERIFY(WaitFor([&] { return open->sendFinished(); }, 60000));
        QVERIFY(windowWasFree.load());
        QCOMPARE(message, QString::fromStdString(LanguageConfig::sharedObject().SendSucceeded().value_or("-")));
        QCOMPARE(containerFiles().size(), std::size_t{1});
        // Clears the hook; later tests install their own through openWizard.
        w().adjustSendServices = nullptr;
    }

    // A send that fails says why, and no rating follows it.
    void aFailedSendIsToldAndNotRated() {
        // The first case has the library but no companion app, and the second case has no library
        // at the given path.
        LanguageConfig& texts = LanguageConfig::sharedObject();
        const struct {
            const char* what;
            std::optional<std::string> library;
            OptString said;
        } cases[] = {
            {"no companion app", std::string(TORVANE_COMPANION_BUILD), texts.SendFilesMissed()},
            {"no companion library", std::string("/nowhere/libtorvane-companion.so"), texts.SendLibraryNotLoaded()},
        };
        // Removes every app, including the companion app, for both cases.
        simulator.withDevice(kUdid, [](SimulatedDevice& d) { d.apps.clear(); });
        QTest::qWait(50);
        for (QDialog* rating : w().findChildren<QDialog*>(QStringLiteral("StarFeedbackWindow"))) rating->close();
        for (const auto& c : cases) {
            AppWindowController* wizard = openWizard({}, c.library);
            wizard->next1();
            wizard->cell1->setChecked(true);
            QString message;
            AnswerNextMessageBox(QString(), &message);
            QPointer<AppWindowController> open(wizard);
            wizard->send();
            QVERIFY2(WaitFor([&] { return open->sendFinished(); }, 60000), c.what);
            QVERIFY(!open->isVisible());
            const QString expected = QString::fromStdString(c.said.value_or("-"));
            // Only the part before the first '{' is compared, because the message fills in a value
            // there. If there is no '{', indexOf returns -1 and left(-1) compares the whole text.
            QVERIFY2(message.startsWith(expected.left(expected.indexOf('{'))), qPrintable(message));
            QTest::qWait(50);
            // A failed send must leave no rating window visible.
            for (const QDialog* rating : w().findChildren<QDialog*>(QStringLiteral("StarFeedbackWindow")))
                QVERIFY2(!rating->isVisible(), c.what);
        }
    }

    void aDeviceThatLeavesDuringTheSend() {
        simulator.withDevice(kUdid, [](SimulatedDevice& d) {
            // Puts the companion app back, since the failure test removed all apps.
            d.apps[kCompanion].info = {{"CFBundleIdentifier", kCompanion}, {"ApplicationType", "User"}};
        });
        bool left = false;
        AppWindowController* wizard = openWizard([&](const SendToDevice::Delivery& delivery) {
            // left ensures the device is detached only once, right after the first file is
            // delivered.
            if (!left && delivery.delivered()) {
                left = true;
                simulator.detach(kUdid);
            }
        });
        wizard->next1();
        wizard->cell1->setChecked(true);
        QString message;
        AnswerNextMessageBox(QString(), &message);
        QPointer<AppWindowController> open(wizard);
        std::vector<SendToDevice::Delivery> deliveries;
        wizard->send();
        QVERIFY(WaitFor([&] { return open->sendFinished(); }, 60000));
        // The deliveries are copied out before anything else reads them.
        deliveries = open->deliveries();
        QVERIFY(!open->isVisible());
        QVERIFY(left);
        QVERIFY(!message.isEmpty());
        // All six kinds are still recorded as deliveries, but only the first arrived.
        QCOMPARE(deliveries.size(), std::size_t{6});
        QVERIFY(deliveries[0].delivered());
        for (std::size_t i = 1; i < deliveries.size(); ++i) QVERIFY(!deliveries[i].delivered());
    }

    void sendWithoutADeviceStaysOnItsStep() {
        // The phone was detached in the previous test, so this waits until no device is listed.
        QVERIFY(WaitFor([&] { return f.record.MobileDevice.get()->devices().empty(); }, 20000));
        AppWindowController* wizard = openWizard();
        wizard->next1();
        QString message;
        AnswerNextMessageBox(QString(), &message);
        wizard->send();
        // With no device, send shows this message and never reaches the progress step.
        QCOMPARE(message, QStringLiteral("No device connected to send data"));
        QVERIFY(wizard->isVisible() && !wizard->boxStep3->isHidden() && wizard->boxStep4->isHidden());
        wizard->close();
    }

    // Drops the application before the members are destroyed, so it shuts down while the simulator
    // still exists.
    void cleanupTestCase() { f.application.reset(); }
};

TORVANE_UI_TEST(SendToDeviceTest)
#include "SendToDeviceTest.moc"
