#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Skype;

// The contacts of the Skype database at the path, opened read-only for this question alone
// (SkypeContactsIn). None when the file is missing, does not open or is no Skype database.
std::optional<std::vector<std::shared_ptr<Skype>>> SkypeContactsOf(const std::string& path);
