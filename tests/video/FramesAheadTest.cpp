// Frames decoded ahead: the same pictures the clip source gives, in playback order, and a fresh
// start after a jump, another box or another clip.
#include "ClipMaker.h"
#include "FixtureClips.h"
#include "video/ClipSource.h"
#include "video/FramesAhead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace korvane {
namespace {

std::string Clip(const std::string& name) {
  const clips::TClipFile encoded = clips::FixtureClip(name);
  EXPECT_EQ(encoded.Status, "") << name;
  return encoded.Path;
}

// Waits (at most five seconds) until frame n is ready.
bool ReadySoon(TFramesAhead& ahead, int32_t n) {
  for (int i = 0; i < 500; ++i) {
    if (ahead.Has(n)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool SamePictures(const TRgbPicture& a, const TRgbPicture& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.Width()) * 3) != 0) return false;
  return true;
}

TEST(FramesAhead, PlaybackTakesTheSourcesOwnPicturesInOrder) {
  const std::string path = Clip("clip.avi");  // 20 frames of 64 x 48
  TClipSource source;
  ASSERT_EQ(source.Open(path), 0);
  TFramesAhead ahead;
  TRgbPicture picture;
  EXPECT_FALSE(ahead.Take(path, 0, 160, 90, picture));  // nothing asked before: playback decodes frame 0
  for (int32_t n = 1; n < 20; ++n) {
    ASSERT_TRUE(ReadySoon(ahead, n)) << n;
    ASSERT_TRUE(ahead.Take(path, n, 160, 90, picture)) << n;
    TRgbPicture expected;
    source.GetFrame(n, expected, 160, 90);
    EXPECT_TRUE(SamePictures(picture, expected)) << n;
    EXPECT_EQ(clips::ReadFrameNumber(picture), n);
  }
  // Past the clip's end nothing comes ready.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ahead.Take(path, 20, 160, 90, picture));
}

TEST(FramesAhead, AJumpAnotherBoxOrAnotherClipStartsOver) {
  const std::string path = Clip("clip.avi"), other = Clip("other.avi");
  TFramesAhead ahead;
  TRgbPicture picture;
  // Frame 0 was not ready: it is decoded, then the frames after it, so that playback asking for
  // it again a moment later finds it.
  EXPECT_FALSE(ahead.Take(path, 0, 160, 90, picture));
  ASSERT_TRUE(ReadySoon(ahead, 2));
  ASSERT_TRUE(ahead.Take(path, 0, 160, 90, picture));
  ASSERT_TRUE(ReadySoon(ahead, 3));
  // A jump: frame 10 was not decoded ahead; it is, and the frames after it.
  EXPECT_FALSE(ahead.Take(path, 10, 160, 90, picture));
  ASSERT_TRUE(ReadySoon(ahead, 10));
  ASSERT_TRUE(ReadySoon(ahead, 11));
  EXPECT_FALSE(ahead.Has(1));
  // Another box: the ready frame is of the old size, so it is not taken.
  EXPECT_FALSE(ahead.Take(path, 11, 320, 180, picture));
  ASSERT_TRUE(ReadySoon(ahead, 12));
  ASSERT_TRUE(ahead.Take(path, 12, 320, 180, picture));
  EXPECT_EQ(picture.Width(), 240);  // 64 x 48 fitted into 320 x 180
  EXPECT_EQ(picture.Height(), 180);
  // Another clip.
  EXPECT_FALSE(ahead.Take(other, 13, 320, 180, picture));
  ASSERT_TRUE(ReadySoon(ahead, 14));
  ASSERT_TRUE(ahead.Take(other, 14, 320, 180, picture));
  EXPECT_EQ(picture.Width(), 300);  // 80 x 48
  // Paused, nothing stays ready.
  ahead.Pause();
  EXPECT_FALSE(ahead.Has(15));
}

} // namespace
} // namespace korvane
