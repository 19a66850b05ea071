// korvane-render end to end: exit status, messages on stderr, the output file, and the clip's say.
#include "ClipMaker.h"
#include "TempDir.h"
#include "WavBytes.h"

#include "model/FileIO.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"
#include "video/ClipSource.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

struct TRun {
  int Status = -1;
  std::string Stderr;
};

class RenderTest : public ::testing::Test {
protected:
  test::TTempDir dir{"korvane-cli"};
  std::string out = Path("out.wav");

  std::string Path(const std::string& name) const { return dir.Path(name); }

  // Runs korvane-render with the arguments (paths of this test only, so plain quoting is enough),
  // in this test's folder, so that relative names are its own.
  TRun Render(const std::vector<std::string>& args) {
    std::string command = "cd '" + dir.Root().string() + "' && '" + std::string(KORVANE_RENDER) + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>'" + Path("stderr.txt") + "'";
    TRun run;
    const int raw = std::system(command.c_str());
    run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const std::vector<uint8_t> err = ReadWholeFile(Path("stderr.txt")).Vector();
    run.Stderr.assign(err.begin(), err.end());
    return run;
  }

  // A 16-bit stereo 44100 Hz sound of constant samples.
  std::string WriteSound(const std::string& name, int16_t value, size_t frames) {
    test::WriteBytes(Path(name), test::ConstantWav(frames, value));
    return Path(name);
  }

  // A project with hotkey 'a' and `frames` frames, saved with the given clip path.
  std::string WriteProject(const std::string& clipPath, int32_t frames, int32_t placeAt) {
    TProject p;
    THotkey h;
    h.Key = 'a';
    h.FileName = WriteSound("a.wav", 1000, 4410);
    h.Length = 4410;
    p.Hotkeys.push_back(h);
    p.SetFrameCount(frames);
    if (placeAt >= 0) PlaceHotkey(p, placeAt, 'A', "25");
    SaveProjectFile(Path("p.krv"), p, clipPath);
    return Path("p.krv");
  }

  // Sample frame where the rendered sound starts, or -1; and the data size.
  std::pair<int64_t, size_t> Rendered() {
    const std::vector<uint8_t> file = ReadWholeFile(out).Vector();
    const size_t samples = (file.size() - 46) / 2;
    for (size_t i = 0; i < samples; ++i) {
      int16_t s;
      std::memcpy(&s, &file[46 + 2 * i], 2);
      if (s != 0) return {static_cast<int64_t>(i / 2), file.size() - 46};
    }
    return {-1, file.size() - 46};
  }
};

} // namespace

TEST_F(RenderTest, WithoutTheClipFramesAndFpsGiveTheLength) {
  const std::string project = WriteProject("no-such-clip.avi", 100, 50);
  const TRun run = Render({project, out, "--frames", "250", "--fps", "25"});
  ASSERT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(Rendered(), (std::pair<int64_t, size_t>{88200, 1764000}));
}

TEST_F(RenderTest, FailuresPrintTheEditorsMessageAndLeaveTheOutputAlone) {
  const std::string project = WriteProject("no-such-clip.avi", 10, 1);
  struct Case { std::vector<std::string> args; int status; const char* says; } cases[] = {
      {{project, out, "--frames", "10", "--fps", "abc"}, 1, "'abc' is not a valid frame rate"},
      {{project, out, "--frames", "10", "--fps", "0"}, 1, "Division by zero"},
      {{project, out}, 1, "Cannot open the clip \"no-such-clip.avi\""},
      {{Path("missing.krv"), out, "--frames", "1", "--fps", "25"}, 1, "Cannot open file"},
      {{project, out, "--frames", "10"}, 2, "--frames needs --fps"},
      {{project}, 2, "give a project file and an output file"},
  };
  for (const auto& c : cases) {
    const TRun run = Render(c.args);
    EXPECT_EQ(run.Status, c.status) << run.Stderr;
    EXPECT_NE(run.Stderr.find(c.says), std::string::npos) << run.Stderr;
    EXPECT_FALSE(fs::exists(out)) << c.says;
  }
  std::FILE* f = std::fopen(out.c_str(), "w");
  std::fputs("old", f);
  std::fclose(f);
  EXPECT_EQ(Render({project, out, "--frames", "10", "--fps", "x"}).Status, 1);
  EXPECT_EQ(fs::file_size(out), 3u);
}

// A placed sound that cannot be found is named; --strict fails on it and writes nothing. A
// hotkey that nothing plays is not a missing sound.
TEST_F(RenderTest, MissingSoundsAreNamedAndStrictFailsOnThem) {
  const std::string project = WriteProject("no-such-clip.avi", 10, 1);
  fs::remove(Path("a.wav"));
  TRun run = Render({project, out, "--frames", "10", "--fps", "25"});
  ASSERT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_NE(run.Stderr.find("korvane-render: sound not found, left silent: " + Path("a.wav")), std::string::npos)
      << run.Stderr;
  EXPECT_EQ(Rendered().first, -1);
  fs::remove(out);
  run = Render({project, out, "--frames", "10", "--fps", "25", "--strict"});
  EXPECT_EQ(run.Status, 1) << run.Stderr;
  EXPECT_NE(run.Stderr.find("1 placed sound cannot be found (--strict): nothing was written."), std::string::npos)
      << run.Stderr;
  EXPECT_FALSE(fs::exists(out));
  // Nothing placed: the missing file is not played, and the strict render succeeds.
  WriteProject("no-such-clip.avi", 10, -1);
  fs::remove(Path("a.wav"));
  run = Render({project, out, "--frames", "10", "--fps", "25", "--strict"});
  EXPECT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stderr.find("not found"), std::string::npos) << run.Stderr;
}

// A project from elsewhere whose hotkey names a pipe, or a file of the system whose reads wait
// (/proc/kmsg), is refused with the file's name instead of making the renderer wait for ever.
TEST_F(RenderTest, ASoundThatWouldKeepTheReaderWaitingIsRefused) {
  for (const bool withWriter : {false, true}) {
    test::TWaitingPipe pipe(Path("sound.wav"), withWriter);
    TProject p;
    THotkey h;
    h.Key = 'a';
    h.FileName = pipe.Path();
    h.Length = 4410;
    p.Hotkeys.push_back(h);
    p.SetFrameCount(10);
    PlaceHotkey(p, 1, 'A', "25");
    SaveProjectFile(Path("p.krv"), p, "");
    TRun run;
    EXPECT_TRUE(pipe.ReturnsInTime([&] { run = Render({Path("p.krv"), out, "--frames", "10", "--fps", "25"}); }));
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Stderr, "Cannot load \"" + pipe.Path() +
                              "\": it is not a sound file: it is a pipe, which could keep a reader waiting for ever\n");
    EXPECT_FALSE(fs::exists(out));
  }
}

// The clip's own rate, exactly: frame 12 at 12 x 44100 x Den / Num sample frames, and 30 frames of
// 176400 x Den / Num bytes each, truncated.
TEST_F(RenderTest, TheClipSetsFrameCountAndExactRate) {
  struct Case { int num, den; int64_t start; size_t bytes; } cases[] = {
      {25, 2, 42336, 423360},
      {30000, 1001, 17658, 176576},   // 17657.64; 176576.4
      {24000, 1001, 22072, 220720},   // 22072.05; 220720.5
      {60000, 1001, 8829, 88288}};    // 8828.82; 88288.2
  for (const Case& c : cases) {
    clips::TClipPlan plan;
    plan.RateNum = c.num;
    plan.RateDen = c.den;
    plan.Frames = 30;
    const std::string clip = Path("clip" + std::to_string(c.num) + ".avi");
    ASSERT_EQ(clips::WriteClip(clip, plan), "");
    WriteProject(clip, 100, 12);
    const TRun run = Render({Path("p.krv"), out});
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(Rendered(), (std::pair<int64_t, size_t>{c.start, c.bytes})) << c.num << "/" << c.den;
  }

  clips::TClipPlan plan;
  plan.RateNum = 25;
  plan.RateDen = 2;
  plan.Frames = 30;
  const std::string clip = Path("clip.avi");
  ASSERT_EQ(clips::WriteClip(clip, plan), "");
  WriteProject(clip, 100, 12);
  TRun run = Render({Path("p.krv"), out, "--fps", "25"});
  ASSERT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(Rendered(), (std::pair<int64_t, size_t>{21168, 30 * 176400 / 25}));

  WriteProject(clip, 100, 50);  // beyond the clip's 30 frames: dropped with the rows
  ASSERT_EQ(Render({Path("p.krv"), out}).Status, 0);
  EXPECT_EQ(Rendered().first, -1);
}

TEST_F(RenderTest, HelpExplainsAndSucceeds) {
  const std::string command = std::string("'") + KORVANE_RENDER + "' --help >'" + Path("help.txt") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<uint8_t> help = ReadWholeFile(Path("help.txt")).Vector();
  const std::string text(help.begin(), help.end());
  for (const char* word : {"--fps", "--frames", "Exit status", ".mkv", ".mp4", ".avi", ".mov", "film"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
}

// An output named as a film gets the clip's pictures with the track: every frame of the clip, timed
// at the rounded rate of the clip's 12.5 frames a second.
TEST_F(RenderTest, FilmOutputsGetTheClipsPicturesWithTheTrack) {
  clips::TClipPlan plan;
  plan.RateNum = 25;
  plan.RateDen = 2;
  plan.Frames = 30;
  const std::string clip = Path("clip.avi");
  ASSERT_EQ(clips::WriteClip(clip, plan), "");
  const std::string project = WriteProject(clip, 100, 12);
  // A folder whose name has a colon: a file's name, never a protocol's.
  fs::create_directory(Path("take:1"));
  for (const char* ending : {".mkv", ".mp4", ".avi", ".mov"}) {
    const std::string name = std::string("take:1/film") + ending;  // relative, as a user types it
    const std::string film = Path(name);
    const TRun run = Render({project, name, "--fps", "12"});
    ASSERT_EQ(run.Status, 0) << ending << ": " << run.Stderr;
    // Told, terminal or not, as the editor's progress window tells it.
    EXPECT_NE(run.Stderr.find("The clip runs at 12.5 frames per second; its pictures are timed at 12"), std::string::npos)
        << run.Stderr;
    if (std::string(ending) == ".mp4" || std::string(ending) == ".mov") {
      // The index ahead of the pictures, so that a player starts before the file is all there.
      const std::vector<uint8_t> bytes = ReadWholeFile(film).Vector();
      const std::string text(bytes.begin(), bytes.end());
      ASSERT_NE(text.find("mdat"), std::string::npos) << ending;
      EXPECT_LT(text.find("moov"), text.find("mdat")) << ending;
    }
    TClipSource source;
    ASSERT_EQ(source.Open(film), 0) << ending;
    EXPECT_EQ(source.EndFrame(), 30) << ending;
    EXPECT_DOUBLE_EQ(source.FrameRate(), 12.0) << ending;
    TRgbPicture picture;
    source.GetFrame(29, picture);
    EXPECT_EQ(clips::ReadFrameNumber(picture), 29) << ending;
  }
}

// Without --fps a 29.97 clip's film is timed at the clip's own 30000/1001: nothing to retime, no note.
TEST_F(RenderTest, FilmOfAnNtscClipKeepsItsRate) {
  clips::TClipPlan plan;
  plan.RateNum = 30000;
  plan.RateDen = 1001;
  plan.Frames = 30;
  const std::string clip = Path("clip.avi");
  ASSERT_EQ(clips::WriteClip(clip, plan), "");
  const std::string project = WriteProject(clip, 100, 12);
  const TRun run = Render({project, Path("film.mp4")});
  ASSERT_EQ(run.Status, 0) << run.Stderr;
  EXPECT_EQ(run.Stderr.find("The clip runs at"), std::string::npos) << run.Stderr;
  TClipSource source;
  ASSERT_EQ(source.Open(Path("film.mp4")), 0);
  EXPECT_EQ(source.Numbering().RateNum, 30000);
  EXPECT_EQ(source.Numbering().RateDen, 1001);
  EXPECT_EQ(source.EndFrame(), 30);
}

// A film takes its pictures from the clip, so --frames, which skips the clip, is refused for it;
// a film whose clip is missing fails with the editor's message and says what the clip is for.
TEST_F(RenderTest, FilmRefusalsLeaveTheOutputAlone) {
  const std::string project = WriteProject("no-such-clip.avi", 10, 1);
  const std::string film = Path("film.mkv");
  struct Case { std::vector<std::string> args; int status; const char* says; } cases[] = {
      {{project, film, "--frames", "10", "--fps", "25"}, 2, "--frames cannot make the film"},
      {{project, film}, 1, "Cannot open the clip \"no-such-clip.avi\""},
      {{project, film}, 1, "names this clip, whose pictures the film needs"},
  };
  for (const auto& c : cases) {
    const TRun run = Render(c.args);
    EXPECT_EQ(run.Status, c.status) << run.Stderr;
    EXPECT_NE(run.Stderr.find(c.says), std::string::npos) << run.Stderr;
    EXPECT_FALSE(fs::exists(film)) << c.says;
  }
}

// Stopped while it writes, it removes its temporary file, leaves the output as it was, and exits
// as a program stopped by that signal is expected to (128 + the signal).
TEST_F(RenderTest, AStopSignalLeavesTheOutputAndNoTemporaryFile) {
  // A track of 3.5 GB: long enough to be caught while it writes.
  const std::string project = WriteProject("no-such-clip.avi", 10, 1);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    test::WriteBytes(out, {'o', 'l', 'd'});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int err = ::open(Path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, STDERR_FILENO);
      ::execl(KORVANE_RENDER, KORVANE_RENDER, project.c_str(), out.c_str(), "--frames", "500000", "--fps", "25",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    auto temporary = [&] {
      for (const auto& entry : fs::directory_iterator(dir.Root()))
        if (entry.path().filename().string().rfind("out.wav.tmp", 0) == 0) return true;
      return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!temporary() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(temporary()) << "signal " << signal;
    ::kill(child, signal);
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw)) << "signal " << signal;
    EXPECT_EQ(WEXITSTATUS(raw), 128 + signal);
    EXPECT_FALSE(temporary()) << "signal " << signal;
    EXPECT_EQ(ReadWholeFile(out).Vector(), (std::vector<uint8_t>{'o', 'l', 'd'}));
    const std::vector<uint8_t> err = ReadWholeFile(Path("stderr.txt")).Vector();
    EXPECT_NE(std::string(err.begin(), err.end()).find("stopped"), std::string::npos);
  }
}

// The clip's own sound: a click on frame 3 of a clip whose project places 'a' at frame 12. The film
// keeps it as a second sound stream unless told otherwise; a WAV file mixes it only when told.
TEST_F(RenderTest, TheClipsSoundIsKeptMixedOrDroppedAsTold) {
  clips::TClipPlan plan;
  plan.Frames = 30;
  plan.Sound.assign(size_t{1764} * 30 * 2, 0);
  plan.Sound[1764 * 3 * 2] = plan.Sound[1764 * 3 * 2 + 1] = 24000;
  const std::string clip = Path("clip.mkv");
  ASSERT_EQ(clips::WriteClip(clip, plan), "");
  const std::string project = WriteProject(clip, 30, 12);
  auto soundStreams = [](const std::string& film) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, film.c_str(), nullptr, nullptr) < 0) return -1;
    int count = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) count += format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    avformat_close_input(&format);
    return count;
  };
  struct TFilmCase {
    std::vector<std::string> Options;
    int Streams;
  } films[] = {{{}, 2}, {{"--clip-sound=keep"}, 2}, {{"--clip-sound", "mix"}, 1}, {{"--clip-sound=drop"}, 1}};
  for (const TFilmCase& c : films) {
    std::vector<std::string> args{project, "film.mkv"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TRun run = Render(args);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    EXPECT_EQ(soundStreams(Path("film.mkv")), c.Streams) << testing::PrintToString(c.Options);
  }
  // The WAV file: the click at sample 1764 x 3 only when mixed, at its gain (24000 at -6 dB is
  // 24000 x 0.501187 = 12028.49, rounded to 12028); the placement's 1000 from sample 1764 x 12.
  struct TWavCase {
    std::vector<std::string> Options;
    int64_t FirstSound;
    int16_t Value;
  } wavs[] = {{{}, 21168, 1000},
              {{"--clip-sound=keep"}, 21168, 1000},
              {{"--clip-sound=mix"}, 5292, 24000},
              {{"--clip-sound=mix", "--clip-gain=-6"}, 5292, 12028},
              {{"--clip-sound=drop"}, 21168, 1000}};
  for (const TWavCase& c : wavs) {
    std::vector<std::string> args{project, out};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TRun run = Render(args);
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    const auto [first, bytes] = Rendered();
    EXPECT_EQ(first, c.FirstSound) << testing::PrintToString(c.Options);
    EXPECT_EQ(bytes, size_t{1764} * 30 * 4);
    const std::vector<uint8_t> file = ReadWholeFile(out).Vector();
    int16_t value = 0;
    std::memcpy(&value, &file[46 + 4 * static_cast<size_t>(first)], 2);
    EXPECT_EQ(value, c.Value) << testing::PrintToString(c.Options);
  }
  // The report of a film is of its first sound: the click is its peak only when mixed in, 24000 being
  // 20 log10(24000 / 32768) = -2.70 dBFS, against the placement's 1000 alone, -30.31 dBFS.
  for (const auto& [use, peak] : {std::pair<const char*, const char*>{"--clip-sound=mix", "-2.7"},
                                  std::pair<const char*, const char*>{"--clip-sound=keep", "-30.31"}}) {
    const std::string command = "cd '" + dir.Root().string() + "' && '" + std::string(KORVANE_RENDER) + "' '" + project +
                                "' film.mkv " + use + " --report=json >'" + Path("report.json") + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << use;
    const std::vector<uint8_t> report = ReadWholeFile(Path("report.json")).Vector();
    const std::string text(report.begin(), report.end());
    EXPECT_NE(text.find(std::string("\"sample_peak_dbfs\": ") + peak), std::string::npos) << use << "\n" << text;
  }
  struct TRefusal {
    const char* Option;
    const char* Says;
  } refusals[] = {{"--clip-sound=loud", "--clip-sound takes keep, mix or drop, not 'loud'"},
                  {"--clip-gain=x", "--clip-gain needs a gain in decibels, not 'x'"},
                  {"--clip-gain=40", "--clip-gain takes -120 to 24 decibels, not '40'"}};
  for (const TRefusal& r : refusals) {
    const TRun run = Render({project, out, r.Option});
    EXPECT_EQ(run.Status, 2) << r.Option;
    EXPECT_NE(run.Stderr.find(r.Says), std::string::npos) << run.Stderr;
  }
}
