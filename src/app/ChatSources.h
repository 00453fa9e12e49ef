#pragma once

#include "export/ChatExport.h"
#include "export/Exporter.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class BrimleyAppDelegate;
class WhatsApp;

// The chats a scan found, as the chat export keeps them: the messages of the messages screen
// grouped by their partner's address, or those of the WhatsApp screen by their chat, existing
// and deleted ones together in time order, with the files each message carries.
enum class ChatSource { Messages, WhatsApp };

struct ChatChoice {
    // Only the chats with a ticked message (the screens tick a chat's messages together).
    bool onlyTicked = false;
    // Only the chat of that address (the messages screen's row address, a WhatsApp chat's
    // user id); none: every chat.
    std::optional<std::string> address;
};

// The chats of one source as the scan's results record holds them. Partners are named as the
// address book names them (the messages) or as the chat database does (WhatsApp), else by their
// address; attachments are looked up in the backup the record names.
std::vector<ChatThread> CollectChats(BrimleyAppDelegate& state, ChatSource source, const ChatChoice& choice = {});

// The key of a chat in CollectChats: the address in the form the messages screen groups by, or
// the WhatsApp chat's user id.
std::string ChatKeyOf(ChatSource source, const std::string& address);

// The user id a WhatsApp message's chat goes by (its sender, else its receiver); its media are
// found by ChatAttachments::WhatsAppKey of its time and this id.
std::string WhatsAppChatOf(const WhatsApp& message);

// Collects the chats of each source and writes them (ChatExport::Write) into the folder, each
// source into a sub-folder of its own ("Messages", "WhatsApp") when more than one is given.
std::vector<ExportEntry> ExportChats(BrimleyAppDelegate& state, const std::string& folder,
                                     const std::vector<ChatSource>& sources, const ChatChoice& choice,
                                     const ChatExport::Options& options, std::stop_token stop = {});
