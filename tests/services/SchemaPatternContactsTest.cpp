// The address books of iOS 15 to 18, whose person table no signature knows, carved with patterns
// built from the file's own schema: each person of a run deleted side by side is listed once with
// their names and their own numbers, never another person's, and no live person is.

#include "services/ContactServices.h"

#include "export/ExportDates.h"
#include "export/Exporter.h"

#include "MessageContactFixtures.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Contact.h"
#include "records/DatabaseProblem.h"
#include "records/DeviceInfo.h"

#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::BackupBuilder;
using testsupport::Row;
using testsupport::TempDir;

// Each test below runs once per schema file, under a trace that names it.
const char* const kBooks[] = {"addressbook-ios15.sql", "addressbook-ios17.sql"};

// e.g. i = 3 gives "+49 170 5550103"; each person gets a distinct number, so a number listed with
// the wrong person can be detected.
std::string Number(int i) {
    return "+49 170 5550" + std::to_string(100 + i);
}

// Zero-pads 300 + i to twelve digits; persons use Guid(i) and their numbers use Guid(100 + i), so
// for i below 100 a person's guid and a value's guid never coincide.
std::string Guid(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "7D2E4F60-1A2B-4C3D-8E9F-%012d", 300 + i);
    return text;
}

// The i-th number, a phone value of the person's card as the address book keeps it.
void AddNumber(testsupport::FixtureDatabase& db, std::int64_t person, int i) {
    // record_id ties the value to the person's ABPerson row, and property 3 is the kind the test
    // uses for phone numbers.
    db.insert("ABMultiValue", {{"record_id", person},
                               {"property", 3},
                               {"identifier", 0},
                               {"label", 1},
                               {"value", Number(i)},
                               {"guid", Guid(100 + i)}});
}

// Joins the five numbered slots and C15Phone with "|", an empty slot adding only the separator, so
// one search finds a number in whichever slot holds it.
std::string AllNumbers(const Contact& contact) {
    std::string all;
    for (const OptString& number : {contact.ContactNo2(), contact.ContactNo3(), contact.ContactNo4(),
                                    contact.ContactNo5(), contact.ContactNo6(), contact.C15Phone()})
        all += number.value_or("") + "|";
    return all;
}

}  // namespace

// Eight people are written with a number and a search row each, and people 3 to 5 are removed;
// each of them must be listed once with their own last name and number and with no one else's
// number.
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
            AddNumber(db, person, i);
            db.insert("ABPersonFullTextSearch_content",
                      {{"docid", person},
                       {"c0First", "Vorname" + std::to_string(i)},
                       {"c1Last", "Nachname" + std::to_string(i)},
                       {"c6Organization", "Firma " + std::to_string(i)},
                       {"c16Phone", Number(i)}});
        }
        // Three people removed at once, as the phone does: their values and search rows too.
        db.exec("DELETE FROM ABMultiValue WHERE record_id BETWEEN 3 AND 5");
        // The search rows and multi-values are deleted before the persons, in the same order as
        // for the other tables.
        db.exec("DELETE FROM ABPersonFullTextSearch_content WHERE docid BETWEEN 3 AND 5");
        db.exec("DELETE FROM ABPerson WHERE ROWID BETWEEN 3 AND 5");
        db.close();

        // The record is prepared in the backup folder and given the live people before recovery
        // runs, and recovery fills DeletedContact, which is what is checked below.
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
            // i stays 0 for a first name that matches none of the eight, and the assertion then
            // fails for it as a person who was never deleted.
            int i = 0;
            for (int k = 1; k <= 8; ++k)
                if ("Vorname" + std::to_string(k) == first) i = k;
            ASSERT_TRUE(i >= 3 && i <= 5) << "not a deleted person: " << first;
            EXPECT_EQ(contact->LastName().value_or(""), "Nachname" + std::to_string(i));
            const std::string numbers = AllNumbers(*contact);
            // The person's own number must be in one of the slots, and the loop below fails if any
            // other person's number is, e.g. Number(4) on person 3.
            EXPECT_NE(numbers.find(Number(i)), std::string::npos) << numbers;
            for (int k = 1; k <= 8; ++k) {
                if (k == i) continue;
                EXPECT_EQ(numbers.find(Number(k)), std::string::npos) << numbers;
            }
        }
        for (int i = 3; i <= 5; ++i) EXPECT_EQ(seen["Vorname" + std::to_string(i)], 1) << i;
        // A size of three rules out any first name besides Vorname3 to Vorname5, including an
        // empty one.
        EXPECT_EQ(seen.size(), 3u);
        // Carving the deleted people must record no database problem.
        EXPECT_TRUE(record.DatabaseProblems.snapshot().empty());
    }
}

// People deleted side by side from an address book of iOS 15 to 18 keep every field whose bytes
// survive in the free space: their names, company, job, nickname and number, and the times the
// card was made and last changed, in the list and in the export alike.
TEST(SchemaPatternContacts, DeletedPeopleKeepTheirDatesAndEveryOtherFieldInTheListAndTheExport) {
    for (const char* schema : kBooks) {
        SCOPED_TRACE(schema);
        TempDir dir;
        BackupBuilder backup(dir.path());
        auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", schema);
        // secure_delete is turned off on this connection, so deleted cells keep their bytes in the
        // free space.
        db.exec("PRAGMA secure_delete=OFF");
        // Seven people, each with a middle name, company, department, job and nickname, so that
        // every one of these fields can be checked after carving.
        for (int i = 1; i <= 7; ++i) {
            const std::string n = std::to_string(i);
            const std::int64_t person = db.insert(
                "ABPerson", {{"First", "Thom" + n}, {"Middle", "M" + n}, {"Last", "De'Fer" + n},
                             {"Organization", "Werk " + n}, {"Department", "Abteilung " + n},
                             {"JobTitle", "Koch " + n}, {"Nickname", "Tommi" + n},
                             {"CreationDate", 700000000 + i}, {"ModificationDate", 700000100 + i},
                             {"guid", Guid(i) + ":ABPerson"}});
            AddNumber(db, person, i);
            db.insert("ABPersonFullTextSearch_content",
                      {{"docid", person}, {"c0First", "Thom" + n}, {"c1Last", "De'Fer" + n},
                       {"c6Organization", "Werk " + n}, {"c16Phone", Number(i)}});
        }
        // Four people removed at once, as the phone removes them, so that their cells merge
        // into one stretch of free space.
        db.exec("DELETE FROM ABMultiValue WHERE record_id BETWEEN 2 AND 5");
        db.exec("DELETE FROM ABPersonFullTextSearch_content WHERE docid BETWEEN 2 AND 5");
        db.exec("DELETE FROM ABPerson WHERE ROWID BETWEEN 2 AND 5");
        db.close();

        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        msgtest::ReadLiveContacts(record, backup.pathFor("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"));
        DeviceInfo device;
        contactServices service;
        service.RecoverFromIOSBackup(testsupport::ContextFor(record, device));

        const auto deleted = record.DeletedContact.snapshot();
        // Exactly the four deleted people, 2 to 5, must be listed before the export is checked.
        ASSERT_EQ(deleted.size(), 4u);
        // ContactContent is cleared so that the export, which must report four records, holds only
        // the deleted people.
        record.ContactContent.clear();
        const std::filesystem::path csv = dir.path() / "contacts.csv";
        ASSERT_EQ(Exporter(record).ExportContact(csv.string(), false).records, 4u);
        std::ifstream in(csv);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // One line per exported record and nothing else in the file; lines[k] is then matched with
        // deleted[k], so the export must follow the list's order.
        ASSERT_EQ(lines.size(), 4u);
        for (std::size_t k = 0; k < deleted.size(); ++k) {
            const Contact& contact = *deleted[k];
            const std::string first = contact.FirstName().value_or("");
            SCOPED_TRACE(first);
            int i = 0;
            for (int j = 2; j <= 5; ++j)
                if (first == "Thom" + std::to_string(j)) i = j;
            // A listed first name outside Thom2 to Thom5 leaves i at 0 and stops this pass.
            ASSERT_NE(i, 0);
            const std::string n = std::to_string(i);
            // 700000000 seconds from 2001 are 2023-03-08 20:26:40 UTC.
            const std::string created = "2023-03-08 21:26:4" + n, changed = "2023-03-08 21:28:2" + n;
            EXPECT_EQ(contact.CreatedDate(), created);
            EXPECT_EQ(contact.ModifiedDate(), changed);
            EXPECT_EQ(contact.MiddleName(), "M" + n);
            EXPECT_EQ(contact.LastName(), "De'Fer" + n);
            EXPECT_EQ(contact.Organization(), "Werk " + n);
            EXPECT_EQ(contact.Department(), "Abteilung " + n);
            EXPECT_EQ(contact.JobTitle(), "Koch " + n);
            EXPECT_EQ(contact.NickName(), "Tommi" + n);
            EXPECT_NE(AllNumbers(contact).find(Number(i)), std::string::npos);
            const std::string& line = lines[k];
            // Both dates are sought in the form ExportDates::CsvDate gives them, and every name,
            // job, department and company in its plain text, so the export must carry all of them.
            for (const std::string& field : {*ExportDates::CsvDate(created), *ExportDates::CsvDate(changed),
                                             "Thom" + n, "M" + n, "De'Fer" + n, "Tommi" + n, "Koch " + n,
                                             "Abteilung " + n, "Werk " + n})
                EXPECT_NE(line.find(field), std::string::npos) << field << " not in " << line;
        }
    }
}

// An address book of one live person and ten deleted side by side: each deleted person is
// listed once, and nothing else is. A record whose card identifier is NULL is none of the
// table's (the column is declared NOT NULL), however few live rows there are to learn from.
TEST(SchemaPatternContacts, AnAddressBookOfOneLivePersonListsEachDeletedPersonAndNoInventedOne) {
    // Eleven people, of whom only the first stays live, so there is a single live row to learn the
    // table's record shape from.
    for (const char* schema : kBooks) {
        SCOPED_TRACE(schema);
        TempDir dir;
        BackupBuilder backup(dir.path());
        auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", schema);
        const char* firsts[] = {"Anna", "Bernd", "Clara", "David", "Elif", "Felix",
                                "Greta", "Hannes", "Ida", "Jonas", "Karl"};
        const char* lasts[] = {"Schmidt", "Meyer", "Fischer", "Kowalski", "Dubois", "Wagner",
                               "Becker", "Hoffmann", "Klein", "Wolf", "Braun"};
        for (int i = 0; i < 11; ++i) {
            Row person = {{"First", firsts[i]},
                          {"Last", lasts[i]},
                          {"Kind", 0},
                          {"CreationDate", 700000000 + 1000 * i},
                          {"ModificationDate", 700000000 + 1000 * i},
                          {"guid", Guid(i) + ":ABPerson"}};
            // Organization is set for i = 0, 3, 6 and 9 and JobTitle for i = 1, 5 and 9, so the
            // deleted records differ in which columns hold values.
            if (i % 3 == 0) person.emplace_back("Organization", "Acme GmbH");
            if (i % 4 == 1) person.emplace_back("JobTitle", "Engineer");
            const std::int64_t id = db.insert("ABPerson", person);
            // The number index starts at 0 here, e.g. Anna gets "+49 170 5550100".
            AddNumber(db, id, i);
        }
        // No full-text search rows are written in this test, so only the multi-values and persons
        // are deleted.
        db.exec("DELETE FROM ABMultiValue WHERE record_id > 1");
        db.exec("DELETE FROM ABPerson WHERE ROWID > 1");
        db.close();

        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        msgtest::ReadLiveContacts(record, backup.pathFor("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"));
        DeviceInfo device;
        contactServices service;
        service.RecoverFromIOSBackup(testsupport::ContextFor(record, device));

        // Multisets are compared so that a person listed twice fails just as an invented or a
        // missing one does.
        std::multiset<std::string> seen, expected;
        for (const auto& contact : record.DeletedContact.snapshot())
            seen.insert(contact->FirstName().value_or("") + " " + contact->LastName().value_or(""));
        // i starts at 1 because Anna Schmidt, row 1, is the live person and must not be listed.
        for (int i = 1; i < 11; ++i) expected.insert(std::string(firsts[i]) + " " + lasts[i]);
        EXPECT_EQ(seen, expected);
    }
}
