# Shared set-up for run.sh and test.sh: the one list of Debian packages and how to install them.
# Sourced, not run.

# What building and running the editor and korvane-render need.
KORVANE_RUN_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libsdl2-dev
  libsoxr-dev
  libebur128-dev
  fonts-liberation2
  fonts-dejavu-core
)
# What making the Debian package adds: the icons' drawing, CPack's file type reader, dpkg-shlibdeps.
KORVANE_PACKAGE_PACKAGES=(
  librsvg2-bin file dpkg-dev
)
# What the tests, the benchmarks and fuzzing add: test frameworks, a virtual X server, clang, and
# the checkers of the package (lintian, AppStream, desktop entries, the MIME database).
KORVANE_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  clang libclang-rt-14-dev
  "${KORVANE_PACKAGE_PACKAGES[@]}"
  lintian appstream desktop-file-utils shared-mime-info
)

# Installs only the packages that are missing, as root or through sudo:
#   korvane_install_packages run      what running needs
#   korvane_install_packages package  that and what making the Debian package adds
#   korvane_install_packages test     that and what testing and fuzzing add
korvane_install_packages() {
  local wanted=("${KORVANE_RUN_PACKAGES[@]}")
  case "${1:-test}" in
    package) wanted+=("${KORVANE_PACKAGE_PACKAGES[@]}") ;;
    test) wanted+=("${KORVANE_TEST_PACKAGES[@]}") ;;
  esac
  local missing=() pkg
  for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      as_root=(sudo)
    else
      echo "Missing packages (${missing[*]}) and no root rights or sudo to install them." >&2
      return 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q &&
    "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures and builds one build folder: korvane_build DIR [extra cmake args...]
korvane_build() {
  local dir=$1; shift
  cmake -S "$KORVANE_ROOT" -B "$KORVANE_ROOT/$dir" -G Ninja "$@" &&
    cmake --build "$KORVANE_ROOT/$dir" -j "$(nproc)"
}
