// A table whose layout no signature fits is searched through patterns built from the file's own
// schema; a table the file does not have is named as not searched, rather than reported as
// holding no deleted records; every layout the signatures know is searched without a word.

#include "services/ContactServices.h"
#include "services/MessageServices.h"

#include "MessageContactFixtures.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DatabaseProblem.h"
#include "records/DeviceInfo.h"

#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::BackupBuilder;
using testsupport::TempDir;

struct FitCase {
    const char* label;
    bool messages;       // the messages database, else the address book
    const char* schema;
    const char* change;  // SQL run on the file before it is scanned; "" for none
    const char* what;    // the reason named; "" where the database is searched
};

const FitCase kFitCases[] = {
    {"iOS 4 messages", true, "sms-ios4.sql", "", ""},
    {"iOS 5 messages", true, "sms-ios5.sql", "", ""},
    {"iOS 6 messages", true, "sms-ios6.sql", "", ""},
    {"iOS 9 messages", true, "sms-ios9.sql", "", ""},
    // Layouts no signature fits are searched through patterns built from the file's schema.
    {"messages of a later release", true, "sms-ios9.sql",
     "ALTER TABLE message ADD COLUMN expressive_send_style_id TEXT DEFAULT NULL", ""},
    {"iOS 18 messages", true, "sms-ios18.sql", "", ""},
    {"iOS 17 address book", false, "addressbook-ios17.sql", "", ""},
    // A table that is not there is not searched either.
    {"messages without their table", true, "sms-ios9.sql",
     "DROP TABLE chat_message_join; DROP TABLE message", "its schema has no table message"},
    {"an address book without its person table", false, "addressbook-ios15.sql",
     "DROP TABLE ABPerson", "its schema has no table ABPerson"},
    {"iOS 4 address book", false, "addressbook-ios4.sql", "", ""},
    {"iOS 7 address book", false, "addressbook-ios7.sql", "", ""},
    {"iOS 8 address book", false, "addressbook.sql", "", ""},
    {"iOS 8 address book with a column renamed", false, "addressbook.sql",
     "ALTER TABLE ABPerson RENAME COLUMN guid TO identifier", ""},
    {"iOS 9 messages with a column renamed", true, "sms-ios9.sql",
     "ALTER TABLE message RENAME COLUMN account TO account_name", ""},
    {"address book of an earlier release", false, "addressbook-ios4.sql",
     "CREATE TABLE ABPersonOld AS SELECT ROWID, First, Last FROM ABPerson; DROP TABLE ABPerson; "
     "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT)",
     ""},
};

}  // namespace

TEST(SignatureFit, ALayoutNoSignatureFitsIsNamedAsNotSearched) {
    for (const FitCase& c : kFitCases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        BackupBuilder backup(dir.path());
        auto db = backup.addDatabase("HomeDomain",
                                     c.messages ? "Library/SMS/sms.db"
                                                : "Library/AddressBook/AddressBook.sqlitedb",
                                     c.schema);
        if (*c.change) db.exec(c.change);
        db.close();
        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        DeviceInfo device;
        const ScanContext context = testsupport::ContextFor(record, device);
        if (c.messages) {
            MessageServices::initwithDevice(device)->RecoverFromIOSBackup(context);
        } else {
            contactServices service;
            service.RecoverFromIOSBackup(context);
        }
        const auto problems = record.DatabaseProblems.snapshot();
        if (!*c.what) {
            EXPECT_TRUE(problems.empty());
            continue;
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0]->what, c.what);
        EXPECT_EQ(problems[0]->database, c.messages ? "messages database" : "address book");
        EXPECT_EQ(problems[0]->fileName, c.messages ? "3d0d7e5fb2ce288813306e4d4636395e047a3d28"
                                                    : "31bb7ba8914766d4ba40d6dfb6113c8b614be442");
        // Sound: not damage.
        EXPECT_TRUE(problems[0]->noOlderRoutine);
        EXPECT_FALSE(problems[0]->unreadable);
        EXPECT_EQ(problems[0]->dataType, c.messages ? DataType::DataTypeSMS : DataType::DataTypeContacts);
    }
}
