#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The words of a message kept in message.attributedBody (iOS 16 and later often leave
// message.text NULL): an NSAttributedString archived in the typedstream format ("streamtyped").
// Only the archive's string is read; attributes are passed over.
namespace TypedStream {

// The attributed string's plain text in UTF-8 (attachments stand in it as U+FFFC). None for
// bytes that are no such archive, or are damaged or cut short; never reads past the blob.
std::optional<std::string> AttributedBodyText(std::span<const std::uint8_t> blob);

}  // namespace TypedStream
