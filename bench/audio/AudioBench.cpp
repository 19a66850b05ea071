// Speed of mixing, envelopes, loading and conversion over 60 s of sound, each against a baseline of the same run.
#include "BenchReport.h"
#include "TempDir.h"
#include "WavBytes.h"

#include "audio/Envelopes.h"
#include "audio/RiffFileInterface.h"
#include "audio/Wave.h"
#include "audio/WaveConvert.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <soxr.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;

namespace {

// Prepares noise buffers and a WAV file before each timed loop, so only the work inside the loop
// counts, and pairs each task with a plainer one of the same size. The benchmarks share no
// buffers; loading and its baseline share one file. PrintRatios then finds the figures by
// benchmark name, so a renamed benchmark silently drops out of the report until its string there
// is changed too. It also prints figures that the export benchmarks register in the same program.
// main either runs all this or acts as the small child that measures another program's peak
// memory.
constexpr size_t Seconds = 60;
// Four bytes a frame: two channels of 16 bits. At 44,100 frames a second this would be 10,584,000
// bytes.
constexpr size_t EngineBytes = Seconds * EngineSampleRate * 4;

// The same seed gives the same bytes in every run, so timings compare over equal data. Each byte
// is the low 8 bits of one draw.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = uint8_t(random());
  return bytes;
}

// A 60-second engine-format WAV file in a private folder, made once.
const std::string& WaveFile() {
  // Must stand before the path, whose initializer uses it. As a static it keeps the folder until
  // the program exits.
  static const test::TTempDir dir("korvane-bench");
  static const std::string path = [] {
    const std::string file = dir.Path("sixty.wav");
    test::WriteBytes(file, test::Wav(test::Fmt16(1, 2, EngineSampleRate, 16), Noise(EngineBytes, 1)));
    return file;
  }();
  return path;
}

void BM_Copy(benchmark::State& state) {
  const std::vector<uint8_t> source = Noise(EngineBytes, 2);
  std::vector<uint8_t> destination(EngineBytes);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), EngineBytes);
    // These two calls make the copied bytes count as used; without them the compiler could drop
    // the memcpy and time an empty loop.
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);

void BM_MixWaveInto(benchmark::State& state) {
  TMemoryStream destination, source;
  destination.Bytes = Noise(EngineBytes, 3);
  source.Bytes = Noise(EngineBytes, 4);
  const TWaveFormatEx format = EngineWaveFormat();
  for (auto _ : state) {
    // The destination is not restored between passes, so each starts from what the last one left.
    // Restoring it here would add a copy as large as the whole baseline to the time.
    MixWaveInto(destination, source, format, 0);
    benchmark::DoNotOptimize(destination.Bytes.data());
  }
}
BENCHMARK(BM_MixWaveInto)->Unit(benchmark::kMillisecond);

TEnvelope TenPoints(double low, double high, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> y(low, high);
  TEnvelope points;
  // Dividing by 9 spreads the ten points over 0 to 1 with both ends included: 0, 0.111, and so on
  // up to 1.
  for (int i = 0; i < 10; ++i) points.push_back({i / 9.0, y(random)});
  return points;
}

void BM_ApplyEnvelopes(benchmark::State& state) {
  TMemoryStream buffer;
  buffer.Bytes = Noise(EngineBytes, 5);
  const TWaveFormatEx format = EngineWaveFormat();
  const TEnvelope volume = TenPoints(0.9, 1.1, 6), pan = TenPoints(0.8, 1.2, 7);
  for (auto _ : state) {
    ApplyEnvelopes(buffer, format, volume, pan, true, true);
    benchmark::DoNotOptimize(buffer.Bytes.data());
  }
}
BENCHMARK(BM_ApplyEnvelopes)->Unit(benchmark::kMillisecond);

// Baseline of loading: the file's bytes read whole into a new buffer.
void BM_ReadFile(benchmark::State& state) {
  // Fetched before the loop, so that making the file on first use is not timed.
  const std::string& file = WaveFile();
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    struct stat info {};
    ::fstat(fd, &info);
    // The size comes from the open file. The vector zeroes its bytes first, and that is part of
    // the baseline's time.
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t done = 0;
    // One read may return fewer bytes than asked for, so it goes on from where the last stopped.
    // End of file or an error ends the loop instead of spinning.
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

void BM_LoadWave(benchmark::State& state) {
  const std::string& file = WaveFile();
  for (auto _ : state) {
    // A new buffer each pass, so that allocation is timed here as it is in the baseline.
    TMemoryStream buffer;
    TWaveFormatEx format;
    LoadWave(file, buffer, format);
    benchmark::DoNotOptimize(buffer.Bytes.data());
  }
}
BENCHMARK(BM_LoadWave)->Unit(benchmark::kMillisecond);

void BM_Convert48kStereo(benchmark::State& state) {
  const std::vector<uint8_t> data = Noise(Seconds * 48000 * 4, 8);
  TSampleLayout layout;
  layout.SampleRate = 48000;
  for (auto _ : state) {
    std::vector<uint8_t> out = ConvertToEngineFormat(data.data(), data.size(), layout, "bench.wav");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Convert48kStereo)->Unit(benchmark::kMillisecond);

// Baseline of the conversion: soxr alone, float samples in and out, same rates and quality, fed
// in blocks of the same size as the conversion feeds it (its one-shot call is several times slower
// and would flatter the conversion).
void BM_SoxrAloneInBlocks48kStereo(benchmark::State& state) {
  const size_t frames = Seconds * 48000;
  constexpr size_t BlockFrames = 16384;
  std::vector<float> in(frames * 2);
  std::mt19937 random(9);
  // Whole numbers from -32768 to 32767, kept in 16-bit units rather than scaled to 1.
  for (float& v : in) v = static_cast<float>(int16_t(random()));
  // Multiplies before dividing, as the rates' integer quotient would be 0 when converting down. At
  // 44,100 this is 15,052 + 64 = 15,116 frames. A block that yields more is still handled, since
  // process calls soxr again.
  const size_t outCapacity = BlockFrames * EngineSampleRate / 48000 + 64;
  std::vector<float> out(outCapacity * 2);
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  for (auto _ : state) {
    soxr_error_t error = nullptr;
    // Made anew each pass, because a resampler keeps its filter state and has been told that its
    // sound ended. Its setup is therefore part of the time.
    soxr_t resampler = soxr_create(48000, EngineSampleRate, 2, &error, &io, &quality, &runtime);
    if (error) std::abort();
    size_t produced = 0;
    // A null input ends the sound: soxr then gives out what it still holds.
    auto process = [&](const float* input, size_t inputFrames) {
      size_t used = 0;
      for (;;) {
        size_t done = 0, made = 0;
        // Frames are counted per channel pair, hence two floats for each one used. Every call
        // overwrites the same output; only the count is kept.
        soxr_process(resampler, input ? input + 2 * used : nullptr, inputFrames - used, &done, out.data(),
                     outCapacity, &made);
        used += done;
        produced += made;
        // A block is finished once all its input is taken, even if soxr still holds output for
        // later. The closing call has no input to count, so it runs until nothing more comes out.
        if (input ? used >= inputFrames : made == 0) break;
      }
    };
    // 2,880,000 frames make 175 full blocks and a last one of 12,800.
    for (size_t first = 0; first < frames; first += BlockFrames)
      process(in.data() + 2 * first, std::min(BlockFrames, frames - first));
    process(nullptr, 0);
    soxr_delete(resampler);
    benchmark::DoNotOptimize(produced);
  }
}
BENCHMARK(BM_SoxrAloneInBlocks48kStereo)->Unit(benchmark::kMillisecond);

// Prints, after the usual table, each figure as a ratio to its baseline of the same run.
void PrintRatios(const bench::TBenchFigures& figures) {
  auto ratio = [&](const char* name, const char* base, double goal) {
    // A filtered run may lack either benchmark; the line is then left out.
    if (!figures.Has(name) || !figures.Has(base)) return;
    std::printf("%-32s %6.2f x %-22s", name, figures.Time(name) / figures.Time(base), base);
    // A goal of 0 means none: the format is then a bare newline and the extra argument is ignored.
    std::printf(goal > 0 ? " (goal: at most %.1f x)\n" : "\n", goal);
  };
  auto counter = [&](const char* name, const char* what) {
    if (figures.HasCounter(name)) std::printf("%-42s %8.1f %s\n", name, figures.Counter(name), what);
  };
  std::printf("\n60 s of sound, ratios to the baseline of this run:\n");
  ratio("BM_MixWaveInto", "BM_Copy", 3);
  ratio("BM_ApplyEnvelopes", "BM_Copy", 10);
  ratio("BM_LoadWave", "BM_ReadFile", 2);
  if (figures.Has("BM_Convert48kStereo"))
    std::printf("%-32s %6.2f ms for 60 s of 48 kHz stereo (goal: under 50 ms)\n", "BM_Convert48kStereo",
                figures.Time("BM_Convert48kStereo"));
  ratio("BM_Convert48kStereo", "BM_SoxrAloneInBlocks48kStereo", 0);
  std::printf("\nThe export, medians of runs in turn with its floors:\n");
  for (const char* run : {"BM_ExportThirtyMinutes", "BM_ExportThirtyMinutesOnOneCore",
                          "BM_ExportThirtyMinutesTwoMixers", "BM_ExportThirtyMinutesOwnEnvelopes", "BM_ExportTwoHours"}) {
    const std::string name = run;
    // This counter stands for the whole set, as the export benchmark sets the four printed here
    // together.
    if (!figures.HasCounter(name + ".floor_ratio")) continue;
    std::printf("%-32s %5.2f x the floor (goal: at most 1.2 x), %5.2f x the floor in pieces, %5.2f x its "
                "processor time, peak %4.1f MiB above\n",
                run, figures.Counter(name + ".floor_ratio"), figures.Counter(name + ".piece_floor_ratio"),
                figures.Counter(name + ".cpu_floor_ratio"), figures.Counter(name + ".peak_MiB"));
  }
  const char* perPlacement = "BM_ExportThirtyMinutes.s_per_placement";
  const char* ffmpegPerPlacement = "BM_FfmpegAdelayAmix.s_per_placement";
  // The division is FFmpeg's time over the export's, so larger is better: 0.05 s against 0.002 s
  // prints 25 x.
  if (figures.HasCounter(perPlacement) && figures.HasCounter(ffmpegPerPlacement))
    std::printf("%-32s %5.0f x faster per placement than FFmpeg's adelay+amix (goal: at least 10 x)\n",
                "BM_ExportThirtyMinutes", figures.Counter(ffmpegPerPlacement) / figures.Counter(perPlacement));
  std::printf("\nkorvane-render's whole peak resident size, MiB:\n");
  counter("BM_RenderThirtyMinutes.peak_MiB", "30 minutes (goal: at most 64)");
  counter("BM_RenderTwoHours.peak_MiB", "2 hours (goal: at most 16 above 30 minutes)");
  counter("BM_RenderTwoHoursOpeningOnly.peak_MiB", "2 hours, opening the project only");
}

} // namespace

// Declared outside the unnamed namespace, since its definition is in the export benchmark; inside,
// it would name a different function, local to this file.
int PrintPeakOf(char** argv);

// The option is checked before the benchmark library sees the arguments, and needs a program after
// it. The rest of argv keeps its closing null, which execv requires, and the measured program's
// exit status becomes this one's.
int main(int argc, char** argv) {
  // A child that measures a program before this process has grown (see the export benchmark).
  if (argc > 2 && std::strcmp(argv[1], "--peak-of") == 0) return PrintPeakOf(argv + 2);
  return bench::RunBenchmarks(argc, argv, PrintRatios);
}
