// The WAV export: file layout, placement timing, saturation, envelopes, skipped and failing sounds.
#include "AudioFixtures.h"

#include "audio/Envelopes.h"
#include "audio/Export.h"
#include "audio/Wave.h"
#include "model/Numbers.h"
#include "model/Timeline.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace korvane;
using namespace korvane::test;

namespace {

// AppendLE puts the low byte first, the order in which RIFF stores its sizes: 38 becomes the bytes
// 38, 0, 0, 0.
TBytes Le32(uint32_t v) {
  TBytes b;
  AppendLE(b, v, 4);
  return b;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty project and
// its own folder. A test adds hotkeys, sets the frame count, places letters, exports to out and
// reads the result back through Data().
class ExportTest : public ::testing::Test {
protected:
  TTempDir dir;
  TProject project;
  // The initialiser calls dir.Path, and members are initialised in declaration order, so dir must
  // stay declared above out.
  std::string out = dir.Path("out.wav");

  // Adds hotkey `key` for a sound file written from `wav`; returns its index.
  int AddHotkey(char key, const TBytes& wav, int32_t hotSpot = 0, int32_t length = -1) {
    // The letter alone makes the file name, so adding the same letter twice within a test would
    // overwrite the first sound.
    const std::string path = dir.Path(std::string("sound-") + key + ".wav");
    WriteBytes(path, wav);
    THotkey h;
    h.Key = key;
    h.FileName = path;
    h.HotSpot = hotSpot;
    // A negative length means the file is measured. A test whose file has no data chunk to count
    // passes the length itself.
    h.Length = length >= 0 ? length : WaveSampleCount(path);
    project.Hotkeys.push_back(h);
    return static_cast<int>(project.Hotkeys.size()) - 1;
  }
  // Returns what follows the header: 12 bytes of RIFF and WAVE, 8 + 18 of the format chunk and 8
  // of the data chunk's own header make 46.
  TBytes Data() {
    const TBytes file = ReadBytes(out);
    EXPECT_GE(file.size(), 46u);
    return TBytes(file.begin() + 46, file.end());
  }
};

} // namespace

TEST_F(ExportTest, EmptyTimelineIsA46ByteFile) {
  ExportWav(project, "25", out);
  TBytes expected;
  Append(expected, "RIFF");
  // The RIFF size leaves out its own 8-byte chunk header: 46 - 8 = 38. With sound data it is the
  // data size + 38.
  Append(expected, Le32(38));
  Append(expected, "WAVEfmt ");
  Append(expected, Le32(18));
  Append(expected, TBytes{1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 18, 0});
  Append(expected, "data");
  Append(expected, Le32(0));
  EXPECT_EQ(ReadBytes(out), expected);
}

// The size is frames * 176400 / fps, truncated: 3 frames at 30000 fps give 17.64, so 17 bytes. An
// odd size gets no padding byte, neither in the file nor in the RIFF size, which is then 55.
TEST_F(ExportTest, SilenceFollowsFrameCountAndRate) {
  struct Case { int32_t frames; const char* fps; size_t bytes; } cases[] = {
      {250, "25", 1764000}, {1, "24", 7350}, {3, "30000", 17}};
  for (auto c : cases) {
    project.SetFrameCount(c.frames);
    ExportWav(project, c.fps, out);
    const TBytes data = Data();
    EXPECT_EQ(data.size(), c.bytes) << c.fps;
    EXPECT_EQ(std::count(data.begin(), data.end(), 0), static_cast<std::ptrdiff_t>(data.size()));
    const TBytes file = ReadBytes(out);
    EXPECT_EQ(TBytes(file.begin() + 4, file.begin() + 8), Le32(static_cast<uint32_t>(c.bytes + 38)));
  }
}

TEST_F(ExportTest, PlacementsLandAtTheirFrameLessTheHotSpot) {
  // Frame 50 at 25 fps starts at sample frame 88200, byte 352800; a hotspot of 4410 moves it 17640
  // bytes earlier. Ties go to even: 5512.5 at 8 fps becomes 5512, and 1837.5 at 24 fps becomes
  // 1838.
  struct Case { const char* fps; int32_t frame; int32_t hotSpot; int64_t firstByte; } cases[] = {
      {"25", 50, 0, 352800}, {"25", 50, 4410, 335160}, {"8", 1, 0, 5512 * 4}, {"24", 1, 0, 1838 * 4}, {"25", 0, 1, -1}};
  for (auto c : cases) {
    project = TProject{};
    AddHotkey('a', ConstantWav(1000, 7), c.hotSpot);
    project.SetFrameCount(250);
    // The hotkey was added as 'a' and is placed as 'A', so this also checks that the case of the
    // letter does not matter.
    PlaceHotkey(project, c.frame, 'A', c.fps);
    ExportWav(project, c.fps, out);
    const TBytes data = Data();
    std::vector<size_t> changed;
    for (size_t i = 0; i < data.size(); ++i)
      if (data[i] != 0) changed.push_back(i);
    // Here -1 is a marker, not an offset. Frame 0 less a hotspot of 1 starts at sample frame -1,
    // and the whole sound is dropped rather than cut at the front.
    if (c.firstByte < 0) {
      EXPECT_TRUE(changed.empty()) << "a sound before the track's start is left out";
      continue;
    }
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.front(), static_cast<size_t>(c.firstByte)) << c.fps << " " << c.frame;
    // A sample of 7 is stored as 7, 0, so only low bytes differ from silence. The sound takes 4000
    // bytes, and its last low byte lies 3998 after the first.
    EXPECT_EQ(changed.back(), static_cast<size_t>(c.firstByte) + 3999 - 1) << "low bytes of the samples";
  }
}

// Frame f lies at f x 1001 / 30000 s at 29.97 (and likewise at 23.976 and 59.94), its sample
// rounded to nearest, ties to even: worked out from the exact fractions, never from 29.97 itself,
// which is 29 sample frames off by frame 20000. The data holds frames x 176400 x Den / Num bytes,
// truncated.
TEST_F(ExportTest, ExactRatesPlaceEveryFrameAtItsOwnSample) {
  struct Case {
    const char* fps;
    int32_t frames;
    std::vector<int32_t> placed;
    std::vector<int64_t> starts;
    size_t bytes;
  } cases[] = {
      {"29.97", 3001, {1, 2, 7, 100, 3000}, {1471, 2943, 10300, 147147, 4414410}, 17663525},
      // 5518012.5 at frame 3000 goes to the even one below.
      {"23.976", 3001, {1, 2, 7, 100, 3000}, {1839, 3679, 12875, 183934, 5518012}, 22079407},
      // 73573.5 at 100 goes up, 220720.5 at 300 down: both to the even one.
      {"59.94", 3001, {1, 2, 7, 100, 300, 3000}, {736, 1471, 5150, 73574, 220720, 2207205}, 8831762},
      {"12.5", 11, {1, 3, 7}, {3528, 10584, 24696}, 155232},
      {"8", 11, {1, 3, 7}, {5512, 16538, 38588}, 242550}};
  for (const Case& c : cases) {
    project = TProject{};
    // At 50 sample frames the sound is shorter than the gap between any two placements, so silence
    // separates them and each start can be recognised below. It also ends inside the track,
    // leaving the size to the frame count alone.
    AddHotkey('a', ConstantWav(50, 7));
    project.SetFrameCount(c.frames);
    for (const int32_t f : c.placed) PlaceHotkey(project, f, 'a', c.fps);
    ExportWav(project, c.fps, out);
    const TBytes data = Data();
    EXPECT_EQ(data.size(), c.bytes) << c.fps;
    const std::vector<int16_t> samples = AsSamples(data);
    std::vector<int64_t> starts;
    // Only left samples are looked at. A start is a sounding one after a silent one; the test for
    // i == 0 comes first so that nothing before the vector is read.
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
      if (samples[i] != 0 && (i == 0 || samples[i - 2] == 0)) starts.push_back(static_cast<int64_t>(i / 2));
    EXPECT_EQ(starts, c.starts) << c.fps;
  }
}

// A track past 4 GB is refused before anything is written, its length reckoned exactly: frames x
// 176400 x Den / Num, which for rates typed to nine places passes 2^64 on the way (8589985598
// bytes at 2.147483647, which would wrap to 51002).
TEST_F(ExportTest, TooLongATrackIsRefusedAtAnyRate) {
  struct Case { int32_t frames; const char* fps; const char* shown; } cases[] = {
      {24348, "1", "1"},                       // 4294987200 bytes
      {729707, "29.97", "29.97"},              // 4294967837.16 bytes; 729706 frames fit
      {104574, "2.147483647", "2.147483647"},
      {INT32_MAX, "0.000000001", "0.000000001"}};
  for (const Case& c : cases) {
    // This overload takes the frame count and the start cells separately, so INT32_MAX frames can
    // be tried without building that many rows.
    EXPECT_EQ(ErrorOf([&] { ExportWav(project.Hotkeys, c.frames, {}, c.fps, out); }),
              "The sound track of " + std::to_string(c.frames) + " frames at " + c.shown +
                  " frames per second is too long for a WAV file (at most 4 GB).")
        << c.fps;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(ExportTest, SoundPastTheEndLengthensTheTrack) {
  AddHotkey('a', ConstantWav(44100, 1));
  project.SetFrameCount(10);
  PlaceHotkey(project, 9, 'a', "25");
  ExportWav(project, "25", out);
  // The sound starts at 9 * 7056 = 63504 and brings 176400 bytes, 239904 in all, where ten frames
  // alone would give 70560.
  EXPECT_EQ(Data().size(), size_t(9 * 7056 + 176400));
  const TBytes file = ReadBytes(out);
  EXPECT_EQ(TBytes(file.begin() + 4, file.begin() + 8), Le32(9 * 7056 + 176400 + 38));
}

TEST_F(ExportTest, OverlapsSaturateAndEnvelopesShape) {
  AddHotkey('p', ConstantWav(10, 30000));
  AddHotkey('n', ConstantWav(10, -30000));
  project.SetFrameCount(5);
  PlaceHotkey(project, 1, 'P', "25");
  // The second letter at the same frame goes into the next layer, which is why the envelope below
  // is set on Frames[2][1].
  PlaceHotkey(project, 1, 'P', "25");
  PlaceHotkey(project, 2, 'N', "25");
  PlaceHotkey(project, 2, 'N', "25");
  project.Frames[2][1].Volume = {{0, 0}, {1, 0}};  // constant 0: adds silence
  project.Frames[2][1].VolumeOn = 1;
  ExportWav(project, "25", out);
  const std::vector<int16_t> s = AsSamples(Data());
  EXPECT_EQ(s[1764 * 2], 32767);
  EXPECT_EQ(s[2 * 1764 * 2], -30000);
  // The envelope points stay in the cell and only the switch goes off, so the second sound counts
  // in full again: -60000 saturates to -32768.
  project.Frames[2][1].VolumeOn = 0;
  ExportWav(project, "25", out);
  EXPECT_EQ(AsSamples(Data())[2 * 1764 * 2], -32768);
}

TEST_F(ExportTest, MissingSoundsAndLettersAreSkipped) {
  AddHotkey('a', ConstantWav(10, 100));
  AddHotkey('b', ConstantWav(10, 5));
  project.SetFrameCount(5);
  PlaceHotkey(project, 1, 'a', "25");
  PlaceHotkey(project, 2, 'b', "25");
  project.Frames[3][0].Key = 'Q';  // no such hotkey
  // The file is removed only now because AddHotkey had to write and measure it. A missing file is
  // skipped in silence, whereas one that is present but cannot be loaded makes the export fail.
  std::filesystem::remove(project.Hotkeys[0].FileName);
  ExportWav(project, "25", out);
  const std::vector<int16_t> s = AsSamples(Data());
  EXPECT_EQ(s[1764 * 2], 0);
  EXPECT_EQ(s[2 * 1764 * 2], 5);
}

TEST_F(ExportTest, OtherFormatsAreConvertedAndLandOnTime) {
  TBytes mono8;
  // 2205 samples at 22050 Hz become 4410 at 44100 Hz. In unsigned 8-bit sound 128 is silence, so
  // 255 is close to the positive peak.
  for (int i = 0; i < 2205; ++i) mono8.push_back(255);  // 0.1 s at 22050 Hz, 8-bit unsigned
  AddHotkey('m', Wav(Fmt16(1, 1, 22050, 8), mono8));
  project.SetFrameCount(50);
  PlaceHotkey(project, 25, 'm', "25");
  ExportWav(project, "25", out);
  const std::vector<int16_t> s = AsSamples(Data());
  EXPECT_EQ(s[44100 * 2 - 2], 0);
  EXPECT_GT(s[44100 * 2 + 2000], 30000) << "left, one second in";
  EXPECT_EQ(s[44100 * 2 + 2000], s[44100 * 2 + 2001]) << "mono on both channels";
  // Looking 200 sample frames past the nominal end leaves room for a short tail from the
  // conversion.
  EXPECT_EQ(s[(44100 + 4410 + 200) * 2], 0) << "0.1 s long at the engine rate";
}

TEST_F(ExportTest, FailuresWriteNothingAndKeepTheOldFile) {
  WriteBytes(out, TBytes{'o', 'l', 'd'});
  TBytes noData = Riff("WAVE", Chunk("fmt ", Fmt16(1, 2, 44100, 16)));
  AddHotkey('a', ConstantWav(10, 1));
  AddHotkey('b', noData, 0, 10);
  project.SetFrameCount(5);
  struct Case { const char* fps; const char* message; } cases[] = {
      {"abc", "'abc' is not a valid frame rate"},
      {"0", "Division by zero"},
      {"-25", "'-25' is not a valid frame rate"}};
  // rfind with position 0 returns 0 only when the error begins with the message. Nothing is placed
  // yet, so these errors come from the rate alone.
  for (auto c : cases)
    EXPECT_EQ(ErrorOf([&] { ExportWav(project, c.fps, out); }).rfind(c.message, 0), 0u) << c.fps;
  PlaceHotkey(project, 1, 'a', "25");
  PlaceHotkey(project, 2, 'b', "25");
  EXPECT_THAT(ErrorOf([&] { ExportWav(project, "25", out); }), LoadMessage(project.Hotkeys[1].FileName, NoDataChunk));
  EXPECT_EQ(ReadBytes(out), (TBytes{'o', 'l', 'd'}));
  // The three files are the two sounds and the old target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), {}), 3) << "no temporary file left";
  EXPECT_EQ(ErrorOf([&] { ExportWav(TProject{}, "25", dir.Path("no/such.wav")); }),
            "Cannot create file " + dir.Path("no/such.wav"));
}

// Loading each sound once must give exactly what loading it for every placement gives.
TEST_F(ExportTest, SameBytesAsLoadingEverySoundForEveryPlacement) {
  TBytes ramp;
  for (int i = 0; i < 3000; ++i) AppendLE(ramp, uint16_t(int16_t((i * 37) % 60000 - 30000)), 2);
  AddHotkey('a', Wav(Fmt16(1, 2, 44100, 16), ramp), 300);
  AddHotkey('b', ConstantWav(800, 20000), 0);
  project.Hotkeys[1].Volume = {{0, 0}, {0.5, 2}, {1, 1}};
  project.Hotkeys[1].VolumeOn = 1;
  project.SetFrameCount(60);
  for (int f = 0; f < 60; f += 3) PlaceHotkey(project, f, (f % 2) ? 'a' : 'b', "30");
  // Frame 9 is odd and so holds 'a'. The other placements of 'a' have no envelope, so shaping a
  // shared copy of the sound in place would show in the later ones.
  project.Frames[9][0].Pan = {{0, 0}, {1, 2}};
  project.Frames[9][0].PanOn = 1;
  ExportWav(project, "30", out);

  TMemoryStream expected;
  expected.SetSize(60 * 176400 / 30);
  for (int f = 0; f < 60; ++f)
    for (const TCell& cell : project.Frames[f]) {
      if (cell.Key == 0) continue;
      const THotkey& h = project.Hotkeys[FindHotkey(project, cell.Key)];
      // The buffer is new for each placement because ApplyEnvelopes changes it in place.
      TMemoryStream buffer;
      TWaveFormatEx format;
      LoadWave(h.FileName, buffer, format);
      if (cell.VolumeOn || cell.PanOn) ApplyEnvelopes(buffer, format, cell.Volume, cell.Pan, cell.VolumeOn, cell.PanOn);
      // Frame 3 starts at 4410 - 300 = 4110 for 'a'.
      MixWaveInto(expected, buffer, format, static_cast<int32_t>(RoundTiesEven(f * 44100.0 / 30) - h.HotSpot));
    }
  EXPECT_EQ(Data(), expected.Bytes);
}
