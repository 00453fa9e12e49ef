#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The text of a note in the note store of iOS 9 and later. Its ZICNOTEDATA.ZDATA is a gzip
// stream holding a protobuf message: the document (field 2) holds the note (field 3), whose
// field 2 is the note's text in UTF-8. Attachments stand in the text as U+FFFC.
namespace NoteStoreBody {

// Limits that keep a hostile stream cheap: the inflated protobuf and the nesting it may use.
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{32} << 20;

// The note's text, from ZDATA as stored (gzip) or already inflated. None for bytes that are
// no such stream: damaged, truncated, no text field, or beyond the limits above.
std::optional<std::string> TextOf(std::span<const std::uint8_t> zdata);

}  // namespace NoteStoreBody
