// The WAV export of a 30-minute and a 2-hour timeline: time against the I/O floor, peak memory, and per placement beside FFmpeg.
#include "NoisySounds.h"
#include "TempDir.h"

#include "audio/Export.h"
#include "audio/RiffFileInterface.h"
#include "model/FileIO.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

constexpr int Sounds = 24;
constexpr int32_t ThirtyMinutes = 45000;  // frames at 25 fps
constexpr int32_t TwoHours = 180000;

const fs::path& BenchDir() {
  static const test::TTempDir dir("korvane-export-bench");
  return dir.Root();
}

uint32_t Next(uint32_t& state) { return bench::NextRandom(state); }

std::string WriteSound(int i) { return bench::WriteNoisySound(BenchDir(), i, Sounds); }

// 24 sounds of 1 to 3 s on a timeline at 25 fps, one placement per 22.5 frames (2,000 in 30
// minutes); every fourth hotkey carries 10-point volume and pan envelopes into its placements.
// With ownEnvelopes each of those placements gets envelopes of its own (one volume point moved a
// little), the worst case for the export, which can then shape no sound once for several.
struct TBenchProject {
  TProject Project;
  std::vector<std::string> SoundFiles;
  std::vector<std::pair<int32_t, int>> PlacedAt;  // frame, sound
  std::string ProjectFile;
};

TBenchProject MakeProject(int32_t frames, const char* name, bool ownEnvelopes = false) {
  TBenchProject b;
  for (int i = 0; i < Sounds; ++i) {
    THotkey h;
    h.Key = static_cast<char>('A' + i);
    h.FileName = (BenchDir() / ("sound" + std::to_string(i) + ".wav")).string();
    if (!fs::exists(h.FileName)) WriteSound(i);
    h.Length = static_cast<int32_t>(fs::file_size(h.FileName) - 44) / 4;
    h.HotSpot = i * 100;
    if (i % 4 == 0) {
      for (int k = 0; k < 10; ++k) {
        h.Volume.push_back({k / 9.0, 0.5 + 0.1 * k});
        h.Pan.push_back({k / 9.0, 2.0 * (k % 2)});
      }
      h.VolumeOn = h.PanOn = 1;
    }
    b.SoundFiles.push_back(h.FileName);
    b.Project.Hotkeys.push_back(h);
  }
  b.Project.SetFrameCount(frames);
  const int placements = static_cast<int>(int64_t{frames} * 2000 / ThirtyMinutes);
  uint32_t state = 7;
  for (int placed = 0; placed < placements;) {
    const int32_t frame = static_cast<int32_t>(Next(state) % static_cast<uint32_t>(frames));
    const int sound = static_cast<int>(Next(state) % Sounds);
    const TFrameRow before = b.Project.Frames[static_cast<size_t>(frame)];
    PlaceHotkey(b.Project, frame, static_cast<char>('A' + sound), "25");
    if (!(b.Project.Frames[static_cast<size_t>(frame)] == before)) {
      b.PlacedAt.emplace_back(frame, sound);
      ++placed;
    }
  }
  if (ownEnvelopes) {
    int serial = 0;
    for (TFrameRow& frame : b.Project.Frames)
      for (TCell& cell : frame)
        if (cell.Key != 0 && cell.VolumeOn) cell.Volume.begin()[0].Y += 1e-6 * ++serial;
  }
  b.ProjectFile = (BenchDir() / name).string();
  SaveProjectFile(b.ProjectFile, b.Project, "");
  return b;
}

const TBenchProject& ThirtyMinuteProject() {
  static const TBenchProject project = MakeProject(ThirtyMinutes, "thirty.krv");
  return project;
}
const TBenchProject& ThirtyMinuteOwnEnvelopesProject() {
  static const TBenchProject project = MakeProject(ThirtyMinutes, "thirty-own.krv", true);
  return project;
}
const TBenchProject& TwoHourProject() {
  static const TBenchProject project = MakeProject(TwoHours, "two-hours.krv");
  return project;
}

size_t OutputBytes(const TBenchProject& b) {
  return 46 + size_t(b.Project.FrameCount()) * 176400 / 25 + 3 * 176400;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Processor time of the whole process (every thread, user and kernel), in seconds.
double ProcessorSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Real and processor seconds of one call.
struct TTimes {
  double Real = 0, Processor = 0;
};

template <typename F>
TTimes TimesOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  const double processor = ProcessorSeconds();
  f();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          ProcessorSeconds() - processor};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The floor of the export's work: reading each distinct sound once and writing as many bytes as
// the export writes, from `output` over and over: the whole output in one call from memory already
// touched, or a piece that stays in the processor's cache, the fastest way to write that many bytes.
void WriteFloor(const TBenchProject& b, const std::vector<uint8_t>& output, const std::string& out) {
  for (const std::string& sound : b.SoundFiles) {
    TFileBytes bytes = ReadWholeFile(sound);
    benchmark::DoNotOptimize(bytes.data());
  }
  const size_t outputBytes = OutputBytes(b);
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < outputBytes;) {
    const size_t size = std::min(output.size(), outputBytes - done);
    if (WriteAll(fd, output.data(), size) != size) std::abort();
    done += size;
  }
  ::close(fd);
}

// The export in this process with its private sound cache, as korvane-render runs it, timed in
// turns with its two floors, each run after the disk has caught up with the one before: on a
// shared machine, only runs made under the same load compare. The counters are medians:
// floor_ratio against the whole-output floor, piece_floor_ratio against the floor in pieces, in
// real time, and cpu_floor_ratio the processor time of all threads against the floor in pieces'
// (what the work costs, whatever else the machine is doing). peak_MiB is how far the resident size
// rose above what it was before the export.
void ExportAgainstFloors(benchmark::State& state, const TBenchProject& b, int mixThreads) {
  const std::string out = (BenchDir() / "export.wav").string();
  const std::vector<uint8_t> whole(OutputBytes(b), 1), piece(TExportTuning{}.ChunkBytes, 1);
  TExportTuning tuning;
  tuning.MixThreads = mixThreads;
  std::vector<double> exports, floors, pieceFloors, exportProcessor, pieceFloorProcessor;
  double peak = 0;
  for (auto _ : state) {
    ::sync();
    floors.push_back(TimesOf([&] { WriteFloor(b, whole, out); }).Real);
    fs::remove(out);
    ::sync();
    const TTimes pieceFloor = TimesOf([&] { WriteFloor(b, piece, out); });
    pieceFloors.push_back(pieceFloor.Real);
    pieceFloorProcessor.push_back(pieceFloor.Processor);
    fs::remove(out);
    ::sync();
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak resident size starts again from here
    const double before = StatusBytes("VmRSS");
    const TTimes exported = TimesOf([&] { ExportWav(b.Project, "25", out, {}, nullptr, tuning); });
    exports.push_back(exported.Real);
    exportProcessor.push_back(exported.Processor);
    peak = std::max(peak, StatusBytes("VmHWM") - before);
    fs::remove(out);
    state.SetIterationTime(exports.back());
  }
  state.counters["MB"] = double(OutputBytes(b)) / 1e6;
  state.counters["floor_ratio"] = Median(exports) / Median(floors);
  state.counters["piece_floor_ratio"] = Median(exports) / Median(pieceFloors);
  state.counters["cpu_floor_ratio"] = Median(exportProcessor) / Median(pieceFloorProcessor);
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["s_per_placement"] = Median(exports) / double(b.PlacedAt.size());
  state.counters["cpu_ms"] = 1e3 * Median(exportProcessor);
  state.counters["floor_cpu_ms"] = 1e3 * Median(pieceFloorProcessor);
  state.counters["floor_ms"] = 1e3 * Median(floors);
}

void BM_ExportThirtyMinutes(benchmark::State& state) { ExportAgainstFloors(state, ThirtyMinuteProject(), -1); }
BENCHMARK(BM_ExportThirtyMinutes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_ExportThirtyMinutesOnOneCore(benchmark::State& state) { ExportAgainstFloors(state, ThirtyMinuteProject(), 0); }
BENCHMARK(BM_ExportThirtyMinutesOnOneCore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_ExportThirtyMinutesTwoMixers(benchmark::State& state) { ExportAgainstFloors(state, ThirtyMinuteProject(), 2); }
BENCHMARK(BM_ExportThirtyMinutesTwoMixers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_ExportThirtyMinutesOwnEnvelopes(benchmark::State& state) {
  ExportAgainstFloors(state, ThirtyMinuteOwnEnvelopesProject(), -1);
}
BENCHMARK(BM_ExportThirtyMinutesOwnEnvelopes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_ExportTwoHours(benchmark::State& state) { ExportAgainstFloors(state, TwoHourProject(), -1); }
BENCHMARK(BM_ExportTwoHours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The real korvane-render on the saved project, as a user runs it: its time and its whole peak
// resident size (the project's own frame table and file included). It is started through this
// program's --peak-of, a small process of its own, because a child started from this large one
// would be charged with this one's peak. With fpsText "0" it stops with an error right after
// opening the project: the peak of the opening alone.
void RunRenderer(benchmark::State& state, const TBenchProject& b, const char* fpsText, int expectedStatus) {
  const std::string out = (BenchDir() / "render.wav").string();
  const std::string command = "'/proc/" + std::to_string(::getpid()) + "/exe' --peak-of '" KORVANE_RENDER "' '" +
                              b.ProjectFile + "' '" + out + "' --frames " +
                              std::to_string(b.Project.FrameCount()) + " --fps " + fpsText + " 2>/dev/null";
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ::sync();
    state.ResumeTiming();
    FILE* child = ::popen(command.c_str(), "r");
    double bytes = 0;
    const bool read = child && std::fscanf(child, "%lf", &bytes) == 1;
    const int status = child ? ::pclose(child) : -1;
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus) {
      state.SkipWithError("korvane-render did not run as expected");
      return;
    }
    peak = std::max(peak, bytes);
  }
  state.counters["peak_MiB"] = peak / (1 << 20);
  fs::remove(out);
}
void BM_RenderThirtyMinutes(benchmark::State& state) { RunRenderer(state, ThirtyMinuteProject(), "25", 0); }
BENCHMARK(BM_RenderThirtyMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
void BM_RenderTwoHours(benchmark::State& state) { RunRenderer(state, TwoHourProject(), "25", 0); }
BENCHMARK(BM_RenderTwoHours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_RenderTwoHoursOpeningOnly(benchmark::State& state) { RunRenderer(state, TwoHourProject(), "0", 1); }
BENCHMARK(BM_RenderTwoHoursOpeningOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// FFmpeg mixing the first N placements with adelay and amix: seconds per placement, for comparison.
void BM_FfmpegAdelayAmix(benchmark::State& state) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
    state.SkipWithError("ffmpeg is not installed (apt-get install ffmpeg)");
    return;
  }
  const TBenchProject& b = ThirtyMinuteProject();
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

// "--peak-of PROGRAM ARGS...": runs the program and prints its peak resident size in bytes.
int PrintPeakOf(char** argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return 1;
  std::printf("%.0f\n", double(usage.ru_maxrss) * 1024);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
