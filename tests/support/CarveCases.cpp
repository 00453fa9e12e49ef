#include "support/CarveCases.h"

#include "support/StoredRecords.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace testsupport {

CarveCaseFile::CarveCaseFile(std::string_view domain, std::string_view relativePath, const char* schema,
                             const std::function<void(FixtureDatabase&)>& write)
    : backup(dir.path()) {
    auto db = backup.addDatabase(domain, relativePath, schema);
    db.exec("PRAGMA secure_delete=OFF");
    write(db);
    db.close();
    path = backup.pathFor(domain, relativePath);
    bytes = FileBytes(path);
}

bool BytesHold(const Bytes& bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

void LeaveCarveCase(const std::string& name, const std::filesystem::path& database, std::size_t found,
                    const std::vector<std::string>& keys) {
    const char* leaveIn = std::getenv("TORVANE_CARVE_CASES");
    if (!leaveIn) return;
    const std::filesystem::path out(leaveIn);
    std::filesystem::create_directories(out);
    std::filesystem::copy_file(database, out / (name + ".db"), std::filesystem::copy_options::overwrite_existing);
    std::ofstream list(out / (name + ".keys"));
    list << "found " << found << "\n";
    for (const std::string& key : keys) list << key << "\n";
}

}  // namespace testsupport
