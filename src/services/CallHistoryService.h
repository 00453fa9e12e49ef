#pragma once

#include "database/DatabaseCatalogue.h"
#include "services/abstractServices.h"

#include <memory>
#include <stop_token>
#include <string>

class CallHistory;
class CallHistorySQLiteRecovery;
class Contact;
class contactServices;

// Deleted calls: carves both call stores a backup may hold, the older call database (iOS 4 to
// 7) and the newer call store (iOS 8 on), one after the other whatever the device's version.
// The calls reach the shared state record's deleted-call lists through the recoverers. While
// it runs, the record's isDoingCallList flag says the service is busy.
class CallHistoryService : public abstractServices {
public:
    // WirelessDomain-Library/CallHistory/call_history.db (table `call`).
    static constexpr const char* CallHistoryIOS7641SqliteDbName = CatalogueName(CatalogueEntry::CallHistory, 0);
    // HomeDomain-Library/CallHistoryDB/CallHistory.storedata (table ZCALLRECORD).
    static constexpr const char* CallHistoryIOS8SqliteDbName = CatalogueName(CatalogueEntry::CallHistory, 1);

    CallHistoryService();

    void RecoverFromDevice(const ScanContext& context) override;
    void RecoverFromIOSBackup(const ScanContext& context) override;

    // The two stores' carvings, older first, then the naming of their calls. The calls the
    // older store's recoverer keeps in RecoveredFiltered are named from contactServ and kept in
    // the service's model, each counting in recovered.
    void doRecovery(const ScanContext& context);

    // The existing calls of both stores, older first, into the service's model (each counts in
    // retrieved), each with its contact: by row id where the older store names one, else by
    // number, else an empty contact. A store that does not open adds nothing.
    void getWhatisExisting(const ScanContext& context);
    void getWhatisExistingIos5_6_7(const ScanContext& context);
    void getWhatisExistingIos8(const ScanContext& context);
    // There is nothing more to filter.
    void AdditionalFiltering() {}

    // The contact look-up for the calls' parties; none until one is set. The service does not
    // own it.
    contactServices* contactServ() const { return contactServ_; }
    void setContactServ(contactServices* contacts) { contactServ_ = contacts; }

    // The paths of the two stores in the last run.
    const std::string& callHistoryIOS567ConnectionString() const { return ios567Path_; }
    const std::string& callHistoryIOS8ConnectionString() const { return ios8Path_; }

private:
    // Carves one call store: the backup file `database`, whose call table is `table`; `path`
    // keeps where it was read.
    void walkStore(const ScanContext& context, const char* database, const char* table,
                   std::string& path, CallHistorySQLiteRecovery& recovery);
    // The contact of the party: by row id when rowId is not -1, else by number; an empty
    // contact when the look-up finds none or there is none to ask.
    std::shared_ptr<Contact> ContactFor(const CallHistory& call, std::int64_t rowId) const;

    contactServices* contactServ_ = nullptr;
    std::string ios567Path_;
    std::string ios8Path_;
};
