#pragma once

#include <memory>
#include <optional>
#include <vector>

class Skype;
class SqliteConnection;

// The contacts of a Skype database (main.db): those with a full name that are not blocked, by
// full name, each with its id, full name and Skype name. None when the file answers no such
// query (it is no Skype database, or none at all).
std::optional<std::vector<std::shared_ptr<Skype>>> SkypeContactsIn(const SqliteConnection& connection);
