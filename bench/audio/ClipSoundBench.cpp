// The clip's own sound of a 30-minute clip: read into its mapped file against FFmpeg's decode alone, with peak memory; mixed under a track against a copy.
#include "BenchReport.h"

#include "audio/ClipSound.h"
#include "decode/ClipSoundDecoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

// Minutes of clip: 30 unless KORVANE_CLIP_SOUND_BENCH_MINUTES says otherwise.
int Minutes() {
  const char* text = std::getenv("KORVANE_CLIP_SOUND_BENCH_MINUTES");
  const int minutes = text ? std::atoi(text) : 30;
  return minutes > 0 ? minutes : 30;
}

// A clip of small pictures at 25 frames a second with 48 kHz stereo FLAC sound (a tone that swells
// and fades, as a sound track compresses), made once by the ffmpeg program and kept in /var/tmp.
const std::string& Clip() {
  static const std::string path = [] {
    const fs::path dir = "/var/tmp/korvane-clip-sound-bench";
    fs::create_directories(dir);
    const fs::path clip = dir / ("clip-" + std::to_string(Minutes()) + "min.mkv");
    if (!fs::exists(clip)) {
      std::fprintf(stderr, "Encoding a %d-minute clip with sound into %s (once)...\n", Minutes(), clip.c_str());
      const std::string command =
          "ffmpeg -v error -y -f lavfi -i testsrc=size=160x90:rate=25 -f lavfi -i "
          "\"aevalsrc=0.4*sin(2*PI*440*t)*sin(2*PI*0.3*t)|0.4*sin(2*PI*330*t):s=48000\" -t " +
          std::to_string(Minutes() * 60) + " -c:v mpeg4 -q:v 10 -c:a flac '" + clip.string() + ".part.mkv'";
      if (std::system(command.c_str()) != 0) return std::string();
      fs::rename(clip.string() + ".part.mkv", clip);
    }
    return clip.string();
  }();
  return path;
}

// Resident kilobytes of the process: now (VmRSS) or at most since the last reset (VmHWM).
long ResidentKb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

// Sets the high-water mark of the resident size back to the size now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_FFmpegDecodeAlone(benchmark::State& state) {
  if (Clip().empty()) {
    state.SkipWithError("needs the ffmpeg program (apt-get install ffmpeg)");
    return;
  }
  for (auto _ : state) {
    uint64_t frames = 0;
    DecodeClipSound(Clip(), [&](const TDecodedFormat&, const uint8_t* samples, size_t count, int64_t) {
      frames += count;
      benchmark::DoNotOptimize(samples);
    });
    benchmark::DoNotOptimize(frames);
  }
}

void BM_ClipSoundDecode(benchmark::State& state) {
  if (Clip().empty()) {
    state.SkipWithError("needs the ffmpeg program (apt-get install ffmpeg)");
    return;
  }
  double peakMiB = 0, frames = 0;
  for (auto _ : state) {
    const long before = ResidentKb("VmRSS:");
    ResetPeak();
    const auto sound = TClipSound::Decode(Clip(), {25, 1}, Minutes() * 60 * 25);
    peakMiB = std::max(peakMiB, double(ResidentKb("VmHWM:") - before) / 1024);
    frames = double(sound ? sound->Frames() : 0);
  }
  state.counters["PeakMiB"] = peakMiB;
  state.counters["SoundMiB"] = frames * 4 / (1 << 20);
}

// The whole clip sound mixed under a track a piece at a time, as the export and playback mix it,
// against copying the same pieces.
constexpr size_t PieceBytes = 512 * 1024;

const TClipSound& Sound() {
  static const auto sound = TClipSound::Decode(Clip(), {25, 1}, Minutes() * 60 * 25);
  return *sound;
}

void BM_CopyPieces(benchmark::State& state) {
  if (Clip().empty()) {
    state.SkipWithError("needs the ffmpeg program");
    return;
  }
  const TClipSound& sound = Sound();
  std::vector<uint8_t> piece(PieceBytes);
  const auto* bytes = reinterpret_cast<const uint8_t*>(sound.Samples());
  for (auto _ : state)
    for (uint64_t at = 0; at + PieceBytes <= sound.Frames() * 4; at += PieceBytes) {
      std::memcpy(piece.data(), bytes + at, PieceBytes);
      benchmark::DoNotOptimize(piece.data());
    }
}

void BM_MixUnderPieces(benchmark::State& state, TFrameRate trackRate, double gain) {
  if (Clip().empty()) {
    state.SkipWithError("needs the ffmpeg program");
    return;
  }
  const TClipSound& sound = Sound();
  std::vector<uint8_t> piece(PieceBytes, 0);
  const TClipSoundMix mix{std::shared_ptr<const TClipSound>(&sound, [](const TClipSound*) {}), gain};
  for (auto _ : state)
    for (uint64_t at = 0; at + PieceBytes <= sound.Frames() * 4; at += PieceBytes) {
      MixClipSoundUnder(mix, trackRate, at, piece.data(), PieceBytes);
      benchmark::DoNotOptimize(piece.data());
    }
}

BENCHMARK(BM_FFmpegDecodeAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClipSoundDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyPieces)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(BM_MixUnderPieces, AtTheClipsRate, TFrameRate{25, 1}, 1.0)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK_CAPTURE(BM_MixUnderPieces, AtTheClipsRateAndAGain, TFrameRate{25, 1}, 0.5)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);
BENCHMARK_CAPTURE(BM_MixUnderPieces, AtAnotherRate, TFrameRate{30, 1}, 1.0)->Unit(benchmark::kMillisecond)->MinTime(1);

void PrintRatios(const bench::TBenchFigures& figures) {
  std::printf("\nThe sound of a %d-minute clip (48 kHz FLAC):\n", Minutes());
  if (figures.Has("BM_ClipSoundDecode") && figures.Has("BM_FFmpegDecodeAlone"))
    std::printf("read, resampled and written to its file: %.2f x FFmpeg's decode alone (%.0f ms against %.0f ms)\n",
                figures.Time("BM_ClipSoundDecode") / figures.Time("BM_FFmpegDecodeAlone"),
                figures.Time("BM_ClipSoundDecode"), figures.Time("BM_FFmpegDecodeAlone"));
  if (figures.HasCounter("BM_ClipSoundDecode.PeakMiB"))
    std::printf("peak memory while reading: %.1f MiB for a sound of %.0f MiB\n",
                figures.Counter("BM_ClipSoundDecode.PeakMiB"), figures.Counter("BM_ClipSoundDecode.SoundMiB"));
  for (const char* rate : {"AtTheClipsRate", "AtTheClipsRateAndAGain", "AtAnotherRate"}) {
    const std::string mix = std::string("BM_MixUnderPieces/") + rate;
    if (figures.Has(mix) && figures.Has("BM_CopyPieces"))
      std::printf("mixed under a track %s: %.2f x copying the same bytes (%.1f ms against %.1f ms)\n", rate,
                  figures.Time(mix) / figures.Time("BM_CopyPieces"), figures.Time(mix), figures.Time("BM_CopyPieces"));
  }
}

} // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, PrintRatios); }
