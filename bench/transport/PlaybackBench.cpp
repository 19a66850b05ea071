// Playback's latencies on a two-hour project (Start to the stream's first samples, a scrub to its slice), the track snapshot, and streaming 32 voices at once, each against its budget or a baseline of the same run.
#include "BenchReport.h"
#include "TempDir.h"
#include "WavBytes.h"

#include "audio/Export.h"
#include "audio/SoundCache.h"
#include "model/Timeline.h"
#include "transport/PlaybackEngine.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace korvane;

namespace {

using TClock = std::chrono::steady_clock;

constexpr TFrameRate ClipRate{25, 1};
constexpr const char* ClipFps = "25";
constexpr int32_t TwoHours = 180000;  // frames at 25 fps
constexpr int PlacementCount = 2000;
constexpr size_t DevicePeriod = 512;  // the sound output's period, in frames
constexpr double PeriodMs = 1e3 * DevicePeriod / EngineSampleRate;
// The stream may wait up to one period for the device to take it; the rest is the engine's.
constexpr double PlayBudgetMs = PeriodMs + 10;
constexpr double ScrubBudgetMs = 2 * PeriodMs;
constexpr size_t FrameBytes = 4;
constexpr size_t PieceFrames = 1024;  // what the worker mixes at a time

// A device that plays when the benchmark says: it renders its mixer on demand, one period at a
// time, and keeps the state and the moment of the last voice handed to it, so that a measurement
// sees the voice arrive and begin.
class TFakeDevice : public IPlaybackDevice {
public:
  TVoiceMixer Mixer;

  void Play(std::unique_ptr<TVoice> voice) noexcept override {
    const auto now = TClock::now();
    const bool stream = voice->Stream != nullptr;
    std::shared_ptr<TVoiceState> state = Mixer.Start(std::move(voice));
    {
      // A real device never locks here; this one only meets the benchmark's thread, after the fact.
      std::lock_guard<std::mutex> guard(Lock);
      Last = std::move(state);
      LastIsStream = stream;
      LastAt = now;
      HandedAt.push_back(now);
    }
    Handed.fetch_add(1, std::memory_order_release);
  }
  TDevicePosition Position() const noexcept override { return {Mixer.Clock(), 0}; }
  int32_t Period() const noexcept override { return static_cast<int32_t>(DevicePeriod); }

  // One period into the device's own buffer, as its audio callback would.
  const int16_t* Render() {
    Mixer.Render(Out.data(), DevicePeriod);
    return Out.data();
  }
  // Voices handed over so far; WaitForVoice spins until there are more than `before`, false when
  // none came within a second (a worker that failed must not hold the run up).
  int HandedCount() const { return Handed.load(std::memory_order_acquire); }
  bool WaitForVoice(int before) const {
    const auto giveUp = TClock::now() + std::chrono::seconds(1);
    while (Handed.load(std::memory_order_acquire) <= before) {
      if (TClock::now() > giveUp) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // When the last voice was handed over.
  TClock::time_point LastHandedAt() {
    std::lock_guard<std::mutex> guard(Lock);
    return LastAt;
  }
  // When each voice was handed over, in order.
  std::vector<TClock::time_point> AllHandedAt() {
    std::lock_guard<std::mutex> guard(Lock);
    return HandedAt;
  }
  // True when the last voice handed over is of that kind (the stream, or a slice) and has played.
  bool LastBegan(bool stream) {
    std::lock_guard<std::mutex> guard(Lock);
    return Last && LastIsStream == stream && Last->FirstFrame.load(std::memory_order_acquire) >= 0;
  }
  void Forget() {
    std::lock_guard<std::mutex> guard(Lock);
    Last.reset();
  }

private:
  std::mutex Lock;
  std::shared_ptr<TVoiceState> Last;
  bool LastIsStream = false;
  TClock::time_point LastAt;
  std::vector<TClock::time_point> HandedAt;
  std::atomic<int> Handed{0};
  std::vector<int16_t> Out = std::vector<int16_t>(DevicePeriod * MixerChannels);
};

std::vector<int16_t> Noise(size_t frames, uint32_t seed) { return test::NoiseSamples(frames, seed, 9000); }

// Writes a noisy engine-format sound and returns its hotkey (no envelopes).
THotkey WriteSound(const test::TTempDir& folder, char key, size_t frames, uint32_t seed) {
  THotkey h;
  h.Key = key;
  h.FileName = folder.Path(std::string("sound-") + key + ".wav");
  test::WriteBytes(h.FileName, test::PcmWav(Noise(frames, seed)));
  h.Length = static_cast<int32_t>(frames);
  return h;
}

// The editor's state at Play on a long project: 180,000 frames at 25 fps, 2,000 placements of six
// hotkeys of 0.2 to 2 s spread over all of it, two hotkeys carrying their envelopes into their
// placements and every tenth placement envelopes of its own (shaped as it is mixed, the slow way),
// every sound already in the cache.
struct TTwoHourTrack {
  test::TTempDir Folder{"korvane-transport-bench"};
  TProject Project;
  TSoundCache Sounds;
  // Frames inside placements in the middle hour, where playback and scrubs begin.
  std::vector<int32_t> InsideFrames;

  TTwoHourTrack() {
    const double seconds[] = {0.2, 0.5, 0.8, 1.2, 1.6, 2.0};
    for (int i = 0; i < 6; ++i) {
      THotkey h = WriteSound(Folder, static_cast<char>('A' + i), static_cast<size_t>(seconds[i] * EngineSampleRate),
                             static_cast<uint32_t>(i + 1));
      if (i == 1 || i == 4) {
        h.Volume = {{0, 0.2}, {0.25, 1.3}, {0.5, 0.8}, {0.75, 1.1}, {1, 0}};
        h.Pan = {{0, 0.3}, {0.5, 1.6}, {1, 1}};
        h.VolumeOn = h.PanOn = 1;
      }
      Project.Hotkeys.push_back(h);
    }
    Project.SetFrameCount(TwoHours);
    std::mt19937 random(17);
    for (int placed = 0; placed < PlacementCount;) {
      const int32_t frame = static_cast<int32_t>(random() % TwoHours);
      const char key = static_cast<char>('A' + random() % 6);
      TFrameRow& row = Project.Frames[static_cast<size_t>(frame)];
      const TFrameRow before = row;
      if (PlaceHotkey(Project, frame, key, ClipFps).Empty()) continue;
      ++placed;
      if (placed % 10 != 0) continue;
      for (int layer = 0; layer < LayerCount; ++layer) {
        TCell& cell = row[static_cast<size_t>(layer)];
        if (cell.Key == 0 || before[static_cast<size_t>(layer)].Key != 0) continue;
        cell.Volume = {{0, 0.5}, {0.4, 1.2 + 1e-4 * placed}, {1, 0.7}};
        cell.Pan = {{0, 1.8}, {1, 0.2}};
        cell.VolumeOn = cell.PanOn = 1;
      }
    }
    for (const THotkey& h : Project.Hotkeys) Sounds.Get(h.FileName);
    for (int32_t f = TwoHours / 3; f < 2 * TwoHours / 3; ++f)
      for (const TCell& cell : Project.Frames[static_cast<size_t>(f)])
        if (cell.Key != 0) {
          const int32_t span = PlacementSpan(Project, FindHotkey(Project, cell.Key), ClipFps);
          InsideFrames.push_back(f + std::max(1, span / 2));
        }
    std::shuffle(InsideFrames.begin(), InsideFrames.end(), std::mt19937(5));
    InsideFrames.resize(std::min<size_t>(InsideFrames.size(), 97));
  }

  std::shared_ptr<const TTrackSnapshot> Snapshot() const {
    return std::make_shared<const TTrackSnapshot>(TakeTrackSnapshot(Project, ClipFps, ""));
  }
};

TTwoHourTrack& TwoHourTrack() {
  static TTwoHourTrack track;
  return track;
}

// The track's samples from frame `frame` on, mixed on this thread as the engine's worker mixes them.
std::vector<int16_t> MixedHere(TTwoHourTrack& t, int32_t frame, size_t frames) {
  const std::shared_ptr<const TTrackSnapshot> track = t.Snapshot();
  const std::vector<TStartCell> starts = HeardStarts(*track, {});
  TTrackMix mix;
  mix.Plan(track->Hotkeys, track->FrameCount, starts, ClipRate, {}, {}, &t.Sounds);
  mix.Seek(mix.FrameByte(frame));
  std::vector<int16_t> samples(frames * MixerChannels);
  mix.Read(reinterpret_cast<uint8_t*>(samples.data()), frames * FrameBytes);  // little-endian, as the engine takes it
  return samples;
}

// Per-iteration times, kept for the median and the tail: a latency's mean hides both. The time
// the benchmark waits is also split at the moment the device was handed the voice.
class TLatencies {
public:
  void Add(benchmark::State& state, TClock::time_point begin, TClock::time_point end) {
    const double seconds = std::chrono::duration<double>(end - begin).count();
    state.SetIterationTime(seconds);
    Ms.push_back(seconds * 1e3);
  }
  void AddHanded(TClock::time_point begin, TClock::time_point handed) {
    HandedMs.push_back(std::chrono::duration<double, std::milli>(handed - begin).count());
  }
  void AddTrackSet(TClock::time_point begin, TClock::time_point set) {
    TrackSetMs.push_back(std::chrono::duration<double, std::milli>(set - begin).count());
  }
  void Report(benchmark::State& state, double budgetMs) {
    if (Ms.empty()) return;
    const double median = Median(Ms);
    state.counters["median_ms"] = median;
    state.counters["p95_ms"] = Ms[Ms.size() * 95 / 100];
    state.counters["worst_ms"] = Ms.back();
    if (!HandedMs.empty()) state.counters["handed_median_ms"] = Median(HandedMs);
    if (!TrackSetMs.empty()) state.counters["track_set_median_ms"] = Median(TrackSetMs);
    if (budgetMs <= 0) return;
    state.counters["budget_ms"] = budgetMs;
    state.counters["median_of_budget"] = median / budgetMs;
    char label[96];
    std::snprintf(label, sizeof label, "median %s the %.1f ms budget", median <= budgetMs ? "within" : "OVER", budgetMs);
    state.SetLabel(label);
  }

private:
  static double Median(std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  std::vector<double> Ms;
  std::vector<double> HandedMs;
  std::vector<double> TrackSetMs;
};

// Stops the stream without WaitUntilIdle, which never returns when it finds the worker with no
// stream and nothing left to do (it asks again and nothing answers): the ring is stopped at once,
// so one render retires the voice, and a short pause lets the worker drop its plan before the
// next measurement.
void Stop(TPlaybackEngine& engine, TFakeDevice& device) {
  engine.Stop();
  device.Render();
  device.Forget();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

TPlaybackStart StartAt(const TTwoHourTrack& t, int32_t frame) {
  return {frame, 0, t.Project.FrameCount() - 1, false, ClipRate};
}

// From Start (the track set before, as the editor sets it on each edit) or from taking the
// snapshot at Play until the device's first period holds the stream: the worker has planned the
// track, mixed the ring ahead and handed the stream over, WaitUntilIdle has returned and one
// render has taken the stream. handed_median_ms is the moment the device was handed it,
// track_set_median_ms the moment SetTrack returned with the snapshot. Starts
// inside placements in the middle hour, one after another, stopped in between.
void PlayToFirstSample(benchmark::State& state, bool snapshotAtPlay) {
  TTwoHourTrack& t = TwoHourTrack();
  TFakeDevice device;
  TPlaybackEngine engine(device, t.Sounds);
  // Without a stream the worker has nothing to do with a track: no wait here (see Stop).
  engine.SetTrack(t.Snapshot(), {});

  // What is measured must be the track: the first period is the export's samples there.
  const int32_t first = t.InsideFrames.front();
  engine.Start(StartAt(t, first));
  engine.WaitUntilIdle();
  const int16_t* heard = device.Render();
  const std::vector<int16_t> expected = MixedHere(t, first, DevicePeriod);
  const bool silent = std::all_of(expected.begin(), expected.end(), [](int16_t s) { return s == 0; });
  if (silent || !std::equal(expected.begin(), expected.end(), heard)) {
    state.SkipWithError("the first period is not the track's samples at the start frame");
    return;
  }
  Stop(engine, device);

  TLatencies latencies;
  size_t next = 0;
  bool allBegan = true;
  for (auto _ : state) {
    const TPlaybackStart start = StartAt(t, t.InsideFrames[next++ % t.InsideFrames.size()]);
    const int before = device.HandedCount();
    const auto begin = TClock::now();
    if (snapshotAtPlay) {
      engine.SetTrack(t.Snapshot(), {});
      latencies.AddTrackSet(begin, TClock::now());
    }
    engine.Start(start);
    engine.WaitUntilIdle();
    benchmark::DoNotOptimize(device.Render());
    latencies.Add(state, begin, TClock::now());
    allBegan = allBegan && device.HandedCount() == before + 1 && device.LastBegan(true);
    latencies.AddHanded(begin, device.LastHandedAt());
    Stop(engine, device);
  }
  if (!allBegan) state.SkipWithError("a stream was not in the device's first period");
  latencies.Report(state, PlayBudgetMs);
}

void BM_PlayToFirstSample(benchmark::State& state) { PlayToFirstSample(state, false); }
BENCHMARK(BM_PlayToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SnapshotAndPlayToFirstSample(benchmark::State& state) { PlayToFirstSample(state, true); }
BENCHMARK(BM_SnapshotAndPlayToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond);

// Baseline: the work the worker does before the stream is handed over, done here without a
// thread: the heard start cells, the plan, the seek and the ring's 4096 frames mixed ahead.
void BM_PlanAndMixAheadHere(benchmark::State& state) {
  TTwoHourTrack& t = TwoHourTrack();
  const std::shared_ptr<const TTrackSnapshot> track = t.Snapshot();
  std::vector<uint8_t> piece(PieceFrames * FrameBytes);
  TLatencies latencies;
  size_t next = 0;
  for (auto _ : state) {
    const int32_t frame = t.InsideFrames[next++ % t.InsideFrames.size()];
    const auto begin = TClock::now();
    const std::vector<TStartCell> starts = HeardStarts(*track, {});
    TTrackMix mix;
    mix.Plan(track->Hotkeys, track->FrameCount, starts, ClipRate, {}, {}, &t.Sounds);
    mix.Seek(mix.FrameByte(frame));
    for (size_t done = 0; done < TPlaybackEngine::AheadFrames; done += PieceFrames) {
      mix.Read(piece.data(), piece.size());
      benchmark::DoNotOptimize(piece.data());
    }
    latencies.Add(state, begin, TClock::now());
  }
  latencies.Report(state, 0);
}
BENCHMARK(BM_PlanAndMixAheadHere)->UseManualTime()->Unit(benchmark::kMillisecond);

// The snapshot the editor takes at Play: every cell of the frame table looked at once.
void BM_TakeTrackSnapshot(benchmark::State& state) {
  const TTwoHourTrack& t = TwoHourTrack();
  TLatencies latencies;
  for (auto _ : state) {
    const auto begin = TClock::now();
    TTrackSnapshot snapshot = TakeTrackSnapshot(t.Project, ClipFps, "");
    benchmark::DoNotOptimize(snapshot.Starts.data());
    latencies.Add(state, begin, TClock::now());
  }
  latencies.Report(state, 0);
}
BENCHMARK(BM_TakeTrackSnapshot)->UseManualTime()->Unit(benchmark::kMillisecond);

// Baseline: reading every cell's letter, the least a snapshot of the dense table must touch.
void BM_ReadEveryCellsKey(benchmark::State& state) {
  const TTwoHourTrack& t = TwoHourTrack();
  TLatencies latencies;
  for (auto _ : state) {
    const auto begin = TClock::now();
    size_t starts = 0;
    for (const TFrameRow& row : t.Project.Frames)
      for (const TCell& cell : row) starts += cell.Key != 0;
    benchmark::DoNotOptimize(starts);
    latencies.Add(state, begin, TClock::now());
  }
  latencies.Report(state, 0);
}
BENCHMARK(BM_ReadEveryCellsKey)->UseManualTime()->Unit(benchmark::kMillisecond);

enum class TScrubbing {
  Alone,      // a scrub after a pause longer than a slice: the slice plan already made
  AfterEdit,  // the first scrub after SetTrack: the worker plans the track for slices again
};

// From Scrub(frame) until the device's next period holds the slice: the worker has mixed the
// frame's 40 ms of track, faded it and handed it over as a voice, and one render has played it.
// The benchmark waits for the hand-over itself, not with WaitUntilIdle: with no stream, that
// never returns should the worker have handed the slice over before it asks (see Stop).
void ScrubSlice(benchmark::State& state, TScrubbing scrubbing) {
  using namespace std::chrono_literals;
  TTwoHourTrack& t = TwoHourTrack();
  TFakeDevice device;
  TPlaybackEngine engine(device, t.Sounds);
  engine.SetTrack(t.Snapshot(), {});
  // A slice is 1764 frames; the engine plays one at most each slice length.
  const auto sliceLength = std::chrono::microseconds(1764 * 1000000 / EngineSampleRate);

  // What is measured must be the slice: the frame's samples of the track, faded in.
  const int32_t first = t.InsideFrames.front();
  int before = device.HandedCount();
  engine.Scrub(first);
  if (!device.WaitForVoice(before)) {
    state.SkipWithError(("no slice came: " + engine.TakeError()).c_str());
    return;
  }
  const int16_t* heard = device.Render();
  std::vector<int16_t> expected = MixedHere(t, first, 1764);
  FadeEnds(expected, ScrubFadeFrames);
  if (!std::equal(expected.begin(), expected.begin() + DevicePeriod * MixerChannels, heard) ||
      !device.LastBegan(false)) {
    state.SkipWithError("the slice is not the track's samples at the scrubbed frame");
    return;
  }
  for (int i = 0; i < 4; ++i) device.Render();
  device.Forget();

  TLatencies latencies;
  size_t next = 1;
  bool allBegan = true;
  auto lastScrub = TClock::now();
  for (auto _ : state) {
    if (scrubbing == TScrubbing::AfterEdit) engine.SetTrack(t.Snapshot(), {});
    std::this_thread::sleep_until(lastScrub + sliceLength + 5ms);
    const int32_t frame = t.InsideFrames[next++ % t.InsideFrames.size()];
    before = device.HandedCount();
    const auto begin = TClock::now();
    lastScrub = begin;
    engine.Scrub(frame);
    if (!device.WaitForVoice(before)) {
      state.SkipWithError(("no slice came: " + engine.TakeError()).c_str());
      return;
    }
    benchmark::DoNotOptimize(device.Render());
    latencies.Add(state, begin, TClock::now());
    allBegan = allBegan && device.LastBegan(false);
    for (int i = 0; i < 4; ++i) device.Render();  // the slice's other periods
    device.Forget();
  }
  if (!allBegan) state.SkipWithError("a slice was not in the device's next period");
  latencies.Report(state, ScrubBudgetMs);
}
BENCHMARK_CAPTURE(ScrubSlice, Alone, TScrubbing::Alone)->UseManualTime()->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScrubSlice, AfterEdit, TScrubbing::AfterEdit)->UseManualTime()->Iterations(120)->Unit(benchmark::kMillisecond);

// A drag over the timeline: a scrub on each mouse move, 60 a second for 4 s, one frame further
// each time, never waiting for the slices. A move's latency is from its Scrub call to the first
// slice handed over after it, which plays its frame or a later one (a slice whose frame was taken
// just before the call can be counted for it; its mixing takes well under a millisecond of the
// 40 ms between slices). The time column is the drag's length; the counters are the moves'.
void BM_ScrubWhileDragging(benchmark::State& state) {
  using namespace std::chrono_literals;
  TTwoHourTrack& t = TwoHourTrack();
  TFakeDevice device;
  TPlaybackEngine engine(device, t.Sounds);
  engine.SetTrack(t.Snapshot(), {});
  const int before = device.HandedCount();
  engine.Scrub(t.InsideFrames.front());  // the slice plan made before the drag
  if (!device.WaitForVoice(before)) {
    state.SkipWithError(("no slice came: " + engine.TakeError()).c_str());
    return;
  }
  device.Render();
  constexpr int Moves = 240;
  for (auto _ : state) {
    std::vector<TClock::time_point> calls;
    auto move = TClock::now() + 50ms;
    for (int i = 0; i < Moves; ++i) {
      std::this_thread::sleep_until(move);
      calls.push_back(TClock::now());
      engine.Scrub(t.InsideFrames.front() + 1 + i);
      device.Render();
      move += 16667us;
    }
    std::this_thread::sleep_for(60ms);  // the last move's slice
    const std::vector<TClock::time_point> handed = device.AllHandedAt();
    std::vector<double> ms;
    for (const TClock::time_point call : calls) {
      const auto answer = std::upper_bound(handed.begin(), handed.end(), call);
      if (answer == handed.end()) {
        state.SkipWithError("a move of the drag got no slice");
        return;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(*answer - call).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["worst_ms"] = ms.back();
    state.counters["budget_ms"] = ScrubBudgetMs;
    state.counters["over_budget_share"] =
        static_cast<double>(ms.end() - std::upper_bound(ms.begin(), ms.end(), ScrubBudgetMs)) / Moves;
    state.counters["slices"] = static_cast<double>(handed.size() - static_cast<size_t>(before) - 1);
    char label[96];
    std::snprintf(label, sizeof label, "median %s, worst %s the %.1f ms budget",
                  ms[ms.size() / 2] <= ScrubBudgetMs ? "within" : "OVER", ms.back() <= ScrubBudgetMs ? "within" : "OVER",
                  ScrubBudgetMs);
    state.SetLabel(label);
  }
}
BENCHMARK(BM_ScrubWhileDragging)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int VoiceCount = 32;
constexpr int32_t StreamSeconds = 10;
constexpr int32_t LongSoundSeconds = 12;
constexpr int32_t AllSoundingFrame = 3;  // the last placement starts here

// 32 placements that sound together for over 10 s: 12-s sounds starting on frames 0 to 3 across
// all ten layers, half of them with volume and pan envelopes. The editor's ten layers keep it
// from holding so many at once; the mixing, given start cells as korvane-render gives them, does
// not care, and 32 is the load it must carry. With distinct sounds and envelopes of their own no
// placement shares a shaped sound, the mixing's slowest case; with one sound the envelopes are
// shared and shaped once.
struct TVoicesTrack {
  test::TTempDir Folder{"korvane-voices-bench"};
  std::vector<THotkey> Hotkeys;
  std::vector<TStartCell> Starts;
  TSoundCache Sounds;
  std::vector<std::shared_ptr<const TCachedSound>> Loaded;  // each placement's sound, for the baseline
  TTrackMix Mix;

  explicit TVoicesTrack(int distinctSounds) {
    const std::string keys = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    for (int s = 0; s < distinctSounds; ++s)
      Hotkeys.push_back(WriteSound(Folder, keys[static_cast<size_t>(s)], size_t{LongSoundSeconds} * EngineSampleRate,
                                   static_cast<uint32_t>(100 + s)));
    for (int v = 0; v < VoiceCount; ++v) {
      TStartCell start{v / LayerCount, v % LayerCount, {}};
      start.Cell.Key = Hotkeys[static_cast<size_t>(v % distinctSounds)].Key;
      if (v % 2 == 0) {
        const double own = distinctSounds > 1 ? 1e-3 * v : 0;
        for (int k = 0; k < 10; ++k) {
          start.Cell.Volume.push_back({k / 9.0, 0.4 + 0.1 * k + own});
          start.Cell.Pan.push_back({k / 9.0, k % 2 ? 1.7 : 0.3});
        }
        start.Cell.VolumeOn = start.Cell.PanOn = 1;
      }
      Starts.push_back(start);
      Loaded.push_back(Sounds.Get(Hotkeys[static_cast<size_t>(v % distinctSounds)].FileName));
    }
    Mix.Plan(Hotkeys, AllSoundingFrame + 25 * StreamSeconds + 1, Starts, ClipRate, {}, {}, &Sounds);
  }
};

TVoicesTrack& VoicesTrack(int distinctSounds) {
  static TVoicesTrack distinct(VoiceCount);
  static TVoicesTrack shared(1);
  return distinctSounds > 1 ? distinct : shared;
}

double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

constexpr size_t StreamFrames = size_t{StreamSeconds} * EngineSampleRate;

// Streams 10 s of the 32 voices through Seek and Read in the worker's 1024-frame pieces. core_percent
// is this thread's processor time per second of sound, as a share of one core.
void StreamVoices(benchmark::State& state, int distinctSounds) {
  TVoicesTrack& v = VoicesTrack(distinctSounds);
  std::vector<uint8_t> piece(PieceFrames * FrameBytes);
  double cpu = 0;
  for (auto _ : state) {
    const double begin = ThreadSeconds();
    v.Mix.Seek(v.Mix.FrameByte(AllSoundingFrame));
    for (size_t done = 0; done < StreamFrames; done += PieceFrames) {
      v.Mix.Read(piece.data(), std::min(PieceFrames, StreamFrames - done) * FrameBytes);
      benchmark::DoNotOptimize(piece.data());
    }
    cpu += ThreadSeconds() - begin;
  }
  // The last piece, at 10 s, must still hold the 32 voices' sum.
  if (std::all_of(piece.begin(), piece.end(), [](uint8_t b) { return b == 0; }))
    state.SkipWithError("the voices were silent at the end of the 10 s");
  state.counters["core_percent"] = 100 * cpu / static_cast<double>(state.iterations()) / StreamSeconds;
}
BENCHMARK_CAPTURE(StreamVoices, Distinct, VoiceCount)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamVoices, OneSound, 1)->Unit(benchmark::kMillisecond);

// Baseline: copying the bytes the mixing reads, each voice's 10 s, in the same pieces from the
// same sounds in the cache into one piece.
void CopyVoiceBytes(benchmark::State& state, int distinctSounds) {
  TVoicesTrack& v = VoicesTrack(distinctSounds);
  std::vector<uint8_t> piece(PieceFrames * FrameBytes);
  const uint64_t from = v.Mix.FrameByte(AllSoundingFrame);
  double cpu = 0;
  for (auto _ : state) {
    const double begin = ThreadSeconds();
    for (size_t done = 0; done < StreamFrames; done += PieceFrames) {
      const size_t bytes = std::min(PieceFrames, StreamFrames - done) * FrameBytes;
      for (size_t i = 0; i < v.Starts.size(); ++i) {
        const uint64_t at = from + done * FrameBytes - v.Mix.FrameByte(v.Starts[i].Frame);
        std::memcpy(piece.data(), v.Loaded[i]->Samples.Bytes.data() + at, bytes);
        benchmark::ClobberMemory();
      }
      benchmark::DoNotOptimize(piece.data());
    }
    cpu += ThreadSeconds() - begin;
  }
  state.counters["core_percent"] = 100 * cpu / static_cast<double>(state.iterations()) / StreamSeconds;
}
BENCHMARK_CAPTURE(CopyVoiceBytes, Distinct, VoiceCount)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CopyVoiceBytes, OneSound, 1)->Unit(benchmark::kMillisecond);

// Prints, after the usual table, each figure against its budget or its baseline of the same run.
void PrintSummary(const bench::TBenchFigures& figures) {
  auto median = [&](const std::string& name) { return figures.Counter(name + ".median_ms"); };
  auto has = [&](const std::string& name) { return figures.HasCounter(name + ".median_ms"); };
  std::printf("\nTwo-hour project, 2,000 placements at 25 fps; medians:\n");
  auto latency = [&](const std::string& name, const char* what, double budget, const char* base) {
    if (!has(name)) return;
    std::printf("%-44s %7.2f ms (p95 %.2f) against %.1f ms: %s, %.2f of it", what, median(name),
                figures.Counter(name + ".p95_ms"), budget, median(name) <= budget ? "met" : "MISSED",
                median(name) / budget);
    if (base && has(base)) std::printf("; %.2f x %s", median(name) / median(base), base);
    std::printf("\n");
  };
  latency("BM_PlayToFirstSample", "Start to first sample (track set before)", PlayBudgetMs, "BM_PlanAndMixAheadHere");
  latency("BM_SnapshotAndPlayToFirstSample", "Snapshot, SetTrack, Start to first sample", PlayBudgetMs, nullptr);
  if (has("BM_SnapshotAndPlayToFirstSample") && has("BM_TakeTrackSnapshot") && has("BM_PlanAndMixAheadHere"))
    std::printf("%-44s %7.2f x TakeTrackSnapshot + BM_PlanAndMixAheadHere\n", "  against its parts done on one thread",
                median("BM_SnapshotAndPlayToFirstSample") /
                    (median("BM_TakeTrackSnapshot") + median("BM_PlanAndMixAheadHere")));
  for (const char* name : {"BM_PlayToFirstSample", "BM_SnapshotAndPlayToFirstSample"})
    if (figures.HasCounter(std::string(name) + ".handed_median_ms"))
      std::printf("%-44s %7.2f ms to the stream's hand-over\n", name, figures.Counter(std::string(name) + ".handed_median_ms"));
  if (figures.HasCounter("BM_SnapshotAndPlayToFirstSample.track_set_median_ms"))
    std::printf("%-44s %7.2f ms of it to SetTrack's return with the snapshot\n", "BM_SnapshotAndPlayToFirstSample",
                figures.Counter("BM_SnapshotAndPlayToFirstSample.track_set_median_ms"));
  if (has("BM_TakeTrackSnapshot")) {
    std::printf("%-44s %7.2f ms", "TakeTrackSnapshot alone", median("BM_TakeTrackSnapshot"));
    if (has("BM_ReadEveryCellsKey"))
      std::printf("; %.2f x BM_ReadEveryCellsKey", median("BM_TakeTrackSnapshot") / median("BM_ReadEveryCellsKey"));
    std::printf("\n");
  }
  latency("ScrubSlice/Alone", "Scrub to slice (after a pause)", ScrubBudgetMs, nullptr);
  latency("ScrubSlice/AfterEdit", "Scrub to slice (first after SetTrack)", ScrubBudgetMs, nullptr);
  if (has("BM_ScrubWhileDragging")) {
    const std::string d = "BM_ScrubWhileDragging";
    std::printf("%-44s %7.2f ms (p95 %.2f, worst %.2f) against %.1f ms: median %s, %.0f %% of moves over\n",
                "Scrub to slice (dragging, 60 moves a second)", median(d), figures.Counter(d + ".p95_ms"),
                figures.Counter(d + ".worst_ms"), ScrubBudgetMs, median(d) <= ScrubBudgetMs ? "met" : "MISSED",
                100 * figures.Counter(d + ".over_budget_share"));
  }
  std::printf("\n32 voices streamed for 10 s in 1024-frame pieces, processor time per second of sound:\n");
  for (const char* kind : {"Distinct", "OneSound"}) {
    const std::string mix = std::string("StreamVoices/") + kind + ".core_percent";
    const std::string copy = std::string("CopyVoiceBytes/") + kind + ".core_percent";
    if (!figures.HasCounter(mix)) continue;
    std::printf("%-44s %7.3f %% of one core", (std::string("StreamVoices/") + kind).c_str(), figures.Counter(mix));
    if (figures.HasCounter(copy))
      std::printf("; %.2f x copying the same bytes (%.3f %%)", figures.Counter(mix) / figures.Counter(copy),
                  figures.Counter(copy));
    std::printf("\n");
  }
}

} // namespace

int main(int argc, char** argv) { return bench::RunBenchmarks(argc, argv, PrintSummary); }
