// The SDL2 output: voices consumed in real time and released, the stand-in and its one message, retries, lost devices, and batches.
#include "player/SoundOutput.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

constexpr size_t PeriodFrames() { return TSoundOutput::PeriodFrames; }

} // namespace

TEST(SoundOutput, HundredSoundsFinishAndLeaveNothing) {
  TEnvOverride driver("SDL_AUDIODRIVER", "dummy");
  std::vector<std::string> messages;
  TSoundOutput output([&](const std::string& m) { messages.push_back(m); });
  std::vector<std::shared_ptr<TVoiceState>> states;
  for (int i = 0; i < 100; ++i) states.push_back(output.StartVoice(Tone(441 + i)));
  EXPECT_EQ(output.DriverName(), "dummy");
  ASSERT_TRUE(WaitFor([&] { return output.LiveVoiceCount() == 0; }));
  for (const auto& state : states) {
    EXPECT_TRUE(state->Finished);
    EXPECT_NE(state->FirstRenderedNs.load(), 0);
    EXPECT_EQ(state.use_count(), 1);
  }
  EXPECT_TRUE(messages.empty()) << "the stand-in was asked for";
}

// Drivers that give no sound: the user is told once, with the sound library's reason, and the
// stand-in still plays every voice to its end.
TEST(SoundOutput, NoDeviceIsReportedOnceWithTheReasonAndSoundsStillFinish) {
  struct Case {
    const char* driver;
    const char* file;  // for the file-writing driver: a file it cannot create
    const char* reason;
  } cases[] = {
      {"no-such-driver", "", "no-such-driver"},
      {"disk", "/nonexistent-folder/korvane/out.raw", ""},
  };
  for (const Case& c : cases) {
    TEnvOverride driver("SDL_AUDIODRIVER", c.driver);
    TEnvOverride file("SDL_DISKAUDIOFILE", c.file);
    std::vector<std::string> messages;
    TSoundOutput output([&](const std::string& m) { messages.push_back(m); });
    output.Open();
    std::vector<std::shared_ptr<TVoiceState>> states;
    for (int i = 0; i < 5; ++i) states.push_back(output.StartVoice(Tone(100)));
    ASSERT_EQ(messages.size(), 1u) << c.driver;
    const std::string prefix = "Problem creating playing handle: ";
    EXPECT_EQ(messages[0].rfind(prefix, 0), 0u) << messages[0];
    EXPECT_GT(messages[0].size(), prefix.size()) << c.driver;
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    EXPECT_EQ(output.DriverName(), TSoundOutput::StandInName);
    ASSERT_TRUE(WaitFor([&] { return output.LiveVoiceCount() == 0; }));
    for (const auto& state : states) EXPECT_TRUE(state->Finished);
  }
}

// A clock the test moves by hand, so that retries never depend on real time.
struct TManualClock {
  std::chrono::steady_clock::time_point Now = std::chrono::steady_clock::now();
  TSoundOutput::TClock Function() {
    return [this] { return Now; };
  }
};

// The file-writing driver: its device opens only where its file can be created.
class DiskOutputTest : public ::testing::Test {
protected:
  korvane::test::TTempDir Dir{"korvane-output"};
  const std::filesystem::path Folder = Dir.Root();
  TEnvOverride Driver{"SDL_AUDIODRIVER", "disk"};
  TEnvOverride NoDelay{"SDL_DISKAUDIODELAY", "1"};
  std::optional<TEnvOverride> File;
  TManualClock Clock;
  std::vector<std::string> Messages;

  void WriteTo(const std::string& file) {
    File.reset();
    File.emplace("SDL_DISKAUDIOFILE", file.c_str());
  }
  uintmax_t SizeOf(const std::filesystem::path& file) const {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
  }
  TSoundOutput::TErrorReporter Reporter() {
    return [this](const std::string& m) { Messages.push_back(m); };
  }
};

TEST_F(DiskOutputTest, FailedDeviceIsTriedAgainAtTheNextSoundAtMostOnceASecond) {
  const std::filesystem::path later = Folder / "later" / "out.raw";
  WriteTo(later.string());
  TSoundOutput output(Reporter(), Clock.Function());
  auto first = output.StartVoice(Tone(100));
  EXPECT_EQ(output.DriverName(), TSoundOutput::StandInName);
  ASSERT_EQ(Messages.size(), 1u);

  std::filesystem::create_directory(Folder / "later");
  Clock.Now += std::chrono::milliseconds(999);
  output.StartVoice(Tone(100));
  EXPECT_EQ(output.DriverName(), TSoundOutput::StandInName) << "tried again within a second";
  Clock.Now += std::chrono::milliseconds(1);
  auto heard = output.StartVoice(Tone(100));
  EXPECT_EQ(output.DriverName(), "disk");
  ASSERT_TRUE(WaitFor([&] { return output.LiveVoiceCount() == 0 && SizeOf(later) > 0; }));
  EXPECT_TRUE(first->Finished);
  EXPECT_TRUE(heard->Finished);
  EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(DiskOutputTest, FailuresOfOneOutageAreReportedOnce) {
  WriteTo((Folder / "missing" / "out.raw").string());
  TSoundOutput output(Reporter(), Clock.Function());
  for (int i = 0; i < 4; ++i) {
    output.StartVoice(Tone(10));
    Clock.Now += std::chrono::seconds(2);
  }
  EXPECT_EQ(output.DriverName(), TSoundOutput::StandInName);
  EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(DiskOutputTest, LostDeviceIsTreatedAsAFailedOne) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to lose a device on";
  // Writing to /dev/full fails at once, and the driver then reports its device lost.
  WriteTo("/dev/full");
  TSoundOutput output(Reporter(), Clock.Function());
  output.Open();
  ASSERT_EQ(output.DriverName(), "disk");

  // The loss is noticed at a sound; within a second of the last try the stand-in plays it.
  Clock.Now += std::chrono::milliseconds(500);
  std::vector<std::shared_ptr<TVoiceState>> states;
  ASSERT_TRUE(WaitFor([&] {
    states.push_back(output.StartVoice(Tone(PeriodFrames())));
    return output.DriverName() == TSoundOutput::StandInName;
  }));
  EXPECT_TRUE(Messages.empty());

  // At the next sound a second later the device is tried again; a failure is told once.
  WriteTo((Folder / "missing" / "out.raw").string());
  Clock.Now += std::chrono::seconds(1);
  states.push_back(output.StartVoice(Tone(10)));
  EXPECT_EQ(output.DriverName(), TSoundOutput::StandInName);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind("Problem creating playing handle: ", 0), 0u) << Messages[0];

  const std::filesystem::path after = Folder / "after.raw";
  WriteTo(after.string());
  Clock.Now += std::chrono::seconds(1);
  states.push_back(output.StartVoice(Tone(100)));
  EXPECT_EQ(output.DriverName(), "disk");
  ASSERT_TRUE(WaitFor([&] { return output.LiveVoiceCount() == 0 && SizeOf(after) > 0; }));
  for (const auto& state : states) EXPECT_TRUE(state->Finished);
  EXPECT_EQ(Messages.size(), 1u);
}

