/*
 * Fingerprints a record by appending each decoded value to one byte string as a type tag, plus a
 * length for texts and blobs, then hashing that string with SHA-1 and keeping the digest's leading
 * bytes.
 */
#include "services/CarvedRowFingerprint.h"

#include "common/SHA1Util.h"

#include <cstdint>

namespace {

// Writes the length as a fixed eight-byte count in the machine's byte order, so each length takes
// the same room.
void AppendLength(std::string& out, std::size_t length) {
    const auto n = static_cast<std::uint64_t>(length);
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

}  // namespace

void CarvedRowFingerprint::add(const ColumnValue& value) {
    // A type tag and a length before every value keep "ab"+"c" apart from "a"+"bc".
    if (value.isNull()) {
        bytes_ += 'N';
    } else if (value.isInteger()) {
        // Integers and doubles have a fixed width, so their tag alone tells where they end.
        bytes_ += 'I';
        const std::int64_t n = value.asInteger();
        bytes_.append(reinterpret_cast<const char*>(&n), sizeof n);
    } else if (value.isDouble()) {
        bytes_ += 'D';
        const double d = value.asDouble();
        bytes_.append(reinterpret_cast<const char*>(&d), sizeof d);
    } else if (const std::string* text = value.text()) {
        bytes_ += 'T';
        AppendLength(bytes_, text->size());
        bytes_ += *text;
    } else if (const Bytes* blob = value.blob()) {
        bytes_ += 'B';
        AppendLength(bytes_, blob->size());
        bytes_.append(reinterpret_cast<const char*>(blob->data()), blob->size());
    }
}

CarvedRowFingerprint::Digest CarvedRowFingerprint::digest() const {
    const SHA1Util::Digest full = SHA1Util::Sha1(bytes_);
    Digest digest;
    // Keeps the first 16 of SHA-1's 20 bytes.
    std::memcpy(digest.data(), full.data(), digest.size());
    return digest;
}
