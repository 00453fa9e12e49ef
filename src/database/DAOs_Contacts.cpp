/*
 * Reads the address book's people (ABPerson) and their detail rows (ABMultiValue) into contact
 * records, and finds the first name that goes with a phone number. GetContacts walks the people in
 * table order and asks GetContactProperty for each person's details. It sorts phone and email rows
 * by property number into fixed slots, adds each contact to the shared state and sets the contact
 * count. Number lookup strips the same five separator characters from both the given address and
 * the stored values, so the two are compared in one form.
 */
#include "database/DAOs.h"

#include "database/QueryDates.h"
#include "database/RowIdTexts.h"
#include "database/SqlText.h"
#include "records/Contact.h"
#include "records/ContactData.h"

#include <array>
#include <limits>

namespace {

// Property numbers of the address book's detail rows.
constexpr std::int32_t kPhoneProperty = 3;
constexpr std::int32_t kEmailProperty = 4;

// Shared by GetContactProperty and GetContactPhoneNum; the person's row id is bound as a
// parameter, not written into the text.
const char* const kPersonDetailsStatement = "SELECT * FROM ABMultiValue WHERE Record_Id = ?";

// The number with the characters people write around digits removed.
std::string ReducedNumber(const std::string& number) {
    std::string reduced;
    // Only these five characters are removed, the same five that the REPLACE chain in
    // GetNameForAddress strips from stored values; letters, dots and other signs stay. Example:
    // "+1 (555) 123-4567" gives "15551234567".
    for (char c : number)
        if (c != '(' && c != ')' && c != '-' && c != ' ' && c != '+') reduced += c;
    return reduced;
}

// Makes one Property from each remaining row, in row order. With reduceValues, each value is
// replaced by its first run of digits (see removeSpecialCharsFromString), so a NULL value becomes
// "0".
RecordList<Property> ReadProperties(SqliteResultSet& row, bool reduceValues) {
    RecordList<Property> properties;
    while (row.next()) {
        auto property = std::make_shared<Property>();
        property->setValue(row.stringForColumn("value"));
        property->setPropertyID(row.intForColumn("property"));
        if (reduceValues) property->setValue(DAOs::removeSpecialCharsFromString(property->Value()));
        properties.push_back(std::move(property));
    }
    return properties;
}

}  // namespace

RecordList<Contact> DAOs::GetContacts() {
    RecordList<Contact> result;
    std::int32_t n = 1;
    auto connection = boundConnection();
    if (connection) {
        // The person's key is its row id, read as such whatever its column is called.
        auto row = connection->executeQuery("SELECT rowid AS ROWID, * FROM ABPerson");
        while (row.next()) {
            auto contact = std::make_shared<Contact>();
            contact->setCreatedDate(DisplayTextOfDate(AppleDateOfColumn(row, "CreationDate")));
            contact->setModifiedDate(DisplayTextOfDate(AppleDateOfColumn(row, "ModificationDate")));
            contact->setFirstName(row.stringForColumn("First"));
            contact->setMiddleName(row.stringForColumn("Middle"));
            contact->setLastName(row.stringForColumn("Last"));
            contact->setNickName(row.stringForColumn("NickName"));
            contact->setDisplayName(row.stringForColumn("DisplayName"));
            contact->setOrganization(row.stringForColumn("Organization"));
            contact->setDepartment(row.stringForColumn("Department"));
            contact->setJobTitle(row.stringForColumn("JobTitle"));
            contact->setSlNo(n);
            contact->setIsChecked(0);

            // Numbers and addresses fill their slots in database order; the rest is dropped.
            using Slot = std::pair<OptString (Contact::*)() const, void (*)(Contact&, OptString)>;
            static constexpr std::array<Slot, 6> numberSlots{{
                {&Contact::ContactNo1, &Contact::SetText<&Contact::setContactNo1>},
                {&Contact::ContactNo2, &Contact::SetText<&Contact::setContactNo2>},
                {&Contact::ContactNo3, &Contact::SetText<&Contact::setContactNo3>},
                {&Contact::ContactNo4, &Contact::SetText<&Contact::setContactNo4>},
                {&Contact::ContactNo5, &Contact::SetText<&Contact::setContactNo5>},
                {&Contact::ContactNo6, &Contact::SetText<&Contact::setContactNo6>},
            }};
            static constexpr std::array<Slot, 3> emailSlots{{
                {&Contact::EmailAddress1, &Contact::SetText<&Contact::setEmailAddress1>},
                {&Contact::EmailAddress2, &Contact::SetText<&Contact::setEmailAddress2>},
                {&Contact::EmailAddress3, &Contact::SetText<&Contact::setEmailAddress3>},
            }};
            // A slot is free while absent or empty: a new contact's first number is the empty
            // text, and six numbers fill all six slots.
            auto fillFirstFree = [&](const auto& slots, const OptString& value) {
                // An empty detail value fills a slot but leaves it free, so the next value of the
                // same kind overwrites it: the details "" then "555" leave "555" in the first
                // slot.
                for (const auto& [get, set] : slots) {
                    const OptString current = ((*contact).*get)();
                    if (!current || current->empty()) {
                        set(*contact, value);
                        return;
                    }
                }
            };
            for (const auto& detail : GetContactProperty(row.intForColumn("ROWID"))) {
                if (detail->PropertyID() == kPhoneProperty)
                    fillFirstFree(numberSlots, detail->Value());
                else if (detail->PropertyID() == kEmailProperty)
                    fillFirstFree(emailSlots, detail->Value());
            }
            // The contact goes to the shared list as well as to the returned one; ContactCount
            // below ends as the number of people read.
            state().AllContactsContent.append(contact);
            result.push_back(std::move(contact));
            ++n;
        }
    }
    state().ContactCount = n - 1;
    return result;
}

RecordList<Property> DAOs::GetContactProperty(std::int32_t personRowId) {
    auto connection = boundConnection();
    if (!connection) return {};
    // A row id of 0 selects every phone row in the book (property 3) instead of one person's rows,
    // and only in that case are the values reduced to digits.
    auto row = personRowId != 0
                   ? connection->executeQuery(kPersonDetailsStatement, {ColumnValue(personRowId)})
                   : connection->executeQuery("SELECT * FROM ABMultiValue WHERE property = 3");
    return ReadProperties(row, personRowId == 0);
}

RecordList<Property> DAOs::GetContactPhoneNum(std::int32_t personRowId) {
    auto connection = boundConnection();
    if (!connection) return {};
    auto row = connection->executeQuery(kPersonDetailsStatement, {ColumnValue(personRowId)});
    return ReadProperties(row, personRowId == 0);
}

std::string DAOs::removeSpecialCharsFromString(const OptString& text) {
    // A NULL text gives "0", and so does a text with no digit. Only the first run of digits
    // counts, and leading zeros are lost: "(555) 123-4567" gives "555", and "0044 20" gives "44".
    if (!text) return "0";
    const std::string& s = *text;
    std::size_t i = 0;
    while (i < s.size() && !(s[i] >= '0' && s[i] <= '9')) ++i;
    std::int64_t value = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const int digit = s[i] - '0';
        // A run too long for 64 bits stays at the largest value rather than wrapping.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return std::to_string(value);
}

std::string DAOs::GetNameForAddress(const OptString& address) {
    // A NULL or empty address gives "Unknown". An address made only of separators gives the empty
    // text, the same result as a number that no one in the book has.
    if (!address || address->empty()) return "Unknown";
    const std::string reduced = ReducedNumber(*address);
    // An address of nothing but separators would otherwise end every stored number.
    if (reduced.empty()) return std::string();

    auto connection = addressBook_.get(databasePath(DatabaseRole::AddressBook));
    // A stored number matches when, with separators stripped, it ends with the reduced address;
    // the address passes through EscapeLikePattern, which pairs with ESCAPE '\'. Example: reduced
    // "5551234567" matches the stored "+1 (555) 123-4567".
    auto row = connection->executeQuery(
        "SELECT ABPerson.First as Name FROM ABMultiValue  INNER JOIN ABPerson ON ABMultiValue.record_id = "
        "ABPerson.ROWID WHERE REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(ABMultiValue.value ,')' ,''),'+',''),'-',"
        "''),' ',''),'(','') LIKE '%' || ? ESCAPE '\\'",
        {ColumnValue(EscapeLikePattern(reduced))});
    std::string name;
    while (row.next()) name = row.stringForColumn("Name").value_or(std::string());
    return name;
}

RowIdMap DAOs::GetAllContactRowID() {
    auto connection = openPrivate(DatabaseRole::AddressBook);
    return TextsByRowId(connection->executeQuery("SELECT ROWID,First FROM ABPerson"), "First", false);
}

bool DAOs::isDeletedContacted(std::int32_t personRowId) {
    // Returns true when the privately opened address book still has a person with this row id, and
    // false when no row is found.
    auto connection = openPrivate(DatabaseRole::AddressBook);
    auto row = connection->executeQuery("SELECT * FROM ABPerson WHERE ROWID = ?",
                                        {ColumnValue(personRowId)});
    return row.next();
}
