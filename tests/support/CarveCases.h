#pragma once

#include "common/Types.h"
#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Pieces of the tests that run a table of carving cases, each a database written and deleted
// from as a phone does, against what the file's bytes still hold.
namespace testsupport {

// A case's database alone in a backup folder of its own: a file of the schema at the device
// path, written by `write` with secure delete off (deleted rows stay in the file's free space as
// on a phone), closed, and its bytes as it was left.
struct CarveCaseFile {
    CarveCaseFile(std::string_view domain, std::string_view relativePath, const char* schema,
                  const std::function<void(FixtureDatabase&)>& write);
    TempDir dir;
    BackupBuilder backup;
    std::filesystem::path path;
    Bytes bytes;
};

// Whether the bytes hold the text anywhere: whether a row's key survived in the file.
bool BytesHold(const Bytes& bytes, std::string_view text);

// A text of the basic plane, given in UTF-8, as a file that keeps its texts in UTF-16 holds it.
std::string Utf16(const std::string& text, bool littleEndian);

// The freelist leaf pages of a database file's bytes, read from its header and trunk pages.
std::set<std::int64_t> FreeLeaves(const Bytes& file);

// Where the environment's TORVANE_CARVE_CASES names a folder, leaves a case there to be looked
// at: its database as <name>.db, and <name>.keys with a line "found N" (how many of the rows the
// bytes still hold were listed) followed by the keys of those rows, one a line. Elsewhere nothing.
void LeaveCarveCase(const std::string& name, const std::filesystem::path& database, std::size_t found,
                    const std::vector<std::string>& keys);

}  // namespace testsupport
