// The message, handle and address-book full-text walks split across the work pool: their pages
// searched in batches by helpers on several threads, the records filed in walk order by the
// run. They list exactly what one thread walking every page lists, in the same order.

#include "services/ContactRecoverers.h"
#include "services/MessageJoinRecoverers.h"
#include "services/MessageRecoverers.h"

#include "MessageContactFixtures.h"
#include "common/WorkPool.h"
#include "database/LiveMessageKeys.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Contact.h"
#include "records/Message.h"
#include "records/MessageTableRecords.h"
#include "records/SMS.h"

#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::AutoVacuum;

// What a message run lists and keeps, in its order: the deleted messages (GUID and text) and
// the carved messages kept for the attribution (GUID and text); and how many pages helpers
// searched.
struct MessageRun {
    std::vector<std::string> listed;
    std::vector<std::string> kept;
    std::int64_t helped = 0;
};

std::string Described(const OptString& guid, const OptString& text) {
    return guid.value_or("-") + " " + text.value_or("-");
}

MessageRun CarveMessages(const msgtest::SmsFixture& fixture, const std::filesystem::path& folder,
                         bool split) {
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, folder);
    LiveMessageKeys::Clear();
    MessagesSQLiteRecovery recoverer(testsupport::ContextFor(record));
    recoverer.setSplitsWalks(split);
    recoverer.DoRecoveryPath(fixture.path.string());
    MessageRun run;
    for (const auto& sms : record.DeletedSMS.snapshot())
        run.listed.push_back(Described(sms->GUID(), sms->Message()));
    for (const auto& kept : recoverer.RecoveredFiltered()) {
        const auto& message = static_cast<const Message&>(*kept);
        run.kept.push_back(Described(message.Guid(), message.Text()));
    }
    run.helped = recoverer.pagesSearchedByHelpers();
    return run;
}

struct HandleRun {
    std::vector<std::string> passedOn;
    std::map<std::int64_t, std::string> addresses;
    std::int64_t helped = 0;
};

HandleRun CarveHandles(const msgtest::SmsFixture& fixture, const std::filesystem::path& folder,
                       bool split) {
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, folder);
    MessageHandleSQLiteRecovery recoverer(testsupport::ContextFor(record));
    recoverer.setSplitsWalks(split);
    recoverer.DoRecoveryPath(fixture.path.string());
    HandleRun run;
    for (const auto& carved : recoverer.RecoveredFiltered())
        run.passedOn.push_back(static_cast<const MessageHandle&>(*carved).Id().value_or("-"));
    run.addresses = {recoverer.AddressesByRowId().begin(), recoverer.AddressesByRowId().end()};
    run.helped = recoverer.pagesSearchedByHelpers();
    return run;
}

// What an address-book recoverer lists, in its order (names and numbers), and how many pages
// helpers searched.
struct AddressBookRun {
    std::vector<std::string> listed;
    std::int64_t helped = 0;
};

// One thread: the walk over every page, then the listing, which reads the live rows it compares
// with. Side by side: the walk split across the pool while the live rows its listing compares
// with are read beside it (the full-text rows') or after it (the people's guids).
void CarveFullText(const ScanContext& context, const std::string& path, bool sideBySide,
                   std::int64_t& helped) {
    ContactsABMultiValueSQLiteRecovery values(context);
    values.DoRecoveryPath(path);
    ContactSearchsSQLiteRecovery recoverer(context);
    recoverer.setCarvedValues(AddressBookRecovery::CarvedValues::Of(values.deletedValues()));
    recoverer.setSplitsWalks(sideBySide);
    if (sideBySide) {
        ContactSearchsSQLiteRecovery reader(context);
        const std::function<void()> tasks[] = {
            [&] { recoverer.walk(path); },
            [&] { reader.readLiveRows(path); },
        };
        WorkPool::Shared().run(tasks);
        recoverer.takeLiveRowsOf(reader);
        recoverer.listFound();
    } else {
        recoverer.DoRecoveryPath(path);
    }
    helped = recoverer.pagesSearchedByHelpers();
}

void CarvePersons(const ScanContext& context, const std::string& path, bool sideBySide,
                  std::int64_t& helped) {
    ContactsSQLiteRecovery recoverer(context);
    recoverer.setSplitsWalks(sideBySide);
    if (sideBySide) {
        recoverer.walk(path);
        recoverer.readLiveGuids();
        recoverer.listFound();
    } else {
        recoverer.DoRecoveryPath(path);
    }
    helped = recoverer.pagesSearchedByHelpers();
}

using AddressBookCarving = void (*)(const ScanContext&, const std::string&, bool, std::int64_t&);

AddressBookRun CarveAddressBook(AddressBookCarving carve, const std::filesystem::path& path,
                                const std::filesystem::path& folder, bool sideBySide) {
    BrimleyAppDelegate record;
    msgtest::PrepareRecord(record, folder);
    AddressBookRun run;
    carve(testsupport::ContextFor(record), path.string(), sideBySide, run.helped);
    for (const auto& contact : record.DeletedContact.snapshot())
        run.listed.push_back(contact->FirstName().value_or("-") + "/" +
                             contact->LastName().value_or("-") + "|" +
                             contact->C15Phone().value_or("-"));
    return run;
}

struct AddressBookCase {
    const char* name;
    AddressBookCarving carve;
    // The deleted people whose row of the recoverer's table lies whole in the file.
    bool msgtest::StoredPerson::*recoverable;
};

class SplitWalksAddressBook : public ::testing::TestWithParam<AddressBookCase> {};

struct SplitCase {
    const char* name;
    const char* schema;
    testsupport::DatabaseOptions options;
};

class SplitWalks : public ::testing::TestWithParam<SplitCase> {};

}  // namespace

// Small pages and many messages, deleted one by one and in runs, spread over hundreds of pages
// (a run frees whole pages to the freelist): the walk over the b-tree pages, the pages after
// the last root page of an auto-vacuum file and the sweep from the first freelist trunk are
// each searched in many batches.
TEST_P(SplitWalks, ListExactlyWhatOneThreadListsInTheSameOrder) {
    testsupport::TempDir dir;
    testsupport::BackupBuilder backup(dir.path());
    const msgtest::SmsFixture fixture =
        msgtest::BuildSmsBackup(backup, GetParam().schema, GetParam().options, 500);

    const MessageRun alone = CarveMessages(fixture, dir.path(), false);
    const MessageRun split = CarveMessages(fixture, dir.path(), true);
    EXPECT_EQ(alone.helped, 0);
    // The walk was split: more pages than a batch went to helpers.
    EXPECT_GT(split.helped, AbstractSqLiteRecovery::kPagesPerWalkBatch);
    EXPECT_EQ(split.listed, alone.listed);
    EXPECT_EQ(split.kept, alone.kept);

    // Checked against the file's bytes, not the engine: nothing listed is a live message, and
    // the deleted messages whose rows still lie whole in the file are listed (all but a few
    // that later cells cut into).
    std::set<std::string> listedGuids;
    for (const std::string& listed : split.listed) listedGuids.insert(listed.substr(0, 36));
    std::set<std::string> deleted;
    int recoverableListed = 0;
    for (const auto& message : fixture.messages) {
        if (message.deleted) deleted.insert(message.guid);
        if (message.recoverable && listedGuids.count(message.guid) != 0) ++recoverableListed;
    }
    for (const std::string& guid : listedGuids) EXPECT_EQ(deleted.count(guid), 1u) << guid;
    EXPECT_GE(fixture.recoverableCount(), 60);
    EXPECT_GE(recoverableListed * 20, fixture.recoverableCount() * 19);

    const HandleRun handlesAlone = CarveHandles(fixture, dir.path(), false);
    const HandleRun handlesSplit = CarveHandles(fixture, dir.path(), true);
    EXPECT_GT(handlesSplit.helped, AbstractSqLiteRecovery::kPagesPerWalkBatch);
    EXPECT_EQ(handlesSplit.passedOn, handlesAlone.passedOn);
    EXPECT_EQ(handlesSplit.addresses, handlesAlone.addresses);
    // The deleted conversation's handle is carved.
    EXPECT_NE(std::find(handlesSplit.passedOn.begin(), handlesSplit.passedOn.end(),
                        fixture.partners[2].address),
              handlesSplit.passedOn.end());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SplitWalks,
    ::testing::Values(SplitCase{"Ios9", "sms-ios9.sql", {1024, AutoVacuum::None}},
                      SplitCase{
                          "Ios18Incremental", "sms-ios18.sql", {1024, AutoVacuum::Incremental}},
                      SplitCase{"Ios18FullVacuum", "sms-ios18.sql", {512, AutoVacuum::Full}}),
    [](const ::testing::TestParamInfo<SplitCase>& param) { return std::string(param.param.name); });

// An address book of hundreds of people on small pages, a fifth of them deleted one by one and
// a run of them at once: the full-text and person walks split across the pool, beside the
// reading of the live rows their listings compare with, list the people that one thread walking
// every page and then reading those rows lists, in the same order.
TEST_P(SplitWalksAddressBook, ListExactlyWhatOneThreadListsInTheSameOrder) {
    testsupport::TempDir dir;
    testsupport::BackupBuilder backup(dir.path());
    const msgtest::AddressBookFixture book =
        msgtest::BuildAddressBookBackup(backup, {1024, AutoVacuum::None}, 600);

    const AddressBookRun alone = CarveAddressBook(GetParam().carve, book.path, dir.path(), false);
    const AddressBookRun split = CarveAddressBook(GetParam().carve, book.path, dir.path(), true);
    EXPECT_EQ(alone.helped, 0);
    EXPECT_GT(split.helped, AbstractSqLiteRecovery::kPagesPerWalkBatch);
    EXPECT_EQ(split.listed, alone.listed);

    // Checked against the file's bytes, not the engine: every person whose row of the table
    // still lies whole in the file is listed, under their name, unless someone still there has
    // that name; everyone listed is a deleted person's name.
    std::set<std::string> listed;
    for (const std::string& row : split.listed) listed.insert(row.substr(0, row.find('|')));
    std::set<std::string> live, deleted;
    for (const auto& person : book.people)
        (person.deleted ? deleted : live).insert(person.first + "/" + person.last);
    for (const std::string& name : listed) EXPECT_EQ(deleted.count(name), 1u) << name;
    int recoverable = 0;
    for (const auto& person : book.people) {
        const std::string name = person.first + "/" + person.last;
        if (!(person.*GetParam().recoverable) || live.count(name)) continue;
        ++recoverable;
        EXPECT_EQ(listed.count(name), 1u) << "not listed: " << name;
    }
    EXPECT_GE(recoverable, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, SplitWalksAddressBook,
    ::testing::Values(
        AddressBookCase{"FullTextRows", &CarveFullText,
                        &msgtest::StoredPerson::fullTextRecoverable},
        AddressBookCase{"PersonRows", &CarvePersons, &msgtest::StoredPerson::personRecoverable}),
    [](const ::testing::TestParamInfo<AddressBookCase>& param) {
        return std::string(param.param.name);
    });
