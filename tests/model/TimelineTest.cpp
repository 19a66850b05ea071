// Finding hotkeys by letter, placement spans, placing and removing placements.
#include "TestFiles.h"
#include "model/Errors.h"
#include "model/Timeline.h"

#include <gtest/gtest.h>

using namespace korvane;
using korvane::test::ErrorOf;

namespace korvane {
// Every field, so that a failed comparison of whole cells says which one differs.
void PrintTo(const TCell& c, std::ostream* out) {
  auto points = [&](const TEnvelope& list) {
    *out << "{";
    for (const TEnvelopePoint& p : list) *out << "(" << p.X << ", " << p.Y << ")";
    *out << "}";
  };
  *out << "Key " << int(c.Key) << " Hotkey " << c.Hotkey << " StartFrame " << c.StartFrame << " Busy "
       << int(c.Busy) << " Volume ";
  points(c.Volume);
  *out << " Pan ";
  points(c.Pan);
  *out << " VolumeOn " << int(c.VolumeOn) << " PanOn " << int(c.PanOn);
}
} // namespace korvane

namespace {

THotkey Hotkey(char key, int32_t length) {
  THotkey h;
  h.Key = key;
  h.Length = length;
  return h;
}

// A project of `frames` rows with one-second hotkeys 'a' (index 0) and 'b' (index 1).
struct TimelineFixture : ::testing::Test {
  TProject p;
  void SetUp() override {
    p.Hotkeys = {Hotkey('a', 44100), Hotkey('b', 44100)};
    p.SetFrameCount(100);
  }
  void ExpectCells(const TFrameTable& expected, const char* after) const {
    ASSERT_EQ(p.Frames.size(), expected.size());
    for (size_t f = 0; f < expected.size(); ++f)
      for (int L = 0; L < LayerCount; ++L)
        EXPECT_EQ(p.Frames[f][L], expected[f][L]) << after << ": frame " << f << " layer " << L;
  }
  int BusyCount(int32_t L) const {
    int n = 0;
    for (const TFrameRow& row : p.Frames) n += row[L].Busy;
    return n;
  }
};

// A cell of a run, or a cleared one: no letter, no envelopes, both switches off.
TCell RunCell(int32_t hotkey, int32_t startFrame, uint8_t busy) {
  TCell c;
  c.Hotkey = hotkey;
  c.StartFrame = startFrame;
  c.Busy = busy;
  return c;
}

} // namespace

TEST(FindHotkey, LastMatchWinsAndOnlyLettersIgnoreCase) {
  TProject p;
  EXPECT_EQ(FindHotkey(p, 'a'), -1);
  p.Hotkeys = {Hotkey('a', 0), Hotkey('A', 0), Hotkey('1', 0), Hotkey('x', 0), Hotkey('\xE9', 0)};
  struct Case { char ch; int32_t index; } cases[] = {
      {'a', 1}, {'A', 1}, {'X', 3}, {'x', 3}, {'1', 2}, {'!', -1}, {'q', -1}, {0, -1},
      {'\xE9', 4}, {'\xC9', -1}};  // bytes above 127 keep their case
  for (auto c : cases) EXPECT_EQ(FindHotkey(p, c.ch), c.index) << int(c.ch);
}

TEST(PlacementSpan, RoundsFpsTimesSecondsTiesToEven) {
  struct Case { const char* fps; int32_t length; int32_t span; } cases[] = {
      {"25", 44100, 25}, {"25", 22050, 12}, {"30", 66150, 45}, {"25", 0, 0}, {"25", 100, 0},
      {"75", 22050, 38} /* 37.5 -> 38 */, {"29.97", 44100, 30} /* 29.97003 */, {"29.97", 66150, 45} /* 44.955 */,
      {"23.976", 441000, 240} /* 239.76 */, {"59.94", 22050, 30} /* 29.97 */, {"12.5", 44100, 12} /* 12.5 */,
      {"12.5", 66150, 19} /* 18.75 */,
      // The low 32 bits of 4294967294: a span of -2.
      {"2147483647", 88200, -2}};
  for (auto c : cases) {
    TProject p;
    p.Hotkeys = {Hotkey('a', c.length)};
    EXPECT_EQ(PlacementSpan(p, 0, c.fps), c.span) << c.fps << " " << c.length;
  }
}

TEST(PlacementSpan, BadFpsTextFailsWithItsText) {
  TProject p;
  p.Hotkeys = {Hotkey('a', 44100)};
  EXPECT_EQ(ErrorOf([&] { PlacementSpan(p, 0, "abc"); }), "'abc' is not a valid frame rate");
  EXPECT_EQ(ErrorOf([&] { PlacementSpan(p, 0, "-25"); }), "'-25' is not a valid frame rate");
}

TEST_F(TimelineFixture, PlaceWritesStartCellAndRun) {
  p.Hotkeys[0].Volume = {{0, 1}, {1, 0.5}};
  p.Hotkeys[0].VolumeOn = 1;
  PlaceHotkey(p, 10, 'A', "25");
  const TCell& start = p.Frames[10][0];
  EXPECT_EQ(start.Key, 'A') << "the letter as passed, not the hotkey's own";
  EXPECT_EQ(start.Volume, p.Hotkeys[0].Volume);
  EXPECT_EQ(start.VolumeOn, 1);
  for (int f = 10; f <= 35; ++f) {
    EXPECT_EQ(p.Frames[f][0].Busy, 1) << f;
    EXPECT_EQ(p.Frames[f][0].StartFrame, 10);
    EXPECT_EQ(PlacementStart(p, f, 0), 10);
    if (f > 10) {
      EXPECT_EQ(p.Frames[f][0].Key, 0);
    }
  }
  EXPECT_EQ(p.Frames[36][0].Busy, 0);
  EXPECT_EQ(BusyCount(0), 26);
  p.Hotkeys[0].Volume[0].Y = 9;  // the placement keeps its own copy
  EXPECT_EQ(start.Volume[0].Y, 1.0);
}

// Hotkey index 1 with envelopes that differ from each other and switches that differ from each
// other, so that a field left unwritten, written from the wrong source or swapped shows.
TEST_F(TimelineFixture, PlaceAndRemoveWriteEveryFieldOfEveryCell) {
  struct Case { uint8_t volumeOn, panOn; } cases[] = {{1, 0}, {0, 1}};
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << "VolumeOn " << int(c.volumeOn) << " PanOn " << int(c.panOn));
    p = TProject{};
    SetUp();
    THotkey& b = p.Hotkeys[1];
    b.Volume = {{0, 0.5}, {1, 2}};
    b.Pan = {{0, 0.25}, {0.5, 1.75}, {1, 1}};
    b.VolumeOn = c.volumeOn;
    b.PanOn = c.panOn;
    PlaceHotkey(p, 2, 'a', "25");  // frames 2..27 of layer 0, so that 'B' goes to layer 1

    TFrameTable expected = p.Frames;
    PlaceHotkey(p, 20, 'B', "25");  // one second at 25 fps: frames 20..45
    TCell& start = expected[20][1];
    start.Key = 'B';
    start.Hotkey = 1;
    start.StartFrame = 20;
    start.Busy = 1;
    start.Volume = {{0, 0.5}, {1, 2}};
    start.Pan = {{0, 0.25}, {0.5, 1.75}, {1, 1}};
    start.VolumeOn = c.volumeOn;
    start.PanOn = c.panOn;
    for (int f = 21; f <= 45; ++f) expected[f][1] = RunCell(1, 20, 1);
    ExpectCells(expected, "placed");

    RemovePlacement(p, 20, 1, "25");
    for (int f = 20; f <= 45; ++f) expected[f][1] = RunCell(1, 0, 0);  // the removed index stays
    ExpectCells(expected, "removed");
  }
}

TEST_F(TimelineFixture, LayerMustBeFreeOverTheWholeRun) {
  p.Frames[13][0].Busy = 1;  // layer 0 free at 10, busy at 13
  p.Frames[30][1].Busy = 1;  // layer 1 busy near the end of the run
  PlaceHotkey(p, 10, 'a', "25");
  EXPECT_EQ(p.Frames[10][2].Key, 'a');
  EXPECT_EQ(p.Frames[10][0].Key, 0);
  EXPECT_EQ(p.Frames[10][1].Key, 0);
}

TEST_F(TimelineFixture, SameLetterTwiceStacksAndEleventhPlacesNothing) {
  for (int i = 0; i < 11; ++i) PlaceHotkey(p, 5, 'a', "25");
  for (int L = 0; L < LayerCount; ++L) EXPECT_EQ(p.Frames[5][L].Key, 'a') << L;
  TProject before = p;
  PlaceHotkey(p, 20, 'b', "25");  // every layer is still sounding at 20
  EXPECT_EQ(p.Frames, before.Frames);
}

TEST_F(TimelineFixture, RunIsCutAtTheTableEnd) {
  PlaceHotkey(p, 99, 'a', "25");
  EXPECT_EQ(p.Frames[99][0].Key, 'a');
  EXPECT_EQ(BusyCount(0), 1);
  PlaceHotkey(p, 90, 'a', "25");  // layer 0 busy at 99 -> layer 1
  EXPECT_EQ(p.Frames[90][1].Key, 'a');
  EXPECT_EQ(BusyCount(1), 10);
}

TEST_F(TimelineFixture, NothingHappensForUnknownLetterZeroOrOutsideTable) {
  const TProject before = p;
  PlaceHotkey(p, 10, 'z', "not a number");  // no match: the box is never read
  PlaceHotkey(p, 10, 0, "25");
  PlaceHotkey(p, -1, 'a', "25");
  PlaceHotkey(p, 100, 'a', "25");
  EXPECT_EQ(p.Frames, before.Frames);
  EXPECT_THROW(PlaceHotkey(p, 10, 'a', "x"), TUserError);
  EXPECT_EQ(p.Frames, before.Frames);
  TProject empty;
  empty.Hotkeys = p.Hotkeys;
  PlaceHotkey(empty, 0, 'a', "25");
  EXPECT_TRUE(empty.Frames.empty());
}

// A two-second sound at 2147483647 frames a second: a span whose low 32 bits are -2.
constexpr const char* WrappingFps = "2147483647";

TEST_F(TimelineFixture, NegativeSpanWritesOnlyTheStartCell) {
  p.Hotkeys[0].Length = 88200;
  PlaceHotkey(p, 10, 'a', WrappingFps);
  EXPECT_EQ(p.Frames[10][0].Key, 'a');
  EXPECT_EQ(p.Frames[10][0].StartFrame, 10);
  EXPECT_EQ(BusyCount(0), 0);
  EXPECT_FALSE(IsLayerBusy(p, 0, -1, 0));
  const TProject before = p;
  RemovePlacement(p, 10, 0, WrappingFps);
  EXPECT_EQ(p.Frames, before.Frames);
  PlaceHotkey(p, 10, 'a', WrappingFps);  // its start cell holds a letter, so the next goes above
  EXPECT_EQ(p.Frames[10][1].Key, 'a');
}

TEST_F(TimelineFixture, RemoveClearsExactlyThePlacedCells) {
  PlaceHotkey(p, 10, 'a', "25");  // frames 10..35 in layer 0
  PlaceHotkey(p, 36, 'b', "25");  // directly after it, also layer 0
  RemovePlacement(p, 10, 0, "25");
  for (int f = 10; f <= 35; ++f) {
    EXPECT_EQ(p.Frames[f][0].Busy, 0) << f;
    EXPECT_EQ(p.Frames[f][0].StartFrame, 0);
    EXPECT_EQ(p.Frames[f][0].Hotkey, 0) << "the removed hotkey's index stays";
  }
  EXPECT_EQ(p.Frames[36][0].Key, 'b');
  EXPECT_EQ(BusyCount(0), 26);
}

TEST_F(TimelineFixture, RemoveKeepsTheRemovedIndex) {
  PlaceHotkey(p, 0, 'b', "25");
  RemovePlacement(p, 0, 0, "25");
  EXPECT_EQ(p.Frames[0][0].Hotkey, 1);
  EXPECT_EQ(p.Frames[25][0].Hotkey, 1);
  EXPECT_EQ(p.Frames[26][0].Hotkey, 0);
}

TEST_F(TimelineFixture, RemoveDoesNothingOnCoveredOrOrphanedCells) {
  PlaceHotkey(p, 10, 'a', "25");
  const TProject before = p;
  RemovePlacement(p, 11, 0, "25");  // covered, not a start cell
  RemovePlacement(p, 10, 1, "25");  // empty
  RemovePlacement(p, 100, 0, "25");
  EXPECT_EQ(p.Frames, before.Frames);
  p.Hotkeys.erase(p.Hotkeys.begin());  // 'a' deleted: the placement can no longer be removed
  RemovePlacement(p, 10, 0, "25");
  EXPECT_EQ(p.Frames, before.Frames);
}

TEST_F(TimelineFixture, RemoveWithARecomputedRun) {
  PlaceHotkey(p, 10, 'a', "25");  // 10..35
  PlaceHotkey(p, 36, 'b', "25");  // 36..61, same layer

  // A longer run (the box now says 50) stops at the end of this placement.
  TProject longer = p;
  RemovePlacement(longer, 10, 0, "50");
  EXPECT_EQ(longer.Frames[35][0].Busy, 0);
  EXPECT_EQ(longer.Frames[36][0], p.Frames[36][0]);
  EXPECT_EQ(longer.Frames[40][0], p.Frames[40][0]);

  // A shorter run leaves the rest Busy, still blocking the layer.
  RemovePlacement(p, 10, 0, "10");
  EXPECT_EQ(p.Frames[20][0].Busy, 0);
  EXPECT_EQ(p.Frames[21][0].Busy, 1);
  EXPECT_EQ(p.Frames[35][0].StartFrame, 10);
}

TEST_F(TimelineFixture, RemoveFromFrameZeroDoesNotClearEmptyCellsAfterIt) {
  p.Hotkeys[1].Length = 4410;  // 2.5 -> span 2 at 25 fps
  PlaceHotkey(p, 0, 'b', "25");
  RemovePlacement(p, 0, 0, "250");  // would reach frame 25
  EXPECT_EQ(p.Frames[2][0].Hotkey, 1);
  EXPECT_EQ(p.Frames[3][0], TCell{});
}

TEST_F(TimelineFixture, RemovingAStartCellInsideAnotherRunLeavesThatRunWhole) {
  p.Hotkeys[0].Length = 88200;
  PlaceHotkey(p, 15, 'a', WrappingFps);  // a start cell only, not Busy
  p.Hotkeys[0].Length = 44100;
  PlaceHotkey(p, 10, 'b', "25");   // 10..35 in layer 0, covering frame 15
  ASSERT_EQ(p.Frames[15][0].Key, 'a');
  ASSERT_EQ(p.Frames[15][0].StartFrame, 10);
  p.Frames[15][0].Volume = {{0, 1}, {1, 0}};
  p.Frames[15][0].Pan = {{0, 2}, {1, 0}};
  p.Frames[15][0].VolumeOn = 1;
  p.Frames[15][0].PanOn = 1;

  RemovePlacement(p, 15, 0, "25");
  for (int f = 10; f <= 35; ++f) {
    EXPECT_EQ(p.Frames[f][0].Busy, 1) << f;
    EXPECT_EQ(p.Frames[f][0].StartFrame, 10) << f;
    EXPECT_EQ(p.Frames[f][0].Hotkey, 1) << f;
  }
  // The removed placement's letter, envelopes and switches are gone; the run's start is untouched.
  EXPECT_EQ(p.Frames[15][0].Key, 0);
  EXPECT_TRUE(p.Frames[15][0].Volume.empty());
  EXPECT_EQ(p.Frames[15][0].VolumeOn, 0);
  EXPECT_EQ(p.Frames[15][0], RunCell(1, 10, 1)) << "every field, Pan and PanOn included";
  EXPECT_EQ(p.Frames[10][0].Key, 'b');
  EXPECT_EQ(BusyCount(0), 26);
}
