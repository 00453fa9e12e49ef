#pragma once

#include "common/Types.h"
#include "records/DynamicDictionary.h"
#include "records/ScanContext.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The words the keyboard learned from the user's typing, from its learned-word lists of the
// backup. Where each release keeps them (KeyboardDomain, older backups HomeDomain):
//
//   releases        file                                           header
//   older releases  Library/Keyboard/dynamic-text.dat,             "DynamicDictionary-<n>"
//                   Library/Keyboard/<language>-dynamic-text.dat
//   later releases  Library/Keyboard/<language>-dynamic.lm/        "DynamicDictionary-<n>"
//                   dynamic-lexicon.dat                            (9 in iOS 12 to 17 files)
//
// After the header the file holds the words as texts ended by a zero byte, each with binary
// counts and times beside it. A word is taken as the run of letters, digits and apostrophes
// that ends at a zero byte (the bytes before it are those counts), of three characters or more
// (shorter runs are as often bytes of the counts) and with a letter in it; each word is listed
// once, in file order. The language lists are
// found by the backup's file list (Manifest.db or Manifest.mbdb), else under the names of the
// lists of English; a file that is missing adds nothing, a damaged one what can be read of it.
class KeyboardWords {
public:
    // The learned words of one list file's bytes.
    static std::vector<std::string> WordsOf(std::span<const std::uint8_t> bytes);
    // The learned words of every list the backup holds, numbered from 1.
    static std::vector<std::shared_ptr<DynamicDictionary>> Read(const ScanContext& context);
    // The backup names (SHA-1 of "domain-relativePath") of the lists the backup's file list
    // names; none where the backup has no readable file list.
    static std::vector<std::string> ListFiles(const std::string& backupFolder);
    // Larger files are read only this far.
    static constexpr std::int32_t kMaxFileBytes = 16 * 1024 * 1024;
};
