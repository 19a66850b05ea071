// Tests of markers in the document: each edit, its undo and redo and what it tells; saving, reopening
// and the recovery copy; a project without markers saved as it always was.
#include "ClipMaker.h"
#include "TempDir.h"
#include "TestFiles.h"

#include "document/Document.h"
#include "document/Recovery.h"
#include "model/Errors.h"
#include "model/ProjectFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvane {
namespace {

using test::ErrorOf;
using test::TTempDir;
using TMarkers = std::vector<TMarker>;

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

// A 100-frame clip with three markers: "Marker 2" at 10, then "Marker 1" and "Marker 3" at 50, in
// the order they were added there.
class MarkerEditTest : public ::testing::Test {
protected:
  TTempDir dir{"korvane-markers"};
  TDocument document;
  std::vector<TDocumentChange> changes;
  const TMarkers Start = {{10, "Marker 2"}, {50, "Marker 1"}, {50, "Marker 3"}};
  void SetUp() override {
    document.OpenClip(Clip(dir, "clip.avi", 100));
    document.AddMarker(50);
    document.AddMarker(10);
    document.AddMarker(50);
    ASSERT_EQ(document.Project().Markers, Start);
    document.AddObserver([this](const TDocumentChange& change) { changes.push_back(change); });
  }
  const TMarkers& Markers() const { return document.Project().Markers; }
};

const std::string OddName = "He said \"stop\", then\nleft \xE2\x80\x94 \xC3\xBC";

struct TMarkerEdit {
  const char* Name;
  std::function<size_t(TDocument&)> Edit;  // returns the index the edit names, or 0
  std::vector<TMarker> After;
  size_t Index;
};

// Each edit of the three markers: what the list is after it, the index it returned, one change
// told (the markers alone), and undo and redo going exactly back and forth.
TEST_F(MarkerEditTest, EachEditIsOneStepBackAndForth) {
  const TMarkerEdit edits[] = {
      {"Add marker", [](TDocument& d) { return d.AddMarker(30); },
       {{10, "Marker 2"}, {30, "Marker 4"}, {50, "Marker 1"}, {50, "Marker 3"}}, 1},
      {"Add marker", [](TDocument& d) { return d.AddMarker(50); },
       {{10, "Marker 2"}, {50, "Marker 1"}, {50, "Marker 3"}, {50, "Marker 4"}}, 3},
      {"Add marker", [](TDocument& d) { return d.AddMarker(0); },
       {{0, "Marker 4"}, {10, "Marker 2"}, {50, "Marker 1"}, {50, "Marker 3"}}, 0},
      {"Add marker", [](TDocument& d) { return d.AddMarker(99); },
       {{10, "Marker 2"}, {50, "Marker 1"}, {50, "Marker 3"}, {99, "Marker 4"}}, 3},
      {"Rename marker", [](TDocument& d) { d.RenameMarker(1, OddName); return size_t{1}; },
       {{10, "Marker 2"}, {50, OddName}, {50, "Marker 3"}}, 1},
      {"Move marker", [](TDocument& d) { return d.MoveMarker(0, 50); },
       {{50, "Marker 1"}, {50, "Marker 3"}, {50, "Marker 2"}}, 2},
      {"Move marker", [](TDocument& d) { return d.MoveMarker(2, 5); },
       {{5, "Marker 3"}, {10, "Marker 2"}, {50, "Marker 1"}}, 0},
      {"Move marker", [](TDocument& d) { return d.MoveMarker(1, 99); },
       {{10, "Marker 2"}, {50, "Marker 3"}, {99, "Marker 1"}}, 2},
      {"Move marker", [](TDocument& d) { return d.MoveMarker(2, 11); },
       {{10, "Marker 2"}, {11, "Marker 3"}, {50, "Marker 1"}}, 1},
      {"Remove marker", [](TDocument& d) { d.RemoveMarker(1); return size_t{0}; },
       {{10, "Marker 2"}, {50, "Marker 3"}}, 0},
  };
  for (const TMarkerEdit& edit : edits) {
    SCOPED_TRACE(edit.Name + (" to " + std::to_string(edit.After.size()) + " markers, index " + std::to_string(edit.Index)));
    const std::vector<uint8_t> bytesBefore = ProjectFileBytes(document.Project(), document.ClipPath());
    changes.clear();
    EXPECT_EQ(edit.Edit(document), edit.Index);
    EXPECT_EQ(Markers(), edit.After);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].Markers);
    EXPECT_FALSE(changes[0].Frames || changes[0].Hotkeys || changes[0].Clip);
    EXPECT_EQ(document.UndoName(), edit.Name);
    document.Undo();
    EXPECT_EQ(Markers(), Start);
    EXPECT_TRUE(changes.back().Markers);
    EXPECT_EQ(ProjectFileBytes(document.Project(), document.ClipPath()), bytesBefore);
    EXPECT_EQ(document.RedoName(), edit.Name);
    document.Redo();
    EXPECT_EQ(Markers(), edit.After);
    document.Undo();
    ASSERT_EQ(Markers(), Start);
  }
}

// What cannot be done is refused (and says why) or does nothing; either way no step, no change.
TEST_F(MarkerEditTest, WhatCannotBeDoneChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(TDocument&)> edit;
    const char* says;  // "" for an edit that does nothing without a word
  } cases[] = {
      {"add before the first frame", [](TDocument& d) { d.AddMarker(-1); },
       "A marker cannot go to frame -1: the timeline holds frames 0 to 99."},
      {"add past the last frame", [](TDocument& d) { d.AddMarker(100); },
       "A marker cannot go to frame 100: the timeline holds frames 0 to 99."},
      {"move past the last frame", [](TDocument& d) { d.MoveMarker(0, 100); },
       "A marker cannot go to frame 100: the timeline holds frames 0 to 99."},
      {"an empty name", [](TDocument& d) { d.RenameMarker(0, ""); }, "A marker needs a name."},
      {"a blank name", [](TDocument& d) { d.RenameMarker(0, " \t "); }, "A marker needs a name."},
      {"the same name", [](TDocument& d) { d.RenameMarker(0, "Marker 2"); }, ""},
      {"the same frame", [](TDocument& d) { d.MoveMarker(1, 50); }, ""},
      {"rename no marker", [](TDocument& d) { d.RenameMarker(3, "x"); }, ""},
      {"move no marker", [](TDocument& d) { d.MoveMarker(3, 20); }, ""},
      {"remove no marker", [](TDocument& d) { d.RemoveMarker(3); }, ""},
  };
  const size_t steps = document.EditHistory().StepCount();
  for (const auto& c : cases) {
    changes.clear();
    EXPECT_EQ(ErrorOf([&] { c.edit(document); }), c.says) << c.name;
    EXPECT_EQ(Markers(), Start) << c.name;
    EXPECT_TRUE(changes.empty()) << c.name;
    EXPECT_EQ(document.EditHistory().StepCount(), steps) << c.name;
  }
  TDocument noClip;
  EXPECT_EQ(ErrorOf([&] { noClip.AddMarker(0); }), "A marker needs a clip: open one first.");
}

// Markers keep their names through the project file, the recovery copy, and a New that forgets them.
TEST_F(MarkerEditTest, MarkersAreSavedReopenedAndRecovered) {
  document.RenameMarker(0, OddName);
  document.RenameMarker(2, std::string(300, 'x') + std::string("\0nul", 4));
  const TMarkers named = Markers();
  document.SaveProject(dir.Path("p.krv"));
  TDocument reopened;
  reopened.OpenProject(dir.Path("p.krv"));
  EXPECT_EQ(reopened.Project().Markers, named);
  EXPECT_FALSE(reopened.Modified());

  document.RemoveMarker(1);
  TRecoveryFiles recovery(dir.Path("state"));
  recovery.Write(document);
  recovery.WaitForWrites();
  TDocument recovered;
  recovered.OpenRecovered(recovery.ProjectFile(), dir.Path("p.krv"));
  EXPECT_EQ(recovered.Project().Markers, (TMarkers{named[0], named[2]}));
  EXPECT_TRUE(recovered.Modified());
  recovery.Remove();

  changes.clear();
  document.NewProject();
  EXPECT_TRUE(Markers().empty());
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].Markers);
}

// A damaged file opened over a project with markers: refused, and the project is as it was.
TEST_F(MarkerEditTest, ADamagedFileLeavesTheOpenProjectAsItWas) {
  document.SaveProject(dir.Path("good.krv"));
  std::vector<uint8_t> bytes = test::ReadBytes(dir.Path("good.krv"));
  bytes.pop_back();  // the last name's last byte
  test::WriteBytes(dir.Path("bad.krv"), bytes);
  document.AddMarker(70);
  const std::vector<uint8_t> before = ProjectFileBytes(document.Project(), document.ClipPath());
  const std::string message = ErrorOf([&] { document.OpenProject(dir.Path("bad.krv")); });
  EXPECT_NE(message.find("markers section"), std::string::npos) << message;
  EXPECT_EQ(ProjectFileBytes(document.Project(), document.ClipPath()), before);
  EXPECT_EQ(document.UndoName(), "Add marker");
}

// A project without markers is written as it always was: a fixture of the old layout opened, given
// markers and rid of them again (by undo and by removal), saves to the fixture's own bytes.
TEST(MarkerFileTest, AProjectWithoutMarkersSavesToTheBytesItAlwaysHad) {
  TTempDir dir{"korvane-markers"};
  const std::string clip = Clip(dir, "clip.avi", 3);
  TProject old;
  old.SetFrameCount(3);
  old.Frames[1][2].Key = 'Q';
  old.Frames[1][2].Volume = {{0, 0.5}, {1, 2}};
  const std::vector<uint8_t> fixture = ProjectFileBytes(old, clip);
  ASSERT_EQ(fixture.size(), 4 + 1 + clip.size() + 4 + 3 * 200 + 32);
  test::WriteBytes(dir.Path("old.krv"), fixture);

  TDocument document;
  document.OpenProject(dir.Path("old.krv"));
  document.AddMarker(2);
  document.AddMarker(0);
  document.SaveProject(dir.Path("with.krv"));
  EXPECT_EQ(test::ReadBytes(dir.Path("with.krv")).size(), fixture.size() + 8 + 4 + 2 * (8 + 8));
  document.Undo();
  document.RemoveMarker(0);
  document.SaveProject(dir.Path("removed.krv"));
  EXPECT_EQ(test::ReadBytes(dir.Path("removed.krv")), fixture);
  document.Undo();
  document.Undo();
  EXPECT_TRUE(document.Project().Markers.empty());
  document.SaveProject(dir.Path("undone.krv"));
  EXPECT_EQ(test::ReadBytes(dir.Path("undone.krv")), fixture);
}

} // namespace
} // namespace korvane
