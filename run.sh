#!/usr/bin/env bash
# Installs what the build needs, builds Korvane in Release with debug info, and starts the editor.
set -euo pipefail
KORVANE_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$KORVANE_ROOT/scripts/setup.sh"

korvane_install_packages run
# Only what the editor needs: the tests and benchmarks are built by ./test.sh.
korvane_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKORVANE_BENCH=OFF

editor="$KORVANE_ROOT/build/korvane"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Run the editor under a virtual X server, for example:" >&2
  echo "  xvfb-run -a $editor" >&2
  exit 1
fi
exec "$editor" "$@"
