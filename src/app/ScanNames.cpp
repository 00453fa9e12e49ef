#include "app/ScanNames.h"

#include "app/BackupDatabaseTable.h"
#include "common/WorkPool.h"
#include "database/PartnerNames.h"
#include "database/SqliteConnection.h"
#include "records/BrimleyAppDelegate.h"
#include "records/CallLog.h"
#include "records/Contact.h"
#include "records/Note.h"
#include "records/ScanContext.h"
#include "records/WhatsApp.h"

#include <functional>
#include <stop_token>

namespace {

// Names one kind's lists to their end, whatever stop the thread's reads would otherwise heed.
template <class Work>
std::function<void()> ToItsEnd(Work work) {
    return [work] {
        const SqliteStopScope unstoppable{std::stop_token()};
        work();
    };
}

}  // namespace

void NameScanResults(BrimleyAppDelegate& record, const ScanContext& context) {
    // Each kind is named from its own lists and database, so the kinds are named side by side.
    const std::function<void()> kinds[] = {
        ToItsEnd([&record] {
            for (const auto& contact : record.ContactContent.snapshot())
                if (contact) contact->setContactNo1Number();
        }),
        ToItsEnd([&record] {
            for (const auto* notes : {&record.DeletedNotes, &record.NotesContent})
                for (const auto& note : notes->snapshot())
                    if (note) note->setShortTitle();
        }),
        // A call gets one name everywhere: the full name of the person who holds its number, in
        // whatever form the address book stores it; without one, the name it has, else its
        // number.
        ToItsEnd([&record, &context] {
            if (record.DeletedCallLog.empty() && record.CallLogContent.empty()) return;
            const ContactFullNames people(
                context.locate(record.ADDRESSBOOK_DATABASE.get()).value_or(std::string()));
            for (const auto* calls : {&record.DeletedCallLog, &record.CallLogContent})
                for (const auto& call : calls->snapshot()) {
                    if (!call) continue;
                    if (std::string name = people.nameFor(call->Address()); !name.empty())
                        call->setContactName(std::move(name));
                    call->fillContactName();
                }
        }),
        ToItsEnd([&record, &context] {
            if (record.WhatsAppContent.empty() && record.DeletedWhatsApp.empty()) return;
            const WhatsAppPartnerNames names(
                context.locate(record.WHATSAPP_DATABASE.get()).value_or(std::string()),
                context.locate(BackupDatabaseNames::kWhatsAppLinkedIds).value_or(std::string()));
            for (const auto* messages : {&record.WhatsAppContent, &record.DeletedWhatsApp})
                for (const auto& message : messages->snapshot())
                    if (message) names.name(*message);
        }),
    };
    WorkPool::Shared().run(kinds);
}
