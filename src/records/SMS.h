#pragma once

#include "records/CompactText.h"
#include "records/RecordFields.h"

#include <cstdint>

// One message as the messages screen shows it and the export writes it: a live row of the
// messages database, or a carved message converted by generateSMSObject. A large database lists
// millions of them, so the texts are kept compact and the getters answer copies: the body and
// the time text, which only the screens and the export read, go to the process's spill file
// where one is open; the guid, the key of the look-ups while a scan carves, stays in the record.
// The fields are declared so that they pack without gaps.
class SMS {
public:
    // The same message: both guids present and equal. No other field takes part, so a carved
    // copy of a live message is recognised whatever its address, time or row id.
    bool isRoughlyEqual(const SMS& other) const { return SameText(GUID(), other.GUID()); }
    // The key of isRoughlyEqual for hashed look-ups: the guid; none without one.
    static OptString GuidKey(const SMS& sms) { return sms.GUID(); }

    // First, at an aligned place: see InlineGuidText.
    TORVANE_COMPACT_TEXT_FIELD_OF_RECORD(InlineGuidText, GUID, setGUID)
    // Carved (deleted) rather than live.
    TORVANE_VALUE_FIELD_OF_RECORD(bool, isRecovered, setIsRecovered, false)
    // "Sent to", "Received from", "Message Send Failure", or the old schemas' type text.
    TORVANE_COMPACT_TEXT_FIELD_OF_RECORD(SharedText, Type, setType)
    // 1 when ticked for export, 0 otherwise, in one byte: any number but 0 given is a tick.
public:
    std::int32_t isChecked() const { return isChecked_.load(); }
    void setIsChecked(std::int32_t v) { isChecked_.store(v != 0 ? 1 : 0); }

private:
    SharedRecordValue<std::uint8_t> isChecked_{0};

public:
    // ROWID of the live row; 0 for the schemas before iOS 6; -1 for a carved message.
    TORVANE_VALUE_FIELD_OF_RECORD(std::int32_t, RowID, setRowID, 0)
    // A second row id that nothing sets, so always 0; the carving engine's on-list test reads it.
    std::int32_t RowId() const { return 0; }
    // Running number in the list: from 1 for live rows, 0 for carved ones.
    TORVANE_SHARED_VALUE_FIELD_OF_RECORD(std::int32_t, SlNo, setSlNo, 0)
    TORVANE_VALUE_FIELD_OF_RECORD(std::int32_t, handleID, setHandleID, 0)
    // The partner's address: the handle's id, or "unknown<n>" for a carved message whose
    // partner is not known. The message service may rewrite it while the screens show it.
    TORVANE_COMPACT_TEXT_FIELD_OF_RECORD(SharedPooledText, Address, setAddress)
    // Taken from the carved row, so pooled rather than kept for good.
    TORVANE_COMPACT_TEXT_FIELD_OF_RECORD(SharedPooledText, service, setService)
    // Message time as display text; " " for a carved time that is not plausible.
    TORVANE_COMPACT_TEXT_FIELD_OF_RECORD(SpilledText, LocalTime, setLocalTime)
    TORVANE_COMPACT_TEXT_FIELD_OF_RECORD(SpilledText, Message, setMessage)
    // The time text and the body as a carved message holds them, taken without reading them
    // back (see SpilledText::takeFrom).
    void takeLocalTime(const SpilledText& text) { LocalTime_.takeFrom(text); }
    void takeMessage(const SpilledText& text) { Message_.takeFrom(text); }
};

static_assert(sizeof(SMS) <= 64, "an SMS packs into 64 bytes");

// Whether the message went by iMessage (its service, as the messages database names it).
inline bool IsIMessage(const SMS& message) {
    return message.service() == OptString("iMessage");
}
