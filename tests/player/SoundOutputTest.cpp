// The SDL2 output: voices consumed in real time and released, the quiet stand-in without a device, and the one-time open failure message.
#include "player/SoundOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace korvane;

namespace {

// Waits for cond with a generous bound, polling; the output's speed is never assumed.
template <class F>
bool WaitFor(F cond, std::chrono::seconds bound = std::chrono::seconds(60)) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Sets an environment variable for the test's lifetime.
class TEnvOverride {
public:
  TEnvOverride(const char* name, const char* value) : Name(name) {
    if (const char* old = std::getenv(name)) Old = old;
    setenv(name, value, 1);
  }
  ~TEnvOverride() {
    if (Old)
      setenv(Name.c_str(), Old->c_str(), 1);
    else
      unsetenv(Name.c_str());
  }

private:
  std::string Name;
  std::optional<std::string> Old;
};

std::vector<int16_t> Tone(size_t frames) { return std::vector<int16_t>(frames * MixerChannels, 1000); }

} // namespace

TEST(SoundOutput, HundredSoundsFinishAndLeaveNothing) {
  std::vector<std::string> messages;
  TSoundOutput output([&](const std::string& m) { messages.push_back(m); });
  std::vector<std::shared_ptr<TVoiceState>> states;
  for (int i = 0; i < 100; ++i) states.push_back(output.StartVoice(Tone(441 + i)));
  EXPECT_FALSE(output.DriverName().empty());
  ASSERT_TRUE(WaitFor([&] { return output.LiveVoiceCount() == 0; }));
  for (const auto& state : states) {
    EXPECT_TRUE(state->Finished);
    EXPECT_NE(state->FirstRenderedNs.load(), 0);
    EXPECT_EQ(state.use_count(), 1);
  }
  EXPECT_TRUE(messages.empty());
}

TEST(SoundOutput, NoUsableDriverFallsBackQuietlyToTheStandIn) {
  TEnvOverride driver("SDL_AUDIODRIVER", "no-such-driver");
  int reports = 0;
  TSoundOutput output([&](const std::string&) { ++reports; });
  auto state = output.StartVoice(Tone(2000));
  EXPECT_EQ(output.DriverName(), "dummy");
  ASSERT_TRUE(WaitFor([&] { return state->Finished.load(); }));
  EXPECT_EQ(output.LiveVoiceCount(), 0);
  EXPECT_EQ(reports, 0);
}

TEST(SoundOutput, DeviceThatWillNotOpenIsReportedOnceAndSoundsStillFinish) {
  // The file-writing driver has one device; an unwritable file makes it refuse to open.
  TEnvOverride driver("SDL_AUDIODRIVER", "disk");
  TEnvOverride file("SDL_DISKAUDIOFILE", "/nonexistent-folder/korvane/out.raw");
  std::vector<std::string> messages;
  TSoundOutput output([&](const std::string& m) { messages.push_back(m); });
  std::vector<std::shared_ptr<TVoiceState>> states;
  for (int i = 0; i < 5; ++i) states.push_back(output.StartVoice(Tone(100)));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Problem creating playing handle: ", 0), 0u) << messages[0];
  EXPECT_GT(messages[0].size(), std::string("Problem creating playing handle: ").size());
  EXPECT_EQ(output.DriverName(), "dummy");
  ASSERT_TRUE(WaitFor([&] { return output.LiveVoiceCount() == 0; }));
  for (const auto& state : states) EXPECT_TRUE(state->Finished);
}
