// The loudness report and the stems of a 30-minute track against the WAV export of the same track, timed in turns.
#include "BenchReport.h"
#include "NoisySounds.h"
#include "TempDir.h"

#include "audio/Export.h"
#include "audio/Loudness.h"
#include "audio/RiffFileInterface.h"
#include "audio/Stems.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <functional>
#include <vector>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

constexpr int Sounds = 24;
constexpr int32_t ThirtyMinutes = 45000;  // frames at 25 fps

// One folder serves the whole run: it is made on the first call, and sounds, exports and stems all
// go into it.
const fs::path& BenchDir() {
  static const test::TTempDir dir("korvane-report-bench");
  return dir.Root();
}

uint32_t Next(uint32_t& state) { return bench::NextRandom(state); }

std::string WriteSound(int i) { return bench::WriteNoisySound(BenchDir(), i, Sounds); }

// Places hotkey `key` at frame f in layer L when L is free over its span.
bool PlaceHotkeyAtLayerIfFree(TProject& project, int32_t f, int32_t layer, char key) {
  // The key's distance from 'A' is used as the hotkey's index, so Hotkeys must stay in key order
  // without gaps, as ThirtyMinuteRows fills it.
  const int32_t h = key - 'A';
  if (IsLayerBusy(project, f, PlacementSpan(project, h, "25"), layer)) return false;
  PlaceHotkeyAtLayer(project, f, layer, key, "25");
  return true;
}

// The export benchmark's 30-minute timeline (2,000 placements of 24 sounds, every fourth hotkey
// with envelopes), its placements spread over all ten layers, each on the next layer free.
const TProjectRows& ThirtyMinuteRows() {
  // Built once, on the first call, and then shared by all three benchmarks, so they work on the
  // same timeline.
  static const TProjectRows rows = [] {
    TProject project;
    for (int i = 0; i < Sounds; ++i) {
      THotkey h;
      h.Key = static_cast<char>('A' + i);
      h.FileName = WriteSound(i);
      // The writer's two chunks put 44 bytes before the samples, and a stereo 16-bit frame takes
      // 4. The first sound: (176444 - 44) / 4 = 44100 frames.
      h.Length = static_cast<int32_t>(fs::file_size(h.FileName) - 44) / 4;
      h.HotSpot = i * 100;
      if (i % 4 == 0) {
        for (int k = 0; k < 10; ++k) {
          h.Volume.push_back({k / 9.0, 0.5 + 0.1 * k});
          h.Pan.push_back({k / 9.0, 2.0 * (k % 2)});
        }
        h.VolumeOn = h.PanOn = 1;
      }
      project.Hotkeys.push_back(h);
    }
    project.SetFrameCount(ThirtyMinutes);
    uint32_t state = 7;
    int layer = 0;
    // Counts successes only: when all layers are busy at the drawn frame, that draw is dropped and
    // a new frame and key are drawn. The fixed seed makes every run place the same timeline.
    for (int placed = 0; placed < 2000;) {
      const int32_t frame = static_cast<int32_t>(Next(state) % ThirtyMinutes);
      const char key = static_cast<char>('A' + Next(state) % Sounds);
      for (int tried = 0; tried < LayerCount; ++tried, layer = (layer + 1) % LayerCount) {
        // A busy layer goes on through the loop's own step; a success leaves by break, which skips
        // that step, so the layer is advanced by hand below. After a full round of failures the
        // layer is back where it began.
        if (!PlaceHotkeyAtLayerIfFree(project, frame, layer, key)) continue;
        ++placed;
        layer = (layer + 1) % LayerCount;
        break;
      }
    }
    return TakeProjectRows(project);
  }();
  return rows;
}

double Seconds(const std::function<void()>& f) {
  ::sync();
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; of an even number it
// takes the upper middle one, of five the third.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void ExportOnce(const TProjectRows& rows, TTrackWatch* watch = nullptr) {
  const std::string out = (BenchDir() / "export.wav").string();
  ExportWav(rows.Hotkeys, rows.FrameCount, rows.Cells, "25", out, {}, nullptr, {}, watch);
  // The removal falls inside the caller's timing, as it does for the stems, so both sides of that
  // ratio carry it.
  fs::remove(out);
}

void MeasureOnce(const TProjectRows& rows) {
  TTrackMix mix;
  mix.Plan(rows.Hotkeys, rows.FrameCount, rows.Cells, "25");
  TLoudnessMeter meter;
  // The sink accepts the bytes and drops them, which leaves mixing and measuring as the only cost.
  mix.Mix([](const uint8_t*, size_t) { return true; }, meter);
  benchmark::DoNotOptimize(meter.Finish());
}

// Each iteration times the WAV export and then the work compared with it; the counter is the ratio
// of their medians.
void AgainstExport(benchmark::State& state, const char* ratioName, const std::function<void()>& work) {
  // Fetched before the loop, so that writing the sounds and placing the hotkeys stay out of the
  // first iteration's time.
  const TProjectRows& rows = ThirtyMinuteRows();
  std::vector<double> exports, works;
  for (auto _ : state) {
    exports.push_back(Seconds([&] { ExportOnce(rows); }));
    works.push_back(Seconds(work));
    // Only the compared work becomes the benchmark's reported time; the export shows up in the
    // counters alone.
    state.SetIterationTime(works.back());
  }
  state.counters[ratioName] = Median(works) / Median(exports);
  state.counters["export_ms"] = 1e3 * Median(exports);
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
  return 0;
}

void BM_ReportThirtyMinutes(benchmark::State& state) {
  double peak = 0;
  AgainstExport(state, "report_ratio", [&] {
    // The temporary stream closes at the end of this statement, so the reset has reached the
    // kernel before the baseline is read on the next line.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak resident size starts again from here
    const double before = StatusBytes("VmRSS");
    MeasureOnce(ThirtyMinuteRows());
    // Keeps the largest rise of all the iterations, not their median.
    peak = std::max(peak, StatusBytes("VmHWM") - before);
  });
  state.counters["peak_MiB"] = peak / (1 << 20);
}
BENCHMARK(BM_ReportThirtyMinutes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ExportWithReportThirtyMinutes(benchmark::State& state) {
  AgainstExport(state, "with_report_ratio", [] {
    // A fresh meter for each run. The export it is compared with has no watch, so a ratio of 1.10
    // means that measuring adds a tenth to the export's time.
    TLoudnessMeter meter;
    ExportOnce(ThirtyMinuteRows(), &meter);
    benchmark::DoNotOptimize(meter.Finish());
  });
}
BENCHMARK(BM_ExportWithReportThirtyMinutes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_TenStemsThirtyMinutes(benchmark::State& state) {
  const TProjectRows& rows = ThirtyMinuteRows();
  const std::vector<TStemFile> stems = StemFiles(rows.Cells, rows.FrameCount, BenchDir().string(), "bench");
  // The ratio is meant for ten stems, so any other number of files ends the benchmark before
  // anything is timed.
  if (stems.size() != LayerCount) {
    state.SkipWithError("the benchmark's timeline does not fill all ten layers");
    return;
  }
  AgainstExport(state, "stems_ratio", [&] {
    ExportStems(rows.Hotkeys, rows.FrameCount, rows.Cells, "25", stems);
    for (const TStemFile& stem : stems) fs::remove(stem.FileName);
  });
}
BENCHMARK(BM_TenStemsThirtyMinutes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void PrintRatios(const bench::TBenchFigures& figures) {
  std::printf("\n30 minutes, medians of runs in turn with the WAV export of the same track:\n");
  auto line = [&](const char* counter, const char* what, const char* goal) {
    // A benchmark left out by a filter has no counter, and its line is skipped. The names passed
    // below must match the benchmark's name, a dot and the counter set in its run.
    if (figures.HasCounter(counter)) std::printf("%-44s %5.2f x the export (goal: %s)\n", what, figures.Counter(counter), goal);
  };
  line("BM_ReportThirtyMinutes.report_ratio", "Check loudness (mix and measure, no file)", "at most 1.5 x");
  if (figures.HasCounter("BM_ReportThirtyMinutes.peak_MiB"))
    std::printf("%-44s %5.1f MiB above what it was before\n", "Check loudness, peak resident size",
                figures.Counter("BM_ReportThirtyMinutes.peak_MiB"));
  line("BM_ExportWithReportThirtyMinutes.with_report_ratio", "WAV export measured as it is written", "none");
  line("BM_TenStemsThirtyMinutes.stems_ratio", "Stems of 10 layers", "at most 3 x");
}

} // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, PrintRatios); }
