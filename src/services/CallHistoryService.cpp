/*
 * Carves and reads call history for the service. doRecovery runs two recoverers on the same scan
 * context, first the older call database and then the newer store, names the calls both have
 * listed, and moves the older recoverer's filtered calls into the model. getWhatisExisting reads
 * the live calls of both stores into the model, each with a contact from contactServ_. Each path
 * is resolved right after _SqliteDbName is set, and is kept in ios567Path_ or ios8Path_.
 */
#include "services/CallHistoryService.h"

#include "database/CallStoreLayouts.h"
#include "database/FMDBUtils.h"
#include "services/SignatureFit.h"
#include "records/BrimleyAppDelegate.h"
#include "records/CallHistory.h"
#include "records/Contact.h"
#include "records/DeviceInfo.h"
#include "services/CallHistoryRecoverers.h"
#include "services/ContactServices.h"

namespace {

// Holds the record's busy flag for the service's run, however the run ends.
class CallListBusy {
public:
    // The flag is set for as long as this guard lives; its destructor also runs when doRecovery is
    // left by an exception.
    explicit CallListBusy(BrimleyAppDelegate& record) : record_(record) {
        record_.isDoingCallList = true;
    }
    ~CallListBusy() { record_.isDoingCallList = false; }
    // Copying is deleted so that no second guard can clear the flag while the first one still
    // holds it.
    CallListBusy(const CallListBusy&) = delete;
    CallListBusy& operator=(const CallListBusy&) = delete;

private:
    BrimleyAppDelegate& record_;
};

}  // namespace

CallHistoryService::CallHistoryService() {
    // Starts on the older store's name; walkStore and both getWhatisExisting readers set it again
    // before resolving a path.
    _SqliteDbName = CallHistoryIOS7641SqliteDbName;
}

void CallHistoryService::RecoverFromDevice(const ScanContext& context) {
    RecoverFromIOSBackup(context);
}

void CallHistoryService::RecoverFromIOSBackup(const ScanContext& context) {
    doRecovery(context);
}

void CallHistoryService::doRecovery(const ScanContext& context) {
    // Keeps isDoingCallList set until doRecovery returns or throws.
    CallListBusy busy(context.sink());
    // Both stores are walked before the calls are named: the walks run beside the address
    // book's, and only the naming waits for its people.
    CallHistorySQLiteRecovery older(context);
    CallHistoryIos8Recovery later(context);
    walkStore(context, CallHistoryIOS7641SqliteDbName, "call", ios567Path_, older);
    // A cancelled scan skips the newer store, but both nameCalls calls below still run, and each
    // waits for the address book's people to be listed.
    if (!context.cancelled())
        walkStore(context, CallHistoryIOS8SqliteDbName, "ZCALLRECORD", ios8Path_, later);
    older.nameCalls();
    later.nameCalls();
    // Only the older recoverer's filtered calls enter the model. The newer store's calls reach the
    // shared lists only through its own addRecoveredObject.
    for (const auto& record : older.RecoveredFiltered()) {
        auto call = std::dynamic_pointer_cast<CallHistory>(record);
        if (!call) continue;
        // Passing -1 makes ContactFor look up the party by phone number.
        call->setContact(ContactFor(*call, -1));
        model.push_back(call);
        ++recovered;
    }
}

void CallHistoryService::walkStore(const ScanContext& context, const char* database,
                                   const char* table, std::string& path,
                                   CallHistorySQLiteRecovery& recovery) {
    // Set before ConnectionFileFullPath so that the path resolved next belongs to this store; the
    // path is written back through the reference into the member.
    _SqliteDbName = database;
    path = ConnectionFileFullPath(context);
    // Given the same names that setSignature passes to PatternsForFile, with this store's table
    // last.
    NoteUnsearchedLayout(context, DatabaseRole::CallHistory, database, path,
                         {"HomeDomain", "CallHistory.storedata", "zcallrecord", table});
    recovery.DoRecoveryPath(path);
}

std::shared_ptr<Contact> CallHistoryService::ContactFor(const CallHistory& call,
                                                        std::int64_t rowId) const {
    std::shared_ptr<Contact> contact;
    // With no contact service set, the result falls through to an empty contact. For example,
    // rowId 42 asks FindContactByContactRowId(42), and -1 asks FindContactByPhoneNumber.
    if (contactServ_)
        contact = rowId != -1 ? contactServ_->FindContactByContactRowId(rowId)
                              : contactServ_->FindContactByPhoneNumber(call.Address());
    return contact ? contact : std::make_shared<Contact>();
}

void CallHistoryService::getWhatisExisting(const ScanContext& context) {
    getWhatisExistingIos5_6_7(context);
    getWhatisExistingIos8(context);
}

void CallHistoryService::getWhatisExistingIos5_6_7(const ScanContext& context) {
    _SqliteDbName = CallHistoryIOS7641SqliteDbName;
    ios567Path_ = ConnectionFileFullPath(context);
    // A store that does not open leaves the model and retrieved unchanged.
    if (!openOwnDatabase(ios567Path_)) return;
    auto rows = LiveCallsOf(*dbUtils->sharedDB(), kCallTableStore);
    while (rows.next()) {
        // Cancelling returns in mid-read; the calls pushed so far stay in the model.
        if (context.cancelled()) return;
        auto call = std::make_shared<CallHistory>();
        call->setRowId(rows.longLongIntForColumn("ROWID"));
        call->setAddress(rows.stringForColumn("address"));
        call->setDate(rows.stringForColumn("CallDate"));
        call->setDuration(rows.intForColumn("duration"));
        call->setFlags(rows.intForColumn("flags"));
        call->setContactRowId(rows.longLongIntForColumn("id"));
        call->setMobileCountryCode(rows.stringForColumn("country_code"));
        call->setMobileNetworkCode(rows.stringForColumn("network_code"));
        // The older store names a contact row id in its id column, so its contact is looked up by
        // that row id.
        call->setContact(ContactFor(*call, call->ContactRowId()));
        model.push_back(call);
        ++retrieved;
    }
}

void CallHistoryService::getWhatisExistingIos8(const ScanContext& context) {
    _SqliteDbName = CallHistoryIOS8SqliteDbName;
    ios8Path_ = ConnectionFileFullPath(context);
    if (!openOwnDatabase(ios8Path_)) return;
    auto rows = LiveCallsOf(*dbUtils->sharedDB(), kCallRecordStore);
    while (rows.next()) {
        if (context.cancelled()) return;
        auto call = std::make_shared<CallHistory>();
        call->setRowId(rows.longLongIntForColumn("Z_PK"));
        call->setAddress(rows.stringForColumn("ZADDRESS"));
        call->setDate(rows.stringForColumn("CallDate"));
        call->setFlags(rows.intForColumn("ZCALLTYPE"));
        // The newer store has no contact row id, so -1 makes ContactFor match by number.
        call->setContactRowId(-1);
        call->setMobileCountryCode(rows.stringForColumn("ZISO_COUNTRY_CODE"));
        call->setZOriginated(rows.longLongIntForColumn("ZORIGINATED") != 0);
        call->setDuration(rows.longLongIntForColumn("ZDURATION"));
        call->setContact(ContactFor(*call, -1));
        model.push_back(call);
        ++retrieved;
    }
}
