/*
 * Reads the unblocked, named contacts of a Skype database into Skype records, sorted by full name.
 */
#include "database/SkypeContacts.h"

#include "database/SqliteConnection.h"
#include "records/Skype.h"

namespace {

// A NULL fullname also fails the <> test, so only rows with a non-empty name pass.
constexpr const char* kContactsQuery =
    "SELECT id,fullname,skypename FROM Contacts WHERE fullname<>'' AND  isblocked is null ORDER BY fullname";

}  // namespace

std::optional<std::vector<std::shared_ptr<Skype>>> SkypeContactsIn(const SqliteConnection& connection) {
    auto rows = connection.executeQuery(kContactsQuery);
    if (!rows) return std::nullopt;
    std::vector<std::shared_ptr<Skype>> contacts;
    while (rows.next()) {
        auto contact = std::make_shared<Skype>();
        contact->setDisplayName(rows.stringForColumn("fullname"));
        // intForColumn keeps the low 32 bits of the stored integer, so an id of 4294967297 reads
        // as 1.
        contact->setSkypeID(rows.intForColumn("id"));
        contact->setSkypeName(rows.stringForColumn("skypename"));
        contacts.push_back(std::move(contact));
    }
    return contacts;
}
