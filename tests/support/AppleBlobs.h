#pragma once

#include "common/Types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Blobs as the phone stores them, for fixtures: the archived attributed string of a message
// (message.attributedBody) and the gzip-compressed protobuf of a note (ZICNOTEDATA.ZDATA).
namespace AppleBlobs {

// An attribute's value: a number of an Objective-C type ("i", "q", ...), a string or a link.
struct NumberValue {
    std::string type;
    std::int64_t value = 0;
};
// A link's address (an NSURL), as a link preview's text carries it.
struct LinkValue {
    std::string url;
};
using AttributeValue = std::variant<NumberValue, std::string, LinkValue>;

// A run of the text's attributes: its length in UTF-16 code units and its attributes by name.
struct AttributeRun {
    std::int64_t length = 0;
    std::vector<std::pair<std::string, AttributeValue>> attributes;
};

// How the phone archived the string: as an NSMutableAttributedString over an NSMutableString
// or as the immutable classes; the attribute runs over the text, by default one over all of
// it (message part 0), none for an empty text.
struct AttributedBodyShape {
    bool isMutable = false;
    std::vector<AttributeRun> runs;
};

// An NSAttributedString of the text archived in the typedstream format as the messages
// database keeps it (message.attributedBody), byte for byte as the phone writes it.
Bytes AttributedBody(std::string_view text, const AttributedBodyShape& shape = {});

// The note store's data of a note whose text is this: document (2) → note (3) → text (2),
// with a version and an attribute run beside them; gzip-compressed unless told otherwise.
Bytes NoteStoreData(std::string_view text, bool compressed = true);

}  // namespace AppleBlobs
