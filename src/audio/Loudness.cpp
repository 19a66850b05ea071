// The loudness meter over libebur128, the clipped stretches of the mix, and the report's table and JSON.
#include "audio/Loudness.h"

#include "model/Errors.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <limits>
#include <mutex>
#include <numbers>
#include <thread>

namespace korvane {

namespace {

constexpr TLoudnessTargetInfo Targets[] = {
    {TLoudnessTarget::EbuR128, "ebu", "-23 LUFS (EBU R128)", -23.0},
    {TLoudnessTarget::AtscA85, "atsc", "-24 LUFS (ATSC A/85)", -24.0},
    {TLoudnessTarget::Streaming, "streaming", "-14 LUFS (streaming)", -14.0},
};

constexpr int Channels = 2;
constexpr uint64_t SegmentFrames = 30 * EngineSampleRate;
// The 400 ms blocks step by 100 ms: a piece measured from 300 ms before its start gets the blocks
// that end in it, as a measurement of the whole track does.
constexpr uint64_t PreRollFrames = 3 * EngineSampleRate / 10;
// The true-peak interpolator reads 12 frames back (49 taps over 4 phases); more than that before a
// stretch makes its interpolated values those of the whole track.
constexpr uint64_t PeakContextFrames = 16;
constexpr uint64_t PeakBlockFrames = 2048;
// A fixed count, not the machine's: the blocks each state gathers, and so the sums and their
// order, are the same everywhere.
constexpr int MeasuringThreads = 8;

// The most that libebur128's interpolator (a 49-tap Hann-windowed sinc, 4x) can raise a signal over
// its largest sample: the largest sum of absolute coefficients of one phase, with room for the
// rounding to float. A stretch whose samples, times this, stay below a sample peak already met
// cannot hold the true peak.
constexpr int InterpolatorTaps = 49;

double InterpolatorCoefficient(int j) {
  constexpr int factor = 4;
  const double m = j - (InterpolatorTaps - 1) / 2.0;
  double c = 1.0;
  if (std::fabs(m) > 1e-6) c = std::sin(m * std::numbers::pi / factor) / (m * std::numbers::pi / factor);
  c *= 0.5 * (1 - std::cos(2 * std::numbers::pi * j / (InterpolatorTaps - 1)));
  return std::fabs(c) > 1e-6 ? c : 0.0;  // libebur128 leaves out the coefficients that are nearly 0
}

double InterpolatorGainBound() {
  std::array<double, 4> sums{};
  for (int j = 0; j < InterpolatorTaps; ++j) sums[static_cast<size_t>(j % 4)] += std::fabs(InterpolatorCoefficient(j));
  return *std::max_element(sums.begin(), sums.end()) * 1.01;
}

double Decibels(double amplitude) {
  return amplitude > 0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

// One libebur128 state, destroyed with its owner.
struct TState {
  explicit TState(int mode) : State(ebur128_init(Channels, EngineSampleRate, mode)) {
    if (!State) throw TUserError("The loudness meter could not be started (out of memory).");
  }
  ~TState() { ebur128_destroy(&State); }
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;
  ebur128_state* State;
};

// 30 s of the track with what its measurement needs around it.
struct TSegment {
  uint64_t BufferFirst = 0;  // the sample frame of Samples[0]
  uint64_t First = 0;        // the piece measured: sample frames First..End - 1
  uint64_t End = 0;
  std::vector<int16_t> Samples;  // frames BufferFirst..End - 1
};

} // namespace

// The measuring threads, each with its share of the pieces (piece k to thread k mod 8), its
// states and its figures; the pieces waiting for them; and the clipped stretches, gathered on the
// mixing thread.
struct TLoudnessMeter::TWork {
  struct TThread {
    std::deque<TSegment> Queue;
    std::unique_ptr<TState> Loudness;  // integrated loudness and range over all its pieces
    std::unique_ptr<TState> Peak;
    bool Used = false;
    bool Busy = false;  // a piece was handed to it and it has not finished measuring it
    std::vector<float> Channel;  // one channel of a block and the frames before it, for EstimatedPeak
    std::vector<int16_t> Spare;  // the buffer of the piece it measured last
    double TruePeak = 0;
    int32_t SamplePeak = 0;
    std::thread Runner;
  };

  TWork() : GainBound(InterpolatorGainBound()) {
    for (int j = 0; j < InterpolatorTaps; ++j) {
      const size_t f = static_cast<size_t>(j % 4), q = static_cast<size_t>(j / 4);
      if (f != 0 && q < PhaseTaps) Phases[f][q] = static_cast<float>(InterpolatorCoefficient(j));
    }
    for (TThread& thread : Threads) {
      thread.Loudness = std::make_unique<TState>(EBUR128_MODE_I | EBUR128_MODE_LRA);
      thread.Peak = std::make_unique<TState>(EBUR128_MODE_TRUE_PEAK);
    }
    for (TThread& thread : Threads) thread.Runner = std::thread([this, &thread] { Run(thread); });
  }

  ~TWork() { Stop(); }

  void Stop() {
    {
      std::lock_guard<std::mutex> guard(Lock);
      Stopping = true;
    }
    Changed.notify_all();
    for (TThread& thread : Threads)
      if (thread.Runner.joinable()) thread.Runner.join();
  }

  void Run(TThread& thread) {
    for (;;) {
      TSegment segment;
      {
        std::unique_lock<std::mutex> lock(Lock);
        Changed.wait(lock, [&] { return Stopping || !thread.Queue.empty(); });
        if (thread.Queue.empty()) return;
        segment = std::move(thread.Queue.front());
        thread.Queue.pop_front();
      }
      try {
        Measure(thread, segment);
      } catch (const TUserError& e) {
        std::lock_guard<std::mutex> guard(Lock);
        if (Failure.empty()) Failure = e.what();
      }
      {
        std::lock_guard<std::mutex> guard(Lock);
        thread.Spare = std::move(segment.Samples);
        thread.Busy = false;
      }
      Changed.notify_all();
    }
  }

  static void Check(int result) {
    if (result != EBUR128_SUCCESS) throw TUserError("The loudness meter failed (libebur128 error " + std::to_string(result) + ").");
  }

  void Measure(TThread& thread, const TSegment& segment) {
    const int16_t* samples = segment.Samples.data();
    auto at = [&](uint64_t frame) { return samples + (frame - segment.BufferFirst) * Channels; };
    // A state starts each piece as if new: changing its rate and back clears its filter and its
    // unfinished blocks and keeps the blocks it finished.
    if (thread.Used) {
      Check(ebur128_change_parameters(thread.Loudness->State, Channels, 48000));
      Check(ebur128_change_parameters(thread.Loudness->State, Channels, EngineSampleRate));
    }
    thread.Used = true;
    const uint64_t loudnessFirst = segment.First - std::min(segment.First, PreRollFrames);
    Check(ebur128_add_frames_short(thread.Loudness->State, at(loudnessFirst), segment.End - loudnessFirst));

    // The sample peak, then true peak where it could exceed the highest peak met so far.
    int32_t pieceMax = 0;
    std::vector<int32_t> blockMax;
    for (uint64_t a = segment.First; a < segment.End; a += PeakBlockFrames) {
      const uint64_t b = std::min(a + PeakBlockFrames, segment.End);
      int32_t most = 0;
      for (const int16_t* s = at(a); s < at(b); ++s) most = std::max(most, std::abs(int32_t{*s}));
      blockMax.push_back(most);
      pieceMax = std::max(pieceMax, most);
    }
    thread.SamplePeak = std::max(thread.SamplePeak, pieceMax);
    int32_t seen = PeakSoFar.load();
    while (seen < pieceMax && !PeakSoFar.compare_exchange_weak(seen, pieceMax)) {
    }
    const int32_t before = EdgeMax(segment);
    for (size_t i = 0; i < blockMax.size(); ++i) {
      // The interpolated values of a block depend on its frames and the 12 before it.
      const int32_t around = std::max(blockMax[i], i > 0 ? blockMax[i - 1] : before);
      const double floor = std::max(static_cast<double>(std::max(PeakSoFar.load(), pieceMax)) / 32768.0, BestTruePeak.load());
      if (around == 0 || static_cast<double>(around) / 32768.0 * GainBound < floor) continue;
      const uint64_t a = segment.First + i * PeakBlockFrames;
      const uint64_t b = std::min(a + PeakBlockFrames, segment.End);
      const double estimate = std::max<double>(EstimatedPeak(thread, segment, a, b), blockMax[i] / 32768.0);
      if (estimate < floor * (1 - 1e-4)) continue;
      const double peak = TruePeakOf(thread, segment, a, b);
      thread.TruePeak = std::max(thread.TruePeak, peak);
      double best = BestTruePeak.load();
      while (best < peak && !BestTruePeak.compare_exchange_weak(best, peak)) {
      }
    }
  }

  // The interpolated peak of frames a..b - 1 worked out as libebur128's interpolator works it (the
  // same coefficients, in float, four frames at a time): a block whose value stays clearly below
  // a peak already measured cannot hold the highest, and is not handed to libebur128.
  float EstimatedPeak(TThread& thread, const TSegment& segment, uint64_t a, uint64_t b) const {
    constexpr size_t reach = PhaseTaps - 1;
    const size_t count = static_cast<size_t>(b - a);
    float most = 0;
    for (int c = 0; c < Channels; ++c) {
      std::vector<float>& x = thread.Channel;
      x.assign(reach + count + 4, 0.0f);
      for (size_t k = 0; k < reach + count; ++k) {
        const uint64_t frame = a + k;
        if (frame < reach) continue;  // before the track: silence, as the interpolator starts
        const uint64_t at = frame - reach;
        if (at < segment.BufferFirst) continue;
        x[k] = static_cast<float>(segment.Samples[(at - segment.BufferFirst) * Channels + static_cast<uint64_t>(c)]) / 32768.0f;
      }
      most = std::max(most, PhasePeak(x.data() + reach, count));
    }
    return most;
  }

  // The largest |value| of phases 1 to 3 at frames 0..count - 1 of x, x[-11] on readable.
  float PhasePeak(const float* x, size_t count) const {
    float most = 0;
    size_t n = 0;
#ifdef __SSE2__
    const __m128 signBits = _mm_set1_ps(-0.0f);
    __m128 top = _mm_setzero_ps();
    for (; n + 4 <= count; n += 4) {
      for (size_t f = 1; f < PhaseCount; ++f) {
        __m128 sum = _mm_setzero_ps();
        for (size_t q = 0; q < PhaseTaps; ++q)
          sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(Phases[f][q]), _mm_loadu_ps(x + n - q)));
        top = _mm_max_ps(top, _mm_andnot_ps(signBits, sum));
      }
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, top);
    most = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
#endif
    for (; n < count; ++n)
      for (size_t f = 1; f < PhaseCount; ++f) {
        float sum = 0;
        for (size_t q = 0; q < PhaseTaps; ++q) sum += Phases[f][q] * x[static_cast<ptrdiff_t>(n) - static_cast<ptrdiff_t>(q)];
        most = std::max(most, std::fabs(sum));
      }
    return most;
  }

  // The largest sample of the frames just before the piece, which its first interpolated values read.
  static int32_t EdgeMax(const TSegment& segment) {
    const uint64_t from = std::max(segment.BufferFirst, segment.First - std::min(segment.First, PeakContextFrames));
    const uint64_t to = segment.First;
    int32_t most = 0;
    for (uint64_t f = from; f < to; ++f)
      for (int c = 0; c < Channels; ++c)
        most = std::max(most, std::abs(int32_t{segment.Samples[(f - segment.BufferFirst) * Channels + c]}));
    return most;
  }

  // The true peak of frames a..b - 1, the interpolator first filled with the frames before a (or
  // with silence at the track's start, as a measurement of the whole track begins).
  static double TruePeakOf(TThread& thread, const TSegment& segment, uint64_t a, uint64_t b) {
    ebur128_state* state = thread.Peak->State;
    static const std::array<int16_t, PeakContextFrames * Channels> silence{};
    if (a < PeakContextFrames)
      Check(ebur128_add_frames_short(state, silence.data(), PeakContextFrames - a));
    const uint64_t warm = std::max(segment.BufferFirst, a - std::min(a, PeakContextFrames));
    if (a > warm)
      Check(ebur128_add_frames_short(state, segment.Samples.data() + (warm - segment.BufferFirst) * Channels, a - warm));
    Check(ebur128_add_frames_short(state, segment.Samples.data() + (a - segment.BufferFirst) * Channels, b - a));
    double most = 0;
    for (unsigned c = 0; c < Channels; ++c) {
      double peak = 0, sample = 0;
      Check(ebur128_prev_true_peak(state, c, &peak));
      Check(ebur128_prev_sample_peak(state, c, &sample));
      most = std::max({most, peak, sample});
    }
    return most;
  }

  // The thread of piece k once it is done with the piece before, with the buffer that piece
  // had, so that no more than one piece a thread is held and its memory is used again.
  TThread& WaitForThread(uint64_t k, std::vector<int16_t>& buffer) {
    TThread& thread = Threads[k % MeasuringThreads];
    std::unique_lock<std::mutex> lock(Lock);
    Changed.wait(lock, [&] { return thread.Queue.empty() && !thread.Busy; });
    buffer = std::move(thread.Spare);
    return thread;
  }

  void Send(TThread& thread, TSegment segment) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      thread.Busy = true;
      thread.Queue.push_back(std::move(segment));
    }
    Changed.notify_all();
  }

  // Sends every piece whose frames have all come, or all the rest at the end.
  void SendReady(bool atEnd) {
    for (;;) {
      const uint64_t first = NextSegment * SegmentFrames;
      if (first >= Frames) return;
      const uint64_t end = std::min(first + SegmentFrames, Frames);
      if (!atEnd && end < first + SegmentFrames) return;
      TSegment segment;
      segment.First = first;
      segment.End = end;
      segment.BufferFirst = first - std::min(first, PreRollFrames);
      assert(segment.BufferFirst >= PendingFirst);
      TThread& thread = WaitForThread(NextSegment, segment.Samples);
      const auto from = Pending.begin() + static_cast<ptrdiff_t>((segment.BufferFirst - PendingFirst) * Channels);
      segment.Samples.assign(from, from + static_cast<ptrdiff_t>((end - segment.BufferFirst) * Channels));
      // What the next piece needs stays: its pre-roll on.
      const uint64_t keep = end - std::min(end, PreRollFrames);
      Pending.erase(Pending.begin(), Pending.begin() + static_cast<ptrdiff_t>((keep - PendingFirst) * Channels));
      PendingFirst = keep;
      Send(thread, std::move(segment));
      ++NextSegment;
      if (end == Frames) return;
    }
  }

  void NoteClamps(std::span<const TClampRun> clamps) {
    for (const TClampRun& run : clamps) {
      ClampedSamples += run.End - run.First;
      if (!Stretches.empty() && run.First < Stretches.back().EndSample + ClipJoinSamples) {
        Stretches.back().EndSample = std::max(Stretches.back().EndSample, run.End);
        Stretches.back().ClampedSamples += run.End - run.First;
      } else {
        TClippedStretch stretch;
        stretch.FirstSample = run.First;
        stretch.EndSample = run.End;
        stretch.ClampedSamples = run.End - run.First;
        Stretches.push_back(stretch);
      }
    }
  }

  // The video frame in which sample frame `sample` lies at the plan's rate.
  int32_t FrameOf(uint64_t sample) const {
    const double guess = std::floor(static_cast<double>(sample) * static_cast<double>(Rate.Num) /
                                    (static_cast<double>(EngineSampleRate) * static_cast<double>(Rate.Den)));
    int64_t frame = static_cast<int64_t>(std::clamp(guess, 0.0, static_cast<double>(INT32_MAX - 1)));
    while (frame > 0 && TTrackMix::FrameSample(static_cast<int32_t>(frame), Rate) > sample) --frame;
    while (frame < INT32_MAX - 1 && TTrackMix::FrameSample(static_cast<int32_t>(frame + 1), Rate) <= sample) ++frame;
    return static_cast<int32_t>(frame);
  }

  void NameStretches() {
    std::vector<TPlacedSound> byStart = Placements;
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const TPlacedSound& a, const TPlacedSound& b) { return a.FirstByte < b.FirstByte; });
    uint64_t longest = 0;
    for (const TPlacedSound& p : byStart) longest = std::max(longest, p.EndByte - p.FirstByte);
    for (TClippedStretch& stretch : Stretches) {
      stretch.FirstFrame = FrameOf(stretch.FirstSample);
      stretch.LastFrame = FrameOf(stretch.EndSample - 1);
      const uint64_t low = stretch.FirstSample * 4, high = stretch.EndSample * 4;
      auto p = std::partition_point(byStart.begin(), byStart.end(), [&](const TPlacedSound& s) {
        return s.FirstByte + longest <= low;
      });
      std::vector<TSoundingPlacement> sounding;
      for (; p != byStart.end() && p->FirstByte < high; ++p)
        if (p->EndByte > low) sounding.push_back({p->Frame, p->Layer, p->Key});
      std::sort(sounding.begin(), sounding.end(), [](const TSoundingPlacement& a, const TSoundingPlacement& b) {
        return a.Frame != b.Frame ? a.Frame < b.Frame : a.Layer < b.Layer;
      });
      stretch.Sounding = std::move(sounding);
    }
  }

  std::array<TThread, MeasuringThreads> Threads;
  const double GainBound;
  // libebur128's interpolator: Phases[f][q] weighs the frame q back for the value a quarter f
  // of a frame on; phase 0 is the frame itself.
  static constexpr size_t PhaseCount = 4, PhaseTaps = 12;
  std::array<std::array<float, PhaseTaps>, PhaseCount> Phases{};
  std::atomic<double> BestTruePeak{0};
  std::mutex Lock;
  std::condition_variable Changed;
  bool Stopping = false;
  std::string Failure;
  std::atomic<int32_t> PeakSoFar{0};

  // On the mixing thread.
  std::vector<TPlacedSound> Placements;
  TFrameRate Rate;
  std::vector<int16_t> Pending;  // frames PendingFirst.. of the track, not yet all sent
  uint64_t PendingFirst = 0;
  uint64_t Frames = 0;           // whole sample frames come so far
  bool HalfFrame = false;        // a left sample came without its right one
  uint64_t NextSegment = 0;
  uint64_t ClampedSamples = 0;
  std::vector<TClippedStretch> Stretches;
};

TLoudnessMeter::TLoudnessMeter() : Work(std::make_unique<TWork>()) {}

TLoudnessMeter::~TLoudnessMeter() = default;

void TLoudnessMeter::Planned(std::span<const TPlacedSound> placements, TFrameRate rate) {
  Work->Placements.assign(placements.begin(), placements.end());
  Work->Rate = rate;
}

void TLoudnessMeter::Mixed(const uint8_t* data, size_t size, std::span<const TClampRun> clamps) {
  TWork& w = *Work;
  w.NoteClamps(clamps);
  const size_t samples = size / 2;
  const size_t before = w.Pending.size();
  w.Pending.resize(before + samples);
  std::memcpy(w.Pending.data() + before, data, samples * 2);  // the engine's samples are little-endian, as the host's
  w.Frames = w.PendingFirst + w.Pending.size() / Channels;
  w.HalfFrame = w.Pending.size() % Channels != 0;
  w.SendReady(false);
}

TLoudnessReport TLoudnessMeter::Finish() {
  TWork& w = *Work;
  if (w.HalfFrame) w.Pending.pop_back();  // a track of half a sample frame more: not a frame to measure
  w.SendReady(true);
  w.Stop();
  if (!w.Failure.empty()) throw TUserError(w.Failure);
  TLoudnessReport report;
  report.Samples = w.Frames;
  std::vector<ebur128_state*> used;
  double truePeak = 0;
  int32_t samplePeak = 0;
  for (TWork::TThread& thread : w.Threads) {
    if (thread.Used) used.push_back(thread.Loudness->State);
    truePeak = std::max(truePeak, thread.TruePeak);
    samplePeak = std::max(samplePeak, thread.SamplePeak);
  }
  report.IntegratedLufs = -std::numeric_limits<double>::infinity();
  if (!used.empty()) {
    TWork::Check(ebur128_loudness_global_multiple(used.data(), used.size(), &report.IntegratedLufs));
    TWork::Check(ebur128_loudness_range_multiple(used.data(), used.size(), &report.RangeLu));
  }
  // libebur128 counts the samples themselves among the interpolated values; blocks it was not
  // given may hold the highest sample.
  report.TruePeakDbtp = Decibels(std::max(truePeak, samplePeak / 32768.0));
  report.SamplePeakDbfs = Decibels(samplePeak / 32768.0);
  w.NameStretches();
  report.ClampedSamples = w.ClampedSamples;
  report.Clipped = std::move(w.Stretches);
  return report;
}

std::span<const TLoudnessTargetInfo> LoudnessTargets() { return Targets; }

const TLoudnessTargetInfo& TargetInfo(TLoudnessTarget target) {
  for (const TLoudnessTargetInfo& info : Targets)
    if (info.Target == target) return info;
  return Targets[0];
}

std::optional<TLoudnessTarget> TargetOfKey(std::string_view key) {
  for (const TLoudnessTargetInfo& info : Targets)
    if (key == info.Key) return info.Target;
  return std::nullopt;
}

double TLoudnessReport::FromTarget(TLoudnessTarget target) const {
  if (!std::isfinite(IntegratedLufs)) return std::numeric_limits<double>::quiet_NaN();
  return IntegratedLufs - TargetInfo(target).Lufs;
}

std::string SampleTimeText(uint64_t sample) {
  const uint64_t ms = (sample * 1000 + EngineSampleRate / 2) / EngineSampleRate;
  char text[48];
  const uint64_t hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60, rest = ms % 1000;
  if (hours > 0)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds),
                  static_cast<unsigned long long>(rest));
  else
    std::snprintf(text, sizeof text, "%02llu:%02llu.%03llu", static_cast<unsigned long long>(minutes),
                  static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(rest));
  return text;
}

std::string LoudnessText(double value, const char* unit) {
  if (!std::isfinite(value)) return std::string("-inf ") + unit;
  char text[48];
  std::snprintf(text, sizeof text, "%.1f %s", value, unit);
  return text;
}

std::string TargetDistanceText(const TLoudnessReport& report, TLoudnessTarget target) {
  const double distance = report.FromTarget(target);
  if (std::isnan(distance)) return "silent: no loudness to compare";
  if (std::fabs(distance) < 0.05) return "on the target";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f LU %s than the target", std::fabs(distance), distance > 0 ? "louder" : "quieter");
  return text;
}

namespace {

std::string SoundingText(const std::vector<TSoundingPlacement>& sounding) {
  std::string text;
  for (const TSoundingPlacement& p : sounding) {
    if (!text.empty()) text += ", ";
    text += std::string(1, p.Key) + " (frame " + std::to_string(p.Frame) + ", layer " + std::to_string(p.Layer + 1) + ")";
  }
  return text.empty() ? "-" : text;
}

// A figure for JSON: null for silence.
std::string JsonNumber(double value, int decimals) {
  if (!std::isfinite(value)) return "null";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A hotkey's letter inside a JSON string: a letter or digit as it is, anything else a project file
// may hold escaped.
std::string JsonKey(char key) {
  const auto byte = static_cast<unsigned char>(key);
  if (std::isalnum(byte) && byte < 128) return std::string(1, key);
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", byte);
  return text;
}

} // namespace

std::string LoudnessReportTable(const TLoudnessReport& report, TLoudnessTarget target) {
  char line[256];
  std::string text;
  auto row = [&](const char* name, const std::string& value) {
    std::snprintf(line, sizeof line, "%-22s %s\n", name, value.c_str());
    text += line;
  };
  row("Integrated loudness", LoudnessText(report.IntegratedLufs, "LUFS"));
  row("Loudness range", LoudnessText(report.RangeLu, "LU"));
  row("True peak", LoudnessText(report.TruePeakDbtp, "dBTP"));
  row("Sample peak", LoudnessText(report.SamplePeakDbfs, "dBFS"));
  row("Target", std::string(TargetInfo(target).Caption) + ": " + TargetDistanceText(report, target));
  row("Saturated", std::to_string(report.ClampedSamples) + " sample frames in " + std::to_string(report.Clipped.size()) +
                               (report.Clipped.size() == 1 ? " stretch" : " stretches"));
  if (report.Clipped.empty()) return text;
  std::snprintf(line, sizeof line, "\n%5s  %-11s %-11s %-15s %8s  %s\n", "#", "From", "To", "Frames", "Samples",
                "Placements sounding");
  text += line;
  for (size_t i = 0; i < report.Clipped.size(); ++i) {
    const TClippedStretch& s = report.Clipped[i];
    const std::string frames = std::to_string(s.FirstFrame) + "-" + std::to_string(s.LastFrame);
    std::snprintf(line, sizeof line, "%5zu  %-11s %-11s %-15s %8llu  ", i + 1, SampleTimeText(s.FirstSample).c_str(),
                  SampleTimeText(s.EndSample).c_str(), frames.c_str(), static_cast<unsigned long long>(s.ClampedSamples));
    text += line + SoundingText(s.Sounding) + "\n";
  }
  return text;
}

std::string LoudnessReportJson(const TLoudnessReport& report, TLoudnessTarget target) {
  const TLoudnessTargetInfo& info = TargetInfo(target);
  std::string json = "{\n";
  json += "  \"integrated_lufs\": " + JsonNumber(report.IntegratedLufs, 2) + ",\n";
  json += "  \"loudness_range_lu\": " + JsonNumber(report.RangeLu, 2) + ",\n";
  json += "  \"true_peak_dbtp\": " + JsonNumber(report.TruePeakDbtp, 2) + ",\n";
  json += "  \"sample_peak_dbfs\": " + JsonNumber(report.SamplePeakDbfs, 2) + ",\n";
  json += "  \"sample_frames\": " + std::to_string(report.Samples) + ",\n";
  json += "  \"target\": {\"name\": \"" + std::string(info.Key) + "\", \"lufs\": " + JsonNumber(info.Lufs, 1) +
          ", \"difference_lu\": " + JsonNumber(report.FromTarget(target), 2) + "},\n";
  json += "  \"saturated_samples\": " + std::to_string(report.ClampedSamples) + ",\n";
  json += "  \"clipped\": [";
  for (size_t i = 0; i < report.Clipped.size(); ++i) {
    const TClippedStretch& s = report.Clipped[i];
    json += i == 0 ? "\n" : ",\n";
    json += "    {\"first_sample\": " + std::to_string(s.FirstSample) + ", \"end_sample\": " + std::to_string(s.EndSample) +
            ", \"from\": \"" + SampleTimeText(s.FirstSample) + "\", \"to\": \"" + SampleTimeText(s.EndSample) +
            "\", \"first_frame\": " + std::to_string(s.FirstFrame) + ", \"last_frame\": " + std::to_string(s.LastFrame) +
            ", \"saturated_samples\": " + std::to_string(s.ClampedSamples) + ", \"placements\": [";
    for (size_t k = 0; k < s.Sounding.size(); ++k) {
      const TSoundingPlacement& p = s.Sounding[k];
      json += std::string(k == 0 ? "" : ", ") + "{\"frame\": " + std::to_string(p.Frame) +
              ", \"layer\": " + std::to_string(p.Layer + 1) + ", \"key\": \"" + JsonKey(p.Key) + "\"}";
    }
    json += "]}";
  }
  json += report.Clipped.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return json;
}

} // namespace korvane
