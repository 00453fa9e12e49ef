/*
 * Turns the scanned Messages and WhatsApp records, existing and deleted, into chat threads and
 * writes them out. For each source the existing list is walked first, then the deleted one, and
 * each message goes into the chat of its key through a Grouping, which keeps chats in the order
 * first met and notes whether any of their messages is ticked. Grouping::chosen then filters by
 * the ChatChoice, sorts each chat by time and hands the chats over; ExportChats does this per
 * source and passes the chats to ChatExport::Write.
 */
#include "app/ChatSources.h"

#include "app/BackupDatabaseTable.h"
#include "app/ScanInputs.h"
#include "common/DateTexts.h"
#include "database/ChatAttachments.h"
#include "database/PartnerNames.h"
#include "export/Conversations.h"
#include "records/BrimleyAppDelegate.h"
#include "records/SMS.h"
#include "records/ShownText.h"
#include "records/WhatsApp.h"

#include <map>
#include <unordered_map>

namespace {

std::vector<ChatAttachment> AttachmentsOf(const std::vector<AttachmentFile>* files) {
    std::vector<ChatAttachment> attachments;
    if (!files) return attachments;
    for (const AttachmentFile& file : *files) attachments.push_back({file.name, file.mimeType, file.path});
    return attachments;
}

// The pointer points into the map and is valid only while the map lives.
template <class Map>
const typename Map::mapped_type* Find(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Chats in the order their first message was met, each with whether one of its messages is
// ticked.
struct Grouping {
    std::vector<ChatThread> chats;
    std::vector<char> ticked;
    std::unordered_map<std::string, std::size_t> byKey;

    ChatThread& chatOf(const std::string& key, bool tick) {
        // A new key takes the next index, chats.size(), before its chat is appended; a tick is
        // never cleared, so one ticked message marks its whole chat.
        auto [it, added] = byKey.try_emplace(key, chats.size());
        if (added) {
            chats.emplace_back();
            ticked.push_back(0);
        }
        if (tick) ticked[it->second] = 1;
        return chats[it->second];
    }

    // Moves the chats out, so a Grouping yields its chats once. With onlyTicked and a key both
    // must hold, and a key missing from byKey gives no chats at all.
    std::vector<ChatThread> chosen(const ChatChoice& choice, const std::optional<std::string>& key) {
        std::vector<ChatThread> result;
        for (std::size_t i = 0; i < chats.size(); ++i) {
            if (choice.onlyTicked && !ticked[i]) continue;
            if (key && (!byKey.count(*key) || byKey.at(*key) != i)) continue;
            ChatExport::InTimeOrder(chats[i]);
            result.push_back(std::move(chats[i]));
        }
        return result;
    }
};

std::vector<ChatThread> MessageChats(BrimleyAppDelegate& state, const ChatChoice& choice) {
    const ScanContext context = ScanContextOf(state);
    const auto files = ChatAttachments::MessageFiles(context);
    std::optional<ContactFullNames> names;
    // Names are looked up only when the address book is found in the backup; otherwise titles fall
    // back to the address.
    if (const OptString book = context.locate(context.databaseName(DatabaseRole::AddressBook)))
        names.emplace(*book);
    Grouping grouping;
    const auto existing = state.SMSContent.snapshot();
    const auto deleted = state.DeletedSMS.snapshot();
    for (const auto* list : {&existing, &deleted}) {
        for (const auto& message : *list) {
            if (!message) continue;
            const std::string address = message->Address().value_or("");
            // Existing messages are met first, so a chat known only from deleted messages comes
            // after every chat that has an existing one.
            ChatThread& chat = grouping.chatOf(ChatKeyOf(ChatSource::Messages, address), message->isChecked() != 0);
            if (chat.title.empty()) {
                chat.address = address;
                chat.title = names && !address.empty() ? names->nameFor(address) : std::string();
                if (chat.title.empty()) chat.title = address.empty() ? "Unknown" : address;
            }
            ChatEntry entry;
            entry.timeText = ShownText::ForDisplay([&] { return message->LocalTime(); });
            entry.when = LocalDateKey(entry.timeText);
            entry.text = ShownText::ForDisplay([&] { return message->Message(); });
            // Only a type of exactly "Received from" counts as received; a missing type counts as
            // the owner's.
            entry.fromOwner = message->Type() != OptString("Received from");
            entry.deleted = list == &deleted;
            if (const OptString guid = message->GUID()) entry.attachments = AttachmentsOf(Find(files, *guid));
            chat.entries.push_back(std::move(entry));
        }
    }
    std::optional<std::string> key;
    if (choice.address) key = ChatKeyOf(ChatSource::Messages, *choice.address);
    return grouping.chosen(choice, key);
}

std::vector<ChatThread> WhatsAppChats(BrimleyAppDelegate& state, const ChatChoice& choice) {
    const ScanContext context = ScanContextOf(state);
    const auto files = ChatAttachments::WhatsAppFiles(context);
    // A contact's two ids (its number's and a linked one) make one chat, as on the screen.
    const WhatsAppPartnerNames names(context.locate(state.WHATSAPP_DATABASE.get()).value_or(""),
                                     context.locate(BackupDatabaseNames::kWhatsAppLinkedIds).value_or(""));
    Grouping grouping;
    const auto existing = state.WhatsAppContent.snapshot();
    const auto deleted = state.DeletedWhatsApp.snapshot();
    for (const auto* list : {&existing, &deleted}) {
        for (const auto& message : *list) {
            if (!message) continue;
            const std::string address = WhatsAppChatOf(*message);
            const std::string chatId = names.chatIdOf(address);
            ChatThread& chat = grouping.chatOf(chatId, message->isChecked() != 0);
            // A chat is named by the first of its messages that has a name for it.
            if (chat.title.empty() || chat.title == chat.address) {
                chat.address = chatId;
                const OptString name = message->ContactName();
                const OptString number = message->PhoneNo();
                // A title equal to the chat id is only the fallback and is retaken by a later
                // message, so a group first titled by its id takes the first contact name met
                // later; a number is used only outside groups.
                if (name && !name->empty() && *name != "Unknown")
                    chat.title = *name;
                else if (number && !number->empty() && !message->InGroup())
                    chat.title = *number;
                else
                    chat.title = chatId.empty() ? std::string("Unknown") : chatId;
            }
            ChatEntry entry;
            entry.timeText = message->MessageDate();
            entry.when = LocalDateKey(entry.timeText);
            entry.text = message->zText();
            entry.sender = message->SenderName();
            // A message counts as the owner's when it is marked sent or has no sender id.
            entry.fromOwner = message->isSent() || !message->FromMsgID() || message->FromMsgID()->empty();
            entry.deleted = list == &deleted;
            entry.attachments =
                AttachmentsOf(Find(files, ChatAttachments::WhatsAppKey(message->MessageDate(), address)));
            chat.entries.push_back(std::move(entry));
        }
    }
    std::optional<std::string> key;
    // The chosen address also goes through chatIdOf, so either of a contact's ids finds the merged
    // chat.
    if (choice.address) key = names.chatIdOf(*choice.address);
    return grouping.chosen(choice, key);
}

}  // namespace

// The sender id when present and non-empty, else the recipient id, else an empty string.
std::string WhatsAppChatOf(const WhatsApp& message) {
    const OptString from = message.FromMsgID();
    if (from && !from->empty()) return *from;
    return message.ToMsgID().value_or("");
}

std::string ChatKeyOf(ChatSource source, const std::string& address) {
    // Only Messages addresses are standardised, so spellings that NumberForms treats as one number
    // share a chat; WhatsApp ids are kept as written.
    return source == ChatSource::Messages ? NumberForms::standardised(address) : address;
}

std::vector<ChatThread> CollectChats(BrimleyAppDelegate& state, ChatSource source, const ChatChoice& choice) {
    return source == ChatSource::Messages ? MessageChats(state, choice) : WhatsAppChats(state, choice);
}

std::vector<ExportEntry> ExportChats(BrimleyAppDelegate& state, const std::string& folder,
                                     const std::vector<ChatSource>& sources, const ChatChoice& choice,
                                     const ChatExport::Options& options, std::stop_token stop) {
    std::vector<ExportEntry> entries;
    for (const ChatSource source : sources) {
        // A stop is seen here only between sources; within one source, Write gets the same token.
        if (stop.stop_requested()) break;
        std::vector<ChatThread> chats = CollectChats(state, source, choice);
        if (chats.empty()) continue;
        const std::string into =
            sources.size() > 1 ? folder + (source == ChatSource::Messages ? "/Messages" : "/WhatsApp") : folder;
        auto written = ChatExport::Write(into, std::move(chats), options, stop);
        entries.insert(entries.end(), std::make_move_iterator(written.begin()), std::make_move_iterator(written.end()));
    }
    return entries;
}
