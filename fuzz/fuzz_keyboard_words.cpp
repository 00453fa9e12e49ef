// The reader of the keyboard's learned-word lists over fuzzed bytes: every word it gives lies in
// the input, and it reads no further than the list's bytes.

#include "app/KeyboardWords.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const std::string& word : KeyboardWords::WordsOf(bytes))
        if (word.empty() || word.size() > size || input.find(word) == std::string_view::npos) std::abort();
    return 0;
}
