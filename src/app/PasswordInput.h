#pragma once

#include "common/BackupKeyBag.h"

#include <optional>
#include <ostream>
#include <string>

// Where the headless scanner takes an encrypted backup's password from. The password is never
// printed, and the buffers it passed through are wiped.
namespace PasswordInput {

// Longer than any password anyone types.
inline constexpr std::size_t kMaxBytes = 4096;

// The first line of the file (without its line end); none with `error` set when the file cannot
// be read.
std::optional<SecretBytes> FromFile(const std::string& path, std::string& error);
// Asks on the terminal of standard input, without echo; none when standard input is no terminal
// or nothing was typed.
std::optional<SecretBytes> FromTerminal(std::ostream& prompt);
// TORVANE_BACKUP_PASSWORD; none when it is not set.
std::optional<SecretBytes> FromEnvironment();

}  // namespace PasswordInput
