#include "database/KeychainItems.h"

#include "common/BackupFiles.h"
#include "common/KeychainBackup.h"
#include "common/PropertyList.h"
#include "common/DateUtils.h"
#include "database/DatabaseCatalogue.h"
#include "database/EncryptedBackup.h"
#include "database/QueryDates.h"

#include <openssl/crypto.h>

#include <filesystem>
#include <system_error>

namespace KeychainItems {

namespace {

// The backup name of KeychainDomain-keychain-backup.plist.
constexpr const char* kKeychainFile = CatalogueName(CatalogueEntry::Keychain);

OptString DateText(std::optional<double> appleSeconds) {
    if (!appleSeconds) return std::nullopt;
    return DisplayTextOfDate(DateUtils::DoubleToIOSDateTime(appleSeconds));
}

std::shared_ptr<KeyChain> RecordOf(KeychainBackup::Item& item) {
    auto record = std::make_shared<KeyChain>();
    record->setKind(std::string(KeychainBackup::KindName(item.kind)));
    record->setProtectionClass(item.protectionClass);
    record->setLocked(item.state == KeychainBackup::State::Locked);
    if (item.state == KeychainBackup::State::Damaged) record->setProblem(item.problem);
    record->setAcct(item.account);
    record->setSrvr(item.server);
    record->setSvce(item.service);
    record->setPtcl(item.protocol);
    if (item.port) record->setPort(std::to_string(*item.port));
    record->setPath(item.path);
    record->setLabl(item.label);
    record->setAgrp(item.accessGroup);
    record->setCdat(DateText(item.created));
    record->setMdat(DateText(item.modified));
    if (item.secret) {
        record->setSecret(KeychainBackup::SecretText(*item.secret));
        OPENSSL_cleanse(item.secret->data(), item.secret->size());
    }
    return record;
}

}  // namespace

Outcome Read(const std::string& backupFolder) {
    Outcome out;
    const OptString stored = BackupFiles::locateAsStored(backupFolder, kKeychainFile);
    if (!stored) return out;
    out.found = true;
    const auto encrypted = std::dynamic_pointer_cast<EncryptedBackup>(BackupFiles::sourceOf(backupFolder));
    if (!encrypted) {
        out.problem = "the keychain of a backup without a password is locked with the phone's own key";
        return out;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(*stored, error);
    if (error || size > PropertyListFile::kMaxBytes) {
        out.problem = error ? "the keychain cannot be read" : "the keychain is larger than is read";
        return out;
    }
    // Decrypted in memory; the plain bytes are wiped once read.
    std::optional<Bytes> plain = encrypted->readStart(kKeychainFile, static_cast<std::size_t>(size));
    if (!plain) {
        out.problem = "the keychain cannot be decrypted";
        return out;
    }
    KeychainBackup::Result result = KeychainBackup::Read(*plain, encrypted->keyBag());
    OPENSSL_cleanse(plain->data(), plain->size());
    if (!result.error.empty()) {
        out.problem = result.error;
        return out;
    }
    std::int32_t number = 0;
    for (KeychainBackup::Item& item : result.items) {
        auto record = RecordOf(item);
        record->setSlNo(++number);
        if (record->locked()) ++out.locked;
        if (record->problem()) ++out.damaged;
        out.items.push_back(std::move(record));
    }
    return out;
}

}  // namespace KeychainItems
