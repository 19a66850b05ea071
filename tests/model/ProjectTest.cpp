// Value semantics of the records and the resizing of the frame table.
#include "model/Project.h"

#include <gtest/gtest.h>

using namespace korvane;

TEST(Project, PointListsAreCopiedNotShared) {
  THotkey a;
  a.Volume = {{0, 1}, {1, 1}};
  THotkey b = a;
  // Changing an existing point and then appending one would reveal sharing in either the values or
  // the length of the first list.
  b.Volume[0].Y = 0.5;
  b.Volume.push_back({2, 2});
  EXPECT_EQ(a.Volume.size(), 2u);
  EXPECT_EQ(a.Volume[0].Y, 1.0);
  TCell cell;
  cell.Pan = a.Volume;
  a.Volume.clear();
  EXPECT_EQ(cell.Pan.size(), 2u);
}

TEST(Project, PointListEditing) {
  TEnvelope list;
  EXPECT_TRUE(list.empty());
  list.insert(0, {1, 1});
  list.insert(0, {0, 0});
  // Two inserts at index 0 leave {0,0} before {1,1}, so index 1 puts the new point between them.
  list.insert(1, {0.5, 2});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1], (TEnvelopePoint{0.5, 2}));
  list.erase(1);
  EXPECT_EQ(list, (TEnvelope{{0, 0}, {1, 1}}));
  list.erase(0);
  list.erase(0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list, TEnvelope{});
}

TEST(Project, SetFrameCountKeepsRowsBelowTheNewLength) {
  TProject p;
  p.SetFrameCount(10);
  // Row 3 lies below the coming length of 5 and must survive, while row 8 lies beyond it and must
  // go.
  p.Frames[3][2].Key = 'A';
  p.Frames[3][2].Volume = {{0, 1}, {1, 1}};
  p.Frames[8][0].Busy = 1;
  p.SetFrameCount(5);
  ASSERT_EQ(p.FrameCount(), 5);
  EXPECT_EQ(p.Frames[3][2].Key, 'A');
  EXPECT_EQ(p.Frames[3][2].Volume.size(), 2u);
  // Growing again must not bring back the Busy flag set in row 8 before the cut.
  p.SetFrameCount(10);
  EXPECT_EQ(p.Frames[8][0], TCell{}) << "rows brought back are empty";
  EXPECT_EQ(p.Frames[3][2].Key, 'A');
}
