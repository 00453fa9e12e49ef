// The reader of the account settings of the older releases over fuzzed property lists: every
// account it lists shows one of its fields, read only from the keys of its table.

#include "database/AccountSettingsList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& account : AccountSettingsList::FromBytes(Bytes(data, data + size)))
        if (!account || (!account->Username() && !account->AccountDescription() && !account->ClassName() &&
                         !account->Hostname()))
            std::abort();
    return 0;
}
