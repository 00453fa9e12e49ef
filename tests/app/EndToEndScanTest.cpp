// Runs the headless scanner itself on generated backups and checks what it reports and exports
// against the rows the backup was built with.

#include "carving/BTreePage.h"
#include "common/AppPaths.h"
#include "carving/PagedFile.h"
#include "carving/SQLiteHeader.h"
#include "damage-survey/DamagedFiles.h"
#include "database/DatabaseHealth.h"
#include "demo-backup/DemoBackup.h"
#include "large-backup/LargeBackup.h"
#include "support/BackupBuilder.h"
#include "support/EncryptedBackupBuilder.h"
#include "support/AppleBlobs.h"
#include "support/FixtureDatabase.h"
#include "support/KeychainBackupBuilder.h"
#include "support/StartSignals.h"
#include "support/WriteAheadLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#ifndef TORVANE_SCAN_BINARY
#error "TORVANE_SCAN_BINARY names the torvane-scan program"
#endif

namespace {

namespace fs = std::filesystem;
using damaged::CellsOfRows;
using damaged::ReadCsv;
using damaged::SqlStrings;
using testsupport::TempDir;

struct Finished {
    int exitStatus = -1;
    // Ended by a signal (exitStatus is then 128 + its number), not by exit().
    bool signalled = false;
    std::string out;
    std::string err;
};

// Runs torvane-scan with its working files below `cache`; `onLine` sees each line of its
// standard output as it comes, with the child's process id.
// What a test changes in the scanner's surroundings.
struct ChildSettings {
    // Further environment entries ("NAME=value").
    std::vector<std::string> environment;
    // The largest file it may write (RLIMIT_FSIZE), as on a full disk; a write beyond fails.
    std::optional<rlim_t> fileSizeLimit;
    // Sent one after the other from the first moment the program takes them: each once the
    // one before has been taken.
    std::vector<int> signalsAtStart;
};

Finished RunScanner(const std::vector<std::string>& arguments, const fs::path& cache,
                    const std::function<void(const std::string&, pid_t)>& onLine = {},
                    const ChildSettings& child = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const fs::path errFile = cache / "stderr.txt";
    fs::create_directories(cache);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {TORVANE_SCAN_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Settings and crash reports stay below `cache` too, and no usage event goes out.
    std::vector<std::string> env = {"XDG_CACHE_HOME=" + cache.string(),
                                    "XDG_CONFIG_HOME=" + (cache / "config").string(),
                                    "XDG_STATE_HOME=" + (cache / "state").string(),
                                    "TORVANE_NO_ANALYTICS=1"};
    env.insert(env.end(), child.environment.begin(), child.environment.end());
    // A write past the file size limit then fails with EFBIG instead of ending the program.
    if (child.fileSizeLimit) ::signal(SIGXFSZ, SIG_IGN);
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("XDG_CACHE_HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
            entry.rfind("XDG_STATE_HOME=", 0) != 0 && entry.rfind("TORVANE_NO_ANALYTICS=", 0) != 0)
            env.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, TORVANE_SCAN_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0 && child.fileSizeLimit) {
        // Set before the scanner is past its start-up, long before it copies anything.
        const struct rlimit limit {*child.fileSizeLimit, *child.fileSizeLimit};
        ::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr);
    }
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + std::string(TORVANE_SCAN_BINARY));
    }
    if (!child.signalsAtStart.empty()) testsupport::SignalFromTheStart(pid, child.signalsAtStart);

    Finished result;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.out.append(buffer, static_cast<std::size_t>(n));
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            if (onLine) onLine(pending.substr(0, end), pid);
            pending.erase(0, end + 1);
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.signalled = WIFSIGNALED(status);
    std::ifstream err(errFile);
    result.err.assign(std::istreambuf_iterator<char>(err), {});
    return result;
}

// The report's two numbers of one row ("Messages   42   118": deleted, existing), or a row of
// a kind the scan did not look for ("Photos   not scanned").
struct ReportRow {
    int deleted = -1;
    int existing = -1;
    bool notScanned = false;
    bool deletedNotSearched = false;
};

std::map<std::string, ReportRow> ReportRows(const std::string& out) {
    std::map<std::string, ReportRow> rows;
    const auto start = out.find("Data found");
    if (start == std::string::npos) return rows;
    std::istringstream lines(out.substr(start));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string caption;
        ReportRow row;
        if (!(words >> caption)) break;
        if (line.find("not scanned") != std::string::npos) {
            row.notScanned = true;
        } else if (line.find("not searched") != std::string::npos) {
            // Safari: its deleted history is not searched; only the existing count stands.
            if (!(std::istringstream(line.substr(line.find("not searched") + 12)) >> row.existing)) break;
            row.deletedNotSearched = true;
            row.deleted = 0;  // none listed
        } else if (!(words >> row.deleted >> row.existing)) {
            break;
        }
        rows[caption] = row;
    }
    return rows;
}

// The one dated folder the export made.
fs::path ExportFolder(const fs::path& location) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(location))
        if (entry.is_directory()) folders.push_back(entry.path());
    if (folders.size() != 1) throw std::runtime_error("expected one export folder");
    return folders.front();
}

struct TypeFile {
    const char* reportRow;
    const char* file;
    const std::vector<demo::DemoRow>* rows;
    // The text by which a record of the file is known.
    std::function<std::string(const std::vector<std::string>&)> key;
    // Whether deleted rows of this type come back.
    bool carved;
};

std::function<std::string(const std::vector<std::string>&)> Column(std::size_t column) {
    return [column](const std::vector<std::string>& r) {
        return column < r.size() ? r[column] : std::string("<missing column>");
    };
}

// Checks one data type's file: the existing part lists exactly the live rows; what follows
// lists only rows that were deleted, never a live one, as many as the report says.
void ExpectFileMatchesRows(const fs::path& folder, const TypeFile& type, const ReportRow& counts,
                           std::size_t minimumDeleted) {
    SCOPED_TRACE(type.file);
    std::set<std::string> live, deleted;
    for (const auto& row : *type.rows) (row.deleted ? deleted : live).insert(row.key);
    const auto records = ReadCsv(folder / type.file);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(counts.existing + counts.deleted));
    std::multiset<std::string> existingShown;
    std::set<std::string> deletedShown;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string key = type.key(records[i]);
        if (i < static_cast<std::size_t>(counts.existing)) {
            existingShown.insert(key);
        } else {
            EXPECT_EQ(live.count(key), 0u) << "live row listed as deleted: " << key;
            EXPECT_EQ(deleted.count(key), 1u) << "unknown deleted row: " << key;
            deletedShown.insert(key);
        }
    }
    EXPECT_EQ(existingShown, std::multiset<std::string>(live.begin(), live.end()));
    EXPECT_GE(deletedShown.size(), minimumDeleted);
    if (type.carved) {
        // Deleted rows come back once each.
        EXPECT_EQ(deletedShown.size(), static_cast<std::size_t>(counts.deleted));
    }
}

class EndToEndScanTest : public ::testing::Test {
protected:
    TempDir dir;
};

}  // namespace

// Every data type of a generated backup: the report and the exported files hold each live row
// once as existing, and the deleted rows the carvers find, never a live one.
TEST_F(EndToEndScanTest, ScanAndExportEveryDataType) {
    const auto contents = demo::WriteDemoBackup(dir / "backup");
    const auto run = RunScanner({(dir / "backup").string(), "--export", (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Scan completed"), std::string::npos);
    // Nothing the scan posted to the main thread was lost on the way out.
    EXPECT_EQ(run.err.find("posted work dropped"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Scan report - Demo iPhone"), std::string::npos);
    EXPECT_NE(run.out.find("Recovering deleted data. Please wait..."), std::string::npos);
    const auto report = ReportRows(run.out);
    ASSERT_EQ(report.size(), 16u) << run.out;

    const fs::path folder = ExportFolder(dir / "export");
    EXPECT_EQ(folder.filename().string().rfind("Demo iPhone - ", 0), 0u);
    const auto contactKey = [](const std::vector<std::string>& r) {
        return r.size() > 4 ? r[2] + " " + r[4] : std::string("<missing column>");
    };
    const TypeFile types[] = {
        {"Messages", "SMS.csv", &contents.messages, Column(2), true},
        {"Contacts", "Addressbook.csv", &contents.contacts, contactKey, true},
        {"Calls", "Call history.csv", &contents.calls, Column(3), true},
        {"Notes", "Notes.csv", &contents.notes, Column(2), true},
        {"Calendar", "Calendar.csv", &contents.events, Column(1), true},
        {"WhatsApp", "WhatsApp.csv", &contents.whatsAppMessages, Column(2), true},
        {"Safari", "Internet history.csv", &contents.visits, Column(1), false},
    };
    for (const TypeFile& type : types) {
        const bool hasDeleted = std::any_of(type.rows->begin(), type.rows->end(),
                                            [](const demo::DemoRow& r) { return r.deleted; });
        ExpectFileMatchesRows(folder, type, report.at(type.reportRow), hasDeleted ? 3 : 0);
    }

    // Photos and the video, copied out of the backup, and the device's information file.
    std::size_t photos = 0, videos = 0;
    for (const auto& entry : fs::directory_iterator(folder / "Photos"))
        photos += entry.is_regular_file();
    for (const auto& entry : fs::directory_iterator(folder / "Videos"))
        videos += entry.is_regular_file();
    EXPECT_GE(photos, static_cast<std::size_t>(contents.photos));
    EXPECT_GE(videos, 1u);
    EXPECT_EQ(photos,
              static_cast<std::size_t>(report.at("Photos").existing + report.at("Photos").deleted));
    const auto info = ReadCsv(folder / "Demo iPhone_info.csv");
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info[0], (std::vector<std::string>{"Device Name", "Demo iPhone"}));
    // The private working folder goes when the program ends.
    EXPECT_FALSE(fs::exists(dir / "cache" / "torvane" / "work") &&
                 !fs::is_empty(dir / "cache" / "torvane" / "work"));
}

// The names the screens give WhatsApp partners and unnamed calls are written by the scan
// itself, so a headless export, which opens no screen, carries them too.
TEST_F(EndToEndScanTest, AHeadlessExportCarriesTheNamesTheScreensShow) {
    const auto contents = demo::WriteDemoBackup(dir / "backup");
    const auto run = RunScanner({(dir / "backup").string(), "--fast", "--export", (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const auto report = ReportRows(run.out);
    const fs::path folder = ExportFolder(dir / "export");

    // WhatsApp.csv: number, time, text, phone, partner name. Every live message is named after
    // its chat partner in the chat database; no message is left without a name.
    const auto messages = ReadCsv(folder / "WhatsApp.csv");
    const auto existing = static_cast<std::size_t>(report.at("WhatsApp").existing);
    ASSERT_GT(existing, 0u);
    ASSERT_GE(messages.size(), existing);
    std::set<std::string> partners;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        ASSERT_GT(messages[i].size(), 4u);
        EXPECT_FALSE(messages[i][4].empty()) << "row " << i;
        if (i >= existing) continue;
        // The chat database's partner name ("first last"), not the number or "Unknown".
        EXPECT_NE(messages[i][4].find(' '), std::string::npos) << "row " << i << ": " << messages[i][4];
        partners.insert(messages[i][4]);
    }
    EXPECT_GE(partners.size(), 3u) << ::testing::PrintToString(partners);

    // Call history.csv: number, name, time, address, type, duration. A call the address book
    // does not name is named by its address.
    const auto calls = ReadCsv(folder / "Call history.csv");
    ASSERT_FALSE(calls.empty());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        ASSERT_GT(calls[i].size(), 3u);
        if (!calls[i][3].empty()) {
            EXPECT_FALSE(calls[i][1].empty()) << "row " << i << ": " << calls[i][3];
        }
    }
}

// A fast scan reads the databases only: no photo or video is examined, neither among the
// backup's files nor in its photo library, so the report says so and the export holds none.
TEST_F(EndToEndScanTest, AFastScanExaminesNoPhotoOrVideo) {
    const auto contents = demo::WriteDemoBackup(dir / "backup");
    ASSERT_GT(contents.photos, 0);
    const auto run = RunScanner({(dir / "backup").string(), "--fast", "--export", (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const auto report = ReportRows(run.out);
    for (const char* row : {"Photos", "Videos"}) EXPECT_TRUE(report.at(row).notScanned) << row << run.out;
    EXPECT_GT(report.at("Messages").existing, 0);
    EXPECT_GT(report.at("Safari").existing, 0);
    EXPECT_TRUE(report.at("Safari").deletedNotSearched) << run.out;
    const fs::path folder = ExportFolder(dir / "export");
    for (const char* media : {"Photos", "Videos"}) {
        std::size_t files = 0;
        if (fs::exists(folder / media))
            for (const auto& entry : fs::recursive_directory_iterator(folder / media)) files += entry.is_regular_file();
        EXPECT_EQ(files, 0u) << media;
    }
}

// A database of another shape than the phone's (a table dropped or renamed, a column renamed,
// dropped or added) is read as far as it goes: every live row is listed with what the file still
// has, a column another table gains makes no statement ambiguous, and table names are told apart
// as SQLite tells them (in any case). The report's damaged-database section names what was
// missing, and the scan ends with status 8; a shape that lacks nothing the scan reads is no
// damage.
TEST_F(EndToEndScanTest, ADatabaseOfAnotherShapeIsReadAsFarAsItGoes) {
    constexpr const char* kSms = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
    constexpr const char* kAddressBook = "31bb7ba8914766d4ba40d6dfb6113c8b614be442";
    constexpr const char* kNoteStore = "4f98687d8ab0d6d1a371110e6b7300f6e465bef2";
    constexpr const char* kNotes = "ca3bc056d4da0bbf88b5fb3be254f3b7147e639c";
    constexpr const char* kCalls = "5a4935c78a5255723f707230a451d79c540d2741";
    constexpr const char* kCalendar = "2041457d5fe04d39d0ab481178355df6781e6858";
    constexpr const char* kWhatsApp = "1b6b187a1b60b9ae8b720c79e2c67f472bab09c0";
    constexpr const char* kHistory = "e74113c185fd8297e140cfcf9c99436c5cc06b57";
    constexpr const char* kPhotos = "12b144c0bd44f2b3dffd9186d3f9c05b917cee25";
    constexpr int kNoneListed = -1000000;  // moreExisting: no existing row is listed
    const struct {
        const char* name;
        const char* type;  // --type
        const char* backupName;
        const char* change;
        int status;
        const char* reported;  // in the damaged-database section; none for status 0
        const char* reportRow;
        int moreExisting;      // existing rows beyond the unchanged backup's
        const char* csv;       // the export file whose existing rows keep a column
        int filledColumn;      // -1: none checked
        // The export file is the unchanged backup's, every existing and deleted record with
        // every value: the file lacks nothing that the scan reads, or only what is named.
        bool sameExport = false;
        int emptyColumn = -1;  // a column the existing rows leave empty; -1: none checked
    } cases[] = {
        {"no handle table", "messages", kSms, "DROP TABLE handle", 8, "it has no table handle", "Messages", 0,
         "SMS.csv", 2},
        {"text column renamed", "messages", kSms, "ALTER TABLE message RENAME COLUMN text TO body", 8,
         "it has no column message.text", "Messages", 0, "SMS.csv", 4},
        {"attributedBody renamed", "messages", kSms, "ALTER TABLE message RENAME COLUMN attributedBody TO body",
         0, nullptr, "Messages", 0, "SMS.csv", 4},
        {"error renamed", "messages", kSms, "ALTER TABLE message RENAME COLUMN error TO failure", 8,
         "it has no column message.error", "Messages", 0, "SMS.csv", 2},
        {"handle.id renamed", "messages", kSms, "ALTER TABLE handle RENAME COLUMN id TO address", 8,
         "it has no column handle.id", "Messages", 0, "SMS.csv", 2},
        {"message gains id", "messages", kSms, "ALTER TABLE message ADD COLUMN id TEXT", 0, nullptr, "Messages", 0,
         "SMS.csv", 2},
        {"handle gains text", "messages", kSms, "ALTER TABLE handle ADD COLUMN text TEXT", 0, nullptr, "Messages",
         0, "SMS.csv", 2},
        {"no chat table, text renamed", "messages", kSms,
         "ALTER TABLE message RENAME COLUMN text TO body; DROP TABLE chat", 8, "it has no column message.text",
         "Messages", 0, "SMS.csv", 4},
        {"no chat or handle table", "messages", kSms, "DROP TABLE chat; DROP TABLE handle", 8,
         "it has no table handle", "Messages", 0, "SMS.csv", 2},
        {"upper-case table names", "messages", kSms,
         "ALTER TABLE message RENAME TO m; ALTER TABLE m RENAME TO MESSAGE; "
         "ALTER TABLE handle RENAME TO h; ALTER TABLE h RENAME TO HANDLE",
         0, nullptr, "Messages", 0, "SMS.csv", 2},
        {"message table a view", "messages", kSms,
         "ALTER TABLE message RENAME TO stored; CREATE VIEW message AS SELECT * FROM stored", 8,
         "its table message is a view, which is not read", "Messages", kNoneListed, "SMS.csv", -1},
        {"no ABMultiValue table", "contacts", kAddressBook, "DROP TABLE ABMultiValue", 8,
         "it has no table ABMultiValue", "Contacts", 0, "Addressbook.csv", 2},
        {"First renamed", "contacts", kAddressBook, "ALTER TABLE ABPerson RENAME COLUMN First TO Given", 8,
         "it has no column ABPerson.First", "Contacts", 0, "Addressbook.csv", 4},
        {"value renamed", "contacts", kAddressBook, "ALTER TABLE ABMultiValue RENAME COLUMN value TO content", 8,
         "it has no column ABMultiValue.value", "Contacts", 0, "Addressbook.csv", 2},
        // The notes in the "Recently Deleted" folder are told by the column: they are listed
        // with the others.
        {"no folder date", "notes", kNoteStore,
         "ALTER TABLE ZICCLOUDSYNCINGOBJECT DROP COLUMN ZFOLDERSMODIFICATIONDATE", 8,
         "it has no column ZICCLOUDSYNCINGOBJECT.ZFOLDERSMODIFICATIONDATE", "Notes", 4, "Notes.csv", -1},
        {"call duration renamed", "calls", kCalls, "ALTER TABLE ZCALLRECORD RENAME COLUMN ZDURATION TO length", 8,
         "it has no column ZCALLRECORD.ZDURATION", "Calls", 0, "Call history.csv", -1},
        {"call table a view", "calls", kCalls,
         "ALTER TABLE ZCALLRECORD RENAME TO stored; CREATE VIEW ZCALLRECORD AS SELECT * FROM stored", 8,
         "its table ZCALLRECORD is a view, which is not read: no call is listed", "Calls", kNoneListed,
         "Call history.csv", -1},
        {"event title renamed", "calendar", kCalendar,
         "ALTER TABLE CalendarItem RENAME COLUMN summary TO heading; ALTER TABLE Location ADD COLUMN summary TEXT",
         8, "it has no column CalendarItem.summary", "Calendar", 0, "Calendar.csv", -1},
        {"WhatsApp text renamed", "whatsapp", kWhatsApp, "ALTER TABLE ZWAMESSAGE RENAME COLUMN ZTEXT TO body", 8,
         "it has no column ZWAMESSAGE.ZTEXT", "WhatsApp", 0, "WhatsApp.csv", -1},
        {"visit title renamed", "internet", kHistory,
         "ALTER TABLE history_visits RENAME COLUMN title TO heading; ALTER TABLE history_visits ADD COLUMN url TEXT",
         8, "it has no column history_visits.title", "Safari", 0, "Internet history.csv", -1},
        // A column renamed is named wherever the scan reads it, and the rest of each record is
        // listed; a table's key is its row id whatever the column is called; carving reads no
        // column by name.
        {"note data's note renamed", "notes", kNoteStore, "ALTER TABLE ZICNOTEDATA RENAME COLUMN ZNOTE TO owner", 8,
         "it has no column ZICNOTEDATA.ZNOTE", "Notes", 0, "Notes.csv", -1, true},
        {"note's data renamed", "notes", kNoteStore,
         "ALTER TABLE ZICCLOUDSYNCINGOBJECT RENAME COLUMN ZNOTEDATA TO body", 8,
         "it has no column ZICCLOUDSYNCINGOBJECT.ZNOTEDATA", "Notes", 0, "Notes.csv", -1, true},
        {"folder link renamed", "notes", kNoteStore, "ALTER TABLE Z_12NOTES RENAME COLUMN Z_9NOTES TO note", 0,
         nullptr, "Notes", 0, "Notes.csv", -1, true},
        {"note key renamed", "notes", kNotes, "ALTER TABLE ZNOTE RENAME COLUMN Z_PK TO key", 0, nullptr, "Notes", 0,
         "Notes.csv", -1, true},
        {"note deletion flag renamed", "notes", kNotes, "ALTER TABLE ZNOTE RENAME COLUMN ZDELETEDFLAG TO gone", 8,
         "it has no column ZNOTE.ZDELETEDFLAG", "Notes", 0, "Notes.csv", -1},
        {"note body's owner renamed", "notes", kNotes, "ALTER TABLE ZNOTEBODY RENAME COLUMN ZOWNER TO note", 8,
         "it has no column ZNOTEBODY.ZOWNER", "Notes", 0, "Notes.csv", -1, true},
        {"partner name renamed", "whatsapp", kWhatsApp,
         "ALTER TABLE ZWACHATSESSION RENAME COLUMN ZPARTNERNAME TO name", 8,
         "it has no column ZWACHATSESSION.ZPARTNERNAME", "WhatsApp", 0, "WhatsApp.csv", -1},
        {"chat sessions a view", "whatsapp", kWhatsApp,
         "ALTER TABLE ZWACHATSESSION RENAME TO stored; CREATE VIEW ZWACHATSESSION AS SELECT * FROM stored", 8,
         "its table ZWACHATSESSION is a view, which is not read", "WhatsApp", 0, "WhatsApp.csv", 4},
        {"message date of an unknown collation", "whatsapp", kWhatsApp,
         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'ZMESSAGEDATE TIMESTAMP', "
         "'ZMESSAGEDATE TIMESTAMP COLLATE phone') WHERE name = 'ZWAMESSAGE'",
         8, "its column ZWAMESSAGE.ZMESSAGEDATE is declared with a collation SQLite does not know", "WhatsApp", 0,
         "WhatsApp.csv", -1, true},
        {"event time zone renamed", "calendar", kCalendar, "ALTER TABLE CalendarItem RENAME COLUMN start_tz TO zone",
         8, "it has no column CalendarItem.start_tz", "Calendar", 0, "Calendar.csv", -1},
        {"person key renamed", "contacts", kAddressBook, "ALTER TABLE ABPerson RENAME COLUMN ROWID TO key", 0,
         nullptr, "Contacts", 0, "Addressbook.csv", -1, true},
        {"person guid renamed", "contacts", kAddressBook, "ALTER TABLE ABPerson RENAME COLUMN guid TO id", 0,
         nullptr, "Contacts", 0, "Addressbook.csv", -1, true},
        {"person maps data renamed", "contacts", kAddressBook,
         "ALTER TABLE ABPerson RENAME COLUMN MapsData TO maps", 0, nullptr, "Contacts", 0, "Addressbook.csv", -1,
         true},
        {"visited page key renamed", "internet", kHistory, "ALTER TABLE history_items RENAME COLUMN id TO key", 0,
         nullptr, "Safari", 0, "Internet history.csv", -1, true},
        // A table a reader needs, missing or a view, is named whichever table it is; the rest of
        // the file is read.
        // The note store's 17 notes are missing; the older notes database's 3 are still listed.
        {"note store's main table renamed", "notes", kNoteStore, "ALTER TABLE ZICCLOUDSYNCINGOBJECT RENAME TO stored",
         8, "it has no table ZICCLOUDSYNCINGOBJECT: no note is listed", "Notes", -17, "Notes.csv", -1},
        {"visited pages renamed", "internet", kHistory, "ALTER TABLE history_items RENAME TO stored", 8,
         "it has no table history_items: no visited page is listed", "Safari", kNoneListed, "Internet history.csv",
         -1},
        {"search index a view", "contacts", kAddressBook,
         "ALTER TABLE ABPersonFullTextSearch_content RENAME TO stored; "
         "CREATE VIEW ABPersonFullTextSearch_content AS SELECT * FROM stored",
         8, "its table ABPersonFullTextSearch_content is a view, which is not read", "Contacts", 0,
         "Addressbook.csv", 2},
        {"search index renamed", "contacts", kAddressBook, "ALTER TABLE ABPersonFullTextSearch_content RENAME TO stored",
         8, "it has no table ABPersonFullTextSearch_content", "Contacts", 0, "Addressbook.csv", 2},
        {"photo assets renamed", "photos", kPhotos, "ALTER TABLE ZGENERICASSET RENAME TO stored", 8,
         "it has no table ZGENERICASSET or ZASSET or Photo", "Photos", 0, "", -1},
        {"places a view", "calendar", kCalendar,
         "ALTER TABLE Location RENAME TO stored; CREATE VIEW Location AS SELECT * FROM stored", 8,
         "its table Location is a view, which is not read: events are listed without their places", "Calendar", 0,
         "Calendar.csv", -1},
        // A generated column is made by the file's own SQL, as a view's rows are: it is named and
        // read as NULL, never computed.
        {"message text generated", "messages", kSms,
         "ALTER TABLE message RENAME COLUMN text TO stored; "
         "ALTER TABLE message ADD COLUMN text TEXT GENERATED ALWAYS AS (upper(stored)) VIRTUAL",
         8, "its column message.text is computed by the file's own SQL, which is not run", "Messages", 0,
         "SMS.csv", 4, false, 2},
    };
    (void)demo::WriteDemoBackup(dir / "demo");
    std::map<std::string, int> unchanged;
    {
        const auto run =
            RunScanner({(dir / "demo").string(), "--fast", "--export", (dir / "demo-export").string()}, dir / "demo-cache");
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        for (const auto& [row, counts] : ReportRows(run.out)) unchanged[row] = counts.existing;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path backup = dir / c.name / "backup";
        fs::create_directories(backup);
        fs::copy(dir / "demo", backup, fs::copy_options::recursive);
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open_v2((backup / c.backupName).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
                      SQLITE_OK);
            char* error = nullptr;
            const int changed = sqlite3_exec(db, c.change, nullptr, nullptr, &error);
            const std::string message = error ? error : "";
            sqlite3_free(error);
            sqlite3_close(db);
            ASSERT_EQ(changed, SQLITE_OK) << message;
        }
        const auto run = RunScanner(
            {backup.string(), "--type", c.type, "--fast", "--export", (dir / c.name / "export").string()},
            dir / c.name / "cache");
        EXPECT_EQ(run.exitStatus, c.status) << run.out << run.err;
        const std::size_t section = run.out.find("Damaged databases");
        if (c.reported) {
            ASSERT_NE(section, std::string::npos) << run.out;
            EXPECT_NE(run.out.find(c.reported, section), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(section, std::string::npos) << run.out;
        }
        const auto report = ReportRows(run.out);
        ASSERT_EQ(report.count(c.reportRow), 1u) << run.out;
        const int existing = report.at(c.reportRow).existing;
        EXPECT_EQ(existing, c.moreExisting == kNoneListed ? 0 : unchanged.at(c.reportRow) + c.moreExisting)
            << run.out;
        if (c.sameExport) {
            EXPECT_EQ(ReadCsv(ExportFolder(dir / c.name / "export") / c.csv),
                      ReadCsv(ExportFolder(dir / "demo-export") / c.csv));
        }
        if (c.filledColumn < 0) continue;
        // The existing rows keep what the file still has.
        const auto rows = ReadCsv(ExportFolder(dir / c.name / "export") / c.csv);
        ASSERT_GE(rows.size(), static_cast<std::size_t>(existing));
        for (int i = 0; i < existing; ++i) {
            ASSERT_GT(rows[i].size(), static_cast<std::size_t>(std::max(c.filledColumn, c.emptyColumn)));
            EXPECT_FALSE(rows[i][1].empty()) << "row " << i;
            EXPECT_FALSE(rows[i][c.filledColumn].empty()) << "row " << i;
            if (c.emptyColumn >= 0) {
                EXPECT_TRUE(rows[i][c.emptyColumn].empty()) << rows[i][c.emptyColumn];
            }
        }
    }
}

// The export's summary tells copied photos from files of records by what they are, not by
// their names: photos the phone named like the export's own files are counted as photos.
TEST_F(EndToEndScanTest, PhotosNamedLikeRecordFilesAreCountedAsPhotos) {
    const Bytes jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0xFF, 0xD9};
    testsupport::BackupBuilder backup(dir / "backup");
    backup.writePlists();
    for (const char* name : {"SMS.csv", "Addressbook.csv", "IMG_0001.JPG"}) {
        Bytes bytes = jfif;
        bytes.insert(bytes.end(), name, name + std::strlen(name));  // three different pictures
        backup.addFile("CameraRollDomain", std::string("Media/DCIM/100APPLE/") + name, bytes);
    }
    backup.writeManifestMbdb();
    const auto run = RunScanner({(dir / "backup").string(), "--type", "photos", "--export", (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("  Photos: 3 files\n"), std::string::npos) << run.out;
    for (const char* csv : {"SMS.csv:", "Addressbook.csv:"}) EXPECT_EQ(run.out.find(csv), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(ExportFolder(dir / "export") / "Photos" / "SMS.csv"));
}

// A photo of the photo library whose file the backup lacks is not copied, and the output names
// the missing backup file as the cause.
TEST_F(EndToEndScanTest, APhotoWhoseBackupFileIsMissingIsNamedWithItsCause) {
    (void)demo::WriteDemoBackup(dir / "backup");
    std::string directory, file;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((dir / "backup" / "12b144c0bd44f2b3dffd9186d3f9c05b917cee25").c_str(), &db,
                                  SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* first = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT ZDIRECTORY, ZFILENAME FROM ZGENERICASSET WHERE ZDIRECTORY LIKE 'DCIM%' "
                                     "AND ZFILENAME LIKE '%.JPG' ORDER BY Z_PK LIMIT 1",
                                     -1, &first, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(first), SQLITE_ROW);
        directory = reinterpret_cast<const char*>(sqlite3_column_text(first, 0));
        file = reinterpret_cast<const char*>(sqlite3_column_text(first, 1));
        sqlite3_finalize(first);
        sqlite3_close(db);
    }
    const fs::path missing =
        dir / "backup" / testsupport::BackupBuilder::BackupName("CameraRollDomain", "Media/" + directory + "/" + file);
    ASSERT_TRUE(fs::remove(missing)) << missing;
    const auto run = RunScanner({(dir / "backup").string(), "--type", "photos", "--export", (dir / "export").string()},
                                dir / "cache");
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    const std::size_t line = run.out.find("could not write ");
    ASSERT_NE(line, std::string::npos) << run.out;
    const std::string text = run.out.substr(line, run.out.find('\n', line) - line);
    EXPECT_NE(text.find(file), std::string::npos) << text;
    EXPECT_NE(text.find(missing.string() + " is missing from the backup"), std::string::npos) << text;
}

// --type scans one data type: only its file carries records, and the report shows its row
// alone.
TEST_F(EndToEndScanTest, OneDataType) {
    const auto contents = demo::WriteDemoBackup(dir / "backup");
    const auto run = RunScanner({(dir / "backup").string(), "--type", "calls", "--fast", "--export",
                                 (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const auto report = ReportRows(run.out);
    // Only the scanned type is reported, with the FaceTime calls read with it.
    EXPECT_EQ(report.size(), 2u) << run.out;
    EXPECT_EQ(report.count("Calls"), 1u) << run.out;
    EXPECT_EQ(report.count("FaceTime"), 1u) << run.out;
    for (const auto& [caption, row] : report) {
        SCOPED_TRACE(caption);
        if (caption == "Calls" || caption == "FaceTime") {
            EXPECT_GT(row.existing, 0);
            EXPECT_GT(row.deleted, 0);
        } else {
            EXPECT_EQ(row.existing, 0);
            EXPECT_EQ(row.deleted, 0);
        }
    }
    const fs::path folder = ExportFolder(dir / "export");
    std::set<std::string> csvFiles;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".csv") csvFiles.insert(entry.path().filename().string());
    EXPECT_EQ(csvFiles, (std::set<std::string>{"Call history.csv", "Demo iPhone_info.csv"}));
    EXPECT_TRUE(fs::is_empty(folder / "Photos"));
    ExpectFileMatchesRows(folder, {"Calls", "Call history.csv", &contents.calls, Column(3), true},
                          report.at("Calls"), 3);
}

// The types read from files of their own are scanned and exported on their own: each file with
// its columns (the row number first).
TEST_F(EndToEndScanTest, TheApplicationsAndAccountsAreExportedOnTheirOwn) {
    demo::WriteDemoBackup(dir / "backup");
    const struct {
        const char* type;
        const char* caption;
        const char* file;
        std::vector<std::vector<std::string>> rows;
        int removed;  // of the rows, those listed as deleted (the last ones)
    } cases[] = {
        {"applications", "Apps", "Apps.csv",
         {{"1", "City Maps", "com.example.citymaps", "412"},
          {"2", "WhatsApp Messenger", "net.whatsapp.WhatsApp", "2.16.8"},
          {"3", "com.example.pocketnotes", "com.example.pocketnotes", "31"}},
         0},
        // The accounts store keeps one removed account.
        {"accounts", "Accounts", "Accounts.csv",
         {{"1", "demo.owner@icloud.com", "iCloud", "", ""},
          {"2", "demo.owner@gmail.com", "Gmail", "", ""},
          {"3", "@demo_owner", "Twitter", "", ""}},
         1},
        // The text replacements, then the learned words.
        {"dictionary", "Dictionary", "User dictionary.csv",
         {{"1", "omw \u2192 On my way!"},
          {"2", "addr \u2192 Unter den Linden 1, 10117 Berlin"},
          {"3", "Cannondale"},
          {"4", "Tempelhof"},
          {"5", "Spreewald"},
          {"6", "ciao"}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto run = RunScanner({(dir / "backup").string(), "--type", c.type, "--fast", "--export",
                                     (dir / c.type / "export").string()},
                                    dir / c.type / "cache");
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        const auto report = ReportRows(run.out);
        EXPECT_EQ(report.size(), 1u) << run.out;
        ASSERT_EQ(report.count(c.caption), 1u) << run.out;
        const int removed = c.removed;
        EXPECT_EQ(report.at(c.caption).existing, static_cast<int>(c.rows.size()) - removed);
        EXPECT_EQ(report.at(c.caption).deleted, removed);
        const fs::path folder = ExportFolder(dir / c.type / "export");
        EXPECT_EQ(ReadCsv(folder / c.file), c.rows);
    }
    // A phone of iOS 9 keeps its map searches in History.mapsdata, which is not read: the demo of
    // that release holds no maps file, and the scan lists no search and names where it looked.
    const auto maps = RunScanner({(dir / "backup").string(), "--type", "maps", "--fast"}, dir / "maps" / "cache");
    ASSERT_EQ(maps.exitStatus, 0) << maps.out << maps.err;
    const auto report = ReportRows(maps.out);
    ASSERT_EQ(report.count("Maps"), 1u) << maps.out;
    EXPECT_EQ(report.at("Maps").existing, 0);
    EXPECT_EQ(report.at("Maps").deleted, 0);
    EXPECT_NE(maps.err.find("MapsSync_0.0.1"), std::string::npos) << maps.err;
}

// A backup of iOS 5 keeps its map searches in the Maps app's history list: they are reported
// and exported with the maps' columns; a backup without any maps file names both places and
// lists none.
TEST_F(EndToEndScanTest, TheMapSearchesOfTheOldHistoryListAreExported) {
    testsupport::DeviceDetails details;
    details.productVersion = "5.1.1";
    details.buildVersion = "9B206";
    {
        testsupport::BackupBuilder backup(dir / "backup");
        backup.writePlists(details);
        const std::string list =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>HistoryItems</key><array>"
            "<dict><key>Query</key><string>Alexanderplatz, Berlin</string><key>Latitude</key><real>52.521918</real>"
            "<key>Longitude</key><real>13.413215</real></dict>"
            "<dict><key>Query</key><string>coffee</string></dict>"
            "</array></dict></plist>\n";
        backup.addFile("HomeDomain", "Library/Maps/History.plist", Bytes(list.begin(), list.end()));
    }
    {
        testsupport::BackupBuilder empty(dir / "empty");
        empty.writePlists(details);
    }
    const auto run = RunScanner({(dir / "backup").string(), "--type", "maps", "--fast", "--export",
                                 (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const auto report = ReportRows(run.out);
    ASSERT_EQ(report.count("Maps"), 1u) << run.out;
    EXPECT_EQ(report.at("Maps").existing, 2);
    EXPECT_EQ(report.at("Maps").deleted, 0);
    EXPECT_EQ(ReadCsv(ExportFolder(dir / "export") / "Map.csv"),
              (std::vector<std::vector<std::string>>{{"1", "Alexanderplatz, Berlin", "", "52.521918", "13.413215"},
                                                     {"2", "coffee", "", "", ""}}));

    const auto none = RunScanner({(dir / "empty").string(), "--type", "maps", "--fast"}, dir / "cache-empty");
    ASSERT_EQ(none.exitStatus, 0) << none.out << none.err;
    EXPECT_EQ(ReportRows(none.out).at("Maps").existing, 0);
    EXPECT_NE(none.err.find("Library/Maps/History.plist"), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("MapsSync_0.0.1"), std::string::npos) << none.err;
}

// A backup of iOS 4 keeps its accounts in the mail's account settings: they are reported and
// exported with the accounts' columns, an Exchange account from its own keys; a backup without
// either accounts file names both places and lists none.
TEST_F(EndToEndScanTest, TheAccountsOfTheOldSettingsListAreExported) {
    testsupport::DeviceDetails details;
    details.productVersion = "4.3.5";
    details.buildVersion = "8L1";
    {
        testsupport::BackupBuilder backup(dir / "backup");
        backup.writePlists(details);
        const std::string list =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Accounts</key><array>"
            "<dict><key>Class</key><string>IMAPAccount</string><key>DisplayName</key><string>Work</string>"
            "<key>Hostname</key><string>imap.example-work.de</string><key>Username</key>"
            "<string>demo.owner@example-work.de</string></dict>"
            "<dict><key>ASAccountHost</key><string>mail.example.com</string><key>ASAccountUsername</key>"
            "<string>downer</string><key>Class</key><string>ASAccount</string><key>DisplayName</key>"
            "<string>Exchange</string></dict>"
            "</array></dict></plist>\n";
        backup.addFile("HomeDomain", "Library/Preferences/com.apple.accountsettings.plist",
                       Bytes(list.begin(), list.end()));
    }
    {
        testsupport::BackupBuilder empty(dir / "empty");
        empty.writePlists(details);
    }
    const auto run = RunScanner({(dir / "backup").string(), "--type", "accounts", "--fast", "--export",
                                 (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const auto report = ReportRows(run.out);
    ASSERT_EQ(report.count("Accounts"), 1u) << run.out;
    EXPECT_EQ(report.at("Accounts").existing, 2);
    EXPECT_EQ(report.at("Accounts").deleted, 0);
    EXPECT_EQ(ReadCsv(ExportFolder(dir / "export") / "Accounts.csv"),
              (std::vector<std::vector<std::string>>{
                  {"1", "demo.owner@example-work.de", "IMAPAccount", "imap.example-work.de", ""},
                  {"2", "downer", "ASAccount", "mail.example.com", ""}}));

    const auto none = RunScanner({(dir / "empty").string(), "--type", "accounts", "--fast"}, dir / "cache-empty");
    ASSERT_EQ(none.exitStatus, 0) << none.out << none.err;
    EXPECT_EQ(ReportRows(none.out).at("Accounts").existing, 0);
    EXPECT_NE(none.err.find("Library/Accounts/Accounts3.sqlite"), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("com.apple.accountsettings.plist"), std::string::npos) << none.err;
}

// A backup whose databases keep their newest rows in write-ahead logs, as an unfinished
// checkpoint on the phone leaves them: the report and the export list those rows too, and the
// backup folder is left exactly as it was.
TEST_F(EndToEndScanTest, DatabasesWithWriteAheadLogs) {
    testsupport::BackupBuilder backup(dir / "backup", testsupport::BackupLayout::Sharded);
    backup.writePlists();
    TempDir scratch;
    auto calendar = testsupport::FixtureDatabase::FromSchema(scratch / "calendar", "calendar-ios9.sql");
    const auto event = [&](const std::string& title, double start) {
        calendar.insert("CalendarItem", {{"summary", title},
                                         {"start_date", start},
                                         {"end_date", start + 3600},
                                         {"unique_identifier", title}});
    };
    event("Dentist", 492000000);
    testsupport::KeepChangesInLog(calendar);
    event("Train to Munich", 492090000);
    event("Dinner with Anna", 492180000);
    testsupport::StoreWithLog(calendar, backup, "HomeDomain", "Library/Calendar/Calendar.sqlitedb");
    calendar.close();

    auto sms = testsupport::FixtureDatabase::FromSchema(scratch / "sms", "sms-ios9.sql");
    testsupport::KeepChangesInLog(sms);
    for (const char* text : {"Only in the log", "Also only in the log"})
        sms.insert("message", {{"guid", text}, {"text", text}, {"date", 492000000}, {"error", 0}});
    testsupport::StoreWithLog(sms, backup, "HomeDomain", "Library/SMS/sms.db",
                              testsupport::LogName::DatabaseNameSuffix);
    sms.close();

    std::map<std::string, std::string> before;
    const auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "backup")) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    };
    before = snapshot();

    const auto run = RunScanner({(dir / "backup").string(), "--fast", "--export",
                                 (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const auto report = ReportRows(run.out);
    EXPECT_EQ(report.at("Calendar").existing, 3) << run.out;
    EXPECT_EQ(report.at("Messages").existing, 2) << run.out;
    const fs::path folder = ExportFolder(dir / "export");
    std::set<std::string> titles;
    for (const auto& record : ReadCsv(folder / "Calendar.csv"))
        if (record.size() > 1) titles.insert(record[1]);
    EXPECT_EQ(titles.count("Train to Munich"), 1u);
    EXPECT_EQ(titles.count("Dinner with Anna"), 1u);
    EXPECT_EQ(snapshot(), before);
    // The copies went with the working folder.
    EXPECT_FALSE(fs::exists(dir / "cache" / "torvane" / "work") &&
                 !fs::is_empty(dir / "cache" / "torvane" / "work"));
    // The backup lacks the other databases: each is named once.
    EXPECT_EQ(run.err.find("cannot open database"), std::string::npos) << run.err;
    const auto lines = [&](const std::string& text) {
        std::size_t count = 0;
        for (auto at = run.err.find(text); at != std::string::npos; at = run.err.find(text, at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(lines("the backup has no address book"), 1u) << run.err;
}

// Safari's history of iOS 7 and earlier is a property list: it is read, and not named as a
// damaged database.
TEST_F(EndToEndScanTest, TheHistoryPropertyListIsReadAndIsNoDamagedDatabase) {
    testsupport::BackupBuilder backup(dir / "backup");
    testsupport::DeviceDetails details;
    details.productVersion = "6.1.6";
    backup.writePlists(details);
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict><key>WebHistoryDates</key><array>"
        "<dict><key></key><string>https://news.example.org/</string>"
        "<key>lastVisitedDate</key><string>474539400.0</string>"
        "<key>title</key><string>News</string><key>visitCount</key><integer>2</integer></dict>"
        "</array></dict></plist>\n";
    backup.addFile("HomeDomain", "Library/Safari/History.plist", Bytes(list.begin(), list.end()));

    const auto run = RunScanner({(dir / "backup").string(), "--type", "internet", "--fast",
                                 "--export", (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("damaged"), std::string::npos) << run.out;
    EXPECT_EQ(ReportRows(run.out).at("Safari").existing, 1) << run.out;
    const auto records = ReadCsv(ExportFolder(dir / "export") / "Internet history.csv");
    ASSERT_EQ(records.size(), 1u);
    ASSERT_GE(records[0].size(), 4u);
    EXPECT_EQ(records[0][1], "https://news.example.org/");
    EXPECT_EQ(records[0][3], "News");
}

// Safari's open tab is exported with the history, marked as a tab in its title; a tab file that
// is no database is named in the report as damaged, and the rest is read all the same.
TEST_F(EndToEndScanTest, TheOpenTabsAreExportedAndADamagedTabFileIsNamed) {
    testsupport::BackupBuilder backup(dir / "backup", testsupport::BackupLayout::Sharded);
    testsupport::DeviceDetails details;
    details.productVersion = "14.3";
    backup.writePlists(details);
    auto history = backup.addDatabase("HomeDomain", "Library/Safari/History.db", "safari-history-ios14.sql");
    history.close();
    auto tabs = backup.addDatabase("HomeDomain", "Library/Safari/BrowserState.db", "safari-browserstate-ios14.sql");
    tabs.insert("browser_windows", {{"uuid", "F94D334B-619D-4B26-A266-8C55C17831D5"}});
    tabs.insert("tabs", {{"uuid", "50EA13F9-44D1-4B88-A418-070808FF48E1"}, {"title", "NSO is bad"},
                         {"url", "https://en.wikipedia.org/wiki/NSO_Group"}, {"order_index", 0},
                         {"last_viewed_time", 654598606.156382}, {"private_browsing", 0},
                         {"browser_window_uuid", "F94D334B-619D-4B26-A266-8C55C17831D5"}, {"browser_window_id", 1}});
    tabs.close();
    const std::string junk(4096, 'x');
    backup.addFile("HomeDomain", "Library/Safari/CloudTabs.db", Bytes(junk.begin(), junk.end()));

    const auto run = RunScanner({(dir / "backup").string(), "--type", "internet", "--fast",
                                 "--export", (dir / "export").string()},
                                dir / "cache");
    EXPECT_NE(run.out.find("Safari tabs file (febebe1b1bdd8cde4108d7035d3a3f9ec33e249f)"), std::string::npos)
        << run.out << run.err;
    const auto records = ReadCsv(ExportFolder(dir / "export") / "Internet history.csv");
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 5u);
    EXPECT_EQ(records[0][1], "https://en.wikipedia.org/wiki/NSO_Group");
    EXPECT_EQ(records[0][3], "[Tab · this device] NSO is bad");
}

// --legacy: the deleted messages come from the older carving path, which finds the deleted
// rows of the messages database by their header bytes; the live rows are read as usual.
TEST_F(EndToEndScanTest, LegacyCarvingFindsTheDeletedMessages) {
    testsupport::BackupBuilder backup(dir / "backup");
    backup.writePlists();
    auto sms = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", "sms-ios9.sql");
    const auto handle = sms.insert("handle", {{"id", "+4915112345678"}, {"service", "SMS"}});
    const char* texts[] = {"Deleted: the keys are under the mat", "Deleted: see you at the station",
                           "Still here: lunch on Friday"};
    for (int n = 0; n < 3; ++n)
        sms.insert("message", {{"guid", "6C1D2E3F-4A5B-4C6D-8E9F-00000000000" + std::to_string(n)},
                               {"text", texts[n]},
                               {"handle_id", handle},
                               {"service", "SMS"},
                               {"attributedBody", Bytes(80, 0x42)},
                               {"date", 400000000},
                               {"date_read", 0},
                               {"date_delivered", 0},
                               {"is_delivered", 0},
                               {"error", 0}});
    sms.exec("DELETE FROM message WHERE text LIKE 'Deleted:%'");
    sms.close();

    const auto run = RunScanner({(dir / "backup").string(), "--legacy", "--type", "messages", "--fast",
                                 "--export", (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Recovering Messages & iMessages..."), std::string::npos) << run.out;
    const auto report = ReportRows(run.out);
    EXPECT_EQ(report.at("Messages").existing, 1) << run.out;
    EXPECT_EQ(report.at("Messages").deleted, 2) << run.out;
    std::set<std::string> deleted;
    const auto records = ReadCsv(ExportFolder(dir / "export") / "SMS.csv");
    for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i].size() > 2) deleted.insert(records[i][2]);
    EXPECT_EQ(deleted, (std::set<std::string>{texts[0], texts[1]}));
}

// --legacy on a messages database of today (dates in nanoseconds) whose messages were all
// deleted: the older path has no routine for its layout, so the report says "not searched" for
// the iMessages as for the messages, which are read from the same file, not a count of none.
TEST_F(EndToEndScanTest, LegacyCarvingOfAMessageTableItCannotReadSaysNotSearchedForTheIMessagesToo) {
    testsupport::BackupBuilder backup(dir / "backup", testsupport::BackupLayout::Sharded);
    testsupport::DeviceDetails details;
    details.productVersion = "18.1";
    backup.writePlists(details);
    auto sms = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", "sms-ios18.sql");
    sms.exec("PRAGMA secure_delete=OFF");
    const auto handle = sms.insert("handle", {{"id", "+4915112345678"}, {"service", "iMessage"}});
    for (int n = 1; n <= 3; ++n)
        sms.insert("message", {{"guid", "6C1D2E3F-4A5B-4C6D-8E9F-00000000000" + std::to_string(n)},
                               {"text", "Gone by tomorrow " + std::to_string(n)},
                               {"handle_id", handle},
                               {"service", "iMessage"},
                               {"date", std::int64_t{700000000} * 1000000000 + n}});
    sms.exec("DELETE FROM message");
    sms.close();

    const auto run = RunScanner({(dir / "backup").string(), "--legacy", "--type", "messages", "--fast"}, dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const auto report = ReportRows(run.out);
    EXPECT_TRUE(report.at("Messages").deletedNotSearched) << run.out;
    EXPECT_TRUE(report.at("iMessage").deletedNotSearched) << run.out;
}

// --legacy leaves the types the older path has no routine for to their services: the demo
// backup's internet history is listed as without it. The demo's iOS 9 call store has none of
// the older layouts' tables, and its address book, calendar and WhatsApp chat storage have
// their tables in layouts of later versions: the report names each as not searched, with the
// reason, not as damaged, instead of a raw SQL error or a count of 0, and the scan ends well.
TEST_F(EndToEndScanTest, LegacyCarvingKeepsTheOtherTypes) {
    const auto contents = demo::WriteDemoBackup(dir / "backup");
    const auto run = RunScanner({(dir / "backup").string(), "--legacy", "--fast"}, dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Deleted records not searched (the databases are sound):\n  call history "
                           "(5a4935c78a5255723f707230a451d79c540d2741): the older carving path has "
                           "no routine for its layout (it has no table call)\n"),
              std::string::npos)
        << run.out;
    const std::string notSearched = " the older carving path has no routine for its layout (its table ";
    for (const std::string& reason :
         {"  WhatsApp chat storage (1b6b187a1b60b9ae8b720c79e2c67f472bab09c0):" + notSearched +
              "ZWAMESSAGE has 34 columns; the routines read a message table of 20 columns",
          "  address book (31bb7ba8914766d4ba40d6dfb6113c8b614be442):" + notSearched +
              "ABPerson has 38 columns; the routines read a person table of 34 to 36 columns",
          "  calendar (2041457d5fe04d39d0ab481178355df6781e6858):" + notSearched +
              "CalendarItem has 62 columns; the routines read an event table Event"})
        EXPECT_NE(run.out.find(reason), std::string::npos) << reason << "\n" << run.out;
    // Those four, and no more: the messages and notes databases are read by the routines.
    std::istringstream lines(run.out.substr(run.out.find("Deleted records not searched")));
    std::string line;
    std::getline(lines, line);
    int named = 0;
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0) ++named;
    EXPECT_EQ(named, 4) << run.out;
    EXPECT_EQ(run.out.find("amaged"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("no such table"), std::string::npos) << run.err;
    const auto report = ReportRows(run.out);
    const auto live = [](const std::vector<demo::DemoRow>& rows) {
        return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return !r.deleted; }));
    };
    EXPECT_EQ(report.at("Safari").existing, live(contents.visits)) << run.out;
    EXPECT_EQ(report.at("Messages").existing, live(contents.messages)) << run.out;
    // Their rows say so too, where a count of 0 would say that none are left.
    for (const char* row : {"Calls", "WhatsApp", "Contacts", "Calendar"})
        EXPECT_TRUE(report.at(row).deletedNotSearched) << row << "\n" << run.out;
    EXPECT_FALSE(report.at("Messages").deletedNotSearched) << run.out;
    EXPECT_FALSE(report.at("Notes").deletedNotSearched) << run.out;
}

// --legacy on what the older path cannot search says so once and plainly: a WhatsApp chat
// storage of an iOS 5 backup (no routine of that version reads it) is named as not searched,
// not counted as holding no deleted message; the demo's address book cut to half is listed as
// damaged, with its deleted records not searched, and nothing says they are still carved.
TEST_F(EndToEndScanTest, LegacyCarvingNamesWhatItCannotSearch) {
    {
        testsupport::BackupBuilder backup(dir / "ios5");
        testsupport::DeviceDetails details;
        details.productVersion = "5.1.1";
        backup.writePlists(details);
        auto chats = backup.addDatabase("AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite",
                                        "whatsapp-chatstorage-2012.sql");
        chats.close();
        const auto run = RunScanner({(dir / "ios5").string(), "--legacy", "--type", "whatsapp", "--fast"},
                                    dir / "cache");
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Deleted records not searched (the databases are sound):\n  WhatsApp chat storage "
                               "(1b6b187a1b60b9ae8b720c79e2c67f472bab09c0): the older carving path has no routine "
                               "for it on iOS 5\n"),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(ReportRows(run.out).at("WhatsApp").deletedNotSearched) << run.out;
    }
    demo::WriteDemoBackup(dir / "demo");
    const std::string addressBook = "31bb7ba8914766d4ba40d6dfb6113c8b614be442";
    fs::path file = dir / "demo" / addressBook;
    if (!fs::exists(file)) file = dir / "demo" / addressBook.substr(0, 2) / addressBook;
    fs::resize_file(file, fs::file_size(file) / 2);
    const auto run = RunScanner({(dir / "demo").string(), "--legacy", "--type", "contacts", "--fast"}, dir / "cache");
    EXPECT_EQ(run.out.find("still carved"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("still carved"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("Deleted records not searched"), std::string::npos) << run.out;
    const auto damaged = run.out.find("Damaged databases");
    ASSERT_NE(damaged, std::string::npos) << run.out;
    const std::string line = run.out.substr(damaged, run.out.find('\n', run.out.find("  address book", damaged)) - damaged);
    EXPECT_THAT(line, testing::HasSubstr("  address book (" + addressBook + "): "));
    EXPECT_THAT(line, testing::HasSubstr("; its deleted records are not searched: the older carving path cannot "
                                         "tell its layout (its schema cannot be read)"));
}

// Start-up reads the configuration and the texts of the stored language (English when none is
// stored yet) and takes the crash report an earlier run left, once.
TEST_F(EndToEndScanTest, StartUpReadsTheSettingsAndTakesAnEarlierCrashReport) {
    demo::WriteDemoBackup(dir / "backup");
    const fs::path reports = dir / "cache" / "state" / "torvane";
    fs::create_directories(reports);
    std::ofstream(reports / "crash-1700000000-42.txt")
        << "Torvane ended on a fatal signal.\nsignal: 11 (SIGSEGV)\n";
    const std::vector<std::string> arguments = {(dir / "backup").string(), "--type", "notes",
                                                "--fast"};
    const auto first = RunScanner(arguments, dir / "cache");
    ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
    EXPECT_NE(first.err.find("an earlier run crashed: Signal 11 was raised."), std::string::npos)
        << first.err;
    EXPECT_EQ(first.err.find("configuration:"), std::string::npos) << first.err;
    EXPECT_EQ(first.err.find("language texts:"), std::string::npos) << first.err;
    std::ifstream choice(dir / "cache" / "config" / "torvane" / "lan.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(choice), {}), "English");
    EXPECT_TRUE(fs::is_empty(reports));

    const auto second = RunScanner(arguments, dir / "cache");
    ASSERT_EQ(second.exitStatus, 0) << second.out << second.err;
    EXPECT_EQ(second.err.find("crashed"), std::string::npos) << second.err;
}

// --export-chats keeps every chat of the messages and of WhatsApp as a page of its own, with
// --pdf a PDF beside each; the deleted messages stand in their chats, marked.
TEST_F(EndToEndScanTest, ExportChatsWritesAPagePerChat) {
    const auto Slurp = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    demo::WriteDemoBackup(dir / "backup");
    const fs::path chats = dir / "chats";
    // What the toolkit's font libraries keep for the life of the process is no leak of ours.
    const char* before = std::getenv("LSAN_OPTIONS");
    const std::string kept = before ? before : "";
    ::setenv("LSAN_OPTIONS", "suppressions=" TORVANE_TOOLKIT_LEAKS ":print_suppressions=0", 1);
    const auto restore = [&] {
        if (before) ::setenv("LSAN_OPTIONS", kept.c_str(), 1);
        else ::unsetenv("LSAN_OPTIONS");
    };
    const auto run = RunScanner({(dir / "backup").string(), "--export-chats", chats.string(), "--pdf"}, dir / "cache");
    restore();
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Exporting the chats into"), std::string::npos) << run.out;
    for (const char* source : {"Messages", "WhatsApp"}) {
        std::size_t pages = 0, pdfs = 0, marked = 0;
        for (const auto& entry : fs::directory_iterator(chats / source)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".pdf") {
                ++pdfs;
                EXPECT_EQ(Slurp(entry.path()).rfind("%PDF-", 0), 0u) << name;
            }
            if (entry.path().extension() != ".html") continue;
            ++pages;
            const std::string page = Slurp(entry.path());
            EXPECT_EQ(page.find("<script"), std::string::npos) << name;
            marked += page.find("Deleted \xE2\x80\x94 recovered") != std::string::npos;
        }
        EXPECT_GT(pages, 1u) << source;
        EXPECT_EQ(pdfs, pages) << source;
        EXPECT_GT(marked, 0u) << source;
    }
}

// Ctrl-C while a larger backup is being scanned stops the scan as the stop button does: the
// program ends normally, reports what it found until then, and exports that.
TEST_F(EndToEndScanTest, CtrlCStopsTheScanAndKeepsWhatWasFound) {
    demo::DemoBackupOptions large;
    large.extraPhotos = 6000;
    demo::WriteDemoBackup(dir / "backup", large);
    bool interrupted = false;
    int pictures = 0;
    const auto run = RunScanner({(dir / "backup").string(), "--export", (dir / "export").string()},
                                dir / "cache", [&](const std::string& line, pid_t pid) {
                                    // The media step is copying pictures: stop the scan there.
                                    if (line.rfind("Retrieving IMG_", 0) == 0) ++pictures;
                                    if (!interrupted && pictures == 5) {
                                        ::kill(pid, SIGINT);
                                        interrupted = true;
                                    }
                                });
    ASSERT_TRUE(interrupted) << run.out;
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Stopping the scan"), std::string::npos);
    // A stopped scan is not said to be complete.
    EXPECT_NE(run.out.find("Scan stopped"), std::string::npos);
    EXPECT_EQ(run.out.find("Scan completed"), std::string::npos);
    EXPECT_NE(run.out.find("stopped before its end"), std::string::npos);
    // Stopped among the pictures: no database was read.
    EXPECT_EQ(run.out.find("Recovering deleted data"), std::string::npos);
    const auto report = ReportRows(run.out);
    ASSERT_EQ(report.size(), 16u) << run.out;
    const int photos = report.at("Photos").existing;
    EXPECT_GE(photos, 5);
    EXPECT_LT(photos, 6000);
    EXPECT_EQ(report.at("Messages").existing, 0);

    // The pictures found so far are exported.
    const fs::path folder = ExportFolder(dir / "export");
    std::size_t copied = 0;
    for (const auto& entry : fs::directory_iterator(folder / "Photos"))
        copied += entry.is_regular_file();
    EXPECT_EQ(copied, static_cast<std::size_t>(photos));
}

// Every path below a folder whose name has a temporary file's mark.
std::vector<std::string> TemporaryFilesBelow(const fs::path& root) {
    std::vector<std::string> found;
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos || name.find(".part-") != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

// The working folders (and their owner files) left below the cache.
std::vector<std::string> WorkingFoldersIn(const fs::path& cache) {
    std::vector<std::string> found;
    const fs::path work = cache / "torvane" / "work";
    if (!fs::exists(work)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(work))
        found.push_back(fs::relative(entry.path(), work).string());
    return found;
}

// Holds the child, sends it the signals and lets it go on, so that they arrive together at the
// moment it was held.
void SignalTogether(pid_t pid, std::initializer_list<int> signals) {
    ::kill(pid, SIGSTOP);
    for (int signal : signals) ::kill(pid, signal);
    ::kill(pid, SIGCONT);
}

// A signal (here SIGHUP) while the export runs stops it: the program says how far it got,
// leaves no temporary file, and ends with its own status.
TEST_F(EndToEndScanTest, AnInterruptedExportSaysSoAndLeavesNoTemporaryFiles) {
    demo::DemoBackupOptions large;
    large.extraPhotos = 3000;
    demo::WriteDemoBackup(dir / "backup", large);
    bool interrupted = false;
    const auto run =
        RunScanner({(dir / "backup").string(), "--export", (dir / "export").string()},
                   dir / "cache", [&](const std::string& line, pid_t pid) {
                       if (!interrupted && line.rfind("Exporting every record", 0) == 0) {
                           SignalTogether(pid, {SIGHUP});
                           interrupted = true;
                       }
                   });
    ASSERT_TRUE(interrupted) << run.out;
    EXPECT_EQ(run.exitStatus, 10) << run.out << run.err;
    const auto at = run.out.find("export interrupted: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    std::size_t written = 0, planned = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str() + at, "export interrupted: %zu of %zu files written",
                          &written, &planned),
              2);
    EXPECT_LT(written, planned);
    EXPECT_GT(planned, 3000u);
    EXPECT_THAT(TemporaryFilesBelow(dir / "export"), ::testing::IsEmpty());
    EXPECT_THAT(WorkingFoldersIn(dir / "cache"), ::testing::IsEmpty());
}

// A second signal while the first is being handled ends the program at once, with 128 + its
// number, and takes its temporary files and working copies with it.
TEST_F(EndToEndScanTest, ASecondSignalEndsAtOnceAndLeavesNothingBehind) {
    demo::DemoBackupOptions large;
    large.extraPhotos = 3000;
    demo::WriteDemoBackup(dir / "backup", large);
    bool interrupted = false;
    int pictures = 0;
    const auto run = RunScanner({(dir / "backup").string(), "--export", (dir / "export").string()},
                                dir / "cache", [&](const std::string& line, pid_t pid) {
                                    if (line.rfind("Retrieving IMG_", 0) == 0) ++pictures;
                                    if (!interrupted && pictures == 5) {
                                        SignalTogether(pid, {SIGINT, SIGTERM});
                                        interrupted = true;
                                    }
                                });
    ASSERT_TRUE(interrupted) << run.out;
    // Which of the two counts as the second is the system's choice.
    EXPECT_TRUE(run.exitStatus == 128 + SIGTERM || run.exitStatus == 128 + SIGINT)
        << run.exitStatus << run.out << run.err;
    EXPECT_NE(run.err.find("Stopped at once."), std::string::npos) << run.err;
    EXPECT_THAT(WorkingFoldersIn(dir / "cache"), ::testing::IsEmpty());
    EXPECT_THAT(TemporaryFilesBelow(dir / "export"), ::testing::IsEmpty());
}

// Ctrl-C from the first moment of the program, before its start-up is done, is taken as one
// during the scan: one stops the scan (its report, status 0), two end the program at once with
// 128 + SIGINT and nothing left behind; never does the signal itself end it.
TEST_F(EndToEndScanTest, CtrlCAtTheStartEndsAsAStoppedRun) {
    demo::DemoBackupOptions small;
    small.messages = 10;
    demo::WriteDemoBackup(dir / "backup", small);
    struct Case {
        const char* name;
        std::vector<int> signals;
        int exitStatus;
    };
    const Case cases[] = {{"one Ctrl-C", {SIGINT}, 0}, {"two Ctrl-C", {SIGINT, SIGINT}, 128 + SIGINT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer takes a signal in its own handler and passes it on later, keeping one
        // pending signal per number: two quick Ctrl-C may merge into one there.
        if (c.signals.size() > 1) continue;
#endif
        ChildSettings settings;
        settings.signalsAtStart = c.signals;
        const auto run = RunScanner({(dir / "backup").string(), "--export", (dir / "export").string()},
                                    dir / "cache", {}, settings);
        EXPECT_FALSE(run.signalled) << run.exitStatus << run.out << run.err;
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
        if (c.signals.size() == 1) {
            EXPECT_NE(run.out.find("stopped before its end"), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("Scan completed"), std::string::npos) << run.out;
        } else {
            EXPECT_NE(run.err.find("Stopped at once."), std::string::npos) << run.err;
        }
        EXPECT_THAT(WorkingFoldersIn(dir / "cache"), ::testing::IsEmpty());
        EXPECT_THAT(TemporaryFilesBelow(dir / "export"), ::testing::IsEmpty());
    }
}

// Ctrl-C at a random moment of the deleted-message search (the carving, the live rows read
// beside it, the checks of what it found) ends the scan as a stopped one: its report, status 0,
// and no word of a complete scan. The moments are drawn anew on every run (the seed is printed).
TEST_F(EndToEndScanTest, AStopAtARandomMomentOfTheCarvingEndsTheScanAsStopped) {
    largebackup::LargeBackupOptions options;
    options.messages = 30000;
    options.deleteEveryOther = true;
    largebackup::WriteLargeBackup(dir / "backup", options);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 3; ++round) {
        const int delay = std::uniform_int_distribution<int>(0, 1500)(random);
        SCOPED_TRACE("Ctrl-C " + std::to_string(delay) + " ms into the carving");
        std::jthread signaller;
        const auto run = RunScanner({(dir / "backup").string(), "--type", "messages"}, dir / "cache",
                                    [&](const std::string& line, pid_t pid) {
                                        if (signaller.joinable() ||
                                            line.rfind("Recovering deleted messages", 0) != 0)
                                            return;
                                        signaller = std::jthread([pid, delay] {
                                            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                                            ::kill(pid, SIGINT);
                                        });
                                    });
        ASSERT_TRUE(signaller.joinable()) << run.out;
        signaller.join();
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        // A scan that ended before the signal came is complete; every other one stopped.
        const bool completed = run.out.find("Scan completed") != std::string::npos;
        if (!completed) {
            EXPECT_NE(run.out.find("Scan stopped"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("stopped before its end"), std::string::npos) << run.out;
        }
        EXPECT_EQ(ReportRows(run.out).count("Messages"), 1u) << run.out;
        EXPECT_THAT(WorkingFoldersIn(dir / "cache"), ::testing::IsEmpty());
    }
}

// The photo library of iOS 14 and later names its asset table ZASSET: it is read as the older
// one is, so the photo in its trash is a deleted one and every other keeps the library's name;
// the library is sound, not damaged.
TEST_F(EndToEndScanTest, ThePhotoLibraryOfIOS14IsRead) {
    demo::WriteDemoBackup(dir / "backup");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((dir / "backup" / "12b144c0bd44f2b3dffd9186d3f9c05b917cee25").c_str(), &db,
                                  SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        const int changed = sqlite3_exec(db, "ALTER TABLE ZGENERICASSET RENAME TO ZASSET; DROP TABLE Z_15ASSETS",
                                         nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(changed, SQLITE_OK);
    }
    const auto run = RunScanner({(dir / "backup").string(), "--type", "photos", "--export", (dir / "export").string()},
                                dir / "cache");
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("Damaged databases"), std::string::npos) << run.out;
    const auto report = ReportRows(run.out);
    ASSERT_EQ(report.count("Photos"), 1u) << run.out;
    // The library's five and the photo of a WhatsApp chat.
    EXPECT_EQ(report.at("Photos").existing, 6) << run.out;
    EXPECT_EQ(report.at("Photos").deleted, 1) << run.out;
    EXPECT_EQ(report.at("Videos").existing, 1) << run.out;
    std::set<std::string> exported;
    for (const auto& entry : fs::directory_iterator(ExportFolder(dir / "export") / "Photos"))
        exported.insert(entry.path().filename().string());
    EXPECT_EQ(exported.size(), 7u);
    EXPECT_EQ(exported.count("IMG_0003.JPG"), 1u);  // the trashed one, under its own name
    EXPECT_EQ(std::set<std::string>{"IMG_0007.MOV"}.count(
                  fs::directory_iterator(ExportFolder(dir / "export") / "Videos")->path().filename().string()),
              1u);
}

// A scan that cannot make its working folder still reads every database and loses no photo:
// the pictures outside the photo library are listed where the backup keeps them, as the
// library's are, and the export copies every one of them from there.
TEST_F(EndToEndScanTest, AnUnusableCacheFolderLosesNoPhoto) {
    demo::DemoBackupOptions options;
    options.extraPhotos = 3;
    demo::WriteDemoBackup(dir / "backup", options);
    fs::create_directories(dir / "cache");
    std::ofstream(dir / "cache" / "torvane") << "a file where the cache folder should be";
    const auto run = RunScanner({(dir / "backup").string(), "--export", (dir / "export").string()},
                                dir / "cache");
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Error: the working folder cannot be made"), std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("still read where the backup keeps them"), std::string::npos) << run.err;
    const auto report = ReportRows(run.out);
    ASSERT_EQ(report.size(), 16u) << run.out;
    EXPECT_GT(report.at("Messages").existing, 0);
    // The library's five, the three beside it and the photo of a WhatsApp chat.
    EXPECT_EQ(report.at("Photos").existing, 9);
    std::size_t exported = 0;
    for (const auto& entry : fs::directory_iterator(ExportFolder(dir / "export") / "Photos"))
        exported += entry.is_regular_file();
    // Every photo, the deleted one too, copied once from the backup.
    EXPECT_EQ(exported, static_cast<std::size_t>(report.at("Photos").existing + report.at("Photos").deleted));
}

// An export folder that cannot be made is said as such, never as "Exported to".
TEST_F(EndToEndScanTest, AnExportFolderThatCannotBeMadeIsNotReportedAsWritten) {
    demo::WriteDemoBackup(dir / "backup");
    // A folder in which nothing can be made, whoever runs the test.
    const auto run = RunScanner(
        {(dir / "backup").string(), "--type", "notes", "--fast", "--export", "/proc/self"},
        dir / "cache");
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find("Exported to"), std::string::npos) << run.out;
}

// A scan needs no room for the photos and videos: with every file it writes held to 100 bytes
// (as on a full disk) it lists each of them, as a scan without the limit does, and ends well.
TEST_F(EndToEndScanTest, PhotosNeedNoRoomOnTheDisk) {
    demo::DemoBackupOptions options;
    options.extraPhotos = 40;
    demo::WriteDemoBackup(dir / "backup", options);
    const auto run = RunScanner({(dir / "backup").string(), "--type", "photos"}, dir / "cache", {},
                                {{}, 100, {}});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    const auto whole = RunScanner({(dir / "backup").string(), "--type", "photos"}, dir / "cache2");
    EXPECT_EQ(whole.exitStatus, 0) << whole.out << whole.err;
    const auto limited = ReportRows(run.out);
    const auto unlimited = ReportRows(whole.out);
    ASSERT_EQ(limited.count("Photos"), 1u) << run.out;
    // The library's five, the forty and the photo of a WhatsApp chat.
    EXPECT_EQ(limited.at("Photos").existing, 46) << run.out;
    EXPECT_EQ(limited.at("Photos").existing, unlimited.at("Photos").existing);
    EXPECT_EQ(limited.at("Photos").deleted, unlimited.at("Photos").deleted);
}

// A signature file that cannot be used (missing, empty, of another kind, a FIFO that would
// block a reader for ever) ends the scan with a status of its own and says why, instead of
// listing no deleted record and ending as if all went well. The existing records are still
// listed.
TEST_F(EndToEndScanTest, AnUnusableSignatureFileIsAnErrorOfItsOwn) {
    demo::WriteDemoBackup(dir / "backup");
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
    } cases[] = {
        {"missing", [](const fs::path& p) { fs::remove(p); }},
        {"empty", [](const fs::path& p) { std::ofstream(p, std::ios::trunc); }},
        {"another root", [](const fs::path& p) { std::ofstream(p) << "<config><a/></config>"; }},
        {"a FIFO",
         [](const fs::path& p) {
             fs::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         }},
        // Cut short, it still holds whole signatures of some data types: none is used.
        {"cut at 120,000 bytes", [](const fs::path& p) { fs::resize_file(p, 120000); }},
        {"cut at 200,000 bytes", [](const fs::path& p) { fs::resize_file(p, 200000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path resources = dir / ("resources-" + std::string(c.name));
        fs::copy(AppPaths::resourcesDirectory(), resources, fs::copy_options::recursive);
        c.spoil(resources / "RecoverySignatures.xml");
        const auto run = RunScanner({(dir / "backup").string(), "--fast"},
                                    dir / "cache", {},
                                    {{"TORVANE_RESOURCES_DIR=" + resources.string()}, {}, {}});
        EXPECT_EQ(run.exitStatus, 11) << run.out << run.err;
        EXPECT_NE(run.err.find("the recovery signature file cannot be used"), std::string::npos)
            << run.err;
        EXPECT_NE(run.out.find("Deleted records were not searched"), std::string::npos) << run.out;
        const auto report = ReportRows(run.out);
        for (const char* type : {"Messages", "Contacts"}) {
            ASSERT_TRUE(report.count(type)) << run.out;
            EXPECT_GT(report.at(type).existing, 0) << type;
            EXPECT_EQ(report.at(type).deleted, 0) << type << " searched after all";
        }
    }
}

// A device name made to attack the terminal and the file system (escape sequences, far longer
// than a file name) is printed clean and short, and the export still works.
TEST_F(EndToEndScanTest, AHostileDeviceNameIsPrintedCleanAndExported) {
    demo::WriteDemoBackup(dir / "backup");
    testsupport::DeviceDetails details;
    details.deviceName = "\x1B]0;owned\x07\x1B[2J" + std::string(100000, 'n');
    testsupport::BackupBuilder(dir / "backup").writePlists(details);
    const auto run = RunScanner({(dir / "backup").string(), "--type", "notes", "--fast", "--export",
                                 (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos);
    EXPECT_LT(run.out.size(), 20000u);
    const fs::path folder = ExportFolder(dir / "export");
    EXPECT_LE(folder.filename().string().size(), 255u);
    EXPECT_TRUE(fs::exists(folder / "Notes.csv"));
}

// ---- Damaged databases ----

// One data type's database in the demo backup, its main table and how a row of it is known in
// the exported file.
struct DamagedType {
    const char* typeWord;  // --type
    const char* reportRow;
    const char* domain;
    const char* path;
    const char* table;
    const char* keySql;  // the key of a row, as SQL over the table
    const char* file;
    std::size_t keyColumn;
    bool carved;  // the demo backup has deleted rows of it to carve
};

// How the file was damaged, and which pages lost what they held.
struct Damage {
    std::string name;
    std::set<std::int64_t> lostPages;
    bool certain = true;  // SQLite is sure to notice it
};

// The page on which each row of the table keeps its cell, by row id, read from the intact file.
std::map<std::int64_t, std::int64_t> PagesOfRows(const fs::path& path, std::int64_t root) {
    std::map<std::int64_t, std::int64_t> pages;
    for (const auto& [rowId, cell] : CellsOfRows(path, root)) pages[rowId] = cell.page;
    return pages;
}

Bytes ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Overwrite(const fs::path& path, std::int64_t offset, const Bytes& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A damaged database (a header byte changed, a page zeroed, the file cut short, a page of
// random bytes) is read as far as it goes, its deleted rows are carved all the same, the scan
// says plainly which database is damaged and ends with its own status, and no row that is still
// live in the file is ever listed as deleted. The mutated files are made from a fixed list of
// seeds.
TEST_F(EndToEndScanTest, DamagedDatabasesNeverTurnLiveRowsIntoDeletedOnes) {
    const auto contents = demo::WriteDemoBackup(dir / "pristine");
    const DamagedType types[] = {
        {"messages", "Messages", "HomeDomain", "Library/SMS/sms.db", "message", "text", "SMS.csv",
         2, true},
        {"contacts", "Contacts", "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
         "ABPerson", "First || ' ' || Last", "Addressbook.csv", 0, true},
        {"calls", "Calls", "HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
         "ZCALLRECORD", "ZADDRESS", "Call history.csv", 3, true},
        {"calendar", "Calendar", "HomeDomain", "Library/Calendar/Calendar.sqlitedb", "CalendarItem",
         "summary", "Calendar.csv", 1, true},
        {"whatsapp", "WhatsApp", "AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite",
         "ZWAMESSAGE", "ZTEXT", "WhatsApp.csv", 2, true},
        {"notes", "Notes", "HomeDomain", "Library/Notes/notes.sqlite", "ZNOTE", "ZTITLE",
         "Notes.csv", 2, false},
    };
    const auto keyOf = [](const DamagedType& type, const std::vector<std::string>& record) {
        // Contacts are known by first and last name.
        if (type.keyColumn == 0)
            return record.size() > 4 ? record[2] + " " + record[4] : std::string();
        return type.keyColumn < record.size() ? record[type.keyColumn] : std::string();
    };
    int run = 0;
    for (const DamagedType& type : types) {
        const std::string name = testsupport::BackupBuilder::BackupName(type.domain, type.path);
        const fs::path pristine = dir / "pristine" / name;
        ASSERT_TRUE(fs::exists(pristine)) << type.path;
        const std::int64_t pages = static_cast<std::int64_t>(fs::file_size(pristine)) / 4096;
        const auto root = std::stoll(
            SqlStrings(pristine, std::string("SELECT rootpage FROM sqlite_master WHERE name = '") +
                                     type.table + "'")
                .at(0));
        const auto rowIds = SqlStrings(pristine, std::string("SELECT rowid FROM ") + type.table);
        const auto keys =
            SqlStrings(pristine, std::string("SELECT ") + type.keySql + " FROM " + type.table);
        const auto rowPages = PagesOfRows(pristine, root);
        const auto indexRoots = SqlStrings(
            pristine,
            std::string(
                "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND tbl_name = '") +
                type.table + "' AND rootpage > 0");
        // A page whose loss SQLite notices and which holds no row's cell: the table's root when
        // it has pages below it, else one of its indexes.
        std::int64_t zeroed = root;
        if (rowPages.size() == 1 || std::all_of(rowPages.begin(), rowPages.end(),
                                                [&](const auto& p) { return p.second == root; }))
            if (!indexRoots.empty()) zeroed = std::stoll(indexRoots.front());

        std::vector<Damage> damages = {
            {"header byte 23", {}},
            {"page " + std::to_string(zeroed) + " zeroed", {zeroed}},
            {"cut to half", {}},
        };
        for (std::int64_t p = std::max<std::int64_t>(2, pages / 2) + 1; p <= pages; ++p)
            damages[2].lostPages.insert(p);
        for (const std::uint32_t seed : {11u, 12u, 13u}) {
            std::mt19937 random(seed);
            const std::int64_t page =
                2 + static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(pages - 1));
            damages.push_back(
                {"page " + std::to_string(page) + " random (seed " + std::to_string(seed) + ")",
                 {page},
                 false});
        }
        for (std::size_t d = 0; d < damages.size(); ++d) {
            const Damage& damage = damages[d];
            SCOPED_TRACE(std::string(type.typeWord) + ": " + damage.name);
            const fs::path backup = dir / ("case-" + std::to_string(++run));
            fs::copy(dir / "pristine", backup, fs::copy_options::recursive);
            const fs::path database = backup / name;
            if (d == 0) {
                Overwrite(database, 23, {0xFF});
            } else if (d == 1) {
                Overwrite(database, (zeroed - 1) * 4096, Bytes(4096, 0));
            } else if (d == 2) {
                fs::resize_file(database, static_cast<std::uintmax_t>(
                                              std::max<std::int64_t>(2, pages / 2) * 4096));
            } else {
                std::mt19937 random(static_cast<std::uint32_t>(d) * 7919u);
                Bytes noise(4096);
                for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
                Overwrite(database, (*damage.lostPages.begin() - 1) * 4096, noise);
            }
            // The rows still live in the damaged file: those whose cell is on a page that kept it.
            std::set<std::string> live;
            for (std::size_t i = 0; i < rowIds.size() && i < keys.size(); ++i) {
                const auto page = rowPages.find(std::stoll(rowIds[i]));
                if (page == rowPages.end() || !damage.lostPages.count(page->second))
                    live.insert(keys[i]);
            }
            const bool damageSeen = !DatabaseHealth::Examine(database.string()).ok();
            if (damage.certain) {
                EXPECT_TRUE(damageSeen);
            }

            const auto scan = RunScanner({backup.string(), "--type", type.typeWord, "--fast",
                                          "--export", fs::path(backup.string() + "-export").string()},
                                         dir / "cache");
            EXPECT_EQ(scan.exitStatus, damageSeen ? 8 : 0) << scan.out << scan.err;
            if (damageSeen) {
                EXPECT_NE(scan.out.find("Error: the "), std::string::npos) << scan.out;
                EXPECT_NE(scan.out.find(name + ") is damaged"), std::string::npos) << scan.out;
                EXPECT_NE(scan.out.find("Damaged databases"), std::string::npos) << scan.out;
            }
            const auto report = ReportRows(scan.out);
            ASSERT_TRUE(report.count(type.reportRow)) << scan.out;
            const ReportRow counts = report.at(type.reportRow);
            // SQLite reads nothing of a file whose header it refuses; the carver reads it all.
            if (d == 0 && type.carved) {
                EXPECT_GT(counts.deleted, 0);
            }
            const fs::path folder = ExportFolder(backup.string() + "-export");
            if (!fs::exists(folder / type.file)) continue;
            const auto records = ReadCsv(folder / type.file);
            for (std::size_t i = static_cast<std::size_t>(std::max(counts.existing, 0));
                 i < records.size(); ++i) {
                EXPECT_EQ(live.count(keyOf(type, records[i])), 0u)
                    << "live row listed as deleted: " << keyOf(type, records[i]);
            }
        }
    }
}

// A messages database whose header lost its page size (zeroed whole, or the field changed) is
// carved at the page size its pages agree on: as many deleted messages as from the intact file,
// and the scan says they are still carved. Where the pages fit no page size, it says that the
// deleted records were not searched, and not that they are carved.
TEST_F(EndToEndScanTest, AMessagesDatabaseWithADamagedHeaderIsStillCarved) {
    const fs::path sms = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
    const auto scan = [&](const std::string& name, const std::function<void(const fs::path&)>& damage) {
        const fs::path backup = dir / name;
        demo::WriteDemoBackup(backup);
        damage(backup / sms);
        return RunScanner({backup.string(), "--type", "messages", "--fast"}, dir / "cache");
    };
    const auto deletedOf = [](const Finished& run) {
        const auto rows = ReportRows(run.out);
        return rows.count("Messages") ? rows.at("Messages").deleted : -1;
    };
    const int deleted = deletedOf(scan("intact", [](const fs::path&) {}));
    ASSERT_GT(deleted, 0);
    const struct Case {
        const char* name;
        std::int64_t at;
        Bytes bytes;
    } cases[] = {
        {"first 100 bytes zeroed", 0, Bytes(100, 0)},
        {"page size 0", 16, {0x00, 0x00}},
        {"page size 1 (65536)", 16, {0x00, 0x01}},
        {"page size 511", 16, {0x01, 0xFF}},
        {"page size 65535", 16, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = scan(c.name, [&](const fs::path& path) { Overwrite(path, c.at, c.bytes); });
        EXPECT_EQ(run.exitStatus, 8) << run.out << run.err;
        EXPECT_EQ(deletedOf(run), deleted) << run.out;
        EXPECT_NE(run.err.find("its deleted records are still carved"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("not searched"), std::string::npos) << run.out;
    }
    // No page of any size starts with a b-tree page's type byte.
    const auto none = scan("no pages", [](const fs::path& path) {
        for (std::int64_t at = 0; at < static_cast<std::int64_t>(fs::file_size(path)); at += 512)
            Overwrite(path, at, {0});
        Overwrite(path, 0, Bytes(101, 0));
    });
    EXPECT_EQ(deletedOf(none), 0) << none.out;
    EXPECT_NE(none.out.find("its deleted records were not searched"), std::string::npos) << none.out;
    EXPECT_EQ((none.out + none.err).find("still carved"), std::string::npos) << none.out << none.err;
}

// One header field damaged (the page count, the highest root page, the text encoding, the first
// freelist trunk), as the pages show it otherwise: every live record is listed as live and every
// deleted one as deleted, as from the intact file, whatever the report makes of the header.
TEST_F(EndToEndScanTest, ADamagedHeaderFieldLosesNoRecord) {
    const struct {
        const char* type;
        const char* backupName;
        const char* reportRow;
        const char* csv;
    } types[] = {
        {"messages", "3d0d7e5fb2ce288813306e4d4636395e047a3d28", "Messages", "SMS.csv"},
        {"contacts", "31bb7ba8914766d4ba40d6dfb6113c8b614be442", "Contacts", "Addressbook.csv"},
        {"calls", "5a4935c78a5255723f707230a451d79c540d2741", "Calls", "Call history.csv"},
        {"calendar", "2041457d5fe04d39d0ab481178355df6781e6858", "Calendar", "Calendar.csv"},
        {"whatsapp", "1b6b187a1b60b9ae8b720c79e2c67f472bab09c0", "WhatsApp", "WhatsApp.csv"},
    };
    (void)demo::WriteDemoBackup(dir / "demo");
    int run = 0;
    for (const auto& type : types) {
        SCOPED_TRACE(type.type);
        const fs::path intactExport = dir / (std::string(type.type) + "-intact");
        const auto intact =
            RunScanner({(dir / "demo").string(), "--type", type.type, "--fast", "--export", intactExport.string()},
                       dir / "cache");
        ASSERT_EQ(intact.exitStatus, 0) << intact.out << intact.err;
        const ReportRow counts = ReportRows(intact.out).at(type.reportRow);
        ASSERT_GT(counts.deleted, 0) << intact.out;
        const auto records = ReadCsv(ExportFolder(intactExport) / type.csv);
        for (const testsupport::HeaderDamage& damage : testsupport::HeaderFieldDamages()) {
            SCOPED_TRACE(damage.name);
            const fs::path backup = dir / ("field-" + std::to_string(++run));
            fs::copy(dir / "demo", backup, fs::copy_options::recursive);
            Overwrite(backup / type.backupName, damage.at, damage.bytes);
            const fs::path exported = backup.string() + "-export";
            const auto scan =
                RunScanner({backup.string(), "--type", type.type, "--fast", "--export", exported.string()}, dir / "cache");
            ASSERT_TRUE(scan.exitStatus == 0 || scan.exitStatus == 8) << scan.out << scan.err;
            const auto report = ReportRows(scan.out);
            ASSERT_EQ(report.count(type.reportRow), 1u) << scan.out;
            EXPECT_EQ(report.at(type.reportRow).deleted, counts.deleted) << scan.out;
            EXPECT_EQ(report.at(type.reportRow).existing, counts.existing) << scan.out;
            EXPECT_EQ(ReadCsv(ExportFolder(exported) / type.csv), records);
        }
    }
}

// A live message whose text holds bytes that are no UTF-8 (a damaged file) is exported with
// U+FFFD in their place: SMS.csv stays UTF-8.
TEST_F(EndToEndScanTest, ALiveTextThatIsNoUtf8IsExportedWithReplacementCharacters) {
    const fs::path backup = dir / "backup";
    demo::WriteDemoBackup(backup);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((backup / "3d0d7e5fb2ce288813306e4d4636395e047a3d28").c_str(), &db,
                                  SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        const int changed = sqlite3_exec(
            db, "UPDATE message SET text = CAST(X'48656C6C6FFF20C3A9E282' AS TEXT) WHERE ROWID = 1",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(changed, SQLITE_OK);
    }
    const auto run = RunScanner({backup.string(), "--type", "messages", "--fast", "--export",
                                 (dir / "export").string()},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    std::ifstream in(ExportFolder(dir / "export") / "SMS.csv", std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(csv.find("Hello\xEF\xBF\xBD \xC3\xA9\xEF\xBF\xBD,"), std::string::npos);
    EXPECT_EQ(csv.find("Hello\xFF"), std::string::npos);
}

// The messages of a backup as a scan exports them: the report's counts, and the texts of the
// messages the export lists as deleted (those after the existing ones).
struct ScannedMessages {
    ReportRow counts;
    std::vector<std::string> deletedTexts;
};

ScannedMessages ScanMessages(const fs::path& backup, const fs::path& cache) {
    ScannedMessages scanned;
    const auto scan = RunScanner(
        {backup.string(), "--type", "messages", "--fast", "--export", fs::path(backup.string() + "-export").string()},
        cache);
    const auto report = ReportRows(scan.out);
    if (!report.count("Messages")) {
        ADD_FAILURE() << "no messages in the report\n" << scan.out << scan.err;
        return scanned;
    }
    scanned.counts = report.at("Messages");
    const auto records = ReadCsv(ExportFolder(backup.string() + "-export") / "SMS.csv");
    for (std::size_t i = static_cast<std::size_t>(std::max(scanned.counts.existing, 0));
         i < records.size(); ++i)
        if (records[i].size() > 2) scanned.deletedTexts.push_back(records[i][2]);
    return scanned;
}

// Byte changes to the messages database that leave the message table's cells as they were but
// mislead whoever reads it through its structure: a changed key on the GUID index's root (an
// index lookup then answers "no row" for live messages, without an error), and a changed child
// pointer on the table's root (it names a leaf of another table, so a leaf of live messages is
// cut off from the b-tree), alone or with a header byte SQLite refuses. No row that is still live
// in the file is listed as deleted.
TEST_F(EndToEndScanTest, MisleadingIndexesAndPointersNeverTurnLiveMessagesIntoDeletedOnes) {
    demo::WriteDemoBackup(dir / "pristine");
    const std::string name =
        testsupport::BackupBuilder::BackupName("HomeDomain", "Library/SMS/sms.db");
    const fs::path pristine = dir / "pristine" / name;
    ASSERT_TRUE(fs::exists(pristine));
    struct Change {
        std::int64_t offset;
        std::uint8_t before;
        std::uint8_t after;
    };
    // In the demo's sms.db: the first character of the key on the GUID index's root (page 5),
    // '7' made '0'; the last byte of the first child pointer on the message table's root
    // (page 4), page 32 made page 11 (a leaf of the handle table); the leaf payload fraction.
    const Change indexKey = {4 * 4096 + 4059, '7', '0'};
    const Change childPointer = {3 * 4096 + 4094, 32, 11};
    const Change headerByte = {23, 32, 0xFF};
    const struct {
        const char* name;
        std::vector<Change> changes;
    } cases[] = {
        {"GUID index key", {indexKey}},
        {"GUID index key and child pointer", {indexKey, childPointer}},
        {"header byte and child pointer", {headerByte, childPointer}},
    };
    const Bytes original = ReadFileBytes(pristine);
    ASSERT_EQ(SqlStrings(pristine, "SELECT rootpage FROM sqlite_master WHERE name = 'message'"),
              std::vector<std::string>{"4"});
    const auto rowIds = SqlStrings(pristine, "SELECT rowid FROM message");
    const auto texts = SqlStrings(pristine, "SELECT text FROM message");
    const auto rowPages = PagesOfRows(pristine, 4);
    int run = 0;
    for (const auto& damage : cases) {
        SCOPED_TRACE(damage.name);
        const fs::path backup = dir / ("misled-" + std::to_string(++run));
        fs::copy(dir / "pristine", backup, fs::copy_options::recursive);
        std::set<std::int64_t> changedPages;
        for (const Change& change : damage.changes) {
            ASSERT_LT(static_cast<std::size_t>(change.offset), original.size());
            ASSERT_EQ(original[static_cast<std::size_t>(change.offset)], change.before)
                << "the demo's sms.db is laid out differently";
            Overwrite(backup / name, change.offset, {change.after});
            changedPages.insert(change.offset / 4096 + 1);
        }
        // Every row whose leaf page kept all its bytes is still live.
        std::set<std::string> live;
        for (std::size_t i = 0; i < rowIds.size() && i < texts.size(); ++i) {
            const auto page = rowPages.find(std::stoll(rowIds[i]));
            if (page != rowPages.end() && !changedPages.count(page->second)) live.insert(texts[i]);
        }
        ASSERT_GT(live.size(), 100u);

        const auto scanned = ScanMessages(backup, dir / "cache");
        EXPECT_GT(scanned.counts.deleted, 0);
        std::vector<std::string> listed;
        for (const std::string& text : scanned.deletedTexts)
            if (live.count(text)) listed.push_back(text);
        EXPECT_EQ(listed, std::vector<std::string>{}) << "live rows listed as deleted";
    }
}

// Changes from 1 to 100 bytes of the file, at offsets and to values drawn from the seed; answers
// the offsets changed.
std::set<std::int64_t> ChangeRandomBytes(const fs::path& path, std::uint32_t seed) {
    Bytes bytes = ReadFileBytes(path);
    std::set<std::int64_t> changed;
    if (bytes.empty()) return changed;
    std::mt19937 random(seed);
    const std::uint32_t count = 1 + random() % 100;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = random() % bytes.size();
        bytes[at] = static_cast<std::uint8_t>(random() % 256);
        changed.insert(static_cast<std::int64_t>(at));
    }
    Overwrite(path, 0, bytes);
    return changed;
}

// Random byte changes to the demo's messages database, from seeds that hit what misleads the
// scan: the GUID bytes of a stale copy of a live row (in the free space of the message table's
// root, which was a leaf once), so that its GUID no longer matches the live row's; and the
// schema's entry for the message table (its name, or its statement on an
// overflow page), so that neither SQLite nor the file's own schema names the table whose rows
// are still in the file. No row whose cell kept its bytes is listed as deleted, and deleted
// messages are still listed.
TEST_F(EndToEndScanTest, RandomByteChangesNeverTurnLiveMessagesIntoDeletedOnes) {
    const auto contents = demo::WriteDemoBackup(dir / "pristine");
    const std::string name =
        testsupport::BackupBuilder::BackupName("HomeDomain", "Library/SMS/sms.db");
    const fs::path pristine = dir / "pristine" / name;
    ASSERT_TRUE(fs::exists(pristine));
    const struct {
        std::uint32_t seed;
        const char* hit;
    } cases[] = {
        {99, "a stale copy's GUID, in a file SQLite reads without a fault"},
        {336, "a stale copy's GUID, in a file of damaged free space"},
        {26, "a stale copy's GUID, in a file SQLite cannot read"},
        {8, "a stale copy's GUID, in a file SQLite reads in part"},
        {187, "the message table's name in the schema"},
        {370, "the message table's statement"},
    };
    ASSERT_EQ(SqlStrings(pristine, "SELECT rootpage FROM sqlite_master WHERE name = 'message'"),
              std::vector<std::string>{"4"});
    const auto rowIds = SqlStrings(pristine, "SELECT rowid FROM message");
    const auto texts = SqlStrings(pristine, "SELECT text FROM message");
    const auto cells = CellsOfRows(pristine, 4);
    ASSERT_EQ(cells.size(), rowIds.size());
    std::set<std::string> deletedTexts;
    for (const auto& message : contents.messages)
        if (message.deleted) deletedTexts.insert(message.key);
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ": " + c.hit);
        const fs::path backup = dir / ("seed-" + std::to_string(c.seed));
        fs::copy(dir / "pristine", backup, fs::copy_options::recursive);
        const auto changed = ChangeRandomBytes(backup / name, c.seed);
        std::set<std::string> live;
        for (std::size_t i = 0; i < rowIds.size() && i < texts.size(); ++i)
            if (cells.at(std::stoll(rowIds[i])).keptBy(changed, 4096)) live.insert(texts[i]);
        ASSERT_GT(live.size(), 100u);

        std::vector<std::string> listedLive;
        std::size_t listedDeleted = 0;
        for (const std::string& text : ScanMessages(backup, dir / "cache").deletedTexts) {
            if (live.count(text)) listedLive.push_back(text);
            listedDeleted += deletedTexts.count(text);
        }
        EXPECT_EQ(listedLive, std::vector<std::string>{}) << "live rows listed as deleted";
        EXPECT_GE(listedDeleted, deletedTexts.size() / 2);
    }
}

// A stale copy of a live message whose GUID and partner were damaged (so that neither its GUID
// nor its text, date and partner are a live row's) still has its cell's head, which names the
// live row's row id; and a file cut short loses the table's leaves while its indexes, before
// them, still name every live row. Neither is listed as deleted: whether SQLite reads the whole
// file, none of it (a header byte it refuses, the file cut short), or not the message table
// (its name in the schema damaged). The deleted messages are still listed.
TEST_F(EndToEndScanTest, CopiesOfLiveMessagesInDamagedFilesAreKnownByTheirRowIds) {
    const auto contents = demo::WriteDemoBackup(dir / "pristine");
    const std::string name =
        testsupport::BackupBuilder::BackupName("HomeDomain", "Library/SMS/sms.db");
    const fs::path pristine = dir / "pristine" / name;
    ASSERT_EQ(SqlStrings(pristine, "SELECT rootpage FROM sqlite_master WHERE name = 'message'"),
              std::vector<std::string>{"4"});
    const std::set<std::string> live = [&] {
        const auto texts = SqlStrings(pristine, "SELECT text FROM message");
        return std::set<std::string>(texts.begin(), texts.end());
    }();
    const Bytes original = ReadFileBytes(pristine);
    // The copy of the first message left in the gap of the table's root (page 4), from when that
    // page was a leaf: its header (length, then serial types: row id, GUID, text, replace,
    // service centre, handle), right before its GUID.
    const std::string guid = SqlStrings(pristine, "SELECT guid FROM message WHERE ROWID = 1").at(0);
    const auto page4 = original.begin() + 3 * 4096;
    const auto at = std::search(page4, page4 + 4096, guid.begin(), guid.end());
    ASSERT_NE(at, page4 + 4096) << "the demo's sms.db is laid out differently";
    const std::int64_t copy = at - original.begin();
    std::int64_t headerLength = 2;
    while (headerLength < 128 &&
           original.at(static_cast<std::size_t>(copy - headerLength)) != headerLength)
        ++headerLength;
    const std::int64_t handleType = copy - headerLength + 6;
    // The handle 1, held in its serial type (9: the integer 1).
    ASSERT_EQ(original.at(static_cast<std::size_t>(handleType)), 9);
    ASSERT_EQ(SqlStrings(pristine, "SELECT handle_id FROM message WHERE ROWID = 1"),
              std::vector<std::string>{"1"});
    const auto damageCopy = [&](const fs::path& file) {
        Overwrite(file, copy, {'F', 'F'});
        Overwrite(file, handleType, {8});  // the handle 0
    };
    // The message table's schema row ("table", "message", "message"), on a leaf of the schema.
    const std::string schemaRow = "tablemessagemessage";
    const auto schemaAt = std::search(original.begin() + 4096, original.end(), schemaRow.begin(),
                                      schemaRow.end());
    ASSERT_NE(schemaAt, original.end());
    const std::int64_t tableName = (schemaAt - original.begin()) + 5;

    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    } cases[] = {
        {"a damaged copy, SQLite reads every row", damageCopy},
        {"a damaged copy and a header byte SQLite refuses",
         [&](const fs::path& file) {
             damageCopy(file);
             Overwrite(file, 23, {0xFF});
         }},
        {"a damaged copy and the message table's name",
         [&](const fs::path& file) {
             damageCopy(file);
             Overwrite(file, tableName, {'X'});
         }},
        {"cut at 100,000 bytes", [](const fs::path& file) { fs::resize_file(file, 100000); }},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path backup = dir / ("copies-" + std::to_string(++run));
        fs::copy(dir / "pristine", backup, fs::copy_options::recursive);
        c.damage(backup / name);
        const auto scanned = ScanMessages(backup, dir / "cache");
        std::vector<std::string> listedLive;
        for (const std::string& listed : scanned.deletedTexts)
            if (live.count(listed)) listedLive.push_back(listed);
        EXPECT_EQ(listedLive, std::vector<std::string>{}) << "live rows listed as deleted";
        EXPECT_GT(scanned.counts.deleted, 0);
    }
}

// A messages database that holds nothing SQLite can give the scan (an empty file, a database
// of another kind) is named in the report and the status, as a damaged one is, and the scan
// ends with status 8 instead of 0.
TEST_F(EndToEndScanTest, AMessagesDatabaseOfNoUseIsNamedAndGivesItsStatus) {
    const fs::path sms = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
    const fs::path calendar = "2041457d5fe04d39d0ab481178355df6781e6858";
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* what;
    } cases[] = {
        {"an empty file", [&](const fs::path& b) { std::ofstream(b / sms, std::ios::trunc); },
         "it holds no tables at all"},
        {"the calendar under its name",
         [&](const fs::path& b) { fs::copy_file(b / calendar, b / sms, fs::copy_options::overwrite_existing); },
         "it is another kind of database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path backup = dir / c.name;
        demo::WriteDemoBackup(backup);
        c.spoil(backup);
        const auto run = RunScanner({backup.string(), "--type", "messages", "--fast"}, dir / "cache");
        EXPECT_EQ(run.exitStatus, 8) << run.out << run.err;
        EXPECT_NE(run.out.find("Damaged databases"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("messages database (" + sms.string() + "): it has no table message"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(c.what), std::string::npos) << run.out;
    }
}

// A folder that is no backup, and an encrypted backup, are refused with a clear message and a
// status other than 0; so is a command line the program does not understand.
TEST_F(EndToEndScanTest, RefusedFolders) {
    fs::create_directories(dir / "not-a-backup");
    std::ofstream(dir / "not-a-backup" / "notes.txt") << "hello";
    testsupport::DeviceDetails details;
    details.isEncrypted = true;
    testsupport::BackupBuilder(dir / "encrypted").writePlists(details);
    testsupport::BackupBuilder(dir / "plain").writePlists();
    testsupport::BackupBuilder(dir / "fifo").writePlists();
    ASSERT_EQ(::mkfifo((dir / "fifo" / "3d0d7e5fb2ce288813306e4d4636395e047a3d28").c_str(), 0600), 0);

    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{(dir / "not-a-backup").string()}, 3, "not an iOS backup"},
        {{(dir / "missing").string()}, 3, "There is no folder"},
        {{(dir / "encrypted").string()}, 4, "encrypted: its files cannot be read"},
        {{"--type", "everything"}, 2, "unknown data type"},
        {{(dir / "fifo").string(), "--type", "messages"}, 5, "3d0d7e5fb2ce288813306e4d4636395e047a3d28 of the backup cannot be read: it is a pipe"},
        {{(dir / "plain").string(), "--export", (dir / "plain" / "out").string()}, 1, "which is only ever read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const auto run = RunScanner(c.arguments, dir / "cache");
        EXPECT_EQ(run.exitStatus, c.status) << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Scan completed"), std::string::npos);
    }
}

// A database whose bytes were changed at random (as the damage survey changes them, from fixed
// seeds): free space then holds copies of live rows whose bytes no longer match the live row,
// and the file may lose what names its live rows. No live row is ever listed as deleted, of
// whichever data type.
TEST_F(EndToEndScanTest, RandomlyDamagedDatabasesNeverListLiveRowsAsDeleted) {
    const auto contents = demo::WriteDemoBackup(dir / "backup");
    const struct {
        const char* typeWord;
        const char* reportRow;
        const char* domain;
        const char* path;
        const char* file;
        std::vector<std::size_t> keyColumns;  // joined by a blank
        const std::vector<demo::DemoRow>* rows;
        std::uint32_t seed;
    } cases[] = {
        {"contacts", "Contacts", "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
         "Addressbook.csv", {2, 4}, &contents.contacts, 1},
        {"contacts", "Contacts", "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
         "Addressbook.csv", {2, 4}, &contents.contacts, 10},
        {"calls", "Calls", "HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
         "Call history.csv", {3}, &contents.calls, 11},
        {"calendar", "Calendar", "HomeDomain", "Library/Calendar/Calendar.sqlitedb",
         "Calendar.csv", {1}, &contents.events, 22},
        {"whatsapp", "WhatsApp", "AppDomain-net.whatsapp.WhatsApp",
         "Documents/ChatStorage.sqlite", "WhatsApp.csv", {2}, &contents.whatsAppMessages, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typeWord) + " seed " + std::to_string(c.seed));
        const fs::path database =
            dir / "backup" / testsupport::BackupBuilder::BackupName(c.domain, c.path);
        const auto pristine = ReadFileBytes(database);
        damaged::DamageFile(std::vector<char>(pristine.begin(), pristine.end()), database, c.seed);
        const fs::path exported = dir / ("export-" + std::to_string(&c - cases));
        const auto scan = RunScanner(
            {(dir / "backup").string(), "--type", c.typeWord, "--fast", "--export",
             exported.string()},
            dir / "cache");
        std::ofstream(database, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(pristine.data()),
                   static_cast<std::streamsize>(pristine.size()));
        ASSERT_TRUE(scan.exitStatus == 0 || scan.exitStatus == 8) << scan.out << scan.err;
        const auto report = ReportRows(scan.out);
        ASSERT_EQ(report.count(c.reportRow), 1u) << scan.out;
        std::set<std::string> live, deleted;
        for (const auto& row : *c.rows) (row.deleted ? deleted : live).insert(row.key);
        const auto records = ReadCsv(ExportFolder(exported) / c.file);
        for (std::size_t i = static_cast<std::size_t>(report.at(c.reportRow).existing);
             i < records.size(); ++i) {
            std::string key;
            for (const std::size_t column : c.keyColumns)
                key += (key.empty() ? "" : " ") +
                       (column < records[i].size() ? records[i][column] : std::string());
            EXPECT_FALSE(live.count(key) && !deleted.count(key))
                << "a live row listed as deleted: " << key;
        }
    }
}

// The demo backup of an iPhone of today: an iOS 18 backup in the two-digit sub-folders with
// Manifest.db, which a headless scan reads through. Its notes are read with their dates and
// texts, the locked one named as locked, those in "Recently Deleted" listed as deleted, and
// the older notes file that such a phone never had is not missed in the log.
TEST_F(EndToEndScanTest, TheDemoBackupOfIOS18IsScanned) {
    demo::DemoBackupOptions options;
    options.iOSVersion = 18;
    const auto contents = demo::WriteDemoBackup(dir / "backup", options);
    EXPECT_TRUE(fs::exists(dir / "backup" / "Manifest.db"));
    EXPECT_FALSE(fs::exists(dir / "backup" / "Manifest.mbdb"));
    for (const char* name : {"4f98687d8ab0d6d1a371110e6b7300f6e465bef2", "3d0d7e5fb2ce288813306e4d4636395e047a3d28",
                             "12b144c0bd44f2b3dffd9186d3f9c05b917cee25"})
        EXPECT_TRUE(fs::is_regular_file(dir / "backup" / std::string(name, 2) / name)) << name;
    EXPECT_GE(contents.heicPhotos, 3);
    EXPECT_EQ(contents.trashedPhotos, 1);
    EXPECT_EQ(contents.videos, 1);
    const auto recentlyDeleted = [](const std::vector<demo::DemoRow>& rows) {
        return std::count_if(rows.begin(), rows.end(), [](const demo::DemoRow& r) { return r.recentlyDeleted; });
    };
    EXPECT_GT(recentlyDeleted(contents.messages), 0);
    ASSERT_GT(recentlyDeleted(contents.notes), 0);
    // What the readers of today's phones are shown: messages whose words are only in their
    // attributed body, messages in "Recently Deleted" with their rows, a locked note, notes in
    // "Recently Deleted", a trashed photo of the iOS 14+ library, real HEIC files.
    const auto count = [&](const char* backupName, const char* sql) {
        sqlite3* db = nullptr;
        const fs::path path = dir / "backup" / std::string(backupName, 2) / backupName;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
        const std::int64_t n = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return n;
    };
    constexpr const char* kSms = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
    EXPECT_GT(count(kSms, "SELECT count(*) FROM message WHERE text IS NULL AND length(attributedBody) > 0"), 0);
    EXPECT_EQ(count(kSms, "SELECT count(*) FROM chat_recoverable_message_join j JOIN message m ON m.ROWID = "
                          "j.message_id WHERE j.message_id NOT IN (SELECT message_id FROM chat_message_join)"),
              recentlyDeleted(contents.messages));
    constexpr const char* kStore = "4f98687d8ab0d6d1a371110e6b7300f6e465bef2";
    EXPECT_EQ(count(kStore, "SELECT count(*) FROM ZICCLOUDSYNCINGOBJECT WHERE ZISPASSWORDPROTECTED = 1"), 1);
    EXPECT_EQ(count(kStore, "SELECT count(*) FROM ZICCLOUDSYNCINGOBJECT n JOIN ZICCLOUDSYNCINGOBJECT f ON f.Z_PK = "
                            "n.ZFOLDER WHERE f.ZFOLDERTYPE = 1"),
              recentlyDeleted(contents.notes));
    EXPECT_EQ(count("12b144c0bd44f2b3dffd9186d3f9c05b917cee25", "SELECT count(*) FROM ZASSET WHERE ZTRASHEDSTATE = 1"),
              1);
    // The photo of a chat: one JPEG attachment whose file lies in MediaDomain where its row says.
    EXPECT_EQ(count(kSms, "SELECT count(*) FROM attachment a JOIN message_attachment_join j ON j.attachment_id = "
                          "a.ROWID WHERE a.mime_type = 'image/jpeg' AND a.filename LIKE '~/Library/SMS/Attachments/%'"),
              1);
    {
        sqlite3* db = nullptr;
        const fs::path path = dir / "backup" / std::string(kSms, 2) / kSms;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT filename FROM attachment WHERE mime_type = 'image/jpeg'", -1, &statement,
                                     nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const std::string filename = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        const std::string name = testsupport::BackupBuilder::BackupName("MediaDomain", filename.substr(2));
        std::ifstream picture(dir / "backup" / name.substr(0, 2) / name, std::ios::binary);
        std::string start(3, '\0');
        picture.read(start.data(), 3);
        EXPECT_EQ(start, "\xFF\xD8\xFF") << filename;
    }
    const std::string heic =
        testsupport::BackupBuilder::BackupName("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.HEIC");
    std::ifstream photo(dir / "backup" / heic.substr(0, 2) / heic, std::ios::binary);
    std::string head(12, '\0');
    photo.read(head.data(), 12);
    EXPECT_EQ(head.substr(4), "ftypheic");

    const auto run = RunScanner({(dir / "backup").string(), "--export", (dir / "export").string()}, dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Scan report - Demo iPhone 15"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("notes database of iOS 8 and earlier"), std::string::npos) << run.err;
    const auto report = ReportRows(run.out);
    for (const char* row : {"Messages", "Contacts", "Calls", "Calendar"})
        EXPECT_GT(report.at(row).existing, 0) << row << run.out;
    // The stores of today's phone beside them: accounts and map searches with removed rows
    // carved from the free space, text replacements with the removed ones still marked, and
    // the applications the computer listed.
    const struct {
        const char* row;
        const char* file;
        int existing;
        int deleted;
        std::vector<std::string> shown;
    } others[] = {
        {"Accounts", "Accounts.csv", 3, 2, {"demo.owner18@icloud.com", "a.tanaka@example-work.de", "Exchange"}},
        {"Maps", "Map.csv", 4, 2, {"ramen near Kyoto Station", "Fushimi Inari Taisha", "late night pharmacy"}},
        {"Dictionary", "User dictionary.csv", 3, 2, {"omw \u2192 On my way!", "brb \u2192 Be right back"}},
        {"Apps", "Apps.csv", 4, 0, {"WhatsApp Messenger", "com.example.widgetnotes"}},
    };
    for (const auto& type : others) {
        SCOPED_TRACE(type.row);
        EXPECT_EQ(report.at(type.row).existing, type.existing) << run.out;
        EXPECT_EQ(report.at(type.row).deleted, type.deleted) << run.out;
        const auto records = ReadCsv(ExportFolder(dir / "export") / type.file);
        EXPECT_EQ(records.size(), static_cast<std::size_t>(type.existing + type.deleted));
        for (const std::string& text : type.shown)
            EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const std::vector<std::string>& record) {
                return std::find(record.begin(), record.end(), text) != record.end();
            })) << text;
    }
    EXPECT_EQ(run.err.find("the backup has no accounts store"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("the backup has no maps store"), std::string::npos) << run.err;

    const auto existingNotes = std::count_if(contents.notes.begin(), contents.notes.end(),
                                             [](const demo::DemoRow& r) { return !r.deleted; });
    EXPECT_EQ(report.at("Notes").existing, existingNotes) << run.out;
    EXPECT_GE(report.at("Notes").deleted, recentlyDeleted(contents.notes)) << run.out;
    // Notes.csv: number, date, title, text. Every note of the phone's lists once, with its date
    // and the text of its body.
    std::map<std::string, std::vector<std::vector<std::string>>> byTitle;
    for (const auto& record : ReadCsv(ExportFolder(dir / "export") / "Notes.csv"))
        if (record.size() > 3) byTitle[record[2]].push_back(record);
    for (const demo::DemoRow& note : contents.notes) {
        if (note.deleted && !note.recentlyDeleted) continue;
        SCOPED_TRACE(note.key);
        ASSERT_EQ(byTitle[note.key].size(), 1u);
        const auto& record = byTitle[note.key][0];
        EXPECT_FALSE(record[1].empty());
        EXPECT_TRUE(record[3] == "This note is locked." || record[3].rfind(note.key + "\n", 0) == 0) << record[3];
    }
    EXPECT_EQ(std::count_if(byTitle.begin(), byTitle.end(),
                            [](const auto& entry) { return entry.second.at(0).at(3) == "This note is locked."; }),
              1);

    // The exported chats hold the chat's photo beside its page.
    const auto chats = RunScanner({(dir / "backup").string(), "--export-chats", (dir / "chats").string()}, dir / "cache");
    ASSERT_EQ(chats.exitStatus, 0) << chats.out << chats.err;
    int pictures = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "chats"))
        pictures += entry.path().filename() == "IMG_0042.JPG";
    EXPECT_EQ(pictures, 1);
}

// ---- Encrypted backups ----------------------------------------------------------------------

namespace {

// Every file below the folder with its bytes, by its path below the folder.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// The export below `exportFolder` holds the files of the one below `expectedFolder`, byte for byte,
// and no other.
void ExpectTheSameExport(const fs::path& expectedFolder, const fs::path& exportFolder) {
    const auto expected = FilesBelow(ExportFolder(expectedFolder));
    const auto exported = FilesBelow(ExportFolder(exportFolder));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(exported.size(), expected.size());
    for (const auto& [path, bytes] : expected) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(exported.contains(path));
        EXPECT_TRUE(exported.at(path) == bytes);
    }
}

// The working files a finished run left below its cache folder (the owner's lock files aside).
std::vector<std::string> LeftInWorkingFolder(const fs::path& cache) {
    std::vector<std::string> left;
    for (const auto& [path, bytes] : FilesBelow(cache / "torvane" / "work"))
        if (!path.ends_with(".owner")) left.push_back(path);
    return left;
}

fs::path WritePasswordFile(const fs::path& path, const std::string& password) {
    std::ofstream(path) << password << "\nsecond line is not the password\n";
    return path;
}

class EncryptedBackupScanTest : public ::testing::Test {
protected:
    // The demo backup in the layout of iOS 10 and later, and its encrypted twin.
    void SetUp() override {
        demo::DemoBackupOptions options;
        options.iOS10Layout = true;
        contents = demo::WriteDemoBackup(dir / "plain", options);
    }
    fs::path encrypt(const testsupport::EncryptionSettings& settings = {}) {
        testsupport::EncryptBackup(dir / "plain", dir / "encrypted", settings);
        return dir / "encrypted";
    }

    TempDir dir;
    demo::DemoBackupContents contents;
};

const std::string kAddressBook =
    testsupport::BackupBuilder::BackupName("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");

}  // namespace

// The encrypted backup, opened with its password, gives what its plain twin gives: the same
// report, the same exported records, photos and videos; the backup folder is left as it was, and
// no decrypted file stays behind. So too where the databases are files of class 2, whose keys are
// wrapped through a Curve25519 key agreement.
TEST_F(EncryptedBackupScanTest, GivesTheRecordsOfItsPlainTwin) {
    const auto plain = RunScanner({(dir / "plain").string(), "--export", (dir / "plain-export").string()},
                                  dir / "plain-cache");
    ASSERT_EQ(plain.exitStatus, 0) << plain.out << plain.err;
    const fs::path passwordFile = WritePasswordFile(dir / "password.txt", testsupport::EncryptionSettings{}.password);
    testsupport::EncryptionSettings classTwo;
    classTwo.agreedKey = {kAddressBook, testsupport::BackupBuilder::BackupName("HomeDomain", "Library/SMS/sms.db")};
    const struct {
        const char* name;
        testsupport::EncryptionSettings settings;
    } cases[] = {{"class 3", {}}, {"class 2", classTwo}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path encrypted = dir / (std::string("encrypted ") + c.name);
        testsupport::EncryptBackup(dir / "plain", encrypted, c.settings);
        const fs::path exportFolder = dir / (std::string("export ") + c.name);
        const auto before = FilesBelow(encrypted);
        const auto run = RunScanner(
            {encrypted.string(), "--password-file", passwordFile.string(), "--export", exportFolder.string()},
            dir / "cache");
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Unlocking the backup"), std::string::npos);
        EXPECT_EQ(ReportRows(run.out).size(), 16u) << run.out;
        for (const auto& [caption, row] : ReportRows(plain.out)) {
            SCOPED_TRACE(caption);
            EXPECT_EQ(ReportRows(run.out).at(caption).existing, row.existing);
            EXPECT_EQ(ReportRows(run.out).at(caption).deleted, row.deleted);
        }
        EXPECT_GT(ReportRows(run.out).at("Messages").deleted, 0);
        EXPECT_GT(ReportRows(run.out).at("Contacts").existing, 0) << run.out;

        ExpectTheSameExport(dir / "plain-export", exportFolder);
        EXPECT_TRUE(FilesBelow(encrypted) == before) << "the backup folder was written";
        EXPECT_THAT(LeftInWorkingFolder(dir / "cache"), ::testing::IsEmpty());
        EXPECT_EQ((run.out + run.err).find(testsupport::EncryptionSettings{}.password), std::string::npos);
        EXPECT_EQ((run.out + run.err).find("cannot be decrypted"), std::string::npos) << run.out << run.err;
    }
}

// How the password is given, and what a wrong or missing one, an older key bag and a damaged
// key bag end with.
// keychain-backup.plist stored in a plain backup of the iOS 10 layout and listed in its
// Manifest.db, before the backup is encrypted.
void AddKeychain(const fs::path& plain, const Bytes& plist) {
    const std::string name = testsupport::BackupBuilder::BackupName("KeychainDomain", "keychain-backup.plist");
    fs::create_directories(plain / name.substr(0, 2));
    std::ofstream(plain / name.substr(0, 2) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(plist.data()), static_cast<std::streamsize>(plist.size()));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((plain / "Manifest.db").c_str(), &db), SQLITE_OK);
    const std::string sql = "INSERT INTO Files (fileID, domain, relativePath, flags) VALUES ('" + name +
                            "', 'KeychainDomain', 'keychain-backup.plist', 1)";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// --type keychain lists the keychain of an encrypted backup: every item its keys open with its
// fields, the items bound to the phone as locked, a damaged one as damaged; no secret without
// --show-secrets, in the output, the log or the working folder.
TEST_F(EncryptedBackupScanTest, ListsTheKeychainWithoutItsSecrets) {
    using testsupport::KeychainTestItem;
    KeychainTestItem app;
    app.protectionClass = 6;
    app.attributes = {{"svce", std::string("com.example.app")}, {"acct", std::string("anna")},
                      {"v_Data", Bytes{'h', 'u', 'n', 't', 'e', 'r', '2'}}};
    KeychainTestItem wifi;
    wifi.protectionClass = 7;
    wifi.attributes = {{"svce", std::string("AirPort")}, {"acct", std::string("Home Net")},
                       {"v_Data", Bytes{'w', 'i', 'f', 'i', 'p', 'a', 's', 's'}}};
    KeychainTestItem bound = app;
    bound.protectionClass = 10;
    KeychainTestItem site;
    site.table = "inet";
    site.protectionClass = 7;
    site.attributes = {{"srvr", std::string("mail.example.org")}, {"acct", std::string("anna@example.org")},
                       {"ptcl", std::int64_t{0x696d6170}}, {"v_Data", Bytes{'m', 'a', 'i', 'l', 'p', 'w'}}};
    KeychainTestItem broken = app;
    broken.fault = KeychainTestItem::Fault::WrongTag;
    AddKeychain(dir / "plain", testsupport::KeychainBackupPlist({app, wifi, bound, broken, site}));
    const fs::path encrypted = encrypt();
    const fs::path passwordFile = WritePasswordFile(dir / "password.txt", testsupport::EncryptionSettings{}.password);

    const auto run = RunScanner({encrypted.string(), "--password-file", passwordFile.string(), "--type", "keychain"},
                                dir / "cache");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(ReportRows(run.out).at("Keychain").existing, 5) << run.out;
    EXPECT_NE(run.out.find("Keychain: 5 item(s), 1 of them locked to the phone"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1. password (class 6)  account: anna  service: com.example.app"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2. Wi-Fi (class 7)  account: Home Net  service: AirPort"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3. password (class 10)  locked"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("4. password (class 6)  damaged: the item fails its check"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("5. internet password (class 7)  account: anna@example.org  server: mail.example.org  "
                           "protocol: imap"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("secret: (hidden"), std::string::npos);
    for (const char* secret : {"hunter2", "wifipass", "mailpw"}) {
        EXPECT_EQ(run.out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(run.err.find(secret), std::string::npos) << secret;
    }
    EXPECT_THAT(LeftInWorkingFolder(dir / "cache"), ::testing::IsEmpty());

    const auto shown = RunScanner({encrypted.string(), "--password-file", passwordFile.string(), "--type",
                                   "keychain", "--show-secrets", "--export", (dir / "export").string()},
                                  dir / "cache-shown");
    ASSERT_EQ(shown.exitStatus, 0) << shown.out << shown.err;
    EXPECT_NE(shown.out.find("service: com.example.app  secret: hunter2"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("secret: wifipass"), std::string::npos) << shown.out;
    // The export was not confirmed in a window: its file has no secret.
    bool keychainFile = false;
    for (const auto& [path, bytes] : FilesBelow(dir / "export")) {
        if (path.find("Keychain") != std::string::npos) keychainFile = true;
        EXPECT_EQ(bytes.find("hunter2"), std::string::npos) << path;
    }
    EXPECT_TRUE(keychainFile);
    // Nothing of the keychain's plain bytes anywhere below the working files.
    for (const fs::path& cache : {dir / "cache", dir / "cache-shown"})
        for (const auto& [path, bytes] : FilesBelow(cache)) {
            EXPECT_EQ(bytes.find("hunter2"), std::string::npos) << path;
            EXPECT_EQ(bytes.find("com.example.app"), std::string::npos) << path;
        }
}

TEST_F(EncryptedBackupScanTest, PasswordsAndKeyBags) {
    const std::string password = testsupport::EncryptionSettings{}.password;
    struct Case {
        const char* name;
        testsupport::EncryptionSettings settings;
        OptString passwordFileText;  // none: no --password-file
        std::vector<std::string> environment;
        bool damageKeyBag = false;
        int status;
        const char* says;
    };
    testsupport::EncryptionSettings older, olderWithManifestKey, unpadded, notSqlite;
    older.era = testsupport::EncryptionSettings::Era::IOS10_0;
    // The key bag of before iOS 10.2 beside a ManifestKey, which only iOS 10.2 and later write.
    olderWithManifestKey.beforeIOS10_2 = true;
    unpadded.unpaddedManifest = true;
    notSqlite.manifestPlainText = Bytes(8192, 'x');
    const Case cases[] = {
        {"password file", {}, password, {}, false, 0, "Unlocking the backup"},
        {"Manifest.db without padding", unpadded, password, {}, false, 0, "Unlocking the backup"},
        {"Manifest.db that is no SQLite file", notSqlite, password, {}, false, 4,
         "its Manifest.db is damaged: once decrypted, it is no database that can be read (file is not a database)"},
        {"environment", {}, std::nullopt, {"TORVANE_BACKUP_PASSWORD=" + password}, false, 0, "Unlocking the backup"},
        {"key bag of before iOS 10.2", older, password, {}, false, 0, "Unlocking the backup"},
        {"key bag of before iOS 10.2 with a ManifestKey", olderWithManifestKey, password, {}, false, 4,
         "it does not fit a backup of iOS 10.2 and later"},
        {"no password", {}, std::nullopt, {}, false, 4, "is encrypted"},
        {"wrong password", {}, std::string("not the password"), {}, false, 4, "password of the encrypted backup"},
        {"wrong password in the environment", {}, std::nullopt, {"TORVANE_BACKUP_PASSWORD=nope"}, false, 4, "is wrong"},
        {"damaged key bag", {}, password, {}, true, 4, "key bag is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::EncryptionSettings settings = c.settings;
        // The key bag cut short inside its last entry: the value runs past the end.
        if (c.damageKeyBag) settings.cutKeyBag = 5;
        const fs::path encrypted = encrypt(settings);
        std::vector<std::string> arguments = {encrypted.string(), "--type", "calls", "--fast"};
        if (c.passwordFileText) {
            arguments.push_back("--password-file");
            arguments.push_back(WritePasswordFile(dir / "password.txt", *c.passwordFileText).string());
        }
        ChildSettings child;
        child.environment = c.environment;
        const auto run = RunScanner(arguments, dir / "cache", {}, child);
        EXPECT_EQ(run.exitStatus, c.status) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.err.find("query failed"), std::string::npos) << run.err;
        if (c.status == 0) {
            EXPECT_GT(ReportRows(run.out).at("Calls").existing, 0) << run.out;
        }
        EXPECT_THAT(LeftInWorkingFolder(dir / "cache"), ::testing::IsEmpty());
    }
}

namespace {

// A plain backup as a phone of iOS 4 or 5 leaves it (files in the folder, Manifest.mbdb): the
// messages in the group layout of its release, ten with one partner of which three side by side
// are deleted (and in iOS 5 an iMessage too), and twelve calls of which four are deleted.
void WriteGroupLayoutBackup(const fs::path& folder, const char* smsSchema, const char* version) {
    testsupport::BackupBuilder backup(folder);
    const bool madrid = std::string(smsSchema) == "sms-ios5.sql";
    {
        auto db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", smsSchema);
        db.insert("msg_group", {{"type", 0}});
        db.insert("group_member", {{"group_id", 1}, {"address", "+4915112345678"}, {"country", "de"}});
        for (int i = 0; i < 10; ++i) {
            testsupport::Row row = {{"address", "+4915112345678"},
                                    {"date", std::int64_t{1300000000} + 3600 * i},
                                    {"text", "Nachricht " + std::to_string(i) + " – bis später"},
                                    {"flags", i % 2 ? 2 : 3},
                                    {"group_id", 1},
                                    {"read", 1}};
            if (madrid) {
                row.emplace_back("is_madrid", 0);
                row.emplace_back("madrid_date_read", 0);
                row.emplace_back("madrid_date_delivered", 0);
            }
            db.insert("message", row);
        }
        if (madrid) {
            const auto imessage = db.insert("message", {{"date", 321000000},
                                                        {"text", "Per iMessage: bin unterwegs"},
                                                        {"flags", 0},
                                                        {"group_id", 1},
                                                        {"read", 1},
                                                        {"madrid_handle", "anna@example.com"},
                                                        {"madrid_service", "iMessage"},
                                                        {"is_madrid", 1},
                                                        {"madrid_date_read", 321000060},
                                                        {"madrid_date_delivered", 321000030}});
            db.deleteRow("message", imessage);
        }
        db.deleteWhere("message", "text LIKE 'Nachricht 3 %' OR text LIKE 'Nachricht 4 %' OR text LIKE 'Nachricht 5 %'");
        db.close();
    }
    {
        auto db = backup.addDatabase("WirelessDomain", "Library/CallHistory/call_history.db", "call_history-ios4.sql");
        for (int i = 1; i <= 12; ++i)
            db.insert("call", {{"address", "+4915123" + std::to_string(400000 + i)},
                               {"date", std::int64_t{1300000000} + 3600 * i},
                               {"duration", 30 + i},
                               {"flags", i % 2 == 0 ? 4 : 5},
                               {"id", -1},
                               {"country_code", "262"},
                               {"network_code", "01"},
                               {"read", 1},
                               {"assisted", 0}});
        db.deleteWhere("call", "ROWID BETWEEN 5 AND 8");
        db.close();
    }
    testsupport::DeviceDetails details;
    details.productVersion = version;
    details.productType = "iPhone3,1";
    backup.writePlists(details);
    backup.writeManifestMbdb();
}

}  // namespace

// The encrypted backups of the older eras (iOS 10.0 and 10.1: Manifest.db kept plain; iOS 5 to
// 9: Manifest.mbdb; iOS 4: Manifest.mbdb with Manifest.mbdx), opened with their password, give
// what their plain twins give: the same report and the same exported files; the backup folder
// is left as it was, no decrypted file stays behind, and a wrong password is told as such.
TEST_F(EncryptedBackupScanTest, OlderErasGiveTheRecordsOfTheirPlainTwins) {
    using Era = testsupport::EncryptionSettings::Era;
    demo::WriteDemoBackup(dir / "plain-ios9");
    WriteGroupLayoutBackup(dir / "plain-ios5", "sms-ios5.sql", "5.1.1");
    WriteGroupLayoutBackup(dir / "plain-ios4", "sms-ios4.sql", "4.3.5");
    const struct {
        const char* name;
        Era era;
        fs::path plain;
        std::size_t captions;
    } cases[] = {
        {"iOS 10.1", Era::IOS10_0, dir / "plain", 16},
        {"iOS 9", Era::IOS5To9, dir / "plain-ios9", 16},
        {"iOS 5", Era::IOS5To9, dir / "plain-ios5", 0},
        {"iOS 4", Era::IOS4, dir / "plain-ios4", 0},
    };
    const std::string password = testsupport::EncryptionSettings{}.password;
    const fs::path passwordFile = WritePasswordFile(dir / "password.txt", password);
    const fs::path wrongFile = WritePasswordFile(dir / "wrong.txt", "not the password");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::EncryptionSettings settings;
        settings.era = c.era;
        const fs::path encrypted = dir / (std::string("encrypted ") + c.name);
        testsupport::EncryptBackup(c.plain, encrypted, settings);
        EXPECT_EQ(fs::exists(encrypted / "Manifest.mbdb"), c.era != Era::IOS10_0);
        EXPECT_EQ(fs::exists(encrypted / "Manifest.mbdx"), c.era == Era::IOS4);
        const auto before = FilesBelow(encrypted);
        const fs::path plainExport = dir / (std::string("plain export ") + c.name);
        const fs::path encryptedExport = dir / (std::string("export ") + c.name);
        const auto plain = RunScanner({c.plain.string(), "--export", plainExport.string()}, dir / "plain-cache");
        ASSERT_EQ(plain.exitStatus, 0) << plain.out << plain.err;
        const auto run = RunScanner({encrypted.string(), "--password-file", passwordFile.string(), "--export",
                                     encryptedExport.string()},
                                    dir / "cache");
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Unlocking the backup"), std::string::npos);
        if (c.captions) {
            EXPECT_EQ(ReportRows(run.out).size(), c.captions) << run.out;
        }
        EXPECT_EQ(ReportRows(run.out).size(), ReportRows(plain.out).size()) << run.out;
        for (const auto& [caption, row] : ReportRows(plain.out)) {
            SCOPED_TRACE(caption);
            ASSERT_TRUE(ReportRows(run.out).contains(caption)) << run.out;
            EXPECT_EQ(ReportRows(run.out).at(caption).existing, row.existing);
            EXPECT_EQ(ReportRows(run.out).at(caption).deleted, row.deleted);
        }
        EXPECT_GT(ReportRows(run.out).at("Messages").deleted, 0) << run.out;
        EXPECT_GT(ReportRows(run.out).at("Calls").existing, 0) << run.out;

        ExpectTheSameExport(plainExport, encryptedExport);
        EXPECT_TRUE(FilesBelow(encrypted) == before) << "the backup folder was written";
        EXPECT_THAT(LeftInWorkingFolder(dir / "cache"), ::testing::IsEmpty());

        const auto wrong = RunScanner({encrypted.string(), "--type", "calls", "--fast", "--password-file",
                                       wrongFile.string()},
                                      dir / "cache");
        EXPECT_EQ(wrong.exitStatus, 4) << wrong.out << wrong.err;
        EXPECT_NE((wrong.out + wrong.err).find("password of the encrypted backup"), std::string::npos)
            << wrong.out << wrong.err;
        EXPECT_THAT(LeftInWorkingFolder(dir / "cache"), ::testing::IsEmpty());
    }
}

// A damaged encrypted file is named as damaged (status 8), and the other databases are scanned.
TEST_F(EncryptedBackupScanTest, ADamagedFileIsNamedAndTheScanGoesOn) {
    const auto plain = RunScanner({(dir / "plain").string(), "--fast"}, dir / "plain-cache");
    ASSERT_EQ(plain.exitStatus, 0) << plain.out << plain.err;
    const fs::path passwordFile = WritePasswordFile(dir / "password.txt", testsupport::EncryptionSettings{}.password);
    struct Case {
        const char* name;
        testsupport::EncryptionSettings settings;
        // Bytes cut off the end of the encrypted address book.
        std::uintmax_t cut = 0;
    };
    testsupport::EncryptionSettings wrongPadding, strangerKey;
    wrongPadding.wrongPadding = {kAddressBook};
    strangerKey.keyThatDoesNotUnwrap = {kAddressBook};
    // The file list names the address book, but gives no key that can be used.
    const auto unusable = [](testsupport::EncryptionSettings::UnusableKey key) {
        testsupport::EncryptionSettings settings;
        settings.unusableKey = {{kAddressBook, key}};
        return settings;
    };
    using Unusable = testsupport::EncryptionSettings::UnusableKey;
    const Case cases[] = {
        {"cut short inside a block", {}, 7},
        {"cut short by a whole block", {}, 16},
        {"wrong padding", wrongPadding},
        {"a key that does not unwrap", strangerKey},
        {"no key", unusable(Unusable::Absent)},
        {"an empty key", unusable(Unusable::Empty)},
        {"a key that is a text", unusable(Unusable::Text)},
        {"a key referring past the objects", unusable(Unusable::ReferenceOutOfRange)},
        {"a key that is no data", unusable(Unusable::Number)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path encrypted = encrypt(c.settings);
        const fs::path addressBook = testsupport::EncryptedFilePath(encrypted, kAddressBook);
        if (c.cut) fs::resize_file(addressBook, fs::file_size(addressBook) - c.cut);
        const auto run = RunScanner({encrypted.string(), "--fast", "--password-file", passwordFile.string()},
                                    dir / "cache");
        EXPECT_EQ(run.exitStatus, 8) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(kAddressBook), std::string::npos) << run.out << run.err;
        EXPECT_EQ(ReportRows(run.out).at("Messages").existing, ReportRows(plain.out).at("Messages").existing);
        EXPECT_EQ(ReportRows(run.out).at("Messages").deleted, ReportRows(plain.out).at("Messages").deleted);
        EXPECT_THAT(LeftInWorkingFolder(dir / "cache"), ::testing::IsEmpty());
    }
}

// The round count phones use (ten million): the unlocking takes seconds, and works.
TEST_F(EncryptedBackupScanTest, TheRoundCountOfPhonesUnlocks) {
    testsupport::EncryptionSettings settings;
    settings.passcodeIterations = 10'000'000;
    const fs::path encrypted = encrypt(settings);
    const auto run = RunScanner({encrypted.string(), "--type", "calls", "--fast", "--password-file",
                                 WritePasswordFile(dir / "password.txt", settings.password).string()},
                                dir / "cache");
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_GT(ReportRows(run.out).at("Calls").existing, 0) << run.out;
}

// Ctrl-C while the keys are derived (the round count phones use) ends the unlocking there: the
// program says so and ends as a stopped run does, without scanning, and leaves nothing behind.
TEST_F(EncryptedBackupScanTest, ACtrlCWhileUnlockingEndsTheUnlocking) {
    testsupport::EncryptionSettings settings;
    settings.passcodeIterations = 10'000'000;
    const fs::path encrypted = encrypt(settings);
    bool interrupted = false;
    const auto run = RunScanner({encrypted.string(), "--type", "calls", "--fast", "--password-file",
                                 WritePasswordFile(dir / "password.txt", settings.password).string()},
                                dir / "cache", [&](const std::string& line, pid_t pid) {
                                    if (!interrupted && line.rfind("Unlocking the backup", 0) == 0) {
                                        ::kill(pid, SIGINT);
                                        interrupted = true;
                                    }
                                });
    ASSERT_TRUE(interrupted) << run.out;
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("The unlocking was stopped; nothing was scanned."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Scanning "), std::string::npos) << run.out;
    EXPECT_THAT(WorkingFoldersIn(dir / "cache"), ::testing::IsEmpty());
}

// A scan of an encrypted backup that is stopped (one signal: the scan ends and reports; two: the
// program ends at once) leaves no decrypted file behind; while it runs and after the stop, the
// cache folder holds nothing decrypted: no database and no message's words.
TEST_F(EncryptedBackupScanTest, AStoppedScanLeavesNoDecryptedFile) {
    demo::DemoBackupOptions options;
    options.iOS10Layout = true;
    options.extraPhotos = 300;
    const demo::DemoBackupContents written = demo::WriteDemoBackup(dir / "plain", options);
    const fs::path encrypted = encrypt();
    // What a plain database or message would show below the cache folder: SQLite's header, a
    // message's words.
    ASSERT_FALSE(written.messages.empty());
    const std::vector<std::string> markers = {std::string("SQLite format 3\0", 16), written.messages.front().key,
                                              written.messages.back().key};
    const auto plainTextBelow = [&](const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& [path, bytes] : FilesBelow(folder))
            for (const std::string& marker : markers)
                if (bytes.find(marker) != std::string::npos) found.push_back(path);
        return found;
    };
    const fs::path passwordFile = WritePasswordFile(dir / "password.txt", testsupport::EncryptionSettings{}.password);
    struct Case {
        const char* name;
        std::vector<int> signals;
    };
    const Case cases[] = {{"Ctrl-C", {SIGINT}}, {"two signals", {SIGINT, SIGTERM}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool interrupted = false;
        const auto run = RunScanner({encrypted.string(), "--password-file", passwordFile.string()}, dir / "cache",
                                    [&](const std::string& line, pid_t pid) {
                                        if (!interrupted && line.rfind("Retrieving IMG_", 0) == 0) {
                                            ::kill(pid, SIGSTOP);
                                            // The scan stands still with its databases read.
                                            EXPECT_THAT(plainTextBelow(dir / "cache"), ::testing::IsEmpty());
                                            for (const int signal : c.signals) ::kill(pid, signal);
                                            ::kill(pid, SIGCONT);
                                            interrupted = true;
                                        }
                                    });
        ASSERT_TRUE(interrupted) << run.out;
        if (c.signals.size() == 1) {
            EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        } else {
            EXPECT_GT(run.exitStatus, 128) << run.out << run.err;
        }
        EXPECT_THAT(WorkingFoldersIn(dir / "cache"), ::testing::IsEmpty());
        EXPECT_THAT(LeftInWorkingFolder(dir / "cache"), ::testing::IsEmpty());
        EXPECT_THAT(plainTextBelow(dir / "cache"), ::testing::IsEmpty());
    }
}

// Files that ask a scan for more work than a phone's data can need cost what a phone's data
// would, and the report names what was left out: a messages database of a few hundred
// kilobytes that claims 200 MB as a sparse file (its deleted messages are found as in the
// file without holes), and a note store whose notes' data inflate beyond any note.
TEST_F(EndToEndScanTest, WhatAHostileFileWouldMultiplyIsBoundedAndNamed) {
    constexpr const char* kSms = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
    constexpr const char* kNoteStore = "4f98687d8ab0d6d1a371110e6b7300f6e465bef2";
    (void)demo::WriteDemoBackup(dir / "demo");
    const auto intact = RunScanner({(dir / "demo").string(), "--type", "messages", "--fast"}, dir / "demo-cache");
    ASSERT_EQ(intact.exitStatus, 0) << intact.out << intact.err;
    EXPECT_EQ(intact.out.find("Left out"), std::string::npos) << intact.out;

    fs::copy(dir / "demo", dir / "sparse", fs::copy_options::recursive);
    fs::resize_file(dir / "sparse" / kSms, std::uintmax_t{200} << 20);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "sparse" / kSms).c_str(), &info), 0);
    if (info.st_blocks * 512 >= info.st_size / 2) GTEST_SKIP() << "the file system here keeps no holes";
    const auto sparse = RunScanner({(dir / "sparse").string(), "--type", "messages", "--fast"}, dir / "sparse-cache");
    EXPECT_EQ(ReportRows(sparse.out).at("Messages").deleted, ReportRows(intact.out).at("Messages").deleted)
        << sparse.out;
    EXPECT_NE(sparse.out.find(std::string("Left out (more than a phone's data can need):\n  ") + kSms +
                              ": of its 200 MB only "),
              std::string::npos)
        << sparse.out;

    fs::copy(dir / "demo", dir / "notes", fs::copy_options::recursive);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((dir / "notes" / kNoteStore).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        const Bytes huge = AppleBlobs::NoteStoreData(std::string((std::size_t{9} << 20), 'x'));
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE ZICNOTEDATA SET ZDATA = ?", -1, &statement, nullptr), SQLITE_OK);
        sqlite3_bind_blob(statement, 1, huge.data(), static_cast<int>(huge.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
        EXPECT_GT(sqlite3_changes(db), 0);
        sqlite3_close(db);
    }
    const auto notes = RunScanner({(dir / "notes").string(), "--type", "notes", "--fast"}, dir / "notes-cache");
    EXPECT_EQ(notes.exitStatus, 0) << notes.out << notes.err;
    EXPECT_NE(notes.out.find("Left out (more than a phone's data can need):\n  Notes: the text of "), std::string::npos)
        << notes.out;
    EXPECT_NE(notes.out.find(" was left out: its data inflates to more than 8 MB, more than a note's text and "
                             "formatting take\n"),
              std::string::npos)
        << notes.out;
}
