#!/usr/bin/env bash
# Makes the Debian package with CPack in a scratch folder and checks what it holds and what lintian says.
#   check-package.sh BUILD_DIR WORK_DIR VERSION EXPECTED_FILES
# Exits 77 (skipped) when a tool it needs is missing; ./test.sh installs them all.
set -euo pipefail
build=$1 work=$2 version=$3 expected=$4

for tool in cpack dpkg-deb dpkg-shlibdeps lintian appstreamcli desktop-file-validate update-mime-database readelf ldd; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (./test.sh installs it)"
    exit 77
  fi
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# The words of $1 sorted, one space apart, so that lists compare whatever their order.
sorted() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort | paste -sd' '; }

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  echo "FAIL: cpack could not make the package"
  exit 1
}
deb=$work/korvane_${version}_amd64.deb
[ -f "$deb" ] || { echo "FAIL: no $deb; cpack made: $(ls "$work")"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korvane ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"

# Exactly the expected files: none missing, nothing stray (a test program, a header, a build path).
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | sort >"$work/contents.txt"
if ! diff -u <(grep -v '^#' "$expected" | sort) "$work/contents.txt" >"$work/contents.diff"; then
  fail "the package's files differ from $(basename "$expected") (- missing, + unexpected):"
  cat "$work/contents.diff"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share

# Run-time dependencies: the package of every library the programs load, and never a -dev package.
depends=$(field Depends)
depended=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for name in $(printf '%s,%s' "$depends" "$(field Recommends)" | tr ',|' '\n\n' | awk '{print $1}'); do
  case $name in *-dev) fail "it asks for the development package $name" ;; esac
done
[ -n "$depends" ] || fail "the package depends on nothing"
for program in korvane korvane-render; do
  binary=$root/usr/bin/$program
  [ -x "$binary" ] || { fail "usr/bin/$program is missing or not executable"; continue; }
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$binary" | awk -v so="$soname" '$1 == so {print $3}')
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null || true)
    owner=${owner%%:*}
    if [ -z "$owner" ]; then
      fail "$program loads $soname ($path), which no installed package holds"
    elif ! grep -qxF "$owner" <<<"$depended"; then
      fail "$program loads $soname from $owner, which Depends does not name: $depends"
    fi
  done
done

"$root/usr/bin/korvane-render" --help >"$work/help.txt" || fail "the packaged korvane-render --help failed"

# The desktop entry opens the file it is given and names the icon and the project type.
desktop=$share/applications/korvane.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses korvane.desktop"
for line in "Exec=korvane %f" "Icon=korvane" "MimeType=application/x-korvane-project;"; do
  grep -qxF "$line" "$desktop" || fail "korvane.desktop has no line $line"
done

# The project type, as the desktop's MIME database reads it: *.krv, with its own icon.
cp -r "$share/mime" "$work/mime"
update-mime-database "$work/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log"; fail "update-mime-database refuses the package's MIME file"; }
grep -qF ':application/x-korvane-project:*.krv' "$work/mime/globs2" || fail "the MIME database does not map *.krv to application/x-korvane-project"
grep -qF 'application/x-korvane-project:application-x-korvane-project' "$work/mime/icons" || fail "the MIME database gives the project type no icon of its own"

# Both icons at every size the menus and file managers ask for, each PNG as large as its folder says.
for icon in apps/korvane mimetypes/application-x-korvane-project; do
  [ -f "$share/icons/hicolor/scalable/$icon.svg" ] || fail "no scalable $icon.svg"
  for size in 16 22 24 32 48 64 128 256; do
    png=$share/icons/hicolor/${size}x$size/$icon.png
    [ -f "$png" ] || { fail "no ${size}x$size $icon.png"; continue; }
    read -r -a ihdr < <(od -An -tu1 -j16 -N8 "$png")
    width=$(((ihdr[0] << 24) | (ihdr[1] << 16) | (ihdr[2] << 8) | ihdr[3]))
    height=$(((ihdr[4] << 24) | (ihdr[5] << 16) | (ihdr[6] << 8) | ihdr[7]))
    [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height pixels"
  done
done

# AppStream: valid for software centres, this version, the desktop entry it launches, a screenshot.
metainfo=$(ls "$share"/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate --no-net refuses $(basename "$metainfo")"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
grep -qF '<launchable type="desktop-id">korvane.desktop</launchable>' "$metainfo" || fail "the metainfo does not launch korvane.desktop"
grep -q '<screenshot type="default">' "$metainfo" || fail "the metainfo has no screenshot"

# The manual pages: every option of --help, the exit statuses, an example, this version.
page=$(zcat "$share/man/man1/korvane-render.1.gz")
# An option is documented where it heads an entry of OPTIONS (the line after a .TP there).
entries=$(sed -n '/^\.SH OPTIONS/,/^\.SH/p' <<<"$page" | awk 'tag {print; tag = 0} /^\.TP/ {tag = 1}')
for option in $(grep -oE -- '--[a-z-]+' "$work/help.txt" | sort -u); do
  grep -qF -- "${option//-/\\-}" <<<"$entries" || fail "korvane-render(1) has no entry for $option under OPTIONS"
done
# The exit statuses are the numbers of --help's paragraph that begins "Exit status".
statuses=$(sed -n '/^Exit status/,/^$/p' "$work/help.txt" | grep -oE '\b[0-9]+\b' | sort -u)
[ -n "$statuses" ] || fail "korvane-render --help names no exit status"
for status in $statuses; do
  sed -n '/^\.SH EXIT STATUS/,/^\.SH/p' <<<"$page" | grep -qx "\.B $status" || fail "korvane-render(1) does not give exit status $status"
done
for name in korvane korvane-render; do
  text=$(zcat "$share/man/man1/$name.1.gz")
  grep -q '^\.SH EXAMPLES' <<<"$text" || fail "$name(1) has no examples"
  grep -qF "\"Korvane $version\"" <<<"$text" || fail "$name(1) does not name version $version"
done

# Bash completion offers exactly the options of --help, and project files first.
completion=$share/bash-completion/completions/korvane-render
mkdir -p "$work/files/clips"
touch "$work/files/chase.krv" "$work/files/chase.wav"
offered=$(cd "$work/files" && bash -c '
  source "$1"
  offer() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _korvane_render; echo "${COMPREPLY[*]}"; }
  offer korvane-render -
  offer korvane-render ""
  offer korvane-render chase.krv ""
  offer korvane-render chase.krv --fps ""' _ "$completion") || fail "the completion script failed"
mapfile -t offered <<<"$offered"
options=$(sorted "$(grep -oE -- '--[a-z-]+' "$work/help.txt" | sort -u | paste -sd' ')")
[ "$(sorted "${offered[0]:-}")" = "$options" ] ||
  fail "completion of - offers '${offered[0]:-}', --help lists $options"
[ "$(sorted "${offered[1]:-}")" = "chase.krv clips" ] || fail "completion of the project offers '${offered[1]:-}'"
[ "$(sorted "${offered[2]:-}")" = "chase.krv chase.wav clips" ] || fail "completion of the output offers '${offered[2]:-}'"
[ -z "${offered[3]:-}" ] || fail "completion of --fps's value offers '${offered[3]}'"

# The copyright file in Debian's machine-readable form, and the changelog of this version.
head -n1 "$share/doc/korvane/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in Debian's machine-readable form"
zcat "$share/doc/korvane/changelog.gz" | head -n1 | grep -qF "korvane ($version)" || fail "the changelog's last entry is not $version"

# lintian: no error and no warning; informational tags are printed for the reader.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports errors or warnings (above)"

if [ "$failures" -gt 0 ]; then
  echo "$deb: the faults above"
  exit 1
fi
echo "$deb: contents, dependencies, desktop entry, file type, icons, metainfo, manual pages, completion and lintian as expected"
