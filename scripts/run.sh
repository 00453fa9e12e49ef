#!/usr/bin/env bash
# Installs whatever Debian packages are missing, builds Torvane's release configuration and
# writes the demo backup (a generated iOS 9 backup with existing and deleted records of every
# data type). With a display (DISPLAY or WAYLAND_DISPLAY set) it opens the Torvane window on
# the demo backup; without one it scans the backup with the headless front end and exports
# everything it finds.
#
#   RUN_BUILD_DIR  build folder (default build/release, the preset's)
#   RUN_DEMO_IOS   the iOS release of the demo backup: 9 (default) or 18, the backup of an
#                  iPhone of today (HEIC photos, messages kept in attributedBody, Recently
#                  Deleted items); `./scripts/run.sh --ios 18` says the same
#
# The backup is written to $RUN_BUILD_DIR/demo-backup (demo-backup-ios18), the headless export
# to $RUN_BUILD_DIR/demo-export (demo-export-ios18).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${RUN_BUILD_DIR:-$root/build/release}
ios=${RUN_DEMO_IOS:-9}
if [ "${1:-}" = "--ios" ] && [ -n "${2:-}" ]; then ios=$2; fi
case "$ios" in
  9) demo=$build/demo-backup; export_dir=$build/demo-export ;;
  18) demo=$build/demo-backup-ios18; export_dir=$build/demo-export-ios18 ;;
  *) echo "run.sh: the demo backup is of iOS 9 or 18, not $ios" >&2; exit 2 ;;
esac

bash "$root/scripts/setup.sh"

(cd "$root" && cmake --preset release -B "$build" >/dev/null)
cmake --build "$build" -j "$(nproc)"

"$build/tools/torvane-demo-backup" "$demo" --ios "$ios"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/src/ui/torvane" "$demo"
fi
"$build/src/app/torvane-scan" "$demo" --export "$export_dir"
