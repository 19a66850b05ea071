// Tests of loading unusual WAV files and sound files of other formats, against FFmpeg's own decode of the same file.
#include "AudioFixtures.h"
#include "SoundMaker.h"

#include "audio/Export.h"
#include "audio/Wave.h"
#include "audio/WaveConvert.h"
#include "model/Timeline.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::test;
using namespace korvane::sounds;
using ::testing::HasSubstr;

namespace {

std::vector<int16_t> LoadSamples(const std::string& path) {
  TMemoryStream buffer;
  TWaveFormatEx format;
  LoadWave(path, buffer, format);
  EXPECT_EQ(format, EngineWaveFormat()) << path;
  EXPECT_EQ(WaveSampleCount(path), int32_t(buffer.Size() / 4)) << path;
  return AsSamples(buffer.Bytes);
}

// What the engine holds for FFmpeg's decode of a file: worked out sample by sample at 44100 Hz,
// else the decoded samples through the engine's rate conversion.
std::vector<int16_t> EngineSamplesOf(const TDecodedSound& sound) {
  if (sound.Layout.SampleRate == EngineSampleRate) return ExpectedEngineSamples(sound);
  return AsSamples(ConvertToEngineFormat(sound.Samples.data(), sound.Samples.size(), sound.Layout, "reference"));
}

int MaxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int most = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

// A fixture encoded by FFmpeg. Lossless kinds must give exactly what FFmpeg's own decoder gives.
// Lossy ones are decoded the reproducible way, with FFmpeg's routines up to SSE2 only, which must
// match FFmpeg's decode that way exactly and its usual decode (the processor's best routines)
// within a few 16-bit steps.
struct TEncodedCase {
  const char* name;
  const char* extension;
  TSoundPlan plan;
  int64_t expectedFrames;       // in the engine format; -1 when the codec pads its last block
  int tolerance;                // 0 for lossless kinds
  TDecodeOptions reproducible;  // how the load decodes a lossy kind
  friend void PrintTo(const TEncodedCase& c, std::ostream* os) { *os << c.name; }
};

class EncodedSoundTest : public ::testing::TestWithParam<TEncodedCase> {
protected:
  TTempDir Dir;
};

TEST_P(EncodedSoundTest, DecodesAsFFmpegDoes) {
  const TEncodedCase& c = GetParam();
  const std::string path = Dir.Path(std::string("sound.") + c.extension);
  const std::string written = WriteSound(path, c.plan);
  ASSERT_EQ(written, "");
  const std::vector<int16_t> loaded = LoadSamples(path);
  const TDecodedSound reference = DecodeWithFFmpeg(path);
  ASSERT_EQ(reference.Error, "");
  ASSERT_EQ(reference.SourceChannels, c.plan.Channels);
  const std::vector<int16_t> expected = EngineSamplesOf(reference);
  if (c.expectedFrames >= 0) {
    EXPECT_EQ(loaded.size(), 2 * size_t(c.expectedFrames));
  }
  if (c.tolerance == 0) {
    EXPECT_EQ(loaded, expected);
  } else {
    ASSERT_EQ(loaded.size(), expected.size());
    EXPECT_LE(MaxDifference(loaded, expected), c.tolerance);
    const TDecodedSound same = DecodeWithFFmpeg(path, c.reproducible);
    ASSERT_EQ(same.Error, "");
    EXPECT_EQ(loaded, EngineSamplesOf(same));
  }
  EXPECT_EQ(LoadSamples(path), loaded) << "the same on every load";
}

TSoundPlan Plan(const char* codec, int rate, int channels, int64_t frames, const char* sampleFormat = "",
                int bits = 0) {
  TSoundPlan plan;
  plan.Codec = codec;
  plan.SampleRate = rate;
  plan.Channels = channels;
  plan.Frames = frames;
  plan.SampleFormat = sampleFormat;
  plan.BitsPerRawSample = bits;
  return plan;
}

const TDecodeOptions Baseline{"", true};

INSTANTIATE_TEST_SUITE_P(
    Kinds, EncodedSoundTest,
    ::testing::Values(
        TEncodedCase{"Flac16", "flac", Plan("flac", 44100, 2, 5000, "s16"), 5000, 0, {}},
        TEncodedCase{"Flac24", "flac", Plan("flac", 44100, 2, 5000, "s32", 24), 5000, 0, {}},
        TEncodedCase{"FlacMono", "flac", Plan("flac", 44100, 1, 3000, "s16"), 3000, 0, {}},
        TEncodedCase{"FlacSixChannelsKeepsTheFirstTwo", "flac", Plan("flac", 44100, 6, 3000, "s16"), 3000, 0, {}},
        TEncodedCase{"Flac48kResampled", "flac", Plan("flac", 48000, 2, 48000, "s16"), 44100, 0, {}},
        TEncodedCase{"MuLaw8kMono", "wav", Plan("pcm_mulaw", 8000, 1, 4000), 22050, 0, {}},
        TEncodedCase{"ALawStereo", "wav", Plan("pcm_alaw", 44100, 2, 4000), 4000, 0, {}},
        TEncodedCase{"ImaAdpcm", "wav", Plan("adpcm_ima_wav", 44100, 2, 5000), -1, 0, {}},
        TEncodedCase{"MsAdpcm22kMono", "wav", Plan("adpcm_ms", 22050, 1, 5000), -1, 0, {}},
        TEncodedCase{"Pcm64", "wav", Plan("pcm_s64le", 44100, 2, 3000), 3000, 0, {}},
        TEncodedCase{"Aiff16", "aiff", Plan("pcm_s16be", 44100, 2, 3000), 3000, 0, {}},
        TEncodedCase{"Aiff24", "aiff", Plan("pcm_s24be", 44100, 1, 3000), 3000, 0, {}},
        TEncodedCase{"AlacM4a", "m4a", Plan("alac", 44100, 2, 5000), 5000, 0, {}},
        TEncodedCase{"Mp3", "mp3", Plan("libmp3lame", 44100, 2, 20000), -1, 4, Baseline},
        TEncodedCase{"AacM4a", "m4a", Plan("aac", 44100, 2, 20000), -1, 4, Baseline},
        TEncodedCase{"Vorbis", "ogg", Plan("libvorbis", 44100, 2, 20000), -1, 4, Baseline},
        TEncodedCase{"Opus48kResampled", "opus", Plan("libopus", 48000, 2, 24000), -1, 4, Baseline}),
    [](const auto& info) { return std::string(info.param.name); });

// WAV files built by hand, whose layouts FFmpeg's encoders do not write. FFmpeg reads them all
// but RIFX, whose samples it takes for little-endian ones: a RIFX file must give what FFmpeg
// decodes from the same samples in a little-endian WAV file, its twin.
struct THandMadeCase {
  const char* name;
  TBytes file;
  size_t frames;
  TBytes twin;  // empty: FFmpeg decodes the file itself
  friend void PrintTo(const THandMadeCase& c, std::ostream* os) { *os << c.name; }
};

// Frame i of channel c of the signal as a whole number of bits, most significant bits in the top
// of its container, stored in order: the extremes first, then the signal.
TBytes IntegerSamples(int channels, size_t frames, int validBits, int containerBytes, bool bigEndian) {
  TBytes bytes;
  const int64_t top = validBits == 64 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << (validBits - 1)) - 1;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      int64_t v = i == 0 ? top : i == 1 ? -top - 1 : std::llround(Signal(c, int64_t(i), 44100) * double(top));
      if (validBits == 64 && i > 1) v = v ^ int64_t(i * 0x9E3779B97F4A7C15u >> 40);  // low bits that matter to rounding
      const uint64_t stored = uint64_t(v) << (8 * containerBytes - validBits);
      if (bigEndian)
        AppendBE(bytes, stored, containerBytes);
      else
        AppendLE(bytes, stored, containerBytes);
    }
  return bytes;
}

// 64-bit samples at exact halves of a 16-bit step and just above them: ties go to the even step.
TBytes Int64Ties() {
  TBytes bytes;
  const int64_t half = int64_t(1) << 47;
  for (int64_t step : {0, 1, 2, -1, -2, 32766, -32767})
    for (int64_t extra : {int64_t(0), int64_t(1), int64_t(4096), -int64_t(1)}) {
      AppendLE(bytes, uint64_t(step * (half * 2) + half + extra), 8);
      AppendLE(bytes, uint64_t(step * (half * 2) - half + extra), 8);
    }
  return bytes;
}

TBytes FloatSamples(int channels, size_t frames, bool doubles, bool bigEndian) {
  TBytes bytes;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const double v = i == 0 ? 1.0 : i == 1 ? -1.0 : Signal(c, int64_t(i), 44100);
      uint64_t bits;
      if (doubles) {
        std::memcpy(&bits, &v, 8);
      } else {
        const float f = static_cast<float>(v);
        uint32_t b32;
        std::memcpy(&b32, &f, 4);
        bits = b32;
      }
      if (bigEndian)
        AppendBE(bytes, bits, doubles ? 8 : 4);
      else
        AppendLE(bytes, bits, doubles ? 8 : 4);
    }
  return bytes;
}

TBytes EveryByte() {
  TBytes bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(uint8_t(i));
  return bytes;
}

class HandMadeWaveTest : public ::testing::TestWithParam<THandMadeCase> {
protected:
  TTempDir Dir;
};

TEST_P(HandMadeWaveTest, DecodesExactlyAsFFmpegDoes) {
  const std::string path = Dir.Path("hand.wav");
  WriteBytes(path, GetParam().file);
  const std::string twin = Dir.Path("twin.wav");
  WriteBytes(twin, GetParam().twin.empty() ? GetParam().file : GetParam().twin);
  const TDecodedSound reference = DecodeWithFFmpeg(twin);
  ASSERT_EQ(reference.Error, "");
  const std::vector<int16_t> loaded = LoadSamples(path);
  EXPECT_EQ(loaded.size(), 2 * GetParam().frames);
  EXPECT_EQ(loaded, ExpectedEngineSamples(reference));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HandMadeWaveTest,
    ::testing::Values(
        THandMadeCase{"RifxInt16Stereo", RifxWav(Fmt16BE(1, 2, 44100, 16), IntegerSamples(2, 300, 16, 2, true)), 300,
                      Wav(Fmt16(1, 2, 44100, 16), IntegerSamples(2, 300, 16, 2, false))},
        THandMadeCase{"RifxInt24Mono", RifxWav(Fmt16BE(1, 1, 44100, 24), IntegerSamples(1, 300, 24, 3, true)), 300,
                      Wav(Fmt16(1, 1, 44100, 24), IntegerSamples(1, 300, 24, 3, false))},
        THandMadeCase{"RifxInt32Stereo", RifxWav(Fmt16BE(1, 2, 44100, 32), IntegerSamples(2, 300, 32, 4, true)), 300,
                      Wav(Fmt16(1, 2, 44100, 32), IntegerSamples(2, 300, 32, 4, false))},
        THandMadeCase{"RifxInt64Mono", RifxWav(Fmt16BE(1, 1, 44100, 64), IntegerSamples(1, 300, 64, 8, true)), 300,
                      Wav(Fmt16(1, 1, 44100, 64), IntegerSamples(1, 300, 64, 8, false))},
        THandMadeCase{"RifxFloat32Stereo", RifxWav(Fmt16BE(3, 2, 44100, 32), FloatSamples(2, 300, false, true)), 300,
                      Wav(Fmt16(3, 2, 44100, 32), FloatSamples(2, 300, false, false))},
        THandMadeCase{"RifxFloat64Mono", RifxWav(Fmt16BE(3, 1, 44100, 64), FloatSamples(1, 300, true, true)), 300,
                      Wav(Fmt16(3, 1, 44100, 64), FloatSamples(1, 300, true, false))},
        THandMadeCase{"RifxUInt8Stereo", RifxWav(Fmt16BE(1, 2, 44100, 8), EveryByte()), 128,
                      Wav(Fmt16(1, 2, 44100, 8), EveryByte())},
        THandMadeCase{"TwelveBitsIn16", Wav(FmtContainer(2, 12, 2), IntegerSamples(2, 300, 12, 2, false)), 300, {}},
        THandMadeCase{"TwentyBitsIn24", Wav(FmtContainer(1, 20, 3), IntegerSamples(1, 300, 20, 3, false)), 300, {}},
        THandMadeCase{"FiveBitsIn8", Wav(FmtContainer(1, 5, 1), EveryByte()), 256, {}},
        THandMadeCase{"Int64Stereo", Wav(Fmt16(1, 2, 44100, 64), IntegerSamples(2, 300, 64, 8, false)), 300, {}},
        THandMadeCase{"Int64Ties", Wav(Fmt16(1, 2, 44100, 64), Int64Ties()), 28, {}},
        THandMadeCase{"MuLawEveryByte", Wav(Fmt16(7, 1, 44100, 8), EveryByte()), 256, {}},
        THandMadeCase{"ALawEveryByte", Wav(Fmt16(6, 2, 44100, 8), EveryByte()), 128, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class SoundFileTest : public ::testing::Test {
protected:
  TTempDir Dir;
};

// A container wider than the next whole byte (20 bits in 32): the block alignment tells, and the
// valid bits sit at the top of each container.
TEST_F(SoundFileTest, TwentyBitsInA32BitContainer) {
  TBytes data;
  for (int64_t v : {0x7FFFF, -0x80000, 0x18, 0x08, -0x18, 0x10})  // 20-bit values; 16 is one 16-bit step
    AppendLE(data, uint64_t(v) << 12, 4);
  const std::string path = Dir.Path("wide.wav");
  WriteBytes(path, Wav(FmtContainer(2, 20, 4), data));
  EXPECT_EQ(LoadSamples(path), (std::vector<int16_t>{32767, -32768, 2, 0, -2, 1}));
}

// A file that begins with neither "RIFF" nor "RIFX" is still read as WAV when its chunks are.
TEST_F(SoundFileTest, DamagedRiffTagStillReadsAsWav) {
  TBytes file = Wav(Fmt16(1, 2, 44100, 16), Samples16({1, -2, 3, -4}));
  std::memcpy(file.data(), "JUNK", 4);
  const std::string path = Dir.Path("junk.wav");
  WriteBytes(path, file);
  EXPECT_EQ(LoadSamples(path), (std::vector<int16_t>{1, -2, 3, -4}));
}

TEST_F(SoundFileTest, UndecodableFilesNameTheFileAndChangeNothing) {
  const std::string text = Dir.Path("notes.txt");
  WriteBytes(text, TBytes{'h', 'e', 'l', 'l', 'o', ' ', 't', 'h', 'e', 'r', 'e', '\n'});
  const std::string image = Dir.Path("picture.pgm");
  WriteBytes(image, TBytes{'P', '5', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 0});
  const std::string unknownTag = Dir.Path("odd.wav");
  WriteBytes(unknownTag, Wav(Fmt16(0x2222, 2, 44100, 16), Samples16({1, 2, 3, 4})));
  const std::string emptyFlac = Dir.Path("empty.flac");
  WriteBytes(emptyFlac, TBytes{'f', 'L', 'a', 'C', 0x80, 0, 0, 34});
  struct Case { std::string path; std::vector<std::string> words; } cases[] = {
      {text, {"it is not a WAV file (it has no \"fmt \" chunk", "FFmpeg cannot read it (invalid data"}},
      {image, {"it holds no sound"}},
      {unknownTag, {"format tag 8738", "could not be decoded"}},
      {emptyFlac, {"FFmpeg cannot read it"}}};
  for (const Case& c : cases) {
    TMemoryStream buffer;
    buffer.Bytes = {9, 9};
    TWaveFormatEx format;
    format.cbSize = 77;
    const std::string message = ErrorOf([&] { LoadWave(c.path, buffer, format); });
    EXPECT_EQ(message.rfind("Cannot load \"" + c.path + "\": ", 0), 0u) << message;
    for (const std::string& words : c.words) EXPECT_THAT(message, HasSubstr(words)) << c.path;
    EXPECT_EQ(buffer.Bytes, (TBytes{9, 9})) << c.path;
    EXPECT_EQ(format.cbSize, 77) << c.path;
    EXPECT_EQ(ErrorOf([&] { WaveSampleCount(c.path); }), message);
  }
}

// A sound may be a playlist FFmpeg reads, but FFmpeg may open local files only: a project from
// elsewhere must not make the editor fetch from the network (FFmpeg's own rule for playlists read
// from files says so too). A listener on this machine's loopback stands for the server named.
TEST_F(SoundFileTest, PlaylistsReachNoNetwork) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string playlist = Dir.Path("list.m3u8");
  const std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:" +
                           std::to_string(ntohs(address.sin_port)) + "/a.ts\n#EXT-X-ENDLIST\n";
  WriteBytes(playlist, TBytes(text.begin(), text.end()));

  std::future<std::string> load = std::async(std::launch::async, [&] {
    TMemoryStream buffer;
    TWaveFormatEx format;
    return ErrorOf([&] { LoadWave(playlist, buffer, format); });
  });
  // Until the load ends, or a connection comes, which ends it by being closed at once.
  bool connected = false;
  while (load.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 20) > 0) {
      connected = true;
      const int connection = ::accept(listener, nullptr, nullptr);
      if (connection >= 0) ::close(connection);
    }
  }
  ::close(listener);
  EXPECT_FALSE(connected);
  EXPECT_EQ(load.get().rfind("Cannot load \"" + playlist + "\": ", 0), 0u);
}

// A relative name with a colon names a file, not one of FFmpeg's protocols.
TEST_F(SoundFileTest, ColonInARelativeNameIsAFileName) {
  ASSERT_EQ(WriteSound(Dir.Path("take:2.flac"), Plan("flac", 44100, 1, 100, "s16")), "");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(Dir.Path(""));
  std::vector<int16_t> samples;
  const std::string error = ErrorOf([&] { samples = LoadSamples("take:2.flac"); });
  std::filesystem::current_path(before);
  EXPECT_EQ(error, "");
  EXPECT_EQ(samples.size(), 200u);
}

// A placement of a decoded sound starts on its exact sample of the exported track: the track
// holds the sound's engine samples from round(frame * 44100 / fps) - hot spot on, silence before.
TEST_F(SoundFileTest, PlacementsOfDecodedSoundsLandOnTheirStartSample) {
  struct Case { const char* name; TSoundPlan plan; int32_t frame; int32_t hotSpot; } cases[] = {
      {"a.flac", Plan("flac", 48000, 2, 4800, "s16"), 3, 0},
      {"b.mp3", Plan("libmp3lame", 44100, 1, 4000), 7, 100},
      {"c.wav", Plan("pcm_mulaw", 8000, 1, 800), 11, 37}};
  const std::string out = Dir.Path("track.wav");
  for (const Case& c : cases) {
    const std::string path = Dir.Path(c.name);
    ASSERT_EQ(WriteSound(path, c.plan), "") << c.name;
    TProject project;
    THotkey hotkey;
    hotkey.Key = 'a';
    hotkey.FileName = path;
    hotkey.HotSpot = c.hotSpot;
    hotkey.Length = WaveSampleCount(path);
    project.Hotkeys.push_back(hotkey);
    project.SetFrameCount(30);
    PlaceHotkey(project, c.frame, 'a', "30");
    ExportWav(project, "30", out);
    const TBytes file = ReadBytes(out);
    ASSERT_GT(file.size(), 46u);
    const std::vector<int16_t> track = AsSamples(TBytes(file.begin() + 46, file.end()));
    const std::vector<int16_t> sound = LoadSamples(path);
    ASSERT_EQ(int32_t(sound.size() / 2), hotkey.Length);
    const size_t start = 2 * size_t(c.frame * 1470 - c.hotSpot);  // 44100 / 30 = 1470 frames a frame
    ASSERT_GE(track.size(), start + sound.size()) << c.name;
    EXPECT_TRUE(std::all_of(track.begin(), track.begin() + start, [](int16_t s) { return s == 0; })) << c.name;
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), track.begin() + start)) << c.name;
    EXPECT_NE(sound[0], 0) << c.name << ": a silent start would hide a shift";
  }
}

} // namespace
