#pragma once

#include "support/FixtureDatabase.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Message and call stores that a phone upgraded in place. A release that brings columns adds
// them by ALTER TABLE ADD COLUMN, and SQLite leaves the rows written before as they were: their
// records keep fewer values than the table declares, beside the wider records written later.
// The writers put a stage's rows in with the columns the table has at that stage, add the next
// stage's columns, and so on; then delete the rows asked for, older and newer ones side by
// side, so that their freed cells lie next to each other.

// One row written: its key (a text that no other row holds, the message's words or the call's
// number), the number it was written with (also in its other values), whether it was deleted.
struct UpgradedRow {
    std::string key;
    int number = 0;
    bool deleted = false;
};

using DeletedRow = std::function<bool(int number)>;

// The columns that a later release's table has beyond the earlier's, in the order the upgrade
// adds them, each with its declared type.
using AddedColumns = std::vector<std::pair<const char*, const char*>>;

// The iMessage ("madrid") columns that iOS 5 adds to the iOS 4 message table of sms.db, in the
// order of its migration (madrid_account_guid last).
const AddedColumns& MessageColumnsOfIOS5();
// The call table's columns that iOS 5 adds to the iOS 4 table of call_history.db, and the one
// that iOS 7 adds.
const AddedColumns& CallColumnsOfIOS5();
const AddedColumns& CallColumnsOfIOS7();

// The message table of an iOS 4 sms.db (`db` made from sms-ios4.sql) upgraded to iOS 5: `older`
// text messages of 17 values, then the iMessage columns (with the iMessage tables and indexes of
// the migration), then `newer` text messages of 33 values. Every message belongs to the group of
// its partner. Numbered from 1 in the order written; a message's words, its partner's number and
// its time (Unix seconds) all carry its number.
std::vector<UpgradedRow> WriteUpgradedMessages(FixtureDatabase& db, int older, int newer,
                                               const DeletedRow& deleted);
// The words and the partner's number of message `number`.
std::string UpgradedMessageWords(int number);
std::string UpgradedMessagePartner(int number);

// The call table of call_history.db (`db` made from the schema of the first stage) upgraded in
// place: `stages` lists the columns each stage adds before its rows (none for the first),
// perStage calls each. A call's number and its duration carry its own number.
std::vector<UpgradedRow> WriteUpgradedCalls(FixtureDatabase& db, const std::vector<AddedColumns>& stages,
                                            int perStage, const DeletedRow& deleted);
std::string UpgradedCallNumber(int number);
int UpgradedCallDuration(int number);

}  // namespace testsupport
