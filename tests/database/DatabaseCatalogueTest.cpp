// The database catalogue against the files of real phones: each file's tables and the parts of
// its layouts are in the schema of every release the file stands for, and its backup name is
// the one real backups keep it under.

#include "common/SHA1Util.h"
#include "database/DatabaseCatalogue.h"
#include "database/DatabaseParts.h"
#include "database/SqliteConnection.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using testsupport::FixtureDatabase;

// One schema of a real database, the iOS major release it was written by, and the catalogue
// file it is kept in.
struct SchemaCase {
    // Name of the schema fixture that FixtureDatabase::FromSchema builds the case's database from;
    // one schema may appear in several cases, each pairing it with a different file or release.
    const char* schema;
    // The release the case stands for: it must lie in the file's range of releases (InEra), and it
    // is passed to MissingDatabaseParts, which looks up the parts expected of that release.
    std::int32_t iOSMajor;
    CatalogueEntry entry;
    // Index into the row's files; the first test asserts it is in range, and the coverage test
    // below uses the same index to collect backup names.
    std::size_t file;
};

// The cases are run in this order, and each writes its own numbered database file, so one schema
// can appear twice without two cases sharing a file. For example, whatsapp-chatstorage.sql is used
// for WhatsApp files 0 and 1.
constexpr SchemaCase kSchemas[] = {
    {"sms-ios4.sql", 4, CatalogueEntry::Messages, 0},
    {"sms-ios5.sql", 5, CatalogueEntry::Messages, 0},
    {"sms-ios5-device.sql", 5, CatalogueEntry::Messages, 0},
    {"sms-ios6.sql", 6, CatalogueEntry::Messages, 0},
    {"sms-ios9.sql", 9, CatalogueEntry::Messages, 0},
    {"sms-ios10.sql", 10, CatalogueEntry::Messages, 0},
    {"sms-ios11.sql", 11, CatalogueEntry::Messages, 0},
    {"sms-ios12.sql", 12, CatalogueEntry::Messages, 0},
    {"sms-ios14.sql", 14, CatalogueEntry::Messages, 0},
    {"sms-ios16.sql", 16, CatalogueEntry::Messages, 0},
    {"sms-ios18.sql", 18, CatalogueEntry::Messages, 0},
    {"addressbook-ios3.sql", 3, CatalogueEntry::AddressBook, 0},
    {"addressbook-ios4.sql", 4, CatalogueEntry::AddressBook, 0},
    {"addressbook-ios7.sql", 7, CatalogueEntry::AddressBook, 0},
    {"addressbook.sql", 9, CatalogueEntry::AddressBook, 0},
    {"addressbook-ios15.sql", 15, CatalogueEntry::AddressBook, 0},
    {"addressbook-ios17.sql", 17, CatalogueEntry::AddressBook, 0},
    {"call_history-ios4.sql", 6, CatalogueEntry::CallHistory, 0},
    {"call_history-ios421.sql", 4, CatalogueEntry::CallHistory, 0},
    {"call_history-ios7.sql", 7, CatalogueEntry::CallHistory, 0},
    {"callhistory-storedata-ios8.sql", 9, CatalogueEntry::CallHistory, 1},
    {"callhistory-storedata-ios10.sql", 10, CatalogueEntry::CallHistory, 1},
    {"callhistory-storedata-ios17.sql", 17, CatalogueEntry::CallHistory, 1},
    {"whatsapp-chatstorage-2012.sql", 6, CatalogueEntry::WhatsApp, 0},
    {"whatsapp-chatstorage.sql", 15, CatalogueEntry::WhatsApp, 0},
    {"whatsapp-chatstorage.sql", 15, CatalogueEntry::WhatsApp, 1},
    {"notes-ios4.sql", 6, CatalogueEntry::Notes, 0},
    {"notes-ios7.sql", 7, CatalogueEntry::Notes, 0},
    {"notestore-ios9.sql", 9, CatalogueEntry::Notes, 1},
    {"notestore-ios10.sql", 10, CatalogueEntry::Notes, 1},
    {"notestore-ios11.sql", 11, CatalogueEntry::Notes, 1},
    {"notestore-ios13.sql", 13, CatalogueEntry::Notes, 1},
    {"notestore-ios17.sql", 17, CatalogueEntry::Notes, 1},
    {"safari-history.sql", 9, CatalogueEntry::SafariHistory, 1},
    {"safari-history-ios10.sql", 11, CatalogueEntry::SafariHistory, 1},
    {"safari-history-ios14.sql", 14, CatalogueEntry::SafariHistory, 0},
    {"safari-browserstate-ios14.sql", 14, CatalogueEntry::SafariTabs, 0},
    {"safari-browserstate-ios14.sql", 13, CatalogueEntry::SafariTabs, 1},
    {"safari-tabs-ios15.sql", 15, CatalogueEntry::SafariTabs, 2},
    {"safari-cloudtabs.sql", 14, CatalogueEntry::SafariTabs, 3},
    {"safari-cloudtabs.sql", 13, CatalogueEntry::SafariTabs, 4},
    {"photos-ios4.sql", 4, CatalogueEntry::PhotoLibrary, 1},
    {"photos-ios6.sql", 6, CatalogueEntry::PhotoLibrary, 1},
    {"photos.sql", 9, CatalogueEntry::PhotoLibrary, 0},
    {"photos-ios10.sql", 10, CatalogueEntry::PhotoLibrary, 0},
    {"photos-ios11.sql", 11, CatalogueEntry::PhotoLibrary, 0},
    {"photos-ios14.sql", 14, CatalogueEntry::PhotoLibrary, 0},
    {"calendar-ios4.sql", 4, CatalogueEntry::Calendar, 0},
    {"calendar.sql", 6, CatalogueEntry::Calendar, 0},
    {"calendar-ios9.sql", 9, CatalogueEntry::Calendar, 0},
    {"calendar-ios10.sql", 10, CatalogueEntry::Calendar, 0},
    {"calendar-ios11.sql", 11, CatalogueEntry::Calendar, 0},
    {"calendar-ios16.sql", 16, CatalogueEntry::Calendar, 0},
    {"accounts3.sql", 9, CatalogueEntry::AccountStore, 0},
    {"accounts3-ios13.sql", 13, CatalogueEntry::AccountStore, 0},
    {"mapssync.sql", 14, CatalogueEntry::MapsStore, 0},
};

// Bounds are inclusive, and a lastMajor of 0 leaves the range open above. For example, firstMajor
// 9 with lastMajor 0 accepts 9 and 18 but not 8, while firstMajor 4 with lastMajor 7 accepts 7 but
// not 8.
bool InEra(const CatalogueFile& file, std::int32_t major) {
    return file.firstMajor <= major && (file.lastMajor == 0 || major <= file.lastMajor);
}

// Each case builds its schema's database and opens it read-only. At least one of the file's tables
// must be present, and for a row with a kind, no part expected of the release may be missing.
TEST(DatabaseCatalogue, EachFileHasItsTablesAndPartsInTheSchemaOfEachRelease) {
    testsupport::TempDir dir;
    int n = 0;
    for (const SchemaCase& c : kSchemas) {
        const CatalogueRow& row = CatalogueRowOf(c.entry);
        ASSERT_LT(c.file, row.files.size()) << c.schema;
        const CatalogueFile& file = row.files[c.file];
        // The trace tags every failure below with the schema, the backup name and the release,
        // since one test body runs all the cases.
        SCOPED_TRACE(std::string(c.schema) + " as " + file.hashedName + " of iOS " + std::to_string(c.iOSMajor));
        EXPECT_TRUE(InEra(file, c.iOSMajor));

        // Counting from 1 gives each case a fresh file in the temporary folder: 1.sqlite, then
        // 2.sqlite, and so on.
        const auto path = dir / (std::to_string(++n) + ".sqlite");
        // The fixture is closed before the read-only open, so the connection reads the finished
        // file.
        FixtureDatabase::FromSchema(path, c.schema).close();
        const auto db = SqliteConnection::OpenReadOnly(path.string());
        ASSERT_TRUE(db && db->isOpen());
        // Any one listed table is enough. An empty list would leave known false for a reason
        // unrelated to the schema, so it is asserted on its own first.
        ASSERT_FALSE(file.tables.empty());
        bool known = false;
        for (const char* table : file.tables) known = known || db->hasTable(table);
        EXPECT_TRUE(known) << "none of the file's tables";
        // Rows without a kind have no parts to check. Each missing part is reported as its own
        // failure, so one run lists all of them rather than stopping at the first.
        if (row.kind) {
            for (const std::string& missing : MissingDatabaseParts(*row.kind, *db, c.iOSMajor))
                ADD_FAILURE() << missing;
        }
    }
}

// Every file the scan checks as a database is covered by a schema above.
TEST(DatabaseCatalogue, EveryCheckedDatabaseFileHasASchemaCase) {
    std::set<std::string> covered;
    // Backup names of every file that some schema case builds and checks.
    for (const SchemaCase& c : kSchemas) covered.insert(CatalogueRowOf(c.entry).files[c.file].hashedName);
    for (const CatalogueRow& row : kDatabaseCatalogue)
        for (const CatalogueFile& file : row.files)
            if (!file.tables.empty() && row.entry != CatalogueEntry::SafariHistoryList) {
                // Files with no tables are not checked as databases, and the SafariHistoryList row
                // is left out; every other file's name must be among those covered.
                EXPECT_TRUE(covered.count(file.hashedName)) << row.label << " " << file.hashedName;
            }
}

// The names real backups keep the files under, and each file's name as the hash of its place.
TEST(DatabaseCatalogue, BackupNamesAreThoseOfRealBackups) {
    // Each entry names a catalogue file, the device place CatalogueDevicePath must give for it,
    // and the backup name hashedName must hold.
    const struct {
        CatalogueEntry entry;
        std::size_t file;
        const char* place;
        const char* name;
    } known[] = {
        {CatalogueEntry::Messages, 0, "HomeDomain-Library/SMS/sms.db", "3d0d7e5fb2ce288813306e4d4636395e047a3d28"},
        {CatalogueEntry::AddressBook, 0, "HomeDomain-Library/AddressBook/AddressBook.sqlitedb",
         "31bb7ba8914766d4ba40d6dfb6113c8b614be442"},
        {CatalogueEntry::CallHistory, 0, "WirelessDomain-Library/CallHistory/call_history.db",
         "2b2b0084a1bc3a5ac8c27afdf14afb42c61a19ca"},
        {CatalogueEntry::CallHistory, 1, "HomeDomain-Library/CallHistoryDB/CallHistory.storedata",
         "5a4935c78a5255723f707230a451d79c540d2741"},
        {CatalogueEntry::Notes, 1, "AppDomainGroup-group.com.apple.notes-NoteStore.sqlite",
         "4f98687d8ab0d6d1a371110e6b7300f6e465bef2"},
        {CatalogueEntry::Notes, 0, "HomeDomain-Library/Notes/notes.sqlite", "ca3bc056d4da0bbf88b5fb3be254f3b7147e639c"},
        {CatalogueEntry::Calendar, 0, "HomeDomain-Library/Calendar/Calendar.sqlitedb",
         "2041457d5fe04d39d0ab481178355df6781e6858"},
        {CatalogueEntry::AddressBookImages, 0, "HomeDomain-Library/AddressBook/AddressBookImages.sqlitedb",
         "cd6702cea29fe89cf280a76794405adb17f9a0ee"},
    };
    for (const auto& k : known) {
        const CatalogueFile& file = CatalogueRowOf(k.entry).files[k.file];
        EXPECT_EQ(CatalogueDevicePath(file), k.place);
        EXPECT_STREQ(file.hashedName, k.name) << k.place;
    }
    // Backup names seen so far across the whole catalogue. If insert reports the name as already
    // present, two files share it.
    std::set<std::string> names;
    for (const CatalogueRow& row : kDatabaseCatalogue) {
        for (const CatalogueFile& file : row.files) {
            EXPECT_TRUE(names.insert(file.hashedName).second) << "twice: " << file.hashedName;
            if (!file.domain) {  // a file whose place is not known
                // Without a domain the device path is empty and there is nothing to hash, so the
                // loop moves on to the next file.
                EXPECT_EQ(CatalogueDevicePath(file), "");
                continue;
            }
            // The backup name must be the SHA-1 text of the device path. As the known list shows,
            // that path is the domain, a hyphen and the path, for example
            // HomeDomain-Library/SMS/sms.db.
            EXPECT_EQ(SHA1Util::SHA1HashStringForUTF8String(CatalogueDevicePath(file)), file.hashedName)
                << row.label << ": " << file.domain << " " << file.path;
        }
        // The row's standIn entry is held to the same rule, with its domain and path joined by a
        // hyphen directly rather than through CatalogueDevicePath.
        if (row.standIn) {
            EXPECT_EQ(SHA1Util::SHA1HashStringForUTF8String(std::string(row.standIn->domain) + "-" + row.standIn->path),
                      row.standIn->hashedName);
        }
    }
}

}  // namespace
