/*
 * Recovers deleted WhatsApp messages and reads the existing ones from a backup. doRecovery gives
 * the scan's context to the one recoverer made at construction and carves the two chat databases
 * in turn, switching _SqliteDbName before each path is built; AdditionalFiltering then gives
 * one-sided messages a contact. getWhatisExisting opens the database named by
 * WhatsAppWallPaperSqliteDbName, makes one contact per chat session with its profile picture, then
 * reads each contact's messages and their first attachment into model. existingContacts_ holds
 * those contacts until releaseResults.
 */
#include "services/WhatsAppService.h"

#include "common/SHA1Util.h"
#include "database/FMDBUtils.h"
#include "database/WhatsAppChatQueries.h"
#include "records/BrimleyAppDelegate.h"
#include "records/WhatsApp.h"
#include "records/WhatsAppMessage.h"

#include <string>

namespace {

// A partner known only by its user address.
std::shared_ptr<WhatsAppContact> ContactOfAddress(const OptString& address) {
    auto contact = std::make_shared<WhatsAppContact>();
    contact->setZContactJID(address);
    if (address && !address->empty()) {
        // The phone is "+" and the text before the last WhatsAppUserSuffix. If the suffix starts
        // at index 11, the first 11 characters follow the "+". at > 0 keeps an address that begins
        // with the suffix from giving a bare "+".
        const std::size_t at = address->rfind(WhatsAppUserSuffix);
        if (at != std::string::npos && at > 0) contact->setPhone("+" + address->substr(0, at));
    }
    contact->setZContactProfileBitmapImage(std::string());
    return contact;
}

bool IsNullOrEmpty(const OptString& text) {
    return !text || text->empty();
}

// The app's files in the backup: "AppDomain-net.whatsapp.WhatsApp" and the path below its
// container, whose Library folder holds the media.
constexpr const char* kLibraryPrefix = "AppDomain-net.whatsapp.WhatsApp-Library";

// A path below the Library folder as the database records it, with one leading "/".
std::string UnderLibrary(const std::string& path) {
    // "Media/a.jpg" becomes "/Media/a.jpg", "/Media/a.jpg" stays as it is, and an empty path
    // becomes "/".
    return !path.empty() && path.front() == '/' ? path : "/" + path;
}

// The backup file of a file below the app's Library folder (where it would lie when missing).
std::string BackupFileOf(const ScanContext& context, const std::string& underLibrary) {
    // The key is the SHA-1 of the prefix joined to the path, and UnderLibrary's leading "/" is the
    // separator between them.
    return context.backupFilePath(SHA1Util::SHA1HashStringForUTF8String(kLibraryPrefix + underLibrary));
}

}  // namespace

WhatsAppService::WhatsAppService()
    : whatsAppRecovery_(std::make_unique<WhatsAppMessagesSQLiteRecovery>(ScanContext{})) {
    _SqliteDbName = WhatsAppSqliteDbName;
}

WhatsAppService::~WhatsAppService() = default;

void WhatsAppService::RecoverFromDevice(const ScanContext& context) {
    RecoverFromIOSBackup(context);
}

void WhatsAppService::RecoverFromIOSBackup(const ScanContext& context) {
    // AdditionalFiltering reads the recoverer's RecoveredFiltered, so it runs only after both
    // files are carved.
    doRecovery(context);
    AdditionalFiltering();
}

void WhatsAppService::doRecovery(const ScanContext& context) {
    // The recoverer serves every run; each gives it the scan it serves.
    whatsAppRecovery_->setContext(context);
    // Cancellation is checked before each file, so a cancel after the first file leaves the second
    // one uncarved.
    for (const char* name : {WhatsAppSqliteDbName, WhatsAppSqliteDbName2}) {
        if (context.cancelled()) return;
        // The name is set before ConnectionFileFullPath is called, so each pass asks for the path
        // under that pass's name.
        _SqliteDbName = name;
        whatsAppRecovery_->DoRecoveryPath(ConnectionFileFullPath(context));
    }
}

void WhatsAppService::AdditionalFiltering() {
    for (const auto& record : whatsAppRecovery_->RecoveredFiltered()) {
        auto* message = dynamic_cast<WhatsAppMessage*>(record.get());
        if (!message) continue;
        // Only a message missing one side gets a contact, and it is built from the other side. A
        // message with both sides set, or neither, is left unchanged.
        if (IsNullOrEmpty(message->ZFromJid()))
            message->setWhatsAppContact(ContactOfAddress(message->ZToJid()));
        else if (IsNullOrEmpty(message->ZToJid()))
            message->setWhatsAppContact(ContactOfAddress(message->ZFromJid()));
    }
}

void WhatsAppService::getWhatisExisting(const ScanContext& context) {
    getWhatisExistingWallPaperPath(context);
}

void WhatsAppService::getWhatisExistingWallPaperPath(const ScanContext& context) {
    _SqliteDbName = WhatsAppWallPaperSqliteDbName;
    const OptString path = ConnectionString(context);
    // Without a path, or when the database will not open, nothing is read and existingContacts_
    // stays as it was.
    if (!path || !openOwnDatabase(*path)) return;
    const auto db = dbUtils->sharedDB();
    std::vector<std::shared_ptr<WhatsAppContact>> contacts;
    auto sessions = WhatsAppChatSessions(*db);
    while (sessions.next()) {
        auto contact = std::make_shared<WhatsAppContact>();
        contact->setRecovered(false);
        contact->setZContactJID(sessions.stringForColumn("ZCONTACTJID"));
        contact->setZPartnerName(sessions.stringForColumn("ZPARTNERNAME"));
        contact->setZContactProfileBitmapImage(std::string());
        // The profile picture: Library/Media/Profile/<user id>.thumb, when the backup has it.
        const std::string jid = contact->ZContactJID().value_or("");
        const std::size_t at = jid.rfind('@');
        // The user is the text before the last '@', or the whole JID when it has none: "a@b" gives
        // "a". An empty user skips the picture look-up, so the picture stays empty.
        const std::string user = at == std::string::npos ? jid : jid.substr(0, at);
        if (!user.empty())
            if (const OptString picture = context.locate(SHA1Util::SHA1HashStringForUTF8String(
                    std::string(kLibraryPrefix) + "/Media/Profile/" + user + ".thumb")))
                contact->setZContactProfileBitmapImage(picture);
        contacts.push_back(contact);
        // The local list and existingContacts_ share the same contact objects, so the phone set
        // later shows in both.
        existingContacts_.push_back(std::move(contact));
    }
    for (const auto& contact : contacts) {
        // Messages read for earlier contacts stay in model when the run is cancelled.
        if (context.cancelled()) return;
        auto rows = WhatsAppMessagesWith(*db, contact->ZContactJID());
        while (rows.next()) {
            auto message = std::make_shared<WhatsAppMessage>();
            message->setRecovered(false);
            message->setZText(rows.stringForColumn("ztext"));
            message->setZToJid(rows.stringForColumn("ztojid"));
            message->setZFromJid(rows.stringForColumn("zfromjid"));
            message->setZStandZAid(rows.stringForColumn("zstanzaid"));
            message->setZPrimaryKey(rows.longLongIntForColumn("Z_PK"));
            const OptString& partner =
                !IsNullOrEmpty(message->ZToJid()) ? message->ZToJid() : message->ZFromJid();
            // Each message whose partner address yields a phone overwrites the contact's phone, so
            // the last such message wins.
            if (const auto number = ContactOfAddress(partner)->Phone()) contact->setPhone(number);
            message->setIsFromMe(IsNullOrEmpty(message->ZFromJid()));
            // A message without a time reads as the first second of 2001.
            const OptString when = rows.stringForColumn("ZDATETIME");
            // A zero message date, or a null ZDATETIME, gives "-" as the date text.
            message->setDate(rows.doubleForColumn("zmessagedate") == 0.0 || !when
                                 ? std::string("-")
                                 : *when);
            message->setWhatsAppMessageAttachment(
                RetrieveWhatsAppMessageAttachments(context, message->ZPrimaryKey()));
            message->setWhatsAppContact(contact);
            model.push_back(std::move(message));
            ++retrieved;
        }
    }
}

std::shared_ptr<WhatsAppMessageAttachment> WhatsAppService::RetrieveWhatsAppMessageAttachments(
    const ScanContext& context, std::int64_t withKey) {
    // The query runs on the database getWhatisExistingWallPaperPath opened. It answers null when
    // no database is open or when there is no media row; only the first row is used.
    if (!dbUtils || !dbUtils->sharedDB()) return nullptr;
    auto rows = WhatsAppMediaOfMessage(*dbUtils->sharedDB(), withKey);
    if (!rows.next()) return nullptr;
    auto attachment = std::make_shared<WhatsAppMessageAttachment>();
    attachment->setRecovered(false);
    attachment->setZFileSize(rows.longLongIntForColumn("ZFILESIZE"));
    attachment->setZMovieDuration(rows.longLongIntForColumn("ZMOVIEDURATION"));
    if (const OptString media = rows.stringForColumn("ZMEDIALOCALPATH"); !IsNullOrEmpty(media)) {
        const std::string path = UnderLibrary(*media);
        // The original path keeps the database's value with a leading "/", while the local path
        // points at the backup file.
        attachment->setOriginalZMediaLocalPath(path);
        attachment->setZMediaLocalPath(BackupFileOf(context, path));
    }
    if (const OptString thumb = rows.stringForColumn("ZXMPPTHUMBPATH"); !IsNullOrEmpty(thumb)) {
        const std::string path = UnderLibrary(*thumb);
        attachment->setOriginalZThumbnailLocalPath(path);
        attachment->setZThumbnailLocalPath(BackupFileOf(context, path));
    }
    return attachment;
}

void WhatsAppService::releaseResults() {
    abstractServices::releaseResults();
    existingContacts_.clear();
    // shrink_to_fit also gives back the vector's capacity, not only its contents.
    existingContacts_.shrink_to_fit();
}
