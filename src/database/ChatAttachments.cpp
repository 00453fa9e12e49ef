/*
 * Builds, for the messages database and the WhatsApp database, each message's attachment files,
 * and finds each file in the backup. It takes a domain-prefixed relative path and looks up its
 * SHA-1 text in the backup folder. Message attachments are keyed by message GUID; WhatsApp media
 * by WhatsAppKey of the message's display time and partner, so a lookup must build its key from
 * the same display text. A missing database or table gives an empty map, and a path with ".." is
 * never located.
 */
#include "database/ChatAttachments.h"

#include "common/BackupFiles.h"
#include "common/SHA1Util.h"
#include "database/QueryDates.h"
#include "database/SqliteConnection.h"

#include <string_view>

namespace ChatAttachments {

namespace {

// substr clamps to the text, so a start longer than the text compares unequal instead of throwing.
bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// "a/b/c.jpg" gives "c.jpg"; a path without a slash comes back whole, and one ending in a slash
// gives the empty text.
std::string LastPart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the media of the WhatsApp stores lie in a backup: the app group's Message folder (the
// store of today) and the app's own Library folder (the older store under Documents).
constexpr const char* kWhatsAppMediaPlaces[] = {
    "AppDomainGroup-group.net.whatsapp.WhatsApp.shared-Message/",
    "AppDomain-net.whatsapp.WhatsApp-Library/",
};

OptString Locate(const ScanContext& context, const std::string& backupName) {
    return BackupFiles::locate(context.backupFolder, backupName);
}

}  // namespace

// Tries the prefixes in order and hashes only the remainder: "~/Library/SMS/Attachments/ab/x.jpg"
// hashes "MediaDomain-Library/SMS/Attachments/ab/x.jpg". Any other start, or ".." in the
// remainder, gives none.
OptString MessageAttachmentBackupName(const std::string& deviceFileName) {
    std::string_view path = deviceFileName;
    for (std::string_view home : {"~/", "/var/mobile/", "/private/var/mobile/"}) {
        if (StartsWith(path, home)) {
            path.remove_prefix(home.size());
            if (path.find("..") != std::string_view::npos) return std::nullopt;
            return SHA1Util::SHA1HashStringForUTF8String("MediaDomain-" + std::string(path));
        }
    }
    return std::nullopt;
}

std::unordered_map<std::string, std::vector<AttachmentFile>> MessageFiles(const ScanContext& context) {
    std::unordered_map<std::string, std::vector<AttachmentFile>> files;
    const OptString database = context.locate(context.databaseName(DatabaseRole::Messages));
    if (!database) return files;
    const auto connection = SqliteConnection::OpenReadOnly(*database);
    if (!connection->hasTable("message_attachment_join") || !connection->hasTable("attachment")) return files;
    // Ordering by message then attachment row keeps each GUID's list in the database's attachment
    // order.
    auto rows = connection->executeQuery(
        "SELECT message.guid AS guid, attachment.filename AS filename, attachment.transfer_name AS transfer_name, "
        "attachment.mime_type AS mime_type FROM message_attachment_join "
        "INNER JOIN message ON message.ROWID = message_attachment_join.message_id "
        "INNER JOIN attachment ON attachment.ROWID = message_attachment_join.attachment_id "
        "ORDER BY message_attachment_join.message_id, attachment.ROWID");
    while (rows.next()) {
        const OptString guid = rows.stringForColumn("guid");
        if (!guid) continue;
        AttachmentFile file;
        const std::string deviceName = rows.stringForColumn("filename").value_or("");
        file.name = rows.stringForColumn("transfer_name").value_or("");
        // A NULL or empty transfer name falls back to the path's last part.
        if (file.name.empty()) file.name = LastPart(deviceName);
        file.mimeType = rows.stringForColumn("mime_type").value_or("");
        // The path stays absent when the device path lies outside the home folders or the backup
        // lacks the file.
        if (const OptString backupName = MessageAttachmentBackupName(deviceName))
            file.path = Locate(context, *backupName);
        files[*guid].push_back(std::move(file));
    }
    return files;
}

// The 0x1F control character separates the two parts, and an absent part counts as empty text.
std::string WhatsAppKey(const OptString& timeText, const OptString& partner) {
    return timeText.value_or("") + '\x1f' + partner.value_or("");
}

std::unordered_map<std::string, std::vector<AttachmentFile>> WhatsAppFiles(const ScanContext& context) {
    std::unordered_map<std::string, std::vector<AttachmentFile>> files;
    const OptString database = context.locate(context.databaseName(DatabaseRole::WhatsApp));
    if (!database) return files;
    const auto connection = SqliteConnection::OpenReadOnly(*database);
    if (!connection->hasTable("ZWAMEDIAITEM") || !connection->hasTable("ZWAMESSAGE")) return files;
    auto rows = connection->executeQuery(
        "SELECT ZWAMESSAGE.ZMESSAGEDATE AS ZMESSAGEDATE, ZWAMESSAGE.ZFROMJID AS ZFROMJID, "
        "ZWAMESSAGE.ZTOJID AS ZTOJID, ZWAMEDIAITEM.ZMEDIALOCALPATH AS ZMEDIALOCALPATH "
        "FROM ZWAMEDIAITEM INNER JOIN ZWAMESSAGE ON ZWAMESSAGE.Z_PK = ZWAMEDIAITEM.ZMESSAGE "
        "ORDER BY ZWAMEDIAITEM.Z_PK");
    while (rows.next()) {
        std::string local = rows.stringForColumn("ZMEDIALOCALPATH").value_or("");
        // Leading slashes are stripped so "/Media/x.jpg" joins a place's trailing slash as
        // ".../Media/x.jpg" rather than doubling it.
        if (local.empty() || local.find("..") != std::string::npos) continue;
        while (!local.empty() && local.front() == '/') local.erase(0, 1);
        AttachmentFile file;
        file.name = LastPart(local);
        // The app group's folder is tried first, and the first place holding the file wins. The
        // path stays absent if neither does.
        for (const char* place : kWhatsAppMediaPlaces) {
            file.path = Locate(context, SHA1Util::SHA1HashStringForUTF8String(place + local));
            if (file.path) break;
        }
        OptString partner = rows.stringForColumn("ZFROMJID");
        // A message the phone sent has no sender, so its receiver becomes the partner.
        if (!partner || partner->empty()) partner = rows.stringForColumn("ZTOJID");
        const std::string time = DisplayTextOfDate(AppleDateOfColumn(rows, "ZMESSAGEDATE"));
        files[WhatsAppKey(time, partner)].push_back(std::move(file));
    }
    return files;
}

}  // namespace ChatAttachments
