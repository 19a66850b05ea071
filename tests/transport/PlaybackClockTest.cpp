// The playback clock: frames from samples at exact rates, segments of a looping stream, the device's delay.
#include "audio/Export.h"
#include "transport/PlaybackClock.h"

#include <gtest/gtest.h>

using namespace korvane;

TEST(PlaybackClockTest, AFrameBeginsOnItsRoundedFirstSample) {
  // Frame k begins at round(k x 44100 x Den / Num): at 25, 1764 samples each; at 30000/1001,
  // frame 1 at round(1471.47) = 1471 and frame 2 at round(2942.94) = 2943; at 8, frame 1 at
  // 5512.5, rounded to the even 5512.
  struct Case { TFrameRate rate; uint64_t sample; int32_t frame; } cases[] = {
      {{25, 1}, 0, 0},         {{25, 1}, 1763, 0},      {{25, 1}, 1764, 1},     {{25, 1}, 17640, 10},
      {{30000, 1001}, 1470, 0}, {{30000, 1001}, 1471, 1}, {{30000, 1001}, 2942, 1}, {{30000, 1001}, 2943, 2},
      {{8, 1}, 5511, 0},       {{8, 1}, 5512, 1},        {{25, 1}, uint64_t{1764} * 180000, 180000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrameAtSample(c.sample, c.rate), c.frame) << c.rate.Num << "/" << c.rate.Den << " at " << c.sample;
}

TEST(PlaybackClockTest, ALoopedStreamMapsEachSegmentToItsOwnPlace) {
  // Played from sample 5000 to 6000, then back to 1000.
  const std::vector<TStreamSegment> segments{{0, 5000}, {1000, 1000}};
  EXPECT_EQ(TrackSampleAt(segments, 0), 5000u);
  EXPECT_EQ(TrackSampleAt(segments, 999), 5999u);
  EXPECT_EQ(TrackSampleAt(segments, 1000), 1000u);
  EXPECT_EQ(TrackSampleAt(segments, 1500), 1500u);
}

TEST(PlaybackClockTest, TheHeardFrameIsHandedLessQueuedLessTheOffset) {
  EXPECT_EQ(HeardMixerFrame(4096, 512, 0), 3584);
  EXPECT_EQ(HeardMixerFrame(4096, 512, 441), 3143);   // a device 10 ms later than it says
  EXPECT_EQ(HeardMixerFrame(4096, 512, -441), 4025);  // earlier
  EXPECT_EQ(HeardMixerFrame(100, 512, 0), 0);         // never more queued than handed
}
