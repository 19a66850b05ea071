// The clip's own sound: placed by its timestamps against the pictures, kept beside or mixed under the track in the film and the WAV export.
#include "FilmFixtures.h"
#include "FilmReading.h"

#include "ClipMaker.h"
#include "TempDir.h"
#include "TestFiles.h"

#include "audio/ClipSound.h"
#include "audio/Loudness.h"
#include "document/Track.h"
#include "film/Film.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr int Fps = 25;
constexpr int ClipFrames = 30;
constexpr int16_t Click = 24000;
// The frames whose sound is a click; at 25 fps frame f lies at sample 1764 f.
const int FlashFrames[] = {3, 11, 20, 27};

// How a fixture clip's sound lies in its file.
struct TSoundLayout {
  const char* Name;
  const char* Ending;
  int FirstPicture = 0;  // the first picture's time, in frames
  int Rate = 44100;
  int Channels = 2;
  int64_t Start = 0;     // the sound's first frame, in frames of Rate in the file's time
  int64_t GapAt = 0;     // of the sound's frames, the first that comes Gap frames late
  int64_t Gap = 0;
  TFrameRate Pictures{Fps, 1};  // the clip's frame rate
};

// Where frame f's picture lies in a sound of `rate` frames a second, counted from the file's time 0.
int64_t PictureFrame(const TSoundLayout& layout, int f) {
  return RoundTiesEven(double(int64_t(layout.FirstPicture + f) * layout.Rate * layout.Pictures.Den) /
                       double(layout.Pictures.Num));
}

// A clip whose sound is silent but for a click at the time of each flash frame's picture.
std::string WriteClickClip(const TTempDir& folder, const TSoundLayout& layout) {
  clips::TClipPlan plan;
  plan.Frames = ClipFrames;
  plan.RateNum = static_cast<int>(layout.Pictures.Num);
  plan.RateDen = static_cast<int>(layout.Pictures.Den);
  plan.FirstPts = layout.FirstPicture;
  plan.SoundRate = layout.Rate;
  plan.SoundChannels = layout.Channels;
  plan.SoundStart = layout.Start;
  plan.SoundGapAt = layout.GapAt;
  plan.SoundGap = layout.Gap;
  const int64_t fileFrames = PictureFrame(layout, ClipFrames + 2);
  plan.Sound.assign(static_cast<size_t>(fileFrames * layout.Channels), 0);
  for (int f : FlashFrames) {
    // The file's time of frame f's picture, as a frame of the sound stream's own count.
    const int64_t fileFrame = PictureFrame(layout, f);
    int64_t k = fileFrame - layout.Start;
    if (layout.Gap > 0 && k >= layout.GapAt + layout.Gap) k -= layout.Gap;
    else if (layout.Gap > 0 && k >= layout.GapAt) continue;  // in the gap
    if (k < 0 || k >= fileFrames) continue;
    for (int c = 0; c < layout.Channels; ++c) plan.Sound[static_cast<size_t>(k * layout.Channels + c)] = Click;
  }
  const std::string path = folder.Path(std::string(layout.Name) + layout.Ending);
  const std::string failed = clips::WriteClip(path, plan);
  if (!failed.empty()) ADD_FAILURE() << failed;
  return path;
}

// Where the loudest sample near `around` is, in stereo frames of interleaved samples, and its value.
std::pair<int64_t, int> LoudestNear(const int16_t* samples, uint64_t frames, int64_t around, int64_t reach) {
  std::pair<int64_t, int> best{-1, 0};
  for (int64_t i = std::max<int64_t>(0, around - reach); i < std::min<int64_t>(int64_t(frames), around + reach); ++i)
    if (std::abs(samples[2 * i]) > std::abs(best.second)) best = {i, samples[2 * i]};
  return best;
}

// Non-silent frames of interleaved stereo samples.
std::vector<int64_t> SoundingFrames(const std::vector<int16_t>& samples) {
  std::vector<int64_t> frames;
  for (size_t i = 0; i + 1 < samples.size(); i += 2)
    if (samples[i] != 0 || samples[i + 1] != 0) frames.push_back(static_cast<int64_t>(i / 2));
  return frames;
}

// The engine samples of the flash frames whose click the clip's sound holds (none before it starts).
std::vector<int64_t> FlashSamples(const TSoundLayout& layout = {}) {
  std::vector<int64_t> samples;
  for (int f : FlashFrames)
    if (PictureFrame(layout, f) >= layout.Start)
      samples.push_back(static_cast<int64_t>(TTrackMix::FrameSample(f, layout.Pictures)));
  return samples;
}

// Sound as it lies in the file, exactly at the engine's rate: the clicks are found on their
// samples, nothing else sounds.
const TSoundLayout ExactLayouts[] = {
    {"Aligned", ".mkv"},
    {"SoundStartsLate", ".mkv", 0, 44100, 2, 8820},
    {"PicturesStartLate", ".mkv", 5},
    // The sound goes on after the gap at 0.34 s: a whole millisecond, as Matroska times it.
    {"SoundWithAGap", ".mkv", 0, 44100, 2, 0, 10584, 4410},
    {"Mono", ".mkv", 0, 44100, 1},
    {"AviAligned", ".avi"},
    {"MovAligned", ".mov"},
    {"MovAtNtscRate", ".mov", 0, 44100, 2, 0, 0, 0, {30000, 1001}},
};

void PrintTo(const TSoundLayout& layout, std::ostream* out) { *out << layout.Name; }

class ClipSoundPlacing : public testing::TestWithParam<TSoundLayout> {};

TEST_P(ClipSoundPlacing, ClicksLandOnTheirFramesSamples) {
  const TTempDir folder;
  const std::string clip = WriteClickClip(folder, GetParam());
  const auto sound = OpenClipSound(clip);
  ASSERT_TRUE(sound);
  std::vector<int16_t> samples(sound->Samples(), sound->Samples() + 2 * sound->Frames());
  EXPECT_EQ(SoundingFrames(samples), FlashSamples(GetParam()));
  for (int64_t at : FlashSamples(GetParam())) {
    EXPECT_EQ(samples[2 * at], Click) << at;
    EXPECT_EQ(samples[2 * at + 1], Click) << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ClipSoundPlacing, testing::ValuesIn(ExactLayouts),
                         [](const auto& info) { return std::string(info.param.Name); });

// The start field (dwStart) of the n-th stream header of an AVI file held in bytes.
bool PatchAviStart(std::string& bytes, int n, uint32_t value) {
  size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = bytes.find("strh", i == 0 ? 0 : at + 4);
    if (at == std::string::npos) return false;
  }
  for (int b = 0; b < 4; ++b) bytes[at + 8 + 28 + b] = static_cast<char>((value >> (8 * b)) & 0xff);
  return true;
}

// An AVI's streams start where their headers say: the pictures' start field moves frame 0's picture
// to frame `start` (the sound staying on the file's time), the sound's moves the sound itself.
TEST(ClipSound, AnAviStreamStartingLateByItsHeaderKeepsTheSoundOnThePicturesTime) {
  struct TCase {
    const char* Name;
    int Stream;  // 0 the pictures, 1 the sound
    uint32_t Start;
    int64_t Click;  // where the click, stored at the sound's frame 8820 (frame 5), is heard
  } cases[] = {{"NoneLate", 0, 0, 8820}, {"PicturesLate", 0, 5, 8820}, {"SoundLate", 1, 4410, 13230}};
  for (const TCase& c : cases) {
    const TTempDir folder;
    clips::TClipPlan plan;
    plan.Frames = ClipFrames;
    plan.Sound.assign(size_t{1764} * ClipFrames * 2, 0);
    plan.Sound[2 * 8820] = plan.Sound[2 * 8820 + 1] = Click;
    const std::string written = folder.Path("written.avi"), clip = folder.Path("clip.avi");
    ASSERT_EQ(clips::WriteClip(written, plan), "");
    std::string bytes = ReadText(written);
    ASSERT_TRUE(PatchAviStart(bytes, c.Stream, c.Start)) << c.Name;
    WriteText(clip, bytes);
    const auto sound = OpenClipSound(clip);
    ASSERT_TRUE(sound) << c.Name;
    std::vector<int16_t> samples(sound->Samples(), sound->Samples() + 2 * sound->Frames());
    EXPECT_EQ(SoundingFrames(samples), std::vector<int64_t>({c.Click})) << c.Name;
  }
}

TEST(ClipSound, ResampledSoundKeepsItsClicksOnTheirFrames) {
  const TTempDir folder;
  const std::string clip = WriteClickClip(folder, {"At48k", ".mkv", 0, 48000, 2, 2400});
  const auto sound = OpenClipSound(clip);
  ASSERT_TRUE(sound);
  for (int64_t at : FlashSamples({"At48k", ".mkv", 0, 48000, 2, 2400})) {
    const auto [where, value] = LoudestNear(sound->Samples(), sound->Frames(), at, 400);
    EXPECT_NEAR(double(where), double(at), 1.0);
    EXPECT_GT(value, Click / 2);
  }
}

TEST(ClipSound, AClipWithoutSoundHasNone) {
  const TTempDir folder;
  clips::TClipPlan plan;
  plan.Frames = 10;
  const std::string clip = folder.Path("silent.mkv");
  ASSERT_EQ(clips::WriteClip(clip, plan), "");
  bool cancelled = true;
  EXPECT_FALSE(OpenClipSound(clip, {}, &cancelled));
  EXPECT_FALSE(cancelled);
}

TEST(ClipSound, SoundRunningOnPastThePicturesIsCutASecondAfterThem) {
  // 1.2 s of pictures under 3 s of sound: the sound is kept to 1.2 s + 1 s, 97020 frames.
  const TTempDir folder;
  clips::TClipPlan plan;
  plan.Frames = ClipFrames;
  plan.Sound.assign(size_t{44100} * 3 * 2, 0);
  plan.Sound[2 * 100] = Click;
  const std::string clip = folder.Path("long.avi");
  ASSERT_EQ(clips::WriteClip(clip, plan), "");
  const auto sound = OpenClipSound(clip);
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->Frames(), 1764u * ClipFrames + 44100);
  EXPECT_EQ(sound->Samples()[2 * 100], Click);
}

TEST(ClipSound, NoRoomForItsFileIsToldNamingTheClipAndTheFolder) {
  const TTempDir folder;
  const std::string clip = WriteClickClip(folder, {"Aligned", ".mkv"});
  const std::string missing = folder.Path("no-such-folder");
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before ? before : "";
  ::setenv("TMPDIR", missing.c_str(), 1);
  try {
    OpenClipSound(clip);
    ADD_FAILURE() << "no error";
  } catch (const TUserError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot keep the sound of the clip " + clip +
                                         ": no temporary file can be made in " + missing +
                                         " (No such file or directory).");
  }
  if (before) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TEST(ClipSound, CancelledDecodingGivesNone) {
  const TTempDir folder;
  const std::string clip = WriteClickClip(folder, {"Aligned", ".mkv"});
  bool cancelled = false;
  EXPECT_FALSE(OpenClipSound(clip, [](int64_t, int64_t) { return false; }, &cancelled));
  EXPECT_TRUE(cancelled);
}

TEST(ClipSound, PeaksHoldEachBlocksExtremes) {
  std::vector<int16_t> samples(2 * (2 * ClipSoundPeakFrames + 10), 0);
  samples[2 * 5] = 100;
  samples[2 * (ClipSoundPeakFrames + 3) + 1] = -2000;
  samples[2 * (2 * ClipSoundPeakFrames + 9)] = 7;
  const auto sound = TClipSound::FromSamples(samples, {25, 1});
  ASSERT_EQ(sound->Peaks().size(), 3u);
  EXPECT_EQ(sound->Peaks()[0].High, 100);
  EXPECT_EQ(sound->Peaks()[0].Low, 0);
  EXPECT_EQ(sound->Peaks()[1].Low, -2000);
  EXPECT_EQ(sound->Peaks()[2].High, 7);
}

TEST(ClipSound, MixedUnderATrackSaturatesAndFollowsTheTracksRate) {
  // Frames 0..3 of the sound: 1000, 2000, 30000, -30000 on both channels.
  const std::vector<int16_t> samples{1000, 1000, 2000, 2000, 30000, 30000, -30000, -30000};
  const auto sound = TClipSound::FromSamples(samples, {25, 1});
  std::vector<uint8_t> track(16, 0);
  auto put = [&](size_t i, int16_t v) { track[2 * i] = uint8_t(v & 0xff), track[2 * i + 1] = uint8_t((v >> 8) & 0xff); };
  auto get = [&](size_t i) { return int16_t(track[2 * i] | track[2 * i + 1] << 8); };
  put(4, 10000);  // frame 2, left
  put(6, -10000); // frame 3, left
  MixClipSoundUnder({sound, 1.0}, {25, 1}, 0, track.data(), track.size());
  EXPECT_EQ(get(0), 1000);
  EXPECT_EQ(get(3), 2000);
  EXPECT_EQ(get(4), 32767);   // 10000 + 30000 saturates
  EXPECT_EQ(get(6), -32768);
  EXPECT_EQ(get(7), -30000);
  // Half the gain, from the track's byte 8 (frame 2): 30000 x 0.5 = 15000.
  std::fill(track.begin(), track.end(), 0);
  MixClipSoundUnder({sound, 0.5}, {25, 1}, 8, track.data(), 8);
  EXPECT_EQ(get(0), 15000);
  EXPECT_EQ(get(2), -15000);
  // A track timed at 50 a second shows the clip's frames twice as fast: its sample s hears the
  // sound's frame 2 s.
  EXPECT_EQ(sound->FrameAt(1, {50, 1}), 2u);
  EXPECT_EQ(sound->FrameAt(3, {25, 1}), 3u);
  EXPECT_EQ(sound->FrameAt(1001, {30, 1}), 1001u * 30 / 25);
}

// The project of the film tests over a clip of clicks: the track and the film of each choice.
class ClipSoundExport : public testing::Test {
protected:
  void SetUp() override {
    Clip = WriteClickClip(Folder, {"Clicks", ".mkv"});
    Film = MakeFilmProject(Folder, Clip);
    Snapshot = TakeTrackSnapshot(Film.Project, Film.FpsText, Film.ClipPath);
    Sound = OpenClipSound(Clip);
    ASSERT_TRUE(Sound);
  }

  std::string WriteFilm(const std::string& name, const TFilmClipSound& clipSound) {
    const std::string path = Folder.Path(name);
    EXPECT_TRUE(ExportFilm(Snapshot, path, {}, nullptr, clipSound));
    return path;
  }

  TTempDir Folder;
  std::string Clip;
  TFilmProject Film;
  TTrackSnapshot Snapshot;
  std::shared_ptr<const TClipSound> Sound;
};

// The clicks of a film's sound: where it differs from the track alone.
std::vector<int64_t> Differences(const std::vector<int16_t>& with, const std::vector<int16_t>& without) {
  std::vector<int64_t> frames;
  EXPECT_EQ(with.size(), without.size());
  for (size_t i = 0; i + 1 < std::min(with.size(), without.size()); i += 2)
    if (with[i] != without[i] || with[i + 1] != without[i + 1]) frames.push_back(static_cast<int64_t>(i / 2));
  return frames;
}

TEST_F(ClipSoundExport, FilmKeepsItAsASecondStreamInSync) {
  for (const char* ending : {".mkv", ".mp4", ".avi", ".mov"}) {
    const auto dropped = ReadSoundStreams(WriteFilm(std::string("dropped") + ending, {Sound, TClipSoundUse::Drop, 1.0}));
    const auto kept = ReadSoundStreams(WriteFilm(std::string("kept") + ending, {Sound, TClipSoundUse::Keep, 1.0}));
    ASSERT_EQ(dropped.size(), 1u) << ending;
    ASSERT_EQ(kept.size(), 2u) << ending;
    EXPECT_EQ(kept[0].Samples, dropped[0].Samples) << ending;  // the track stays the first stream, untouched
    EXPECT_EQ(kept[1].Samples.size(), kept[0].Samples.size()) << ending;
    EXPECT_EQ(SoundingFrames(kept[1].Samples), FlashSamples()) << ending;
    for (int64_t at : FlashSamples()) EXPECT_EQ(kept[1].Samples[2 * at], Click) << ending;
    EXPECT_EQ(kept[1].Title, "Clip sound") << ending;
  }
}

TEST_F(ClipSoundExport, FilmMixesItUnderTheTrackInSync) {
  const auto dropped = ReadSoundStreams(WriteFilm("dropped.mkv", {Sound, TClipSoundUse::Drop, 1.0}));
  const auto mixed = ReadSoundStreams(WriteFilm("mixed.mkv", {Sound, TClipSoundUse::Mix, 1.0}));
  ASSERT_EQ(mixed.size(), 1u);
  ASSERT_EQ(dropped.size(), 1u);
  // Wherever the sum does not saturate, the film is the track plus the click.
  EXPECT_EQ(Differences(mixed[0].Samples, dropped[0].Samples), FlashSamples());
  for (int64_t at : FlashSamples()) {
    const int expected = std::clamp(dropped[0].Samples[2 * at] + Click, -32768, 32767);
    EXPECT_EQ(mixed[0].Samples[2 * at], expected) << at;
  }
}

TEST_F(ClipSoundExport, FilmAtAGainMixesTheScaledClick) {
  const auto dropped = ReadSoundStreams(WriteFilm("dropped.mkv", {Sound, TClipSoundUse::Drop, 1.0}));
  const auto mixed = ReadSoundStreams(WriteFilm("quiet.mkv", {Sound, TClipSoundUse::Mix, ClipSoundGainFactor(-6.0)}));
  ASSERT_EQ(mixed.size(), 1u);
  const int64_t at = FlashSamples()[0];
  // 24000 x 10^(-6/20) = 24000 x 0.501187... = 12028.49..., rounded to 12028.
  EXPECT_EQ(mixed[0].Samples[2 * at] - dropped[0].Samples[2 * at], 12028);
}

TEST_F(ClipSoundExport, WavMixesItOnlyWhenAsked) {
  const std::string plain = Folder.Path("plain.wav"), mixed = Folder.Path("mixed.wav");
  ASSERT_TRUE(ExportTrack(Snapshot, plain));
  ASSERT_TRUE(ExportTrack(Snapshot, mixed, {}, nullptr, nullptr, {Sound, 1.0}));
  EXPECT_EQ(Differences(WavSamples(mixed), WavSamples(plain)), FlashSamples());
  const std::string again = Folder.Path("again.wav");
  ASSERT_TRUE(ExportTrack(Snapshot, again, {}, nullptr, nullptr, {}));
  EXPECT_EQ(ReadBytes(again), ReadBytes(plain));
}

TEST(ClipSoundNtsc, FilmOfA2997ClipKeepsItsClicksOnTheirFrames) {
  const TTempDir folder;
  const TSoundLayout layout{"Ntsc", ".mov", 0, 44100, 2, 0, 0, 0, {30000, 1001}};
  const std::string clip = WriteClickClip(folder, layout);
  const TFilmProject film = MakeFilmProject(folder, clip);
  const TTrackSnapshot snapshot = TakeTrackSnapshot(film.Project, film.FpsText, film.ClipPath);
  const std::string path = folder.Path("film.mov");
  ASSERT_TRUE(ExportFilm(snapshot, path, {}, nullptr, {OpenClipSound(clip), TClipSoundUse::Keep, 1.0}));
  const auto streams = ReadSoundStreams(path);
  ASSERT_EQ(streams.size(), 2u);
  // Frame f at f x 1001 / 30000 s, sample f x 1471.47: 4414.41, 16186.17, 29429.4 and 39729.69 for
  // frames 3, 11, 20 and 27, rounded.
  EXPECT_EQ(SoundingFrames(streams[1].Samples), std::vector<int64_t>({4414, 16186, 29429, 39730}));
}

// The report after Export > Wav measures what was written: with the clip sound mixed in, its click
// is the mix's peak, 20 log10(24000 / 32768) = -2.70 dBFS; without it the mix of no sounds is silent.
TEST(ClipSoundReport, TheLoudnessReportOfAWavMeasuresTheClipSoundMixedIn) {
  const TTempDir folder;
  const std::string clip = WriteClickClip(folder, {"Clicks", ".mkv"});
  TProject project;
  project.SetFrameCount(ClipFrames);
  const TTrackSnapshot snapshot = TakeTrackSnapshot(project, "25", clip);
  TLoudnessMeter alone, mixed;
  ASSERT_TRUE(ExportTrack(snapshot, folder.Path("alone.wav"), {}, nullptr, &alone));
  ASSERT_TRUE(ExportTrack(snapshot, folder.Path("mixed.wav"), {}, nullptr, &mixed, {OpenClipSound(clip), 1.0}));
  const double silent = alone.Finish().SamplePeakDbfs;
  EXPECT_TRUE(std::isinf(silent) && silent < 0) << silent;
  EXPECT_NEAR(mixed.Finish().SamplePeakDbfs, -2.70, 0.01);
}

TEST(ClipSoundAbsent, FilmOfAClipWithoutSoundIsTodaysFilm) {
  const TTempDir folder;
  clips::TClipPlan plan;
  plan.Frames = ClipFrames;
  const std::string clip = folder.Path("silent.mkv");
  ASSERT_EQ(clips::WriteClip(clip, plan), "");
  const TFilmProject film = MakeFilmProject(folder, clip);
  const TTrackSnapshot snapshot = TakeTrackSnapshot(film.Project, film.FpsText, film.ClipPath);
  // An AVI's bytes are the same at every writing (a Matroska file carries a random identity).
  const std::string before = folder.Path("before.avi"), after = folder.Path("after.avi");
  ASSERT_TRUE(ExportFilm(snapshot, before));
  for (TClipSoundUse use : {TClipSoundUse::Keep, TClipSoundUse::Mix}) {
    ASSERT_TRUE(ExportFilm(snapshot, after, {}, nullptr, {OpenClipSound(clip), use, 1.0}));
    EXPECT_EQ(ReadBytes(after), ReadBytes(before));
  }
}

} // namespace
