/*
 * Extracts a note's UTF-8 text from its stored body. Bytes with a gzip header are inflated under
 * whichever is smaller, the per-note cap or the scan's remaining note budget; bytes without one
 * are taken as already inflated. The result is walked as nested protobuf messages: ProtobufFields
 * reads one message level, and TextOf builds one reader per level (document, note, text) on the
 * span the previous level returned, so nothing is copied after inflation. Size overruns are
 * reported through ScanLimits::leftOut, and a gzip stream that cannot be read is logged as a
 * warning.
 */
#include "common/NoteStoreBody.h"

#include "common/Gzip.h"
#include "common/Log.h"
#include "common/ScanLimits.h"
#include "common/StringUtils.h"
#include "common/Types.h"

#include <algorithm>

namespace {

// Wire types of the protobuf encoding.
constexpr int kVarint = 0;
constexpr int kFixed64 = 1;
constexpr int kLengthDelimited = 2;
constexpr int kFixed32 = 5;

// One protobuf message's bytes, read field by field; every length is checked against what is
// left, so a damaged stream ends the walk rather than any read past it.
class ProtobufFields {
public:
    explicit ProtobufFields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The first length-delimited field of that number, or none when the message has none or
    // is damaged before it.
    std::optional<std::span<const std::uint8_t>> firstLengthDelimited(std::uint64_t field) {
        // Fields other than the wanted one are skipped by their wire type. A matching number on a
        // wire type other than length-delimited is skipped too, because only length-delimited
        // fields are returned.
        while (position_ < bytes_.size()) {
            const auto key = varint();
            if (!key) return std::nullopt;
            // Example: the key byte 0x12 gives field 2 with wire type 2.
            const std::uint64_t number = *key >> 3;
            const int wireType = static_cast<int>(*key & 7);
            switch (wireType) {
                case kVarint:
                    if (!varint()) return std::nullopt;
                    break;
                case kFixed64:
                    if (!skip(8)) return std::nullopt;
                    break;
                case kFixed32:
                    if (!skip(4)) return std::nullopt;
                    break;
                case kLengthDelimited: {
                    const auto length = varint();
                    // Comparing against what is left, rather than adding the length to position_,
                    // keeps a huge length from overflowing the sum.
                    if (!length || *length > bytes_.size() - position_) return std::nullopt;
                    const auto value = bytes_.subspan(position_, static_cast<std::size_t>(*length));
                    position_ += static_cast<std::size_t>(*length);
                    // Only the first occurrence counts; later fields with the same number are
                    // never read.
                    if (number == field) return value;
                    break;
                }
                default:  // groups (long deprecated) and anything else: not a note's stream
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

private:
    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        // Each byte carries seven bits, low group first. Example: the bytes 0x96 0x01 give 0x16 |
        // 1 << 7 = 150. Shifts 0 through 63 allow at most ten bytes.
        for (int shift = 0; shift < 64; shift += 7) {
            if (position_ >= bytes_.size()) return std::nullopt;
            const std::uint8_t byte = bytes_[position_++];
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        return std::nullopt;  // more than ten bytes: no varint
    }

    bool skip(std::size_t n) {
        // Compared with the remaining count so that position_ + n cannot overflow.
        if (n > bytes_.size() - position_) return false;
        position_ += n;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Field numbers of the path from the stored message to the note's text.
constexpr std::uint64_t kDocumentField = 2;
constexpr std::uint64_t kNoteField = 3;
constexpr std::uint64_t kNoteTextField = 2;

}  // namespace

namespace NoteStoreBody {

std::optional<std::string> TextOf(std::span<const std::uint8_t> zdata, ScanLimits* limits) {
    // Empty ZDATA gives none before anything is copied.
    if (zdata.empty()) return std::nullopt;
    const Bytes stored(zdata.begin(), zdata.end());
    std::optional<Bytes> inflated;
    if (GZIP::isGzippedData(stored)) {
        // Without limits, only the fixed per-note cap applies and nothing is charged.
        ScanBudget* budget = limits ? &limits->noteInflatedBytes : nullptr;
        // The inflater gets the smaller of the budget left and the per-note cap. Example: with 3
        // MB left in the budget, a note that inflates to 5 MB fails as too large even though it is
        // under 8 MB.
        const std::size_t left = budget ? static_cast<std::size_t>(std::min<std::uint64_t>(budget->left(), kMaxInflatedBytes))
                                        : kMaxInflatedBytes;
        bool tooLarge = false;
        inflated = GZIP::gunzippedData(stored, left, &tooLarge);
        // The bytes actually inflated are charged afterwards. If the budget refuses them, the text
        // is dropped and the note is handled as an overrun.
        if (inflated && budget && !budget->take(inflated->size())) {
            inflated.reset();
            tooLarge = true;
        }
        // Overruns are reported only when limits are given; without limits, an overrun falls
        // through to the gzip warning below.
        if (!inflated && tooLarge && limits) {
            // The work done counts although its result is dropped.
            budget->spend(left);
            // When the cap handed to the inflater was the full per-note limit, the note itself was
            // too big; otherwise the shared budget ran short.
            if (left == kMaxInflatedBytes) {
                limits->leftOut("note-size", [](std::size_t count) {
                    return "Notes: the text of " + std::to_string(count) + (count == 1 ? " note" : " notes") +
                           " was left out: its data inflates to more than " + ScanLimits::SizeText(kMaxInflatedBytes) +
                           ", more than a note's text and formatting take";
                });
            } else {
                // total is captured by value, so the message can be built later from the count
                // alone.
                const std::uint64_t total = budget->total();
                limits->leftOut("note-budget", [total](std::size_t count) {
                    return "Notes: the text of " + std::to_string(count) + (count == 1 ? " note" : " notes") +
                           " was left out: the notes of this scan had inflated to " + ScanLimits::SizeText(total) +
                           " in all, more than a phone's notes hold";
                });
            }
            return std::nullopt;
        }
        if (!inflated) {
            Log::Line(Log::Level::Warning)
                << "note store: a note's data is no readable gzip stream";
            return std::nullopt;
        }
    } else {
        // Bytes without a gzip header are taken as an already inflated message.
        inflated = stored;
    }
    const std::span<const std::uint8_t> message(*inflated);
    // Each level gets a fresh reader over the previous level's span, and all of these spans point
    // into inflated, which must stay alive until the last one is read.
    const auto document = ProtobufFields(message).firstLengthDelimited(kDocumentField);
    if (!document) return std::nullopt;
    const auto note = ProtobufFields(*document).firstLengthDelimited(kNoteField);
    if (!note) return std::nullopt;
    const auto text = ProtobufFields(*note).firstLengthDelimited(kNoteTextField);
    if (!text) return std::nullopt;
    return WellFormedUtf8(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

}  // namespace NoteStoreBody
