// Tests of the history: what a step keeps, its bounds, and the saved position across dropped steps.
#include "document/History.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Lengths are in audio samples: at 25 frames a second a frame is 44100 / 25 = 1764 samples, and a
// placed run takes one row more than its whole frames. The hotkeys keep the order given.
TProject ProjectWith(int32_t frames, std::initializer_list<std::pair<char, int32_t>> hotkeys) {
  TProject project;
  for (const auto& [key, length] : hotkeys) {
    THotkey h;
    h.Key = key;
    h.Length = length;
    project.Hotkeys.push_back(h);
  }
  project.SetFrameCount(frames);
  return project;
}

// A step made by the recorder around one edit of project.
TEditStep Record(TProject& project, const std::string& name, const std::function<void(TEditRecorder&)>& edit) {
  std::string path = "clip.avi";
  TEditRecorder recorder(project, path, name);
  edit(recorder);
  return recorder.Finish(project, path);
}

TEST(HistoryTest, AStepKeepsOnlyTheNonEmptyCellsOfTheTouchedRows) {
  TProject project = ProjectWith(1000, {{'A', 44100}});  // 26 rows at 25 frames a second
  // The runs fill rows 100 to 125 and 500 to 525.
  for (int32_t f : {100, 500}) PlaceHotkey(project, f, 'A', "25");
  const TEditStep step = Record(project, "Clear timeline", [&](TEditRecorder& r) {
    r.Touch({0, 999});
    // The call at a run's first frame clears the whole run; the calls on its later rows then find
    // no letter and do nothing.
    for (int32_t f = 0; f < 1000; ++f) RemovePlacement(project, f, 0, "25");
  });
  // Before: the two runs. After: the cleared cells, which keep their hotkey index (0 here: empty).
  EXPECT_EQ(step.Span(), (TFrameRange{0, 999}));
  // The bound is 2272 bytes, under three for each of the 1000 touched rows, so a step that stored
  // every row would fail here.
  EXPECT_LT(step.Bytes(), 2 * 26 * 24 + 1024);
  EXPECT_FALSE(step.HotkeysBefore.has_value());
  EXPECT_FALSE(step.ClipPathBefore.has_value());
  std::string path = "clip.avi";
  // With true the step puts back the state before the edit, with false the one after it.
  ApplyStep(step, true, project, path);
  EXPECT_EQ(project.Frames[100][0].Key, 'A');
  // Row 125 is the run's last and 126 the first free one.
  EXPECT_EQ(project.Frames[125][0].Busy, 1);
  EXPECT_EQ(project.Frames[126][0].Busy, 0);
  EXPECT_EQ(project.Frames[525][0].StartFrame, 500);
}

TEST(HistoryTest, TouchingRowsTwiceKeepsThemOnceAsTheyWereFirst) {
  // A takes 10 rows and B takes 4.
  TProject project = ProjectWith(100, {{'A', 44100 / 25 * 9}, {'B', 44100 / 25 * 3}});
  PlaceHotkey(project, 10, 'A', "25");
  const TProject before = project;
  const TEditStep step = Record(project, "Set", [&](TEditRecorder& r) {
    // RemovePlacementRows names the rows without changing them, so they can be kept while A's run
    // is still there.
    r.Touch(RemovePlacementRows(project, 10, 0, "25"));
    RemovePlacement(project, 10, 0, "25");
    // B's rows 12 to 15 lie within the kept 10 to 19 and are already cleared. Keeping them anew
    // would make undo bring back empty cells instead of A's.
    r.Touch(PlaceHotkeyRows(project, 12, 'B', "25"));  // overlaps rows already kept
    PlaceHotkey(project, 12, 'B', "25");
    r.Touch(PlaceHotkeyRows(project, 5, 'B', "25"));  // and rows before them
    PlaceHotkey(project, 5, 'B', "25");
  });
  // Row 9 was never touched, so the two ranges stay apart, in frame order.
  EXPECT_EQ(step.Rows, (std::vector<TFrameRange>{{5, 8}, {10, 19}}));
  std::string path = "clip.avi";
  const TProject after = project;
  ApplyStep(step, true, project, path);
  EXPECT_EQ(project.Frames, before.Frames);
  ApplyStep(step, false, project, path);
  EXPECT_EQ(project.Frames, after.Frames);
}

TEST(HistoryTest, TheTimelineOperationsReportTheRowsTheyWrite) {
  TProject project = ProjectWith(50, {{'A', 44100 / 25 * 4}, {'N', -44100}});
  struct TCase {
    const char* what;
    std::function<TFrameRange()> run;
    TFrameRange rows;
  };
  // The cases share one project and run in this order: the removals need the runs placed by
  // earlier cases.
  const TCase cases[] = {
      {"a run of 5 rows", [&] { return PlaceHotkey(project, 10, 'A', "25"); }, {10, 14}},
      {"cut at the table's end", [&] { return PlaceHotkey(project, 47, 'A', "25"); }, {47, 49}},
      {"a negative span writes its start cell", [&] { return PlaceHotkey(project, 20, 'N', "25"); }, {20, 20}},
      {"no such hotkey", [&] { return PlaceHotkey(project, 30, 'Q', "25"); }, {}},
      {"outside the table", [&] { return PlaceHotkey(project, 50, 'A', "25"); }, {}},
      {"removing a run", [&] { return RemovePlacement(project, 10, 0, "25"); }, {10, 14}},
      {"removing the cut run", [&] { return RemovePlacement(project, 47, 0, "25"); }, {47, 49}},
      {"a faster rate's shorter run stops at its end", [&] {
         // The run is placed on rows 30 to 34, but its length is worked out again from the rate
         // given at removal, so 33 and 34 are not reported.
         PlaceHotkey(project, 30, 'A', "25");
         return RemovePlacement(project, 30, 0, "10");
       }, {30, 32}},
      {"a slower rate's longer run stops where the placement did", [&] {
         // At 50 frames a second the length would reach past row 40, where the placed run ends.
         PlaceHotkey(project, 36, 'A', "25");
         return RemovePlacement(project, 36, 0, "50");
       }, {36, 40}},
      {"removing where no letter is", [&] { return RemovePlacement(project, 12, 0, "25"); }, {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.run(), c.rows) << c.what;
}

TEST(HistoryTest, TheOldestStepsGoFirstAndASavedStateDroppedOrBranchedAwayIsGone) {
  // The byte bound is far out of reach, so only the limit of three steps drops anything.
  THistory history(3, size_t{1} << 30);
  auto step = [](const char* name) {
    TEditStep s;
    s.Name = name;
    s.HotkeysBefore = std::vector<THotkey>{};
    s.HotkeysAfter = std::vector<THotkey>(1);
    return s;
  };
  history.Push(step("1"));
  history.MarkSaved();
  EXPECT_FALSE(history.Modified());
  history.Push(step("2"));
  history.Push(step("3"));
  history.Push(step("4"));  // "1" goes
  EXPECT_EQ(history.StepCount(), 3u);
  EXPECT_EQ(history.NextUndo().Name, "4");
  // Three steps back reach the oldest state still held, the one after the dropped "1".
  for (int i = 0; i < 3; ++i) history.StepBack();
  EXPECT_FALSE(history.CanUndo());
  EXPECT_FALSE(history.Modified());  // back where it was saved, after "1"
  history.StepForward();
  history.MarkSaved();  // after "2"
  history.StepBack();
  // The push also discards the undone "2", "3" and "4", and with them the saved state.
  history.Push(step("5"));  // same position number as the saved state, another state
  EXPECT_TRUE(history.Modified());
  EXPECT_FALSE(history.CanRedo());
}

TEST(HistoryTest, ByteBoundDropsOldStepsButKeepsTheNewestHoweverLarge) {
  TEditStep big;
  big.Name = "big";
  big.HotkeysBefore = std::vector<THotkey>(1000);
  big.HotkeysAfter = std::vector<THotkey>{};
  // One step fits with 10 bytes to spare and two do not, while the limit of 1000 steps plays no
  // part.
  THistory history(1000, big.Bytes() + 10);
  history.Push(big);
  history.Push(big);
  EXPECT_EQ(history.StepCount(), 1u);
  EXPECT_TRUE(history.CanUndo());
  EXPECT_LE(history.Bytes(), big.Bytes());
}

} // namespace
} // namespace korvane
