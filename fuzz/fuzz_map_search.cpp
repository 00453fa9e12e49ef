// The map searches' readers over a fuzzed store: the bytes are written as a database file and
// read as a scan reads the maps' history, its live rows with SQL and its deleted ones carved,
// and read as the history list of the older releases (a property list).

#include "database/MapHistoryList.h"
#include "database/MapSearchLayout.h"
#include "database/SqliteConnection.h"
#include "services/MapSearchRecoverer.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& Path() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-maps-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern + "/MapsSync_0.0.1";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(Path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (auto connection = SqliteConnection::OpenReadOnly(Path()))
        for (const auto& search : MapSearchLayout::ReadSearches(*connection))
            if (!search) std::abort();
    for (const auto& search : MapSearchRecoverer::Carve(Path(), {}))
        if (!search) std::abort();
    for (const auto& search : MapHistoryList::FromBytes(Bytes(data, data + size)))
        if (!search || (!search->Query() && !search->Latitude())) std::abort();
    return 0;
}
