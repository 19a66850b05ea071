// Sound paths that name a pipe, standing for a file whose reads wait: every loader refuses at once, naming the file.
#include "AudioFixtures.h"

#include "audio/Export.h"
#include "audio/RiffFile.h"
#include "audio/SoundCache.h"
#include "audio/Wave.h"
#include "audio/WaveConvert.h"
#include "model/Timeline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>

using namespace korvane;
using namespace korvane::test;

namespace {

// A project of one hotkey whose sound is at path, placed on frame 1 of 5.
TProject ProjectPlaying(const std::string& path) {
  TProject project;
  THotkey hotkey;
  hotkey.Key = 'a';
  hotkey.FileName = path;
  hotkey.Length = 100;
  project.Hotkeys.push_back(hotkey);
  project.SetFrameCount(5);
  PlaceHotkey(project, 1, 'a', "25");
  return project;
}

const std::string PipeWhy = "it is a pipe, which could keep a reader waiting for ever";

struct TLoaderCase {
  const char* name;
  std::function<void(const std::string& path, const std::string& out)> load;
  bool namedAsSound;  // "Cannot load ..." as the sound loaders say it, else the file layer's words
  friend void PrintTo(const TLoaderCase& c, std::ostream* os) { *os << c.name; }
};

class PipeSoundTest : public ::testing::TestWithParam<std::tuple<TLoaderCase, bool>> {
protected:
  TTempDir Dir;
};

// The renderer, the export, playback and the Sound editor all load through these. A pipe with no
// writer holds up a plain open for ever; one whose writer writes nothing, every read.
TEST_P(PipeSoundTest, IsRefusedAtOnceNamingTheFile) {
  const auto& [loader, withWriter] = GetParam();
  TWaitingPipe pipe(Dir.Path("sound.wav"), withWriter);
  const std::string& path = pipe.Path();
  const std::string out = Dir.Path("out.wav");
  std::string error;
  EXPECT_TRUE(pipe.ReturnsInTime([&] { error = ErrorOf([&] { loader.load(path, out); }); }));
  if (loader.namedAsSound)
    EXPECT_THAT(error, LoadMessage(path, "it is not a sound file: " + PipeWhy));
  else
    EXPECT_EQ(error, "Cannot open file " + path + ": " + PipeWhy);
  EXPECT_FALSE(std::filesystem::exists(out));
}

const TLoaderCase Loaders[] = {
    {"LoadWave",
     [](const std::string& path, const std::string&) {
       TMemoryStream buffer;
       TWaveFormatEx format;
       LoadWave(path, buffer, format);
     },
     true},
    {"WaveSampleCount", [](const std::string& path, const std::string&) { WaveSampleCount(path); }, true},
    {"SoundCache", [](const std::string& path, const std::string&) { TSoundCache().Get(path); }, true},
    {"Export", [](const std::string& path, const std::string& out) { ExportWav(ProjectPlaying(path), "25", out); }, true},
    // The two readers under LoadWave, each on its own: neither may wait either.
    {"RiffFile", [](const std::string& path, const std::string&) { TRiffFile().LoadFromFile(path); }, false},
    {"FFmpegDecoder", [](const std::string& path, const std::string&) { DecodeToEngineFormat(path); }, false},
};

INSTANTIATE_TEST_SUITE_P(Loaders, PipeSoundTest, ::testing::Combine(::testing::ValuesIn(Loaders), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "WithAWriter" : "WithoutAWriter");
                         });

// /proc/kmsg is regular to stat, and its reads wait for the kernel; reading it would also take
// messages meant for the system's log. Every file of the kernel's file systems is refused unread,
// and /proc/self/status, harmless to open, stands for it here.
TEST(PipeSound, FileOfTheSystemIsRefusedUnread) {
  const std::string file = "/proc/self/status";
  if (!std::filesystem::is_regular_file(file)) GTEST_SKIP() << "no " << file;
  for (const TLoaderCase& loader : Loaders) {
    const std::string error = ErrorOf([&] { loader.load(file, "/nonexistent/out.wav"); });
    const std::string why = "it is a file of the system, whose reading could keep a reader waiting for ever";
    if (loader.namedAsSound)
      EXPECT_THAT(error, LoadMessage(file, "it is not a sound file: " + why)) << loader.name;
    else
      EXPECT_EQ(error, "Cannot open file " + file + ": " + why) << loader.name;
  }
}

// A playlist FFmpeg reads may name further files; one that is a pipe is refused like the sound itself.
TEST(PipeSound, PlaylistEntryThatIsAPipeIsNotWaitedFor) {
  TTempDir dir;
  for (const bool withWriter : {false, true}) {
    TWaitingPipe pipe(dir.Path("part.ts"), withWriter);
    const std::string playlist = dir.Path("list.m3u8");
    WriteText(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\npart.ts\n#EXT-X-ENDLIST\n");
    std::string error;
    EXPECT_TRUE(pipe.ReturnsInTime([&] { error = ErrorOf([&] { WaveSampleCount(playlist); }); })) << withWriter;
    EXPECT_EQ(error.rfind("Cannot load \"" + playlist + "\": ", 0), 0u) << error;
  }
}

} // namespace
