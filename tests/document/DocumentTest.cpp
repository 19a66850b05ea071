// Tests of the document: undo returning the exact saved bytes over random edits, notifications, saved state.
#include "ClipMaker.h"
#include "TempDir.h"
#include "TestFiles.h"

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

} // namespace
} // namespace korvane
