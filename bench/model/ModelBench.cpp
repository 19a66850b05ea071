// Timeline editing cost against span and table length, and the cost of sizing the frame table.
#include "model/Timeline.h"

#include <benchmark/benchmark.h>

using namespace korvane;

namespace {

// Place and remove one placement; state.range(0) = span in frames, range(1) = table length.
void BM_PlaceAndRemove(benchmark::State& state) {
  TProject p;
  THotkey h;
  h.Key = 'A';
  h.Length = static_cast<int32_t>(state.range(0) * 44100 / 25);
  p.Hotkeys.push_back(h);
  p.SetFrameCount(static_cast<int32_t>(state.range(1)));
  const int32_t f = static_cast<int32_t>(state.range(1) / 2);
  for (auto _ : state) {
    PlaceHotkey(p, f, 'A', "25");
    RemovePlacement(p, f, 0, "25");
  }
  state.counters["span"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PlaceAndRemove)->ArgsProduct({{25, 250, 2500}, {10000, 180000}});

void BM_SetFrameCountUpAndDown(benchmark::State& state) {
  TProject p;
  for (auto _ : state) {
    p.SetFrameCount(static_cast<int32_t>(state.range(0)));
    benchmark::DoNotOptimize(p.Frames.data());
    p.SetFrameCount(0);
  }
  state.counters["cell_bytes"] = sizeof(TCell);
}
BENCHMARK(BM_SetFrameCountUpAndDown)->Arg(180000)->Unit(benchmark::kMillisecond);

void BM_SetFrameCountUp(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TProject p;
    state.ResumeTiming();
    p.SetFrameCount(static_cast<int32_t>(state.range(0)));
    benchmark::DoNotOptimize(p.Frames.data());
    state.PauseTiming();
    p.Frames = {};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SetFrameCountUp)->Arg(180000)->Unit(benchmark::kMillisecond);

void BM_SetFrameCountDown(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TProject p;
    p.SetFrameCount(static_cast<int32_t>(state.range(0)));
    state.ResumeTiming();
    p.SetFrameCount(0);
  }
}
BENCHMARK(BM_SetFrameCountDown)->Arg(180000)->Unit(benchmark::kMillisecond);

// As above, after every row has been written once (a saved or fully drawn timeline).
void BM_SetFrameCountDownAfterUse(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TProject p;
    p.SetFrameCount(static_cast<int32_t>(state.range(0)));
    for (TFrameRow& row : p.Frames) row[9].Busy = 1;
    state.ResumeTiming();
    p.SetFrameCount(0);
  }
}
BENCHMARK(BM_SetFrameCountDownAfterUse)->Arg(180000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
