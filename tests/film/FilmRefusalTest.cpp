// The film export's refusals and stops: each leaves the target as it was and no file behind; progress as it goes.
#include "FilmFixtures.h"

#include "FixtureClips.h"
#include "TestFiles.h"

#include "film/Film.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <set>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// A folder with a fixture clip, its project and an old file where the film goes, and what the
// folder held before the export, to see that a refused or stopped export changed nothing.
class FilmRefusal : public testing::Test {
protected:
  void SetUp() override {
    const clips::TClipFile fixture = clips::FixtureClip("mpeg4.avi");
    ASSERT_EQ(fixture.Status, "");
    fs::copy_file(fixture.Path, folder.Path("clip.avi"));
    project = MakeFilmProject(folder, folder.Path("clip.avi"));
    WriteText(folder.Path("old.mkv"), "old film");
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder.Root())) names.insert(entry.path().string());
    return names;
  }

  std::string Export(const std::string& clip, const std::string& target, const std::string& fpsText,
                     const TExportProgress& progress = {}, const TExportTuning& tuning = {}) {
    const TTrackSnapshot snapshot = TakeTrackSnapshot(project.Project, fpsText, clip);
    return ErrorOf([&] {
      ExportFilm(snapshot.Hotkeys, snapshot.FrameCount, snapshot.Starts, snapshot.FpsText, snapshot.ClipPath, target,
                 progress, nullptr, tuning);
    });
  }

  TTempDir folder{"korvane-film-refusal"};
  TFilmProject project;
};

struct TRefusal {
  const char* Name;
  const char* Clip;     // in the folder; "" for none
  const char* Target;   // in the folder
  const char* FpsText;
  const char* Message;  // with <folder> for the folder's path
};

const TRefusal Refusals[] = {
    {"MissingClip", "missing.avi", "old.mkv", "25", "Cannot open the clip \"<folder>/missing.avi\": there is no such file."},
    {"ClipThatIsNoClip", "notes.avi", "old.mkv", "25",
     "Cannot open the clip \"<folder>/notes.avi\": the file is not a video clip in a format that can be read."},
    {"NoClipAtAll", "", "old.mkv", "25", "There is no clip to take the film's pictures from; open a clip first."},
    {"RawPicturesIntoMp4", "raw.avi", "old.mp4", "25",
     "The clip \"<folder>/raw.avi\" holds raw video pictures, which a .mp4 file cannot hold; choose .mkv or .avi for "
     "the film <folder>/old.mp4."},
    {"NameOfNoFilm", "clip.avi", "old.webm", "25",
     "Cannot write a film as <folder>/old.webm: its name must end in .mkv, .mp4, .avi or .mov."},
    {"RateThatIsNoNumber", "clip.avi", "old.mkv", "abc", "'abc' is not a valid frame rate"},
    {"RateZero", "clip.avi", "old.mkv", "0", "Division by zero"},
    {"RateBeyondMatroskasMilliseconds", "clip.avi", "old.mkv", "1001",
     "Cannot write the film <folder>/old.mkv at 1001 frames per second: a .mkv file times pictures to the "
     "millisecond; choose .mp4, .avi or .mov."},
    {"FilmOverItsOwnClip", "clip.avi", "clip.avi", "25",
     "Cannot write the film <folder>/clip.avi over its own clip; choose another file name."},
    {"TargetThatIsAFolder", "clip.avi", "folder.mkv", "25", "Cannot create file <folder>/folder.mkv"},
    {"TargetInAMissingFolder", "clip.avi", "missing/film.mkv", "25", "Cannot create file <folder>/missing/film.mkv"},
};

class FilmRefusals : public FilmRefusal, public testing::WithParamInterface<TRefusal> {};

void PrintTo(const TRefusal& refusal, std::ostream* out) { *out << refusal.Name; }

// Each refusal names the file and says why, and leaves every file of the folder as it was.
TEST_P(FilmRefusals, SaysWhyAndChangesNothing) {
  const TRefusal& refusal = GetParam();
  WriteText(folder.Path("notes.avi"), "not a clip");
  fs::copy_file(clips::FixtureClip("raw.avi").Path, folder.Path("raw.avi"));
  fs::create_directory(folder.Path("folder.mkv"));
  WriteText(folder.Path("old.mp4"), "old film");
  WriteText(folder.Path("old.webm"), "old film");
  const std::set<std::string> before = Files();
  const std::string clipBytes = ReadText(folder.Path("clip.avi"));

  const std::string clip = *refusal.Clip ? folder.Path(refusal.Clip) : "";
  std::string expected = refusal.Message;
  for (size_t at; (at = expected.find("<folder>")) != std::string::npos;)
    expected.replace(at, 8, folder.Root().string());
  EXPECT_EQ(Export(clip, folder.Path(refusal.Target), refusal.FpsText), expected);

  EXPECT_EQ(Files(), before);
  for (const char* old : {"old.mkv", "old.mp4", "old.webm"}) EXPECT_TRUE(ReadText(folder.Path(old)) == "old film") << old;
  EXPECT_TRUE(ReadText(folder.Path("clip.avi")) == clipBytes);
}

INSTANTIATE_TEST_SUITE_P(Films, FilmRefusals, testing::ValuesIn(Refusals),
                         [](const testing::TestParamInfo<TRefusal>& info) { return std::string(info.param.Name); });

// A disk that fills up part of the way: a limit on the size of the files this process writes stands
// in for it, since writes beyond it fail the same way.
TEST_F(FilmRefusal, DiskFillingUpMidwayLeavesTheTargetAsItWas) {
  const std::set<std::string> before = Files();
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 20000;  // the film takes about 60 kB
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string message = Export(project.ClipPath, folder.Path("old.mkv"), project.FpsText);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(message, "Cannot write the film " + folder.Path("old.mkv") + ": the disk is full.");
  EXPECT_EQ(Files(), before);
  EXPECT_TRUE(ReadText(folder.Path("old.mkv")) == "old film");
}

// Progress runs from the sounds' loading (0 of 0) through the work, never back, to the total; a
// cancel at any of its calls, the last one too, stops the export with the target as it was.
TEST_F(FilmRefusal, ProgressRisesToTheTotalAndCancelAnywhereChangesNothing) {
  TExportTuning tuning;
  tuning.ChunkBytes = 16384;  // many pieces, many calls
  std::vector<std::pair<int64_t, int64_t>> calls;
  const std::set<std::string> before = Files();
  ASSERT_EQ(Export(project.ClipPath, folder.Path("film.mkv"), project.FpsText,
                   [&](int64_t done, int64_t total) {
                     calls.emplace_back(done, total);
                     return true;
                   },
                   tuning),
            "");
  ASSERT_GT(calls.size(), 5u);
  EXPECT_EQ(calls.front(), (std::pair<int64_t, int64_t>{0, 0}));
  const int64_t total = calls.back().second;
  EXPECT_GT(total, 0);
  EXPECT_EQ(calls.back().first, total);
  for (size_t k = 1; k < calls.size(); ++k) {
    if (calls[k].second == 0) continue;
    EXPECT_EQ(calls[k].second, total) << "call " << k;
    EXPECT_GE(calls[k].first, calls[k - 1].first) << "call " << k;
  }
  fs::remove(folder.Path("film.mkv"));

  for (const size_t stopAt : {size_t{0}, size_t{1}, calls.size() / 2, calls.size() - 1}) {
    size_t call = 0;
    bool finished = true;
    const TTrackSnapshot snapshot = TakeTrackSnapshot(project.Project, project.FpsText, project.ClipPath);
    EXPECT_EQ(ErrorOf([&] {
                finished = ExportFilm(snapshot.Hotkeys, snapshot.FrameCount, snapshot.Starts, snapshot.FpsText,
                                      snapshot.ClipPath, folder.Path("old.mkv"),
                                      [&](int64_t, int64_t) { return call++ != stopAt; }, nullptr, tuning);
              }),
              "");
    EXPECT_FALSE(finished) << "stopped at call " << stopAt;
    EXPECT_EQ(Files(), before) << "stopped at call " << stopAt;
    EXPECT_TRUE(ReadText(folder.Path("old.mkv")) == "old film");
  }
}

} // namespace
