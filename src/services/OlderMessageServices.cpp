#include "services/OlderMessageServices.h"

#include "common/OnceEvent.h"
#include "database/SqliteConnection.h"
#include "services/MessageRecoverers.h"
#include "services/SignatureFit.h"

void messageServicesIOS5_6::RecoverFromIOSBackup(const ScanContext& context) {
    RecoverDeletedMessages(context);
    if (context.cancelled()) return;
    openOwnDatabase(ConnectionStringfromDevice(context));
    // The groups' partners are gathered as the layout has them; nothing else reads them.
    GroupContactsInDB();
    dbUtils.reset();
}

std::unique_ptr<AbstractSqLiteRecovery> messageServicesIOS5_6::GetRecoveryObject(
    const ScanContext& context) {
    return std::make_unique<MessagesIOS5_6SQLiteRecovery>(context);
}

void messageServicesIOS4::RecoverFromIOSBackup(const ScanContext& context) {
    openOwnDatabase(ConnectionStringfromDevice(context));
    GroupContactsInDB();
    dbUtils.reset();
    RecoverDeletedMessages(context);
}

std::unique_ptr<AbstractSqLiteRecovery> messageServicesIOS4::GetRecoveryObject(
    const ScanContext& context) {
    return std::make_unique<MessagesIOS4SQLiteRecovery>(context);
}

messageServicesForBackup::messageServicesForBackup() = default;

messageServicesForBackup::~messageServicesForBackup() = default;

void messageServicesForBackup::RecoverFromIOSBackup(const ScanContext& context) {
    const OptString path = ConnectionString(context);
    const std::shared_ptr<SqliteConnection> database =
        path ? SqliteConnection::OpenReadOnly(*path) : nullptr;
    lastLayout_ = MessageLayoutOf(database.get(), context.iOSMajorVersion()).layout;
    // What keeps the file from being searched is noted once the scan's database check, which
    // runs beside the walks and names a damaged file first, has ended (it ends before the live
    // reads do; they end on every way out of the scan's live step).
    const auto noteUnsearched = [&] {
        if (context.liveRowsListed) context.liveRowsListed->wait(std::stop_token());
        if (path)
            NoteUnsearchedLayout(context, DatabaseRole::Messages, _SqliteDbName.value_or(""), *path,
                                 {"HomeDomain", "sms.db", "MESSAGE", "message"});
    };
    // The chats layout's walks run beside the live reads, its decisions waiting for the live
    // rows; the older layouts are carved once the live rows are read, as a whole.
    if (lastLayout_ != MessageLayout::Chats) {
        noteUnsearched();
        if (!context.awaitLiveRows()) return;
    }
    switch (lastLayout_) {
        case MessageLayout::Chats:
            messageServicesIOS7_8::RecoverFromIOSBackup(context);
            noteUnsearched();
            return;
        case MessageLayout::GroupsIOS5:
            if (!iOS5_) iOS5_ = std::make_unique<messageServicesIOS5_6>();
            iOS5_->RecoverFromIOSBackup(context);
            retrieved = iOS5_->retrieved.load();
            recovered = iOS5_->recovered.load();
            return;
        case MessageLayout::GroupsIOS4:
            if (!iOS4_) iOS4_ = std::make_unique<messageServicesIOS4>();
            iOS4_->retrieved = 0;
            iOS4_->recovered = 0;
            iOS4_->RecoverFromIOSBackup(context);
            // That service reads the groups only; its message recoverer carves the deleted
            // messages of the layout.
            if (!context.cancelled()) iOS4_->MessageServices::RecoverDeletedMessages(context);
            retrieved = iOS4_->retrieved.load();
            recovered = iOS4_->recovered.load();
            return;
    }
}

void messageServicesForBackup::releaseResults() {
    messageServicesIOS7_8::releaseResults();
    if (iOS5_) iOS5_->releaseResults();
    if (iOS4_) iOS4_->releaseResults();
}
