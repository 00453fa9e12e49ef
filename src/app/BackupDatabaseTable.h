#pragma once

#include "database/DatabaseCatalogue.h"

class BrimleyAppDelegate;

// The backup file names of the device's databases, as the other code knows them; each is its
// file in the database catalogue (DatabaseCatalogue), which says where the phone keeps it and
// in which releases.
namespace BackupDatabaseNames {
inline constexpr const char* kSms = CatalogueName(CatalogueEntry::Messages);
inline constexpr const char* kAddressBook = CatalogueName(CatalogueEntry::AddressBook);
inline constexpr const char* kCalendar = CatalogueName(CatalogueEntry::Calendar);
inline constexpr const char* kNotes = CatalogueName(CatalogueEntry::Notes, 0);
inline constexpr const char* kCallHistoryBeforeIOS8 = CatalogueName(CatalogueEntry::CallHistory, 0);
inline constexpr const char* kCallHistory = CatalogueName(CatalogueEntry::CallHistory, 1);
inline constexpr const char* kUserDictionaryBeforeIOS5 = CatalogueName(CatalogueEntry::KeyboardDictionary, 0);
inline constexpr const char* kUserDictionary = CatalogueName(CatalogueEntry::KeyboardDictionary, 1);
inline constexpr const char* kMapHistory = CatalogueName(CatalogueEntry::MapHistory);
inline constexpr const char* kKeychain = CatalogueName(CatalogueEntry::Keychain);
inline constexpr const char* kAccounts = CatalogueName(CatalogueEntry::AccountSettings);
inline constexpr const char* kApplications = CatalogueName(CatalogueEntry::Applications);
inline constexpr const char* kAccountStore = CatalogueName(CatalogueEntry::AccountStore);
inline constexpr const char* kMapsStore = CatalogueName(CatalogueEntry::MapsStore);
inline constexpr const char* kTextReplacements = CatalogueName(CatalogueEntry::TextReplacements, 0);
inline constexpr const char* kCloudUserDictionary = CatalogueName(CatalogueEntry::TextReplacements, 1);
inline constexpr const char* kUserDictionaryStore = CatalogueName(CatalogueEntry::TextReplacements, 2);
inline constexpr const char* kUserDictionaryStoreInHome = CatalogueName(CatalogueEntry::TextReplacements, 3);
// Under Documents, and in the app group.
inline constexpr const char* kWhatsApp = CatalogueName(CatalogueEntry::WhatsApp, 0);
inline constexpr const char* kWhatsAppFallback = CatalogueName(CatalogueEntry::WhatsApp, 1);
inline constexpr const char* kWhatsAppLinkedIds = CatalogueName(CatalogueEntry::WhatsAppLinkedIds);
inline constexpr const char* kInternetHistoryBeforeIOS7 = CatalogueName(CatalogueEntry::SafariHistoryList, 1);
inline constexpr const char* kInternetHistory = CatalogueName(CatalogueEntry::SafariHistoryList, 0);
inline constexpr const char* kInternetHistoryFallback =
    CatalogueRowOf(CatalogueEntry::SafariHistoryList).standIn->hashedName;
}  // namespace BackupDatabaseNames

// Fills the record's database-name fields for the backup it describes, each as its catalogue
// row chooses: by the iOS major version of its deviceInfo (0 while none is known) and the files
// in its BACKUP_DIRECTORY (flat or sharded). Everything is chosen afresh from those inputs on
// every call.
void setupDataBase(BrimleyAppDelegate& record);
