#pragma once

#include "common/BackupKeyBag.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

// Decrypts a file of an encrypted backup: AES-256-CBC with an all-zero IV and PKCS#7 padding,
// streamed through a buffer of a fixed size, so a file of any size costs the same memory.
namespace BackupDecryption {

enum class Outcome {
    Decrypted,
    // The encrypted file is no whole number of blocks (cut short).
    Truncated,
    // The last block does not end in a valid padding (a wrong key, or changed bytes).
    BadPadding,
    // The plain text is not as long as the backup's file list says.
    WrongSize,
    ReadFailed,
    WriteFailed,
    Cancelled,
};

struct Result {
    Outcome outcome = Outcome::ReadFailed;
    // Bytes written to the output.
    std::uint64_t written = 0;
    // errno of a failed read or write.
    int error = 0;
};

// In words, for the report ("its padding is wrong").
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
