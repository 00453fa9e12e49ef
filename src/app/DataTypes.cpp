#include "app/DataTypes.h"

#include "app/InstalledApplications.h"
#include "app/KeyboardWords.h"
#include "database/AccountSettingsList.h"
#include "common/Log.h"
#include "database/DAOs.h"
#include "database/DatabaseCatalogue.h"
#include "database/FMDBUtils.h"
#include "database/KeychainItems.h"
#include "database/MapHistoryList.h"
#include "export/Exporter.h"
#include "records/Account.h"
#include "records/Application.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Calendar.h"
#include "records/CallLog.h"
#include "records/Contact.h"
#include "records/DynamicDictionary.h"
#include "records/KeyChain.h"
#include "records/MapHistory.h"
#include "records/Note.h"
#include "records/Photo.h"
#include "records/SMS.h"
#include "records/Video.h"
#include "records/WhatsApp.h"
#include "services/AccountRecoverer.h"
#include "services/MapSearchRecoverer.h"
#include "services/NotesServices.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>

namespace {

using Kind = ExportFile::Kind;

// Runs a query on a connection of its own to one of the backup's databases. None, without
// running it, when the backup lacks the file or it does not open: the type's list then keeps
// what clearing left in it.
template <class Query>
auto ReadLiveRows(const ScanContext& context, const std::string& backupName, Query query)
    -> std::optional<decltype(query(std::declval<DAOs&>()))> {
    const OptString path = context.locate(backupName);
    if (!path) return std::nullopt;
    auto database = std::make_shared<FMDBUtils>(*path);
    // The handle, and so its connection, is this job's alone: the query walks it on this thread
    // and hands it to no other (a look-up it starts elsewhere, such as the call list's address
    // book, opens a connection of its own), so SQLite need not lock it for every row and column.
    if (!database->openDatabase(SqliteConnection::Use::OneThread)) return std::nullopt;
    DAOs daos(database, context);
    return query(daos);
}

// The records of a list that a test keeps, in its order.
template <class Record>
RecordList<Record> Kept(const SharedList<Record>& list, bool (*keeps)(const Record&)) {
    RecordList<Record> kept;
    for (auto& record : list.snapshot())
        if (record && keeps(*record)) kept.push_back(std::move(record));
    // Kept for the whole session: no room beyond its records.
    kept.shrink_to_fit();
    return kept;
}

// ---- Live loaders ----

std::size_t LoadMessages(const ScanContext& context) {
    BrimleyAppDelegate& record = context.sink();
    record.AllSMSContent.clear();
    record.AllDeletedSMS.clear();
    if (auto rows = ReadLiveRows(context, context.databaseName(DatabaseRole::Messages),
                                 [](DAOs& daos) { return daos.GetSMS(); }))
        record.SMSContent.replace(std::move(*rows).value_or(RecordList<SMS>{}));
    // The iMessages are the same records, listed again for their own screen.
    record.iMessageContent.replace(Kept(record.SMSContent, &IsIMessage));
    record.iMessageCount = static_cast<std::int32_t>(record.iMessageContent.size());
    return record.SMSContent.size();
}

// Reads one role's rows into the shown list, after emptying the type's "All" lists.
template <class Record, class Query>
std::size_t LoadShown(const ScanContext& context, DatabaseRole role, SharedList<Record>& shown,
                      SharedList<Record>& all, SharedList<Record>& allDeleted, Query query) {
    all.clear();
    allDeleted.clear();
    if (auto rows = ReadLiveRows(context, context.databaseName(role), query))
        shown.replace(std::move(*rows));
    return shown.size();
}

std::size_t LoadContacts(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    return LoadShown(context, DatabaseRole::AddressBook, r.ContactContent, r.AllContactsContent,
                     r.AllDeletedContacts, [](DAOs& daos) { return daos.GetContacts(); });
}

std::size_t LoadCallHistory(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    const std::size_t calls =
        LoadShown(context, DatabaseRole::CallHistory, r.CallLogContent, r.AllCallLogContent,
                  r.AllDeletedCallLog, [](DAOs& daos) { return daos.GetCallLogs(); });
    // The FaceTime calls: those of the call list, and the rows the call table of iOS 7 and
    // earlier keeps apart from it.
    RecordList<CallLog> faceTime = Kept(r.CallLogContent, &IsFaceTimeCall);
    if (auto apart = ReadLiveRows(context, context.databaseName(DatabaseRole::CallHistory),
                                  [](DAOs& daos) { return daos.GetFaceTimeCalls(); }))
        faceTime.insert(faceTime.end(), apart->begin(), apart->end());
    r.faceTimeContent.replace(std::move(faceTime));
    r.FaceTimeCount = static_cast<std::int32_t>(r.faceTimeContent.size());
    return calls;
}

std::size_t LoadWhatsApp(const ScanContext& context) {
    BrimleyAppDelegate& record = context.sink();
    record.AllWhatsAppContent.clear();
    record.AllDeletedWhatsApp.clear();
    if (auto rows = ReadLiveRows(context, context.databaseName(DatabaseRole::WhatsApp),
                                 [](DAOs& daos) { return daos.GetWhatsAppLog(); })) {
        record.WhatsAppContent.replace(*rows);
        // The query leaves the full list to its caller.
        record.AllWhatsAppContent.replace(std::move(*rows));
    }
    return record.WhatsAppContent.size();
}

std::size_t LoadNotes(const ScanContext& context) {
    BrimleyAppDelegate& record = context.sink();
    record.AllNotesContent.clear();
    record.AllDeletedNotes.clear();
    // The note store of iOS 9 and later first, then the notes file of older releases, which
    // an upgraded phone still keeps.
    if (auto rows = ReadLiveRows(context, CatalogueName(CatalogueEntry::Notes, 1),
                                 [](DAOs& daos) { return daos.GetNotes91(); }))
        record.NotesContent.replace(std::move(*rows));
    if (auto rows = ReadLiveRows(context, context.databaseName(DatabaseRole::Notes),
                                 [](DAOs& daos) { return daos.GetNotes(); }))
        for (auto& note : *rows) record.NotesContent.append(std::move(note));
    return record.NotesContent.size();
}

std::size_t LoadCalendar(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    return LoadShown(context, DatabaseRole::Calendar, r.CalendarContent, r.AllCalendarContent,
                     r.AllDeletedCalendar, [](DAOs& daos) { return daos.GetCalendar(); });
}

std::size_t LoadApplications(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    r.ApplicationContent.replace(InstalledApplications::Read(context.backupFolder));
    r.ApplicationsCount = static_cast<std::int32_t>(r.ApplicationContent.size());
    return r.ApplicationContent.size();
}

// The live rows of one store of the backup into list, counted in count; a missing store is
// said on standard error as missing (what) and leaves the list as it is.
template <class Query, class List>
std::size_t LoadStoreRows(const ScanContext& context, const char* backupName, const char* missing,
                          Query query, List& list, std::atomic<std::int32_t>& count) {
    if (!context.locate(backupName))
        Log::Line(Log::Level::Warning) << "torvane: the backup has no " << missing << " is listed";
    else if (auto rows = ReadLiveRows(context, backupName, query))
        list.replace(std::move(*rows));
    count = static_cast<std::int32_t>(list.size());
    return list.size();
}

// The accounts store of iOS 6 on and the account settings of the older releases
// (AccountSettingsList), each that the backup holds, the store's accounts first.
std::size_t LoadAccounts(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    const char* store = CatalogueName(CatalogueEntry::AccountStore);
    const auto query = [](DAOs& daos) { return daos.GetAccounts(); };
    // Most backups are of releases that keep no such list: its absence is said only with the
    // store's (below), not on a line of its own.
    const OptString list = context.locateIn(context.backupFolder, CatalogueName(CatalogueEntry::AccountSettings));
    if (!list)
        return LoadStoreRows(context, store,
                             "accounts store (HomeDomain Library/Accounts/Accounts3.sqlite) or account "
                             "settings (HomeDomain Library/Preferences/com.apple.accountsettings.plist); "
                             "no account",
                             query, r.AccountContent, r.AccountCount);
    RecordList<Account> accounts;
    if (context.locate(store))
        if (auto rows = ReadLiveRows(context, store, query)) accounts = std::move(*rows);
    for (auto& account : AccountSettingsList::Read(*list)) {
        account->setSlNo(static_cast<std::int32_t>(accounts.size() + 1));
        accounts.push_back(std::move(account));
    }
    r.AccountContent.replace(std::move(accounts));
    r.AccountCount = static_cast<std::int32_t>(r.AccountContent.size());
    return r.AccountContent.size();
}

// The maps store of iOS 14 on; else the history list of iOS 5 and earlier (MapHistoryList).
std::size_t LoadMapSearches(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    if (!context.locate(CatalogueName(CatalogueEntry::MapsStore))) {
        if (const OptString list = context.locate(CatalogueName(CatalogueEntry::MapHistory))) {
            r.MapContent.replace(MapHistoryList::Read(*list));
            r.MapHistroyCount = static_cast<std::int32_t>(r.MapContent.size());
            return r.MapContent.size();
        }
    }
    return LoadStoreRows(context, CatalogueName(CatalogueEntry::MapsStore),
                         "maps store (AppDomainGroup-group.com.apple.Maps Maps/MapsSync_0.0.1) or maps "
                         "history (HomeDomain Library/Maps/History.plist); no map search",
                         [](DAOs& daos) { return daos.GetMapSearches(); }, r.MapContent,
                         r.MapHistroyCount);
}

// The text-replacement store the backup holds, newest layout first; none.
OptString TextReplacementStore(const ScanContext& context) {
    for (const CatalogueFile& file : CatalogueRowOf(CatalogueEntry::TextReplacements).files)
        if (context.locate(file.hashedName)) return std::string(file.hashedName);
    return std::nullopt;
}

std::size_t LoadUserDictionary(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    // The text replacements first, then the words the keyboard learned.
    RecordList<DynamicDictionary> entries;
    if (const OptString store = TextReplacementStore(context)) {
        if (auto rows = ReadLiveRows(context, *store, [](DAOs& daos) { return daos.GetTextReplacements(); }))
            entries = std::move(*rows);
    } else {
        Log::Line(Log::Level::Warning)
            << "torvane: the backup has no text-replacement store "
               "(Library/Keyboard/UserDictionary.sqlite, "
               "CloudUserDictionary.sqlite or TextReplacements.db); no text replacement is listed";
    }
    for (auto& word : KeyboardWords::Read(context)) entries.push_back(std::move(word));
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i]->setSlNo(static_cast<std::int32_t>(i + 1));
    r.UserDictContent.replace(std::move(entries));
    r.UserDictCount = static_cast<std::int32_t>(r.UserDictContent.size());
    return r.UserDictContent.size();
}

// The keychain of an encrypted backup, decrypted in memory with the backup's keys. Nothing of
// its contents is logged: the lines below say only how far it could be read.
std::size_t LoadKeychain(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    KeychainItems::Outcome outcome = KeychainItems::Read(context.backupFolder);
    if (!outcome.found)
        Log::Line(Log::Level::Warning) << "torvane: the backup has no keychain (KeychainDomain "
                                          "keychain-backup.plist); no keychain item "
                                          "is listed";
    else if (!outcome.problem.empty())
        Log::Line(Log::Level::Warning)
            << "torvane: no keychain item is listed: " << outcome.problem;
    else if (outcome.damaged > 0)
        Log::Line(Log::Level::Error)
            << "torvane: " << outcome.damaged
            << " keychain item(s) could not be read; they are listed as damaged";
    r.LockedKeychainCount = static_cast<std::int32_t>(outcome.locked);
    r.KeychainContent.replace(std::move(outcome.items));
    r.KeychainCount = static_cast<std::int32_t>(r.KeychainContent.size());
    return r.KeychainContent.size();
}

// ---- Clearing ----

void ClearMessages(BrimleyAppDelegate& r) {
    for (auto* list : {&r.SMSContent, &r.DeletedSMS, &r.AllSMSContent, &r.AllDeletedSMS})
        list->clear();
    r.AllChatMessageJoinContent.clear();
    r.AllDeletedChatMessageJoin.clear();
    r.AllChatsContent.clear();
    r.AllDeletedChats.clear();
    r.SMSCount = 0;
}

void ClearContacts(BrimleyAppDelegate& r) {
    for (auto* list :
         {&r.ContactContent, &r.DeletedContact, &r.AllContactsContent, &r.AllDeletedContacts})
        list->clear();
    r.ContactCount = 0;
}

void ClearCalls(BrimleyAppDelegate& r) {
    for (auto* list :
         {&r.CallLogContent, &r.DeletedCallLog, &r.AllCallLogContent, &r.AllDeletedCallLog})
        list->clear();
    r.CallLogCount = 0;
}

void ClearIMessages(BrimleyAppDelegate& r) {
    r.iMessageContent.clear();
    r.DeletediMessage.clear();
    r.iMessageCount = 0;
    r.DeletediMessageCount = 0;
}

void ClearFaceTime(BrimleyAppDelegate& r) {
    r.faceTimeContent.clear();
    r.DeletedFaceTime.clear();
    r.FaceTimeCount = 0;
    r.DeletedFaceTimeCount = 0;
}

// ---- After the deleted-record run ----

void ListDeletedIMessages(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    r.DeletediMessage.replace(Kept(r.DeletedSMS, &IsIMessage));
    r.DeletediMessageCount = static_cast<std::int32_t>(r.DeletediMessage.size());
}

void ListDeletedFaceTime(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    r.DeletedFaceTime.replace(Kept(r.DeletedCallLog, &IsFaceTimeCall));
    r.DeletedFaceTimeCount = static_cast<std::int32_t>(r.DeletedFaceTime.size());
}

// The maps store is small: its removed searches are carved in one go.
void CarveDeletedMapSearches(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    if (context.cancelled()) return;
    const OptString path = context.locate(CatalogueName(CatalogueEntry::MapsStore));
    if (!path) return;
    auto removed = MapSearchRecoverer::Carve(*path, context.stop);
    const auto live = static_cast<std::int32_t>(r.MapContent.size());
    for (auto& search : removed) search->setSlNo(live + search->SlNo());
    r.DeletedMap.replace(std::move(removed));
    r.DeletedMapCount = static_cast<std::int32_t>(r.DeletedMap.size());
}

// The replacements the user removed that the store still keeps, marked so.
void ListRemovedReplacements(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    if (context.cancelled()) return;
    RecordList<DynamicDictionary> removed;
    if (const OptString store = TextReplacementStore(context))
        if (auto rows = ReadLiveRows(context, *store, [](DAOs& daos) { return daos.GetTextReplacements(true); }))
            removed = std::move(*rows);
    const auto live = static_cast<std::int32_t>(r.UserDictContent.size());
    for (std::size_t i = 0; i < removed.size(); ++i) removed[i]->setSlNo(live + static_cast<std::int32_t>(i + 1));
    r.DeletedUserDict.replace(std::move(removed));
    r.DeletedUserDictCount = static_cast<std::int32_t>(r.DeletedUserDict.size());
}

// The accounts store is small: its removed accounts are carved in one go.
void CarveDeletedAccounts(const ScanContext& context) {
    BrimleyAppDelegate& r = context.sink();
    if (context.cancelled()) return;
    const OptString path = context.locate(CatalogueName(CatalogueEntry::AccountStore));
    if (!path) return;
    auto removed = AccountRecoverer::Carve(*path, context.stop);
    // Numbered after the accounts still on the phone, as the screen and the file list them.
    const auto live = static_cast<std::int32_t>(r.AccountContent.size());
    for (auto& account : removed) account->setSlNo(live + account->SlNo());
    r.DeletedAccount.replace(std::move(removed));
    r.DeletedAccountCount = static_cast<std::int32_t>(r.DeletedAccount.size());
}

void ClearWhatsApp(BrimleyAppDelegate& r) {
    for (auto* list :
         {&r.WhatsAppContent, &r.DeletedWhatsApp, &r.AllWhatsAppContent, &r.AllDeletedWhatsApp})
        list->clear();
    r.WhatsAppCount = 0;
}

void ClearNotes(BrimleyAppDelegate& r) {
    for (auto* list : {&r.NotesContent, &r.DeletedNotes, &r.AllNotesContent, &r.AllDeletedNotes})
        list->clear();
    r.NoteCount = 0;
}

void ClearCalendar(BrimleyAppDelegate& r) {
    for (auto* list :
         {&r.CalendarContent, &r.DeletedCalendar, &r.AllCalendarContent, &r.AllDeletedCalendar})
        list->clear();
    r.CalendarCount = 0;
}

// The photo and video lists change only while photosLocked is held, the grid's while
// dcimLocked is held too.
void ClearPhotos(BrimleyAppDelegate& r) {
    std::lock_guard photos(r.photosLocked);
    r.Photos.clear();
    {
        std::lock_guard grid(r.dcimLocked);
        r.AllPhotos.clear();
    }
    r.DeletedPhotos.clear();
    r.AllPhotosContent.clear();
    r.AllDeletedPhotos.clear();
    r.Audios.clear();
    r.DeletedPhotosCount = 0;
    r.PhotosCount = 0;
}

void ClearVideos(BrimleyAppDelegate& r) {
    std::lock_guard photos(r.photosLocked);
    r._AllVideos.clear();
    r.Videos.clear();
    r.DeletedVideos.clear();
    r.AllVideosContent.clear();
    r.AllDeletedVideos.clear();
    r.DeletedVideosCount = 0;
    r.VideosCount = 0;
}

void ClearInternet(BrimleyAppDelegate& r) {
    for (auto* list : {&r.InternetContent, &r.AllInternetContent, &r.AllDeletedInternet})
        list->clear();
    r.InternetCount = 0;
}

void ClearApplications(BrimleyAppDelegate& r) {
    r.ApplicationContent.clear();
    r.ApplicationsCount = 0;
}

void ClearAccounts(BrimleyAppDelegate& r) {
    r.AccountContent.clear();
    r.DeletedAccount.clear();
    r.AccountCount = 0;
    r.DeletedAccountCount = 0;
}

void ClearKeychain(BrimleyAppDelegate& r) {
    r.KeychainContent.clear();
    r.KeychainCount = 0;
    r.LockedKeychainCount = 0;
    // A new scan asks again before any secret is exported.
    r.exportKeychainSecrets = false;
}

void ClearMap(BrimleyAppDelegate& r) {
    r.MapContent.clear();
    r.DeletedMap.clear();
    r.MapHistroyCount = 0;
    r.DeletedMapCount = 0;
}

void ClearUserDictionary(BrimleyAppDelegate& r) {
    r.UserDictContent.clear();
    r.DeletedUserDict.clear();
    r.UserDictCount = 0;
    r.DeletedUserDictCount = 0;
}

ExportFile Records(TabTag tab, const char* folderName, const char* proposedName,
                   ExportFile::Write write, bool tickable) {
    return {ToCode(tab), Kind::Records, folderName, proposedName, write, tickable};
}

ExportFile Media(TabTag tab, Kind kind, const char* name) {
    return {ToCode(tab), kind, name, "", nullptr, kind != Kind::DeviceInfo};
}

using B = BrimleyAppDelegate;

DataTypeDescriptor Entry(TabTag tab, std::optional<DataType> dataType,
                         std::optional<ServiceIndex> service, const char* name,
                         std::vector<std::string_view> commandLineNames) {
    DataTypeDescriptor d{};
    d.tab = tab;
    d.dataType = dataType;
    d.service = service;
    d.name = name;
    d.commandLineNames = std::move(commandLineNames);
    return d;
}

const std::vector<DataTypeDescriptor>& Table() {
    static const std::vector<DataTypeDescriptor> table = [] {
        std::vector<DataTypeDescriptor> t;
        {
            DataTypeDescriptor d =
                Entry(TabTag::TabTagSMS, DataType::DataTypeSMS, ServiceIndex::ServiceIndexMessages,
                      "messages", {"messages", "sms"});
            d.loadExisting = &LoadMessages;
            d.statusName = "SMS";
            d.recoveryStatus = "Recovering deleted messages...";
            d.countName = "SMS";
            d.redrawAfterLoad = true;
            d.waitsForContacts = true;
            d.carvesBesideLiveRead = true;
            d.reportCaption = "Messages";
            d.reportRow = 0;
            d.deletedCount = &B::DeletedSMSCount;
            d.existingCount = &B::SMSCount;
            d.clear = &ClearMessages;
            d.exportFile = Records(d.tab, "SMS", "SMS", &Exporter::ExportSMS, true);
            t.push_back(std::move(d));
        }
        {
            DataTypeDescriptor d =
                Entry(TabTag::TabTagContacts, DataType::DataTypeContacts,
                      ServiceIndex::ServiceIndexContacts, "contacts", {"contacts", "addressbook"});
            d.loadExisting = &LoadContacts;
            d.statusName = "Contacts";
            d.recoveryStatus = "Recovering deleted contacts...";
            d.countName = "Contacts";
            d.reportCaption = "Contacts";
            d.reportRow = 2;
            d.deletedCount = &B::DeletedContactCount;
            d.existingCount = &B::ContactCount;
            d.clear = &ClearContacts;
            d.exportFile =
                Records(d.tab, "Addressbook", "Addressbook", &Exporter::ExportContact, true);
            t.push_back(std::move(d));
        }
        {
            DataTypeDescriptor d =
                Entry(TabTag::TabTagCalls, DataType::DataTypeCallHistory,
                      ServiceIndex::ServiceIndexCallHistory, "call history", {"calls", "callhistory"});
            d.loadExisting = &LoadCallHistory;
            d.statusName = "Call History";
            d.recoveryStatus = "Recovering deleted calls...";
            d.countName = "CallHistory";
            d.waitsForContacts = true;
            d.reportCaption = "Calls";
            d.reportRow = 3;
            d.deletedCount = &B::DeletedCallLogCount;
            d.existingCount = &B::CallLogCount;
            d.clear = &ClearCalls;
            d.exportFile =
                Records(d.tab, "Call history", "Call history", &Exporter::ExportCallLog, true);
            t.push_back(std::move(d));
        }
        {
            DataTypeDescriptor d =
                Entry(TabTag::TabTagWhatsApp, DataType::DataTypeWhatsApp,
                      ServiceIndex::ServiceIndexWhatsApp, "WhatsApp messages", {"whatsapp"});
            d.loadExisting = &LoadWhatsApp;
            d.statusName = "WhatsApp";
            d.recoveryStatus = "Recovering deleted WhatsApp messages...";
            d.countName = "WhatsApp";
            d.reportCaption = "WhatsApp";
            d.reportRow = 1;
            d.deletedCount = &B::DeletedWhatsAppCount;
            d.existingCount = &B::WhatsAppCount;
            d.clear = &ClearWhatsApp;
            d.exportFile = Records(d.tab, "WhatsApp", "", &Exporter::ExportWhatsApp, true);
            t.push_back(std::move(d));
        }
        {
            DataTypeDescriptor d = Entry(TabTag::TabTagNotes, DataType::DataTypeNotes,
                                         ServiceIndex::ServiceIndexNotes, "notes", {"notes"});
            d.loadExisting = &LoadNotes;
            d.statusName = "Notes";
            d.recoveryStatus = "Recovering deleted notes...";
            d.countName = "Notes";
            d.redrawAfterLoad = true;
            d.reportCaption = "Notes";
            d.reportRow = 5;
            d.deletedCount = &B::DeletedNoteCount;
            d.existingCount = &B::NoteCount;
            d.clear = &ClearNotes;
            d.exportFile = Records(d.tab, "Notes", "Notes", &Exporter::ExportNotes, true);
            t.push_back(std::move(d));
        }
        {
            DataTypeDescriptor d =
                Entry(TabTag::TabTagCalendar, DataType::DataTypeCalendar,
                      ServiceIndex::ServiceIndexCalendar, "calendar events", {"calendar"});
            d.loadExisting = &LoadCalendar;
            d.statusName = "Calendar";
            d.recoveryStatus = "Recovering deleted calendar events...";
            d.countName = "Calendar";
            d.reportCaption = "Calendar";
            d.reportRow = 4;
            d.deletedCount = &B::DeletedCalendarCount;
            d.existingCount = &B::CalendarCount;
            d.clear = &ClearCalendar;
            d.exportFile = Records(d.tab, "Calendar", "Calendar", &Exporter::ExportCalendar, true);
            t.push_back(std::move(d));
        }
        {
            // Photos and videos are one choice and one service; they are shown, counted and
            // exported apart.
            DataTypeDescriptor d =
                Entry(TabTag::TabTagPhotos, DataType::DataTypePhotosVideos,
                      ServiceIndex::ServiceIndexPhotosVideos, "photos and videos", {"photos"});
            d.recoveryStatus = "Recovering Photos & Videos...";
            d.updatesMainViewAfterRecovery = true;
            d.reportCaption = "Photos";
            d.reportRow = 6;
            d.deletedCount = &B::DeletedPhotosCount;
            d.existingCount = &B::PhotosCount;
            d.clear = &ClearPhotos;
            d.exportFile = Media(d.tab, Kind::Photos, "Photos");
            t.push_back(std::move(d));
        }
        {
            DataTypeDescriptor d = Entry(TabTag::TabTagVideos, DataType::DataTypePhotosVideos,
                                         std::nullopt, "videos", {});
            d.reportCaption = "Videos";
            d.reportRow = 7;
            d.deletedCount = &B::DeletedVideosCount;
            d.existingCount = &B::VideosCount;
            d.clear = &ClearVideos;
            d.exportFile = Media(d.tab, Kind::Videos, "Videos");
            t.push_back(std::move(d));
        }
        {
            // Browser history is read, never carved: the report says its deleted records are
            // not searched.
            DataTypeDescriptor d =
                Entry(TabTag::TabTagInternet, DataType::DataTypeInternetHistory,
                      ServiceIndex::ServiceIndexInternetHistory, "internet history", {"internet"});
            d.recoveryStatus = "Recovering Internet History";
            d.updatesMainViewAfterRecovery = true;
            d.refreshesTabsAfterRecovery = true;
            d.reportCaption = "Safari";
            d.reportRow = 8;
            d.deletedNotSearched = true;
            d.deletedCount = &B::DeletedInternetCount;
            d.existingCount = &B::InternetCount;
            d.clear = &ClearInternet;
            d.exportFile = Records(d.tab, "Internet history", "Internet History",
                                   &Exporter::ExportInternetData, true);
            t.push_back(std::move(d));
        }
        {
            // The messages of the iMessage service: read, carved and exported with the
            // messages, shown on a screen of their own too.
            DataTypeDescriptor d = Entry(TabTag::TabTagIMessage, DataType::DataTypeIMessage,
                                         std::nullopt, "iMessages", {"imessage"});
            d.reportCaption = "iMessage";
            d.reportRow = 9;
            d.deletedCount = &B::DeletediMessageCount;
            d.existingCount = &B::iMessageCount;
            d.listDeleted = &ListDeletedIMessages;
            d.clear = &ClearIMessages;
            t.push_back(std::move(d));
        }
        {
            // The FaceTime calls: read, carved and exported with the call history.
            DataTypeDescriptor d = Entry(TabTag::TabTagFaceTime, DataType::DataTypeFaceTime,
                                         std::nullopt, "FaceTime calls", {"facetime"});
            d.reportCaption = "FaceTime";
            d.reportRow = 10;
            d.deletedCount = &B::DeletedFaceTimeCount;
            d.existingCount = &B::FaceTimeCount;
            d.listDeleted = &ListDeletedFaceTime;
            d.clear = &ClearFaceTime;
            t.push_back(std::move(d));
        }
        {
            // The backup's own list of the installed applications: property lists, nothing
            // to carve.
            DataTypeDescriptor d = Entry(TabTag::TabTagApps, DataType::DataTypeApplications,
                                         std::nullopt, "applications", {"applications", "apps"});
            d.loadExisting = &LoadApplications;
            d.statusName = "Applications";
            d.countName = "Applications";
            d.reportCaption = "Apps";
            d.reportRow = 11;
            d.deletedNotSearched = true;
            d.existingCount = &B::ApplicationsCount;
            d.clear = &ClearApplications;
            d.exportFile = Records(d.tab, "Apps", "Apps", &Exporter::ExportApplicationData, false);
            t.push_back(std::move(d));
        }
        {
            // The accounts store; its deleted accounts are carved.
            DataTypeDescriptor d = Entry(TabTag::TabTagAccounts, DataType::DataTypeAccounts,
                                         std::nullopt, "accounts", {"accounts"});
            d.loadExisting = &LoadAccounts;
            d.statusName = "Accounts";
            d.countName = "Accounts";
            d.reportCaption = "Accounts";
            d.reportRow = 12;
            d.deletedCount = &B::DeletedAccountCount;
            d.existingCount = &B::AccountCount;
            d.listDeleted = &CarveDeletedAccounts;
            d.clear = &ClearAccounts;
            d.exportFile = Records(d.tab, "Accounts", "Accounts", &Exporter::ExportAccountData, false);
            t.push_back(std::move(d));
        }
        {
            // The keyboard's text replacements and learned words.
            DataTypeDescriptor d = Entry(TabTag::TabTagDictionary, DataType::DataTypeDictionary, std::nullopt,
                                         "user dictionary", {"dictionary", "userdictionary", "keyboard"});
            d.loadExisting = &LoadUserDictionary;
            d.statusName = "Keyboard Dictionary";
            d.countName = "Dictionary Words";
            d.reportCaption = "Dictionary";
            d.reportRow = 14;
            d.deletedCount = &B::DeletedUserDictCount;
            d.existingCount = &B::UserDictCount;
            d.listDeleted = &ListRemovedReplacements;
            d.clear = &ClearUserDictionary;
            d.exportFile = Records(d.tab, "User dictionary", "User Dictionary",
                                   &Exporter::KeyboardDictionary, false);
            t.push_back(std::move(d));
        }
        {
            // The maps history; its removed searches are carved.
            DataTypeDescriptor d =
                Entry(TabTag::TabTagMap, DataType::DataTypeMaps, std::nullopt, "map searches", {"maps", "map"});
            d.loadExisting = &LoadMapSearches;
            d.statusName = "Map Searches";
            d.countName = "Map Searches";
            d.reportCaption = "Maps";
            d.reportRow = 13;
            d.deletedCount = &B::DeletedMapCount;
            d.existingCount = &B::MapHistroyCount;
            d.listDeleted = &CarveDeletedMapSearches;
            d.clear = &ClearMap;
            d.exportFile = Records(d.tab, "Map", "Map", &Exporter::ExportMapHistory, false);
            t.push_back(std::move(d));
        }
        {
            // The keychain of an encrypted backup: read, never carved.
            DataTypeDescriptor d = Entry(TabTag::TabTagKeychain, DataType::DataTypeKeychain, std::nullopt, "keychain",
                                         {"keychain"});
            d.loadExisting = &LoadKeychain;
            d.statusName = "Keychain";
            d.countName = "Keychain Items";
            d.reportCaption = "Keychain";
            d.reportRow = 15;
            d.deletedNotSearched = true;
            d.existingCount = &B::KeychainCount;
            d.clear = &ClearKeychain;
            d.exportFile = Records(d.tab, "Keychain", "Keychain", &Exporter::ExportKeychain, false);
            t.push_back(std::move(d));
        }
        {
            DataTypeDescriptor d =
                Entry(TabTag::TabTagDeviceInfo, std::nullopt, std::nullopt, "device details", {});
            d.exportFile = Media(d.tab, Kind::DeviceInfo, "");
            t.push_back(std::move(d));
        }
        return t;
    }();
    return table;
}

}  // namespace

std::span<const DataTypeDescriptor> DataTypes() {
    return Table();
}

const DataTypeDescriptor* DataTypeOfTab(TabTag tab) {
    for (const auto& d : DataTypes())
        if (d.tab == tab) return &d;
    return nullptr;
}

const DataTypeDescriptor* DataTypeOfCommandLineName(std::string_view name) {
    for (const auto& d : DataTypes())
        for (std::string_view word : d.commandLineNames)
            if (word == name) return &d;
    return nullptr;
}

const DataTypeDescriptor* DataTypeOfService(ServiceIndex index) {
    for (const auto& d : DataTypes())
        if (d.service == index) return &d;
    return nullptr;
}

std::optional<ServiceIndex> ServiceIndexForDataType(DataType type) {
    for (const auto& d : DataTypes())
        if (d.dataType == type && d.service) return d.service;
    return std::nullopt;
}

DataType DataTypeForServiceIndex(ServiceIndex index) {
    const DataTypeDescriptor* d = DataTypeOfService(index);
    return d && d->dataType ? *d->dataType : DataType::DataTypeAll;
}

TabTag ButtonTypeFor(DataType type) {
    if (type != DataType::DataTypeAll)
        for (const auto& d : DataTypes())
            if (d.dataType == type) return d.tab;
    return TabTag::TabTagPhotos;
}

std::vector<ExportFile> ExportFiles() {
    std::vector<const DataTypeDescriptor*> byTab;
    for (const auto& d : DataTypes()) byTab.push_back(&d);
    std::sort(byTab.begin(), byTab.end(),
              [](const auto* a, const auto* b) { return ToCode(a->tab) < ToCode(b->tab); });
    std::vector<ExportFile> files;
    // The types shown apart from the records they are exported with have no file of their own.
    for (const auto* d : byTab)
        if (d->exportFile.write || d->exportFile.kind != Kind::Records) files.push_back(d->exportFile);
    return files;
}
