// Films of clips of varying rate (a phone's jittered and dropped pictures): at every frame's time the film shows the editor's frame.
#include "FilmFixtures.h"
#include "FilmReading.h"

#include "ClipMaker.h"
#include "TestFiles.h"
#include "WavBytes.h"

#include "film/Film.h"
#include "model/Timeline.h"
#include "video/ClipOpen.h"
#include "video/ClipSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace korvane;
using namespace korvane::test;

namespace {

// A phone's pictures at a declared 30 a second, in ninety-thousandths: each up to 9 ms early or
// late, one in 37 left out. Two pictures then often fall due within one frame (one late, the next
// early), and a frame before them has no picture of its own.
std::vector<int64_t> PhoneTimes(int frames, unsigned seed) {
  std::vector<int64_t> times;
  std::mt19937 random(seed);
  for (int k = 0; k < frames; ++k) {
    if (k % 37 == 36) continue;
    times.push_back(k == 0 ? 0 : k * 3000 + static_cast<int64_t>(random() % 1621) - 810);
  }
  return times;
}

// The number of the picture a player of the film shows at `seconds`: the last one, in display
// order, whose time is not after it; -1 before the first.
int FilmPictureAt(const TReadFilm& film, double seconds) {
  int shown = -1;
  for (const TReadPicture& picture : film.Pictures)
    if (picture.Timed && picture.Seconds <= seconds) shown = picture.Number;
  return shown;
}

// The pictures the editor never shows: those due at the same frame as the picture after them, the
// frame being the first at or after the picture's stored time (half a tick allowed).
int SupersededPictures(const std::vector<clips::TStoredPicture>& stored, int fps) {
  int superseded = 0;
  auto frameOf = [&](const clips::TStoredPicture& p) {
    const int64_t num = (2 * p.Pts - 1) * p.TimeNum * fps, den = 2 * int64_t{p.TimeDen};
    return num <= 0 ? -(-num / den) : (num + den - 1) / den;  // ceil
  };
  for (size_t k = 0; k + 1 < stored.size(); ++k)
    if (frameOf(stored[k]) == frameOf(stored[k + 1])) ++superseded;
  return superseded;
}

struct TPhoneCase {
  const char* Name;
  const char* ClipEnding;
  const char* FilmEnding;
  int BFrames;
};

// Films of a phone-like clip of 300 frames: sampled in the middle of every frame n, the film shows
// what the editor shows at frame n. Where two pictures fall due in one frame the editor shows the
// later one; the film gives the earlier one a moment just before it, too short to be seen at any
// frame's time.
TEST(PhoneFilm, ShowsTheEditorsFrameAtEveryFramesTime) {
  TTempDir folder{"korvane-film-timing"};
  const TPhoneCase cases[] = {
      {"Matroska into Matroska", ".mkv", ".mkv", 0},
      {"MP4 into MP4", ".mp4", ".mp4", 0},
      {"MP4 with B-frames into MP4", ".mp4", ".mp4", 2},
      {"Matroska with B-frames into Matroska", ".mkv", ".mkv", 2},
      {"MP4 into QuickTime", ".mp4", ".mov", 0},
      {"Matroska into MP4", ".mkv", ".mp4", 0},
  };
  for (const TPhoneCase& c : cases) {
    clips::TClipPlan plan;
    plan.Codec = "libx264";
    plan.RateNum = 30;
    plan.BFrames = c.BFrames;
    plan.Times90k = PhoneTimes(300, 11);
    const std::string clip = folder.Path(std::string("clip") + std::to_string(c.BFrames) + c.ClipEnding);
    ASSERT_EQ(clips::WriteClip(clip, plan), "") << c.Name;
    const TFilmProject project = MakeFilmProject(folder, clip);
    ASSERT_EQ(project.FpsText, "30") << c.Name;
    const std::string film = folder.Path(std::string("film") + std::to_string(c.BFrames) + c.FilmEnding);
    ASSERT_TRUE(ExportFilm(TakeTrackSnapshot(project.Project, project.FpsText, clip), film)) << c.Name;
    const TReadFilm read = ReadFilm(film);
    ASSERT_EQ(read.Error, "") << c.Name;
    ASSERT_EQ(read.Pictures.size(), plan.Times90k.size()) << c.Name << ": every picture copied";

    TClipSource source;
    ASSERT_EQ(source.Open(clip), 0) << c.Name;
    ASSERT_GE(source.EndFrame(), 299) << c.Name;
    const int superseded = SupersededPictures(clips::StoredPictures(clip), 30);
    ASSERT_GT(superseded, 20) << c.Name << ": the fixture has pictures falling due together";
    int differing = 0;
    TRgbPicture picture;
    for (int32_t n = 0; n < source.EndFrame(); ++n) {
      source.GetFrame(n, picture);
      const int editor = clips::ReadFrameNumber(picture);
      const int shown = FilmPictureAt(read, (n + 0.5) / 30);
      if (shown == editor) continue;
      ++differing;
      ADD_FAILURE() << c.Name << " frame " << n << ": film " << shown << ", editor " << editor;
    }
    EXPECT_EQ(differing, 0) << c.Name << " (" << superseded << " pictures the editor never shows)";
    // Decoding times and display times a reader accepts: no warning the clip does not raise too.
    const TReadFilm original = ReadFilm(clip);
    for (const std::string& warning : read.Warnings)
      EXPECT_NE(std::find(original.Warnings.begin(), original.Warnings.end(), warning), original.Warnings.end())
          << c.Name << ": " << warning;
  }
}

// Each picture's time in the film, worked out from the frame where the editor starts showing it
// (the first frame at or after its time, at 30 a second) and the container's tick.
struct TPictureTime {
  int64_t Clip90k;  // the picture's time in the clip
  int Frame;        // the editor's frame
  int64_t Ms;       // Matroska: the frame's start to the millisecond, less a tick a later picture due there
  int64_t Mp4;      // MP4 and QuickTime: in 1/15360 s, the frame time split in 512
  int Avi;          // AVI: the frame taken, the one before where free, else pushing on until a free one
};
const std::vector<TPictureTime> DueTogether = {
    {0, 0, 0, 0, 0},
    {3000, 1, 33, 512, 1},
    {6600, 3, 99, 1535, 2},  // late, due with the next: a tick before it; in an AVI the free frame before
    {8400, 3, 100, 1536, 3},
    {12000, 4, 133, 2048, 4},
    {15600, 6, 200, 3072, 6},
    {18600, 7, 232, 3583, 7},  // due with the next, the frame before taken: an AVI pushes on
    {20400, 7, 233, 3584, 8},
    {24000, 8, 267, 4096, 9},
    {30000, 10, 333, 5120, 10},  // a picture left out before: the AVI is back on the editor's frames
    {33000, 11, 367, 5632, 11},
    {36600, 13, 431, 6654, 12},  // three due at one frame
    {37800, 13, 432, 6655, 13},
    {38400, 13, 433, 6656, 14},
    {42000, 14, 467, 7168, 15},
    {45000, 15, 500, 7680, 16},
    {54000, 18, 600, 9216, 18},
};
// Two pictures due at frame 0 (Matroska keeps both at 0 ms): nothing goes before the film's start,
// so the one the editor shows there comes a tick late.
const std::vector<TPictureTime> DueTogetherAtTheStart = {
    {0, 0, 0, 0, 0},
    {36, 0, 1, 1, 1},
    {3000, 1, 33, 512, 2},
    {9000, 3, 100, 1536, 3},
};

TEST(PicturesDueTogether, TheEarlierGoesJustBeforeTheOneTheEditorShows) {
  TTempDir folder{"korvane-film-timing"};
  struct TCase { const char* Name; const std::vector<TPictureTime>& Times; const char* ClipEnding; } cases[] = {
      {"due together", DueTogether, ".mp4"},
      {"due together at the start", DueTogetherAtTheStart, ".mkv"},
  };
  for (const TCase& c : cases) {
    clips::TClipPlan plan;
    plan.Codec = "libx264";
    plan.RateNum = 30;
    std::vector<TPictureTime> times = c.Times;
    // On the grid from frame 19 on, enough of them for the rate to be the declared 30.
    for (int n = 19; n < 220; ++n) times.push_back({n * 3000, n, (n * 100 + 1) / 3, n * 512, n});
    for (const TPictureTime& p : times) plan.Times90k.push_back(p.Clip90k);
    const std::string clip = folder.Path(std::string("clip") + c.ClipEnding);
    ASSERT_EQ(clips::WriteClip(clip, plan), "") << c.Name;
    TClipSource source;
    ASSERT_EQ(source.Open(clip), 0) << c.Name;
    ASSERT_DOUBLE_EQ(source.FrameRate(), 30) << c.Name;
    TRgbPicture picture;
    for (size_t k = 0; k + 1 < times.size(); ++k)
      if (times[k].Frame != times[k + 1].Frame) {
        source.GetFrame(times[k].Frame, picture);
        ASSERT_EQ(clips::ReadFrameNumber(picture), static_cast<int>(k)) << c.Name << ": the editor's frame " << times[k].Frame;
      }
    const TFilmProject project = MakeFilmProject(folder, clip);
    for (const char* ending : {".mkv", ".mp4", ".mov", ".avi"}) {
      const std::string film = folder.Path(std::string("film") + ending);
      ASSERT_TRUE(ExportFilm(TakeTrackSnapshot(project.Project, project.FpsText, clip), film)) << c.Name << ending;
      const TReadFilm read = ReadFilm(film);
      ASSERT_EQ(read.Error, "") << c.Name << ending;
      EXPECT_EQ(read.SoundStart, 0.0) << c.Name << ending;
      ASSERT_EQ(read.Pictures.size(), times.size()) << c.Name << ending;
      for (size_t k = 0; k < read.Pictures.size(); ++k) {
        const TPictureTime& expected = times[k];
        const std::string e = ending;
        const double seconds = e == ".mkv" ? expected.Ms / 1000.0
                               : e == ".avi" ? expected.Avi / 30.0
                                             : static_cast<double>(expected.Mp4) / 15360;
        ASSERT_EQ(read.Pictures[k].Number, static_cast<int>(k)) << c.Name << ending;
        ASSERT_TRUE(read.Pictures[k].Timed) << c.Name << ending;
        EXPECT_NEAR(read.Pictures[k].Seconds, seconds, 1e-9) << c.Name << ending << " picture " << k;
      }
    }
  }
}

// Clips whose rate changes after two seconds, from 30 pictures a second to 15: on the grid, and a
// phone's (each picture up to 9 ms early or late, one in 37 left out).
std::vector<int64_t> RateChangeTimes(bool jittered) {
  std::vector<int64_t> times;
  std::mt19937 random(5);
  for (int k = 0; k < 90; ++k) {
    if (jittered && k % 37 == 36) continue;
    const int64_t nominal = k < 60 ? k * 3000 : 180000 + (k - 60) * 6000;
    const int64_t jitter = jittered && k > 0 ? static_cast<int64_t>(random() % 1621) - 810 : 0;
    times.push_back(nominal + jitter);
  }
  return times;
}

// A click placed at the frame where the editor starts showing every fifth picture: in the film the
// click starts when that picture does, also after the rate has changed.
TEST(RateChangeFilm, FlashesStayOnTheirSounds) {
  TTempDir folder{"korvane-film-timing"};
  struct TCase {
    const char* Name;
    bool Jittered;
    const char* Ending;
    double Tolerance;  // seconds: Matroska's half millisecond, else a sample
  } cases[] = {
      {"on the grid into Matroska", false, ".mkv", 0.0005 + 1e-9}, {"on the grid into MP4", false, ".mp4", 1.0 / 44100},
      {"on the grid into AVI", false, ".avi", 1.0 / 44100},       {"phone into Matroska", true, ".mkv", 0.0005 + 1e-9},
      {"phone into MP4", true, ".mp4", 1.0 / 44100},              {"phone into QuickTime", true, ".mov", 1.0 / 44100},
  };
  const std::vector<int16_t> click(2 * 441, 12000);
  const std::string clickPath = folder.Path("click.wav");
  WriteBytes(clickPath, PcmWav(click));
  for (const TCase& c : cases) {
    clips::TClipPlan plan;
    plan.Codec = "libx264";
    plan.RateNum = 30;
    plan.Times90k = RateChangeTimes(c.Jittered);
    const std::string clip = folder.Path(std::string("clip") + (c.Jittered ? "-phone" : "") + ".mp4");
    ASSERT_EQ(clips::WriteClip(clip, plan), "") << c.Name;
    TProject project;
    TClipSource source;
    const TClipOpening opening = OpenClip(source, project, clip);
    ASSERT_EQ(FrameRateToStr(opening.FrameRate), "30") << c.Name;
    THotkey hotkey;
    hotkey.Key = 'F';
    hotkey.FileName = clickPath;
    hotkey.Length = 441;
    project.Hotkeys.push_back(hotkey);
    // The frame where each picture first shows in the editor.
    std::vector<int> firstFrame(plan.Times90k.size(), -1);
    TRgbPicture picture;
    for (int32_t n = 0; n < opening.EndFrame; ++n) {
      source.GetFrame(n, picture);
      const int number = clips::ReadFrameNumber(picture);
      if (number >= 0 && firstFrame[size_t(number)] < 0) firstFrame[size_t(number)] = n;
    }
    std::vector<int> flashes;
    for (size_t k = 5; k < firstFrame.size(); k += 5)
      if (firstFrame[k] >= 0 && firstFrame[k] + 1 < opening.EndFrame) {
        flashes.push_back(static_cast<int>(k));
        PlaceHotkey(project, firstFrame[k], 'F', "30");
      }
    ASSERT_GE(flashes.size(), 14u) << c.Name;
    const std::string film = folder.Path(std::string("film") + (c.Jittered ? "-phone" : "") + c.Ending);
    ASSERT_TRUE(ExportFilm(TakeTrackSnapshot(project, "30", clip), film)) << c.Name;
    const TReadFilm read = ReadFilm(film);
    ASSERT_EQ(read.Error, "") << c.Name;
    for (const int flash : flashes) {
      // The click sounds from frame x 44100 / 30 = frame x 1470 sample frames on, and only there.
      const size_t onset = size_t(firstFrame[size_t(flash)]) * 1470;
      ASSERT_LT(2 * onset + 1, read.Samples.size()) << c.Name;
      EXPECT_EQ(read.Samples[2 * onset], 12000) << c.Name << " picture " << flash;
      EXPECT_EQ(read.Samples[2 * onset - 2], 0) << c.Name << " picture " << flash;
      const auto shown = std::find_if(read.Pictures.begin(), read.Pictures.end(),
                                      [&](const TReadPicture& p) { return p.Number == flash; });
      ASSERT_NE(shown, read.Pictures.end()) << c.Name << " picture " << flash;
      EXPECT_NEAR(shown->Seconds, onset / 44100.0, c.Tolerance) << c.Name << " picture " << flash;
    }
  }
}

} // namespace
