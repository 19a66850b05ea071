#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test through CTest.
#   ./test.sh             Release build with debug info in build/
#   ./test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
set -euo pipefail
KORVANE_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$KORVANE_ROOT/scripts/setup.sh"

dir=build
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE=OFF -DBUILD_TESTING=ON -DKORVANE_BENCH=ON)
case "${1:-}" in
  "") ;;
  --sanitize) dir=build-sanitize; args=(-DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON -DBUILD_TESTING=ON -DKORVANE_BENCH=OFF) ;;
  *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac

korvane_install_packages test
korvane_build "$dir" "${args[@]}"

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
ctest --test-dir "$KORVANE_ROOT/$dir" --output-on-failure -j "$(nproc)"
