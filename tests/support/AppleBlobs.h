#pragma once

#include "common/Types.h"

#include <string_view>

// Blobs as the phone stores them, for fixtures: the archived attributed string of a message
// (message.attributedBody) and the gzip-compressed protobuf of a note (ZICNOTEDATA.ZDATA).
namespace AppleBlobs {

// An NSAttributedString of the text, with one attribute run over all of it, archived in the
// typedstream format as the messages database keeps it.
Bytes AttributedBody(std::string_view text);

// The note store's data of a note whose text is this: document (2) → note (3) → text (2),
// with a version and an attribute run beside them; gzip-compressed unless told otherwise.
Bytes NoteStoreData(std::string_view text, bool compressed = true);

}  // namespace AppleBlobs
