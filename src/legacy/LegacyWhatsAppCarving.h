#pragma once

#include "legacy/Constants.h"
#include "legacy/LegacyBytes.h"

#include <cstdint>
#include <memory>
#include <vector>

class LegacyRecovery;
class WhatsApp;

// The WhatsApp routine over the chat database file.
// Each replaces its type's deleted list and fills it from the whole file; see LegacyRecovery.
//
// The scan slides over the file looking for the record header of a message row: the serial
// types of its first columns follow a fixed pattern up to the message date. Each candidate's
// 19 columns are cut from the bytes after its header; a candidate whose values would run into
// the next header found is built by GetValueForWhatsApp. Messages keep to the deleted list
// unless their row is live, they lack a text or a sender, or one with the same text and date
// is listed already. A row is live when its row id is a live one, which counts only where the
// cell's payload length confirms it (a freed cell's first four bytes are the free-block head),
// or when a live message has its date, sender, receiver and text (a freed copy of a live row).
// The list is kept and added to; the deleted count is not changed. Texts are read in the file's
// encoding (UTF-8, or UTF-16 in either byte order, as its header names it).
class LegacyWhatsAppCarving {
public:
    explicit LegacyWhatsAppCarving(LegacyRecovery& run) : run_(run) {}

    // Always false (the caller reads the list).
    bool RecoverDeletedWhatsAppMsg_iOS7_0_2();

    // The column descriptors of one candidate, in column order.
    struct Columns {
        std::vector<std::int64_t> lengths;
        std::vector<Constants::ColumnDescriptor> kinds;
    };
    // Builds the record of a candidate whose values start at dataStart and adds it to deleted
    // when it passes the keep test (see the class comment). Appends at most one record. The
    // texts are read in the encoding the file keeps them in (1 UTF-8, 2 UTF-16le, 3 UTF-16be).
    void GetValueForWhatsApp(std::int64_t dataStart, const Columns& columns, FileBytes bytes,
                             std::vector<std::shared_ptr<WhatsApp>>& deleted, std::uint32_t encoding = 1);

private:
    void keep(const std::shared_ptr<WhatsApp>& message, std::vector<std::shared_ptr<WhatsApp>>& deleted);

    LegacyRecovery& run_;
};
