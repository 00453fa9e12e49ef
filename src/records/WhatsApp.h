#pragma once

#include "records/CompactText.h"
#include "records/RecordFields.h"
#include "records/RecordKey.h"

#include <cstdint>
#include <string>
#include <string_view>

// The text after the number in a WhatsApp user address ("<number>@s.whatsapp.net").
inline constexpr const char* WhatsAppUserSuffix = "@s.whatsapp.net";

// One WhatsApp message as the WhatsApp screen shows it and the export writes it.
class WhatsApp {
public:
    // Whether the two records stand for the same message: their time texts, texts, senders and
    // receivers are equal (an absent text, sender or receiver as an empty one: a media message,
    // the phone). Messages of one second in other chats or with other texts are other
    // messages; an absent time equals nothing.
    bool isRoughlyEqual(const WhatsApp& other) const {
        return MessageDate() && other.MessageDate() && MessageKey(*this) == MessageKey(other);
    }
    // The key of isRoughlyEqual for hashed look-ups, as the carver also lists its messages:
    // time text, text, sender and receiver (an absent time as a blank).
    static std::string MessageKey(const WhatsApp& message) {
        return RecordKey()
            .add(OptString(message.MessageDate().value_or(" ")))
            .add(OptString(message.zText().value_or("")))
            .add(OptString(message.FromMsgID().value_or("")))
            .add(OptString(message.ToMsgID().value_or("")))
            .take();
    }

    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(MessageDate, setMessageDate)
    // Sender's user address.
    // The user addresses are those of a few partners: pooled.
    TORVANE_COMPACT_TEXT_FIELD_OF_RECORD(SharedPooledText, FromMsgID, setFromMsgID)
    // Receiver's user address.
    TORVANE_COMPACT_TEXT_FIELD_OF_RECORD(SharedPooledText, ToMsgID, setToMsgID)
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(zText, setZText)
    // Sent from the phone.
    TORVANE_VALUE_FIELD_OF_RECORD(bool, isSent, setIsSent, false)
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(ContactName, setContactName)
    // Whether ContactName is a non-empty text.
    TORVANE_VALUE_FIELD_OF_RECORD(bool, ishavingName, setIshavingName, false)
    // 1 when ticked for export or transfer, 0 otherwise.
    TORVANE_SHARED_VALUE_FIELD_OF_RECORD(std::int32_t, isChecked, setIsChecked, 0)
    // Partner phone number; absent for carved messages. In a group chat the number of the
    // member who wrote the message; absent for the phone's own messages to the group.
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(PhoneNo, setPhoneNo)
    // In a group chat, who wrote a message the phone received: the member's push name where
    // the store knows it, else the member's number. Absent outside groups and for the phone's
    // own messages.
    TORVANE_SLOT_TEXT_FIELD_OF_RECORD(SenderName, setSenderName)

    // Whether the message belongs to a group chat (its chat's address ends in "@g.us").
    bool InGroup() const { return IsGroupAddress(FromMsgID()) || IsGroupAddress(ToMsgID()); }
    static bool IsGroupAddress(const OptString& address) {
        constexpr std::string_view suffix = "@g.us";
        return address && address->size() >= suffix.size() &&
               address->compare(address->size() - suffix.size(), suffix.size(), suffix) == 0;
    }
};
