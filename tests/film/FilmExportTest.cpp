// The film of every kind of fixture clip in every container: the clip's pictures, each at its frame's time, the WAV export's samples, no new warnings.
#include "FilmFixtures.h"
#include "FilmReading.h"

#include "ClipMaker.h"
#include "FixtureClips.h"

#include "audio/Export.h"
#include "film/Film.h"
#include "video/ClipSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace korvane;
using namespace korvane::test;

namespace {

// A fixture clip, and the frame its stream header says it starts at (patched into a copy).
struct TClipKind {
  const char* Name;
  const char* File;
  int LateStart;
};

const TClipKind ClipKinds[] = {
    {"Mpeg4Avi", "mpeg4.avi", 0},
    {"MjpegAvi", "mjpeg.avi", 0},
    {"MjpegAviWithDroppedFrames", "drops.avi", 0},
    {"Mpeg4AviWithBFrames", "bframes.avi", 0},
    {"H264AviWithBFrames", "h264.avi", 0},
    {"XvidAviWithPackedBFrames", "xvid.avi", 0},
    {"XvidAviWithDelayGrowing", "xvid-grow.avi", 0},
    {"Mpeg4AviNtsc", "ntsc.avi", 0},
    {"MjpegAviStartingLate", "mjpeg-early.avi", 5},
    {"H264AviStartingLate", "libx264-early.avi", 5},
    {"RawAvi", "raw.avi", 0},
    {"Mpeg2AviWithBFrames", "mpeg2.avi", 0},
    {"H264Mp4WithBFrames", "h264.mp4", 0},
    {"Mpeg4MkvStartingLate", "late.mkv", 0},
};

struct TContainer {
  const char* Name;
  const char* Ending;
  const char* SoundCodec;
  double TimeTolerance;  // seconds: one sample, or Matroska's half millisecond
};

const TContainer Containers[] = {
    {"Mkv", ".mkv", "flac", 0.0005 + 1e-9},
    {"Mp4", ".mp4", "alac", 1.0 / 44100},
    {"Avi", ".avi", "pcm_s16le", 1.0 / 44100},
    {"Mov", ".mov", "pcm_s16le", 1.0 / 44100},
};

struct TFilmCase {
  TClipKind Clip;
  TContainer Container;
};

void PrintTo(const TFilmCase& c, std::ostream* out) { *out << c.Clip.Name << c.Container.Name; }

bool ReorderedClip(const TClipKind& clip) { return clips::FixturePlan(clip.File).BFrames > 0; }

std::vector<TFilmCase> FilmCases() {
  std::vector<TFilmCase> cases;
  for (const TClipKind& clip : ClipKinds)
    for (const TContainer& container : Containers)
      // Raw pictures have no place in MP4: its refusal is a case of its own.
      if (!(std::string(clip.File) == "raw.avi" && std::string(container.Ending) == ".mp4"))
        cases.push_back({clip, container});
  return cases;
}

// The films whose times FFmpeg cannot tell: AVI films of reordered pictures.
std::vector<TFilmCase> ReorderedAviFilmCases() {
  std::vector<TFilmCase> cases;
  for (const TClipKind& clip : ClipKinds)
    if (ReorderedClip(clip)) cases.push_back({clip, Containers[2]});
  return cases;
}

std::string CaseName(const testing::TestParamInfo<TFilmCase>& info) {
  return std::string(info.param.Clip.Name) + "Into" + info.param.Container.Name;
}

class FilmOfClip : public testing::TestWithParam<TFilmCase> {
protected:
  void SetUp() override {
    const clips::TClipFile fixture = clips::FixtureClip(GetParam().Clip.File);
    if (fixture.Status.rfind("no encoder", 0) == 0) GTEST_SKIP() << fixture.Status;
    ASSERT_EQ(fixture.Status, "");
    clip = ClipStartingAt(folder, GetParam().Clip.File, GetParam().Clip.LateStart);
    ASSERT_NE(clip, "");
    project = MakeFilmProject(folder, clip);
    film = folder.Path(std::string("film") + GetParam().Container.Ending);
    const TTrackSnapshot snapshot = TakeTrackSnapshot(project.Project, project.FpsText, clip);
    ASSERT_TRUE(ExportFilm(snapshot, film));
    read = ReadFilm(film);
    ASSERT_EQ(read.Error, "");
  }

  double Fps() const {
    const TFrameRate rate = StrToFrameRate(project.FpsText);
    return static_cast<double>(rate.Num) / static_cast<double>(rate.Den);
  }
  bool Reordered() const { return ReorderedClip(GetParam().Clip); }
  bool ReorderedAvi() const { return Reordered() && std::string(GetParam().Clip.File).ends_with(".avi"); }

  TTempDir folder{"korvane-film"};
  std::string clip;
  TFilmProject project;
  std::string film;
  TReadFilm read;
};

// Every picture of the clip comes out of the film in display order, from the clip's own codec,
// each at n / fps seconds, fps the rate the track is timed by and n the frame where the editor
// shows it: its painted number (the clip's frame n shows n, counted from a late stream's start);
// in an AVI of reordered pictures, whose chunks hold no frame numbers, the k-th picture shown
// (which differs only where the encoder left the last few pictures out of the clip).
TEST_P(FilmOfClip, ShowsEveryPictureOfTheClipAtItsFrame) {
  const TReadFilm source = ReadFilm(clip);
  ASSERT_EQ(source.Error, "");
  EXPECT_EQ(read.VideoCodec, source.VideoCodec);
  const std::vector<int> shown = clips::NumbersInDisplayOrder(clip);
  ASSERT_FALSE(shown.empty());
  ASSERT_EQ(read.Pictures.size(), shown.size());
  // An AVI stores no display times: where pictures are reordered FFmpeg guesses them, and the
  // editor's reading below is the one to go by.
  const bool timesKept = GetParam().Container.Ending != std::string(".avi") || !Reordered();
  for (size_t k = 0; k < shown.size(); ++k) {
    ASSERT_EQ(read.Pictures[k].Number, shown[k]) << "picture " << k;
    if (!timesKept) continue;
    const int frame = ReorderedAvi() ? static_cast<int>(k) : shown[k];
    const double expected = double(frame + GetParam().Clip.LateStart) / Fps();
    ASSERT_TRUE(read.Pictures[k].Timed) << "picture " << k;
    EXPECT_NEAR(read.Pictures[k].Seconds, expected, GetParam().Container.TimeTolerance) << "picture " << k;
  }
}

// An AVI stores no display times: where its pictures are reordered, FFmpeg only guesses them, and
// the editor's reading of the film is the measure. At every frame the editor shows in the film the
// picture it shows in the clip there (or, past the film's last picture, still that one).
class ReorderedAviFilm : public FilmOfClip {};

TEST_P(ReorderedAviFilm, OpensInTheEditorWithTheClipsFrames) {
  TClipSource original, copied;
  ASSERT_EQ(original.Open(clip), 0);
  ASSERT_EQ(copied.Open(film), 0);
  EXPECT_DOUBLE_EQ(copied.FrameRate(), Fps());
  TRgbPicture was, is;
  for (int32_t n = 0; n < original.EndFrame(); ++n) {
    original.GetFrame(n, was);
    copied.GetFrame(n, is);
    ASSERT_EQ(clips::ReadFrameNumber(is), clips::ReadFrameNumber(was)) << "frame " << n;
  }
}

// The film's sound is the WAV export of the same timeline, sample for sample, from time 0.
TEST_P(FilmOfClip, SoundIsTheWavExportsSamples) {
  const std::string wav = folder.Path("track.wav");
  ASSERT_TRUE(ExportWav(project.Project, project.FpsText, wav));
  const std::vector<int16_t> expected = WavSamples(wav);
  EXPECT_EQ(read.SoundCodec, GetParam().Container.SoundCodec);
  EXPECT_EQ(read.SoundRate, 44100);
  EXPECT_EQ(read.SoundChannels, 2);
  EXPECT_EQ(read.SoundStart, 0.0);
  ASSERT_EQ(read.Samples.size(), expected.size());
  EXPECT_TRUE(read.Samples == expected);
}

// Reading the film raises no warning from FFmpeg that reading the clip does not raise as well
// (FFmpeg 5.1's Motion JPEG decoder warns of a missing end marker on every such clip).
TEST_P(FilmOfClip, ReadsWithoutWarningsOfItsOwn) {
  const TReadFilm source = ReadFilm(clip);
  for (const std::string& warning : read.Warnings)
    EXPECT_NE(std::find(source.Warnings.begin(), source.Warnings.end(), warning), source.Warnings.end()) << warning;
}

INSTANTIATE_TEST_SUITE_P(Films, FilmOfClip, testing::ValuesIn(FilmCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Films, ReorderedAviFilm, testing::ValuesIn(ReorderedAviFilmCases()), CaseName);

} // namespace

// An AVI film of a clip with dropped frames holds sound chunks between empty picture chunks: every
// frame, stepped to in order or jumped to, shows in the film the picture it shows in the clip.
TEST(DroppedFramesFilm, EveryFrameIsTheClipsFrameAfterAnyMove) {
  const clips::TClipFile fixture = clips::FixtureClip("drops.avi");
  ASSERT_EQ(fixture.Status, "");
  TTempDir folder{"korvane-film"};
  const TFilmProject project = MakeFilmProject(folder, fixture.Path);
  const std::string film = folder.Path("film.avi");
  ASSERT_TRUE(ExportFilm(TakeTrackSnapshot(project.Project, project.FpsText, fixture.Path), film));
  TClipSource clip, filmSource;
  ASSERT_EQ(clip.Open(fixture.Path), 0);
  ASSERT_EQ(filmSource.Open(film), 0);
  const int32_t frames = std::min(clip.EndFrame(), 30);
  std::vector<int32_t> order;
  for (int32_t n = 0; n < frames; ++n) order.push_back(n);
  for (int32_t n = frames - 1; n >= 0; n -= 3) order.push_back(n);  // jumps back, each a seek
  for (int32_t n : {22, 5, 29, 13, 21, 22, 0}) order.push_back(n);
  for (const int32_t n : order) {
    if (n >= frames) continue;
    TRgbPicture inClip, inFilm;
    clip.GetFrame(n, inClip);
    filmSource.GetFrame(n, inFilm);
    EXPECT_EQ(clips::ReadFrameNumber(inFilm), clips::ReadFrameNumber(inClip)) << "frame " << n;
  }
}

// A clip rate typed into the box that differs from the clip's own (a 25 fps clip timed at 30):
// the track is timed at the typed rate, and so are the pictures, frame n at n / 30 seconds.
TEST(FilmAtATypedRate, PicturesAndSoundFollowTheBoxsRate) {
  const clips::TClipFile fixture = clips::FixtureClip("mjpeg.avi");
  ASSERT_EQ(fixture.Status, "");
  TTempDir folder{"korvane-film"};
  TFilmProject project = MakeFilmProject(folder, fixture.Path);
  ASSERT_EQ(project.FpsText, "25");
  const std::string wav = folder.Path("track.wav");
  ASSERT_TRUE(ExportWav(project.Project, "30", wav));
  const std::vector<int16_t> expected = WavSamples(wav);
  const std::vector<int> shown = clips::NumbersInDisplayOrder(fixture.Path);
  for (const char* ending : {".mkv", ".mp4", ".avi", ".mov"}) {
    const std::string film = folder.Path(std::string("film") + ending);
    ASSERT_TRUE(ExportFilm(TakeTrackSnapshot(project.Project, "30", fixture.Path), film)) << ending;
    const TReadFilm read = ReadFilm(film);
    ASSERT_EQ(read.Error, "") << ending;
    ASSERT_EQ(read.Pictures.size(), shown.size()) << ending;
    const double tolerance = std::string(ending) == ".mkv" ? 0.0005 + 1e-9 : 1.0 / 44100;
    for (size_t k = 0; k < shown.size(); ++k) {
      ASSERT_EQ(read.Pictures[k].Number, shown[k]) << ending << " picture " << k;
      ASSERT_TRUE(read.Pictures[k].Timed) << ending;
      EXPECT_NEAR(read.Pictures[k].Seconds, shown[k] / 30.0, tolerance) << ending << " picture " << k;
    }
    EXPECT_TRUE(read.Samples == expected) << ending;
  }
}

// A clip at a 1001 rate puts "23.976", "29.97" or "59.94" in the box, which means the clip's own
// rate: its film needs no retiming, and every picture keeps the time it has in the clip (timed at
// the whole rate, the fortieth picture of a 29.97 clip would come 1.3 ms early).
TEST(NtscFilm, KeepsTheClipsOwnTimes) {
  TTempDir folder{"korvane-film"};
  struct TNtscClip { int Num; const char* Box; } rates[] = {{24000, "23.976"}, {30000, "29.97"}, {60000, "59.94"}};
  for (const TNtscClip& rate : rates) {
    clips::TClipPlan plan;
    plan.Codec = "mpeg4";
    plan.RateNum = rate.Num;
    plan.RateDen = 1001;
    plan.Frames = 40;
    const std::string clip = folder.Path("clip" + std::to_string(rate.Num) + ".avi");
    ASSERT_EQ(clips::WriteClip(clip, plan), "");
    const TFilmProject project = MakeFilmProject(folder, clip);
    ASSERT_EQ(project.FpsText, rate.Box);
    EXPECT_EQ(FilmRetimingNote(clip, project.FpsText), "") << rate.Box;
    const std::vector<clips::TStoredPicture> stored = clips::StoredPictures(clip);
    ASSERT_EQ(stored.size(), 40u);
    for (const char* ending : {".mkv", ".mp4", ".avi", ".mov"}) {
      const std::string film = folder.Path(std::string("film") + std::to_string(rate.Num) + ending);
      ASSERT_TRUE(ExportFilm(TakeTrackSnapshot(project.Project, project.FpsText, clip), film)) << ending;
      const TReadFilm read = ReadFilm(film);
      ASSERT_EQ(read.Error, "") << ending;
      ASSERT_EQ(read.Pictures.size(), stored.size()) << rate.Box << ending;
      const double tolerance = std::string(ending) == ".mkv" ? 0.0005 + 1e-9 : 1e-9;
      for (size_t k = 0; k < stored.size(); ++k) {
        ASSERT_EQ(read.Pictures[k].Number, stored[k].Number) << rate.Box << ending << " picture " << k;
        ASSERT_TRUE(read.Pictures[k].Timed) << rate.Box << ending;
        const double clipSeconds = double(stored[k].Pts) * stored[k].TimeNum / stored[k].TimeDen;
        EXPECT_NEAR(read.Pictures[k].Seconds, clipSeconds, tolerance) << rate.Box << ending << " picture " << k;
      }
    }
  }
}

// A clip whose rate halves after a second: the film shows each picture from the frame where the
// editor shows it, at n / 30 seconds, so that its flashes stay with their sounds.
TEST(VaryingRateFilm, EachPictureAtTheEditorsFrame) {
  TTempDir folder{"korvane-film"};
  clips::TClipPlan plan;
  plan.RateNum = 30;
  for (int k = 0; k < 30; ++k) plan.Times90k.push_back(k * 3000);
  for (int k = 0; k < 15; ++k) plan.Times90k.push_back(90000 + k * 6000);
  const std::string clip = folder.Path("clip.mkv");
  ASSERT_EQ(clips::WriteClip(clip, plan), "");
  TFilmProject project = MakeFilmProject(folder, clip);
  ASSERT_EQ(project.FpsText, "30");
  TClipSource source;
  ASSERT_EQ(source.Open(clip), 0);
  for (const char* ending : {".mkv", ".mp4"}) {
    const std::string film = folder.Path(std::string("film") + ending);
    ASSERT_TRUE(ExportFilm(TakeTrackSnapshot(project.Project, "30", clip), film)) << ending;
    const TReadFilm read = ReadFilm(film);
    ASSERT_EQ(read.Error, "") << ending;
    ASSERT_EQ(read.Pictures.size(), 45u) << ending;
    const double tolerance = std::string(ending) == ".mkv" ? 0.0005 + 1e-9 : 1.0 / 44100;
    for (const TReadPicture& picture : read.Pictures) {
      // Picture k is due at frame k for the first 30, then at 30 + 2 (k - 30).
      const int frame = picture.Number < 30 ? picture.Number : 30 + 2 * (picture.Number - 30);
      ASSERT_TRUE(picture.Timed) << ending;
      EXPECT_NEAR(picture.Seconds, frame / 30.0, tolerance) << ending << " picture " << picture.Number;
      // (The last picture, due at the clip's very end, may lie past the length the file states.)
      if (frame >= source.EndFrame()) continue;
      TRgbPicture shown;
      source.GetFrame(frame, shown);
      EXPECT_EQ(clips::ReadFrameNumber(shown), picture.Number) << ending << " frame " << frame;
    }
  }
}
