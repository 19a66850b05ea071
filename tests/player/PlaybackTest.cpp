// Starting sounds: a frame's placements in the three modes, layer switches, missing hotkeys and files, load errors, the one-at-a-time player, buffers.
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

  // "begin", "end" and "voice <first left sample>", in the order of the calls.
  std::vector<std::string> Calls;

  void BeginBatch() override { Calls.push_back("begin"); }
  void EndBatch() noexcept override { Calls.push_back("end"); }
  std::shared_ptr<TVoiceState> StartVoice(std::vector<int16_t> samples) override {
    Calls.push_back("voice " + std::to_string(samples.empty() ? 0 : samples[0]));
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

class THost : public IPlaybackHost {
public:
  std::array<bool, LayerCount> Layers;
  int32_t Mode = PlaybackMixEffects;
  THost() { Layers.fill(true); }
  bool LayerPlayEnabled(int32_t layer) const override { return Layers.at(size_t(layer)); }
  int32_t PlaybackMode() const override { return Mode; }
};

// A temporary folder of WAV files and a project whose hotkeys 'a', 'b', 'c' play constant sounds
// of 100, 200 and 300; frame 5 starts them on layers 1, 3 and 7.
class PlaybackFixture : public ::testing::Test {
protected:
  TTempDir Folder{"korvane-player"};
  TProject Project;
  TRecordingSink Sink;
  THost Host;
  TSoundCache Sounds;
  TSoundPlayback Playback{Sink, Host, Sounds};

  void SetUp() override {
    Project.SetFrameCount(100);
    for (char key : {'a', 'b', 'c'}) {
      THotkey h;
      h.Key = key;
      h.FileName = WriteConstant(std::string(1, key) + ".wav", int16_t((key - 'a' + 1) * 100), 50);
      h.Length = 50;
      Project.Hotkeys.push_back(h);
    }
    Project.Frames[5][0].Key = 'a';
    Project.Frames[5][2].Key = 'b';
    Project.Frames[5][6].Key = 'C';  // letters match either case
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

TEST_F(PlaybackFixture, ModesAndLayerSwitchesOfOneFrame) {
  struct Case {
    int32_t mode;
    int offLayer;  // -1: all layers on
    std::vector<int16_t> heard;
  } cases[] = {
      {PlaybackMix, -1, {100, 200, 300}},
      {PlaybackMixEffects, -1, {100, 200, 300}},
      {PlaybackNoMix, -1, {100}},
      {PlaybackMix, 2, {100, 300}},
      {PlaybackMixEffects, 2, {100, 300}},
      {PlaybackNoMix, 0, {200}},
      {PlaybackNoMix, 2, {100}},
      {PlaybackMix, 1, {100, 200, 300}},  // switching off a layer without a sound changes nothing
      {3, -1, {}},
      {-1, -1, {}},
  };
  for (const Case& c : cases) {
    TRecordingSink sink;
    THost host;
    host.Mode = c.mode;
    if (c.offLayer >= 0) host.Layers[size_t(c.offLayer)] = false;
    TSoundPlayback playback(sink, host, Sounds);
    playback.PlayFrameSounds(Project, 5);
    EXPECT_EQ(sink.FirstSamples(), c.heard) << "mode " << c.mode << ", layer off " << c.offLayer;
    for (const auto& voice : sink.Voices) EXPECT_EQ(voice.size(), 100u);
  }
}

// One batch, so that the sink begins them on the same output sample; a load error still ends it,
// so the sounds started before it are heard.
TEST_F(PlaybackFixture, SoundsOfOneFrameAreStartedAsOneBatch) {
  using TCalls = std::vector<std::string>;
  struct Case {
    int32_t mode;
    TCalls calls;
  } cases[] = {
      {PlaybackMix, {"begin", "voice 100", "voice 200", "voice 300", "end"}},
      {PlaybackMixEffects, {"begin", "voice 100", "voice 200", "voice 300", "end"}},
      {PlaybackNoMix, {"begin", "voice 100", "end"}},
  };
  for (const Case& c : cases) {
    TRecordingSink sink;
    Host.Mode = c.mode;
    TSoundPlayback playback(sink, Host, Sounds);
    playback.PlayFrameSounds(Project, 5);
    EXPECT_EQ(sink.Calls, c.calls) << "mode " << c.mode;
  }
  Project.Hotkeys[1].FileName = WriteFile("nodata.wav", WavWithoutData());
  Host.Mode = PlaybackMix;
  EXPECT_THROW(Playback.PlayFrameSounds(Project, 5), TUserError);
  EXPECT_EQ(Sink.Calls, (TCalls{"begin", "voice 100", "end"}));
}

TEST_F(PlaybackFixture, FramesWithoutStartCellsStartNothing) {
  Host.Mode = PlaybackMix;
  for (int32_t f : {0, 4, 6, 99, -1, 100, 1000}) Playback.PlayFrameSounds(Project, f);
  EXPECT_TRUE(Sink.Voices.empty());
}

TEST_F(PlaybackFixture, PlacementStartsOnceAtItsStartFrame) {
  Project.SetFrameCount(0);
  Project.SetFrameCount(100);
  Project.Hotkeys[0].Length = 35280;  // 0.8 s: 20 frames at 25 fps
  PlaceHotkey(Project, 10, 'a', "25");
  ASSERT_EQ(Project.Frames[30][0].Busy, 1);
  ASSERT_EQ(Project.Frames[31][0].Busy, 0);
  Host.Mode = PlaybackMix;
  std::vector<size_t> counts;
  for (int32_t f = 1; f < 40; ++f) {
    Playback.PlayFrameSounds(Project, f);
    counts.push_back(Sink.Voices.size());
  }
  for (int32_t f = 1; f < 40; ++f)
    EXPECT_EQ(counts[size_t(f - 1)], f < 10 ? 0u : 1u) << "after frame " << f;
}

TEST_F(PlaybackFixture, NoMixRefusesWhileItsSoundIsSounding) {
  Host.Mode = PlaybackNoMix;
  Playback.PlayFrameSounds(Project, 5);
  Playback.PlayFrameSounds(Project, 5);
  // Mixed sounds do not make it busy, and its own refusal does not block them.
  Playback.PlayWave(Project.Hotkeys[2].FileName);
  EXPECT_EQ(Sink.FirstSamples(), (std::vector<int16_t>{100, 300}));
  EXPECT_FALSE(Playback.SinglePlayer().Play(Project.Hotkeys[1].FileName));
  Sink.FinishAll();
  EXPECT_FALSE(Playback.SinglePlayer().IsSounding());
  EXPECT_TRUE(Playback.SinglePlayer().Play(Project.Hotkeys[1].FileName));
  EXPECT_EQ(Sink.FirstSamples(), (std::vector<int16_t>{100, 300, 200}));
}

TEST_F(PlaybackFixture, EffectsWithBothEnvelopesOffSoundAsMix) {
  Project.Frames[5][2].Volume = {{0, 0.5}, {1, 0.5}};
  Project.Frames[5][6].Pan = {{0, 0}, {1, 0}};
  Host.Mode = PlaybackMix;
  Playback.PlayFrameSounds(Project, 5);
  Host.Mode = PlaybackMixEffects;
  Playback.PlayFrameSounds(Project, 5);
  ASSERT_EQ(Sink.Voices.size(), 6u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Sink.Voices[i], Sink.Voices[i + 3]) << "layer sound " << i;

  // Switched on, the cell's own envelopes shape its sound.
  Project.Frames[5][2].VolumeOn = 1;
  Project.Frames[5][6].PanOn = 1;
  Playback.PlayFrameSounds(Project, 5);
  ASSERT_EQ(Sink.Voices.size(), 9u);
  EXPECT_EQ(Sink.Voices[6], Sink.Voices[0]);
  EXPECT_EQ(Sink.Voices[7], std::vector<int16_t>(100, 100));
  for (size_t i = 0; i < 100; i += 2) {
    EXPECT_EQ(Sink.Voices[8][i], 0);
    EXPECT_EQ(Sink.Voices[8][i + 1], 600);
  }
}

TEST_F(PlaybackFixture, DeletedHotkeyOrRemovedFileIsSilentInEveryMode) {
  Project.Hotkeys.erase(Project.Hotkeys.begin() + 1);  // 'b' on layer 3
  fs::remove(Project.Hotkeys[1].FileName);             // 'c' on layer 7
  for (int32_t mode : {PlaybackMix, PlaybackMixEffects, PlaybackNoMix}) {
    TRecordingSink sink;
    Host.Mode = mode;
    TSoundPlayback playback(sink, Host, Sounds);
    EXPECT_NO_THROW(playback.PlayFrameSounds(Project, 5));
    EXPECT_EQ(sink.FirstSamples(), (std::vector<int16_t>{100})) << "mode " << mode;
  }
  // A hotkey whose file name names a folder is as good as missing.
  Project.Hotkeys[0].FileName = Folder.Root().string();
  Host.Mode = PlaybackMix;
  EXPECT_NO_THROW(Playback.PlayFrameSounds(Project, 5));
  EXPECT_TRUE(Sink.Voices.empty());
}

TEST_F(PlaybackFixture, LoadErrorStopsTheFrameAtThatLayerInTheMixModes) {
  Project.Hotkeys[1].FileName = WriteFile("nodata.wav", WavWithoutData());
  for (int32_t mode : {PlaybackMix, PlaybackMixEffects}) {
    TRecordingSink sink;
    Host.Mode = mode;
    TSoundPlayback playback(sink, Host, Sounds);
    const std::string error = ErrorOf([&] { playback.PlayFrameSounds(Project, 5); });
    EXPECT_EQ(error, "Cannot load \"" + Project.Hotkeys[1].FileName +
                         "\": it is a damaged WAV file: it has no \"data\" chunk, which holds its sound")
        << "mode " << mode;
    EXPECT_EQ(sink.FirstSamples(), (std::vector<int16_t>{100})) << "mode " << mode;
  }
  // The one-at-a-time player, like any system player, just does not play what it cannot read.
  Project.Frames[5][0].Key = 0;
  Host.Mode = PlaybackNoMix;
  EXPECT_NO_THROW(Playback.PlayFrameSounds(Project, 5));
  EXPECT_EQ(Sink.FirstSamples(), (std::vector<int16_t>{300}));
}

TEST_F(PlaybackFixture, OtherFormatsArePlayedInTheEngineFormat) {
  // 4 mono frames at 44100 Hz go to both channels.
  std::vector<int16_t> mono = {1, 2, 3, 4};
  Playback.PlayWave(WriteFile("mono.wav", PcmWav(mono, 1)));
  ASSERT_EQ(Sink.Voices.size(), 1u);
  EXPECT_EQ(Sink.Voices[0], (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 4, 4}));
  // Half the rate lasts twice as many frames.
  std::vector<int16_t> slow(2 * 2205, 1000);
  Playback.PlayWave(WriteFile("slow.wav", PcmWav(slow, 2, 22050)));
  ASSERT_EQ(Sink.Voices.size(), 2u);
  EXPECT_NEAR(double(Sink.Voices[1].size()), 2.0 * 4410, 4.0);
}

TEST_F(PlaybackFixture, MissingFileInPlayWavePlaysNothing) {
  Playback.PlayWave(Folder.Path("none.wav"));
  Playback.PlayWaveWithEffects(Folder.Path("none.wav"), {}, {}, true, true);
  EXPECT_FALSE(Playback.SinglePlayer().Play(Folder.Path("none.wav")));
  EXPECT_TRUE(Sink.Voices.empty());
}

TEST_F(PlaybackFixture, PlayBufferPlaysACopy) {
  auto buffer = std::make_unique<TMemoryStream>();
  const uint8_t bytes[] = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x55};
  buffer->Write(bytes, sizeof bytes);
  TWaveFormatEx format;
  format.wFormatTag = 1;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  Playback.PlayBuffer(*buffer, format);
  buffer.reset();
  ASSERT_EQ(Sink.Voices.size(), 1u);
  EXPECT_EQ(Sink.Voices[0], (std::vector<int16_t>{1, -1, -32768, 32767}));

  // A mono record's buffer is played on both channels.
  TMemoryStream mono;
  mono.Write(bytes, 4);
  format.nChannels = 1;
  Playback.PlayBuffer(mono, format);
  ASSERT_EQ(Sink.Voices.size(), 2u);
  EXPECT_EQ(Sink.Voices[1], (std::vector<int16_t>{1, 1, -1, -1}));

  // An empty buffer plays nothing, even with a record that describes no sound at all.
  EXPECT_NO_THROW(Playback.PlayBuffer(TMemoryStream(), TWaveFormatEx()));
  EXPECT_EQ(Sink.Voices.size(), 2u);
}

TEST_F(PlaybackFixture, HundredSoundsOnTheOutputFinishAndLeaveNothing) {
  TSoundOutput output;
  TSoundPlayback playback(output, Host, Sounds);
  Host.Mode = PlaybackMix;
  for (int i = 0; i < 100; ++i) playback.PlayWave(Project.Hotkeys[size_t(i % 3)].FileName);
  Host.Mode = PlaybackNoMix;
  playback.PlayFrameSounds(Project, 5);
  EXPECT_TRUE(playback.SinglePlayer().IsSounding());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((output.LiveVoiceCount() > 0 || playback.SinglePlayer().IsSounding()) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(output.LiveVoiceCount(), 0);
  EXPECT_FALSE(playback.SinglePlayer().IsSounding());
}

// Each mode takes the sounds from the cache: a file played before is not read or converted again
// while its time and size stay, and is read again once they change.
TEST_F(PlaybackFixture, FilesPlayedBeforeComeFromTheCache) {
  std::vector<int16_t> mono(100, 500);  // converted to stereo when loaded
  Project.Hotkeys[0].FileName = WriteFile("mono.wav", PcmWav(mono, 1));
  for (int32_t mode : {PlaybackMix, PlaybackMixEffects, PlaybackNoMix}) {
    TSoundCache sounds;
    TRecordingSink sink;
    Host.Mode = mode;
    TSoundPlayback playback(sink, Host, sounds);
    playback.PlayFrameSounds(Project, 5);
    sink.FinishAll();
    // Other samples of the same size under the same modification time.
    const std::string& file = Project.Hotkeys[0].FileName;
    const auto written = fs::last_write_time(file);
    std::vector<int16_t> other(100, 700);
    WriteFile("mono.wav", PcmWav(other, 1));
    fs::last_write_time(file, written);
    playback.PlayFrameSounds(Project, 5);
    sink.FinishAll();
    fs::last_write_time(file, written + std::chrono::seconds(1));
    playback.PlayFrameSounds(Project, 5);
    const std::vector<int16_t> heard = sink.FirstSamples();
    const std::vector<int16_t> expected =
        mode == PlaybackNoMix ? std::vector<int16_t>{500, 500, 700}
                              : std::vector<int16_t>{500, 200, 300, 500, 200, 300, 700, 200, 300};
    EXPECT_EQ(heard, expected) << "mode " << mode;
    WriteFile("mono.wav", PcmWav(mono, 1));
  }
}
