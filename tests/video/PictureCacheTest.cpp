// TPictureCache: which frames find a kept picture, and the memory budget with the least recently used going first.
#include "video/PictureCache.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace korvane;

namespace {

struct TFrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using TFrame = std::unique_ptr<AVFrame, TFrameFree>;

// A 64 x 64 grey picture whose first byte is mark.
TFrame Picture(uint8_t mark) {
  TFrame frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_GRAY8;
  frame->width = 64;
  frame->height = 64;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  frame->data[0][0] = mark;
  return frame;
}

size_t PictureBytes() {
  TFrame one = Picture(0);
  return one->buf[0]->size;
}

int MarkOf(const AVFrame* frame) { return frame ? frame->data[0][0] : -1; }

TEST(PictureCache, AFrameFindsThePictureThatIsShownThere) {
  TPictureCache cache;
  TFrame ten = Picture(10), fourteen = Picture(14);
  cache.Insert(10, ten.get());
  cache.Insert(14, fourteen.get());
  ten.reset();  // the cache holds its own reference
  EXPECT_EQ(MarkOf(cache.Find(10)), 10);
  EXPECT_EQ(MarkOf(cache.Find(11)), -1) << "unknown until the next picture is known";
  cache.ShownUntil(10, 13);
  for (int n : {10, 11, 13}) EXPECT_EQ(MarkOf(cache.Find(n)), 10) << n;
  EXPECT_EQ(MarkOf(cache.Find(14)), 14);
  EXPECT_EQ(MarkOf(cache.Find(15)), -1);
  TFrame twenty = Picture(20);
  cache.Insert(20, twenty.get());
  cache.ShownUntil(14, 16);  // 17 to 19 show a picture that is not kept
  EXPECT_EQ(MarkOf(cache.Find(16)), 14);
  EXPECT_EQ(MarkOf(cache.Find(17)), -1);
  EXPECT_EQ(MarkOf(cache.Find(19)), -1);
  EXPECT_EQ(MarkOf(cache.Find(9)), -1);
  cache.ShownUntil(20, INT64_MAX);
  EXPECT_EQ(MarkOf(cache.Find(1000000)), 20);
}

// Two pictures due at one frame: a player shows the later-timed one, and of two timed alike the one
// decoded later, whichever of them was kept first.
TEST(PictureCache, OfPicturesDueAtOneFrameThePlayersOneIsKept) {
  struct TCase {
    const char* Name;
    int64_t FirstTime, SecondTime;
    int Kept;  // the mark of the picture frame 7 finds
  } cases[] = {
      {"the second timed later", 100, 120, 2},
      {"the second timed earlier", 120, 100, 1},
      {"both timed alike", 100, 100, 2},
  };
  for (const TCase& c : cases) {
    TPictureCache cache;
    TFrame first = Picture(1), second = Picture(2);
    first->best_effort_timestamp = c.FirstTime;
    second->best_effort_timestamp = c.SecondTime;
    cache.Insert(7, first.get());
    cache.ShownUntil(7, 9);
    cache.Insert(7, second.get());
    EXPECT_EQ(MarkOf(cache.Find(7)), c.Kept) << c.Name;
    EXPECT_EQ(cache.Count(), 1u) << c.Name;
    EXPECT_EQ(cache.Bytes(), PictureBytes()) << c.Name;
  }
  // The same picture decoded again is still known to be shown up to frame 9.
  TPictureCache cache;
  TFrame picture = Picture(3);
  picture->best_effort_timestamp = 100;
  cache.Insert(7, picture.get());
  cache.ShownUntil(7, 9);
  cache.Insert(7, picture.get());
  EXPECT_EQ(MarkOf(cache.Find(9, true)), 3);
}

TEST(PictureCache, KeepsWithinItsBudgetDroppingTheLeastRecentlyUsed) {
  const size_t each = PictureBytes();
  TPictureCache cache(3 * each);
  std::vector<TFrame> frames;
  for (int n = 0; n < 3; ++n) {
    frames.push_back(Picture(static_cast<uint8_t>(n)));
    cache.Insert(n, frames.back().get());
  }
  EXPECT_EQ(cache.Bytes(), 3 * each);
  EXPECT_EQ(MarkOf(cache.Find(0)), 0);  // 1 is now the least recently used
  frames.push_back(Picture(3));
  cache.Insert(3, frames.back().get());
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_EQ(cache.Bytes(), 3 * each);
  EXPECT_EQ(MarkOf(cache.Find(1)), -1);
  for (int n : {0, 2, 3}) EXPECT_EQ(MarkOf(cache.Find(n)), n);

  cache.Insert(3, frames[3].get());  // a picture held already is not counted twice
  EXPECT_EQ(cache.Bytes(), 3 * each);
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(cache.Bytes(), 0u);
  EXPECT_EQ(MarkOf(cache.Find(0)), -1);
}

TEST(PictureCache, APictureLargerThanTheBudgetIsNotKept) {
  TPictureCache cache(PictureBytes() - 1);
  TFrame frame = Picture(7);
  cache.Insert(7, frame.get());
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(MarkOf(cache.Find(7)), -1);
}

} // namespace
