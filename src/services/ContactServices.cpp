#include "services/ContactServices.h"

#include "common/BackupFiles.h"
#include "common/PhoneAndEmailUtils.h"
#include "common/StringUtils.h"
#include "common/WorkPool.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Contact.h"
#include "records/ContactData.h"
#include "records/DeviceInfo.h"
#include "services/ContactRecoverers.h"
#include "services/SignatureFit.h"

#include <cstdio>
#include <functional>
#include <utility>

contactServices::contactServices() {
    _SqliteDbName = ContactsIOS641SqliteDbName;
}

contactServices::~contactServices() = default;

void contactServices::RecoverFromIOSBackup(const ScanContext& context) {
    initaliseForRecovery();
    checkForExisitngData(context);
}

void contactServices::releaseResults() {
    abstractServices::releaseResults();
    std::lock_guard lock(mutex_);
    ContactsAll_.clear();
    ContactsAll_.shrink_to_fit();
}

void contactServices::initaliseForRecovery() {
    {
        std::lock_guard lock(mutex_);
        ContactsAll_.clear();
    }
    retrieved = 0;
    recovered = 0;
}

void contactServices::checkForExisitngData(const ScanContext& context) {
    const std::string path = ConnectionFileFullPath(context);
    // Without the file both recoverers would find nothing, each after failing to open it (the
    // scan names the missing file once).
    if (!ConnectionString(context)) return;
    NoteUnsearchedLayout(context, DatabaseRole::AddressBook, _SqliteDbName.value_or(""), path,
                         {"HomeDomain", "AddressBook.sqlite", "ABPerson", "ABPerson"});
    // The three tables are walked side by side. The deleted multi-value rows are the numbers
    // and e-mail addresses as the phone stored them, which the contacts listed take in the
    // place of their full-text forms. The full-text rows are listed first: they carry the
    // numbers and addresses, and the person recoverer leaves out the people they have listed.
    // The person rows are listed after them.
    // The live rows that the listing compares the carved rows with are read beside the walks
    // too: the full-text rows' by a reader of their own, the people's guids once their walk is
    // over. The full-text and person walks, the longest, are split across the pool; only the
    // listing follows them.
    ContactsABMultiValueSQLiteRecovery values(context);
    ContactSearchsSQLiteRecovery fullText(context);
    ContactSearchsSQLiteRecovery fullTextLive(context);
    ContactsSQLiteRecovery persons(context);
    const std::function<void()> walks[] = {
        [&] { fullText.walk(path); },
        [&] {
            persons.walk(path);
            persons.readLiveGuids();
        },
        [&] { values.DoRecoveryPath(path); },
        [&] { fullTextLive.readLiveRows(path); },
    };
    WorkPool::Shared().run(walks);
    if (context.cancelled()) return;
    fullText.takeLiveRowsOf(fullTextLive);
    const auto carved = AddressBookRecovery::CarvedValues::Of(values.deletedValues());
    fullText.setCarvedValues(carved);
    fullText.listFound();
    if (context.cancelled()) return;
    persons.setCarvedValues(carved);
    persons.setSameNamesAsLive(fullText.sameNamesAsLive());
    persons.setListedWithLostNames(fullText.listedWithLostNames());
    persons.listFound();
}

std::vector<std::shared_ptr<Contact>> contactServices::ContactsAll() const {
    std::lock_guard lock(mutex_);
    return ContactsAll_;
}

std::shared_ptr<Contact> contactServices::FindContactByPhoneNumber(
    const OptString& phoneNumber) const {
    if (StringUtils::IsNullOrEmpty(phoneNumber)) return nullptr;
    for (const auto& contact : ContactsAll())
        for (const auto& number : std::as_const(*contact).ContactNumbers())
            if (number && !StringUtils::IsNullOrEmpty(number->Number()) &&
                iPhoneNumberUtils::AreEqual(number->Number(), phoneNumber))
                return contact;
    return nullptr;
}

std::shared_ptr<Contact> contactServices::FindContactByContactRowId(std::int64_t rowId) const {
    for (const auto& contact : ContactsAll())
        if (contact->RowId() == rowId) return contact;
    return nullptr;
}

OptString contactServices::ImagesConnectionString(const DeviceInfo& device) const {
    if (!device.BackupLocation() ||
        !BackupFiles::holdsNonEmpty(WithoutTrailingSlashes(*device.BackupLocation()),
                                    ContactsImagesIOS641SqliteDbName))
        return std::nullopt;
    const OptString path = BackupFiles::locate(WithoutTrailingSlashes(*device.BackupLocation()),
                                               ContactsImagesIOS641SqliteDbName);
    if (!path) return std::nullopt;
    return "data source=" + *path;
}
