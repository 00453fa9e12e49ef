#pragma once

#include "common/Types.h"
#include "records/ScanContext.h"

#include <string>
#include <unordered_map>
#include <vector>

// The files the messages of a backup carry, as their databases name them, with where to read
// each one: the backup's file found by its domain and path (in an encrypted backup, its
// decrypted copy). Read once per export of chats; any thread.
struct AttachmentFile {
    // The name the phone gives the file (the attachment's transfer name, else the last part of
    // its path).
    std::string name;
    std::string mimeType;
    // The readable file; none when the backup lacks it.
    OptString path;
};

namespace ChatAttachments {

// The attachments of the messages database by the GUID of the message, each message's in the
// order the database keeps them (the message's attachment table and its files under
// Library/SMS/Attachments of MediaDomain).
std::unordered_map<std::string, std::vector<AttachmentFile>> MessageFiles(const ScanContext& context);

// The media of the WhatsApp chat database (ZWAMEDIAITEM and its files under Message/Media of the
// app group, or Library of the app's own folder) by WhatsAppKey of their message.
std::unordered_map<std::string, std::vector<AttachmentFile>> WhatsAppFiles(const ScanContext& context);
// A WhatsApp message's key: its time text and its partner's user id.
std::string WhatsAppKey(const OptString& timeText, const OptString& partner);

// The backup name (SHA-1 of "domain-relativePath") of a file of the messages' attachments as
// the attachment table names it ("~/Library/SMS/Attachments/..." or
// "/var/mobile/Library/SMS/Attachments/..."); none for a path outside the user's folder.
OptString MessageAttachmentBackupName(const std::string& deviceFileName);

}  // namespace ChatAttachments
