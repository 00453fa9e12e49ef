#pragma once

#include "common/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace testsupport {

// A date attribute, in Apple seconds.
struct KeychainDate {
    double appleSeconds = 0;
};
// An attribute's value: a text (UTF8String), data (OCTET STRING), a number (INTEGER) or a date
// (GeneralizedTime); in a version 2 item the property list's string, data, integer and date.
using KeychainValue = std::variant<std::string, Bytes, std::int64_t, KeychainDate>;

// One item of keychain-backup.plist as a phone writes it into an encrypted backup.
struct KeychainTestItem {
    // genp, inet, cert or keys.
    std::string table = "genp";
    std::uint32_t protectionClass = 7;
    // 3: the attributes DER-encoded; 2: a binary property list; 1 and 0 (up to iOS 4): the
    // secret (the attributes' v_Data) alone encrypted with AES-256-CBC, the other attributes in
    // the clear in the item's dictionary.
    std::uint32_t version = 3;
    // The version's top bit: the fixed IV and the header as additional authenticated data.
    bool fixedIv = false;
    std::vector<std::pair<std::string, KeychainValue>> attributes;
    // Bytes encrypted in place of the encoded attributes (a hostile item).
    std::optional<Bytes> plainText;
    enum class Fault {
        None,
        // The blob ends inside its wrapped key.
        CutShort,
        // The wrapped key's length says more than the blob holds.
        LyingKeyLength,
        // A byte of the tag changed.
        WrongTag,
        // The item key is wrapped with a key of no class of the key bag.
        StrangerKey,
        // Versions 0 and 1: the last block padded with zeros in place of PKCS#7 padding.
        BadPadding,
        // Versions 0 and 1: the cipher text ends inside a block.
        PartBlock,
    };
    Fault fault = Fault::None;
};

// The item's v_Data. Versions 0 and 1: version, class, (version 1: the wrapped key's length,)
// the item key wrapped with the class key, the secret encrypted with AES-256-CBC (a zero IV,
// PKCS#7 padding). Versions 2 and 3: version, class, wrapped-key length (little-endian), the item key wrapped
// (RFC 3394) with the class key of the test key bag (TestClassKey; the classes 9 to 12 with a key
// of the phone's own), the attributes encrypted with AES-256-GCM (an empty IV, or the fixed one)
// and the 16-byte tag. The GCM is made from OpenSSL's AES blocks and its GCM of a 12-byte IV,
// not from the reader's code.
Bytes KeychainItemBlob(const KeychainTestItem& item);

// keychain-backup.plist (binary): the arrays genp, inet, cert and keys of dictionaries holding
// each item's v_Data and a v_PersistentRef (and for versions 0 and 1 the other attributes).
Bytes KeychainBackupPlist(const std::vector<KeychainTestItem>& items);

// The attributes DER-encoded as a phone does: a SET of SEQUENCEs {UTF8String key, value},
// ordered by their encoding.
Bytes KeychainDer(const std::vector<std::pair<std::string, KeychainValue>>& attributes);

}  // namespace testsupport
