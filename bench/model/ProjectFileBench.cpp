// Saving and opening a 180,000-frame project against writing and reading the same bytes plainly.
#include "TempDir.h"

#include "model/FileIO.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

using namespace korvane;

namespace {

constexpr int32_t Frames = 180000;

// Two hours at 25 fps with a placement every 2 seconds, a third of them with envelopes.
const TProject& BigProject() {
  static const TProject project = [] {
    TProject p;
    for (char key : {'A', 'B', 'C'}) {
      THotkey h;
      h.Key = key;
      h.Name = std::string(1, key) + ".wav";
      h.FileName = "/sounds/" + h.Name;
      h.Length = 44100 + 22050 * (key - 'A');
      p.Hotkeys.push_back(h);
    }
    p.Hotkeys[2].Volume = {{0, 1}, {0.5, 0.2}, {1, 1}};
    p.Hotkeys[2].VolumeOn = 1;
    p.SetFrameCount(Frames);
    for (int32_t f = 0; f < Frames; f += 50) PlaceHotkey(p, f, "ABC"[(f / 50) % 3], "25");
    return p;
  }();
  return project;
}

// In a folder of this run's own, removed at exit.
std::string TempPath(const char* name) {
  static const test::TTempDir dir("korvane-model-bench");
  return dir.Path(name);
}

void PlainWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
}

void BM_SaveProject(benchmark::State& state) {
  const std::string path = TempPath("save.krv");
  for (auto _ : state) SaveProjectFile(path, BigProject(), "/clips/long.avi");
  state.counters["MB"] = std::filesystem::file_size(path) / 1e6;
  std::filesystem::remove(path);
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

void BM_WriteSameBytes(benchmark::State& state) {
  const std::string path = TempPath("write.krv");
  const std::vector<uint8_t> bytes = ProjectFileBytes(BigProject(), "/clips/long.avi");
  for (auto _ : state) PlainWrite(path, bytes);
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond);

void BM_OpenProject(benchmark::State& state) {
  const std::string path = TempPath("open.krv");
  SaveProjectFile(path, BigProject(), "/clips/long.avi");
  for (auto _ : state) {
    TProjectFileContents contents = LoadProjectFile(path);
    benchmark::DoNotOptimize(contents.Frames.data());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond);

// The baseline: the file's bytes read with one read() into a buffer already in use (a fresh
// zero-filled one would cost its page faults on top, and flatter the opening).
void BM_ReadSameBytes(benchmark::State& state) {
  const std::string path = TempPath("read.krv");
  SaveProjectFile(path, BigProject(), "/clips/long.avi");
  const size_t size = std::filesystem::file_size(path);
  std::vector<uint8_t> bytes(size, 1);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::read(fd, bytes.data(), size) != static_cast<ssize_t>(size)) std::abort();
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadSameBytes)->Unit(benchmark::kMillisecond);

} // namespace
