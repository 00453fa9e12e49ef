// The keychain reader of encrypted backups on arbitrary bytes: the list as a property list (its
// items' blobs cut, lying about lengths, of unknown versions) and the decrypted attributes as
// DER and as a property list. It lists, names items damaged or refuses, never reads out of
// bounds, nests without bound or allocates what the bytes claim.

#include "common/KeychainBackup.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    static const UnlockedKeyBag noKeys;
    (void)KeychainBackup::Read(bytes, noKeys);
    (void)KeychainBackup::OpenItem(bytes, KeychainBackup::Kind::Password, noKeys);
    for (const std::uint32_t version : {2u, 3u}) {
        KeychainBackup::Item item;
        (void)KeychainBackup::ReadAttributes(bytes, version, item);
    }
    return 0;
}
