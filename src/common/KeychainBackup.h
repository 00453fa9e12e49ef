#pragma once

#include "common/BackupKeyBag.h"
#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The keychain an encrypted backup keeps (KeychainDomain, keychain-backup.plist): a property list
// whose arrays genp (passwords), inet (internet passwords), cert (certificates) and keys (keys)
// hold one dictionary per item. An item's v_Data is a blob:
//
//   version (4 bytes, little-endian; the top bit set: a fixed IV and the header as additional
//   authenticated data), protection class (4 bytes LE), length of the wrapped key (4 bytes LE),
//   the item's own key wrapped (RFC 3394) with the class key of the backup's key bag, then the
//   item's attributes encrypted with AES-256-GCM and the 16-byte tag at the end.
//
// The IV is empty (the GCM counter starts from a zero block) unless the version's top bit asks
// for the fixed 12-byte one. Version 2 encrypts a property list of the attributes, version 3 a
// DER-encoded dictionary (a SET of SEQUENCEs of a UTF8String key and its value). Items of the
// "this device only" classes (9 to 12) are wrapped with a key that never leaves the phone: they
// are listed as locked, by their kind alone.
//
// The older items (versions 0 and 1, up to iOS 4) keep their attributes in the clear in the
// item's dictionary beside v_Data, and encrypt the secret alone: version, class, (version 1
// only: the wrapped key's length,) the 40-byte wrapped key, then the secret encrypted with
// AES-256-CBC, a zero IV and PKCS#7 padding.
//
// Everything is read in memory: nothing of the keychain is written anywhere or logged.
namespace KeychainBackup {

// Bounds of what is read. Real keychains hold a few thousand items of a few kilobytes each.
struct Limits {
    std::size_t maxItems = 1'000'000;
    std::size_t maxItemBytes = 4u << 20;
    std::size_t maxDepth = 16;
    // DER elements of one item, at every depth.
    std::size_t maxElements = 100'000;
};

enum class Kind { Password, InternetPassword, WiFi, Certificate, Key };

enum class State {
    // Decrypted: every attribute read.
    Opened,
    // Of a class whose key is the phone's own: nothing but its kind and class is known.
    Locked,
    // Its blob is cut, lies about a length, has no key in the key bag, or fails its check.
    Damaged,
};

struct Item {
    Kind kind = Kind::Password;
    State state = State::Damaged;
    // Why a damaged item could not be read, in words.
    std::string problem;
    std::uint32_t version = 0;
    std::uint32_t protectionClass = 0;
    OptString account;      // acct
    OptString service;      // svce (passwords; the network's name for Wi-Fi is the account)
    OptString server;       // srvr
    OptString protocol;     // ptcl, as its four letters ("htps")
    std::optional<std::int64_t> port;
    OptString path;
    OptString label;        // labl
    OptString accessGroup;  // agrp
    // Apple seconds (since 2001-01-01 UTC).
    std::optional<double> created;   // cdat
    std::optional<double> modified;  // mdat
    // The secret (v_Data of the decrypted attributes); none when the item has none.
    std::optional<Bytes> secret;
};

struct Result {
    std::vector<Item> items;
    // Why the list itself could not be read; empty when it was.
    std::string error;
};

// Whether a protection class is one of those bound to the phone (9 to 12).
bool IsThisDeviceOnly(std::uint32_t protectionClass);

// The items of the property list's bytes, opened with the key bag's class keys.
Result Read(std::span<const std::uint8_t> plist, const UnlockedKeyBag& keys, const Limits& limits = {});

// One item's blob, of the table's kind.
Item OpenItem(std::span<const std::uint8_t> blob, Kind kind, const UnlockedKeyBag& keys, const Limits& limits = {});

// The decrypted attributes of an item of that version (3: DER, 2: a property list) into the
// item's fields; the reason when they cannot be read, else empty.
std::string ReadAttributes(std::span<const std::uint8_t> plain, std::uint32_t version, Item& item,
                           const Limits& limits = {});

// The secret in words: the text where it is printable UTF-8, else its bytes in hexadecimal.
std::string SecretText(const Bytes& secret);

// "password", "internet password", "Wi-Fi", "certificate", "key".
const char* KindName(Kind kind);

// AES-256-GCM as the keychain uses it, with an IV of any length (empty included: the counter
// then starts from a zero block). The plain text; none when the tag does not match.
std::optional<Bytes> GcmDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                std::span<const std::uint8_t> aad, std::span<const std::uint8_t> cipher,
                                std::span<const std::uint8_t> tag);

}  // namespace KeychainBackup
