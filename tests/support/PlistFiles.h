#pragma once

// Property lists written as a phone keeps them, for the tests of the readers of plist files.

#include "common/Types.h"

#include <plist/plist.h>

#include <filesystem>
#include <string>

namespace testsupport {

// The bytes of `root` as a binary or an XML property list; `root` stays the caller's.
Bytes EncodedPlist(plist_t root, bool binary);

// Writes `bytes` to `folder`/`name`, replacing what was there, and gives the file's path.
std::string WriteBytes(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes);

}  // namespace testsupport
