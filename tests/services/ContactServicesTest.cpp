// The contacts service end to end: a backup with a real-schema address book whose people were
// deleted singly and in a run; the service must list every deleted person whose full-text or
// person row still lies whole in free space, once, and no one who still exists.

#include "services/ContactServices.h"

#include "CountingWindow.h"
#include "MessageContactFixtures.h"
#include "common/DateUtils.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Contact.h"
#include "records/ContactData.h"
#include "records/DeviceInfo.h"

#include "support/ScanContexts.h"
#include "support/StoredRecords.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <thread>

namespace {

using testsupport::ContextFor;

using testsupport::AutoVacuum;
using testsupport::BackupBuilder;
using testsupport::BackupLayout;
using testsupport::Row;
using testsupport::TempDir;

struct Scenario {
    const char* label;
    int pageSize;
    AutoVacuum autoVacuum;
    BackupLayout layout;
};

std::string Name(const testing::TestParamInfo<Scenario>& info) {
    return info.param.label;
}

// A number as its digits (with a leading '+'), an e-mail address as it stands.
std::string Comparable(const std::string& value) {
    if (value.find('@') != std::string::npos) return value;
    std::string digits;
    for (const char c : value)
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '+' && digits.empty())) digits += c;
    return digits;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : " ") + part;
    return text;
}

void RunContactsService(BrimleyAppDelegate& record) {
    contactServices service;
    DeviceInfo device;
    std::jthread thread([&](std::stop_token stop) {
        service.RecoverFromIOSBackup(ContextFor(record, device, stop));
    });
    // Joined here: a jthread that goes out of scope asks its work to stop first.
    thread.join();
}

class ContactServiceRun : public testing::TestWithParam<Scenario> {};

}  // namespace

TEST_P(ContactServiceRun, ListsEachDeletedPersonInFreeSpaceOnce) {
    const Scenario& s = GetParam();
    TempDir dir;
    BackupBuilder backup(dir.path(), s.layout);
    const auto book = msgtest::BuildAddressBookBackup(backup, {s.pageSize, s.autoVacuum});

    BrimleyAppDelegate record;
    auto window = std::make_shared<CountingWindow>();
    record.setWindow(window);
    msgtest::PrepareRecord(record, dir.path());
    RunContactsService(record);

    std::map<std::pair<std::string, std::string>, const msgtest::StoredPerson*> byName;
    for (const auto& person : book.people) byName[{person.first, person.last}] = &person;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Contact>> listed;
    int fromPersonRows = 0;
    for (const auto& contact : record.DeletedContact.snapshot()) {
        const std::pair<std::string, std::string> name{contact->FirstName().value_or(""),
                                                       contact->LastName().value_or("")};
        EXPECT_TRUE(listed.emplace(name, contact).second)
            << "listed twice: " << name.first << " " << name.second;
        const auto stored = byName.find(name);
        ASSERT_NE(stored, byName.end()) << "never stored: " << name.first << " " << name.second;
        EXPECT_TRUE(stored->second->deleted)
            << "a live person listed as deleted: " << name.first << " " << name.second;
        if (contact->Guid()) {
            ++fromPersonRows;
            EXPECT_EQ(contact->Guid(), stored->second->guid);
        }
    }

    int nonAscii = 0, fromRun = 0;
    for (const auto& person : book.people) {
        if (!person.personRecoverable && !person.fullTextRecoverable) continue;
        SCOPED_TRACE(person.first + " " + person.last);
        const auto it = listed.find({person.first, person.last});
        ASSERT_NE(it, listed.end()) << "a deleted person in free space was not listed";
        const Contact& contact = *it->second;
        if (person.fullTextRecoverable) {
            // The full-text row is carved first and brings the numbers and addresses.
            EXPECT_EQ(contact.C15Phone().value_or(""), Joined(person.phones));
            EXPECT_EQ(contact.C16Email().value_or(""), Joined(person.emails));
            EXPECT_EQ(contact.ContactEmailAddresses().size(), person.emails.size());
            if (!person.emails.empty()) {
                EXPECT_EQ(contact.EmailAddress1(), person.emails.front());
            }
        } else {
            EXPECT_EQ(contact.Guid(), person.guid);
            EXPECT_EQ(contact.Organization(), person.organization);
            EXPECT_EQ(contact.CreationDate(),
                      DateUtils::DateTimeToString(
                          DateUtils::DoubleToIOSDateTime(double(person.creationDate))));
        }
        nonAscii += (person.first + person.last).find_first_of("\xC3\xC5\xE7") != std::string::npos;
        fromRun += &person - book.people.data() >= 30 && &person - book.people.data() < 42;
    }

    EXPECT_EQ(record.DeletedContactCount.load(), static_cast<int>(listed.size()));
    EXPECT_EQ(record.AllDeletedContacts.size(), listed.size());
    // The window is told of each contact that a person row brought or completed.
    EXPECT_EQ(window->foundRecoveredData.load(), fromPersonRows);
    if (s.autoVacuum == AutoVacuum::None) {
        EXPECT_GT(nonAscii, 0);
        EXPECT_GT(fromRun, 0);
        EXPECT_GT(fromPersonRows, 0);
    }
    EXPECT_GE(listed.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Backups, ContactServiceRun,
    testing::Values(
        Scenario{"flat_plain", 4096, AutoVacuum::None, BackupLayout::Flat},
        Scenario{"sharded_plain_small_pages", 1024, AutoVacuum::None, BackupLayout::Sharded},
        Scenario{"sharded_autovacuum", 1024, AutoVacuum::Full, BackupLayout::Sharded},
        Scenario{"flat_incremental", 4096, AutoVacuum::Incremental, BackupLayout::Flat}),
    Name);

// A person whose full-text row is gone comes back from the person row alone, with its dates;
// one whose person row is gone too still comes back from the full-text row.
TEST(ContactService, PersonRowsFillInForLostFullTextRows) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    const auto book = msgtest::BuildAddressBookBackup(backup, {4096, AutoVacuum::None}, 50);
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    RunContactsService(record);
    int personOnly = 0, personRows = 0;
    for (const auto& person : book.people) {
        personOnly += person.personRecoverable && !person.fullTextRecoverable;
        personRows += person.personRecoverable;
    }
    int withDates = 0;
    for (const auto& contact : record.DeletedContact.snapshot())
        withDates += contact->CreationDate().has_value();
    EXPECT_GT(personOnly, 0);
    // Every person whose row is whole has its dates, also where the full-text row came first.
    EXPECT_EQ(withDates, personRows);
}

// Everyone deleted: the address book's tables are empty, and the people still come back.
TEST(ContactService, AnAddressBookWithEveryoneDeletedStillYieldsThem) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    std::vector<msgtest::StoredPerson> people(3);
    const char* names[][2] = {{"Anna", "Schmidt"}, {"Jürgen", "Müller"}, {"Zoë", "Ångström"}};
    for (std::size_t i = 0; i < people.size(); ++i) {
        people[i].first = names[i][0];
        people[i].last = names[i][1];
        people[i].phones = {"+49 151 1234567" + std::to_string(i)};
        people[i].deleted = true;
    }
    const auto book = msgtest::BuildAddressBookBackup(backup, {4096, AutoVacuum::None}, 0, people);
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    RunContactsService(record);
    int expected = 0;
    for (const auto& person : book.people)
        expected += person.fullTextRecoverable || person.personRecoverable;
    EXPECT_GT(expected, 0);
    EXPECT_EQ(static_cast<int>(record.DeletedContact.size()), expected);
}

// People of the same names with different guids are different people: each deleted one comes
// back once, whether the full-text rows lie in free space too (the names then pair one person
// row with the full-text contact) or not, and also beside a live person of those names.
TEST(ContactService, DeletedNamesakesComeBackOncePerPerson) {
    struct Case {
        const char* label;
        int deleted;
        bool fullTextWiped;
        bool liveNamesake;
        int fromPersonRows;
    };
    const Case cases[] = {
        {"person rows only", 3, true, false, 3},
        {"person and full-text rows", 3, false, false, 3},
        {"beside a live namesake", 2, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<msgtest::StoredPerson> people(static_cast<std::size_t>(c.deleted) +
                                                  (c.liveNamesake ? 1 : 0));
        for (std::size_t i = 0; i < people.size(); ++i) {
            people[i].first = "Anna";
            people[i].last = "Schmidt";
            people[i].phones = {"+49 151 2345678" + std::to_string(i)};
            people[i].deleted = i < static_cast<std::size_t>(c.deleted);
            people[i].fullTextWiped = c.fullTextWiped;
        }
        TempDir dir;
        BackupBuilder backup(dir.path());
        const auto book =
            msgtest::BuildAddressBookBackup(backup, {4096, AutoVacuum::None}, 0, people);
        std::map<std::string, bool> deletedByGuid;
        for (const auto& person : book.people) {
            deletedByGuid[person.guid] = person.deleted;
            if (person.deleted) {
                ASSERT_TRUE(person.personRecoverable);
            }
        }
        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        RunContactsService(record);

        const auto listed = record.DeletedContact.snapshot();
        EXPECT_EQ(static_cast<int>(listed.size()), c.deleted);
        EXPECT_EQ(record.DeletedContactCount.load(), c.deleted);
        std::set<std::string> guids;
        for (const auto& contact : listed) {
            EXPECT_EQ(contact->FirstName(), "Anna");
            EXPECT_EQ(contact->LastName(), "Schmidt");
            if (!contact->Guid()) continue;
            EXPECT_TRUE(guids.insert(*contact->Guid()).second) << "listed twice";
            EXPECT_TRUE(deletedByGuid[*contact->Guid()]) << "a live person listed as deleted";
        }
        EXPECT_EQ(static_cast<int>(guids.size()), c.fromPersonRows);
    }
}

// The full-text table of iOS 7 has one column fewer than later ones. A deleted person comes
// back once, each column in its own field, with whole numbers and the person row's dates; the
// full-text table's own copies of people who still exist (renamed, given another number, or
// whose full-text row alone went) are no deleted contacts.
TEST(ContactService, FullTextRowsOfIOS7AreReadColumnByColumn) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                 "addressbook-ios7.sql");
    const auto phoneText = [](const std::string& local) {
        // As the device writes it: each number in its forms, then a blank.
        std::string digits;
        for (const char c : local)
            if (c != ' ') digits += c;
        const std::string national = digits.substr(1);
        return local + " +261" + national + " 00261" + national + " 011261" + national + " " +
               digits + " " + national + " " + national.substr(2) + " ";
    };
    struct Person {
        std::string first, last, phone, email;
    };
    const Person people[] = {
        {"Tahiry", "Razafindramanana", "033 12 345 67", "tahiry@example.com"},
        {"Karine", "Rakotoarimalala", "034 11 222 33", ""},
        {"Piso Kely", "", "033 73 212 35", ""},
        {"Luc", "Aimé", "032 65 432 10", "luc@example.com"},
        {"Rary", "Rakotovao", "033 98 765 43", ""},
    };
    std::vector<std::int64_t> ids;
    for (const Person& p : people) {
        const auto text = [](const std::string& t) {
            return t.empty() ? ColumnValue::Null() : ColumnValue(t);
        };
        const std::int64_t id = db.insert(
            "ABPerson", {{"First", p.first},
                         {"Last", text(p.last)},
                         {"Note", "Kennt sich mit Heizungen aus, Rückruf nur abends."},
                         {"Kind", 0},
                         {"CreationDate", std::int64_t{410000000} + std::int64_t(ids.size()) * 86400},
                         {"ModificationDate", std::int64_t{410003600}},
                         {"StoreID", 0},
                         {"guid", "5F3A2C1B-7D4E-4A9B-8C6D-00000000000" + std::to_string(ids.size())}});
        ids.push_back(id);
        db.insert("ABMultiValue", {{"record_id", id},
                                   {"property", 3},
                                   {"identifier", 0},
                                   {"label", 1},
                                   {"value", p.phone},
                                   {"guid", "A" + std::to_string(id)}});
        db.insert("ABPersonFullTextSearch_content", {{"docid", id},
                                                     {"c0First", p.first},
                                                     {"c1Last", text(p.last)},
                                                     {"c15Phone", phoneText(p.phone)},
                                                     {"c16Email", text(p.email.empty() ? "" : p.email + " ")}});
    }
    // Karine gets a second number, Piso Kely another name and number: their rows move, and
    // their first copies stay in free space.
    db.exec("UPDATE ABPersonFullTextSearch_content SET c15Phone = c15Phone || '034 99 888 77' "
            "WHERE docid = " + std::to_string(ids[1]));
    db.exec("UPDATE ABPerson SET First = 'Mamela' WHERE ROWID = " + std::to_string(ids[2]));
    db.exec("UPDATE ABPersonFullTextSearch_content SET c0First = 'Mamela', c15Phone = c15Phone "
            "|| '033 46 640 12' WHERE docid = " + std::to_string(ids[2]));
    // Luc's full-text row alone goes (the device rebuilds the table at times).
    db.deleteRow("ABPersonFullTextSearch_content", ids[3]);
    // Tahiry is deleted everywhere.
    db.deleteRow("ABPerson", ids[0]);
    db.deleteRow("ABPersonFullTextSearch_content", ids[0]);
    db.deleteWhere("ABMultiValue", "record_id = " + std::to_string(ids[0]));
    db.close();

    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    RunContactsService(record);

    const auto listed = record.DeletedContact.snapshot();
    ASSERT_EQ(listed.size(), 1u);
    const Contact& tahiry = *listed[0];
    EXPECT_EQ(tahiry.FirstName(), "Tahiry");
    EXPECT_EQ(tahiry.LastName(), "Razafindramanana");
    EXPECT_EQ(tahiry.MiddleName(), std::nullopt);
    EXPECT_EQ(tahiry.ContactNo1(), "033 12 345 67");
    ASSERT_EQ(tahiry.ContactNumbers().size(), 1u);
    EXPECT_EQ(tahiry.EmailAddress1(), "tahiry@example.com");
    EXPECT_EQ(tahiry.EmailAddress2(), std::nullopt);
    EXPECT_EQ(tahiry.CreationDate(),
              DateUtils::DateTimeToString(DateUtils::DoubleToIOSDateTime(410000000.0)));
    EXPECT_EQ(record.DeletedContactCount.load(), 1);
}

// An address book of iOS 3 (a person table of 29 columns) or iOS 4 (34): the device writes
// collation keys with bytes below 0x20 into FirstSort and LastSort, and the table has none of
// the columns that later releases appended; there is no full-text table. Every deleted person,
// the first cell of the page among them, comes back with the names and dates of the row,
// whatever the first letters of the names read as when taken for serial types.
TEST(ContactService, DeletedPeopleOfAnIOS4AddressBook) {
    struct Person {
        const char* first;
        const char* last;
        const char* sortKey;  // FirstSort and LastSort, as the device writes them
        double created;
        bool deleted;
    };
    const Person people[] = {
        {"Robin", "Hale", "I55Q]\x01\x09\x01\xc2\x8f\x08", 361211000.0, true},
        {"Pat", "Sumner", "K-S\x01\x07\x01\xc2\x8f\x06", 361211100.0, false},
        {"Tracy", nullptr, "SO-1]\x01\x09\x01\xc2\x8f\x08", 361211200.0, false},
        {"Sam", "Lee", "Q-A\x01\x07\x01\xc2\x8f\x06", 361211300.0, false},
        {"Carry", nullptr, "1-OO]\x01\x09\x01\xc2\x8f\x08", 363198627.0, true},
        {"Terry", "Miles", "S5OO]\x01\x09\x01\xc2\x8f\x08", 361297657.0, true},
        {"Pat", nullptr, "K-S\x01\x07\x01\xc2\x8f\x06", 361297758.0, true},
    };
    for (const char* schema : {"addressbook-ios4.sql", "addressbook-ios3.sql"}) {
        SCOPED_TRACE(schema);
        TempDir dir;
        BackupBuilder backup(dir.path());
        {
            auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                         schema);
            std::vector<std::int64_t> ids;
            for (const Person& p : people)
                ids.push_back(db.insert(
                    "ABPerson", {{"First", p.first},
                                 {"Last", p.last ? ColumnValue(p.last) : ColumnValue::Null()},
                                 {"Kind", 0},
                                 {"FirstSort", p.sortKey},
                                 {"LastSort", p.sortKey},
                                 {"CreationDate", static_cast<std::int64_t>(p.created)},
                                 {"ModificationDate", static_cast<std::int64_t>(p.created) + 60},
                                 {"StoreID", 0},
                                 {"FirstSortSection", "1"},
                                 {"LastSortSection", "1"},
                                 {"FirstSortLanguageIndex", 0},
                                 {"LastSortLanguageIndex", 0}}));
            for (std::size_t i = 0; i < std::size(people); ++i)
                if (people[i].deleted) db.deleteRow("ABPerson", ids[i]);
            db.close();
        }
        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        RunContactsService(record);

        std::map<std::string, std::shared_ptr<Contact>> listed;
        for (const auto& contact : record.DeletedContact.snapshot())
            listed[contact->FirstName().value_or("") + "/" + contact->LastName().value_or("")] =
                contact;
        ASSERT_EQ(listed.size(), 4u);
        EXPECT_EQ(record.DeletedContactCount.load(), 4);
        ASSERT_EQ(listed.count("Robin/Hale"), 1u);
        ASSERT_EQ(listed.count("Carry/"), 1u);
        ASSERT_EQ(listed.count("Terry/Miles"), 1u);
        ASSERT_EQ(listed.count("Pat/"), 1u);
        // 363198627 Apple seconds: 2012-07-05 16:30:27 UTC.
        EXPECT_EQ(listed.at("Carry/")->CreatedDate(), "2012-07-05 18:30:27");
        EXPECT_EQ(listed.at("Carry/")->ModifiedDate(), "2012-07-05 18:31:27");
        EXPECT_EQ(listed.at("Robin/Hale")->CreatedDate(), "2012-06-12 18:23:20");
    }
}

// A missing address book, or a file that is no address book, lists nothing.
TEST(ContactService, NoAddressBookListsNothing) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    RunContactsService(record);
    EXPECT_TRUE(record.DeletedContact.empty());

    // A messages database stored under the address book's name.
    TempDir other;
    BackupBuilder wrong(other.path());
    auto db =
        wrong.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", "sms-ios9.sql");
    db.close();
    msgtest::PrepareRecord(record, other.path());
    RunContactsService(record);
    EXPECT_TRUE(record.DeletedContact.empty());
    EXPECT_EQ(record.DeletedContactCount.load(), 0);
}

// The look-ups that the call-history service may ask for find nothing in an empty list.
TEST(ContactService, LookupsOfAnEmptyListFindNothing) {
    BrimleyAppDelegate record;
    contactServices service;
    EXPECT_EQ(service.SqliteDbName(), contactServices::ContactsIOS641SqliteDbName);
    EXPECT_EQ(service.FindContactByContactRowId(1), nullptr);
    EXPECT_EQ(service.FindContactByPhoneNumber("+49 151 12345678"), nullptr);
    DeviceInfo device;
    EXPECT_FALSE(service.ImagesConnectionString(device).has_value());
}

// An address book as iOS 8 leaves it: the full-text row lists each number as entered followed
// by the forms the phone adds, a company's card has no name but its organisation, and a live
// person may share the names of a deleted one. Each deleted person comes back once, person and
// full-text rows joined, with the numbers the phone stored.
TEST(ContactService, DeletedPeopleOfIOS8ComeBackOnceWithTheirStoredNumbers) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                 "addressbook.sql");
    const auto phoneText = [](const std::vector<std::string>& entered) {
        std::string text;
        for (const std::string& number : entered) {
            std::string national;
            for (const char c : number)
                if (c >= '0' && c <= '9') national += c;
            national.erase(0, national.find_first_not_of('0'));
            text += number + " +86" + national + " 0086" + national + " 01186" + national + " 0" +
                    national + " " + national + " " + national.substr(national.size() - 8) + " ";
        }
        return text;
    };
    const auto text = [](const OptString& t) { return t ? ColumnValue(*t) : ColumnValue::Null(); };
    struct Person {
        OptString first, last, organization;
        std::vector<std::string> phones;
        bool deleted;
    };
    std::vector<Person> people = {
        {std::nullopt, std::nullopt, "Apple China",
         {"800 810 2323", "400 6927753", "400 6272273", "010-8525-5588", "400-666-8800"}, true},
        {"Yihan", "Dong", std::nullopt, {}, false},
        {"Yihan", "Dong", std::nullopt, {"18305949080"}, true},
        {"Lili", "Xie", std::nullopt, {"15805019908"}, true},
    };
    for (int i = 0; i < 24; ++i)
        people.push_back({"Person " + std::to_string(i), "Friend", std::nullopt,
                          {"138" + std::to_string(50000000 + i * 7919)}, false});
    std::vector<std::int64_t> ids;
    for (const Person& p : people) {
        const std::int64_t id = db.insert(
            "ABPerson",
            {{"First", text(p.first)},
             {"Last", text(p.last)},
             {"Organization", text(p.organization)},
             {"Kind", 0},
             {"CreationDate", std::int64_t{430000000} + std::int64_t(ids.size()) * 86400},
             {"ModificationDate", std::int64_t{430003600}},
             {"StoreID", 0},
             {"guid", "6A1B2C3D-7D4E-4A9B-8C6D-0000000000" + std::to_string(10 + ids.size())}});
        ids.push_back(id);
        std::int64_t identifier = 0;
        for (const std::string& phone : p.phones)
            db.insert("ABMultiValue", {{"record_id", id},
                                       {"property", 3},
                                       {"identifier", identifier++},
                                       {"label", 1},
                                       {"value", phone},
                                       {"guid", "B" + std::to_string(id) + "-" +
                                                    std::to_string(identifier)}});
        db.insert("ABPersonFullTextSearch_content",
                  {{"docid", id},
                   {"c0First", text(p.first)},
                   {"c1Last", text(p.last)},
                   {"c6Organization", text(p.organization)},
                   {"c15Phone", p.phones.empty() ? ColumnValue::Null()
                                                 : ColumnValue(phoneText(p.phones))}});
    }
    for (std::size_t i = 0; i < people.size(); ++i) {
        if (!people[i].deleted) continue;
        db.deleteWhere("ABMultiValue", "record_id = " + std::to_string(ids[i]));
        db.deleteRow("ABPerson", ids[i]);
        db.deleteRow("ABPersonFullTextSearch_content", ids[i]);
    }
    db.close();

    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    RunContactsService(record);

    std::map<std::string, std::vector<std::string>> numbersOf;
    for (const auto& contact : record.DeletedContact.snapshot()) {
        const std::string name =
            contact->FirstName().value_or("") + "|" + contact->LastName().value_or("") + "|" +
            contact->Organization().value_or("");
        std::vector<std::string> numbers;
        for (const auto& number : contact->ContactNumbers())
            numbers.push_back(number->Number().value_or("<absent>"));
        EXPECT_TRUE(numbersOf.emplace(name, numbers).second) << "listed twice: " << name;
    }
    const std::map<std::string, std::vector<std::string>> expected = {
        {"||Apple China", people[0].phones},
        {"Yihan|Dong|", people[2].phones},
        {"Lili|Xie|", people[3].phones},
    };
    EXPECT_EQ(numbersOf, expected);
    EXPECT_EQ(record.DeletedContactCount.load(), 3);
}

// A freed copy of a live person is that person, not a deleted one, also when damage changed a
// byte of its guid: a guid that is no longer of the phone's form gives way to the names and the
// creation time. A well-formed guid of its own still makes a namesake created in the same
// second another person.
TEST(ContactService, AFreedCopyWhoseGuidWasDamagedIsTheLivePerson) {
    const std::string liveGuid = "5A616282-E2E4-4BCF-8C45-5A64C765C486:ABPerson";
    struct Case {
        const char* label;
        std::string guid;
        std::int64_t created;
        std::size_t listed;
    };
    const Case cases[] = {
        {"a letter of the guid changed", "5A616282-E2E4-4BCF-8C45-5A64C76lC486:ABPerson", 461376000, 0},
        {"the guid cut short", "5A616282-E2E4-4BCF-8C45-5A64", 461376000, 0},
        {"another person's guid", "7B2C3D4E-1A2B-4C3D-8E9F-0123456789AB:ABPerson", 461376000, 1},
        {"a damaged guid, created at another time", "5A616282-E2E4-4BCF-8C45-5A64C76lC486:ABPerson",
         461462400, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        BackupBuilder backup(dir.path());
        auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                     "addressbook.sql");
        const auto person = [&](const std::string& guid, std::int64_t created) {
            return db.insert("ABPerson", {{"First", "Oskar"},
                                          {"Last", "Müller"},
                                          {"Kind", 0},
                                          {"CreationDate", created},
                                          {"ModificationDate", std::int64_t{461635200}},
                                          {"StoreID", 0},
                                          {"guid", guid}});
        };
        person(liveGuid, 461376000);
        db.deleteRow("ABPerson", person(c.guid, c.created));
        db.close();

        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        RunContactsService(record);
        const auto listed = record.DeletedContact.snapshot();
        EXPECT_EQ(listed.size(), c.listed);
        for (const auto& contact : listed) EXPECT_EQ(contact->FirstName(), "Oskar");
    }
}

// A deleted person keeps only the stored values that are its own (its row id) or that its own
// full-text row lists, never another person's: two deleted people who share a landline, and a
// person added afterwards whose value rows take the place of the first one's.
TEST(ContactService, ADeletedPersonKeepsOnlyItsOwnStoredValues) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                 "addressbook.sql");
    struct Value {
        std::int64_t property;
        std::string value;
    };
    // The person added last has a long note, so that its person and full-text rows do not take
    // the freed rows' places; its value rows do.
    const auto person = [&](const std::string& first, const std::string& last,
                            const std::vector<Value>& values, const std::string& note = "") {
        const std::int64_t id =
            db.insert("ABPerson", {{"First", first},
                                   {"Last", last},
                                   {"Note", note},
                                   {"Kind", 0},
                                   {"CreationDate", std::int64_t{430000000}},
                                   {"ModificationDate", std::int64_t{430003600}},
                                   {"StoreID", 0},
                                   {"guid", "6A1B2C3D-7D4E-4A9B-8C6D-00000000" + first}});
        std::string phones, emails;
        std::int64_t identifier = 0;
        for (const Value& v : values) {
            db.insert("ABMultiValue", {{"record_id", id},
                                       {"property", v.property},
                                       {"identifier", identifier++},
                                       {"label", 1},
                                       {"value", v.value},
                                       {"guid", first + "-" + std::to_string(identifier)}});
            (v.property == 3 ? phones : emails) += v.value + " ";
        }
        db.insert("ABPersonFullTextSearch_content",
                  {{"docid", id},
                   {"c0First", first},
                   {"c1Last", last},
                   {"c8Note", note},
                   {"c15Phone", phones.empty() ? ColumnValue::Null() : ColumnValue(phones)},
                   {"c16Email", emails.empty() ? ColumnValue::Null() : ColumnValue(emails)}});
        return id;
    };
    person("Lena", "Live", {{3, "+4930555123"}});
    const std::int64_t b =
        person("Berta", "Blau", {{3, "+4930987654321"}, {4, "berta@example.com"}});
    const std::int64_t a =
        person("Anton", "Abend", {{3, "+4917612345678"}, {3, "+4930987654321"}});
    // Rows written after theirs, so that the deleted rows become free blocks amid live ones.
    person("Dora", "Dauer", {{3, "+4930555456"}, {3, "+4930555789"}});
    for (const std::int64_t id : {a, b}) {
        db.deleteWhere("ABMultiValue", "record_id = " + std::to_string(id));
        db.deleteRow("ABPerson", id);
        db.deleteRow("ABPersonFullTextSearch_content", id);
    }
    person("Carla", "Clemens", {{3, "+4915199999999"}, {4, "carla@example.com"}},
           std::string(1500, 'n'));
    db.close();

    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    RunContactsService(record);

    std::map<std::string, std::set<std::string>> valuesOf;
    for (const auto& contact : record.DeletedContact.snapshot()) {
        auto& values = valuesOf[contact->FirstName().value_or("")];
        for (const auto& number : contact->ContactNumbers())
            values.insert(number->Number().value_or("<absent>"));
        for (const auto& email : contact->ContactEmailAddresses())
            values.insert(email->Email().value_or("<absent>"));
    }
    const std::map<std::string, std::set<std::string>> expected = {
        {"Anton", {"+4917612345678", "+4930987654321"}},
        {"Berta", {"+4930987654321", "berta@example.com"}},
    };
    EXPECT_EQ(valuesOf, expected);
}

// A header that lost its page size (zeroed, or the field changed) leaves SQLite unable to read
// the file, and the person rows are carved as in the sound file: the layouts are lined up with
// the table its pages declare, as they are with SQLite's. Address books of iOS 4 and of iOS 7.
TEST(ContactService, DeletedPeopleOfAnAddressBookWithADamagedHeaderAreCarved) {
    struct Damage {
        const char* label;
        std::int64_t at;
        std::vector<std::uint8_t> bytes;
    };
    const Damage damages[] = {
        {"intact", 0, {}},
        {"first 100 bytes zeroed", 0, std::vector<std::uint8_t>(100, 0)},
        {"page size 0", 16, {0, 0}},
        {"page size 511", 16, {0x01, 0xFF}},
    };
    constexpr int kPeople = 40;
    constexpr int kFirstDeleted = 5;
    constexpr int kDeleted = 30;
    // The deleted people listed from one address book, its header damaged as given.
    const auto deletedPeople = [&](const char* schema, const Damage& damage) {
        TempDir dir;
        BackupBuilder backup(dir.path());
        const std::filesystem::path path = backup.pathFor("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
        {
            auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", schema);
            std::vector<std::int64_t> ids;
            for (int i = 0; i < kPeople; ++i) {
                testsupport::Row row = {{"First", "Given" + std::to_string(i)},
                                        {"Last", "Family" + std::to_string(i)},
                                        {"Organization", "Heizungsbau Ost"},
                                        {"Kind", 0},
                                        {"CreationDate", std::int64_t{410000000} + i * 86400},
                                        {"ModificationDate", std::int64_t{410003600} + i * 86400},
                                        {"StoreID", 0}};
                if (std::string_view(schema) == "addressbook-ios7.sql")
                    row.emplace_back("guid", "5F3A2C1B-7D4E-4A9B-8C6D-" + std::to_string(100000000000 + i));
                ids.push_back(db.insert("ABPerson", row));
            }
            for (int i = kFirstDeleted; i < kFirstDeleted + kDeleted; ++i) db.deleteRow("ABPerson", ids[i]);
            db.close();
        }
        if (!damage.bytes.empty()) {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(damage.at);
            file.write(reinterpret_cast<const char*>(damage.bytes.data()),
                       static_cast<std::streamsize>(damage.bytes.size()));
        }
        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        RunContactsService(record);
        std::set<std::string> listed;
        for (const auto& contact : record.DeletedContact.snapshot())
            listed.insert(contact->FirstName().value_or("") + " " + contact->LastName().value_or(""));
        return listed;
    };
    for (const char* schema : {"addressbook-ios4.sql", "addressbook-ios7.sql"}) {
        SCOPED_TRACE(schema);
        const std::set<std::string> intact = deletedPeople(schema, damages[0]);
        EXPECT_GE(intact.size(), static_cast<std::size_t>(kDeleted / 2));
        for (const std::string& name : intact) {
            const int i = std::stoi(name.substr(std::string_view("Given").size()));
            EXPECT_TRUE(i >= kFirstDeleted && i < kFirstDeleted + kDeleted) << "a live person listed: " << name;
        }
        for (const Damage& damage : std::span(damages).subspan(1)) {
            SCOPED_TRACE(damage.label);
            EXPECT_EQ(deletedPeople(schema, damage), intact);
        }
    }
}

// A deleted person whose freed cell a later, shorter person took in part: SQLite writes the new
// cell at the end of the free block, over the deleted person's last values. The person is listed
// with what survives (names and organisation), the overwritten values (dates, guid) empty; the
// live person that took the bytes is not listed.
TEST(ContactService, APersonWhoseTailALaterPersonTookIsListedWithWhatSurvives) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    {
        auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                     "addressbook.sql");
        const char* names[][2] = {{"Anna", "Schmidt"}, {"Bettina", "Hoffmann"}, {"Carl", "Weber"}};
        std::vector<std::int64_t> ids;
        for (const auto& name : names)
            ids.push_back(db.insert(
                "ABPerson",
                {{"First", name[0]},
                 {"Last", name[1]},
                 {"Organization", "Stadtwerke Köln"},
                 {"Note", "Ruft meist abends zurück, Unterlagen liegen im zweiten Ordner."},
                 {"Kind", 0},
                 {"CreationDate", std::int64_t{461635200} + std::int64_t(ids.size()) * 86400},
                 {"ModificationDate", std::int64_t{461640000}},
                 {"StoreID", 0},
                 {"guid", "2A4C6E80-1B3D-4F5A-8C7E-30000000000" + std::to_string(ids.size())}}));
        db.deleteRow("ABPerson", ids[1]);
        // A short card that fits the freed cell: it takes the cell's last bytes.
        db.insert("ABPerson", {{"First", "Ida"}, {"Kind", 0}, {"StoreID", 0}, {"guid", "G"}});
        db.close();
    }
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    RunContactsService(record);

    const auto listed = record.DeletedContact.snapshot();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->FirstName(), "Bettina");
    EXPECT_EQ(listed[0]->LastName(), "Hoffmann");
    EXPECT_EQ(listed[0]->Organization(), "Stadtwerke Köln");
    EXPECT_EQ(listed[0]->Guid().value_or(""), "");
    EXPECT_EQ(record.DeletedContactCount.load(), 1);
}

// An address book of iOS 4 has no full-text table, and a deleted person row lost its row id to
// the free block's head, so the person's deleted numbers and e-mail addresses (whose rows name
// that row id) are tied to it by the entries of the sort indexes: each holds the person's sort
// key and its row id. A person whose sort keys name one deleted row id gets that row's values;
// people whose sort keys are alike get none, never another person's.
TEST(ContactService, DeletedPeopleOfAnIOS4AddressBookKeepTheirNumbers) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    struct Person {
        const char* first;
        const char* last;
        const char* firstSort;
        const char* lastSort;
        std::vector<std::pair<std::int64_t, std::string>> values;  // property, value
        bool deleted;
    };
    const Person people[] = {
        {"Pat", "Sumner", "K-S\x01\x07\x01\xc2\x8f\x06", "S5Q]\x01\x09\x01\xc2\x8f\x08",
         {{3, "+49 30 5551234"}}, false},
        {"Terry", "Miles", "S5OO]\x01\x09\x01\xc2\x8f\x08", "E9AS\x01\x09\x01\xc2\x8f\x08",
         {{3, "+49 151 23456789"}, {4, "terry@example.com"}}, true},
        {"Carry", "Bell", "1-OO]\x01\x09\x01\xc2\x8f\x08", "+5EE\x01\x09\x01\xc2\x8f\x08",
         {{3, "+49 170 1112223"}}, true},
        {"Sam", "Lee", "Q-A\x01\x07\x01\xc2\x8f\x06", "E5\x01\x05\x01\xc2\x8f\x04",
         {{3, "+49 40 1000001"}}, true},
        {"Sam", "Lee", "Q-A\x01\x07\x01\xc2\x8f\x06", "E5\x01\x05\x01\xc2\x8f\x04",
         {{3, "+49 40 1000002"}}, true},
    };
    {
        auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                     "addressbook-ios4.sql");
        std::vector<std::int64_t> ids;
        for (const Person& p : people) {
            const std::int64_t created = std::int64_t{361211100} + 86400 * std::int64_t(ids.size());
            ids.push_back(db.insert("ABPerson", {{"First", p.first},
                                                 {"Last", p.last},
                                                 {"Kind", 0},
                                                 {"FirstSort", p.firstSort},
                                                 {"LastSort", p.lastSort},
                                                 {"CreationDate", created},
                                                 {"ModificationDate", std::int64_t{361211160}},
                                                 {"StoreID", 0},
                                                 {"FirstSortSection", "1"},
                                                 {"LastSortSection", "1"},
                                                 {"FirstSortLanguageIndex", 0},
                                                 {"LastSortLanguageIndex", 0}}));
            std::int64_t identifier = 0;
            for (const auto& [property, value] : p.values)
                db.insert("ABMultiValue", {{"record_id", ids.back()},
                                           {"property", property},
                                           {"identifier", identifier++},
                                           {"label", 1},
                                           {"value", value}});
        }
        for (std::size_t i = 0; i < std::size(people); ++i)
            if (people[i].deleted) {
                db.deleteWhere("ABMultiValue", "record_id = " + std::to_string(ids[i]));
                db.deleteRow("ABPerson", ids[i]);
            }
        db.close();
    }
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    RunContactsService(record);

    std::multimap<std::string, std::set<std::string>> valuesOf;
    for (const auto& contact : record.DeletedContact.snapshot()) {
        std::set<std::string> values;
        for (const auto& number : contact->ContactNumbers())
            values.insert(number->Number().value_or(""));
        for (const auto& email : contact->ContactEmailAddresses())
            values.insert(email->Email().value_or(""));
        valuesOf.emplace(contact->FirstName().value_or(""), values);
    }
    const std::multimap<std::string, std::set<std::string>> expected = {
        {"Carry", {"+49 170 1112223"}},
        {"Sam", {}},
        {"Sam", {}},
        {"Terry", {"+49 151 23456789", "terry@example.com"}},
    };
    EXPECT_EQ(valuesOf, expected);
}

// People deleted side by side as the phone deletes them (each person's numbers and e-mail
// addresses, then the person), in the address books of iOS 4 (no full-text table, so only the
// sort indexes tie a person row to its values), iOS 7 and iOS 9. Each deleted person is listed
// with every number and e-mail address whose value row survives whole in the file, and with no
// value that is another person's.
TEST(ContactService, PeopleDeletedSideBySideKeepTheirOwnStoredValues) {
    struct Era {
        const char* schema;
        bool fullText;
        bool valueGuids;
        // The schema format of the SQLite of its time: 1 writes the integers 0 and 1 in a byte.
        int schemaFormat;
    };
    const Era eras[] = {
        {"addressbook-ios4.sql", false, false, 1},
        {"addressbook-ios7.sql", true, true, 4},
        {"addressbook.sql", true, true, 4},
    };
    // Three pages' worth of people; a run of them deleted that empties a page.
    const char* names[] = {"Anja", "Bruno", "Clara", "Dieter", "Elena", "Felix",
                           "Greta", "Hanno", "Ilse",  "Jonas", "Karla", "Lutz"};
    std::vector<std::string> firstNames;
    for (const char suffix : {'a', 'e', 'o'})
        for (const char* name : names) firstNames.push_back(name + std::string(1, suffix));
    const std::size_t kPeople = firstNames.size();
    const auto deleted = [](std::size_t i) { return i >= 3 && i <= 24; };
    // A collation key as the device writes it: letters moved into its own range, then bytes
    // below 0x20 and C2 8F.
    const auto sortKey = [](const std::string& name) {
        std::string key;
        for (const char c : name) key += static_cast<char>(0x2B + (std::toupper(c) - 'A') * 2 % 52);
        return key + "\x01" + static_cast<char>(1 + 2 * name.size()) + "\x01\xc2\x8f" +
               static_cast<char>(2 * name.size());
    };
    for (const Era& era : eras) {
        SCOPED_TRACE(era.schema);
        TempDir dir;
        BackupBuilder backup(dir.path());
        // Per person: the values (property, text) and the bytes of each value row's record.
        std::vector<std::vector<std::pair<std::int64_t, std::string>>> values(kPeople);
        std::vector<std::vector<Bytes>> valueRecords(kPeople);
        std::vector<std::int64_t> ids;
        std::filesystem::path file;
        {
            auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                         era.schema);
            db.setSchemaFormat(era.schemaFormat);
            file = db.path();
            const bool lastFour =
                db.queryValue("SELECT count(*) FROM sqlite_master WHERE name = 'ABPhoneLastFour'")
                    .asInteger() != 0;
            for (std::size_t i = 0; i < kPeople; ++i) {
                const std::string first = firstNames[i];
                const std::string last = "Brenner" + std::string{static_cast<char>('a' + i / 26),
                                                                  static_cast<char>('a' + i % 26)};
                const std::int64_t created = std::int64_t{361211100} + 86400 * std::int64_t(i);
                // An address book in use for a while: row ids on both sides of 128, where
                // they start to take two bytes.
                Row person = {{"ROWID", std::int64_t(124 + i)},
                              {"First", first},
                              {"Last", last},
                              {"Kind", 0},
                              {"FirstSort", sortKey(first)},
                              {"LastSort", sortKey(last)},
                              {"CreationDate", created},
                              {"ModificationDate", created + 60},
                              {"StoreID", 0},
                              {"FirstSortSection", std::string(1, first[0])},
                              {"LastSortSection", "B"},
                              {"FirstSortLanguageIndex", 0},
                              {"LastSortLanguageIndex", 0}};
                if (era.valueGuids)
                    person.emplace_back("guid", "7C1D2E3F-4A5B-4C6D-8E7F-0000000000" + std::to_string(10 + i));
                ids.push_back(db.insert("ABPerson", person));
                const std::string n = std::to_string(10 + i);
                values[i] = {{3, "+49 30 55501" + n}, {4, first + "." + last + "@example.com"}};
                if (i % 2 == 0) values[i].push_back({3, "0170 88802" + n});
                std::int64_t identifier[5] = {};
                std::string phones, emails;
                for (const auto& [property, value] : values[i]) {
                    std::vector<ColumnValue> row = {ColumnValue::Null(), ids.back(), property, identifier[property]++,
                                     std::int64_t{property == 3 ? 2 : 5}, value};
                    if (era.valueGuids) row.push_back("D" + n + "-" + std::to_string(valueRecords[i].size()));
                    Row insert = {{"UID", std::int64_t(240 + 3 * i + valueRecords[i].size())},
                                  {"record_id", row[1]},
                                  {"property", row[2]},
                                  {"identifier", row[3]},
                                  {"label", row[4]},
                                  {"value", row[5]}};
                    if (era.valueGuids) insert.emplace_back("guid", row[6]);
                    const std::int64_t uid = db.insert("ABMultiValue", insert);
                    valueRecords[i].push_back(testsupport::RecordTail(
                        row, testsupport::IntegralReals::AsReals,
                        era.schemaFormat == 1 ? testsupport::SmallIntegers::AsOneByte
                                              : testsupport::SmallIntegers::AsConstants));
                    if (property == 3 && lastFour)
                        db.insert("ABPhoneLastFour", {{"multivalue_id", uid}, {"value", value.substr(value.size() - 4)}});
                    // The full-text list holds a number as written and as its digits.
                    (property == 3 ? phones : emails) +=
                        value + " " + (property == 3 ? Comparable(value) + " " : std::string());
                }
                if (era.fullText)
                    db.insert("ABPersonFullTextSearch_content", {{"docid", ids.back()},
                                                                 {"c0First", first},
                                                                 {"c1Last", last},
                                                                 {"c15Phone", phones},
                                                                 {"c16Email", emails}});
            }
            db.exec("PRAGMA secure_delete = OFF");
            for (std::size_t i = 0; i < kPeople; ++i) {
                if (!deleted(i)) continue;
                db.deleteWhere("ABMultiValue", "record_id = " + std::to_string(ids[i]));
                db.deleteRow("ABPerson", ids[i]);
                if (era.fullText) db.deleteRow("ABPersonFullTextSearch_content", ids[i]);
            }
            db.close();
        }

        // Which values survive whole in their value rows, by the file's bytes alone.
        const Bytes bytes = testsupport::FileBytes(file);
        std::map<std::string, std::set<std::string>> surviving;  // by first name
        std::map<std::string, std::string> ownerOf;               // value -> first name
        for (std::size_t i = 0; i < kPeople; ++i)
            for (std::size_t v = 0; v < values[i].size(); ++v) {
                ownerOf[Comparable(values[i][v].second)] = firstNames[i];
                if (deleted(i) && testsupport::ContainsBytes(bytes, valueRecords[i][v]))
                    surviving[firstNames[i]].insert(Comparable(values[i][v].second));
            }
        ASSERT_FALSE(surviving.empty());

        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        RunContactsService(record);

        std::map<std::string, int> timesListed;
        for (const auto& contact : record.DeletedContact.snapshot()) {
            const std::string first = contact->FirstName().value_or("");
            ++timesListed[first];
            std::set<std::string> listed;
            for (const auto& number : contact->ContactNumbers())
                if (number && number->Number()) listed.insert(Comparable(*number->Number()));
            for (const auto& email : contact->ContactEmailAddresses())
                if (email && email->Email()) listed.insert(Comparable(*email->Email()));
            for (const std::string& value : surviving[first])
                EXPECT_EQ(listed.count(value), 1u) << first << " lacks " << value;
            for (const std::string& value : listed)
                EXPECT_EQ(ownerOf[value], first) << first << " listed with " << value;
        }
        for (std::size_t i = 0; i < kPeople; ++i)
            EXPECT_EQ(timesListed[firstNames[i]], deleted(i) ? 1 : 0) << firstNames[i];
    }
}

// A deleted person whose person row is gone and whose full-text row a later, shorter row took in
// part: SQLite writes the new cell at the end of the free block, over the row's last values. The
// person is listed with what survives (names, numbers, e-mail addresses), the overwritten
// values (its addresses) empty.
TEST(ContactService, AFullTextRowWhoseTailALaterRowTookIsListedWithWhatSurvives) {
    TempDir dir;
    BackupBuilder backup(dir.path());
    {
        auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                     "addressbook.sql");
        const auto fullText = [&](std::int64_t docid, const char* first, const char* last,
                                  const std::string& phones, const std::string& emails,
                                  const std::string& addresses) {
            db.insert("ABPersonFullTextSearch_content", {{"docid", docid},
                                                         {"c0First", first},
                                                         {"c1Last", last},
                                                         {"c15Phone", phones},
                                                         {"c16Email", emails},
                                                         {"c17Address", addresses}});
        };
        const std::string street =
            "Hauptstraße 5 Köln 50667 Deutschland Am Rosengarten 17 Bonn 53111 Deutschland "
            "Lindenallee 3 Aachen 52062 Deutschland ";
        fullText(1, "Anna", "Schmidt", "+49 30 5551234 +49305551234 5551234 ",
                 "anna@example.com ", street);
        fullText(2, "Greta", "Brandt", "+49 151 7778889 +491517778889 01517778889 7778889 ",
                 "greta@example.com ", street);
        fullText(3, "Carl", "Weber", "+49 40 1000001 +49401000001 1000001 ", "carl@example.com ",
                 street);
        db.deleteRow("ABPersonFullTextSearch_content", 2);
        // A short row that fits the freed cell: it takes the cell's last bytes.
        fullText(4, "Ole", "Berg", "+49 40 2 ", "ole@example.com ", "Kiel ");
        db.close();
    }
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, dir.path());
    RunContactsService(record);

    const auto listed = record.DeletedContact.snapshot();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->FirstName(), "Greta");
    EXPECT_EQ(listed[0]->LastName(), "Brandt");
    ASSERT_FALSE(listed[0]->ContactNumbers().empty());
    EXPECT_NE(listed[0]->ContactNumbers().front()->Number().value_or("").find("7778889"),
              std::string::npos);
    ASSERT_EQ(listed[0]->ContactEmailAddresses().size(), 1u);
    EXPECT_EQ(listed[0]->EmailAddress1(), "greta@example.com");
    EXPECT_TRUE(listed[0]->ContactAddresses().empty());
    EXPECT_EQ(record.DeletedContactCount.load(), 1);
}

// A person the phone edited leaves the older copy of its full-text or person row in free space,
// where a later, shorter row takes the copy's last bytes: the copy keeps the values before the
// cut, and the names past it are lost, not empty. Such a copy is its person's wherever the names
// it kept are: it is not listed for a live person, nor beside its deleted person's whole row.
TEST(ContactService, ACopyCutShortIsThePersonWhoseNamesItKept) {
    struct Case {
        const char* label;
        const char* first;
        const char* last;
        const char* organization;
        const char* phones;
        const char* laterRowPhones;  // of the short row that takes the copy's last bytes
        bool deleted;                // the person, after the copy was cut
        bool personRow = false;      // the copy cut is of the person row, not the full-text row
    };
    const Case cases[] = {
        {"a live person's copy that lost its organisation", "Tsiory Andrian", "Rakotoson",
         "After Effects Training", "+261 34 12 345 67 +261341234567 0341234567 ",
         "+49 40 2 +49 40 2 ", false},
        {"a live person's copy that lost its last name", "Lingyun", "Chen", nullptr,
         "0180 5017 0981 +8618050170981 ", nullptr, false},
        {"a deleted person's copy that lost its last name", "Lingyun", "Chen", nullptr,
         "0180 5017 0981 +8618050170981 ", nullptr, true},
        {"a deleted person's copy that lost its organisation", "Tsiory Andrian", "Rakotoson",
         "After Effects Training", "+261 34 12 345 67 +261341234567 0341234567 ",
         "+49 40 2 +49 40 2 ", true},
        {"a live person's person row that lost its last name", "Lingyun", "Chen", nullptr,
         "0180 5017 0981 +8618050170981 ", nullptr, false, true},
        {"a deleted person's person row that lost its last name", "Lingyun", "Chen", nullptr,
         "0180 5017 0981 +8618050170981 ", nullptr, true, true},
    };
    const auto text = [](const char* t) { return t ? ColumnValue(t) : ColumnValue::Null(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        BackupBuilder backup(dir.path());
        {
            auto db = backup.addDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                         "addressbook.sql");
            const auto person = [&](const char* first, const char* last, const char* organization,
                                    const char* phones, std::int64_t created) {
                const std::int64_t id =
                    db.insert("ABPerson",
                              {{"First", first},
                               {"Last", last},
                               {"Organization", text(organization)},
                               {"Kind", 0},
                               {"CreationDate", created},
                               {"ModificationDate", created + 60},
                               {"StoreID", 0},
                               {"guid", "6A1B2C3D-7D4E-4A9B-8C6D-000" + std::to_string(created)}});
                db.insert("ABPersonFullTextSearch_content", {{"docid", id},
                                                             {"c0First", first},
                                                             {"c1Last", last},
                                                             {"c6Organization", text(organization)},
                                                             {"c15Phone", phones}});
                return id;
            };
            person("Anna", "Schmidt", nullptr, "+49 30 5551234 +49305551234 5551234 ", 461635200);
            const std::int64_t id = person(c.first, c.last, c.organization, c.phones, 461721600);
            person("Carl", "Weber", nullptr, "+49 40 1000001 +49401000001 1000001 ", 461808000);
            // The phone edits the person: the row grows, and its older cell is freed; a later,
            // shorter row takes the freed cell's last bytes.
            if (c.personRow) {
                db.exec(
                    "UPDATE ABPerson SET Note = 'Ruft meist abends zurück, Unterlagen liegen "
                    "im zweiten Ordner.' WHERE ROWID = " +
                    std::to_string(id));
                db.insert("ABPerson",
                          {{"First", "Ida"}, {"Kind", 0}, {"StoreID", 0}, {"guid", "G"}});
            } else {
                db.exec(
                    "UPDATE ABPersonFullTextSearch_content SET c16Email = 'p@example.com ', "
                    "c17Address = 'Lot II J 109 A Ambodivoanjo Ivandry 101 Antananarivo ' "
                    "WHERE docid = " +
                    std::to_string(id));
                db.insert(
                    "ABPersonFullTextSearch_content",
                    {{"docid", 99}, {"c0First", "Ole"}, {"c15Phone", text(c.laterRowPhones)}});
            }
            if (c.deleted) {
                db.deleteRow("ABPerson", id);
                db.deleteRow("ABPersonFullTextSearch_content", id);
            }
            db.close();
        }
        BrimleyAppDelegate record;
        msgtest::PrepareRecord(record, dir.path());
        RunContactsService(record);

        std::vector<std::string> listed;
        for (const auto& contact : record.DeletedContact.snapshot())
            listed.push_back(contact->FirstName().value_or("") + "|" +
                             contact->LastName().value_or(""));
        const std::vector<std::string> expected =
            c.deleted ? std::vector<std::string>{std::string(c.first) + "|" + c.last}
                      : std::vector<std::string>{};
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(record.DeletedContactCount.load(), static_cast<int>(expected.size()));
    }
}
