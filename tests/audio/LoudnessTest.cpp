// The loudness report against FFmpeg's figures, the saturated stretches found where they were planted, and the stems beside the export.
#include "AudioFixtures.h"

#include "audio/Export.h"
#include "audio/Loudness.h"
#include "audio/Stems.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>

using namespace korvane;
using namespace korvane::test;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// 70 s of stereo whose level steps every 5 s (three 30 s pieces of measurement, the last short),
// with an 11025 Hz tone from 61 s to 62 s whose samples all fall between its peaks, so that its
// true peak (0.9) lies 3 dB over its sample peak (0.636).
std::vector<int16_t> ReferenceSignal() {
  const size_t frames = 70 * 44100;
  const double levels[] = {0.05, 0.3, 0.1, 0.5, 0.2, 0.02, 0.4, 0.25, 0.15, 0.35, 0.08, 0.45, 0.3, 0.1};
  const double pi = std::numbers::pi;
  std::vector<int16_t> s(2 * frames);
  uint32_t noise = 12345;
  for (size_t k = 0; k < frames; ++k) {
    const double t = double(k) / 44100.0;
    const double level = levels[k / (5 * 44100)];
    noise = noise * 1664525u + 1013904223u;
    const double n = (double(noise >> 16) / 65536.0 - 0.5) * 0.2;
    double left = level * (0.6 * std::sin(2 * pi * 440 * t) + 0.3 * std::sin(2 * pi * 1000 * t) + n);
    double right = level * (0.6 * std::sin(2 * pi * 440 * t + 1.0) + 0.3 * std::sin(2 * pi * 2500 * t) - n);
    if (k >= 61 * 44100 && k < 62 * 44100) {
      left = 0.9 * std::sin(2 * pi * 11025 * t + pi / 4);
      right = 0.5 * left;
    }
    s[2 * k] = int16_t(std::nearbyint(left * 32767));
    s[2 * k + 1] = int16_t(std::nearbyint(right * 32767));
  }
  return s;
}

// Measures samples handed over in pieces of pieceBytes, as a mix hands them.
TLoudnessReport Measure(const std::vector<int16_t>& samples, size_t pieceBytes) {
  TLoudnessMeter meter;
  meter.Planned({}, {25, 1});
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  const size_t total = samples.size() * 2;
  for (size_t at = 0; at < total; at += pieceBytes) meter.Mixed(bytes + at, std::min(pieceBytes, total - at), {});
  return meter.Finish();
}

// FFmpeg 5.1.9 (Debian 12) on the same signal written as a WAV file, once, by
//   ffmpeg -i ref.wav -af "ebur128=peak=true+sample:metadata=1,ametadata=print:file=meta.txt" -f null -
// the last values of lavfi.r128.I, .LRA, .true_peaks_ch0 and .sample_peaks_ch0 (the left channel
// is the louder): -11.302 LUFS, 16.020 LU, 0.909 (-0.83 dBTP) and 0.636 (-3.93 dBFS). FFmpeg
// steps its 3 s blocks of loudness range by 0.1 s, libebur128 by 1 s, which on these 5 s steps of
// level gives another range: 13.984 LU, from libebur128 1.2.6 measuring the whole signal in one
// state. The range is held to that, so that measuring in pieces is seen to change nothing.
TEST(LoudnessTest, FiguresAgreeWithFfmpegsEbur128Filter) {
  const std::vector<int16_t> signal = ReferenceSignal();
  // The piece size changes where the pieces of measurement begin in what is handed over, never
  // the figures.
  for (const size_t pieceBytes : {size_t{512 * 1024}, size_t{4410 * 4 + 2}}) {
    SCOPED_TRACE(pieceBytes);
    const TLoudnessReport report = Measure(signal, pieceBytes);
    EXPECT_NEAR(report.IntegratedLufs, -11.302, 0.1);
    EXPECT_NEAR(report.RangeLu, 13.984, 0.1);
    EXPECT_NEAR(report.TruePeakDbtp, 20 * std::log10(0.909), 0.1);
    EXPECT_NEAR(report.SamplePeakDbfs, 20 * std::log10(0.636), 0.01);
    EXPECT_EQ(report.Samples, 70u * 44100);
    EXPECT_EQ(report.ClampedSamples, 0u);
    EXPECT_NEAR(report.FromTarget(TLoudnessTarget::EbuR128), -11.302 + 23, 0.1);
    EXPECT_NEAR(report.FromTarget(TLoudnessTarget::Streaming), -11.302 + 14, 0.1);
  }
}

// The true peak is found wherever it lies, also where no sample comes near the highest sample met
// before: 30 s of a 440 Hz tone at 0.75, then, at 45 s across the border of two 2048-frame
// blocks, samples +20000, +20000, -20000, -20000 over and over, a tone of a quarter of the rate
// whose peaks, between the samples, reach 20000 x sqrt(2) = 28284, above the first tone's 24575.
TEST(LoudnessTest, TruePeakBetweenSamplesIsFoundInAQuietPiece) {
  const size_t frames = 60 * 44100;
  std::vector<int16_t> s(2 * frames, 0);
  for (size_t k = 0; k < 30 * 44100; ++k)
    s[2 * k] = s[2 * k + 1] = int16_t(std::nearbyint(24575 * std::sin(2 * std::numbers::pi * 440 * double(k) / 44100)));
  const size_t at = 45 * 44100 + 2040;
  for (size_t k = 0; k < 64; ++k) s[2 * (at + k)] = int16_t((k / 2) % 2 == 0 ? 20000 : -20000);
  const TLoudnessReport report = Measure(s, 512 * 1024);
  EXPECT_NEAR(report.SamplePeakDbfs, 20 * std::log10(24575 / 32768.0), 0.01);
  EXPECT_GT(report.TruePeakDbtp, 20 * std::log10(27000 / 32768.0));
}

// A true peak is never below the sample peak, also where no interpolated value between the
// samples comes near it: a lone sample among silence.
TEST(LoudnessTest, TruePeakIsAtLeastTheSamplePeak) {
  std::vector<int16_t> s(2 * 44100, 0);
  s[2 * 20000] = 16384;
  const TLoudnessReport report = Measure(s, 4096);
  EXPECT_NEAR(report.SamplePeakDbfs, -6.02, 0.01);
  EXPECT_GE(report.TruePeakDbtp, report.SamplePeakDbfs);
}

TEST(LoudnessTest, SilenceAndAnEmptyTrackHaveNoLoudness) {
  for (const size_t frames : {size_t{0}, size_t{44100}}) {
    const TLoudnessReport report = Measure(std::vector<int16_t>(2 * frames, 0), 4096);
    EXPECT_TRUE(std::isinf(report.IntegratedLufs) && report.IntegratedLufs < 0);
    EXPECT_TRUE(std::isinf(report.TruePeakDbtp) && report.TruePeakDbtp < 0);
    EXPECT_TRUE(std::isnan(report.FromTarget(TLoudnessTarget::EbuR128)));
    EXPECT_THAT(LoudnessReportTable(report, TLoudnessTarget::EbuR128), HasSubstr("-inf LUFS"));
    EXPECT_THAT(LoudnessReportJson(report, TLoudnessTarget::EbuR128), HasSubstr("\"integrated_lufs\": null"));
  }
}

class ClippingTest : public ::testing::Test {
protected:
  TTempDir dir{"korvane-clipping"};

  std::string Sound(const std::string& name, size_t frames, int16_t value) {
    WriteBytes(dir.Path(name), ConstantWav(frames, value));
    return dir.Path(name);
  }
  void AddHotkey(char key, const std::string& file, int32_t frames) {
    THotkey h;
    h.Key = key;
    h.FileName = file;
    h.Length = frames;
    project.Hotkeys.push_back(h);
  }
  TLoudnessReport Export(const TExportTuning& tuning) {
    TLoudnessMeter meter;
    EXPECT_TRUE(ExportWav(project, "25", dir.Path("out.wav"), {}, nullptr, tuning, &meter));
    return meter.Finish();
  }
  TProject project;
};

// At 25 fps frame f starts at sample frame 1764 f. Planted: 'A' + 'B' at frame 10 (layers 1, 2)
// overlap for A's 441 frames (17640..18080); 'A' + 'A' + 'N' at frame 300 saturate at the second
// addition and end at 32767 - 20000 = 12767, off the rail, for 441 frames from 529200; 'C' alone
// at frame 50 and 'B' alone after A ends never leave the range; 'N' + 'N' at frame 400 saturate
// downwards. Pieces of 4004 bytes put borders inside every stretch.
TEST_F(ClippingTest, SaturatedStretchesAreFoundWhereTheyWerePlanted) {
  AddHotkey('A', Sound("a.wav", 441, 20000), 441);
  AddHotkey('B', Sound("b.wav", 882, 20000), 882);
  AddHotkey('C', Sound("c.wav", 4410, 30000), 4410);
  AddHotkey('N', Sound("n.wav", 441, -20000), 441);
  project.SetFrameCount(500);
  for (const auto& [frame, key] : std::vector<std::pair<int32_t, char>>{
           {10, 'A'}, {10, 'B'}, {50, 'C'}, {300, 'A'}, {300, 'A'}, {300, 'N'}, {400, 'N'}, {400, 'N'}})
    PlaceHotkey(project, frame, key, "25");

  struct TCase {
    const char* Name;
    size_t ChunkBytes;
    int MixThreads;
  };
  for (const TCase& c : {TCase{"whole pieces, this thread", 512 * 1024, 0}, TCase{"small pieces, this thread", 4004, 0},
                         TCase{"small pieces, two mixers", 4004, 2}}) {
    SCOPED_TRACE(c.Name);
    TExportTuning tuning;
    tuning.ChunkBytes = c.ChunkBytes;
    tuning.MixThreads = c.MixThreads;
    const TLoudnessReport report = Export(tuning);
    ASSERT_EQ(report.Clipped.size(), 3u);
    struct TExpected {
      uint64_t First, End;
      int32_t FirstFrame, LastFrame;
      std::vector<TSoundingPlacement> Sounding;
    };
    const TExpected expected[] = {
        {17640, 18081, 10, 10, {{10, 0, 'A'}, {10, 1, 'B'}}},
        {529200, 529641, 300, 300, {{300, 0, 'A'}, {300, 1, 'A'}, {300, 2, 'N'}}},
        {705600, 706041, 400, 400, {{400, 0, 'N'}, {400, 1, 'N'}}},
    };
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const TClippedStretch& s = report.Clipped[i];
      EXPECT_EQ(s.FirstSample, expected[i].First);
      EXPECT_EQ(s.EndSample, expected[i].End);
      EXPECT_EQ(s.ClampedSamples, 441u);
      EXPECT_EQ(s.FirstFrame, expected[i].FirstFrame);
      EXPECT_EQ(s.LastFrame, expected[i].LastFrame);
      EXPECT_EQ(s.Sounding, expected[i].Sounding);
    }
    EXPECT_EQ(report.ClampedSamples, 3u * 441);
  }
}

// Saturations closer than 50 ms make one stretch; further apart, two. At 25 fps frames 20 and 21
// are 1764 sample frames apart (inside 2205), frames 20 and 22 3528 (beyond).
TEST_F(ClippingTest, NearbySaturationsJoinIntoOneStretch) {
  AddHotkey('A', Sound("a.wav", 100, 30000), 100);
  project.SetFrameCount(100);
  for (const int32_t frame : {20, 20, 21, 21, 60, 60, 62, 62}) PlaceHotkey(project, frame, 'A', "25");
  const TLoudnessReport report = Export({});
  ASSERT_EQ(report.Clipped.size(), 3u);
  EXPECT_EQ(report.Clipped[0].FirstSample, 35280u);
  EXPECT_EQ(report.Clipped[0].EndSample, 37044u + 100);
  EXPECT_EQ(report.Clipped[0].ClampedSamples, 200u);
  EXPECT_EQ(report.Clipped[0].LastFrame, 21);
  EXPECT_EQ(report.Clipped[1].FirstFrame, 60);
  EXPECT_EQ(report.Clipped[2].FirstFrame, 62);
}

// At 30000/1001 frame f starts at sample frame round(f x 44100 x 1001 / 30000): frame 300 at
// 441441, 301 at 442912 (442912.47), 302 at 444384 (444383.94). Two sounds of 2000 frames at frame
// 300 saturate over 441441..443440, which ends in frame 301.
TEST_F(ClippingTest, StretchFramesFollowTheExactRate) {
  AddHotkey('A', Sound("a.wav", 2000, 20000), 2000);
  project.SetFrameCount(400);
  PlaceHotkey(project, 300, 'A', "29.97");
  PlaceHotkey(project, 300, 'A', "29.97");
  TLoudnessMeter meter;
  ASSERT_TRUE(ExportWav(project, "29.97", dir.Path("out.wav"), {}, nullptr, {}, &meter));
  const TLoudnessReport report = meter.Finish();
  ASSERT_EQ(report.Clipped.size(), 1u);
  EXPECT_EQ(report.Clipped[0].FirstSample, 441441u);
  EXPECT_EQ(report.Clipped[0].EndSample, 443441u);
  EXPECT_EQ(report.Clipped[0].FirstFrame, 300);
  EXPECT_EQ(report.Clipped[0].LastFrame, 301);
}

// The JSON names every figure and stretch; its structure is checked where it is parsed (the
// renderer's tests).
TEST_F(ClippingTest, TheTableAndTheJsonNameTheStretchesAndTheirPlacements) {
  AddHotkey('A', Sound("a.wav", 441, 20000), 441);
  project.SetFrameCount(100);
  PlaceHotkey(project, 10, 'A', "25");
  PlaceHotkey(project, 10, 'A', "25");
  const TLoudnessReport report = Export({});
  const std::string table = LoudnessReportTable(report, TLoudnessTarget::AtscA85);
  EXPECT_THAT(table, HasSubstr("441 sample frames in 1 stretch"));
  EXPECT_THAT(table, HasSubstr("00:00.400   00:00.410"));
  EXPECT_THAT(table, HasSubstr("A (frame 10, layer 1), A (frame 10, layer 2)"));
  EXPECT_THAT(table, HasSubstr("-24 LUFS (ATSC A/85)"));
  const std::string json = LoudnessReportJson(report, TLoudnessTarget::AtscA85);
  EXPECT_THAT(json, HasSubstr("\"first_sample\": 17640, \"end_sample\": 18081"));
  EXPECT_THAT(json, HasSubstr("{\"frame\": 10, \"layer\": 2, \"key\": \"A\"}"));
  EXPECT_THAT(json, HasSubstr("\"name\": \"atsc\""));
}

TEST(LoudnessTextTest, TimesAndDistances) {
  EXPECT_EQ(SampleTimeText(0), "00:00.000");
  EXPECT_EQ(SampleTimeText(44100 * 61 + 22), "01:01.000");  // 22 sample frames are 0.499 ms
  EXPECT_EQ(SampleTimeText(uint64_t{44100} * 3723 + 44100 / 2), "1:02:03.500");
  TLoudnessReport report;
  report.IntegratedLufs = -20.94;
  EXPECT_EQ(TargetDistanceText(report, TLoudnessTarget::EbuR128), "2.1 LU louder than the target");
  report.IntegratedLufs = -24.04;
  EXPECT_EQ(TargetDistanceText(report, TLoudnessTarget::AtscA85), "on the target");
  EXPECT_EQ(TargetDistanceText(report, TLoudnessTarget::Streaming), "10.0 LU quieter than the target");
}

class StemsTest : public ClippingTest {
protected:
  std::vector<int16_t> Samples(const std::string& file) {
    const TBytes bytes = ReadBytes(file);
    return AsSamples(TBytes(bytes.begin() + 46, bytes.end()));
  }
};

// Layers 1, 2 and 4 hold placements (3 and 5 to 10 none): three stems, each the export of its layer
// alone; their sum is the full export wherever that did not saturate, and where it did (frame 40,
// 'L' + 'L' on layers 1 and 2) the full export sits at the rail while the stems keep their sounds.
TEST_F(StemsTest, TheStemsAddUpToTheExportWhereItDoesNotSaturate) {
  std::vector<int16_t> ramp(2 * 3000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(int(i * 37 % 20000) - 10000);
  WriteBytes(dir.Path("r.wav"), PcmWav(ramp));
  AddHotkey('R', dir.Path("r.wav"), 3000);
  AddHotkey('L', Sound("l.wav", 500, 25000), 500);
  project.SetFrameCount(60);
  PlaceHotkey(project, 0, 'R', "25");   // layer 1
  PlaceHotkey(project, 1, 'R', "25");   // layer 2
  PlaceHotkeyAtLayer(project, 2, 3, 'R', "25");  // layer 4
  PlaceHotkey(project, 40, 'L', "25");  // layer 1
  PlaceHotkey(project, 40, 'L', "25");  // layer 2
  PlaceHotkeyAtLayer(project, 59, 3, 'R', "25");  // layer 4, past the end: that stem is longer

  const TProjectRows rows = TakeProjectRows(project);
  const std::vector<TStemFile> stems = StemFiles(rows.Cells, rows.FrameCount, dir.Root().string(), "song");
  ASSERT_EQ(stems.size(), 3u);
  EXPECT_EQ(stems[0].FileName, dir.Path("song-layer01.wav"));
  EXPECT_EQ(stems[1].FileName, dir.Path("song-layer02.wav"));
  EXPECT_EQ(stems[2].FileName, dir.Path("song-layer04.wav"));
  ASSERT_TRUE(ExportStems(rows.Hotkeys, rows.FrameCount, rows.Cells, "25", stems));
  ASSERT_TRUE(ExportWav(project, "25", dir.Path("full.wav")));
  EXPECT_FALSE(fs::exists(dir.Path("song-layer03.wav")));
  EXPECT_FALSE(fs::exists(dir.Path("song-layer05.wav")));

  const std::vector<int16_t> full = Samples(dir.Path("full.wav"));
  std::vector<std::vector<int16_t>> parts;
  for (const TStemFile& stem : stems) parts.push_back(Samples(stem.FileName));
  // 60 frames at 25 fps are 105840 sample frames; the last 'R' at frame 59 (104076) runs on to 107076.
  EXPECT_EQ(parts[0].size(), 2u * 105840);
  EXPECT_EQ(parts[2].size(), 2u * 107076);
  EXPECT_EQ(full.size(), parts[2].size());
  size_t compared = 0, saturated = 0;
  for (size_t i = 0; i < full.size(); ++i) {
    int32_t sum = 0;
    for (const auto& part : parts) sum += i < part.size() ? part[i] : 0;
    if (sum > 32767 || sum < -32768) {
      EXPECT_EQ(full[i], 32767) << i;
      ++saturated;
      continue;
    }
    ASSERT_EQ(full[i], sum) << "sample " << i;
    ++compared;
  }
  EXPECT_EQ(saturated, 2u * 500);
  EXPECT_GT(compared, full.size() / 2);
}

TEST_F(StemsTest, ACancelWritesNoStemAndLeavesOldFilesAlone) {
  AddHotkey('L', Sound("l.wav", 500, 25000), 500);
  project.SetFrameCount(250);
  PlaceHotkey(project, 0, 'L', "25");
  PlaceHotkey(project, 0, 'L', "25");
  const TProjectRows rows = TakeProjectRows(project);
  const std::vector<TStemFile> stems = StemFiles(rows.Cells, rows.FrameCount, dir.Root().string(), "x");
  ASSERT_EQ(stems.size(), 2u);
  WriteText(stems[1].FileName, "old");
  int calls = 0;
  // Going on until the first bytes were written, then cancelling.
  const TExportProgress progress = [&](int64_t done, int64_t total) { return ++calls < 3 || done == 0 || total == 0; };
  EXPECT_FALSE(ExportStems(rows.Hotkeys, rows.FrameCount, rows.Cells, "25", stems, progress));
  EXPECT_FALSE(fs::exists(stems[0].FileName));
  EXPECT_EQ(ReadText(stems[1].FileName), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Root()), fs::directory_iterator()), 2);  // l.wav and the old file
}

TEST_F(StemsTest, ATimelineWithoutPlacementsHasNoStemsToWrite) {
  AddHotkey('L', Sound("l.wav", 500, 25000), 500);
  project.SetFrameCount(25);
  const TProjectRows rows = TakeProjectRows(project);
  const std::vector<TStemFile> stems = StemFiles(rows.Cells, rows.FrameCount, dir.Root().string(), "x");
  EXPECT_TRUE(stems.empty());
  EXPECT_EQ(ErrorOf([&] { ExportStems(rows.Hotkeys, rows.FrameCount, rows.Cells, "25", stems); }),
            "No layer holds placements, so there are no stems to write.");
}

TEST_F(StemsTest, AStemThatCannotBeWrittenLeavesTheOthersUnwritten) {
  AddHotkey('L', Sound("l.wav", 500, 25000), 500);
  project.SetFrameCount(25);
  PlaceHotkey(project, 0, 'L', "25");
  PlaceHotkey(project, 0, 'L', "25");
  const TProjectRows rows = TakeProjectRows(project);
  std::vector<TStemFile> stems = StemFiles(rows.Cells, rows.FrameCount, dir.Root().string(), "x");
  ASSERT_EQ(stems.size(), 2u);
  stems[1].FileName = dir.Path("missing-folder/x-layer02.wav");
  EXPECT_THAT(ErrorOf([&] { ExportStems(rows.Hotkeys, rows.FrameCount, rows.Cells, "25", stems); }),
              HasSubstr("Cannot create file"));
  EXPECT_FALSE(fs::exists(stems[0].FileName));
}

} // namespace
