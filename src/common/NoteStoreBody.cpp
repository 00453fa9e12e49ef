#include "common/NoteStoreBody.h"

namespace NoteStoreBody {

std::optional<std::string> TextOf(std::span<const std::uint8_t>) { return std::nullopt; }

}  // namespace NoteStoreBody
