// The document's history on a two-hour project: undo and redo of "Clear timeline", a letter placed and undone.
#include "BenchReport.h"

#include "document/Document.h"
#include "model/Errors.h"
#include "model/ProjectFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <random>

using namespace korvane;

namespace {

constexpr int32_t TwoHours = 180000;  // frames at 25 fps

// 2,000 placements of 20 hotkeys of 1 to 3 seconds, over every layer; a tenth with own envelopes.
TProjectFileContents TwoHourProject() {
  TProject project;
  for (int i = 0; i < 20; ++i) {
    THotkey h;
    h.Key = static_cast<char>('A' + i);
    h.FileName = "/nowhere/" + std::to_string(i) + ".wav";
    h.Length = 44100 * (1 + i % 3);
    if (i % 10 == 0) {
      h.Volume = {{0, 1}, {0.5, 0.3}, {1, 1}};
      h.VolumeOn = 1;
    }
    project.Hotkeys.push_back(h);
  }
  project.SetFrameCount(TwoHours);
  std::mt19937 random(7);
  for (int n = 0; n < 2000; ++n)
    PlaceHotkey(project, static_cast<int32_t>(random() % TwoHours), static_cast<char>('A' + random() % 20), "25");
  TProjectFileContents contents;
  contents.Hotkeys = std::move(project.Hotkeys);
  contents.Frames = std::move(project.Frames);
  return contents;
}

// A document holding the project, its table kept at two hours (there is no clip to size it).
std::unique_ptr<TDocument> OpenedDocument() {
  auto document = std::make_unique<TDocument>();
  try {
    document->OpenProjectContents(TwoHourProject(), "", false);
  } catch (const TUserError&) {  // no clip: the project is open all the same
  }
  return document;
}

void BM_ClearTimeline(benchmark::State& state) {
  const auto document = OpenedDocument();
  for (auto _ : state) {
    document->ClearTimeline(0, TwoHours - 1);
    state.PauseTiming();
    state.counters["step_MiB"] = static_cast<double>(document->EditHistory().Bytes()) / (1 << 20);
    document->Undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClearTimeline)->Unit(benchmark::kMillisecond);

// Goal: at most 50 ms each, and at most 8 MiB of history for the step.
void BM_UndoClearTimeline(benchmark::State& state) {
  const auto document = OpenedDocument();
  document->ClearTimeline(0, TwoHours - 1);
  state.counters["step_MiB"] = static_cast<double>(document->EditHistory().Bytes()) / (1 << 20);
  for (auto _ : state) {
    document->Undo();
    state.PauseTiming();
    document->Redo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UndoClearTimeline)->Unit(benchmark::kMillisecond);

void BM_RedoClearTimeline(benchmark::State& state) {
  const auto document = OpenedDocument();
  document->ClearTimeline(0, TwoHours - 1);
  document->Undo();
  for (auto _ : state) {
    document->Redo();
    state.PauseTiming();
    document->Undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RedoClearTimeline)->Unit(benchmark::kMillisecond);

// Goal: at most 1 ms for both.
void BM_PlaceLetterAndUndo(benchmark::State& state) {
  const auto document = OpenedDocument();
  std::mt19937 random(11);
  for (auto _ : state) {
    document->PlaceLetter(static_cast<int32_t>(random() % TwoHours), static_cast<char>('A' + random() % 20));
    document->Undo();
  }
}
BENCHMARK(BM_PlaceLetterAndUndo)->Unit(benchmark::kMicrosecond);

// The recovery copy as the window pays for it: the project taken by its held rows, then handed
// to the worker; against the whole copy written on the window's thread, as it was done before.
void BM_RecoveryCopyOnTheWindowsThread(benchmark::State& state) {
  const auto document = OpenedDocument();
  for (auto _ : state) {
    TProjectRows rows = TakeProjectRows(document->Project());
    benchmark::DoNotOptimize(rows.Cells.data());
  }
}
BENCHMARK(BM_RecoveryCopyOnTheWindowsThread)->Unit(benchmark::kMillisecond);

void BM_RecoveryCopyWrittenWhole(benchmark::State& state) {
  const auto document = OpenedDocument();
  char folder[] = "/tmp/korvane-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string file = std::string(folder) + "/copy.krv";
  for (auto _ : state) document->SaveCopy(file);
  std::remove(file.c_str());
  ::rmdir(folder);
}
BENCHMARK(BM_RecoveryCopyWrittenWhole)->Unit(benchmark::kMillisecond);

// Baseline: copying the frame table's bytes once, what a whole-project snapshot would cost at least.
void BM_CopyTableBytes(benchmark::State& state) {
  const size_t bytes = size_t{TwoHours} * sizeof(TFrameRow);
  std::vector<char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_CopyTableBytes)->Unit(benchmark::kMillisecond);

void PrintSummary(const bench::TBenchFigures& figures) {
  std::printf("\nA 180,000-frame project with 2,000 placements:\n");
  auto line = [&](const char* name, const char* unit, double goal) {
    if (!figures.Has(name)) return;
    std::printf("%-24s %8.3f %s (goal: at most %.0f %s)", name, figures.Time(name), unit, goal, unit);
    if (figures.Has("BM_CopyTableBytes") && std::strcmp(unit, "ms") == 0)
      std::printf(", %.2f x a copy of the table's bytes", figures.Time(name) / figures.Time("BM_CopyTableBytes"));
    std::printf("\n");
  };
  line("BM_UndoClearTimeline", "ms", 50);
  line("BM_RedoClearTimeline", "ms", 50);
  line("BM_PlaceLetterAndUndo", "us", 1000);
  if (figures.Has("BM_RecoveryCopyOnTheWindowsThread") && figures.Has("BM_RecoveryCopyWrittenWhole"))
    std::printf("%-24s %8.3f ms on the window's thread, against %.3f ms to write it there\n", "Recovery copy",
                figures.Time("BM_RecoveryCopyOnTheWindowsThread"), figures.Time("BM_RecoveryCopyWrittenWhole"));
  if (figures.HasCounter("BM_UndoClearTimeline.step_MiB"))
    std::printf("%-24s %8.2f MiB of history (goal: at most 8 MiB)\n", "Clear timeline step",
                figures.Counter("BM_UndoClearTimeline.step_MiB"));
}

} // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, PrintSummary); }
