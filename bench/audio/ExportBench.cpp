// The WAV export of a 30-minute timeline against its I/O floor, and per placement beside FFmpeg's adelay+amix.
#include "audio/Export.h"
#include "audio/RiffRWInt.h"
#include "model/FileIO.h"
#include "model/Timeline.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

constexpr int32_t Frames = 45000;  // 30 minutes at 25 fps
constexpr int Placements = 2000;
constexpr int Sounds = 20;

// Never destroyed, so that the clean-up at exit can still name it.
const fs::path& BenchDir() {
  static const fs::path* dir = [] {
    auto* d = new fs::path(fs::temp_directory_path() / ("korvane-export-bench-" + std::to_string(::getpid())));
    fs::create_directories(*d);
    std::atexit([] { fs::remove_all(BenchDir()); });
    return d;
  }();
  return *dir;
}

uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Sound i lasts 1 to 3 seconds: a noisy tone written through the RIFF writer.
std::string WriteSound(int i) {
  const std::string path = (BenchDir() / ("sound" + std::to_string(i) + ".wav")).string();
  auto riff = CreateRiffRW();
  riff->SetRiffType(MakeChunkType("WAVE"));
  const uint8_t fmt[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
  riff->AddChunk(MakeChunkType("fmt ")).Write(fmt, sizeof fmt);
  TMemoryStream& data = riff->AddChunk(MakeChunkType("data"));
  const size_t frames = 44100 + static_cast<size_t>(i) * 88200 / (Sounds - 1);
  data.SetSize(frames * 4);
  uint32_t state = static_cast<uint32_t>(i) + 1;
  for (size_t k = 0; k < frames * 2; ++k) {
    const int16_t s = static_cast<int16_t>(static_cast<int32_t>(Next(state) % 16000) - 8000);
    std::memcpy(&data.Bytes[2 * k], &s, 2);
  }
  riff->SaveToFile(path);
  return path;
}

struct TBenchProject {
  TProject Project;
  std::vector<std::string> SoundFiles;
  std::vector<std::pair<int32_t, int>> PlacedAt;  // frame, sound
};

const TBenchProject& BenchProject() {
  static const TBenchProject bench = [] {
    TBenchProject b;
    for (int i = 0; i < Sounds; ++i) {
      thotkey h;
      h.Key = static_cast<char>('A' + i);
      h.FileName = WriteSound(i);
      h.Length = static_cast<int32_t>(fs::file_size(h.FileName) - 44) / 4;
      h.HotSpot = i * 100;
      if (i % 4 == 0) {  // some hotkeys carry 10-point envelopes into their placements
        for (int k = 0; k < 10; ++k) {
          h.Volume.push_back({k / 9.0, 0.5 + 0.1 * k});
          h.Pan.push_back({k / 9.0, 2.0 * (k % 2)});
        }
        h.VolumeOn = h.PanOn = 1;
      }
      b.SoundFiles.push_back(h.FileName);
      b.Project.Hotkeys.push_back(h);
    }
    b.Project.SetFrameCount(Frames);
    uint32_t state = 7;
    for (int placed = 0; placed < Placements;) {
      const int32_t frame = static_cast<int32_t>(Next(state) % Frames);
      const int sound = static_cast<int>(Next(state) % Sounds);
      const tframe before = b.Project.Frames[static_cast<size_t>(frame)];
      PlaceHotkey(b.Project, frame, static_cast<char>('A' + sound), "25");
      if (!(b.Project.Frames[static_cast<size_t>(frame)] == before)) {
        b.PlacedAt.emplace_back(frame, sound);
        ++placed;
      }
    }
    return b;
  }();
  return bench;
}

void BM_ExportThirtyMinutes(benchmark::State& state) {
  const TBenchProject& b = BenchProject();
  const std::string out = (BenchDir() / "export.wav").string();
  for (auto _ : state) ExportWav(b.Project, "25", out);
  state.counters["MB"] = fs::file_size(out) / 1e6;
  state.counters["s_per_placement"] =
      benchmark::Counter(Placements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExportThirtyMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: writing as many bytes as the export writes, plus reading each distinct sound once.
void BM_IoFloor(benchmark::State& state) {
  const TBenchProject& b = BenchProject();
  const size_t outputBytes = 46 + size_t{Frames} * 176400 / 25 + 3 * 176400;
  const std::vector<uint8_t> output(outputBytes, 1);
  const std::string out = (BenchDir() / "floor.wav").string();
  for (auto _ : state) {
    for (const std::string& sound : b.SoundFiles) {
      TFileBytes bytes = ReadWholeFile(sound);
      benchmark::DoNotOptimize(bytes.data());
    }
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, output.data(), output.size()) != static_cast<ssize_t>(output.size())) std::abort();
    ::close(fd);
  }
}
BENCHMARK(BM_IoFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// FFmpeg mixing the first N placements with adelay and amix: seconds per placement, for comparison.
void BM_FfmpegAdelayAmix(benchmark::State& state) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
    state.SkipWithError("ffmpeg is not installed (apt-get install ffmpeg)");
    return;
  }
  const TBenchProject& b = BenchProject();
  const int n = static_cast<int>(state.range(0));
  std::string inputs, filters, mix;
  for (int i = 0; i < n; ++i) {
    const auto [frame, sound] = b.PlacedAt[static_cast<size_t>(i)];
    inputs += " -i '" + b.SoundFiles[static_cast<size_t>(sound)] + "'";
    const long ms = frame * 40L;
    filters += "[" + std::to_string(i) + ":a]adelay=" + std::to_string(ms) + "|" + std::to_string(ms) + "[d" +
               std::to_string(i) + "];";
    mix += "[d" + std::to_string(i) + "]";
  }
  const std::string command = "ffmpeg -v error -y" + inputs + " -filter_complex '" + filters + mix +
                              "amix=inputs=" + std::to_string(n) + ":normalize=0' -c:a pcm_s16le '" +
                              (BenchDir() / "ffmpeg.wav").string() + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  state.counters["s_per_placement"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FfmpegAdelayAmix)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
