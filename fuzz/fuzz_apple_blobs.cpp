// The readers of a message's attributed body (typedstream) and a note's data (gzip and
// protobuf) over fuzzed bytes: the first byte chooses the reader, the rest is its blob.

#include "common/NoteStoreBody.h"
#include "common/TypedStream.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> blob(data + 1, size - 1);
    const auto text = (data[0] & 1) ? NoteStoreBody::TextOf(blob) : TypedStream::AttributedBodyText(blob);
    // A text never holds more bytes than its stream could give (three per replaced byte).
    if (text && !(data[0] & 1) && text->size() > 3 * blob.size()) std::abort();
    return 0;
}
