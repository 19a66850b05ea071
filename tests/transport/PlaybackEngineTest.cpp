// Playback that is the export: the stream from any frame in each mode, other rates, a layer left out, scrub slices, single sounds, the clock.
#include "TempDir.h"
#include "TestFiles.h"
#include "WavBytes.h"

#include "audio/ClipSound.h"
#include "audio/Export.h"
#include "audio/SoundCache.h"
#include "model/Timeline.h"
#include "transport/PlaybackEngine.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace korvane;
using namespace korvane::test;

namespace {

// A device that plays when the test says: it renders its mixer on demand and reports the
// position the test sets.
class TFakeDevice : public IPlaybackDevice {
public:
  TVoiceMixer Mixer;
  TDevicePosition Where;
  void Play(std::unique_ptr<TVoice> voice) noexcept override { Mixer.Start(std::move(voice)); }
  TDevicePosition Position() const noexcept override { return Where; }
  int32_t Period() const noexcept override { return 512; }
  std::vector<int16_t> Render(size_t frames) {
    std::vector<int16_t> out(frames * 2);
    Mixer.Render(out.data(), frames);
    return out;
  }
};

// Sound of `frames` frames, different on every frame and channel, loud enough that overlaps
// saturate now and then.
TBytes Signal(size_t frames, int seed) {
  std::vector<int16_t> samples(frames * 2);
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (int16_t& s : samples) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int32_t>(x >> 16) - 32768);
  }
  return PcmWav(samples);
}

class PlaybackEngineTest : public ::testing::Test {
protected:
  TTempDir dir;
  TProject project;
  TSoundCache sounds;
  TFakeDevice device;
  TPlaybackEngine engine{device, sounds};

  // At 25 frames a second: A (0.5 s) at frame 2; B (0.4 s, hotspot 600 ms) at frame 20, so that it
  // sounds from frame 5; C (0.3 s) at frame 10 on layer 2 with volume and pan envelopes; A again at
  // frame 40, after everything else has ended.
  void SetUp() override {
    AddHotkey('A', Signal(22050, 1), 0);
    AddHotkey('B', Signal(17640, 2), 26460);
    AddHotkey('C', Signal(13230, 3), 0);
    project.SetFrameCount(60);
    PlaceHotkeyAtLayer(project, 2, 0, 'A', "25");
    PlaceHotkeyAtLayer(project, 20, 0, 'B', "25");
    PlaceHotkeyAtLayer(project, 10, 1, 'C', "25");
    PlaceHotkeyAtLayer(project, 40, 0, 'A', "25");
    TCell& c = project.Frames[10][1];
    c.Volume = {{0, 0.5}, {1, 1.5}};
    c.Pan = {{0, 2}, {0.5, 0}, {1, 1}};
    c.VolumeOn = c.PanOn = 1;
  }

  void AddHotkey(char key, const TBytes& wav, int32_t hotSpot) {
    const std::string path = dir.Path(std::string("sound-") + key + ".wav");
    WriteBytes(path, wav);
    THotkey h;
    h.Key = key;
    h.FileName = path;
    h.HotSpot = hotSpot;
    h.Length = static_cast<int32_t>((wav.size() - 44) / 4);
    project.Hotkeys.push_back(h);
  }

  // The samples of the WAV export of `p` at fps.
  std::vector<int16_t> Exported(const TProject& p, const char* fps) {
    const std::string out = dir.Path("export.wav");
    ExportWav(p, fps, out);
    const TBytes file = ReadBytes(out);
    return AsSamples(TBytes(file.begin() + 46, file.end()));
  }

  // Plays from frame `from` to the end, rendering the device a period at a time, and returns the
  // samples it received up to the stream's end.
  std::vector<int16_t> Played(const THearing& hearing, int32_t from, TFrameRate rate) {
    engine.SetTrack(std::make_shared<const TTrackSnapshot>(TakeTrackSnapshot(project, "25", "")), hearing);
    engine.Start({from, 0, project.FrameCount() - 1, false, rate});
    std::vector<int16_t> heard;
    for (int guard = 0; guard < 10000; ++guard) {
      engine.WaitUntilIdle();
      const std::vector<int16_t> period = device.Render(512);
      heard.insert(heard.end(), period.begin(), period.end());
      device.Where = {device.Mixer.Clock(), 0};
      if (engine.Position().Ended) break;
    }
    EXPECT_TRUE(engine.Position().Ended);
    EXPECT_EQ(engine.MissedFrames(), 0u);
    return heard;
  }

  static std::vector<int16_t> From(const std::vector<int16_t>& track, uint64_t sample, uint64_t endSample) {
    return std::vector<int16_t>(track.begin() + static_cast<ptrdiff_t>(sample * 2),
                                track.begin() + static_cast<ptrdiff_t>(endSample * 2));
  }
};

} // namespace

TEST_F(PlaybackEngineTest, FromAnyFrameTheDeviceGetsTheExportsSamples) {
  // Frame 0; A's first frame; inside A; inside B before its frame (its hotspot); inside C.
  const std::vector<int16_t> exported = Exported(project, "25");
  for (const int32_t from : {0, 2, 3, 7, 12, 59}) {
    const std::vector<int16_t> heard = Played({}, from, {25, 1});
    const std::vector<int16_t> expected = From(exported, uint64_t{1764} * from, uint64_t{1764} * 60);
    ASSERT_GE(heard.size(), expected.size()) << from;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin())) << "from frame " << from;
    // Nothing after the last frame's end: the stream stops there.
    EXPECT_TRUE(std::all_of(heard.begin() + static_cast<ptrdiff_t>(expected.size()), heard.end(),
                            [](int16_t s) { return s == 0; }));
  }
}

TEST_F(PlaybackEngineTest, MixLeavesEveryEnvelopeOffAndALayerSwitchedOffIsLeftOut) {
  TProject unshaped = project;
  unshaped.Frames[10][1].VolumeOn = unshaped.Frames[10][1].PanOn = 0;
  TProject withoutSecondLayer = project;
  withoutSecondLayer.Frames[10][1] = TCell{};
  TProject oneAtATime = project;  // B and C begin while A sounds
  oneAtATime.Frames[20][0].Key = oneAtATime.Frames[10][1].Key = 0;
  THearing mix;
  mix.Mode = TPlaybackMode::Mix;
  THearing layerOff;
  layerOff.Layers[1] = false;
  THearing noMix;
  noMix.Mode = TPlaybackMode::NoMix;
  struct Case { const char* name; THearing hearing; const TProject* heardAs; } cases[] = {
      {"Mix", mix, &unshaped}, {"layer 2 off", layerOff, &withoutSecondLayer}, {"No mix", noMix, &oneAtATime}};
  for (const Case& c : cases) {
    const std::vector<int16_t> exported = Exported(*c.heardAs, "25");
    const std::vector<int16_t> heard = Played(c.hearing, 7, {25, 1});
    const std::vector<int16_t> expected = From(exported, uint64_t{1764} * 7, uint64_t{1764} * 60);
    ASSERT_GE(heard.size(), expected.size()) << c.name;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin())) << c.name;
  }
}

TEST_F(PlaybackEngineTest, AtAnotherRateEachSoundStartsOnItsFramesSampleOnThatClock) {
  // At 50 frames a second frame f begins at sample 882 f: the export's own timing at 50.
  const std::vector<int16_t> exported = Exported(project, "50");
  const std::vector<int16_t> heard = Played({}, 4, {50, 1});
  const std::vector<int16_t> expected = From(exported, 882 * 4, 882 * 60);
  ASSERT_GE(heard.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
}

// The clip's own sound: silent but for a click of 5000 on frames 3, 11, 20 and 27 (at 25 frames a
// second, samples 1764 f), as long as the timeline.
std::shared_ptr<const TClipSound> ClickingClipSound() {
  std::vector<int16_t> samples(size_t{1764} * 60 * 2, 0);
  for (const size_t f : {3, 11, 20, 27}) samples[1764 * f * 2] = samples[1764 * f * 2 + 1] = 5000;
  return TClipSound::FromSamples(samples, {25, 1});
}

TEST_F(PlaybackEngineTest, TheClipSoundIsHeardUnderTheTrackSampleForSampleWithThePictures) {
  const auto clip = ClickingClipSound();
  struct TCase {
    int32_t From;
    TFrameRate Rate;
    double Gain;
    uint64_t ClipFramesPerStreamFrame;  // the clip's frames go by this much faster on another clock
  };
  const TCase cases[] = {{0, {25, 1}, 1.0, 1}, {7, {25, 1}, 1.0, 1}, {12, {25, 1}, 0.5, 1}, {0, {50, 1}, 1.0, 2}};
  for (const TCase& c : cases) {
    engine.SetClipSound({});
    const std::vector<int16_t> alone = Played({}, c.From, c.Rate);
    engine.SetClipSound({clip, c.Gain});
    const std::vector<int16_t> heard = Played({}, c.From, c.Rate);
    ASSERT_EQ(heard.size(), alone.size());
    // The stream's frame i is the track's frame FrameSample(From) + i, and hears the clip's.
    const uint64_t first = TTrackMix::FrameSample(c.From, c.Rate);
    const uint64_t end = TTrackMix::FrameSample(60, c.Rate) - first;
    size_t clicks = 0;
    for (uint64_t i = 0; i < end; ++i) {
      const uint64_t clipFrame = (first + i) * c.ClipFramesPerStreamFrame;
      const int16_t click = clipFrame < clip->Frames() ? clip->Samples()[2 * clipFrame] : 0;
      clicks += click != 0;
      const int added = static_cast<int>(std::nearbyint(click * c.Gain));
      for (size_t ch = 0; ch < 2; ++ch)
        ASSERT_EQ(heard[2 * i + ch], std::clamp(alone[2 * i + ch] + added, -32768, 32767))
            << "from frame " << c.From << " at stream frame " << i;
    }
    EXPECT_EQ(clicks, c.From == 0 ? 4u : c.From == 7 ? 3u : 2u);
  }
}

TEST_F(PlaybackEngineTest, AScrubSliceIsTheFramesSliceOfTheExportFadedAtBothEnds) {
  const std::vector<int16_t> exported = Exported(project, "25");
  engine.SetTrack(std::make_shared<const TTrackSnapshot>(TakeTrackSnapshot(project, "25", "")), {});
  engine.Scrub(12);
  engine.WaitUntilIdle();
  const std::vector<int16_t> heard = device.Render(4096);
  // 1764 frames from sample 21168; the first and last 220 frames scaled by i / 220.
  std::vector<int16_t> expected = From(exported, 21168, 21168 + 1764);
  for (size_t i = 0; i < 220; ++i)
    for (size_t at : {i, size_t{1763} - i})
      for (size_t c = 0; c < 2; ++c)
        expected[at * 2 + c] = static_cast<int16_t>(std::nearbyint(expected[at * 2 + c] * (static_cast<double>(i) / 220)));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin()));
  EXPECT_TRUE(std::all_of(heard.begin() + 1764 * 2, heard.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(PlaybackEngineTest, ASingleSoundIsItsPlacementAsTheExportMixesIt) {
  // C with its envelopes, alone at frame 0: the export of that one placement.
  TProject alone = project;
  for (auto& row : alone.Frames) row = TFrameRow{};
  alone.Frames[0][0] = project.Frames[10][1];
  const std::vector<int16_t> exported = Exported(alone, "25");
  engine.PlaySound(project.Hotkeys[2].FileName, project.Frames[10][1]);
  engine.WaitUntilIdle();
  const std::vector<int16_t> heard = device.Render(16384);
  ASSERT_TRUE(std::equal(exported.begin(), exported.begin() + 13230 * 2, heard.begin()));
  EXPECT_TRUE(std::all_of(heard.begin() + 13230 * 2, heard.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(PlaybackEngineTest, AConstantPanOfTwoDoublesTheLeftAndSilencesTheRight) {
  TCell cell;
  cell.Pan = {{0, 2}, {1, 2}};
  cell.PanOn = 1;
  WriteBytes(dir.Path("quiet.wav"), PcmWav({100, 200, -300, 400, 20000, 5}));
  engine.PlaySound(dir.Path("quiet.wav"), cell);
  engine.WaitUntilIdle();
  const std::vector<int16_t> heard = device.Render(4);
  EXPECT_EQ(heard, (std::vector<int16_t>{200, 0, -600, 0, 32767, 0, 0, 0}));
}

TEST_F(PlaybackEngineTest, WaitingForTheWorkerEndsAlsoWithNothingPlaying) {
  // Each request, then the wait, with no stream to fill: the wait must not outlast the work.
  engine.SetTrack(std::make_shared<const TTrackSnapshot>(TakeTrackSnapshot(project, "25", "")), {});
  engine.WaitUntilIdle();
  engine.Stop();
  engine.WaitUntilIdle();
  engine.WaitUntilIdle();
  SUCCEED();
}

TEST_F(PlaybackEngineTest, ThePictureFollowsTheFramesTheDeviceHasPlayed) {
  engine.SetTrack(std::make_shared<const TTrackSnapshot>(TakeTrackSnapshot(project, "25", "")), {});
  engine.Start({10, 0, 59, false, {25, 1}});
  EXPECT_EQ(engine.Position().Frame, 10);  // before the device has taken anything
  engine.WaitUntilIdle();
  device.Render(4096);  // the stream begins on mixer frame 0, at frame 10's sample 17640
  // Frame 11 begins 1764 samples later, frame 12 3528 later.
  struct Case { uint64_t handed, queued; int64_t offset; int32_t frame; bool sounding; } cases[] = {
      {0, 0, 0, 10, false},  {1763, 0, 0, 10, true}, {1764, 0, 0, 11, true}, {2276, 512, 0, 11, true},
      {2275, 512, 0, 10, true}, {4000, 0, 472, 12, true}, {4000, 0, 473, 11, true}, {4096, 0, -100000, 12, true},
  };
  for (const Case& c : cases) {
    device.Where = {c.handed, c.queued};
    const TPlaybackPosition at = engine.Position(c.offset);
    EXPECT_EQ(at.Frame, c.frame) << c.handed << " - " << c.queued << " - " << c.offset;
    EXPECT_EQ(at.Sounding, c.sounding) << c.handed;
  }
  engine.Stop();
}

TEST_F(PlaybackEngineTest, AnEditWhilePlayingIsHeardOnceTheMixedAheadPartHasPlayed) {
  engine.SetTrack(std::make_shared<const TTrackSnapshot>(TakeTrackSnapshot(project, "25", "")), {});
  engine.Start({0, 0, 59, false, {25, 1}});
  engine.WaitUntilIdle();
  std::vector<int16_t> heard = device.Render(TPlaybackEngine::AheadFrames);
  // The placement at frame 40 goes; what is mixed from now on is mixed without it.
  TProject edited = project;
  edited.Frames[40][0] = TCell{};
  engine.SetTrack(std::make_shared<const TTrackSnapshot>(TakeTrackSnapshot(edited, "25", "")), {});
  for (int guard = 0; guard < 10000 && !engine.Position().Ended; ++guard) {
    engine.WaitUntilIdle();
    const std::vector<int16_t> period = device.Render(512);
    heard.insert(heard.end(), period.begin(), period.end());
    device.Where = {device.Mixer.Clock(), 0};
  }
  const std::vector<int16_t> before = Exported(project, "25");
  const std::vector<int16_t> after = Exported(edited, "25");
  // The first 4096 frames were mixed before the edit, the rest after it.
  ASSERT_GE(heard.size(), after.size());
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4096 * 2, heard.begin()));
  EXPECT_TRUE(std::equal(after.begin() + 8192 * 2, after.end(), heard.begin() + 8192 * 2));
}
