#pragma once

#include "common/ColumnValue.h"
#include "common/Types.h"
#include "services/CarvedRecordCheck.h"
#include "services/CarvedRowFingerprint.h"
#include "services/LiveKeySet.h"
#include "services/LiveTableReader.h"
#include "services/ScanRecoverer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class BrimleyAppDelegate;
class Contact;
class ContactABMultiValue;
class SqliteConnection;

// The recoverers of the address book ("AddressBook.sqlitedb"). Each carves one table's deleted
// rows; the full-text and person recoverers list them as deleted contacts in the shared state
// record. One object serves one run on one file, on the contacts service's thread (the pages of
// the full-text and person walks are searched by helpers on the WorkPool), with read-only
// connections of its own.

// What the address-book recoverers share: the signature look-up, the test against the live
// tables and the listing.
class AddressBookRecovery : public ScanRecoverer<> {
public:
    ~AddressBookRecovery() override;

    // Two contacts name the same person: equal first and last names (absent equals empty) and
    // at least one of them not empty; for contacts of neither, equal organisations that are not
    // empty (a company's card).
    static bool SamePersonName(const Contact& a, const Contact& b);
    // The key of SamePersonName for hashed look-ups; none for a contact without a name.
    static OptString PersonNameKey(const Contact& contact);

    // The values of deleted multi-value rows (numbers, e-mail addresses) carved from a file,
    // indexed once for every recoverer of that file that lists contacts (never changed after).
    struct CarvedValues {
        // The rows by the person's row id, each person's in its order, a row found twice once.
        std::map<std::int64_t, std::vector<std::shared_ptr<ContactABMultiValue>>> byPerson;
        // The phone numbers by the digits a form of them must share (NumberBucket), so that a
        // person's numbers are looked up, not compared with every carved row.
        struct Number {
            std::int64_t recordId;
            std::size_t row;  // in byPerson[recordId]
            std::string key;  // iPhoneNumberUtils::NumberKey
        };
        std::unordered_map<std::string, std::vector<Number>> numbers;

        static std::shared_ptr<const CarvedValues> Of(std::vector<std::shared_ptr<ContactABMultiValue>> values);
    };
    // The carved values of the same file: what the phone stored, which the contacts listed
    // take in the place of the forms their full-text rows list.
    void setCarvedValues(std::shared_ptr<const CarvedValues> values) { carved_ = std::move(values); }
    // Puts the numbers and e-mail addresses of the person's carved multi-value rows in the
    // contact's place: the rows of its row id where it is known, else, of the rows of the one
    // deleted person whose numbers the contact's full-text lists name, those whose values the
    // lists name too (never another person's other values). The values the rows lack (rows
    // overwritten since) stay as the full-text lists give them. Nothing changes when no rows
    // are found.
    void takeStoredValues(Contact& contact, std::optional<std::int64_t> rowId) const;
    // Whether carved value rows name that person's row id.
    bool hasCarvedValues(std::int64_t recordId) const { return carved_->byPerson.count(recordId) != 0; }
    bool hasCarvedValues() const { return !carved_->byPerson.empty(); }
    // Who a carved contact is: its guid, which names one person for good; without one (a
    // full-text row, a person row of an older file) its names and, where the row has one, its
    // creation time. None for a contact without guid and names. People of the same names with
    // different guids are different people.
    static OptString IdentityKey(const Contact& contact);

    // The names a carved row cut short lost to the cut: it keeps the values before the first one
    // the cut reached, and the names past it are unknown rather than empty. None for a row read
    // whole.
    enum LostName : std::uint8_t { kFirstLost = 1, kLastLost = 2, kOrganizationLost = 4 };
    using LostNames = std::uint8_t;
    // The names a carved row kept, to compare with a person's.
    class KeptNames {
    public:
        KeptNames(const Contact& carved, LostNames lost);
        // Whether the row may be the person of those names (null for absent): every first or
        // last name it kept is theirs (absent equals empty), or, for a company's card that kept
        // both names absent, its organisation is. For a row read whole, SamePersonName. False
        // for a row that kept no name.
        bool mayBe(const std::string* first, const std::string* last,
                   const std::string* organization) const;
        bool mayBe(const Contact& other) const;

    private:
        LostNames lost_;
        OptString first_, last_, organization_;  // those kept, empty texts as absent
    };

protected:
    explicit AddressBookRecovery(ScanContext context);

    // Opens the file at path and takes the patterns of the address book's signature of table,
    // provided the file may have the live table (so that it is an address book at all). The
    // patterns of a file whose readable schema lacks it stay empty and nothing is carved; a
    // file whose schema cannot be read at all is carved, as carving needs no schema.
    void setSignature(const std::string& path, std::string_view table, std::string_view liveTable);
    // Whether the statement finds a live row; none when SQLite cannot answer it (a column of
    // a later release, or a file it cannot read), which is then asked no more.
    std::optional<bool> liveRowExists(std::string_view sql,
                                      const std::vector<ColumnValue>& args) const;
    // The values of the named columns of every live row of the table, read once per run: with
    // SQL, or from the file's own pages where SQLite cannot read it.
    const std::vector<std::vector<ColumnValue>>& liveRows(
        std::string_view table, const std::vector<std::string>& columns) const;
    // The same rows read afresh and not kept, for a caller that keeps what it needs of them.
    std::vector<std::vector<ColumnValue>> readLiveRows(std::string_view table,
                                                       const std::vector<std::string>& columns) const;
    // The same rows handed to `take` one by one as they are read.
    void forEachLiveRow(std::string_view table, const std::vector<std::string>& columns,
                        const std::function<void(std::vector<ColumnValue>&&)>& take) const;
    // Lets go of the live rows and texts read so far (read again when asked for).
    void forgetLiveRows();
    // Reads the live rows of the file at path from now on, without carving it (nor opening it
    // before a read asks for its rows).
    void readLiveRowsOf(const std::string& path);
    // The texts of one column of every live row (liveRows), to look up.
    const std::unordered_set<std::string>& liveTexts(std::string_view table,
                                                     const std::string& column) const;
    // Whether the row id names a live row of the table (LiveTableReader::rowIds), read once per
    // run: a whole cell that carries one is a copy of that row.
    bool isLiveRowId(std::string_view table, std::int64_t rowId) const;
    // Whether a person of that row id is live: its person row or its full-text row (whose docid
    // is the person's row id) is, where either table lost the row (a file cut short).
    bool isLivePerson(std::int64_t rowId) const;
    // Adds one to DeletedContactCount, appends the contact to AllDeletedContacts and then to
    // DeletedContact, and tells the window when asked to. False, listing nothing, when the
    // contact has no name, organisation, number or e-mail address, or when this recoverer listed
    // the same person before (same IdentityKey).
    bool listContact(const std::shared_ptr<Contact>& contact, bool tellWindow);
    // Whether this recoverer listed the person already (same IdentityKey).
    bool isListed(const Contact& contact) const;
    // Puts `now` in the place of the listed contact `old` in AllDeletedContacts and
    // DeletedContact (the count stays), counts its person as listed and tells the window.
    void replaceListed(const std::shared_ptr<Contact>& old, const std::shared_ptr<Contact>& now);

    // Whether this recoverer is a helper of a split walk (NewWalkHelper): it keeps the rows it
    // makes, for the run to take in walk order.
    bool helping() const { return helping_; }
    // A helper of the run's own kind for a split walk.
    template <class Recoverer>
    std::unique_ptr<AbstractSqLiteRecovery> newHelper() const {
        auto helper = std::make_unique<Recoverer>(context());
        helper->helping_ = true;
        return helper;
    }

    // Records are identified by every decoded value.
    void startRecord() {
        fingerprint_.clear();
        firstCutColumn_ = lastWholeTextColumn_ = -1;
        currentPattern_ = nullptr;
    }
    void noteValue(const ColumnValue& value) { fingerprint_.add(value); }
    bool firstSighting() { return sightings_.firstSighting(fingerprint_); }
    // The current record's fingerprint, for a sighting told later (firstSighting(digest)).
    CarvedRowFingerprint::Digest currentFingerprint() const { return fingerprint_.digest(); }
    bool firstSighting(const CarvedRowFingerprint::Digest& digest) { return sightings_.firstSighting(digest); }
    // Notes which of the current record's values were read, as FillModel is handed them
    // (before any test of the value), for lostNames.
    void noteRead(std::int64_t column, const ColumnValue& value, const TablePattern& pattern);
    // The names the current record lost to its cut, which its pattern maps as first, last and
    // organisation. None for a record read whole.
    LostNames lostNames(std::string_view first, std::string_view last,
                        std::string_view organization) const;

    // The texts carved keep their place: the engine finds records where they start.
    std::int32_t verifyDataPosition(ByteView) override { return kKeepPosition; }
    // Passes over matches whose texts were decoded from the wrong place (CarvedRecordCheck).
    bool acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                      std::int64_t contentShift) override;

private:
    // The columns of an address-book table as its widest carving pattern names them, for a file
    // whose schema no longer names the table (LiveTableReader::Layout).
    const LiveTableReader::Layout& layoutOf(std::string_view table) const;

    std::string path_;
    std::shared_ptr<SqliteConnection> live_;
    mutable std::map<std::string, LiveTableReader::Layout, std::less<>> layouts_;
    mutable std::set<std::string> unanswerable_;
    mutable std::map<std::string, std::vector<std::vector<ColumnValue>>> liveRows_;
    mutable std::map<std::string, std::unordered_set<std::string>> liveTexts_;
    // The person table's sort keys are collation keys.
    CarvedRecordCheck recordCheck_{std::vector<std::string>{"FirstSort", "LastSort"}};
    CarvedRowFingerprint fingerprint_;
    CarvedRowSightings sightings_;
    // Of the current record: the first column whose text the cut reached, and the last column
    // whose text was read whole (-1 for none).
    std::int64_t firstCutColumn_ = -1;
    std::int64_t lastWholeTextColumn_ = -1;
    const TablePattern* currentPattern_ = nullptr;
    // The IdentityKeys of the contacts this recoverer listed.
    std::unordered_set<std::string> listed_;
    mutable std::map<std::string, std::vector<std::int64_t>> liveRowIds_;
    bool helping_ = false;
    // The carved multi-value rows of deleted people; none until set.
    std::shared_ptr<const CarvedValues> carved_ = std::make_shared<const CarvedValues>();
};

// An address-book recoverer whose run is in two steps: a walk that carves the file and keeps
// what it finds without listing any, so that it may run beside the other walks of the file,
// then the listing of what it kept. A run (DoRecoveryPath) is the walk, then the listing.
class AddressBookWalkThenList : public AddressBookRecovery {
public:
    void DoRecoveryPath(const std::string& path) final {
        walk(path);
        listFound();
    }
    virtual void walk(const std::string& path) = 0;
    virtual void listFound() = 0;

protected:
    using AddressBookRecovery::AddressBookRecovery;
};

// Rows of the full-text table ABPersonFullTextSearch_content: names, and blank-separated lists
// of the person's phone numbers, e-mail addresses and address words. Lists without telling the
// window.
class ContactSearchsSQLiteRecovery : public AddressBookWalkThenList {
public:
    explicit ContactSearchsSQLiteRecovery(ScanContext context)
        : AddressBookWalkThenList(std::move(context)) {}

    // Searches the file for the table's rows and keeps the rows that are no live person's,
    // whole ones and those cut short, in the order found; nothing is listed yet, so the walk
    // does not wait for the carved multi-values (setCarvedValues).
    void walk(const std::string& path) override;
    // Lists or holds back what the walk kept, the whole rows first, each with the carved values
    // of its person; then forgets the file's live rows.
    void listFound() override;
    // Reads the live rows of the file at path that listFound compares the carved rows with,
    // without carving it, so that a recoverer walking the same file on another thread meanwhile
    // need not read them once its walk is over (takeLiveRowsOf).
    void readLiveRows(const std::string& path);
    // After walk: takes the live rows that `reader` read of the same file (readLiveRows), as
    // listFound would have read them.
    void takeLiveRowsOf(ContactSearchsSQLiteRecovery& reader);

    // Fill the contact's numbers, e-mail addresses and addresses from its C15Phone, C16Email and
    // C17Address lists. The numbers are the whole numbers of the list (each once, in its first
    // form), in its order, the first six also in ContactNo1 to ContactNo6.
    static void SplitPhoneNumbers(Contact& contact);
    static void SplitEmailAddresses(Contact& contact);
    static void SplitAddresses(Contact& contact);

    // Keeps in RecoveredFiltered the contacts of RecoveredData that have a first or a last name
    // and whose names (first, last and middle) no live row of the search table of the database
    // at path has.
    void filterMessages(const std::string& path);

    std::int32_t setRecoveryCount(std::int32_t n);
    std::int32_t incrementRecoveryCount();

    // The carved rows that only their names tie to a live person, whose numbers that person
    // lacks: an older copy of that person's row, or the row of a deleted person of the same
    // names. They are not listed; a deleted person row of those names takes one of them.
    const std::vector<std::shared_ptr<Contact>>& sameNamesAsLive() const { return sameNames_; }
    // The contacts listed from rows cut short that lost some of their names, with the names
    // they lost: a person row of the names they kept may be theirs.
    const std::vector<std::pair<std::shared_ptr<Contact>, LostNames>>& listedWithLostNames() const {
        return listedLost_;
    }

    // The position check after the text of `field` was decoded: for "c15Phone" longer than six
    // bytes, where among its first six bytes the list starts ('+', the byte 0x1E or a digit;
    // 0 when none of them does, and for six bytes or fewer); kKeepPosition for any other field.
    static std::int32_t PhoneStartShift(std::string_view field, ByteView text);

protected:
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override;
    void addRecoveredObject() override;
    std::int32_t verifyDataPosition(ByteView text) override { return PhoneStartShift(field_, text); }
    // The table holds texts and NULLs only: a header that reads a blob was read from the
    // wrong place (in a freed row, often from the free block's own size).
    bool acceptHeader(ByteView area, const SQLiteTableHeaderInfo& info,
                      std::int64_t contentShift) override;
    // Nothing passes from one row to the next: the walks are split across the work pool, a
    // helper making the rows of its pages and keeping each with its fingerprint, and the run
    // taking them in walk order as one walk would have.
    std::unique_ptr<AbstractSqLiteRecovery> NewWalkHelper() override;
    void TakeWalkHelperRecords(AbstractSqLiteRecovery& helper) override;

private:
    // A row as the walk found it, with what keeping and listing it need of the walk.
    struct Found {
        std::shared_ptr<Contact> contact;
        CarvedRowFingerprint::Digest fingerprint{};
        // The docid in its header or its cell's head (currentRecordRowId), and whether it was
        // read from its header.
        std::optional<std::int64_t> rowId;
        bool rowIdRead = false;
        bool complete = false;
        // Of a row cut short: the names the cut took.
        LostNames lost = 0;
    };
    // Keeps a row seen for the first time that is no live person's by its docid: whole, or cut
    // short where it names someone.
    void keep(Found found);

    enum class Liveness { Deleted, Live, SameNamesOnly };
    Liveness isLive(const Found& found) const;

    // The live rows that a carved row is compared with, read once per file: a large address
    // book is compared with thousands of carved rows.
    struct LiveIndex {
        // The docids of the live full-text rows.
        std::unordered_set<std::int64_t> rowIds;
        // The first, last and middle names and the organisation of the live full-text rows
        // (empty texts as absent).
        // Each as one RecordKey.
        LiveKeySet names;
        // The trimmed number lists of the live full-text rows, sorted.
        std::vector<std::string> phones;
        // The ROWIDs of the live person rows per first and last name and organisation.
        std::map<std::tuple<OptString, OptString, OptString>, std::vector<std::int64_t>> persons;
        // The number keys of the live multi-values per person ROWID.
        std::unordered_map<std::int64_t, std::vector<std::string>> numberKeys;
    };
    const LiveIndex& liveIndex() const;

    // Lists the full-text rows whose last values a later cell took, with what survives of them
    // (their names, and their numbers where the list survived whole), unless they are a live
    // person's or a contact of their names was listed.
    void listCutShort();
    // Takes a carved contact that is no live person's: held back or listed.
    void take(Found found);

    // The mapped name of the column filled last.
    std::string field_;
    mutable std::optional<LiveIndex> liveIndex_;
    std::vector<std::shared_ptr<Contact>> sameNames_;
    // Of a helper: the mapped rows it made, in the order it made them, for the run to keep.
    std::vector<Found> found_;
    // The whole rows the walk kept, and the rows cut short by a later cell, listed after them.
    std::vector<Found> whole_;
    std::vector<Found> cutShort_;
    // The name keys (PersonNameKey) of the rows kept whole and of the rows cut short taken.
    std::unordered_set<std::string> listedNames_;
    // The same rows, for the rows cut short that lost a name, which only their kept names
    // compare (MayBeSamePerson).
    std::vector<std::shared_ptr<Contact>> namesTaken_;
    std::vector<std::pair<std::shared_ptr<Contact>, LostNames>> listedLost_;
};

// Rows of the person table ABPerson: names, organisation, note, dates, guid. A person already
// listed from the full-text table in this scan is not listed again: each contact listed from
// that table stands for one person row of its names. Tells the window after each contact
// listed.
class ContactsSQLiteRecovery : public AddressBookWalkThenList {
public:
    explicit ContactsSQLiteRecovery(ScanContext context)
        : AddressBookWalkThenList(std::move(context)) {}

    // Carves the file and keeps the person rows it finds without listing any, so that it may
    // run beside the walks of the multi-value and full-text recoverers.
    void walk(const std::string& path) override;
    // Lists the person rows the walk found, once the full-text recoverer has listed its contacts
    // and the carved values are set: each as a walk that listed as it went would have, in the
    // order the walk found them.
    void listFound() override;
    // After walk, while the full-text rows are still walked: reads the live people's guids that
    // listFound compares the rows found with, where a row found has a guid.
    void readLiveGuids();

    // The full-text rows held back because a live person has their names
    // (ContactSearchsSQLiteRecovery::sameNamesAsLive): a deleted person row of those names
    // whose full-text row was not listed pairs with one of them.
    void setSameNamesAsLive(std::vector<std::shared_ptr<Contact>> contacts);
    // The contacts the full-text recoverer listed from rows that lost some of their names
    // (ContactSearchsSQLiteRecovery::listedWithLostNames): a person row of the names they kept
    // is their person, and takes their place.
    void setListedWithLostNames(
        std::vector<std::pair<std::shared_ptr<Contact>, LostNames>> contacts);

    // Keeps in RecoveredFiltered the contacts of RecoveredData that have a first or a last name
    // and whose first and last names no live person row of the database at path has.
    void filterMessages(const std::string& path);

    std::int32_t setRecoveryCount(std::int32_t n);
    std::int32_t incrementRecoveryCount();

protected:
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override;
    void addRecoveredObject() override;
    // The walk keeps each row apart: a file with a full-text table has its pages searched by
    // helpers on the work pool, the run keeping their rows in walk order. A file without one
    // (whose rows take their sort keys from the file's bytes) is walked on the run's thread.
    std::unique_ptr<AbstractSqLiteRecovery> NewWalkHelper() override;
    void TakeWalkHelperRecords(AbstractSqLiteRecovery& helper) override;

private:
    bool isLive(const Contact& contact) const;
    // Whether the person row is the one that a contact listed from the full-text table stands
    // for; the first row of those names met takes that contact's place, and with it every copy
    // of that row.
    // The paired contact takes the person row's place in the lists, with the numbers, e-mail
    // addresses and addresses of the full-text row added: it is one person, and the person row
    // holds the dates and the other fields that the full-text row lacks.
    bool pairWithFullText(const std::shared_ptr<Contact>& contact);
    // Lists the contact unless it is live or listed (telling the window when asked to); true
    // when it was listed or paired.
    bool offer(const std::shared_ptr<Contact>& contact, std::optional<std::int64_t> rowId,
               bool tellWindow);
    // Lists the person rows whose last values a later cell took, with what survives of them
    // (their first texts: names, organisation), unless a live person, a person row listed in
    // this run or a contact listed from the full-text table has their names (PersonNameKey).
    void offerCutShort();

    // What a person row takes from its full-text row.
    static void TakeFullText(Contact& contact, const Contact& fullText);

    // A person row's sort keys as the sort indexes store them: for the first and the last name,
    // the language index (its stored bytes), the section and the sort key.
    struct SortKey {
        Bytes language;
        std::optional<std::string> section;
        std::optional<std::string> key;
        bool languageRead = false;
    };
    // The row id of the deleted person whose sort keys the current record holds, read from the
    // entries of the first and last name's sort indexes (language index, section, sort key, row
    // id) that the file holds, live or freed: the one row id that is no live person's and that
    // carved value rows name. None where the entries name none, or more than one (people whose
    // sort keys are alike).
    std::optional<std::int64_t> ownerBySortKeys() const;
    // Notes a value of the current record that is one of its sort keys' parts.
    void noteSortKey(std::int64_t column, const ColumnValue& object,
                     const TablePattern& tablePattern);
    // The row ids that the index entries of one sort key name, added to ids.
    void rowIdsOfSortKey(const SortKey& sort, std::set<std::int64_t>& ids) const;

    // Per name key, the contacts listed before this run (by the full-text recoverer) that have
    // not been paired with a person row yet.
    std::unordered_map<std::string, std::vector<std::shared_ptr<Contact>>> fullTextUnpaired_;
    // Per name key, the full-text rows held back as of a live person's names.
    std::unordered_map<std::string, std::vector<std::shared_ptr<Contact>>> sameNames_;
    // The full-text contacts listed from rows that lost some of their names, not paired yet.
    std::vector<std::pair<std::shared_ptr<Contact>, LostNames>> fullTextLost_;
    // The IdentityKeys of the person rows paired with a full-text contact.
    std::unordered_set<std::string> paired_;
    // The name keys (PersonNameKey) of the person rows listed or paired in this run, and the
    // rows themselves.
    std::unordered_set<std::string> listedPeople_;
    std::vector<std::shared_ptr<Contact>> peopleListed_;
    // A person row as the walk found it, with what listing it needs of the walk.
    struct Found {
        // None where the row is a live person's, or one cut short that names nobody: only its
        // sighting counts.
        std::shared_ptr<Contact> contact;
        std::optional<std::int64_t> rowId;  // currentRecordRowId
        bool rowIdRead = false;
        bool complete = false;
        LostNames lost = 0;
        CarvedRowFingerprint::Digest fingerprint{};
        // The sort keys of a file that ties value rows to people by them (fileBytes_); none
        // elsewhere, where a walk keeps a row without them in a few bytes.
        std::unique_ptr<std::array<SortKey, 2>> sortKeys;
    };
    std::vector<Found> found_;
    // Keeps a row the walk found, its contact only where it is no live person's by its row id
    // and is whole or names someone.
    void keep(Found found);
    // Of a helper, found_ holds every mapped row it made, for the run to keep in walk order.
    // The person rows cut short by a later cell, offered at the end of the run.
    struct CutShort {
        std::shared_ptr<Contact> contact;
        std::optional<std::int64_t> rowId;
        LostNames lost;
    };
    std::vector<CutShort> cutShort_;
    // The bytes of a file without a full-text table, whose value rows only the sort indexes tie
    // to the deleted person rows; empty otherwise.
    Bytes fileBytes_;
    // The current record's sort keys: of the first name, of the last name; and whether the
    // contact being offered is the current record.
    SortKey sortKeys_[2];
    bool sortKeysCurrent_ = false;
    // Per pattern, the column names by pattern position.
    std::map<const TablePattern*, std::vector<std::string>> columnNames_;
};

// Rows of the multi-value table ABMultiValue (one phone number, e-mail address or similar of
// a person). Keeps them in RecoveredData and, after the carving, those that the live table does
// not hold in RecoveredFiltered; lists nothing. The contacts service hands those to the
// recoverers that list contacts (setCarvedValues).
class ContactsABMultiValueSQLiteRecovery : public AddressBookRecovery {
public:
    explicit ContactsABMultiValueSQLiteRecovery(ScanContext context)
        : AddressBookRecovery(std::move(context)) {}

    void DoRecoveryPath(const std::string& path) override;
    // Keeps in RecoveredFiltered the carved values that the database at path does not hold.
    void filterMessages(const std::string& path);
    // RecoveredFiltered as multi-value rows.
    std::vector<std::shared_ptr<ContactABMultiValue>> deletedValues();

protected:
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override;
    void FillModel(std::int64_t column, const ColumnValue& object,
                   const TablePattern& tablePattern) override;
    void addRecoveredObject() override;

private:
    std::vector<std::shared_ptr<baseRecoveryObject>> carved_;
};
