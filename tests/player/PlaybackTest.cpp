// The one-at-a-time player of the hotkey list: refusals while sounding, files it cannot play, other formats, the cache, the real output.
#include "player/Playback.h"

#include "TempDir.h"
#include "WavBytes.h"

#include "model/Errors.h"
#include "model/Timeline.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

// A WAV file with a "fmt " chunk and no "data" chunk.
TBytes WavWithoutData() { return Riff("WAVE", Chunk("fmt ", Fmt16(1, 2, 44100, 16))); }

// Keeps every started voice; the test decides when a voice has finished.
class TRecordingSink : public IVoiceSink {
public:
  std::vector<std::vector<int16_t>> Voices;
  std::vector<std::shared_ptr<TVoiceState>> States;


  std::shared_ptr<TVoiceState> StartVoice(std::vector<int16_t> samples) override {
    Voices.push_back(std::move(samples));
    States.push_back(std::make_shared<TVoiceState>());
    return States.back();
  }
  void FinishAll() {
    for (auto& state : States) state->Finished = true;
  }
  // The first left sample of each voice: the sounds below are told apart by it.
  std::vector<int16_t> FirstSamples() const {
    std::vector<int16_t> firsts;
    for (const auto& voice : Voices) firsts.push_back(voice.empty() ? 0 : voice[0]);
    return firsts;
  }
};

// A temporary folder of WAV files: constant sounds of 100, 200 and 300, 50 frames each.
class PlaybackFixture : public ::testing::Test {
protected:
  TTempDir Folder{"korvane-player"};
  TRecordingSink Sink;
  TSoundCache Sounds;
  TSingleSoundPlayer Player{Sink, Sounds};
  std::vector<std::string> Files;

  void SetUp() override {
    for (int16_t value : {100, 200, 300})
      Files.push_back(WriteConstant("sound-" + std::to_string(value) + ".wav", value, 50));
  }
  std::string WriteFile(const std::string& name, const TBytes& bytes) {
    WriteBytes(Folder.Path(name), bytes);
    return Folder.Path(name);
  }
  std::string WriteConstant(const std::string& name, int16_t value, size_t frames) {
    std::vector<int16_t> samples(frames * 2, value);
    return WriteFile(name, PcmWav(samples));
  }
};

} // namespace

TEST_F(PlaybackFixture, ANewSoundIsRefusedWhileItsSoundIsSounding) {
  EXPECT_TRUE(Player.Play(Files[0]));
  EXPECT_TRUE(Player.IsSounding());
  EXPECT_FALSE(Player.Play(Files[1]));
  Sink.FinishAll();
  EXPECT_FALSE(Player.IsSounding());
  EXPECT_TRUE(Player.Play(Files[2]));
  EXPECT_EQ(Sink.FirstSamples(), (std::vector<int16_t>{100, 300}));
}

TEST_F(PlaybackFixture, AFileItCannotPlayIsSilentWithoutAMessage) {
  for (const std::string& file :
       {Folder.Path("none.wav"), WriteFile("nodata.wav", WavWithoutData()), WriteFile("empty.wav", PcmWav({})),
        Folder.Root().string(), std::string()}) {
    EXPECT_FALSE(Player.Play(file)) << file;
    EXPECT_FALSE(Player.IsSounding()) << file;
  }
  EXPECT_TRUE(Sink.Voices.empty());
}

TEST_F(PlaybackFixture, OtherFormatsArePlayedInTheEngineFormat) {
  // 4 mono frames at 44100 Hz go to both channels.
  ASSERT_TRUE(Player.Play(WriteFile("mono.wav", PcmWav({1, 2, 3, 4}, 1))));
  ASSERT_EQ(Sink.Voices.size(), 1u);
  EXPECT_EQ(Sink.Voices[0], (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 4, 4}));
  Sink.FinishAll();
  // Half the rate lasts twice as many frames.
  std::vector<int16_t> slow(2 * 2205, 1000);
  ASSERT_TRUE(Player.Play(WriteFile("slow.wav", PcmWav(slow, 2, 22050))));
  ASSERT_EQ(Sink.Voices.size(), 2u);
  EXPECT_NEAR(double(Sink.Voices[1].size()), 2.0 * 4410, 4.0);
}

TEST_F(PlaybackFixture, VoiceSamplesDropATrailingPartialFrame) {
  TMemoryStream buffer;
  const uint8_t bytes[] = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x55};
  buffer.Write(bytes, sizeof bytes);
  EXPECT_EQ(VoiceSamples(buffer), (std::vector<int16_t>{1, -1, -32768, 32767}));
  EXPECT_TRUE(VoiceSamples(TMemoryStream()).empty());
}

TEST_F(PlaybackFixture, HundredSoundsOnTheOutputFinishAndLeaveNothing) {
  TSoundOutput output;
  TSingleSoundPlayer player(output, Sounds);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < 100 && std::chrono::steady_clock::now() < until; ++i) {
    ASSERT_TRUE(player.Play(Files[size_t(i % 3)]));
    while (player.IsSounding() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (output.LiveVoiceCount() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(output.LiveVoiceCount(), 0);
  EXPECT_FALSE(player.IsSounding());
}

// A file played before is not read or converted again while its time and size stay, and is read
// again once they change.
TEST_F(PlaybackFixture, FilesPlayedBeforeComeFromTheCache) {
  std::vector<int16_t> mono(100, 500);  // converted to stereo when loaded
  const std::string file = WriteFile("mono.wav", PcmWav(mono, 1));
  ASSERT_TRUE(Player.Play(file));
  Sink.FinishAll();
  // Other samples of the same size under the same modification time.
  const auto written = fs::last_write_time(file);
  std::vector<int16_t> other(100, 700);
  WriteFile("mono.wav", PcmWav(other, 1));
  fs::last_write_time(file, written);
  ASSERT_TRUE(Player.Play(file));
  Sink.FinishAll();
  fs::last_write_time(file, written + std::chrono::seconds(1));
  ASSERT_TRUE(Player.Play(file));
  EXPECT_EQ(Sink.FirstSamples(), (std::vector<int16_t>{500, 500, 700}));
}
