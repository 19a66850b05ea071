// Tests of the document: undo returning the exact saved bytes over random edits, notifications, saved state.
#include "ClipMaker.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "WavBytes.h"

#include "document/Document.h"
#include "document/Track.h"
#include "model/Errors.h"
#include "model/ProjectFile.h"

#include <gtest/gtest.h>

#include <random>

namespace korvane {
namespace {

using test::TTempDir;

THotkey MakeHotkey(char key, int32_t length) {
  THotkey h;
  h.Key = key;
  h.Name = std::string(1, key) + ".wav";
  h.FileName = "/nowhere/" + h.Name;
  h.Length = length;
  return h;
}

std::string Clip(const TTempDir& dir, const std::string& name, int frames) {
  clips::TClipPlan plan;
  plan.Frames = frames;
  plan.Width = 32;
  plan.Height = 32;
  const std::string path = dir.Path(name);
  const std::string problem = clips::WriteClip(path, plan);
  if (!problem.empty()) throw std::runtime_error(problem);
  return path;
}

std::vector<uint8_t> Bytes(const TDocument& document) { return ProjectFileBytes(document.Project(), document.ClipPath()); }

class DocumentTest : public ::testing::Test {
protected:
  TTempDir dir{"korvane-document"};
  TDocument document;
  std::vector<TDocumentChange> changes;
  void SetUp() override {
    document.AddObserver([this](const TDocumentChange& change) { changes.push_back(change); });
  }
};

// Any sequence of edits, undos and redos: the state at each position of the history saves to the
// bytes it saved to when it was reached, whatever happened in between.
TEST_F(DocumentTest, UndoAndRedoReturnTheExactSavedBytesOverRandomEdits) {
  const std::string shortClip = Clip(dir, "short.avi", 30);
  const std::string longClip = Clip(dir, "long.avi", 50);
  std::mt19937 random(12345);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int run = 0; run < 6; ++run) {
    document.NewProject();
    std::vector<std::vector<uint8_t>> states{Bytes(document)};
    document.OpenClip(longClip);
    states.push_back(Bytes(document));
    for (int op = 0; op < 300; ++op) {
      const int32_t frames = std::max(1, document.Project().FrameCount());
      const int kind = pick(100);
      const size_t before = document.EditHistory().Position();
      bool edited = false;
      if (kind < 10 && document.CanUndo()) {
        document.Undo();
      } else if (kind < 18 && document.CanRedo()) {
        document.Redo();
      } else {
        edited = true;
        try {
          if (kind < 45) {
            document.PlaceLetter(pick(frames), "ABCDx?"[pick(6)]);
          } else if (kind < 52) {
            std::array<char, LayerCount> letters{};
            for (char& c : letters) c = " ABC"[pick(4)];
            document.SetLayerLetters(pick(frames), letters);
          } else if (kind < 62) {
            document.RemovePlacementAt(pick(frames), pick(LayerCount));
          } else if (kind < 66) {
            document.DeleteAllAt(pick(frames));
          } else if (kind < 68) {
            document.ClearTimeline(0, frames - 1);
          } else if (kind < 74) {
            document.AddHotkey(MakeHotkey("ABCD"[pick(4)], 44100 / 25 * pick(12)));
          } else if (kind < 77) {
            document.DeleteHotkey(static_cast<size_t>(pick(4)));
          } else if (kind < 81) {
            document.SetHotkeyEnvelope(static_cast<size_t>(pick(4)), pick(2) == 0, TEnvelope{{0, 0.5}, {1, pick(3) / 2.0}},
                                       static_cast<uint8_t>(pick(2)));
          } else if (kind < 88) {
            const int32_t f = pick(frames);
            const int32_t layer = pick(LayerCount);
            document.SetPlacementEnvelope(f, layer, pick(2) == 0, TEnvelope{{0, 1}, {0.5, pick(4) / 2.0}, {1, 1}}, 1);
          } else if (kind < 91) {
            document.OpenClip(pick(2) == 0 ? shortClip : longClip);
          } else {
            // The clip rate changes the spans that placing and removing work out; text that is
            // not a number fails an edit part way.
            document.SetClipFpsText(pick(5) == 0 ? "abc" : std::to_string(10 + pick(30)));
          }
        } catch (const TUserError&) {
        }
      }
      const size_t after = document.EditHistory().Position();
      if (edited && after != before) {
        ASSERT_EQ(after, before + 1);
        states.resize(after);
        states.push_back(Bytes(document));
      }
      ASSERT_EQ(Bytes(document), states[after]) << "run " << run << ", operation " << op;
    }
    // Back to the opened state, and forward to the last one.
    while (document.CanUndo()) document.Undo();
    EXPECT_EQ(Bytes(document), states[0]);
    while (document.CanRedo()) document.Redo();
    EXPECT_EQ(Bytes(document), states.back());
  }
}

TEST_F(DocumentTest, EachEditTellsTheObserversOnceWhatItChanged) {
  document.OpenClip(Clip(dir, "clip.avi", 40));
  // The table sized to the clip, an undoable edit; then the clip's own news.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(changes[0].Clip);
  EXPECT_TRUE(changes[0].Title);  // the first unsaved change
  EXPECT_TRUE(changes[1].ClipOpened);
  changes.clear();
  document.AddHotkey(MakeHotkey('A', 44100));  // a second at 25 fps: 26 frames
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].Hotkeys);
  EXPECT_FALSE(changes[0].Frames);
  EXPECT_FALSE(changes[0].Title);
  changes.clear();
  const int origin = 0;
  document.PlaceLetter(10, 'A', &origin);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].Frames);
  EXPECT_EQ(changes[0].Rows, (TFrameRange{10, 35}));
  EXPECT_EQ(changes[0].Origin, &origin);
  EXPECT_FALSE(changes[0].Title);
  changes.clear();
  document.PlaceLetter(10, 'Z');  // no such hotkey: nothing changes, nothing is told
  document.RemovePlacementAt(11, 0);  // not a start cell
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(document.UndoName(), "Place A");
  document.Undo();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Rows, (TFrameRange{10, 35}));
  EXPECT_EQ(changes[0].Origin, nullptr);
  EXPECT_EQ(document.RedoName(), "Place A");
  EXPECT_EQ(document.UndoName(), "Add hotkey A");
}

TEST_F(DocumentTest, SavingMarksTheStateAndUndoingPastItOrBranchingAwayIsUnsaved) {
  document.OpenClip(Clip(dir, "clip.avi", 40));
  document.AddHotkey(MakeHotkey('A', 4410));
  EXPECT_TRUE(document.Modified());
  const std::string file = dir.Path("p.krv");
  document.SaveProject(file);
  EXPECT_FALSE(document.Modified());
  EXPECT_EQ(document.FileName(), file);
  document.PlaceLetter(3, 'A');
  EXPECT_TRUE(document.Modified());
  document.Undo();
  EXPECT_FALSE(document.Modified());
  document.Undo();
  EXPECT_TRUE(document.Modified());
  document.Redo();
  EXPECT_FALSE(document.Modified());
  // A different edit from an earlier state never counts as the saved one, at any position.
  document.Undo();
  document.AddHotkey(MakeHotkey('B', 4410));
  EXPECT_TRUE(document.Modified());
  EXPECT_EQ(test::ReadBytes(file), ProjectFileBytes([&] {
              TProject p;
              p.Hotkeys = {MakeHotkey('A', 4410)};
              p.SetFrameCount(40);
              return p;
            }(), document.ClipPath()));
}

TEST_F(DocumentTest, OpeningAndNewForgetTheHistory) {
  const std::string clip = Clip(dir, "clip.avi", 40);
  document.OpenClip(clip);
  document.AddHotkey(MakeHotkey('A', 4410));
  document.PlaceLetter(3, 'A');
  const std::string file = dir.Path("p.krv");
  document.SaveProject(file);
  document.OpenProject(file);
  EXPECT_FALSE(document.CanUndo());
  EXPECT_FALSE(document.Modified());
  EXPECT_EQ(document.Project().Frames[3][0].Key, 'A');
  EXPECT_EQ(document.ClipFpsText(), "25");
  document.NewProject();
  EXPECT_FALSE(document.CanUndo());
  EXPECT_FALSE(document.ClipOpen());
  EXPECT_EQ(document.Project().FrameCount(), 0);
  EXPECT_TRUE(document.FileName().empty());
  EXPECT_TRUE(changes.back().Clip);
}

TEST_F(DocumentTest, UndoingAClipOpeningRestoresTheCutRowsAndReopensTheEarlierClip) {
  const std::string longClip = Clip(dir, "long.avi", 50);
  const std::string shortClip = Clip(dir, "short.avi", 20);
  document.OpenClip(longClip);
  document.AddHotkey(MakeHotkey('A', 44100 / 25 * 4));  // 4 frames: spans 5 rows
  document.PlaceLetter(18, 'A');
  document.PlaceLetter(40, 'A');
  const std::vector<uint8_t> before = Bytes(document);
  document.OpenClip(shortClip);
  EXPECT_EQ(document.Project().FrameCount(), 20);
  EXPECT_EQ(document.UndoName(), "Open clip");
  document.Undo();
  EXPECT_EQ(Bytes(document), before);
  EXPECT_EQ(document.Clip().EndFrame(), 50);
  EXPECT_TRUE(changes.back().ClipOpened);
  document.Redo();
  EXPECT_EQ(document.Project().FrameCount(), 20);
  EXPECT_EQ(document.Clip().EndFrame(), 20);
}

TEST_F(DocumentTest, AFailedClipLeavesTheProjectAndTheHistory) {
  document.OpenClip(Clip(dir, "clip.avi", 40));
  document.AddHotkey(MakeHotkey('A', 4410));
  const std::vector<uint8_t> before = Bytes(document);
  test::WriteText(dir.Path("broken.avi"), "not a clip");
  EXPECT_THROW(document.OpenClip(dir.Path("broken.avi")), TUserError);
  EXPECT_EQ(Bytes(document), before);
  EXPECT_EQ(document.UndoName(), "Add hotkey A");
}

// The clip rate is converted before the first cell is written, so a bad rate leaves everything.
TEST_F(DocumentTest, AnEditWhoseRateIsNotANumberChangesNothing) {
  document.OpenClip(Clip(dir, "clip.avi", 40));
  document.AddHotkey(MakeHotkey('A', 4410));
  document.AddHotkey(MakeHotkey('B', 4410));
  document.PlaceLetter(5, 'A');
  const std::vector<uint8_t> before = Bytes(document);
  document.SetClipFpsText("abc");
  changes.clear();
  EXPECT_THROW(document.SetLayerLetters(5, {' ', 'B'}), TUserError);
  EXPECT_THROW(document.ClearTimeline(0, 39), TUserError);
  EXPECT_THROW(document.PlaceLetter(9, 'B'), TUserError);
  EXPECT_EQ(Bytes(document), before);
  EXPECT_EQ(document.UndoName(), "Place A");
  EXPECT_TRUE(changes.empty());
}

TEST_F(DocumentTest, TheTrackSnapshotIsACopyThatLaterEditsDoNotReach) {
  document.OpenClip(Clip(dir, "clip.avi", 40));
  document.AddHotkey(MakeHotkey('A', 4410));
  document.PlaceLetter(5, 'A');
  const TTrackSnapshot track = document.TrackSnapshot();
  document.ClearTimeline(0, 39);
  document.DeleteHotkey(0);
  ASSERT_EQ(track.Starts.size(), 1u);
  EXPECT_EQ(track.Starts[0].Frame, 5);
  EXPECT_EQ(track.Starts[0].Cell.Key, 'A');
  EXPECT_EQ(track.Hotkeys.size(), 1u);
  EXPECT_EQ(track.FrameCount, 40);
  EXPECT_EQ(track.FpsText, "25");
}

// A timeline of 60 frames at 25 fps: A (5 cells) at 10 and 30 in layer 0, B (3 cells) at 12 in
// layer 1, since layer 0 is busy there. A at 10 has a volume envelope of its own.
class PlacementEditTest : public DocumentTest {
protected:
  const TEnvelope Shape{{0, 0.25}, {1, 0.75}};
  void Arrange(TDocument& target) {
    target.OpenClip(clip);
    target.AddHotkey(MakeHotkey('A', 44100 / 25 * 4));
    target.AddHotkey(MakeHotkey('B', 44100 / 25 * 2));
    target.PlaceLetter(10, 'A');
    target.PlaceLetter(12, 'B');
    target.PlaceLetter(30, 'A');
    target.SetPlacementEnvelope(10, 0, true, Shape, 1);
  }
  void SetUp() override {
    DocumentTest::SetUp();
    clip = Clip(dir, "clip.avi", 60);
    Arrange(document);
    ASSERT_EQ(document.Project().Frames[12][1].Key, 'B');
  }
  std::string clip;
};

struct TMoveCase {
  const char* Name;
  std::vector<TPlacementAt> Moved;
  int32_t FrameDelta;
  int32_t LayerDelta;
  bool Copy;
  bool Fits;
};

// Moves within layer 0: a fitting one gives the bytes of removing the placements and typing their
// letters at the new frames (with the envelope shaped again there); a refused one changes nothing.
TEST_F(PlacementEditTest, AMoveIsTypingAtTheNewPlaceOrNothingAtAll) {
  const TMoveCase cases[] = {
      {"later into free frames", {{10, 0}}, 5, 0, false, true},
      {"onto its own cells", {{10, 0}}, 2, 0, false, true},
      {"a copy onto the original", {{10, 0}}, 2, 0, true, false},
      {"a copy into free frames", {{10, 0}}, 40, 0, true, true},
      {"into another placement", {{10, 0}}, 17, 0, false, false},
      {"up into a busy layer", {{12, 1}}, 0, -1, false, false},
      {"two, one onto the other's cells", {{10, 0}, {30, 0}}, 20, 0, false, true},
      {"two copied onto the originals", {{10, 0}, {30, 0}}, 20, 0, true, false},
      {"before the first frame", {{10, 0}}, -11, 0, false, false},
      {"to the first frame", {{10, 0}}, -10, 0, false, true},
      {"to the last frame, the run cut", {{30, 0}}, 29, 0, false, true},
      {"past the last frame", {{30, 0}}, 30, 0, false, false},
      {"above the first layer", {{10, 0}}, 0, -1, false, false},
      {"below the last layer", {{12, 1}}, 0, 9, false, false},
      {"a covered cell is no placement", {{11, 0}}, 20, 0, false, false},
  };
  const std::vector<uint8_t> before = Bytes(document);
  for (const TMoveCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CanMovePlacements(document.Project(), c.Moved, c.FrameDelta, c.LayerDelta, c.Copy, "25"), c.Fits);
    if (!c.Fits) {
      EXPECT_THROW(document.MovePlacements(c.Moved, c.FrameDelta, c.LayerDelta, c.Copy), TUserError);
      EXPECT_EQ(Bytes(document), before);
      EXPECT_EQ(document.UndoName(), "Volume of placement A");
      continue;
    }
    const std::vector<TPlacementAt> landed = document.MovePlacements(c.Moved, c.FrameDelta, c.LayerDelta, c.Copy);
    const std::vector<uint8_t> after = Bytes(document);
    TDocument typed;
    Arrange(typed);
    std::vector<TCell> shapes;
    for (const TPlacementAt& at : c.Moved) shapes.push_back(typed.Project().Frames[static_cast<size_t>(at.Frame)][at.Layer]);
    if (!c.Copy)
      for (const TPlacementAt& at : c.Moved) typed.RemovePlacementAt(at.Frame, at.Layer);
    for (size_t i = 0; i < c.Moved.size(); ++i) {
      const int32_t frame = c.Moved[i].Frame + c.FrameDelta;
      typed.PlaceLetter(frame, shapes[i].Key);
      typed.SetPlacementEnvelope(frame, 0, true, shapes[i].Volume, shapes[i].VolumeOn);
      EXPECT_EQ(landed[i], (TPlacementAt{frame, 0}));
    }
    EXPECT_EQ(after, Bytes(typed));
    const size_t count = c.Moved.size();
    EXPECT_EQ(document.UndoName(), std::string(c.Copy ? "Copy " : "Move ") + std::to_string(count) +
                                       (count == 1 ? " placement" : " placements"));
    document.Undo();
    EXPECT_EQ(Bytes(document), before);
    document.Redo();
    EXPECT_EQ(Bytes(document), after);
    document.Undo();
  }
}

// To another layer: as typing the letter again at its frame (which takes the next free layer) and
// removing the old one would leave it.
TEST_F(PlacementEditTest, AMoveToAnotherLayerKeepsItsEnvelope) {
  document.SetPlacementEnvelope(30, 0, false, Shape, 1);
  const std::vector<TPlacementAt> landed = document.MovePlacements({{30, 0}}, 0, 1, false);
  EXPECT_EQ(landed, (std::vector<TPlacementAt>{{30, 1}}));
  TDocument typed;
  Arrange(typed);
  typed.PlaceLetter(30, 'A');
  ASSERT_EQ(typed.Project().Frames[30][1].Key, 'A');
  typed.RemovePlacementAt(30, 0);
  typed.SetPlacementEnvelope(30, 1, false, Shape, 1);
  EXPECT_EQ(Bytes(document), Bytes(typed));
}

TEST_F(PlacementEditTest, DeletingSeveralIsOneEditNamedAfterTheCount) {
  const std::vector<uint8_t> before = Bytes(document);
  changes.clear();
  document.DeletePlacements({{12, 1}, {10, 0}, {11, 0}, {10, 0}});  // a covered cell and a repeat pass over
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Rows, (TFrameRange{10, 14}));
  EXPECT_EQ(document.UndoName(), "Delete 2 placements");
  const std::vector<uint8_t> after = Bytes(document);
  TDocument typed;
  Arrange(typed);
  typed.RemovePlacementAt(10, 0);
  typed.RemovePlacementAt(12, 1);
  EXPECT_EQ(after, Bytes(typed));
  document.Undo();
  EXPECT_EQ(Bytes(document), before);
  document.Redo();
  EXPECT_EQ(Bytes(document), after);
  changes.clear();
  document.DeletePlacements({{11, 0}});
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(document.UndoName(), "Delete 2 placements");
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

struct TStartAt {
  int32_t Frame, Layer;
  char Key;
  bool operator==(const TStartAt&) const = default;
};

std::vector<TStartAt> StartsOf(const TProject& project) {
  std::vector<TStartAt> starts;
  for (int32_t f = 0; f < project.FrameCount(); ++f)
    for (int32_t layer = 0; layer < LayerCount; ++layer)
      if (const char key = project.Frames[size_t(f)][size_t(layer)].Key) starts.push_back({f, layer, key});
  return starts;
}

// Frames of a layer a placement occupies: Busy, with its start frame.
std::vector<int32_t> BusyFrames(const TProject& project, int32_t layer) {
  std::vector<int32_t> frames;
  for (int32_t f = 0; f < project.FrameCount(); ++f)
    if (project.Frames[size_t(f)][size_t(layer)].Busy) frames.push_back(f);
  return frames;
}

// What "Delete all", "Clear timeline", "Set" and deleting a hotkey do to the document's timeline,
// on the fixture's A at 10 (frames 10 to 14) and 30 in layer 1, B at 12 (12 to 14) in layer 2.
TEST_F(PlacementEditTest, EachTimelineEditRemovesAndPlacesWhatItSays) {
  std::array<char, LayerCount> setA{};
  setA[2] = 'A';
  struct TCase {
    const char* Name;
    std::function<void(TDocument&)> Edit;
    std::vector<TStartAt> Starts;
    std::vector<int32_t> Layer0, Layer1;
    size_t Hotkeys;
  } cases[] = {
      {"Delete all at B's frame takes B only: A passes through, it does not start there",
       [](TDocument& d) { d.DeleteAllAt(12); }, {{10, 0, 'A'}, {30, 0, 'A'}},
       {10, 11, 12, 13, 14, 30, 31, 32, 33, 34}, {}, 2},
      {"Delete all where nothing starts changes nothing", [](TDocument& d) { d.DeleteAllAt(11); },
       {{10, 0, 'A'}, {12, 1, 'B'}, {30, 0, 'A'}}, {10, 11, 12, 13, 14, 30, 31, 32, 33, 34}, {12, 13, 14}, 2},
      {"Clear timeline takes what starts in its frames", [](TDocument& d) { d.ClearTimeline(11, 40); },
       {{10, 0, 'A'}}, {10, 11, 12, 13, 14}, {}, 2},
      {"Set removes the frame's placements and places its letters where typing would",
       [&](TDocument& d) { d.SetLayerLetters(12, setA); }, {{10, 0, 'A'}, {12, 1, 'A'}, {30, 0, 'A'}},
       {10, 11, 12, 13, 14, 30, 31, 32, 33, 34}, {12, 13, 14, 15, 16}, 2},
      {"Deleting a hotkey leaves its placements on the timeline", [](TDocument& d) { d.DeleteHotkey(1); },
       {{10, 0, 'A'}, {12, 1, 'B'}, {30, 0, 'A'}}, {10, 11, 12, 13, 14, 30, 31, 32, 33, 34}, {12, 13, 14}, 1},
      {"Deleting a hotkey with its placements takes them too", [](TDocument& d) { d.DeleteHotkey(0, true); },
       {{12, 1, 'B'}}, {}, {12, 13, 14}, 1},
      // A's sound of 2 frames (span round(25 x 3528 / 44100) = 2) covers 3 cells, of 8 frames 9.
      {"A shorter sound for A shortens its runs where they start", [](TDocument& d) {
         THotkey a = MakeHotkey('A', 44100 / 25 * 2);
         d.EditHotkey(0, a);
       }, {{10, 0, 'A'}, {12, 1, 'B'}, {30, 0, 'A'}}, {10, 11, 12, 30, 31, 32}, {12, 13, 14}, 2},
      {"A longer sound for A lengthens them", [](TDocument& d) { d.EditHotkey(0, MakeHotkey('A', 44100 / 25 * 8)); },
       {{10, 0, 'A'}, {12, 1, 'B'}, {30, 0, 'A'}},
       {10, 11, 12, 13, 14, 15, 16, 17, 18, 30, 31, 32, 33, 34, 35, 36, 37, 38}, {12, 13, 14}, 2},
  };
  for (const TCase& c : cases) {
    TDocument edited;
    Arrange(edited);
    c.Edit(edited);
    EXPECT_EQ(StartsOf(edited.Project()), c.Starts) << c.Name;
    EXPECT_EQ(BusyFrames(edited.Project(), 0), c.Layer0) << c.Name;
    EXPECT_EQ(BusyFrames(edited.Project(), 1), c.Layer1) << c.Name;
    EXPECT_EQ(edited.Project().Hotkeys.size(), c.Hotkeys) << c.Name;
    // One step each, and undo brings the arrangement back.
    if (Bytes(edited) == Bytes(document)) continue;
    edited.Undo();
    EXPECT_EQ(Bytes(edited), Bytes(document)) << c.Name;
  }
}

// Editing a hotkey changes its name, file and hotspot and keeps each placement's own envelope;
// a run that would meet another sound is refused whole. A's sound of 20 frames would reach from 10
// into the A at 30 on layer 0.
TEST_F(PlacementEditTest, EditingAHotkeyKeepsItsPlacementsOrRefusesWhereTheyWouldMeet) {
  THotkey changed = MakeHotkey('A', 44100 / 25 * 6);
  changed.Name = "knock";
  changed.FileName = "/elsewhere/knock.wav";
  changed.HotSpot = 4410;
  document.EditHotkey(0, changed);
  const THotkey& a = document.Project().Hotkeys[0];
  EXPECT_EQ(a.Key, 'A');
  EXPECT_EQ(a.Name, "knock");
  EXPECT_EQ(a.FileName, "/elsewhere/knock.wav");
  EXPECT_EQ(a.HotSpot, 4410);
  EXPECT_EQ(document.Project().Frames[10][0].Volume, Shape);
  EXPECT_EQ(document.Project().Frames[10][0].VolumeOn, 1);
  EXPECT_EQ(document.UndoName(), "Edit hotkey A");
  const std::vector<uint8_t> edited = Bytes(document);
  try {
    document.EditHotkey(0, MakeHotkey('A', 44100 / 25 * 20));
    ADD_FAILURE() << "a run into the next A was taken";
  } catch (const TUserError& error) {
    EXPECT_STREQ(error.what(), "The new sound is longer: A at frame 10 would run into another sound on layer 1.");
  }
  EXPECT_EQ(Bytes(document), edited);
  EXPECT_EQ(document.UndoName(), "Edit hotkey A");
  EXPECT_EQ(document.PlacementsOfHotkey(0), (std::vector<TPlacementAt>{{10, 0}, {30, 0}}));
  EXPECT_EQ(document.PlacementsOfHotkey(1), (std::vector<TPlacementAt>{{12, 1}}));
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// Where loud sounds clip together, the order of the additions decides the sample: the export the
// editor and korvane-render run from a snapshot adds a frame's layers first to last, as ever.
// 30000 + 30000 saturates at 32767, less 30000 is 2767; last to first it would be 30000.
TEST(TrackExport, AFramesLayersAreAddedFirstToLastWhereTheyClip) {
  TTempDir dir{"korvane-track"};
  TProject project;
  project.SetFrameCount(10);
  const int16_t values[] = {30000, 30000, -30000};
  for (int i = 0; i < 3; ++i) {
    THotkey h = MakeHotkey(char('A' + i), 441);
    h.FileName = dir.Path(h.Name);
    test::WriteBytes(h.FileName, test::ConstantWav(441, values[i]));
    project.Hotkeys.push_back(h);
    project.Frames[2][size_t(i)].Key = h.Key;
  }
  const std::string out = dir.Path("out.wav");
  ASSERT_TRUE(ExportTrack(TakeTrackSnapshot(project, "25", ""), out));
  const std::vector<uint8_t> file = test::ReadBytes(out);
  const size_t at = 46 + 2 * 1764 * 4;  // frame 2's first sample, left channel
  ASSERT_GT(file.size(), at + 4);
  EXPECT_EQ(int16_t(file[at] | file[at + 1] << 8), 2767);
  EXPECT_EQ(int16_t(file[at + 2] | file[at + 3] << 8), 2767);
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// "Set" with the letters as they are, or with one other letter changed: every placement whose
// letter stays keeps its envelopes and switches (and its layer); only the changed one is new.
TEST_F(PlacementEditTest, SetKeepsThePlacementsWhoseLettersStay) {
  document.SetPlacementEnvelope(12, 1, false, {{0, 2}, {1, 0}}, 1);  // B's own pan
  const TCell before = document.Project().Frames[12][1];
  std::array<char, LayerCount> letters{};
  letters[1] = 'B';
  document.SetLayerLetters(12, letters);
  EXPECT_EQ(document.Project().Frames[12][1], before);
  letters[2] = 'A';  // a new placement beside it
  document.SetLayerLetters(12, letters);
  EXPECT_EQ(document.Project().Frames[12][1], before);
  EXPECT_EQ(document.Project().Frames[12][2].Key, 'A');
  letters[1] = 'b';  // the same hotkey, typed in the other case
  document.SetLayerLetters(12, letters);
  EXPECT_EQ(document.Project().Frames[12][1], before);
}

} // namespace
} // namespace korvane
