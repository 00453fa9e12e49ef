#include "common/TypedStream.h"

namespace TypedStream {

std::optional<std::string> AttributedBodyText(std::span<const std::uint8_t>) { return std::nullopt; }

}  // namespace TypedStream
