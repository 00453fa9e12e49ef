#pragma once

#include "records/BaseRecoveryObject.h"
#include "records/CompactText.h"
#include "records/RecordFields.h"
#include "records/SpillableTexts.h"

#include <cstdint>
#include <memory>

class ConversationContact;
class MessageAttachment;

// One row of the messages database's message table, carved or read live. The base keeps RowId,
// Text, Service, Account, Country and Recovered. A carved message reaches the lists as an SMS
// through generateSMSObject (database layer), which may look its partner up in the handle table.
// A run can carve hundreds of thousands of them, so the texts of the row are kept compactly
// (the getters answer copies): the GUID in the record, the time text and the body each on its
// own, the rest in one block; a message listed hands all but the GUID to the spill file, and
// its SMS shares the time text and the body from there.
class Message : public baseRecoveryObject {
    TORVANE_VALUE_FIELD_OF_RECORD(bool, IsActivated, setIsActivated, false)
    TORVANE_VALUE_FIELD_OF_RECORD(bool, IsVisible, setIsVisible, false)
    TORVANE_VALUE_FIELD_OF_RECORD(bool, HasAttachment, setHasAttachment, false)
    TORVANE_VALUE_FIELD_OF_RECORD(bool, IsSelected, setIsSelected, false)
    // Sent from the device (is_from_me).
    TORVANE_VALUE_FIELD_OF_RECORD(bool, IsFromMe, setIsFromMe, false)
    // The flags column of the older message tables.
    TORVANE_VALUE_FIELD_OF_RECORD(std::int32_t, Flags, setFlags, 0)
    // The key of the look-ups while a scan carves: kept in the record, never spilled. Its bytes
    // follow the flags, where they fill the room up to the next pointer.
    TORVANE_COMPACT_TEXT_FIELD_OF_RECORD(InlineGuidText, Guid, setGuid)
    // The partner the message service attributed the message to.
    TORVANE_VALUE_FIELD_OF_RECORD(std::shared_ptr<::ConversationContact>, ConversationContact,
                                  setConversationContact, nullptr)
    TORVANE_VALUE_FIELD_OF_RECORD(std::shared_ptr<::MessageAttachment>, MessageAttachment,
                                  setMessageAttachment, nullptr)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(texts_, 0, ContactFullName, setContactFullName)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(texts_, 1, ContactPhone, setContactPhone)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(texts_, 2, ContactEmail, setContactEmail)
    // The partner's address as the old schemas store it in the row; absent from iOS 6 on,
    // where the row names its partner through HandleId.
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(texts_, 3, Address, setAddress)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(texts_, 4, AccountGuid, setAccountGuid)
    // The raw date, date_read and date_delivered (seconds since 2001-01-01).
    TORVANE_VALUE_FIELD_OF_RECORD(double, OriginalDate, setOriginalDate, 0.0)
    TORVANE_VALUE_FIELD_OF_RECORD(double, OriginalDateRead, setOriginalDateRead, 0.0)
    TORVANE_VALUE_FIELD_OF_RECORD(double, OriginalDataDelivered, setOriginalDataDelivered, 0.0)
    // The same moments as display texts, or " " when not plausible. The time text, which the
    // listed message takes along, is kept on its own.
public:
    OptString Date() const { return date_.get(0); }
    void setDate(const OptString& v) { date_.set(0, v); }
    const SpilledText& DateHeld() const { return date_.spilled(); }
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(texts_, 5, DateRead, setDateRead)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(texts_, 6, DateDelivered, setDateDelivered)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(texts_, 7, Id, setId)
    // Row id of the partner's handle row; 0 when absent.
    TORVANE_VALUE_FIELD_OF_RECORD(std::int64_t, HandleId, setHandleId, 0)

    // Hands the texts of the row, its body included, to the process's spill file, where one is
    // open: for a carved message that the searches are done with. They read as before.
    void spillTexts() {
        texts_.spill();
        date_.spill();
        spillText();
    }

private:
    // The other texts of the row, in the order of the fields above, in one block.
    SpillableTexts<8> texts_;
    SpillableTexts<1> date_;
};
