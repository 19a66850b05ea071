// Cost of mixing 64 voices for one output period against that period's length, and the delay from starting a sound to its first sample reaching the output.
#include "TempDir.h"
#include "WavBytes.h"

#include "player/Playback.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

constexpr size_t Period = TSoundOutput::PeriodFrames;
constexpr double PeriodSeconds = double(Period) / EngineSampleRate;

std::vector<int16_t> Noise(size_t frames, uint32_t seed) { return test::NoiseSamples(frames, seed, 12000); }

void StartVoices(TVoiceMixer& mixer, int count, size_t frames) {
  for (int v = 0; v < count; ++v) {
    auto voice = std::make_unique<TVoice>();
    voice->Samples = Noise(frames, uint32_t(v));
    mixer.Start(std::move(voice));
  }
}

// One period of count simultaneous voices. share_of_period is the mean wall time of a render as a
// share of the period's own duration (the goal for 64 voices: at most 0.05).
void BM_MixPeriod(benchmark::State& state) {
  const int count = int(state.range(0));
  constexpr size_t voiceFrames = 2 * EngineSampleRate;
  TVoiceMixer mixer;
  StartVoices(mixer, count, voiceFrames);
  std::vector<int16_t> out(Period * MixerChannels);
  size_t rendered = 0;
  double wall = 0;
  for (auto _ : state) {
    if (rendered + Period > voiceFrames) {
      state.PauseTiming();
      std::vector<int16_t> drain(voiceFrames * MixerChannels);
      mixer.Render(drain.data(), voiceFrames);
      StartVoices(mixer, count, voiceFrames);
      rendered = 0;
      state.ResumeTiming();
    }
    const auto begin = std::chrono::steady_clock::now();
    mixer.Render(out.data(), Period);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    benchmark::DoNotOptimize(out.data());
    rendered += Period;
  }
  state.counters["share_of_period"] = wall / double(state.iterations()) / PeriodSeconds;
  state.counters["period_us"] = PeriodSeconds * 1e6;
}
BENCHMARK(BM_MixPeriod)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

// Baseline: copying the samples that 64 voices hold for one period.
void BM_CopyPeriodOf64Voices(benchmark::State& state) {
  std::vector<int16_t> from = Noise(64 * Period, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(int16_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyPeriodOf64Voices)->Unit(benchmark::kMicrosecond);

// Passes started voices to the output and keeps their states for the measurement.
class TWatchingSink : public IVoiceSink {
public:
  explicit TWatchingSink(IVoiceSink& inner) : Inner(inner) {}
  std::shared_ptr<TVoiceState> Last;
  std::shared_ptr<TVoiceState> StartVoice(std::vector<int16_t> samples) override {
    Last = Inner.StartVoice(std::move(samples));
    return Last;
  }

private:
  IVoiceSink& Inner;
};

// A noisy engine-format sound of `frames` frames in a folder of its own, removed with the object.
struct TBenchSound {
  test::TTempDir Folder{"korvane-player-bench"};
  std::string File;
  explicit TBenchSound(size_t frames) : File(Folder.Path("sound.wav")) {
    test::WriteBytes(File, test::PcmWav(Noise(frames, 7)));
  }
};

// From the hotkey list's player returning to the audio callback rendering the sound's first frame, in real time on
// the output in use (reported as driver). The moment of the call is spread over the period.
void BM_HotkeySoundToFirstSample(benchmark::State& state) {
  const TBenchSound sound(441);
  const std::string& file = sound.File;
  TSoundOutput output;
  output.Open();
  TWatchingSink sink(output);
  TSoundCache sounds;
  TSingleSoundPlayer player(sink, sounds);
  std::mt19937 random(3);
  std::uniform_int_distribution<int> phaseUs(0, int(PeriodSeconds * 1e6));
  std::vector<double> delays;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(phaseUs(random)));
    player.Play(file);
    const int64_t returned = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    while (sink.Last->FirstRenderedNs.load(std::memory_order_acquire) == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    const double seconds = std::max<int64_t>(0, sink.Last->FirstRenderedNs - returned) * 1e-9;
    state.SetIterationTime(seconds);
    delays.push_back(seconds / PeriodSeconds);
    // The player takes no new sound while one sounds.
    while (player.IsSounding()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::sort(delays.begin(), delays.end());
  double total = 0;
  for (double d : delays) total += d;
  state.counters["mean_periods"] = total / double(delays.size());
  state.counters["p95_periods"] = delays[delays.size() * 95 / 100];
  state.counters["worst_periods"] = delays.back();
  state.counters["period_ms"] = PeriodSeconds * 1e3;
  state.SetLabel("driver " + output.DriverName());
}
BENCHMARK(BM_HotkeySoundToFirstSample)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// The call itself for a one-second sound played before (a look at the file in the sound cache and
// the voice's copy of the samples), against reading the same file.
void BM_HotkeySoundCall(benchmark::State& state) {
  class TDiscard : public IVoiceSink {
  public:
    std::shared_ptr<TVoiceState> StartVoice(std::vector<int16_t> samples) override {
      benchmark::DoNotOptimize(samples.data());
      auto state = std::make_shared<TVoiceState>();
      state->Finished = true;  // done at once, so that the player takes the next one
      return state;
    }
  } sink;
  const TBenchSound sound(44100);
  const std::string& file = sound.File;
  TSoundCache sounds;
  TSingleSoundPlayer player(sink, sounds);
  for (auto _ : state) player.Play(file);
}
BENCHMARK(BM_HotkeySoundCall)->Unit(benchmark::kMicrosecond);

void BM_ReadFileBaseline(benchmark::State& state) {
  const TBenchSound sound(44100);
  const std::string& file = sound.File;
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes(fs::file_size(file));
    in.read(bytes.data(), std::streamsize(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ReadFileBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
