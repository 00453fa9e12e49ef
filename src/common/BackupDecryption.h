#pragma once

#include "common/BackupKeyBag.h"
#include "common/Status.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

// Decrypts a file of an encrypted backup: AES-256-CBC with an all-zero IV and PKCS#7 padding,
// streamed through a buffer of a fixed size, so a file of any size costs the same memory.
namespace BackupDecryption {

// What a decryption ended with: success, or a Corruption (the file is cut short, its padding is
// wrong, its size is not the listed one: what could be decrypted is there all the same), an
// IOError (the file cannot be read or the output written) or Cancelled. The messages are the
// report's words ("its padding is wrong (changed bytes or a wrong key)").
struct Result {
    Status status;
    // Bytes written to the output.
    std::uint64_t written = 0;
};

// The failures, as a decryption reports them.
Status CutShort();
Status WrongPadding();
Status SizeNotListed();
// errno of the failed read or write.
Status ReadFailure(int error);
Status WriteFailure(int error);
Status Stopped();

// In words, for the report ("its padding is wrong (changed bytes or a wrong key)"; "decrypted").
std::string Describe(const Result& result);

// How the end of the plain text is found.
enum class Padding {
    // The last block ends in a PKCS#7 padding, which is checked and removed.
    Checked,
    // The plain text fills whole blocks (a database of whole pages): a last block of padding
    // alone (sixteen bytes of 16) is removed where there is one; any other last block is kept
    // whole, as some devices write such a file without padding.
    WholeBlocks,
};

// The bytes read from `input` (a descriptor open for reading, at its start), decrypted with the
// 32-byte key into `output`, one run of blocks at a time, with the stop token looked at before
// each run (Cancelled: the output holds part of the plain text). With `plainSize`, the plain text
// must be that long. What could be decrypted is written even when the file is damaged (a
// truncated file: its whole blocks; a wrong padding: every block).
Result DecryptStream(int input, int output, const SecretBytes& key, std::optional<std::uint64_t> plainSize,
                     const std::stop_token& stop = {}, Padding padding = Padding::Checked);

}  // namespace BackupDecryption
