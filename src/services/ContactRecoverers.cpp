#include "services/SignatureFit.h"
#include "services/ContactRecoverers.h"

#include "carving/IndexCells.h"
#include "carving/SQLiteSignature.h"
#include "carving/SQLiteUtils.h"
#include "carving/SqLiteTableSignatures.h"
#include "carving/StoredTables.h"
#include "common/DateUtils.h"
#include "common/FileUtils.h"
#include "common/PhoneAndEmailUtils.h"
#include "common/StringUtils.h"
#include "database/AddressBookLookups.h"
#include "database/QueryDates.h"
#include "database/SqliteConnection.h"
#include "database/SqliteOwnTables.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Contact.h"
#include "records/ContactData.h"
#include "records/RecordKey.h"
#include "services/CarvedRecordCheck.h"
#include "services/LiveTableReader.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

constexpr std::string_view kDomain = "HomeDomain";
constexpr std::string_view kDatabase = "AddressBook.sqlite";
constexpr std::int64_t kFirstPropertyCode = 3;
constexpr std::int64_t kLastPropertyCode = 63;

OptString TextOf(const ColumnValue& value) {
    return AbstractSqLiteRecovery::getStringFromValue(value);
}

// The parts of a text between single blanks, empty parts included ("a  b" has three).
std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', from);
        parts.push_back(
            text.substr(from, blank == std::string::npos ? std::string::npos : blank - from));
        if (blank == std::string::npos) return parts;
        from = blank + 1;
    }
}

// A name as the keys compare it: an empty text is no name.
OptString Present(const OptString& text) {
    return StringUtils::IsNullOrEmpty(text) ? OptString{} : text;
}

ColumnValue Bind(const OptString& text) {
    return text ? ColumnValue(*text) : ColumnValue::Null();
}

// Whether a carved contact says who it is: a record with none of these is no person.
bool NamesSomeone(const Contact& contact) {
    for (const OptString& text :
         {contact.FirstName(), contact.LastName(), contact.Organization(), contact.DisplayName(),
          contact.C15Phone(), contact.C16Email()})
        if (!StringUtils::IsNullOrEmpty(text)) return true;
    return false;
}

// The person-table date rule: numbers only; the text is " " for a moment not in the past.
void SetCarvedDate(Contact& contact, const ColumnValue& value, bool creation) {
    if (!value.isNumber()) return;
    const double seconds = value.asDouble();
    const std::string text = DateUtils::doubleIOSDateTimeToString(seconds);
    // The dates the lists and the export show, in the text of the live rows' dates.
    std::string shown = DisplayTextOfDate(DateUtils::DoubleToIOSDateTime(seconds));
    if (creation) {
        contact.setOriginalCreationDate(seconds);
        contact.setCreationDate(text);
        contact.setCreatedDate(std::move(shown));
    } else {
        contact.setOriginalModificationDate(seconds);
        contact.setModificationDate(text);
        contact.setModifiedDate(std::move(shown));
    }
}

}  // namespace

// ---- Shared part ----

AddressBookRecovery::AddressBookRecovery(ScanContext context) : ScanRecoverer(std::move(context)) {}

AddressBookRecovery::~AddressBookRecovery() = default;

bool AddressBookRecovery::SamePersonName(const Contact& a, const Contact& b) {
    const OptString key = PersonNameKey(a);
    return key && key == PersonNameKey(b);
}

OptString AddressBookRecovery::PersonNameKey(const Contact& contact) {
    const OptString first = Present(contact.FirstName()), last = Present(contact.LastName());
    if (first || last) return RecordKey().add(std::int64_t{1}).add(first).add(last).take();
    if (const OptString organization = Present(contact.Organization()))
        return RecordKey().add(std::int64_t{2}).add(organization).take();
    return std::nullopt;
}

OptString AddressBookRecovery::IdentityKey(const Contact& contact) {
    if (!StringUtils::IsNullOrEmpty(contact.Guid()))
        return RecordKey().add(std::int64_t{1}).add(contact.Guid()).take();
    const OptString name = PersonNameKey(contact);
    if (!name) return std::nullopt;
    RecordKey key;
    key.add(std::int64_t{2}).add(name);
    if (contact.CreationDate()) key.add(contact.OriginalCreationDate());
    return key.take();
}

AddressBookRecovery::KeptNames::KeptNames(const Contact& carved, LostNames lost)
    : lost_(lost),
      first_(lost & kFirstLost ? OptString{} : Present(carved.FirstName())),
      last_(lost & kLastLost ? OptString{} : Present(carved.LastName())),
      organization_(lost & kOrganizationLost ? OptString{} : Present(carved.Organization())) {}

bool AddressBookRecovery::KeptNames::mayBe(const std::string* first, const std::string* last,
                                           const std::string* organization) const {
    const auto present = [](const std::string* name) { return name && !name->empty(); };
    const auto same = [&](const OptString& kept, const std::string* name) {
        return kept ? present(name) && *name == *kept : !present(name);
    };
    const bool firstKept = !(lost_ & kFirstLost), lastKept = !(lost_ & kLastLost);
    if (first_ || last_)
        return (!firstKept || same(first_, first)) && (!lastKept || same(last_, last));
    // A company's card: both names read, and absent.
    if (!firstKept || !lastKept || !organization_ || present(first) || present(last)) return false;
    return same(organization_, organization);
}

bool AddressBookRecovery::KeptNames::mayBe(const Contact& other) const {
    const OptString first = other.FirstName(), last = other.LastName(),
                    organization = other.Organization();
    return mayBe(first ? &*first : nullptr, last ? &*last : nullptr,
                 organization ? &*organization : nullptr);
}

void AddressBookRecovery::noteRead(std::int64_t column, const ColumnValue& value,
                                   const TablePattern& pattern) {
    currentPattern_ = &pattern;
    if (!value.isText() && !value.isBlob()) return;
    if (!currentValueIsWhole()) {
        if (firstCutColumn_ < 0) firstCutColumn_ = column;
    } else if (firstCutColumn_ < 0) {
        lastWholeTextColumn_ = std::max(lastWholeTextColumn_, column);
    }
}

AddressBookRecovery::LostNames AddressBookRecovery::lostNames(std::string_view first,
                                                              std::string_view last,
                                                              std::string_view organization) const {
    if (currentRecordIsComplete() || !currentPattern_) return 0;
    // The values are read in their order up to the cut: a column before the first text the cut
    // reached (or before the last text read whole) was read, a NULL among them too; a column
    // past that point may have held a text the cut took.
    const std::int64_t readBefore =
        firstCutColumn_ >= 0 ? firstCutColumn_ : lastWholeTextColumn_ + 1;
    LostNames lost = 0;
    for (const auto& mapping : currentPattern_->AttributesMapping()) {
        if (!mapping.Name() || mapping.Column() < readBefore) continue;
        const std::string& name = *mapping.Name();
        if (name == first) lost |= kFirstLost;
        if (name == last) lost |= kLastLost;
        if (name == organization) lost |= kOrganizationLost;
    }
    return lost;
}

bool AddressBookRecovery::isLiveRowId(std::string_view table, std::int64_t rowId) const {
    auto known = liveRowIds_.find(std::string(table));
    if (known == liveRowIds_.end())
        known = liveRowIds_
                    .emplace(std::string(table),
                             LiveTableReader(path_).rowIds(table, &layoutOf(table)))
                    .first;
    return std::binary_search(known->second.begin(), known->second.end(), rowId);
}

bool AddressBookRecovery::isLivePerson(std::int64_t rowId) const {
    return isLiveRowId("ABPerson", rowId) || isLiveRowId("ABPersonFullTextSearch_content", rowId);
}

namespace {

constexpr std::int64_t kPhoneProperty = 3;
constexpr std::int64_t kEmailProperty = 4;
constexpr std::size_t kShortestNumberTail = 7;

// Puts the numbers in the contact's six number fields and its list of numbers.
void SetNumbers(Contact& contact, const std::vector<std::string>& numbers) {
    const auto slot = [&](std::size_t i) {
        return i < numbers.size() ? OptString(numbers[i])
                                  : i == 0 ? OptString(std::string()) : OptString();
    };
    contact.setContactNo1(slot(0));
    contact.setContactNo2(slot(1));
    contact.setContactNo3(slot(2));
    contact.setContactNo4(slot(3));
    contact.setContactNo5(slot(4));
    contact.setContactNo6(slot(5));
    contact.ContactNumbers().clear();
    for (const auto& whole : numbers) {
        auto number = std::make_shared<ContactNumber>();
        number->setLabel("Other Phone");
        number->setNumber(whole);
        contact.ContactNumbers().push_back(std::move(number));
    }
}

// Puts the addresses in the contact's three e-mail fields and its list of e-mail addresses.
void SetEmailAddresses(Contact& contact, const std::vector<std::string>& addresses) {
    const auto slot = [&](std::size_t i) {
        return i < addresses.size() ? OptString(addresses[i]) : OptString();
    };
    contact.setEmailAddress1(slot(0));
    contact.setEmailAddress2(slot(1));
    contact.setEmailAddress3(slot(2));
    contact.ContactEmailAddresses().clear();
    for (const auto& address : addresses) {
        auto email = std::make_shared<ContactEmailAddress>();
        email->setLabel("Other Email");
        email->setEmail(address);
        contact.ContactEmailAddresses().push_back(std::move(email));
    }
}

bool SameNumber(const std::string& a, const std::string& b) {
    return iPhoneNumberUtils::SameNumberKey(iPhoneNumberUtils::NumberKey(a),
                                            iPhoneNumberUtils::NumberKey(b), kShortestNumberTail);
}

// Two number keys can be forms of one number only when they fall in the same bucket: a key of
// kShortestNumberTail digits or more by its last ones (a form of it ends with them), a shorter
// key by itself (it matches only itself).
std::string NumberBucket(const std::string& key) {
    return key.size() >= kShortestNumberTail ? key.substr(key.size() - kShortestNumberTail)
                                             : "=" + key;
}

}  // namespace

std::shared_ptr<const AddressBookRecovery::CarvedValues> AddressBookRecovery::CarvedValues::Of(
    std::vector<std::shared_ptr<ContactABMultiValue>> values) {
    auto carved = std::make_shared<CarvedValues>();
    for (auto& value : values)
        if (value) carved->byPerson[value->RecordId()].push_back(std::move(value));
    // In the person's order; a row found twice (in a page's gap and in a freeblock) once.
    const auto order = [](const auto& value) {
        return std::tuple(value->Property(), value->Identifier(), value->value());
    };
    for (auto& [recordId, rows] : carved->byPerson) {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const auto& a, const auto& b) { return order(a) < order(b); });
        rows.erase(std::unique(rows.begin(), rows.end(),
                               [&](const auto& a, const auto& b) { return order(a) == order(b); }),
                   rows.end());
    }
    for (const auto& [recordId, rows] : carved->byPerson)
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->Property() == kPhoneProperty)
                if (const OptString value = rows[i]->value()) {
                    std::string key = iPhoneNumberUtils::NumberKey(*value);
                    carved->numbers[NumberBucket(key)].push_back({recordId, i, std::move(key)});
                }
    return carved;
}

void AddressBookRecovery::takeStoredValues(Contact& contact,
                                           std::optional<std::int64_t> rowId) const {
    const auto& carvedValues = carved_->byPerson;
    if (carvedValues.empty()) return;
    std::vector<std::string> listed;
    for (const auto& number : contact.ContactNumbers())
        if (number && !StringUtils::IsNullOrEmpty(number->Number()))
            listed.push_back(*number->Number());
    const std::vector<std::shared_ptr<ContactABMultiValue>>* rows = nullptr;
    if (rowId) {
        const auto found = carvedValues.find(*rowId);
        if (found != carvedValues.end()) rows = &found->second;
    }
    if (!rows) {
        // The deleted person whose stored numbers the full-text lists name; none when two
        // people's rows name as many of them.
        std::map<std::int64_t, std::set<std::size_t>> named;  // the rows a listed number names
        for (const std::string& number : listed) {
            const std::string key = iPhoneNumberUtils::NumberKey(number);
            const auto bucket = carved_->numbers.find(NumberBucket(key));
            if (bucket == carved_->numbers.end()) continue;
            for (const CarvedValues::Number& carved : bucket->second)
                if (iPhoneNumberUtils::SameNumberKey(key, carved.key, kShortestNumberTail))
                    named[carved.recordId].insert(carved.row);
        }
        std::size_t most = 0;
        bool tie = false;
        for (const auto& [recordId, values] : named) {
            if (values.size() < most) continue;
            tie = values.size() == most;
            most = values.size();
            rows = &carvedValues.at(recordId);
        }
        if (tie) rows = nullptr;
    }
    if (!rows || isLivePerson(rows->front()->RecordId())) return;
    // Rows found by the numbers are another person's as much as this one's (two people may
    // share a landline): of them, only the values the contact's own full-text row lists.
    const bool own = rowId && rows->front()->RecordId() == *rowId;
    std::vector<std::string> listedAddresses;
    for (const auto& email : contact.ContactEmailAddresses())
        if (email && email->Email()) listedAddresses.push_back(*email->Email());
    const auto among = [](const std::vector<std::string>& texts, const std::string& text,
                          const auto& same) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& other) { return same(other, text); });
    };
    const auto equal = [](const std::string& a, const std::string& b) { return a == b; };
    std::vector<std::string> numbers, addresses;
    const auto addNumber = [&](const std::string& number) {
        if (!among(numbers, number, SameNumber)) numbers.push_back(number);
    };
    const auto addAddress = [&](const std::string& address) {
        if (!among(addresses, address, equal)) addresses.push_back(address);
    };
    for (const auto& value : *rows) {
        if (StringUtils::IsNullOrEmpty(value->value())) continue;
        const std::string text = *value->value();
        if (value->Property() == kPhoneProperty && (own || among(listed, text, SameNumber)))
            addNumber(text);
        if (value->Property() == kEmailProperty && (own || among(listedAddresses, text, equal)))
            addAddress(text);
    }
    for (const std::string& number : listed) addNumber(number);
    for (const std::string& address : listedAddresses) addAddress(address);
    SetNumbers(contact, numbers);
    SetEmailAddresses(contact, addresses);
}

bool AddressBookRecovery::isListed(const Contact& contact) const {
    const OptString key = IdentityKey(contact);
    return key && listed_.count(*key) != 0;
}

void AddressBookRecovery::setSignature(const std::string& path, std::string_view table,
                                       std::string_view liveTable) {
    setTablePatterns(std::vector<TablePattern>{});
    path_ = path;
    liveRows_.clear();
    liveTexts_.clear();
    liveRowIds_.clear();
    live_ = SqliteConnection::OpenReadOnly(path);
    if (!live_->isOpen()) return;
    if (!liveTable.empty() && !LiveTableReader(path).mayHoldTable(liveTable)) return;
    const auto catalogue = context().signatures;
    if (!catalogue || !catalogue->Find(kDomain, kDatabase, table)) return;
    // A layout no pattern of the signature knows (iOS 10.2 and later) is carved by the file's
    // own schema, its columns named as the table names them.
    setTablePatterns(PatternsForFile(catalogue.get(), path, {kDomain, kDatabase, table, table},
                                     SchemaPattern::SameName, context().stop));
    // A row never has more columns than its table: a layout of a later release (the guid and
    // what followed it, each added at the end) would only misread the rows of an older file,
    // where it fits a record whose first texts happen to read as its extra columns' serial
    // types. A layout is lined up with the table by the columns whose names both have, each in
    // its place, and fits where it ends within the table: carving reads no column by name, so
    // a column renamed changes nothing. The table's columns are SQLite's, or, where SQLite
    // cannot read the file (its header damaged), those its schema on the pages declares.
    if (liveTable.empty()) return;
    std::vector<std::string> liveColumns;
    if (live_->hasTable(liveTable)) {
        liveColumns = TableColumnNames(*live_, liveTable);
    } else if (const LiveTableReader reader(path); reader.schemaUnreadable()) {
        if (auto stored = StoredTables(path).columnsOf(liveTable)) liveColumns = std::move(*stored);
    }
    if (liveColumns.empty()) return;
    std::vector<TablePattern> fitting;
    for (const TablePattern& pattern : tablePatterns()) {
        std::optional<std::int64_t> shift;
        bool fits = true;
        std::int64_t index = 0;
        for (const std::string& name : pattern.columnNames()) {
            if (!fits) break;
            const std::int64_t at = index++;
            const auto place = std::find_if(liveColumns.begin(), liveColumns.end(), [&](const std::string& column) {
                return StoredTables::SameName(column, name);
            });
            if (place == liveColumns.end()) continue;
            const std::int64_t here = (place - liveColumns.begin()) - at;
            fits = !shift || *shift == here;
            shift = here;
        }
        if (fits && shift && *shift >= 0 && *shift + index <= static_cast<std::int64_t>(liveColumns.size()))
            fitting.push_back(pattern);
    }
    if (!fitting.empty() && fitting.size() < tablePatterns().size())
        setTablePatterns(std::move(fitting));
}

std::optional<bool> AddressBookRecovery::liveRowExists(std::string_view sql,
                                                       const std::vector<ColumnValue>& args) const {
    if (!live_ || !live_->isOpen() || unanswerable_.count(std::string(sql))) return std::nullopt;
    auto row = live_->executeQuery(sql, args);
    // A statement that reads a column the file lacks (as NULL) answers nothing about it.
    if (row && row.readsMissingColumns()) {
        unanswerable_.insert(std::string(sql));
        return std::nullopt;
    }
    if (row.next()) return true;
    if (row && !row.failed()) return false;
    // A statement that the file cannot answer fails alike for every record; it is asked once.
    unanswerable_.insert(std::string(sql));
    return std::nullopt;
}

const LiveTableReader::Layout& AddressBookRecovery::layoutOf(std::string_view table) const {
    const auto known = layouts_.find(table);
    if (known != layouts_.end()) return known->second;
    const auto catalogue = context().signatures;
    const SQLiteSignature* signature =
        catalogue ? catalogue->Find(kDomain, kDatabase, table) : nullptr;
    return layouts_
        .emplace(std::string(table),
                 LiveTableReader::LayoutOf(signature ? signature->TablePatterns()
                                                     : std::vector<TablePattern>{}))
        .first->second;
}

const std::vector<std::vector<ColumnValue>>& AddressBookRecovery::liveRows(
    std::string_view table, const std::vector<std::string>& columns) const {
    std::string key(table);
    for (const std::string& column : columns) key += "\n" + column;
    const auto known = liveRows_.find(key);
    if (known != liveRows_.end()) return known->second;
    return liveRows_.emplace(key, readLiveRows(table, columns)).first->second;
}

std::vector<std::vector<ColumnValue>> AddressBookRecovery::readLiveRows(
    std::string_view table, const std::vector<std::string>& columns) const {
    return LiveTableReader(path_).rows(table, columns, &layoutOf(table)).rows;
}

void AddressBookRecovery::forEachLiveRow(
    std::string_view table, const std::vector<std::string>& columns,
    const std::function<void(std::vector<ColumnValue>&&)>& take) const {
    LiveTableReader(path_).forEachRow(table, columns, &layoutOf(table), take);
}

void AddressBookRecovery::forgetLiveRows() {
    liveRows_.clear();
    liveTexts_.clear();
}

void AddressBookRecovery::readLiveRowsOf(const std::string& path) {
    path_ = path;
    liveRows_.clear();
    liveTexts_.clear();
    liveRowIds_.clear();
}

const std::unordered_set<std::string>& AddressBookRecovery::liveTexts(
    std::string_view table, const std::string& column) const {
    const std::string key = std::string(table) + "\n" + column;
    if (const auto known = liveTexts_.find(key); known != liveTexts_.end()) return known->second;
    std::unordered_set<std::string> texts;
    for (const auto& row : liveRows(table, {column}))
        if (const auto text = row[0].text()) texts.insert(*text);
    return liveTexts_.emplace(key, std::move(texts)).first->second;
}

void AddressBookRecovery::replaceListed(const std::shared_ptr<Contact>& old,
                                        const std::shared_ptr<Contact>& now) {
    if (const OptString key = IdentityKey(*now)) listed_.insert(*key);
    results().AllDeletedContacts.replaceItem(old, now);
    results().DeletedContact.replaceItem(old, now);
    results().updateUIfoundRecoveredData();
}

bool AddressBookRecovery::listContact(const std::shared_ptr<Contact>& contact, bool tellWindow) {
    if (!NamesSomeone(*contact)) return false;
    if (const OptString key = IdentityKey(*contact); key && !listed_.insert(*key).second)
        return false;
    ++results().DeletedContactCount;
    results().AllDeletedContacts.append(contact);
    results().DeletedContact.append(contact);
    if (tellWindow) results().updateUIfoundRecoveredData();
    return true;
}

// ---- Full-text table ----

namespace {

// The text without the blanks that the search table puts around its lists.
std::string TrimmedText(const OptString& text) {
    if (!text) return {};
    const auto first = text->find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text->substr(first, text->find_last_not_of(' ') - first + 1);
}

}  // namespace

void ContactSearchsSQLiteRecovery::SplitPhoneNumbers(Contact& contact) {
    const OptString phones = contact.C15Phone();
    if (StringUtils::IsNullOrEmpty(phones)) return;
    // The search text lists whole numbers, each possibly in several forms, separated by the same
    // blanks that separate the groups of a number: it says nothing of what kind each number is.
    SetNumbers(contact, iPhoneNumberUtils::SplitWholeNumbers(*phones));
}

void ContactSearchsSQLiteRecovery::filterMessages(const std::string& path) {
    KeepRecordsNotLive(*this, path, [](const baseRecoveryObject& record) -> std::optional<LiveStatement> {
        const auto* contact = RecordOf<Contact>(record);
        if (!contact || (!contact->FirstName() && !contact->LastName())) return std::nullopt;
        return LiveSearchEntryWithNames(contact->FirstName(), contact->LastName(), contact->MiddleName());
    });
}

void ContactSearchsSQLiteRecovery::SplitEmailAddresses(Contact& contact) {
    const OptString emails = contact.C16Email();
    if (StringUtils::IsNullOrEmpty(emails)) return;
    // The device ends the list with a blank: the empty text after it is no address.
    auto parts = SplitAtBlanks(*emails);
    parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
    if (parts.empty()) return;
    SetEmailAddresses(contact, parts);
}

void ContactSearchsSQLiteRecovery::SplitAddresses(Contact& contact) {
    const OptString addresses = contact.C17Address();
    if (StringUtils::IsNullOrEmpty(addresses)) return;
    for (const auto& part : SplitAtBlanks(*addresses)) {
        if (part.empty()) continue;
        auto address = std::make_shared<ContactAddress>();
        address->setStreet(part);
        contact.ContactAddresses().push_back(std::move(address));
    }
}

std::int32_t ContactSearchsSQLiteRecovery::setRecoveryCount(std::int32_t n) {
    results().DeletedContactCount = n;
    return n;
}

std::int32_t ContactSearchsSQLiteRecovery::incrementRecoveryCount() {
    return ++results().DeletedContactCount;
}

void ContactSearchsSQLiteRecovery::walk(const std::string& path) {
    liveIndex_.reset();
    sameNames_.clear();
    whole_.clear();
    cutShort_.clear();
    listedNames_.clear();
    namesTaken_.clear();
    listedLost_.clear();
    setSignature(path, "ABPersonFullTextSearch_content", "ABPersonFullTextSearch_content");
    AbstractSqLiteRecovery::DoRecoveryPath(path);
}

void ContactSearchsSQLiteRecovery::readLiveRows(const std::string& path) {
    readLiveRowsOf(path);
    liveIndex_.reset();
    if (isCancelled()) return;
    // A stop ends the reads on whichever thread of the pool runs them.
    const SqliteStopScope stop(context().stop);
    liveIndex();
}

void ContactSearchsSQLiteRecovery::takeLiveRowsOf(ContactSearchsSQLiteRecovery& reader) {
    liveIndex_ = std::move(reader.liveIndex_);
    reader.liveIndex_.reset();
}

void ContactSearchsSQLiteRecovery::listFound() {
    for (const Found& found : whole_) namesTaken_.push_back(found.contact);
    for (Found& found : whole_) {
        if (isCancelled()) break;
        take(std::move(found));
    }
    whole_.clear();
    if (!isCancelled()) listCutShort();
    cutShort_.clear();
    namesTaken_.clear();
    // What told live rows from deleted ones goes with the run.
    liveIndex_.reset();
    forgetLiveRows();
}

std::int32_t ContactSearchsSQLiteRecovery::PhoneStartShift(std::string_view field, ByteView text) {
    if (field != "c15Phone") return kKeepPosition;
    if (text.size() <= 6) return 0;
    for (std::int32_t i = 0; i < 6; ++i) {
        const std::uint8_t byte = text[static_cast<std::size_t>(i)];
        if (byte == '+' || byte == 0x1E || (byte >= '0' && byte <= '9')) return i;
    }
    return 0;
}

std::shared_ptr<baseRecoveryObject> ContactSearchsSQLiteRecovery::GetNewRecoveryObject() {
    field_.clear();
    startRecord();
    return std::make_shared<Contact>();
}

void ContactSearchsSQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                             const TablePattern& tablePattern) {
    noteValue(object);
    field_.clear();
    noteRead(column, object, tablePattern);
    // A value that a later cell took in part is no value of this row: it stays empty.
    if (!currentValueIsWhole()) return;
    const std::string* mapped = tablePattern.mappedName(column);
    if (!mapped || !currentRecord()) return;
    markCurrentMapped();
    auto& contact = static_cast<Contact&>(*currentRecord());
    const std::string& name = *mapped;
    field_ = name;
    if (name == "c0First") {
        contact.setFirstName(TextOf(object));
    } else if (name == "c1Last") {
        contact.setLastName(TextOf(object));
    } else if (name == "c2Middle") {
        contact.setMiddleName(TextOf(object));
    } else if (name == "c6Organization") {
        contact.setOrganization(TextOf(object));
    } else if (name == "c15Phone" || name == "c16Phone") {
        // iOS 10.2 put the display name at c15 and moved the numbers, addresses and places on.
        contact.setC15Phone(TextOf(object));
        SplitPhoneNumbers(contact);
    } else if (name == "c16Email" || name == "c17Email") {
        contact.setC16Email(TextOf(object));
        SplitEmailAddresses(contact);
    } else if (name == "c17Address" || name == "c18Address") {
        contact.setC17Address(TextOf(object));
        SplitAddresses(contact);
    }
}

namespace {

// The text of a value that a carved name can equal: NULL or a text. Nothing for any other value.
std::optional<OptString> NameOf(const ColumnValue& value) {
    if (value.isNull()) return OptString{};
    if (const std::string* text = value.text()) return OptString{*text};
    return std::nullopt;
}

}  // namespace

const ContactSearchsSQLiteRecovery::LiveIndex& ContactSearchsSQLiteRecovery::liveIndex() const {
    if (liveIndex_) return *liveIndex_;
    LiveIndex index;
    // Each table's rows are taken as they are read, never held all at once.
    forEachLiveRow("ABPersonFullTextSearch_content",
                   {"docid", "c0First", "c1Last", "c2Middle", "c6Organization", "c15Phone"},
                   [&](std::vector<ColumnValue>&& row) {
                       if (row[0].isNumber()) index.rowIds.insert(row[0].asInteger());
                       const auto first = NameOf(row[1]), last = NameOf(row[2]),
                                  middle = NameOf(row[3]), organization = NameOf(row[4]);
                       if (first && last && middle && organization)
                           index.names.insert(RecordKey()
                                                  .add(Present(*first))
                                                  .add(Present(*last))
                                                  .add(Present(*middle))
                                                  .add(Present(*organization))
                                                  .take());
                       index.phones.push_back(TrimmedText(row[5].toText()));
                   });
    std::sort(index.phones.begin(), index.phones.end());
    index.phones.shrink_to_fit();
    forEachLiveRow("ABPerson", {"ROWID", "First", "Last", "Organization"},
                   [&](std::vector<ColumnValue>&& person) {
                       const auto first = NameOf(person[1]), last = NameOf(person[2]),
                                  organization = NameOf(person[3]);
                       if (!first || !last || !organization) return;
                       auto& rowIds =
                           index.persons[{Present(*first), Present(*last), Present(*organization)}];
                       if (person[0].isInteger()) rowIds.push_back(person[0].asInteger());
                   });
    forEachLiveRow("ABMultiValue", {"record_id", "value"}, [&](std::vector<ColumnValue>&& value) {
        if (value[0].isInteger())
            index.numberKeys[value[0].asInteger()].push_back(
                iPhoneNumberUtils::NumberKey(value[1].toText().value_or("")));
    });
    return liveIndex_.emplace(std::move(index));
}

ContactSearchsSQLiteRecovery::Liveness ContactSearchsSQLiteRecovery::isLive(
    const Found& found) const {
    const Contact& contact = *found.contact;
    const LostNames lost = found.lost;
    const LiveIndex& live = liveIndex();
    // The row of a person that still exists: the same row id (where the record kept it).
    if (found.rowIdRead && live.rowIds.count(contact.RowId())) return Liveness::Live;
    // A row of a person whose person row is live: the same names and, where the row has
    // numbers, one of that person's numbers.
    const auto numbers = iPhoneNumberUtils::SplitWholeNumbers(TrimmedText(contact.C15Phone()));
    std::vector<std::string> keys;
    for (const auto& number : numbers) keys.push_back(iPhoneNumberUtils::NumberKey(number));
    const auto isThatPerson = [&](const std::vector<std::int64_t>& rowIds) {
        if (keys.empty()) return true;
        for (const std::int64_t rowId : rowIds) {
            const auto values = live.numberKeys.find(rowId);
            if (values == live.numberKeys.end()) continue;
            for (const auto& value : values->second)
                for (const auto& key : keys)
                    if (iPhoneNumberUtils::SameNumberKey(key, value)) return true;
        }
        return false;
    };
    if (const auto person =
            live.persons.find({Present(contact.FirstName()), Present(contact.LastName()),
                               Present(contact.Organization())});
        person != live.persons.end() && isThatPerson(person->second))
        return Liveness::Live;
    // A row cut short is a live person's where the names it kept are theirs: the names it lost
    // are unknown, not empty.
    if (lost) {
        const KeptNames kept(contact, lost);
        const auto text = [](const OptString& name) { return name ? &*name : nullptr; };
        for (const auto& [names, rowIds] : live.persons)
            if (kept.mayBe(text(std::get<0>(names)), text(std::get<1>(names)),
                           text(std::get<2>(names))) &&
                isThatPerson(rowIds))
                return Liveness::Live;
    }
    // A copy written before the person was renamed or given more numbers: its numbers are the
    // first numbers of a live row, in the same order and forms.
    const std::string phones = TrimmedText(contact.C15Phone());
    if (!phones.empty()) {
        if (std::binary_search(live.phones.begin(), live.phones.end(), phones))
            return Liveness::Live;
        const std::string head = phones + ' ';
        const auto next = std::lower_bound(live.phones.begin(), live.phones.end(), head);
        if (next != live.phones.end() && next->compare(0, head.size(), head) == 0)
            return Liveness::Live;
    }
    // Free space holds older copies of rows that still exist (a person whose number changed):
    // a live row of the same names may be that person. With numbers that person lacks, it may
    // as well be a deleted person of the same names.
    if (live.names.contains(RecordKey()
                                .add(Present(contact.FirstName()))
                                .add(Present(contact.LastName()))
                                .add(Present(contact.MiddleName()))
                                .add(Present(contact.Organization()))
                                .take()))
        return numbers.empty() ? Liveness::Live : Liveness::SameNamesOnly;
    return Liveness::Deleted;
}

bool ContactSearchsSQLiteRecovery::acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                                                std::int64_t contentShift) {
    // Position 0 is the header-length byte, which is not a serial type. The search table keeps
    // the card's words as texts, and its docid (the row id's alias) as NULL: a number or a blob
    // anywhere is no row of it, whatever columns the file's schema declares without a type.
    for (std::size_t i = 1; i < info.Header.size(); ++i) {
        const std::int64_t serialType = info.Header[i].first;
        if (serialType != 0 && (serialType < 12 || serialType % 2 == 0)) return false;
    }
    return AddressBookRecovery::acceptHeader(area, info, contentShift);
}

void ContactSearchsSQLiteRecovery::addRecoveredObject() {
    if (!currentWasMapped() || !currentRecord()) return;
    Found found{std::static_pointer_cast<Contact>(currentRecord()), currentFingerprint(),
                currentRecordRowId(), currentRowIdWasRead(), currentRecordIsComplete()};
    if (!found.complete) found.lost = lostNames("c0First", "c1Last", "c6Organization");
    if (helping()) {
        found_.push_back(std::move(found));
        return;
    }
    keep(std::move(found));
}

void ContactSearchsSQLiteRecovery::keep(Found found) {
    if (!firstSighting(found.fingerprint)) return;
    // A whole cell that carries a live row's docid is that row, whatever its bytes say.
    if (found.rowId && isLivePerson(*found.rowId)) return;
    if (!found.complete) {
        // Cut short by the end of its area or by a later cell: mostly an older copy of a row
        // listed whole, or of a live one. It waits for the end of the run, and is a person
        // where its names are among the values before the cut.
        if (PersonNameKey(*found.contact)) cutShort_.push_back(std::move(found));
        return;
    }
    if (const OptString key = PersonNameKey(*found.contact)) listedNames_.insert(*key);
    whole_.push_back(std::move(found));
}

std::unique_ptr<AbstractSqLiteRecovery> ContactSearchsSQLiteRecovery::NewWalkHelper() {
    return newHelper<ContactSearchsSQLiteRecovery>();
}

void ContactSearchsSQLiteRecovery::TakeWalkHelperRecords(AbstractSqLiteRecovery& helper) {
    std::vector<Found> rows =
        std::exchange(static_cast<ContactSearchsSQLiteRecovery&>(helper).found_, {});
    for (Found& row : rows) keep(std::move(row));
}

void ContactSearchsSQLiteRecovery::listCutShort() {
    // The rows that kept more of their names first: a copy that kept fewer is theirs.
    std::stable_sort(cutShort_.begin(), cutShort_.end(),
                     [](const Found& a, const Found& b) { return a.lost < b.lost; });
    for (Found& cut : cutShort_) {
        const OptString key = PersonNameKey(*cut.contact);
        if (!key || listedNames_.count(*key)) continue;
        // A copy of a row kept whole, or of a row cut short taken before, that lost names
        // that row has.
        if (cut.lost) {
            const KeptNames kept(*cut.contact, cut.lost);
            if (std::any_of(namesTaken_.begin(), namesTaken_.end(),
                            [&](const auto& taken) { return kept.mayBe(*taken); }))
                continue;
        }
        listedNames_.insert(*key);
        namesTaken_.push_back(cut.contact);
        take(std::move(cut));
    }
}

void ContactSearchsSQLiteRecovery::take(Found found) {
    switch (isLive(found)) {
        case Liveness::Live:
            return;
        case Liveness::SameNamesOnly:
            takeStoredValues(*found.contact, std::nullopt);
            sameNames_.push_back(std::move(found.contact));
            return;
        case Liveness::Deleted:
            takeStoredValues(*found.contact, found.rowId);
            if (listContact(found.contact, false) && found.lost)
                listedLost_.emplace_back(std::move(found.contact), found.lost);
            return;
    }
}

// ---- Person table ----

void ContactsSQLiteRecovery::filterMessages(const std::string& path) {
    KeepRecordsNotLive(*this, path, [](const baseRecoveryObject& record) -> std::optional<LiveStatement> {
        const auto* contact = RecordOf<Contact>(record);
        if (!contact || (!contact->FirstName() && !contact->LastName())) return std::nullopt;
        return LivePersonWithNames(contact->FirstName(), contact->LastName());
    });
}

std::int32_t ContactsSQLiteRecovery::setRecoveryCount(std::int32_t n) {
    results().DeletedContactCount = n;
    return n;
}

std::int32_t ContactsSQLiteRecovery::incrementRecoveryCount() {
    return ++results().DeletedContactCount;
}

void ContactsSQLiteRecovery::walk(const std::string& path) {
    setSignature(path, "ABPerson", "ABPerson");
    // An address book without a full-text table (iOS 4): the sort indexes tie the deleted value
    // rows to the person rows, read from the file's bytes. Files of that age are small; a file
    // past the bound is not read whole.
    constexpr std::size_t kLargestFileRead = 256u << 20;
    fileBytes_.clear();
    if (!tablePatterns().empty()) {
        const LiveTableReader reader(path);
        if (reader.isOpen() && reader.hasTable("ABPerson") &&
            !reader.hasTable("ABPersonFullTextSearch_content"))
            fileBytes_ = FileUtils::getDataFromPath(path, kLargestFileRead).value_or(Bytes());
    }
    columnNames_.clear();
    found_.clear();
    setRecoveredData({});
    AbstractSqLiteRecovery::DoRecoveryPath(path);
}

void ContactsSQLiteRecovery::readLiveGuids() {
    const bool guids = std::any_of(found_.begin(), found_.end(), [](const Found& found) {
        return found.contact && !StringUtils::IsNullOrEmpty(found.contact->Guid());
    });
    if (!guids || isCancelled()) return;
    const SqliteStopScope stop(context().stop);
    liveTexts("ABPerson", "guid");
}

void ContactsSQLiteRecovery::listFound() {
    // The contacts listed so far: the full-text recoverer's of this scan.
    const auto listedBefore = results().DeletedContact.snapshot();
    fullTextUnpaired_.clear();
    paired_.clear();
    listedPeople_.clear();
    peopleListed_.clear();
    cutShort_.clear();
    for (const auto& contact : listedBefore)
        if (contact)
            if (const OptString name = PersonNameKey(*contact))
                fullTextUnpaired_[*name].push_back(contact);
    setRecoveredData({listedBefore.begin(), listedBefore.end()});
    for (Found& found : found_) {
        if (isCancelled()) break;
        // A row whose own row id a listed contact has is that contact's (isAlreadyOnList).
        if (found.rowIdRead && found.rowId && recoveredDataHoldsRowId(*found.rowId)) continue;
        if (!firstSighting(found.fingerprint) || !found.contact) continue;
        if (found.sortKeys) {
            sortKeys_[0] = (*found.sortKeys)[0];
            sortKeys_[1] = (*found.sortKeys)[1];
        }
        auto rowId = found.rowId;
        if (!found.complete) {
            // Cut short by the end of its area or by a later cell: the values before the cut are
            // its own, and it is a person where its names or organisation are among them. It
            // waits until every whole row was offered, so that a copy of one is not listed
            // again.
            if (!rowId && !fileBytes_.empty()) rowId = ownerBySortKeys();
            cutShort_.push_back({std::move(found.contact), rowId, found.lost});
            continue;
        }
        sortKeysCurrent_ = true;
        offer(found.contact, rowId, true);
        sortKeysCurrent_ = false;
    }
    found_.clear();
    found_.shrink_to_fit();
    if (!isCancelled()) offerCutShort();
    cutShort_.clear();
    fileBytes_.clear();
    fileBytes_.shrink_to_fit();
    fullTextLost_.clear();
    peopleListed_.clear();
}

std::shared_ptr<baseRecoveryObject> ContactsSQLiteRecovery::GetNewRecoveryObject() {
    startRecord();
    sortKeys_[0] = SortKey();
    sortKeys_[1] = SortKey();
    return std::make_shared<Contact>();
}

void ContactsSQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                       const TablePattern& tablePattern) {
    noteValue(object);
    noteRead(column, object, tablePattern);
    // A value that a later cell took in part is no value of this person: it stays empty.
    if (!currentValueIsWhole()) return;
    if (!fileBytes_.empty()) noteSortKey(column, object, tablePattern);
    const std::string* mapped = tablePattern.mappedName(column);
    if (!mapped || !currentRecord()) return;
    markCurrentMapped();
    auto& contact = static_cast<Contact&>(*currentRecord());
    struct TextColumn {
        std::string_view name;
        void (*set)(Contact&, OptString);
    };
    static constexpr TextColumn kTexts[] = {
        {"First", &Contact::SetText<&Contact::setFirstName>},
        {"Last", &Contact::SetText<&Contact::setLastName>},
        {"Middle", &Contact::SetText<&Contact::setMiddleName>},
        {"FirstPhonetic", &Contact::SetText<&Contact::setFirstPhonetic>},
        {"MiddlePhonetic", &Contact::SetText<&Contact::setMiddlePhonetic>},
        {"LastPhonetic", &Contact::SetText<&Contact::setLastPhonetic>},
        {"Organization", &Contact::SetText<&Contact::setOrganization>},
        {"Department", &Contact::SetText<&Contact::setDepartment>},
        {"Note", &Contact::SetText<&Contact::setNote>},
        {"Birthday", &Contact::SetText<&Contact::setBirthday>},
        {"JobTitle", &Contact::SetText<&Contact::setJobTitle>},
        // The nickname the lists and the export show, and the carved row's own.
        {"Nickname",
         [](Contact& c, OptString text) {
             Contact::SetText<&Contact::setNickName>(c, text);
             Contact::SetText<&Contact::setNickname>(c, std::move(text));
         }},
        {"Prefix", &Contact::SetText<&Contact::setPrefix>},
        {"Suffix", &Contact::SetText<&Contact::setSuffix>},
        {"DisplayName", &Contact::SetText<&Contact::setDisplayName>},
        {"ImageURI", &Contact::SetText<&Contact::setImageUri>},
        {"Guid", &Contact::SetText<&Contact::setGuid>},
    };
    const std::string& name = *mapped;
    for (const auto& text : kTexts) {
        if (name == text.name) {
            text.set(contact, TextOf(object));
            return;
        }
    }
    if (name == "CreationDate")
        SetCarvedDate(contact, object, true);
    else if (name == "ModificationDate")
        SetCarvedDate(contact, object, false);
}

namespace {

// Whether a person's guid has the form the phone gives it: a GUID, alone or followed by ':'
// and the table's name.
bool WellFormedPersonGuid(const std::string& guid) {
    if (guid.size() < 36 || (guid.size() > 36 && guid[36] != ':')) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (guid[i] == '-') || (!dash && !std::isxdigit(static_cast<unsigned char>(guid[i]))))
            return false;
    }
    return true;
}

}  // namespace

bool ContactsSQLiteRecovery::isLive(const Contact& contact) const {
    // The guid names one person for good; without it (older files) the names and the creation
    // time do. Where SQLite cannot answer, the live rows as the file's own pages hold them do.
    ColumnValue created =
        contact.CreationDate() ? ColumnValue(contact.OriginalCreationDate()) : ColumnValue::Null();
    if (const OptString guid = contact.Guid(); guid && !guid->empty()) {
        const LiveStatement withGuid = LivePersonWithGuid(*guid);
        const auto byGuid = liveRowExists(withGuid.sql, withGuid.args);
        if (byGuid.value_or(false)) return true;
        // A damaged index answers "no row" without an error: the table itself confirms it.
        const auto& liveGuids = liveTexts("ABPerson", "guid");
        if (liveGuids.count(*guid)) return true;
        // A guid the phone wrote (8-4-4-4-12 hexadecimal digits, then ":ABPerson") names
        // another person. One that is no longer of that form is a copy whose bytes were
        // changed: the names and the creation time tell whether it is a live person's, as
        // they do where the file keeps no guids to compare (a table without the column).
        if ((byGuid || !liveGuids.empty()) && (WellFormedPersonGuid(*guid) || created.isNull()))
            return false;
    }
    const LiveStatement sameNamesAndTime = LivePersonLike(contact.FirstName(), contact.LastName(), created);
    if (const auto answer = liveRowExists(sameNamesAndTime.sql, sameNamesAndTime.args))
        return *answer;
    const auto sameTime = [&](const ColumnValue& stored) {
        return stored.isNull() ? created.isNull()
                               : created.isNumber() && stored.isNumber() &&
                                     stored.asDouble() == created.asDouble();
    };
    for (const auto& row : liveRows("ABPerson", {"First", "Last", "CreationDate"}))
        if (row[0] == Bind(contact.FirstName()) && row[1] == Bind(contact.LastName()) &&
            sameTime(row[2]))
            return true;
    return false;
}

bool ContactsSQLiteRecovery::pairWithFullText(const std::shared_ptr<Contact>& contact) {
    // The full-text row loses its docid with its cell head, so the names pair the two; a name
    // that several people share pairs as many person rows as contacts of it were listed.
    const OptString key = IdentityKey(*contact);
    if (key && paired_.count(*key)) return true;
    const OptString name = PersonNameKey(*contact);
    if (!name) return false;
    const auto unpaired = fullTextUnpaired_.find(*name);
    if (unpaired == fullTextUnpaired_.end() || unpaired->second.empty()) {
        // A full-text row cut short before some of its names: the names it kept are this row's.
        const auto lost = std::find_if(
            fullTextLost_.begin(), fullTextLost_.end(),
            [&](const auto& cut) { return KeptNames(*cut.first, cut.second).mayBe(*contact); });
        if (lost != fullTextLost_.end()) {
            const std::shared_ptr<Contact> fullText = lost->first;
            fullTextLost_.erase(lost);
            if (const OptString cutName = PersonNameKey(*fullText))
                if (const auto listed = fullTextUnpaired_.find(*cutName);
                    listed != fullTextUnpaired_.end())
                    std::erase(listed->second, fullText);
            if (key) paired_.insert(*key);
            TakeFullText(*contact, *fullText);
            replaceListed(fullText, contact);
            return true;
        }
        // A deleted person of the names of a live one: its full-text row was held back.
        const auto held = sameNames_.find(*name);
        if (held == sameNames_.end() || held->second.empty()) return false;
        const std::shared_ptr<Contact> fullText = held->second.front();
        held->second.erase(held->second.begin());
        if (key) paired_.insert(*key);
        TakeFullText(*contact, *fullText);
        listContact(contact, true);
        return true;
    }
    const std::shared_ptr<Contact> fullText = unpaired->second.front();
    unpaired->second.erase(unpaired->second.begin());
    std::erase_if(fullTextLost_, [&](const auto& cut) { return cut.first == fullText; });
    if (key) paired_.insert(*key);
    TakeFullText(*contact, *fullText);
    replaceListed(fullText, contact);
    return true;
}

void ContactsSQLiteRecovery::TakeFullText(Contact& contact, const Contact& fullText) {
    // What only the full-text row knows.
    contact.setMiddleName(contact.MiddleName() ? contact.MiddleName() : fullText.MiddleName());
    contact.setC15Phone(fullText.C15Phone());
    contact.setC16Email(fullText.C16Email());
    contact.setC17Address(fullText.C17Address());
    contact.setContactNo1(fullText.ContactNo1());
    contact.setContactNo2(fullText.ContactNo2());
    contact.setContactNo3(fullText.ContactNo3());
    contact.setContactNo4(fullText.ContactNo4());
    contact.setContactNo5(fullText.ContactNo5());
    contact.setContactNo6(fullText.ContactNo6());
    contact.setEmailAddress1(fullText.EmailAddress1());
    contact.setEmailAddress2(fullText.EmailAddress2());
    contact.setEmailAddress3(fullText.EmailAddress3());
    contact.ContactNumbers() = fullText.ContactNumbers();
    contact.ContactEmailAddresses() = fullText.ContactEmailAddresses();
    contact.ContactAddresses() = fullText.ContactAddresses();
    if (!contact.Organization()) contact.setOrganization(fullText.Organization());
}

bool ContactsSQLiteRecovery::offer(const std::shared_ptr<Contact>& contact,
                                   std::optional<std::int64_t> rowId, bool tellWindow) {
    if (isLive(*contact) || isListed(*contact)) return false;
    if (!pairWithFullText(contact)) {
        // The sort indexes name the row id the free block's head took, where nothing else does.
        if (!rowId && sortKeysCurrent_ && !fileBytes_.empty()) rowId = ownerBySortKeys();
        takeStoredValues(*contact, rowId);
        if (!listContact(contact, tellWindow)) return false;
    }
    if (const OptString key = PersonNameKey(*contact)) listedPeople_.insert(*key);
    peopleListed_.push_back(contact);
    return true;
}

void ContactsSQLiteRecovery::offerCutShort() {
    std::unordered_set<std::string> live;
    const auto& liveNames = liveRows("ABPerson", {"First", "Last", "Organization"});
    for (const auto& person : liveNames) {
        Contact names;
        names.setFirstName(person[0].toText());
        names.setLastName(person[1].toText());
        names.setOrganization(person[2].toText());
        if (const OptString key = PersonNameKey(names)) live.insert(*key);
    }
    // The rows that kept more of their names first: a copy that kept fewer is theirs.
    std::stable_sort(cutShort_.begin(), cutShort_.end(),
                     [](const CutShort& a, const CutShort& b) { return a.lost < b.lost; });
    for (const auto& [contact, rowId, lost] : cutShort_) {
        const OptString key = PersonNameKey(*contact);
        if (!key || live.count(*key) || listedPeople_.count(*key)) continue;
        // A person its full-text row brought already: what survives of the row adds nothing.
        if (const auto fullText = fullTextUnpaired_.find(*key);
            fullText != fullTextUnpaired_.end() && !fullText->second.empty())
            continue;
        // A row that lost some of its names: the names it kept compare, with the live people,
        // the people listed in this run and the full-text contacts listed before it.
        if (lost) {
            const KeptNames kept(*contact, lost);
            const auto mayBe = [&](const auto& listed) { return kept.mayBe(*listed); };
            const bool known =
                std::any_of(liveNames.begin(), liveNames.end(),
                            [&](const auto& person) {
                                return kept.mayBe(person[0].text(), person[1].text(),
                                                  person[2].text());
                            }) ||
                std::any_of(peopleListed_.begin(), peopleListed_.end(), mayBe) ||
                std::any_of(fullTextUnpaired_.begin(), fullTextUnpaired_.end(),
                            [&](const auto& entry) {
                                return std::any_of(entry.second.begin(), entry.second.end(), mayBe);
                            });
            if (known) continue;
        }
        // Listed as the full-text rows are, without telling the window: it counts the people
        // whole person rows brought.
        offer(contact, rowId, false);
    }
}

void ContactsSQLiteRecovery::setListedWithLostNames(
    std::vector<std::pair<std::shared_ptr<Contact>, LostNames>> contacts) {
    fullTextLost_ = std::move(contacts);
}

void ContactsSQLiteRecovery::setSameNamesAsLive(std::vector<std::shared_ptr<Contact>> contacts) {
    sameNames_.clear();
    for (auto& contact : contacts)
        if (contact)
            if (const OptString name = PersonNameKey(*contact))
                sameNames_[*name].push_back(std::move(contact));
}

void ContactsSQLiteRecovery::addRecoveredObject() {
    if (!currentWasMapped() || !currentRecord()) return;
    Found found;
    found.rowId = currentRecordRowId();
    found.rowIdRead = currentRowIdWasRead();
    found.complete = currentRecordIsComplete();
    found.lost = lostNames("First", "Last", "Organization");
    found.fingerprint = currentFingerprint();
    found.contact = std::static_pointer_cast<Contact>(currentRecord());
    if (!fileBytes_.empty())
        found.sortKeys = std::make_unique<std::array<SortKey, 2>>(
            std::array<SortKey, 2>{sortKeys_[0], sortKeys_[1]});
    if (helping()) {
        found_.push_back(std::move(found));
        return;
    }
    keep(std::move(found));
}

void ContactsSQLiteRecovery::keep(Found found) {
    // A whole cell that carries a live person's row id is that person, whatever its bytes say.
    const bool livePerson = found.rowId && isLivePerson(*found.rowId);
    if (livePerson || (!found.complete && !PersonNameKey(*found.contact))) {
        found.contact.reset();
        found.sortKeys.reset();
    }
    found_.push_back(std::move(found));
}

std::unique_ptr<AbstractSqLiteRecovery> ContactsSQLiteRecovery::NewWalkHelper() {
    if (!fileBytes_.empty()) return nullptr;
    return newHelper<ContactsSQLiteRecovery>();
}

void ContactsSQLiteRecovery::TakeWalkHelperRecords(AbstractSqLiteRecovery& helper) {
    std::vector<Found> rows =
        std::exchange(static_cast<ContactsSQLiteRecovery&>(helper).found_, {});
    for (Found& row : rows) keep(std::move(row));
}

// ---- Sort indexes ----

namespace {

// The bytes SQLite stores for an integer, in the fewest that hold it; none for 0 and 1 where the
// file writes them as serial types of their own.
Bytes StoredInteger(std::int64_t value, bool smallAsOneByte) {
    if (!smallAsOneByte && (value == 0 || value == 1)) return {};
    int width = 8;
    for (const int w : {1, 2, 3, 4, 6})
        if (value >= -(std::int64_t{1} << (8 * w - 1)) && value < (std::int64_t{1} << (8 * w - 1))) {
            width = w;
            break;
        }
    Bytes bytes(static_cast<std::size_t>(width));
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
    return bytes;
}

Bytes Varint(std::uint64_t value) {
    Bytes bytes;
    for (std::uint64_t rest = value;; rest >>= 7) {
        bytes.insert(bytes.begin(), static_cast<std::uint8_t>(rest & 0x7F));
        if (rest < 0x80) break;
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) bytes[i] |= 0x80;
    return bytes;
}

}  // namespace

void ContactsSQLiteRecovery::noteSortKey(std::int64_t column, const ColumnValue& object,
                                         const TablePattern& tablePattern) {
    auto names = columnNames_.find(&tablePattern);
    if (names == columnNames_.end())
        names = columnNames_.emplace(&tablePattern, tablePattern.columnNames()).first;
    // Position 0 is the header-length byte; position k is the k-th column named.
    if (column < 1 || static_cast<std::size_t>(column) > names->second.size()) return;
    const std::string& name = names->second[static_cast<std::size_t>(column) - 1];
    for (const int which : {0, 1}) {
        const std::string prefix = which == 0 ? "FirstSort" : "LastSort";
        SortKey& sort = sortKeys_[which];
        if (name == prefix) {
            sort.key = TextOf(object);
        } else if (name == prefix + "Section") {
            sort.section = TextOf(object);
        } else if (name == prefix + "LanguageIndex" && object.isInteger()) {
            sort.language = StoredInteger(object.asInteger(), smallIntegersAsOneByte());
            sort.languageRead = true;
        }
    }
}

void ContactsSQLiteRecovery::rowIdsOfSortKey(const SortKey& sort,
                                             std::set<std::int64_t>& ids) const {
    if (!sort.key || sort.key->empty() || !sort.languageRead) return;
    // An entry (language index, section, sort key, row id): its header ends with the serial
    // types of the sort key and of the row id, right before its values; the language index,
    // the section and the sort key follow one another, then the row id.
    Bytes needle(sort.section ? sort.section->begin() : std::string::const_iterator(),
                 sort.section ? sort.section->end() : std::string::const_iterator());
    needle.insert(needle.end(), sort.key->begin(), sort.key->end());
    const Bytes keyType = Varint(2 * sort.key->size() + 13);
    const Bytes& language = sort.language;
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    for (auto at = fileBytes_.begin();;) {
        const auto found = std::search(at, fileBytes_.end(), searcher);
        if (found == fileBytes_.end()) return;
        at = found + 1;
        const std::int64_t p = found - fileBytes_.begin();
        const std::int64_t valuesStart = p - static_cast<std::int64_t>(language.size());
        const std::int64_t typesStart = valuesStart - 1 - static_cast<std::int64_t>(keyType.size());
        if (typesStart < 0) continue;
        if (!std::equal(language.begin(), language.end(), fileBytes_.begin() + valuesStart) ||
            !std::equal(keyType.begin(), keyType.end(), fileBytes_.begin() + typesStart))
            continue;
        // The row id's serial type is the header's last byte; its value follows the sort key.
        const std::uint64_t rowIdType[] = {fileBytes_[static_cast<std::size_t>(valuesStart - 1)]};
        const std::int64_t end = p + static_cast<std::int64_t>(needle.size());
        const auto rowId = IndexCells::ReadValues(fileBytes_, end, rowIdType, 1).rowId;
        if (rowId && *rowId > 0) ids.insert(*rowId);
    }
}

std::optional<std::int64_t> ContactsSQLiteRecovery::ownerBySortKeys() const {
    // Nothing to tie: the file's bytes are not searched.
    if (!hasCarvedValues()) return std::nullopt;
    std::set<std::int64_t> ids;
    for (const SortKey& sort : sortKeys_) rowIdsOfSortKey(sort, ids);
    std::optional<std::int64_t> owner;
    for (const std::int64_t id : ids) {
        if (isLivePerson(id)) continue;
        if (owner) return std::nullopt;
        owner = id;
    }
    if (owner && !hasCarvedValues(*owner)) return std::nullopt;
    return owner;
}

// ---- Multi-value table ----

void ContactsABMultiValueSQLiteRecovery::DoRecoveryPath(const std::string& path) {
    carved_.clear();
    setSignature(path, "ABMultiValue", "");
    AbstractSqLiteRecovery::DoRecoveryPath(path);
    setRecoveredData(carved_);
    filterMessages(path);
}

void ContactsABMultiValueSQLiteRecovery::filterMessages(const std::string& path) {
    const auto live = SqliteConnection::OpenReadOnly(path);
    if (!live->isOpen()) return;
    for (const auto& record : RecoveredData()) {
        if (isCancelled()) return;
        const auto& value = static_cast<const ContactABMultiValue&>(*record);
        const LiveStatement sameValue =
            LiveMultiValueLike(value.RecordId(), value.Property(), value.Identifier(), value.value());
        auto row = live->executeQuery(sameValue.sql, sameValue.args);
        if (row.next()) continue;
        if (!row || row.failed()) {
            // SQLite cannot read the table: the file's own pages say which values are live.
            const auto& rows =
                liveRows("ABMultiValue", {"record_id", "property", "identifier", "value"});
            const bool held = std::any_of(rows.begin(), rows.end(), [&](const auto& r) {
                return r[0].asInteger() == value.RecordId() &&
                       r[1].asInteger() == value.Property() &&
                       r[2].asInteger() == value.Identifier() && r[3].toText() == value.value();
            });
            if (held) continue;
        }
        RecoveredFiltered().push_back(record);
    }
}

std::vector<std::shared_ptr<ContactABMultiValue>> ContactsABMultiValueSQLiteRecovery::deletedValues() {
    std::vector<std::shared_ptr<ContactABMultiValue>> values;
    for (const auto& record : RecoveredFiltered())
        if (auto value = std::dynamic_pointer_cast<ContactABMultiValue>(record))
            values.push_back(std::move(value));
    return values;
}

std::shared_ptr<baseRecoveryObject> ContactsABMultiValueSQLiteRecovery::GetNewRecoveryObject() {
    startRecord();
    return std::make_shared<ContactABMultiValue>();
}

void ContactsABMultiValueSQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                                   const TablePattern& tablePattern) {
    noteValue(object);
    const std::string* mapped = tablePattern.mappedName(column);
    if (!mapped || !currentRecord()) return;
    auto& value = static_cast<ContactABMultiValue&>(*currentRecord());
    const std::string& name = *mapped;
    if (name == "RecordId")
        value.setRecordId(object.asInteger());
    else if (name == "Property")
        value.setProperty(object.asInteger());
    else if (name == "Identifier")
        value.setIdentifier(object.asInteger());
    else if (name == "Label")
        value.setLabel(object.asInteger());
    else if (name == "Value")
        value.setValue(TextOf(object));
    else if (name == "Guid")
        value.setGuid(TextOf(object));
}

void ContactsABMultiValueSQLiteRecovery::addRecoveredObject() {
    if (!currentRecord() || !currentRecordIsComplete()) return;
    // A value row always belongs to a person and holds its value; the address book's property
    // codes are small (3 phone, 4 e-mail, 5 address, ... 46 social profile).
    const auto& value = static_cast<const ContactABMultiValue&>(*currentRecord());
    if (value.RecordId() < 1 || value.Property() < kFirstPropertyCode ||
        value.Property() > kLastPropertyCode || StringUtils::IsNullOrEmpty(value.value()) ||
        !firstSighting())
        return;
    carved_.push_back(currentRecord());
}

bool AddressBookRecovery::acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                                       std::int64_t contentShift) {
    return recordCheck_.looksWritten(area, info, contentShift, textEncoding());
}
