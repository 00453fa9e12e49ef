#!/usr/bin/env bash
# Builds Torvane with warnings as errors under AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test, and checks that the benchmarks build in their optimised configuration.
# Installs whatever Debian packages are missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# On a machine short of disk (a CI runner), a stage's object files are removed once the stage has
# passed; its programs stay. Set TORVANE_KEEP_OBJECTS=1 to keep them whatever the free space.
free_mib() { df -Pm "$PWD" | awk 'NR == 2 { print $4 }'; }
prune_objects() {
  if [ "${TORVANE_KEEP_OBJECTS:-0}" != 1 ] && [ "$(free_mib)" -lt 8192 ]; then
    echo "Less than 8 GiB free: removing the object files of $1"
    find "$1" -name '*.o' -type f -delete
  fi
}

jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"
prune_objects build/dev

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"
prune_objects build/bench

if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh
fi
