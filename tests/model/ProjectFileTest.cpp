// Project and hotkey-set files: exact bytes, round trips, refusal of damaged files, safe saving.
#include "TempDir.h"
#include "TestFiles.h"
#include "model/Errors.h"
#include "model/FileIO.h"
#include "model/ProjectFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

using namespace korvane;
using korvane::test::ErrorOf;
using korvane::test::TTempDir;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

THotkey ExampleHotkey() {
  THotkey h;
  h.Key = 'a';
  h.Name = "x.wav";
  h.FileName = "C:\\x.wav";
  h.HotSpot = 4410;
  h.Length = 44100;
  h.Volume = {{0, 1}, {1, 1}};
  h.VolumeOn = 1;
  return h;
}

// A project with two hotkeys, odd doubles in its envelopes and a few placements.
TProject ExampleProject() {
  TProject p;
  p.Hotkeys = {ExampleHotkey(), ExampleHotkey()};
  p.Hotkeys[1].Key = '7';
  p.Hotkeys[1].Pan = {{0.1, -0.0}, {std::nextafter(1.0, 2.0), std::numeric_limits<double>::denorm_min()}};
  p.Hotkeys[1].PanOn = 1;
  p.SetFrameCount(40);
  p.Frames[3][0].Key = 'A';
  p.Frames[3][0].Volume = {{0, 0.25}, {0.5, 3}, {1, std::numeric_limits<double>::quiet_NaN()}};
  p.Frames[3][0].VolumeOn = 1;
  for (int f = 3; f < 30; ++f) {
    p.Frames[f][0].Busy = 1;
    p.Frames[f][0].StartFrame = 3;
    p.Frames[f][0].Hotkey = 1;
  }
  p.Frames[39][9].Hotkey = -5;  // a removed placement's index, kept as it stands
  return p;
}

bool SameBits(const TEnvelope& a, const TEnvelope& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.begin(), b.begin(), a.size() * sizeof(TEnvelopePoint)) == 0);
}

// Every field, envelope points by their bits (so that NaN points compare as the same).
bool SameCellBits(const TCell& a, const TCell& b) {
  return a.Key == b.Key && a.Hotkey == b.Hotkey && a.StartFrame == b.StartFrame && a.Busy == b.Busy &&
         a.VolumeOn == b.VolumeOn && a.PanOn == b.PanOn && SameBits(a.Volume, b.Volume) && SameBits(a.Pan, b.Pan);
}

class ProjectFileOnDisk : public ::testing::Test {
protected:
  TTempDir dir{"korvane-pf"};
  std::string Path(const char* name) const { return dir.Path(name); }
};

} // namespace

TEST(ProjectFileBytes, EmptyProjectAndSet) {
  EXPECT_EQ(ProjectFileBytes(TProject{}, ""), Bytes(9, 0));
  EXPECT_EQ(HotkeySetFileBytes({}), Bytes(4, 0));
}

TEST(ProjectFileBytes, TheSixtySixByteHotkey) {
  const Bytes expected = {
      0x61, 0x05, 'x', '.', 'w', 'a', 'v', 0x08, 'C', ':', '\\', 'x', '.', 'w', 'a', 'v',
      0x3A, 0x11, 0x00, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
      0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
      0, 0, 0, 0, 0x01, 0x00};
  ASSERT_EQ(expected.size(), 66u);
  Bytes set = HotkeySetFileBytes({ExampleHotkey()});
  ASSERT_EQ(set.size(), 70u);
  EXPECT_EQ(Bytes(set.begin() + 4, set.end()), expected);
  EXPECT_EQ(Bytes(set.begin(), set.begin() + 4), (Bytes{1, 0, 0, 0}));
}

// Cells with every field distinct from its neighbours, envelopes absent, on one side only and on
// both sides, against their bytes as the layout gives them: Key, Hotkey, StartFrame, Busy, Volume,
// Pan, VolumeOn, PanOn. The switches differ pairwise across the cells (Busy/VolumeOn/PanOn are
// 1/0/1, 1/1/0, 0/1/0, 1/0/1, 1/1/1), so that any two of them swapped shows.
struct TPinnedCells {
  TProject Project;
  Bytes File;
};

TPinnedCells PinnedCells() {
  TPinnedCells pinned;
  TProject& p = pinned.Project;
  p.SetFrameCount(2);
  auto cell = [](char key, int32_t hotkey, int32_t startFrame, uint8_t busy, TEnvelope volume, TEnvelope pan,
                 uint8_t volumeOn, uint8_t panOn) {
    TCell c;
    c.Key = key;
    c.Hotkey = hotkey;
    c.StartFrame = startFrame;
    c.Busy = busy;
    c.Volume = std::move(volume);
    c.Pan = std::move(pan);
    c.VolumeOn = volumeOn;
    c.PanOn = panOn;
    return c;
  };
  p.Frames[0][0] = cell('Q', 258, 197637, 1, {}, {}, 0, 1);
  p.Frames[0][1] = cell('z', -2, 7, 1, {}, {}, 1, 0);
  p.Frames[0][2] = cell('3', 9, 4, 0, {{0.5, 2}}, {}, 1, 0);
  p.Frames[0][3] = cell('e', 0x7FFFFFFF, 65536, 1, {}, {{0, 0.25}, {1, -1.5}}, 0, 1);
  p.Frames[0][4] = cell('M', 3, 127, 1, {{0.125, 3}}, {{0.75, 0.5}, {1, 1.5}}, 1, 1);
  p.Frames[1][0] = cell('w', 5, 6, 1, {}, {}, 1, 1);

  const Bytes none = {0, 0, 0, 0};
  const Bytes empty(20, 0);
  const Bytes parts[] = {
      {0, 0, 0, 0},  // no hotkeys
      {0},           // an empty clip path
      {2, 0, 0, 0},  // two frames
      // frame 0 layer 0: 'Q', 258, 197637, Busy 1, no points, VolumeOn 0, PanOn 1
      {0x51, 0x02, 0x01, 0x00, 0x00, 0x05, 0x04, 0x03, 0x00, 0x01}, none, none, {0x00, 0x01},
      // layer 1: 'z', -2, 7, Busy 1, no points, VolumeOn 1, PanOn 0
      {0x7A, 0xFE, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x01}, none, none, {0x01, 0x00},
      // layer 2: '3', 9, 4, Busy 0, volume (0.5, 2), no pan points, VolumeOn 1, PanOn 0
      {0x33, 0x09, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00},
      {0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0, 0, 0, 0x00, 0x40}, none, {0x01, 0x00},
      // layer 3: 'e', 2147483647, 65536, Busy 1, no volume points, pan (0, 0.25) (1, -1.5), VolumeOn 0, PanOn 1
      {0x65, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00, 0x01}, none,
      {0x02, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0xD0, 0x3F,
       0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF8, 0xBF},
      {0x00, 0x01},
      // layer 4: 'M', 3, 127, Busy 1, volume (0.125, 3), pan (0.75, 0.5) (1, 1.5), VolumeOn 1, PanOn 1
      {0x4D, 0x03, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x01},
      {0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0x08, 0x40},
      {0x02, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0xE8, 0x3F, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F,
       0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
      {0x01, 0x01},
      empty, empty, empty, empty, empty,  // layers 5 to 9
      // frame 1 layer 0, after all ten layers of frame 0: 'w', 5, 6, Busy 1, no points, VolumeOn 1, PanOn 1
      {0x77, 0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01}, none, none, {0x01, 0x01},
      empty, empty, empty, empty, empty, empty, empty, empty, empty,
  };
  for (const Bytes& part : parts) pinned.File.insert(pinned.File.end(), part.begin(), part.end());
  return pinned;
}

TEST(ProjectFileBytes, CellsAreWrittenFieldByFieldInTheirOrder) {
  const TPinnedCells pinned = PinnedCells();
  ASSERT_EQ(pinned.File.size(), 9 + 20 * 20 + 16 * (1 + 2 + 1 + 2));
  const Bytes written = ProjectFileBytes(pinned.Project, "");
  ASSERT_EQ(written.size(), pinned.File.size());
  for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], pinned.File[i]) << "byte " << i;
}

TEST(ProjectFileParse, CellsAreReadFieldByFieldInTheirOrder) {
  const TPinnedCells pinned = PinnedCells();
  const TProjectFileContents read = ParseProjectFile(pinned.File, "pinned.krv");
  EXPECT_TRUE(read.Hotkeys.empty());
  EXPECT_EQ(read.AviPath, "");
  ASSERT_EQ(read.Frames.size(), 2u);
  for (int f = 0; f < 2; ++f)
    for (int L = 0; L < LayerCount; ++L) {
      const TCell& a = read.Frames[f][L];
      const TCell& b = pinned.Project.Frames[f][L];
      SCOPED_TRACE(testing::Message() << "frame " << f << " layer " << L);
      EXPECT_EQ(a.Key, b.Key);
      EXPECT_EQ(a.Hotkey, b.Hotkey);
      EXPECT_EQ(a.StartFrame, b.StartFrame);
      EXPECT_EQ(a.Busy, b.Busy);
      EXPECT_EQ(a.Volume, b.Volume);
      EXPECT_EQ(a.Pan, b.Pan);
      EXPECT_EQ(a.VolumeOn, b.VolumeOn);
      EXPECT_EQ(a.PanOn, b.PanOn);
    }
}

TEST(ProjectFileBytes, ProjectStartsWithItsHotkeySetAndCellsTakeTwentyBytes) {
  TProject p = ExampleProject();
  const Bytes project = ProjectFileBytes(p, "clip.avi");
  const Bytes set = HotkeySetFileBytes(p.Hotkeys);
  ASSERT_GT(project.size(), set.size());
  EXPECT_TRUE(std::equal(set.begin(), set.end(), project.begin()));
  EXPECT_EQ(project.size(), set.size() + 1 + 8 + 4 + 40 * 10 * 20 + 3 * 16);
  EXPECT_EQ(ParseHotkeySetFile(project, "p.krv"), p.Hotkeys) << "a project file is a hotkey set file";
}

TEST(ProjectFileBytes, RoundTripIsBitExact) {
  const TProject p = ExampleProject();
  const TProjectFileContents back = ParseProjectFile(ProjectFileBytes(p, "dir/clip.avi"), "p.krv");
  EXPECT_EQ(back.AviPath, "dir/clip.avi");
  ASSERT_EQ(back.Hotkeys.size(), p.Hotkeys.size());
  for (size_t i = 0; i < p.Hotkeys.size(); ++i) {
    EXPECT_TRUE(SameBits(back.Hotkeys[i].Volume, p.Hotkeys[i].Volume));
    EXPECT_TRUE(SameBits(back.Hotkeys[i].Pan, p.Hotkeys[i].Pan));
    EXPECT_EQ(back.Hotkeys[i].Key, p.Hotkeys[i].Key);
    EXPECT_EQ(back.Hotkeys[i].PanOn, p.Hotkeys[i].PanOn);
  }
  ASSERT_EQ(back.Frames.size(), p.Frames.size());
  for (size_t f = 0; f < p.Frames.size(); ++f)
    for (int L = 0; L < LayerCount; ++L) {
      EXPECT_TRUE(SameCellBits(back.Frames[f][L], p.Frames[f][L])) << f << "/" << L;
    }
}

TEST(ProjectFileBytes, TextsUpTo255BytesOnly) {
  THotkey h = ExampleHotkey();
  h.FileName = std::string(255, 'f');
  EXPECT_EQ(ParseHotkeySetFile(HotkeySetFileBytes({h}), "s.krv")[0].FileName, h.FileName);
  h.Name = std::string(256, 'n');
  EXPECT_THROW(HotkeySetFileBytes({h}), TUserError);
  EXPECT_THROW(ProjectFileBytes(TProject{}, std::string(256, 'p')), TUserError);
}

TEST(ProjectFileParse, EveryTruncationIsRefusedNamingTheFile) {
  const Bytes full = ProjectFileBytes(ExampleProject(), "clip.avi");
  for (size_t n = 0; n < full.size(); ++n) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string message = ErrorOf([&] { ParseProjectFile(cut, "cut.krv"); });
    ASSERT_NE(message.find("cut.krv"), std::string::npos) << "length " << n << ": " << message;
  }
}

TEST(ProjectFileParse, BadCountsAreRefusedBeforeAllocating) {
  struct Case { Bytes bytes; const char* says; } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, "hotkey count -1 is negative"},
      {{0xFF, 0xFF, 0xFF, 0x7F}, "needs more bytes than the file holds"},
      {{0, 0, 0, 0, 0, 0x00, 0xCA, 0x9A, 0x3B}, "frame count 1000000000 needs more bytes"},
      {{0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x80}, "frame count -2147483648 is negative"},
      {{1, 0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0},
       "hotkey 1's volume point count 268435455 needs more bytes"},
      {{1, 0, 0, 0, 'a', 200, 'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "ends early, in hotkey 1"},
  };
  for (const auto& c : cases) {
    const std::string message = ErrorOf([&] { ParseProjectFile(c.bytes, "bad.krv"); });
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_NE(message.find("bad.krv"), std::string::npos) << message;
  }
}

TEST(ProjectFileParse, TrailingBytesAfterTheRecordsAreIgnored) {
  Bytes set = HotkeySetFileBytes({ExampleHotkey()});
  set.push_back(0x42);
  EXPECT_EQ(ParseHotkeySetFile(set, "s.krv").size(), 1u);
}

TEST_F(ProjectFileOnDisk, SaveAndLoadFiles) {
  const TProject p = ExampleProject();
  SaveProjectFile(Path("p.krv"), p, "clip.avi");
  EXPECT_EQ(ReadWholeFile(Path("p.krv")).Vector(), ProjectFileBytes(p, "clip.avi"));
  EXPECT_EQ(LoadProjectFile(Path("p.krv")).Frames.size(), 40u);
  SaveHotkeySetFile(Path("s.krv"), p.Hotkeys);
  EXPECT_EQ(LoadHotkeySetFile(Path("s.krv")), p.Hotkeys);
  EXPECT_EQ(LoadHotkeySetFile(Path("p.krv")), p.Hotkeys);
}

// The writer's buffer grows to a megabyte and is then handed out whenever it fills; cells with
// points make records straddle the ends of the pieces.
TEST_F(ProjectFileOnDisk, ASaveOfSeveralMegabytesReadsBackWhole) {
  TProject p = ExampleProject();
  p.SetFrameCount(12000);
  for (int f = 0; f < 12000; f += 7) {  // 1715 cells with two volume points
    p.Frames[f][f % LayerCount].Key = 'B';
    p.Frames[f][f % LayerCount].Volume = {{0, 0.5}, {1, double(f)}};
  }
  SaveProjectFile(Path("long.krv"), p, "clip.avi");
  const Bytes onDisk = ReadWholeFile(Path("long.krv")).Vector();
  ASSERT_EQ(onDisk.size(), HotkeySetFileBytes(p.Hotkeys).size() + 1 + 8 + 4 + 12000 * 10 * 20 + 3 * 16 + 1715 * 32);
  EXPECT_TRUE(onDisk == ProjectFileBytes(p, "clip.avi"));
  const TProjectFileContents back = ParseProjectFile(onDisk, "long.krv");
  EXPECT_EQ(back.AviPath, "clip.avi");
  ASSERT_EQ(back.Frames.size(), p.Frames.size());
  for (size_t f = 0; f < p.Frames.size(); ++f)
    for (int L = 0; L < LayerCount; ++L) {
      ASSERT_TRUE(SameCellBits(back.Frames[f][L], p.Frames[f][L])) << f << "/" << L;
    }
}

// The project taken by its rows that hold anything saves to the bytes of the whole project: rows
// holding only a Busy cell, a cell with points, empty rows between and after them.
TEST_F(ProjectFileOnDisk, ACopyByItsHeldRowsSavesToTheWholeProjectsBytes) {
  TProject p = ExampleProject();
  p.SetFrameCount(300);
  p.Frames[0][3].Key = 'A';
  p.Frames[41][9].Busy = 1;
  p.Frames[41][9].StartFrame = 40;
  p.Frames[200][0].Pan = {{0, 2}, {1, -0.0}};
  p.Frames[299][5].Hotkey = 7;
  const TProjectRows rows = TakeProjectRows(p);
  EXPECT_LT(rows.Cells.size(), 100u);  // the example's cells and these, not the 3000
  SaveProjectFile(Path("rows.krv"), rows, "clip.avi");
  EXPECT_TRUE(ReadWholeFile(Path("rows.krv")).Vector() == ProjectFileBytes(p, "clip.avi"));
  TProject empty;
  empty.SetFrameCount(3);
  SaveProjectFile(Path("empty.krv"), TakeProjectRows(empty), "");
  EXPECT_TRUE(ReadWholeFile(Path("empty.krv")).Vector() == ProjectFileBytes(empty, ""));
}

TEST_F(ProjectFileOnDisk, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  const TProject p = ExampleProject();
  SaveProjectFile(Path("p.krv"), p, "clip.avi");
  const Bytes before = ReadWholeFile(Path("p.krv")).Vector();
  EXPECT_THROW(SaveProjectFile(Path("p.krv"), p, std::string(300, 'c')), TUserError);
  EXPECT_EQ(ReadWholeFile(Path("p.krv")).Vector(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Root()), fs::directory_iterator()), 1);
  EXPECT_EQ(ErrorOf([&] { SaveProjectFile(Path("no/such/dir.krv"), p, ""); }),
            "Cannot create file " + Path("no/such/dir.krv"));
}

TEST_F(ProjectFileOnDisk, OpeningWhatCannotBeReadSaysSo) {
  EXPECT_EQ(ErrorOf([&] { LoadProjectFile(Path("missing.krv")); }), "Cannot open file " + Path("missing.krv"));
  EXPECT_EQ(ErrorOf([&] { LoadHotkeySetFile(dir.Root().string()); }), "Cannot open file " + dir.Root().string());
}

// A project or hotkey set named by someone else may be a pipe, or a file of the system whose reads
// wait: every reader refuses it at once, naming it, where a plain open and read would wait for ever.
TEST_F(ProjectFileOnDisk, APipeIsRefusedAtOnce) {
  const std::pair<const char*, std::function<void(const std::string&)>> readers[] = {
      {"LoadProjectFile", [](const std::string& path) { LoadProjectFile(path); }},
      {"LoadHotkeySetFile", [](const std::string& path) { LoadHotkeySetFile(path); }},
      {"LoadProjectStartCells", [](const std::string& path) { LoadProjectStartCells(path); }},
  };
  for (const bool withWriter : {false, true})
    for (const auto& [name, read] : readers) {
      test::TWaitingPipe pipe(Path("project.krv"), withWriter);
      std::string error;
      EXPECT_TRUE(pipe.ReturnsInTime([&] { error = ErrorOf([&] { read(pipe.Path()); }); })) << name;
      EXPECT_EQ(error, "Cannot open file " + pipe.Path() + ": it is a pipe, which could keep a reader waiting for ever")
          << name;
    }
  // Regular to stat, as /proc/kmsg is, whose reads wait for the kernel; this one is harmless to open.
  const std::string system = "/proc/self/status";
  if (!fs::is_regular_file(system)) return;
  for (const auto& [name, read] : readers)
    EXPECT_EQ(ErrorOf([&] { read(system); }),
              "Cannot open file " + system + ": it is a file of the system, whose reading could keep a reader waiting for ever")
        << name;
}

namespace {

// The start cells the whole reader's table holds: the cells whose Key is set, in frame then layer order.
std::vector<TStartCell> StartCellsOf(const TProjectFileContents& contents) {
  std::vector<TStartCell> starts;
  for (size_t f = 0; f < contents.Frames.size(); ++f)
    for (int L = 0; L < LayerCount; ++L)
      if (contents.Frames[f][L].Key != 0)
        starts.push_back({static_cast<int32_t>(f), L, contents.Frames[f][L]});
  return starts;
}

// Windows of one byte, of a few bytes (so that a cell, a text or a point is cut by the window's end
// at every place in turn) and the default.
constexpr size_t Windows[] = {1, 7, 64 << 10};

} // namespace

TEST_F(ProjectFileOnDisk, StartCellsReaderAgreesWithTheWholeReader) {
  TProject padded = ExampleProject();
  padded.Frames[5][2].Key = 'b';  // after a cell with points, and in a later layer
  padded.Frames[5][2].Pan = {{0.5, -0.0}};
  padded.Frames[39][9].Key = '7';
  for (const Bytes& file : {ProjectFileBytes(padded, "dir/clip.avi"), PinnedCells().File}) {
    test::WriteBytes(Path("p.krv"), file);
    const TProjectFileContents whole = ParseProjectFile(file, Path("p.krv"));
    const std::vector<TStartCell> expected = StartCellsOf(whole);
    for (const size_t window : Windows) {
      SCOPED_TRACE(testing::Message() << "window " << window);
      const TProjectStartCells read = LoadProjectStartCells(Path("p.krv"), window);
      EXPECT_EQ(read.Hotkeys, whole.Hotkeys);
      EXPECT_EQ(read.AviPath, whole.AviPath);
      EXPECT_EQ(read.FrameCount, static_cast<int32_t>(whole.Frames.size()));
      ASSERT_EQ(read.Starts.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(read.Starts[i].Frame, expected[i].Frame) << i;
        EXPECT_EQ(read.Starts[i].Layer, expected[i].Layer) << i;
        EXPECT_TRUE(SameCellBits(read.Starts[i].Cell, expected[i].Cell)) << i;
      }
    }
  }
  EXPECT_EQ(LoadProjectStartCells(Path("p.krv")).Starts.size(), 6u) << "the pinned cells: five in frame 0, one in 1";
}

// Every file the whole reader refuses, the start-cell reader refuses with the same message: every
// truncation of a project, the bad counts, and files that cannot be read at all.
TEST_F(ProjectFileOnDisk, StartCellsReaderRefusesWhatTheWholeReaderRefuses) {
  std::vector<Bytes> damaged;
  const Bytes full = ProjectFileBytes(ExampleProject(), "clip.avi");
  // Every length up to past frame 3's points, then a sample of the cells without points.
  for (size_t n = 0; n < full.size(); n += n < 1200 ? 1 : 37)
    damaged.emplace_back(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
  damaged.push_back({0xFF, 0xFF, 0xFF, 0xFF});
  damaged.push_back({0, 0, 0, 0, 0, 0x00, 0xCA, 0x9A, 0x3B});
  damaged.push_back({1, 0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0});
  Bytes badPoints = full;  // frame 3 layer 1's volume point count, raised past the file's end
  const size_t cell = HotkeySetFileBytes(ExampleProject().Hotkeys).size() + 1 + 8 + 4 + 3 * 10 * 20;
  badPoints[cell + 13] = 0x40;
  damaged.push_back(badPoints);
  for (const Bytes& file : damaged) {
    test::WriteBytes(Path("bad.krv"), file);
    const std::string expected = ErrorOf([&] { ParseProjectFile(file, Path("bad.krv")); });
    ASSERT_NE(expected, "") << file.size() << " bytes";
    for (const size_t window : Windows) {
      if (window == 1 && file.size() >= 100) continue;  // a byte at a time only for the short files: it is slow
      EXPECT_EQ(ErrorOf([&] { LoadProjectStartCells(Path("bad.krv"), window); }), expected)
          << file.size() << " bytes, window " << window;
    }
  }
  EXPECT_EQ(ErrorOf([&] { LoadProjectStartCells(Path("missing.krv")); }), "Cannot open file " + Path("missing.krv"));
  EXPECT_EQ(ErrorOf([&] { LoadProjectStartCells(dir.Root().string()); }), "Cannot open file " + dir.Root().string());
}

namespace {

// Names as users type them: quotes, commas, a newline, a NUL, non-ASCII, none at all, and one
// longer than a 255-byte text.
std::vector<TMarker> OddMarkers() {
  return {{0, "Intro"},
          {3, "He said \"stop\", then\nleft"},
          {3, std::string("nul\0byte", 8)},
          {17, "\xC3\xBC\xE2\x80\x94\xF0\x9F\x8E\xAC"},
          {39, ""},
          {39, std::string(300, 'n')},
          {5000, "past the clip's end"}};
}

// A one-frame project whose markers section is pinned byte by byte: two markers, the second name
// "é\"\n," (UTF-8, 5 bytes).
struct TPinnedMarkers {
  TProject Project;
  Bytes File;
  size_t SectionAt = 0;  // where the section starts: the frame table's end
};

TPinnedMarkers PinnedMarkers() {
  TPinnedMarkers pinned;
  pinned.Project.SetFrameCount(1);
  pinned.Project.Markers = {{3, "A"}, {7, "\xC3\xA9\"\n,"}};
  pinned.File = Bytes(4 + 1, 0);
  pinned.File.insert(pinned.File.end(), {1, 0, 0, 0});
  pinned.File.resize(pinned.File.size() + 200, 0);
  pinned.SectionAt = pinned.File.size();
  const Bytes section = {'M', 'R', 'K', 'S',
                         26, 0, 0, 0,   // the rest: the count and two markers of 8 + 1 and 8 + 5 bytes
                         2, 0, 0, 0,    // two markers
                         3, 0, 0, 0, 1, 0, 0, 0, 'A',
                         7, 0, 0, 0, 5, 0, 0, 0, 0xC3, 0xA9, '"', '\n', ','};
  pinned.File.insert(pinned.File.end(), section.begin(), section.end());
  return pinned;
}

void SetInt32(Bytes& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

} // namespace

TEST(ProjectFileMarkers, TheSectionFollowsTheFrameTableFieldByField) {
  const TPinnedMarkers pinned = PinnedMarkers();
  ASSERT_EQ(pinned.File.size(), 209u + 8 + 4 + 9 + 13);
  EXPECT_EQ(ProjectFileBytes(pinned.Project, ""), pinned.File);
  EXPECT_EQ(ParseProjectFile(pinned.File, "m.krv").Markers, pinned.Project.Markers);
  TProject without = pinned.Project;
  without.Markers.clear();
  EXPECT_EQ(ProjectFileBytes(without, ""), Bytes(pinned.File.begin(), pinned.File.begin() + 209))
      << "no markers, no section";
}

TEST_F(ProjectFileOnDisk, MarkersSurviveEverySaveAndEveryReader) {
  TProject p = ExampleProject();
  p.Markers = OddMarkers();
  const Bytes bytes = ProjectFileBytes(p, "clip.avi");
  EXPECT_EQ(ParseProjectFile(bytes, "p.krv").Markers, p.Markers);
  EXPECT_EQ(ParseHotkeySetFile(bytes, "p.krv"), p.Hotkeys) << "still a hotkey set file";
  SaveProjectFile(Path("whole.krv"), p, "clip.avi");
  SaveProjectFile(Path("rows.krv"), TakeProjectRows(p), "clip.avi");
  EXPECT_TRUE(ReadWholeFile(Path("whole.krv")).Vector() == bytes);
  EXPECT_TRUE(ReadWholeFile(Path("rows.krv")).Vector() == bytes);
  EXPECT_EQ(LoadProjectFile(Path("rows.krv")).Markers, p.Markers);
  for (const size_t window : Windows) EXPECT_EQ(LoadProjectStartCells(Path("rows.krv"), window).Markers, p.Markers);
}

TEST(ProjectFileMarkers, MarkersTheReaderWouldRefuseAreNotSaved) {
  TProject p;
  p.SetFrameCount(2);
  p.Markers = {{5, "late"}, {2, "early"}};
  EXPECT_NE(ErrorOf([&] { ProjectFileBytes(p, ""); }).find("\"early\" at frame 2 is out of its place"), std::string::npos);
  p.Markers = {{-1, "before"}};
  EXPECT_THROW(ProjectFileBytes(p, ""), TUserError);
}

// Each damage to the pinned section, and what the message says; every message names the file.
TEST_F(ProjectFileOnDisk, ADamagedMarkersSectionIsRefusedByEveryReader) {
  const TPinnedMarkers pinned = PinnedMarkers();
  const size_t at = pinned.SectionAt;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* says;
  } cases[] = {
      {"another tag", [&](Bytes& b) { b[at + 3] = 'X'; }, "what follows its frame table (34 bytes) is not a markers section"},
      {"one stray byte", [&](Bytes& b) { b.resize(at); b.push_back(0x42); }, "what follows its frame table (1 byte) is not a markers section"},
      {"a cut tag", [&](Bytes& b) { b.resize(at + 2); }, "the file ends early, in the markers section"},
      {"a cut size", [&](Bytes& b) { b.resize(at + 6); }, "the file ends early, in the markers section"},
      {"a size past the end", [&](Bytes& b) { SetInt32(b, at + 4, 27); }, "its markers section's size 27 does not fit the 26 bytes after it"},
      {"a negative size", [&](Bytes& b) { SetInt32(b, at + 4, -1); }, "its markers section's size -1 does not fit"},
      {"a size too small", [&](Bytes& b) { SetInt32(b, at + 4, 25); }, "its markers section's size 25 does not match its 2 markers, which take 26 bytes"},
      {"a size and bytes too many",
       [&](Bytes& b) { SetInt32(b, at + 4, 28); b.push_back(0); b.push_back(0); }, "size 28 does not match its 2 markers"},
      {"a negative count", [&](Bytes& b) { SetInt32(b, at + 8, -1); }, "its marker count -1 is negative"},
      {"a count too large", [&](Bytes& b) { SetInt32(b, at + 8, 3); }, "its marker count 3 needs more bytes than the file holds"},
      {"a count too small", [&](Bytes& b) { SetInt32(b, at + 8, 1); }, "size 26 does not match its 1 marker, which takes 13 bytes"},
      {"a negative frame", [&](Bytes& b) { SetInt32(b, at + 12, -3); }, "marker 1's frame -3 is negative"},
      {"frames out of order", [&](Bytes& b) { SetInt32(b, at + 21, 2); }, "marker 2's frame 2 comes before the frame of the marker before it, 3"},
      {"a negative name length", [&](Bytes& b) { SetInt32(b, at + 25, -1); }, "marker 2's name length -1 is negative"},
      {"a name past the end", [&](Bytes& b) { SetInt32(b, at + 25, 6); }, "marker 2's name length 6 needs more bytes than the file holds"},
      {"a cut name", [&](Bytes& b) { b.pop_back(); }, "its markers section's size 26 does not fit the 25 bytes after it"},
      {"a second section", [&](Bytes& b) { b.insert(b.end(), {'M', 'R', 'K', 'S'}); }, "what follows its markers section (4 bytes) is more than this version can read"},
  };
  for (const Case& c : cases) {
    Bytes file = pinned.File;
    c.damage(file);
    test::WriteBytes(Path("bad.krv"), file);
    const std::string message = ErrorOf([&] { LoadProjectFile(Path("bad.krv")); });
    EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
    EXPECT_EQ(message.find("Cannot open project file " + Path("bad.krv") + ": "), 0u) << c.name << ": " << message;
    for (const size_t window : Windows)
      EXPECT_EQ(ErrorOf([&] { LoadProjectStartCells(Path("bad.krv"), window); }), message) << c.name;
  }
  // Cut anywhere inside the section: refused; cut at its very start: a project without markers.
  for (size_t n = at + 1; n < pinned.File.size(); ++n)
    EXPECT_NE(ErrorOf([&] { ParseProjectFile(Bytes(pinned.File.begin(), pinned.File.begin() + n), "cut.krv"); }), "") << n;
  EXPECT_TRUE(ParseProjectFile(Bytes(pinned.File.begin(), pinned.File.begin() + at), "cut.krv").Markers.empty());
}
