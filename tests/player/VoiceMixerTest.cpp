// The voice mixer rendered offline: sums, saturation, late starts, release of finished voices, and the hand-off between threads.
#include "player/VoiceMixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace korvane;

namespace {

// A voice of `frames` stereo frames holding value on both channels.
std::unique_ptr<TVoice> Constant(int16_t value, size_t frames, uint64_t startFrame = 0) {
  auto voice = std::make_unique<TVoice>();
  for (size_t i = 0; i < frames; ++i) {
    voice->Samples.push_back(value);
    voice->Samples.push_back(value);
  }
  voice->StartFrame = startFrame;
  return voice;
}

std::vector<int16_t> RenderFrames(TVoiceMixer& mixer, size_t frames) {
  std::vector<int16_t> out(frames * MixerChannels, 1234);  // garbage that must be overwritten
  mixer.Render(out.data(), frames);
  return out;
}

} // namespace

TEST(VoiceMixer, SilenceWithoutVoices) {
  TVoiceMixer mixer;
  EXPECT_EQ(RenderFrames(mixer, 512), std::vector<int16_t>(1024, 0));
  EXPECT_EQ(mixer.Clock(), 512u);
}

TEST(VoiceMixer, OneVoicePlaysItsSamplesInOrderThenIsReleased) {
  TVoiceMixer mixer;
  auto voice = std::make_unique<TVoice>();
  voice->Samples = {1, 2, 3, 4, 5, 6, 7};  // 3 whole frames; the odd sample is never played
  auto state = mixer.Start(std::move(voice));
  EXPECT_EQ(mixer.LiveVoiceCount(), 1);
  EXPECT_FALSE(state->Finished);
  std::vector<int16_t> out = RenderFrames(mixer, 5);
  EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 0, 0, 0, 0}));
  EXPECT_TRUE(state->Finished);
  EXPECT_NE(state->FirstRenderedNs.load(), 0);
  EXPECT_EQ(mixer.LiveVoiceCount(), 0);
  EXPECT_EQ(state.use_count(), 1) << "the mixer must drop everything of a finished voice";
}

TEST(VoiceMixer, OverlappingVoicesAddAndSaturateOnce) {
  struct Case {
    std::vector<int16_t> values;
    int16_t expected;
  } cases[] = {
      {{30000, 10000}, 32767},
      {{-30000, -10000}, -32768},
      {{100, -50}, 50},
      {{-32768, -32768}, -32768},
      {{32767, 32767, -32768}, 32766},
      // Summed exactly before one saturation: an intermediate overflow is not clipped.
      {{20000, 20000, -30000}, 10000},
  };
  for (const Case& c : cases) {
    TVoiceMixer mixer;
    for (int16_t v : c.values) mixer.Start(Constant(v, 4));
    std::vector<int16_t> out = RenderFrames(mixer, 4);
    EXPECT_EQ(out, std::vector<int16_t>(8, c.expected)) << "case starting " << c.values[0];
  }
}

TEST(VoiceMixer, VoiceStartedMidPeriodBeginsAtItsFrame) {
  TVoiceMixer mixer;
  RenderFrames(mixer, 512);
  auto early = mixer.Start(Constant(7, 600));
  auto late = mixer.Start(Constant(1000, 10, 512 + 500));
  std::vector<int16_t> out = RenderFrames(mixer, 512);
  for (size_t f = 0; f < 512; ++f) {
    int16_t expected = f >= 500 && f < 510 ? 1007 : 7;
    ASSERT_EQ(out[2 * f], expected) << "frame " << f;
  }
  EXPECT_TRUE(late->Finished);
  EXPECT_FALSE(early->Finished);
  // The long voice carries on into the next period exactly where it stopped.
  out = RenderFrames(mixer, 512);
  for (size_t f = 0; f < 512; ++f) ASSERT_EQ(out[2 * f], f < 88 ? 7 : 0) << "frame " << f;
  EXPECT_TRUE(early->Finished);
  EXPECT_EQ(mixer.LiveVoiceCount(), 0);
}

TEST(VoiceMixer, VoiceWhoseStartHasPassedBeginsAtOnce) {
  TVoiceMixer mixer;
  RenderFrames(mixer, 100);
  auto state = mixer.Start(Constant(5, 3, 10));
  std::vector<int16_t> out = RenderFrames(mixer, 4);
  EXPECT_EQ(out, (std::vector<int16_t>{5, 5, 5, 5, 5, 5, 0, 0}));
  EXPECT_TRUE(state->Finished);
}

TEST(VoiceMixer, LongRenderSpansSeveralChunks) {
  TVoiceMixer mixer;
  auto voice = std::make_unique<TVoice>();
  for (int i = 0; i < 5000; ++i) voice->Samples.push_back(static_cast<int16_t>(i));
  mixer.Start(std::move(voice));
  mixer.Start(Constant(0, 0));  // an empty voice is released without sound
  std::vector<int16_t> out = RenderFrames(mixer, 3000);
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(out[i], i < 5000 ? i : 0) << "sample " << i;
  EXPECT_EQ(mixer.LiveVoiceCount(), 0);
}

TEST(VoiceMixer, DestroyingTheMixerReleasesWaitingAndSoundingVoices) {
  std::shared_ptr<TVoiceState> waiting, sounding;
  {
    TVoiceMixer mixer;
    sounding = mixer.Start(Constant(1, 1000));
    RenderFrames(mixer, 10);
    waiting = mixer.Start(Constant(1, 1000));
  }
  EXPECT_TRUE(sounding->Finished);
  EXPECT_TRUE(waiting->Finished);
  EXPECT_EQ(sounding.use_count(), 1);
  EXPECT_EQ(waiting.use_count(), 1);
}

TEST(VoiceMixer, VoicesStartedFromAnotherThreadAreEachPlayedWhole) {
  // Each voice adds 3 to the left channel for 10 frames: whatever the interleaving, the rendered
  // total is exact, and every voice ends released.
  constexpr int voices = 2000;
  TVoiceMixer mixer;
  std::atomic<bool> done{false};
  std::thread starter([&] {
    for (int i = 0; i < voices; ++i) mixer.Start(Constant(3, 10));
    done = true;
  });
  int64_t total = 0;
  std::vector<int16_t> out(64 * MixerChannels);
  while (!done || mixer.LiveVoiceCount() > 0) {
    mixer.Render(out.data(), 64);
    for (size_t i = 0; i < out.size(); i += 2) total += out[i];
  }
  starter.join();
  EXPECT_EQ(total, int64_t{voices} * 10 * 3);
  EXPECT_EQ(mixer.LiveVoiceCount(), 0);
}
