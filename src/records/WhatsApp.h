#pragma once

#include "records/RecordFields.h"
#include "records/RecordKey.h"

#include <cstdint>
#include <string>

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
    TORVANE_TEXT_FIELD_OF_RECORD(FromMsgID, setFromMsgID)
    // Receiver's user address.
    TORVANE_TEXT_FIELD_OF_RECORD(ToMsgID, setToMsgID)
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(zText, setZText)
    // Sent from the phone.
    TORVANE_VALUE_FIELD_OF_RECORD(bool, isSent, setIsSent, false)
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(ContactName, setContactName)
    // Whether ContactName is a non-empty text.
    TORVANE_VALUE_FIELD_OF_RECORD(bool, ishavingName, setIshavingName, false)
    // 1 when ticked for export or transfer, 0 otherwise.
    TORVANE_SHARED_VALUE_FIELD_OF_RECORD(std::int32_t, isChecked, setIsChecked, 0)
    // Partner phone number; absent for carved messages.
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(PhoneNo, setPhoneNo)
};
