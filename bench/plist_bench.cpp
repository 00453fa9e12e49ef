// What the property-list reader spends on lists at the edge of its bounds: a dictionary shared
// by many references (every copy is built, its keys compared again) and many keys in one
// dictionary. Every list read here is one a device may send; each must read (or be refused) in
// well under the device listing's 1.5 s.

#include "common/PropertyListReader.h"
#include "support/HostilePlists.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void Read(benchmark::State& state, const std::string& list) {
    for (auto _ : state) {
        plist_t tree = PropertyListReader::Read(list.data(), list.size());
        benchmark::DoNotOptimize(tree);
        plist_free(tree);
    }
    state.SetLabel(std::to_string(list.size()) + " bytes");
}

// 250 keys of 127 bytes, the dictionary referenced range(0) times.
void SharedDictionary(benchmark::State& state) {
    Read(state, testsupport::SharedDictionaryBinary(static_cast<int>(state.range(0)), 250, 127));
}
BENCHMARK(SharedDictionary)->Arg(20)->Arg(130)->Arg(2000)->Unit(benchmark::kMillisecond);

// range(0) short keys of one dictionary, in libplist's own buckets or all in one.
void ManyKeys(benchmark::State& state) {
    Read(state, testsupport::DictionaryBinary(testsupport::DictionaryKeys(static_cast<int>(state.range(0)),
                                                                          state.range(1) != 0)));
}
BENCHMARK(ManyKeys)->Args({40000, 0})->Args({40000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
