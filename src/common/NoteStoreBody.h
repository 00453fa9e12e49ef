#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class ScanLimits;

// The text of a note in the note store of iOS 9 and later. Its ZICNOTEDATA.ZDATA is a gzip
// stream holding a protobuf message: the document (field 2) holds the note (field 3), whose
// field 2 is the note's text in UTF-8. Attachments stand in the text as U+FFFC.
namespace NoteStoreBody {

// The most one note's stream may inflate to. The stream holds the note's text, its formatting
// (one short run per stretch of text in one style) and a reference per attachment, whose data
// lies elsewhere: a book-length note of a million words takes some megabytes of text and a
// few more of runs, so 8 MB is beyond any note a phone writes.
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{8} << 20;

// The note's text, from ZDATA as stored (gzip) or already inflated. None for bytes that are
// no such stream: damaged, truncated, no text field, or beyond the limit above. With limits,
// the bytes inflated are taken from the scan's budget of note bytes; a note beyond the limit
// or the budget gives none, and a line of the scan report says so.
std::optional<std::string> TextOf(std::span<const std::uint8_t> zdata, ScanLimits* limits = nullptr);

}  // namespace NoteStoreBody
