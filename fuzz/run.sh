#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build folder of their own and runs each for a bounded time,
# printing executions and findings. Not run by ./test.sh.
#   fuzz/run.sh [seconds per target]     default 60; also FUZZ_SECONDS
#   FUZZ_BUILD_DIR (default build-fuzz/), FUZZ_JOBS (default 2)
# Corpora grow in <build>/corpus/<target>; crashing inputs land in <build>/findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-60}}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_FUZZ=ON >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target fuzz

# Little- and big-endian fields as printf escapes.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
be16() { printf '\\x%02x\\x%02x' $(($1 >> 8 & 255)) $(($1 & 255)); }
be32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
# wav FILE TAG CHANNELS RATE BITS DATA-BYTES [BLOCK-ALIGN]: a small WAV file whose data is a ramp.
wav() {
  local file=$1 tag=$2 channels=$3 rate=$4 bits=$5 size=$6 data="" i
  for ((i = 0; i < size; i++)); do data+=$(printf '\\x%02x' $((i * 37 & 255))); done
  local align=${7:-$((channels * bits / 8))}
  printf "RIFF$(le32 $((36 + size)))WAVEfmt $(le32 16)$(le16 "$tag")$(le16 "$channels")$(le32 "$rate")$(le32 $((rate * align)))$(le16 $align)$(le16 "$bits")data$(le32 "$size")$data" >"$file"
}
# rifx FILE TAG CHANNELS RATE BITS DATA-BYTES: the same as a big-endian RIFX file.
rifx() {
  local file=$1 tag=$2 channels=$3 rate=$4 bits=$5 size=$6 data="" i
  for ((i = 0; i < size; i++)); do data+=$(printf '\\x%02x' $((i * 37 & 255))); done
  local align=$((channels * bits / 8))
  printf "RIFX$(be32 $((36 + size)))WAVEfmt $(be32 16)$(be16 "$tag")$(be16 "$channels")$(be32 "$rate")$(be32 $((rate * align)))$(be16 $align)$(be16 "$bits")data$(be32 "$size")$data" >"$file"
}
# A small project: one hotkey with a two-point envelope, a clip path, two frames with one placement.
project() {
  local cells="" i
  cells+="A$(le32 0)$(le32 0)\\x01$(le32 1)$(le64 0)$(le64 4607182418800017408)$(le32 0)\\x01\\x00"
  for ((i = 1; i < 20; i++)); do
    if [ $i -eq 10 ]; then cells+="\\x00$(le32 0)$(le32 0)\\x01$(le32 0)$(le32 0)\\x00\\x00"
    else cells+="\\x00$(le32 0)$(le32 0)\\x00$(le32 0)$(le32 0)\\x00\\x00"; fi
  done
  printf "$(le32 1)a\\x05a.wav\\x08/s/a.wav$(le32 100)$(le32 44100)$(le32 2)$(le64 0)$(le64 0)$(le64 4607182418800017408)$(le64 4607182418800017408)$(le32 0)\\x01\\x00\\x05c.avi$(le32 2)$cells" >"$1"
}
le64() { le32 $(($1 & 0xFFFFFFFF)); le32 $(($1 >> 32 & 0xFFFFFFFF)); }
# Starting files for each target: WAV files for the sound readers, a project for the project reader.
seed() {
  local dir=$1 target=$2
  mkdir -p "$dir"
  [ -n "$(ls -A "$dir")" ] && return 0
  case $target in
    fuzz_project)
      project "$dir/small.krv"
      # The same with a markers section after its frame table.
      { cat "$dir/small.krv"; printf "MRKS$(le32 28)$(le32 2)$(le32 0)$(le32 5)Intro$(le32 1)$(le32 3)a,\\x22"; } >"$dir/markers.krv"
      return 0 ;;
    fuzz_riff | fuzz_wave) ;;
    *) return 0 ;;
  esac
  wav "$dir/pcm16-stereo-44100.wav" 1 2 44100 16 32
  wav "$dir/pcm8-mono-22050.wav" 1 1 22050 8 33
  wav "$dir/pcm24-3ch-96000.wav" 1 3 96000 24 36
  wav "$dir/float32-stereo-48000.wav" 3 2 48000 32 32
  wav "$dir/float64-mono-8000.wav" 3 1 8000 64 32
  wav "$dir/pcm32-stereo-44100.wav" 1 2 44100 32 32
  wav "$dir/pcm64-stereo-44100.wav" 1 2 44100 64 64
  wav "$dir/pcm12-in-16-stereo.wav" 1 2 44100 12 32 4
  wav "$dir/pcm20-in-24-mono-48000.wav" 1 1 48000 20 30 3
  wav "$dir/pcm20-in-32-mono.wav" 1 1 44100 20 32 4
  wav "$dir/pcm5-in-8-mono.wav" 1 1 22050 5 33 1
  wav "$dir/mulaw-mono-8000.wav" 7 1 8000 8 40
  wav "$dir/alaw-stereo-44100.wav" 6 2 44100 8 40
  wav "$dir/ima-adpcm-header.wav" 17 1 8000 4 64 256
  rifx "$dir/rifx-int16-stereo.wav" 1 2 44100 16 32
  rifx "$dir/rifx-int24-mono-48000.wav" 1 1 48000 24 36
  rifx "$dir/rifx-float32-stereo.wav" 3 2 44100 32 32
  rifx "$dir/rifx-float64-mono.wav" 3 1 22050 64 32
  # Files FFmpeg decodes: FLAC, MP3, Opus, Vorbis, AIFF, M4A, ADPCM, written by its encoders.
  [ "$target" = fuzz_wave ] && { "$build/fuzz-seeds" "$dir" || echo "some seeds could not be written" >&2; }
  # An odd chunk with its pad byte, then format and data.
  printf "RIFF$(le32 40)WAVELIST$(le32 3)abc\\x00fmt $(le32 16)$(le16 1)$(le16 2)$(le32 44100)$(le32 176400)$(le16 4)$(le16 16)data$(le32 4)\\x01\\x02\\x03\\x04" >"$dir/padded.wav"
}

# AddressSanitizer keeps 256 MB of freed memory out of use by default, so allocations keep moving
# on to pages not touched lately: a third more page faults, and about 500 MB held per target. 32 MB
# still holds what the last several inputs freed, far more than one input frees, so a use after
# free within an input is still caught. Options the caller gives come later and win.
export ASAN_OPTIONS="quarantine_size_mb=32${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

mkdir -p "$build/findings"
targets=$(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
status=0
printf '\n%-14s %12s %8s  %s\n' target executions findings "log"
for target in $targets; do
  corpus="$build/corpus/$target"
  seed "$corpus" "$target"
  log="$build/$target.log"
  before=$(ls "$build/findings" | wc -l)
  "$build/$target" "$corpus" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target-" >"$log" 2>&1 || true
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  found=$(($(ls "$build/findings" | wc -l) - before))
  printf '%-14s %12s %8s  %s\n' "$target" "${runs:-?}" "$found" "$log"
  [ "$found" -eq 0 ] && [ -n "$runs" ] || status=1
done
if [ "$(ls -A "$build/findings")" ]; then
  echo "Findings (make each a regression case in tests/audio):"
  ls -1 "$build/findings" | sed "s|^|  $build/findings/|"
fi
exit $status
