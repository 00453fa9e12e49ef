/*
 * Checks that the path holds a file, opens it read-only for this one call and reads the Skype
 * contacts from it.
 */
#include "app/SkypeDatabase.h"

#include "common/FileUtils.h"
#include "database/SkypeContacts.h"
#include "database/SqliteConnection.h"

std::optional<std::vector<std::shared_ptr<Skype>>> SkypeContactsOf(const std::string& path) {
    if (!FileUtils::fileExistsAtPath(path)) return std::nullopt;
    const auto connection = SqliteConnection::OpenReadOnly(path);
    if (!connection || !connection->isOpen()) return std::nullopt;
    return SkypeContactsIn(*connection);
}
