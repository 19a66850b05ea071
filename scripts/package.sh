#!/usr/bin/env bash
# Installs what making the Debian package needs, builds Korvane as ./run.sh does, and writes
# build/korvane_<version>_amd64.deb with CPack (the build's `package` target).
set -euo pipefail
KORVANE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KORVANE_ROOT/scripts/setup.sh"

korvane_install_packages package
# The programs only, as ./run.sh builds them; ./test.sh builds the tests into the same folder.
korvane_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKORVANE_BENCH=OFF
cmake --build "$KORVANE_ROOT/build" --target package
ls "$KORVANE_ROOT"/build/korvane_*_amd64.deb
