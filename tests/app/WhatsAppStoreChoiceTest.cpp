/*
 * Checks which of two chat-store databases setupDataBase chooses for a record. A backup is built
 * in a temporary folder, in both flat and sharded layouts. It holds the store under Documents, in
 * the app group, in both or in neither, each as no file, an empty file or a database with
 * messages. The record gets a device info of major version 17 and the backup folder, and the
 * chosen name is then read back from WHATSAPP_DATABASE.
 */
#include "app/BackupDatabaseTable.h"
#include "records/BrimleyAppDelegate.h"

#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::BackupBuilder;
using testsupport::BackupLayout;
using testsupport::FixtureDatabase;
using testsupport::TempDir;
namespace names = BackupDatabaseNames;

struct Store {
    const char* domain;
    const char* path;
};
constexpr Store kDocuments{"AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite"};
constexpr Store kAppGroup{"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite"};

enum Holds { Nothing, Empty, Messages };

// A store of the recent model with that many messages, or an empty file.
void AddStore(BackupBuilder& backup, const Store& store, Holds holds, int messages) {
    // Nothing adds no file; Empty adds a zero-byte file that the choice must not take for a
    // database.
    if (holds == Nothing) return;
    if (holds == Empty) {
        backup.addFile(store.domain, store.path, {});
        return;
    }
    FixtureDatabase db = backup.addDatabase(store.domain, store.path, "whatsapp-chatstorage.sql");
    db.exec("PRAGMA secure_delete=OFF");
    // Each message gets its own text and a date one second after the previous one, so no two rows
    // are alike.
    for (int i = 0; i < messages; ++i)
        db.insert("ZWAMESSAGE", {{"ZTEXT", ColumnValue("m" + std::to_string(i))},
                                 {"ZFROMJID", ColumnValue("4915100000@s.whatsapp.net")},
                                 {"ZMESSAGEDATE", ColumnValue(700000000.0 + i)}});
    db.close();
}

}  // namespace

// WhatsApp has written its store in its app group since 2017; an old store under Documents
// that a backup still holds beside it is stale.
TEST(WhatsAppStoreChoice, TheAppGroupStoreWinsWhereItHoldsADatabase) {
    // An empty app-group file falls back to the Documents store, while neither store present still
    // yields the app-group name.
    const struct Case {
        const char* name;
        Holds documents;
        Holds appGroup;
        const char* chosen;
    } cases[] = {
        {"both: the app group's", Messages, Messages, names::kWhatsAppFallback},
        {"only under Documents", Messages, Nothing, names::kWhatsApp},
        {"only in the app group", Nothing, Messages, names::kWhatsAppFallback},
        {"an empty app-group file", Messages, Empty, names::kWhatsApp},
        {"neither", Nothing, Nothing, names::kWhatsAppFallback},
    };
    for (const BackupLayout layout : {BackupLayout::Flat, BackupLayout::Sharded}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir dir;
            BackupBuilder backup(dir.path() / "backup", layout);
            AddStore(backup, kDocuments, c.documents, 1);
            AddStore(backup, kAppGroup, c.appGroup, 20);
            BrimleyAppDelegate record;
            auto info = std::make_shared<DeviceInfo>();
            info->setIOSMajorVersion(17);
            record.deviceInfo.set(info);
            record.BACKUP_DIRECTORY.set(backup.folder().string());
            setupDataBase(record);
            EXPECT_EQ(record.WHATSAPP_DATABASE.get(), c.chosen);
        }
    }
    // These checks tie each expected name to the backup file name of its store path, so a chosen
    // name maps back to one store.
    EXPECT_EQ(BackupBuilder::BackupName(kAppGroup.domain, kAppGroup.path), names::kWhatsAppFallback);
    EXPECT_EQ(BackupBuilder::BackupName(kDocuments.domain, kDocuments.path), names::kWhatsApp);
}
