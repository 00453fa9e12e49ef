// The address books of iOS 15 to 18, whose person table no signature knows, carved with patterns
// built from the file's own schema: each person of a run deleted side by side is listed once with
// their names and their own numbers, never another person's, and no live person is.

#include "services/ContactServices.h"

#include "MessageContactFixtures.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Contact.h"
#include "records/DatabaseProblem.h"
#include "records/DeviceInfo.h"

#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using testsupport::BackupBuilder;
using testsupport::TempDir;

const char* const kBooks[] = {"addressbook-ios15.sql", "addressbook-ios17.sql"};

std::string Number(int i) {
    return "+49 170 5550" + std::to_string(100 + i);
}

std::string Guid(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "7D2E4F60-1A2B-4C3D-8E9F-%012d", 300 + i);
    return text;
}

std::string AllNumbers(const Contact& contact) {
    std::string all;
    for (const OptString& number : {contact.ContactNo2(), contact.ContactNo3(), contact.ContactNo4(),
                                    contact.ContactNo5(), contact.ContactNo6(), contact.C15Phone()})
        all += number.value_or("") + "|";
    return all;
}

}  // namespace

TEST(SchemaPatternContacts, EveryDeletedPersonOfALaterAddressBookIsListedOnceWithTheirOwnNumbers) {
    for (const char* schema : kBooks) {
        SCOPED_TRACE(schema);
        TempDir dir;
        BackupBuilder backup(dir.path());
        auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", schema);
        for (int i = 1; i <= 8; ++i) {
            const std::int64_t person =
                db.insert("ABPerson", {{"First", "Vorname" + std::to_string(i)},
                                       {"Last", "Nachname" + std::to_string(i)},
                                       {"Organization", "Firma " + std::to_string(i)},
                                       {"CreationDate", 700000000 + i},
                                       {"ModificationDate", 700000100 + i},
                                       {"guid", Guid(i) + ":ABPerson"}});
            db.insert("ABMultiValue", {{"record_id", person},
                                       {"property", 3},
                                       {"identifier", 0},
                                       {"label", 1},
                                       {"value", Number(i)},
                                       {"guid", Guid(100 + i)}});
            db.insert("ABPersonFullTextSearch_content",
                      {{"docid", person},
                       {"c0First", "Vorname" + std::to_string(i)},
                       {"c1Last", "Nachname" + std::to_string(i)},
                       {"c6Organization", "Firma " + std::to_string(i)},
                       {"c16Phone", Number(i)}});
        }
        // Three people removed at once, as the phone does: their values and search rows too.
        db.exec("DELETE FROM ABMultiValue WHERE record_id BETWEEN 3 AND 5");
        db.exec("DELETE FROM ABPersonFullTextSearch_content WHERE docid BETWEEN 3 AND 5");
        db.exec("DELETE FROM ABPerson WHERE ROWID BETWEEN 3 AND 5");
        db.close();

        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        msgtest::ReadLiveContacts(record, backup.pathFor("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"));
        DeviceInfo device;
        contactServices service;
        service.RecoverFromIOSBackup(testsupport::ContextFor(record, device));

        std::map<std::string, int> seen;
        for (const auto& contact : record.DeletedContact.snapshot()) {
            const std::string first = contact->FirstName().value_or("");
            ++seen[first];
            int i = 0;
            for (int k = 1; k <= 8; ++k)
                if ("Vorname" + std::to_string(k) == first) i = k;
            ASSERT_TRUE(i >= 3 && i <= 5) << "not a deleted person: " << first;
            EXPECT_EQ(contact->LastName().value_or(""), "Nachname" + std::to_string(i));
            const std::string numbers = AllNumbers(*contact);
            EXPECT_NE(numbers.find(Number(i)), std::string::npos) << numbers;
            for (int k = 1; k <= 8; ++k) {
                if (k == i) continue;
                EXPECT_EQ(numbers.find(Number(k)), std::string::npos) << numbers;
            }
        }
        for (int i = 3; i <= 5; ++i) EXPECT_EQ(seen["Vorname" + std::to_string(i)], 1) << i;
        EXPECT_EQ(seen.size(), 3u);
        EXPECT_TRUE(record.DatabaseProblems.snapshot().empty());
    }
}
