// The key bag parser of encrypted backups on arbitrary bytes: it refuses or parses, never reads
// out of bounds. A parsed bag with few rounds is unlocked too (with a fixed password), which
// must end with either answer.

#include "common/BackupKeyBag.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bag = BackupKeyBag::parse(std::span(data, size));
    if (!bag) return 0;
    if (bag->iterations() > 64 || bag->passcodeIterations() > 64) return 0;
    std::string password = "password";
    const auto unlocked = UnlockedKeyBag::unlock(*bag, SecretBytes::takeText(password));
    const UnlockedKeyBag none;
    const UnlockedKeyBag& keys = unlocked.ok() ? *unlocked.unlocked : none;
    std::uint8_t stored[44] = {3};
    (void)keys.unwrapStoredKey(stored);
    return 0;
}
