// The film export of a long 720p clip with 2,000 placements against the same run's I/O floor (.mkv and .mp4) and WAV export plus FFmpeg's mux: time and peak memory.
#include "BenchReport.h"
#include "TestFiles.h"
#include "WavBytes.h"

#include "model/ProjectFile.h"
#include "model/Timeline.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

constexpr int Sounds = 24;
constexpr int PlacementsInThirtyMinutes = 2000;
constexpr int Runs = 3;
constexpr int FloorRuns = 5;  // more against the floor, whose ratio the goal is set in: the machine's speed varies

// Minutes of clip: 30 unless KORVANE_FILM_BENCH_MINUTES says fewer (a quicker run on a slow machine).
int Minutes() {
  const char* text = std::getenv("KORVANE_FILM_BENCH_MINUTES");
  const int minutes = text ? std::atoi(text) : 30;
  return minutes > 0 ? minutes : 30;
}

// The clip, sounds and project are kept between runs (the clip takes minutes to encode), in
// KORVANE_FILM_BENCH_DIR or /var/tmp/korvane-film-bench.
fs::path BenchDir() {
  const char* dir = std::getenv("KORVANE_FILM_BENCH_DIR");
  fs::path path = dir && *dir ? dir : "/var/tmp/korvane-film-bench";
  fs::create_directories(path);
  return path;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// What the runs share: a clip of FFmpeg's moving test picture at 1280 x 720 and 30000/1001 frames a
// second in MPEG-4 part 2 (an AVI as a camera or an old editor writes it), and a project of
// 2,000 placements (in 30 minutes) of 24 sounds of 1 to 3 s on it, every fourth hotkey with envelopes.
struct TBenchFilm {
  fs::path Clip;
  fs::path Project;
  int32_t Frames = 0;
};

const TBenchFilm& Film() {
  static const TBenchFilm film = [] {
    TBenchFilm f;
    const fs::path dir = BenchDir();
    const int seconds = Minutes() * 60;
    f.Clip = dir / ("clip-" + std::to_string(Minutes()) + "min.avi");
    if (!fs::exists(f.Clip)) {
      std::fprintf(stderr, "Encoding a %d-minute 720p clip into %s (once)...\n", Minutes(), f.Clip.c_str());
      const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30000/1001 -t " +
                                  std::to_string(seconds) + " -c:v mpeg4 -q:v 5 -g 300 -pix_fmt yuv420p " +
                                  Quoted(f.Clip.string() + ".part.avi");
      if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not encode the clip");
      fs::rename(f.Clip.string() + ".part.avi", f.Clip);
    }
    f.Frames = static_cast<int32_t>(int64_t{seconds} * 30000 / 1001);
    TProject project;
    for (int i = 0; i < Sounds; ++i) {
      const fs::path sound = dir / ("sound" + std::to_string(i) + ".wav");
      const size_t frames = 44100 + static_cast<size_t>(i) * 88200 / (Sounds - 1);
      if (!fs::exists(sound)) {
        std::vector<int16_t> samples(2 * frames);
        uint32_t state = static_cast<uint32_t>(i) + 1;
        for (int16_t& s : samples) s = static_cast<int16_t>(static_cast<int32_t>(Next(state) % 16000) - 8000);
        test::WriteBytes(sound.string(), test::PcmWav(samples));
      }
      THotkey h;
      h.Key = static_cast<char>('A' + i);
      h.FileName = sound.string();
      h.Length = static_cast<int32_t>(frames);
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
    project.SetFrameCount(f.Frames);
    // 2,000 in 30 minutes, as many a minute in a shorter clip.
    const int placements = PlacementsInThirtyMinutes * Minutes() / 30;
    uint32_t state = 7;
    for (int placed = 0; placed < placements;) {
      const int32_t frame = static_cast<int32_t>(Next(state) % static_cast<uint32_t>(f.Frames));
      const TFrameRow before = project.Frames[static_cast<size_t>(frame)];
      PlaceHotkey(project, frame, static_cast<char>('A' + Next(state) % Sounds), "30");
      if (!(project.Frames[static_cast<size_t>(frame)] == before)) ++placed;
    }
    f.Project = dir / ("project-" + std::to_string(Minutes()) + "min.krv");
    SaveProjectFile(f.Project.string(), project, f.Clip.string());
    return f;
  }();
  return film;
}

// One program run under /usr/bin/time: its wall-clock seconds and its peak resident size.
struct TChildRun {
  double Seconds = 0;
  double PeakMiB = 0;
};

TChildRun Run(const std::string& command) {
  const fs::path times = BenchDir() / "time.txt";
  const std::string timed = "/usr/bin/time -v -o " + Quoted(times) + " " + command + " >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(timed.c_str());
  TChildRun run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) throw std::runtime_error("failed: " + command);
  std::ifstream in(times);
  const std::string key = "Maximum resident set size (kbytes):";
  for (std::string line; std::getline(in, line);)
    if (const size_t at = line.find(key); at != std::string::npos) run.PeakMiB = std::stod(line.substr(at + key.size())) / 1024;
  return run;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The I/O floor of a film: a warm `cat` of the clip (the clip read once, as the export must) plus
// `head -c` writing as many bytes as the film holds (the film written once), each after the disk has
// caught up, timed as the film is. /dev/zero feeds head, so that writing the floor reads nothing more.
double IoFloorSeconds(const fs::path& clip, uintmax_t filmBytes, const fs::path& out) {
  ::sync();
  const TChildRun read = Run("cat " + Quoted(clip));
  ::sync();
  const TChildRun written = Run("sh -c \"head -c " + std::to_string(filmBytes) + " /dev/zero > " + Quoted(out) + "\"");
  fs::remove(out);
  return read.Seconds + written.Seconds;
}

// In turns: korvane-render writing the film into the container of `ending`, then the I/O floor of
// that film, in every run. The counters are medians of the runs, peak memory their largest.
void BM_FilmAgainstIoFloor(benchmark::State& state, const char* ending) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0 || !fs::exists("/usr/bin/time")) {
    state.SkipWithError("needs ffmpeg and /usr/bin/time (apt-get install ffmpeg time)");
    return;
  }
  const TBenchFilm& film = Film();
  const fs::path dir = BenchDir();
  const fs::path out = dir / (std::string("film") + ending), floorOut = dir / "floor.bin";
  const std::string render = Quoted(KORVANE_RENDER);
  Run("cat " + Quoted(film.Clip));  // the clip in the page cache from the first run on
  std::vector<double> films, floors, filmBytes, peaks, loads;
  for (auto _ : state) {
    loads.push_back(LoadAverage());
    ::sync();
    const TChildRun f = Run(render + " " + Quoted(film.Project) + " " + Quoted(out));
    const uintmax_t bytes = fs::file_size(out);
    fs::remove(out);
    films.push_back(f.Seconds);
    floors.push_back(IoFloorSeconds(film.Clip, bytes, floorOut));
    filmBytes.push_back(static_cast<double>(bytes));
    peaks.push_back(f.PeakMiB);
    state.SetIterationTime(f.Seconds);
  }
  loads.push_back(LoadAverage());
  state.counters["minutes"] = Minutes();
  state.counters["film_s"] = Median(films);
  state.counters["floor_s"] = Median(floors);
  state.counters["ratio"] = Median(films) / Median(floors);
  state.counters["film_MB"] = Median(filmBytes) / 1e6;
  state.counters["film_peak_MiB"] = *std::max_element(peaks.begin(), peaks.end());
  state.counters["load_avg"] = Median(loads);
  state.counters["clip_MB"] = static_cast<double>(fs::file_size(film.Clip)) / 1e6;
}
BENCHMARK_CAPTURE(BM_FilmAgainstIoFloor, Mkv, ".mkv")->Unit(benchmark::kSecond)->UseManualTime()->Iterations(FloorRuns);
BENCHMARK_CAPTURE(BM_FilmAgainstIoFloor, Mp4, ".mp4")->Unit(benchmark::kSecond)->UseManualTime()->Iterations(FloorRuns);

// In turns, each after the disk has caught up with the one before: korvane-render writing the film
// (.mkv), then korvane-render writing the WAV file and FFmpeg joining clip and track as the issue's
// command line does. The counters are medians of the runs.
void BM_FilmAgainstWavExportAndFfmpegMux(benchmark::State& state) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0 || !fs::exists("/usr/bin/time")) {
    state.SkipWithError("needs ffmpeg and /usr/bin/time (apt-get install ffmpeg time)");
    return;
  }
  const TBenchFilm& film = Film();
  const fs::path dir = BenchDir();
  const fs::path out = dir / "film.mkv", wav = dir / "track.wav", joined = dir / "ffmpeg.mkv";
  const std::string render = Quoted(KORVANE_RENDER);
  std::vector<double> films, wavs, muxes, totals, filmPeaks, wavPeaks, muxPeaks, loads;
  for (auto _ : state) {
    loads.push_back(LoadAverage());
    ::sync();
    const TChildRun f = Run(render + " " + Quoted(film.Project) + " " + Quoted(out));
    fs::remove(out);
    ::sync();
    const TChildRun w = Run(render + " " + Quoted(film.Project) + " " + Quoted(wav));
    const TChildRun m = Run("ffmpeg -v error -y -i " + Quoted(film.Clip) + " -i " + Quoted(wav) +
                            " -map 0:v -map 1:a -c:v copy -c:a flac " + Quoted(joined));
    fs::remove(wav);
    fs::remove(joined);
    films.push_back(f.Seconds);
    wavs.push_back(w.Seconds);
    muxes.push_back(m.Seconds);
    totals.push_back(w.Seconds + m.Seconds);
    filmPeaks.push_back(f.PeakMiB);
    wavPeaks.push_back(w.PeakMiB);
    muxPeaks.push_back(m.PeakMiB);
    state.SetIterationTime(f.Seconds);
  }
  loads.push_back(LoadAverage());
  state.counters["minutes"] = Minutes();
  state.counters["film_s"] = Median(films);
  state.counters["wav_s"] = Median(wavs);
  state.counters["ffmpeg_mux_s"] = Median(muxes);
  state.counters["ratio"] = Median(films) / Median(totals);
  state.counters["film_peak_MiB"] = *std::max_element(filmPeaks.begin(), filmPeaks.end());
  state.counters["wav_peak_MiB"] = *std::max_element(wavPeaks.begin(), wavPeaks.end());
  state.counters["ffmpeg_peak_MiB"] = *std::max_element(muxPeaks.begin(), muxPeaks.end());
  state.counters["load_avg"] = Median(loads);
  state.counters["clip_MB"] = static_cast<double>(fs::file_size(film.Clip)) / 1e6;
}
BENCHMARK(BM_FilmAgainstWavExportAndFfmpegMux)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(Runs);

} // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, [](const bench::TBenchFigures& figures) {
    for (const auto& [capture, ending] : {std::pair{"Mkv", ".mkv"}, std::pair{"Mp4", ".mp4"}}) {
      const std::string name = std::string("BM_FilmAgainstIoFloor/") + capture;
      if (!figures.HasCounter(name + ".ratio")) continue;
      std::printf("\nFilm of %.0f minutes of 720p into %s (%.0f MB from a clip of %.0f MB): %.2f s; I/O floor (warm cat of "
                  "the clip + head -c of the film's size) %.2f s: %.2fx (goal: at most 2.0x)\nPeak memory: %.1f MiB "
                  "(goal: at most 96); load average %.2f\n",
                  figures.Counter(name + ".minutes"), ending, figures.Counter(name + ".film_MB"),
                  figures.Counter(name + ".clip_MB"), figures.Counter(name + ".film_s"),
                  figures.Counter(name + ".floor_s"), figures.Counter(name + ".ratio"),
                  figures.Counter(name + ".film_peak_MiB"), figures.Counter(name + ".load_avg"));
    }
    const std::string name = "BM_FilmAgainstWavExportAndFfmpegMux";
    if (!figures.HasCounter(name + ".ratio")) return;
    std::printf("\nFilm of %.0f minutes of 720p: %.2f s; WAV export %.2f s + FFmpeg's mux %.2f s: %.2fx (goal: at most "
                "1.0x)\nPeak memory: film %.1f MiB (goal: at most 96), WAV export %.1f MiB, FFmpeg %.1f MiB; load "
                "average %.2f\n",
                figures.Counter(name + ".minutes"), figures.Counter(name + ".film_s"), figures.Counter(name + ".wav_s"),
                figures.Counter(name + ".ffmpeg_mux_s"), figures.Counter(name + ".ratio"),
                figures.Counter(name + ".film_peak_MiB"), figures.Counter(name + ".wav_peak_MiB"),
                figures.Counter(name + ".ffmpeg_peak_MiB"), figures.Counter(name + ".load_avg"));
  });
}
