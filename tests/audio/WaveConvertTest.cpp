// Tests of the conversion of other PCM and floating-point sounds to the engine format by LoadWave.
#include "AudioFixtures.h"

#include "audio/Wave.h"
#include "audio/WaveConvert.h"
#include "model/Numbers.h"

#include <gmock/gmock.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <numbers>

using namespace korvane;
using namespace korvane::test;
using ::testing::HasSubstr;

namespace {

template <typename T>
TBytes Raw(std::initializer_list<T> values) {
  TBytes bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

TBytes Int24(std::initializer_list<int32_t> values) {
  TBytes bytes;
  for (int32_t v : values) AppendLE(bytes, uint32_t(v), 3);
  return bytes;
}

// Three-channel PCM of validBits valid bits at the top of containers of containerBytes bytes. Each
// frame is given in half 16-bit steps and a number of the lowest valid bit's units, which ride on
// them: the first two channels are (1.5, 2.5), (-1.5, -2.5), (2.5 + a unit, -2.5 - a unit),
// (0.5, 1.5 - a unit) steps, then the largest and the smallest value; the third channel is
// always 100.5 steps, and never heard.
TBytes WidePcmOfThreeChannels(int validBits, int containerBytes) {
  const int64_t half = int64_t(1) << (validBits - 17);
  const int64_t largest = (int64_t(1) << (validBits - 1)) - 1;
  const int64_t frames[][2] = {{3 * half, 5 * half}, {-3 * half, -5 * half}, {5 * half + 1, -5 * half - 1},
                               {half, 3 * half - 1}, {largest, -largest - 1}};
  TBytes bytes;
  for (const auto& frame : frames)
    for (const int64_t v : {frame[0], frame[1], 201 * half})
      AppendLE(bytes, uint64_t(v) << (8 * containerBytes - validBits), containerBytes);
  return bytes;
}

// What WidePcmOfThreeChannels gives in the engine: halves to the even step, a unit above a half to
// the step above, the largest value (just below 32768 steps) saturated.
const std::vector<int16_t> WidePcmSamples = {2, 2, -2, -2, 3, -3, 0, 1, 32767, -32768};

class WaveConvertTest : public ::testing::Test {
protected:
  TTempDir Dir;
  // Loads fmt + data as a file; returns the samples and the record.
  std::vector<int16_t> Load(const TBytes& fmt, const TBytes& data, TWaveFormatEx* format = nullptr) {
    const std::string path = Dir.Path("in.wav");
    WriteBytes(path, Wav(fmt, data));
    TMemoryStream buffer;
    TWaveFormatEx f;
    LoadWave(path, buffer, f);
    if (format) *format = f;
    EXPECT_EQ(WaveSampleCount(path), int32_t(buffer.Size() / 4));
    return AsSamples(buffer.Bytes);
  }
};

struct TConvertCase {
  const char* name;
  TBytes fmt;
  TBytes data;
  std::vector<int16_t> expected;  // interleaved stereo
};

class ConvertSameRateTest : public WaveConvertTest, public ::testing::WithParamInterface<TConvertCase> {};

TEST_P(ConvertSameRateTest, GivesEngineSamples) {
  TWaveFormatEx format;
  EXPECT_EQ(Load(GetParam().fmt, GetParam().data, &format), GetParam().expected);
  EXPECT_EQ(format, EngineWaveFormat());
}

const double Nan = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConvertSameRateTest,
    ::testing::Values(
        TConvertCase{"UInt8Mono", Fmt16(1, 1, 44100, 8), {0, 128, 255, 129},
                     {-32768, -32768, 0, 0, 32512, 32512, 256, 256}},
        TConvertCase{"Int16Mono", Fmt16(1, 1, 44100, 16), Samples16({-32768, 5, 32767}),
                     {-32768, -32768, 5, 5, 32767, 32767}},
        // 24-bit values / 256: 1.5 -> 2, 2.5 -> 2, -1.5 -> -2; the largest rounds to 32768 and saturates.
        TConvertCase{"Int24Stereo", Fmt16(1, 2, 44100, 24), Int24({384, 640, -384, 0x7fffff, -0x800000, 256}),
                     {2, 2, -2, 32767, -32768, 1}},
        TConvertCase{"Int32Stereo", Fmt16(1, 2, 44100, 32),
                     Raw<int32_t>({98304, 163840, std::numeric_limits<int32_t>::max(),
                                   std::numeric_limits<int32_t>::min()}),
                     {2, 2, 32767, -32768}},
        TConvertCase{"Float32Stereo", Fmt16(3, 2, 44100, 32),
                     Raw<float>({0.5f, -0.5f, 1.0f, -1.0f, 2.0f, 1.5f / 32768, 2.5f / 32768, -1.5f / 32768,
                                 float(Nan), float(-Inf)}),
                     {16384, -16384, 32767, -32768, 32767, 2, 2, -2, 0, -32768}},
        TConvertCase{"Float64Mono", Fmt16(3, 1, 44100, 64), Raw<double>({0.25, 1.5 / 32768, Nan, Inf}),
                     {8192, 8192, 2, 2, 0, 0, 32767, 32767}},
        TConvertCase{"FourChannelsKeepTheFirstTwo", Fmt16(1, 4, 44100, 16), Samples16({1, 2, 3, 4, 5, 6, 7, 8}),
                     {1, 2, 5, 6}},
        TConvertCase{"PartialLastFrameDropped", Fmt16(1, 1, 44100, 16), TBytes{1, 0, 2, 0, 3}, {1, 1, 2, 2}},
        TConvertCase{"ExtensibleFloat", FmtExtensible(3, 2, 44100, 32), Raw<float>({0.5f, 0.25f}), {16384, 8192}},
        TConvertCase{"ExtensibleInt24", FmtExtensible(1, 2, 44100, 24), Int24({256, -512}), {1, -2}},
        TConvertCase{"ExtensibleInt16Mono", FmtExtensible(1, 1, 44100, 16), Samples16({7}), {7, 7}},
        TConvertCase{"PcmStereo8Bit", Fmt16(1, 2, 44100, 8), {0x80, 0x81}, {0, 256}},
        // 64-bit values / 2^48: 1.5 -> 2, 2.5 -> 2, just above 2.5 -> 3, the largest saturates.
        TConvertCase{"Int64Stereo", Fmt16(1, 2, 44100, 64),
                     Raw<int64_t>({int64_t(3) << 47, int64_t(5) << 47, (int64_t(5) << 47) + 1,
                                   std::numeric_limits<int64_t>::max()}),
                     {2, 2, 3, 32767}},
        // Five to seven bytes a sample, as the block alignment of three channels says (15, 18, 21),
        // and 36 bits in six bytes; the bits past 53 that a double cannot hold still round.
        TConvertCase{"ThirtySixBitsInFiveBytes", FmtContainer(3, 36, 5), WidePcmOfThreeChannels(36, 5), WidePcmSamples},
        TConvertCase{"FortyFiveBitsInSixBytes", FmtContainer(3, 45, 6), WidePcmOfThreeChannels(45, 6), WidePcmSamples},
        TConvertCase{"FiftyThreeBitsInSevenBytes", FmtContainer(3, 53, 7), WidePcmOfThreeChannels(53, 7), WidePcmSamples},
        TConvertCase{"FortyBitsInFiveBytes", FmtContainer(3, 40, 5), WidePcmOfThreeChannels(40, 5), WidePcmSamples},
        TConvertCase{"FiftySixBitsInSevenBytes", FmtContainer(3, 56, 7), WidePcmOfThreeChannels(56, 7), WidePcmSamples},
        TConvertCase{"ThirtySixBitsInSixBytes", FmtContainer(3, 36, 6), WidePcmOfThreeChannels(36, 6), WidePcmSamples},
        // G.711: the loudest codes, the quietest and zero.
        TConvertCase{"MuLaw", Fmt16(7, 1, 44100, 8), {0x00, 0x80, 0x7F, 0xFF, 0x70},
                     {-32124, -32124, 32124, 32124, 0, 0, 0, 0, -120, -120}},
        TConvertCase{"ALaw", Fmt16(6, 2, 44100, 8), {0xAA, 0x2A, 0xD5, 0x55}, {32256, -32256, 8, -8}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TRefusal {
  const char* name;
  TBytes fmt;
  const char* why;
};

class RefusedFormatTest : public WaveConvertTest, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(RefusedFormatTest, NamesTheFileAndTheReason) {
  const std::string path = Dir.Path("odd.wav");
  WriteBytes(path, Wav(GetParam().fmt, Samples16({1, 2, 3, 4})));
  TMemoryStream buffer;
  buffer.Bytes = {9, 9};
  TWaveFormatEx format;
  const std::string message = ErrorOf([&] { LoadWave(path, buffer, format); });
  EXPECT_THAT(message, HasSubstr("\"" + path + "\""));
  EXPECT_THAT(message, HasSubstr(GetParam().why));
  EXPECT_EQ(buffer.Bytes, (TBytes{9, 9}));
  EXPECT_THAT(ErrorOf([&] { WaveSampleCount(path); }), HasSubstr(GetParam().why));
}

TBytes ShortExtensible() {
  TBytes fmt = FmtExtensible(1, 2, 44100, 16);
  fmt.resize(30);
  return fmt;
}

TBytes UnknownGuid() {
  TBytes fmt = FmtExtensible(1, 2, 44100, 16);
  fmt[39] ^= 1;
  return fmt;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFormatTest,
    ::testing::Values(TRefusal{"Mp3", Fmt16(0x55, 2, 44100, 0), "format tag 85"},
                      TRefusal{"Adpcm", Fmt16(2, 2, 44100, 4), "format tag 2"},
                      TRefusal{"ExtensibleCompressed", FmtExtensible(2, 2, 44100, 16), "format tag 2"},
                      TRefusal{"ExtensibleTooShort", ShortExtensible(), "no known subformat"},
                      TRefusal{"ExtensibleUnknownGuid", UnknownGuid(), "no known subformat"},
                      TRefusal{"ZeroBits", Fmt16(1, 2, 44100, 0), "0-bit PCM"},
                      TRefusal{"WiderThan64Bits", Fmt16(1, 1, 44100, 65), "65-bit PCM"},
                      TRefusal{"HalfFloat", Fmt16(3, 2, 44100, 16), "16-bit floating-point"},
                      TRefusal{"NoChannels", Fmt16(1, 0, 44100, 16), "no channels"},
                      TRefusal{"TooManyChannels", Fmt16(1, 300, 44100, 16), "300 channels"},
                      TRefusal{"NoRate", Fmt16(1, 2, 0, 16), "sample rate of 0 Hz"},
                      TRefusal{"RateTooLow", Fmt16(1, 2, 999, 16), "sample rate of 999 Hz"},
                      TRefusal{"RateTooHigh", Fmt16(1, 2, 4000000, 16), "sample rate of 4000000 Hz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveConvertTest, RefusesASoundThatWouldGrowPastTheLimit) {
  // 8-bit mono at the lowest rate grows 176-fold: 12.2 million bytes would need over 2 GB.
  const TBytes data(MaxConvertedBytes / 4 * MinSampleRate / EngineSampleRate + 1, 0x80);
  EXPECT_THAT(ErrorOf([&] { Load(Fmt16(1, 1, MinSampleRate, 8), data); }), HasSubstr("more than 2 GB"));
}

// A sine of frequency hz, amplitude 16384, as 16-bit mono at rate.
TBytes Sine(uint32_t rate, size_t frames, double hz) {
  TBytes bytes;
  for (size_t i = 0; i < frames; ++i)
    AppendLE(bytes, uint16_t(int16_t(std::lround(16384 * std::sin(2 * std::numbers::pi * hz * i / rate)))), 2);
  return bytes;
}

struct TRateCase {
  uint32_t rate;
  size_t frames;
  size_t expectedFrames;
};

class ResampleTest : public WaveConvertTest, public ::testing::WithParamInterface<TRateCase> {};

TEST_P(ResampleTest, KeepsLengthPitchAndLevelAndIsRepeatable) {
  const TRateCase& c = GetParam();
  const TBytes data = Sine(c.rate, c.frames, 1000);
  TWaveFormatEx format;
  const std::vector<int16_t> out = Load(Fmt16(1, 1, c.rate, 16), data, &format);
  EXPECT_EQ(format, EngineWaveFormat());
  ASSERT_EQ(out.size(), 2 * c.expectedFrames);
  EXPECT_EQ(Load(Fmt16(1, 1, c.rate, 16), data), out);

  // Away from the ends: both channels alike, the peak level kept, 1000 periods a second.
  int peak = 0;
  size_t crossings = 0;
  const size_t from = c.expectedFrames / 10, to = c.expectedFrames - c.expectedFrames / 10;
  for (size_t i = from; i < to; ++i) {
    ASSERT_EQ(out[2 * i], out[2 * i + 1]);
    peak = std::max(peak, std::abs(int(out[2 * i])));
    if ((out[2 * i] < 0) != (out[2 * i + 2] < 0)) ++crossings;
  }
  EXPECT_NEAR(peak, 16384, 16384 * 0.01);
  const double seconds = double(to - from) / 44100;
  EXPECT_NEAR(double(crossings), 2000 * seconds, 3);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleTest,
                         ::testing::Values(TRateCase{48000, 48000, 44100}, TRateCase{22050, 11025, 22050},
                                           TRateCase{8000, 4000, 22050}, TRateCase{96000, 9600, 4410}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

TEST(ConvertToEngineFormat, StereoInputKeepsChannelsApartWhenResampled) {
  TBytes data;
  for (int i = 0; i < 4800; ++i) Append(data, Samples16({10000, -10000}));
  TSampleLayout layout;
  layout.SampleRate = 48000;
  const std::vector<int16_t> out = AsSamples(ConvertToEngineFormat(data.data(), data.size(), layout, "x.wav"));
  ASSERT_EQ(out.size(), 2u * 4410);
  EXPECT_EQ(out[2 * 2205], 10000);
  EXPECT_EQ(out[2 * 2205 + 1], -10000);
}

// Every whole, quarter and half value of the sample range: wholes stay, quarters go to the nearer
// whole, halves to the even neighbour; beyond the range the nearer end.
TEST(SaturateToSample, RoundsHalvesToEvenAndSaturates) {
  for (int64_t n = -32770; n <= 32769; ++n) {
    const auto clamp = [](int64_t v) { return std::clamp<int64_t>(v, -32768, 32767); };
    const int64_t evenNeighbour = n % 2 == 0 ? n : n + 1;
    ASSERT_EQ(SaturateToSample(double(n)), clamp(n)) << n;
    ASSERT_EQ(SaturateToSample(n + 0.25), clamp(n)) << n << ".25";
    ASSERT_EQ(SaturateToSample(n + 0.5), clamp(evenNeighbour)) << n << ".5";
    ASSERT_EQ(SaturateToSample(n + 0.75), clamp(n + 1)) << n << ".75";
  }
  const struct {
    double in;
    int16_t out;
  } cases[] = {
      {0.5, 0},
      {-0.5, 0},
      {1.5, 2},
      {-2.5, -2},
      {0.49999999999999994, 0},   // the largest double below a half
      {-0.49999999999999994, 0},
      {0.5000000000000001, 1},    // the smallest double above a half
      {2.5000000000000004, 3},
      {32766.5, 32766},
      {32767.5, 32767},
      {-32767.5, -32768},
      {-32768.5, -32768},
      {1e300, 32767},
      {-1e300, -32768},
      {std::numeric_limits<double>::infinity(), 32767},
      {-std::numeric_limits<double>::infinity(), -32768},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SaturateToSample(c.in), c.out) << c.in;
}

// Decoders hand over their samples in blocks of their own sizes: any cutting must give the same
// samples as converting the sound whole, also across the resampler's own blocks.
TEST(TEngineConverter, BlocksOfAnySizeGiveTheWholeConversion) {
  TBytes data;
  for (int64_t i = 0; i < 40000; ++i)
    Append(data, Samples16({int((i * 7919) % 30000 - 15000), int((i * 104729) % 20000 - 10000)}));
  for (uint32_t rate : {44100u, 48000u, 22050u}) {
    TSampleLayout layout;
    layout.SampleRate = rate;
    const std::vector<uint8_t> whole = ConvertToEngineFormat(data.data(), data.size(), layout, "x.wav");
    for (size_t block : {size_t(1), size_t(1000), size_t(16383), size_t(16385), size_t(40000)}) {
      std::vector<uint8_t> out;
      TEngineConverter converter(layout, "x.wav", out);
      for (size_t first = 0; first < 40000; first += block)
        converter.Append(data.data() + 4 * first, std::min(block, 40000 - first));
      converter.Finish();
      EXPECT_EQ(out, whole) << rate << " Hz in blocks of " << block;
    }
    // Blocks that grow and shrink again, as a decoder's may: the resampler's room grows with them.
    std::vector<uint8_t> out;
    TEngineConverter converter(layout, "x.wav", out);
    size_t first = 0;
    for (size_t block : {size_t(3), size_t(700), size_t(5), size_t(16384), size_t(2), size_t(20000)}) {
      converter.Append(data.data() + 4 * first, std::min(block, 40000 - first));
      first += std::min(block, 40000 - first);
    }
    converter.Append(data.data() + 4 * first, 40000 - first);
    converter.Finish();
    EXPECT_EQ(out, whole) << rate << " Hz in blocks of changing sizes";
  }
}

// Room for what a header states is taken a few seconds at first, and the rest once the sound
// gets that far: a short sound whose header claims an hour takes no large block, and a long
// one is moved once, not at every doubling.
TEST(TEngineConverter, ReservesWhatAHeaderStatesOnceTheSoundGrowsPastAFewSeconds) {
  const TSampleLayout layout;  // the engine's own: bytes go out as they come in
  TBytes block;
  for (int i = 0; i < 4096; ++i) Append(block, Samples16({i, -i}));

  std::vector<uint8_t> shortSound;
  TEngineConverter liar(layout, "x.wav", shortSound);
  liar.Reserve(uint64_t(3600) * 44100);
  liar.Append(block.data(), 4096);
  liar.Finish();
  EXPECT_EQ(shortSound, block);
  EXPECT_LE(shortSound.capacity(), size_t(1) << 20);

  // 60 seconds, stated and given: 10,584,000 bytes.
  constexpr size_t Frames = 60 * 44100;
  std::vector<uint8_t> longSound;
  TEngineConverter honest(layout, "x.wav", longSound);
  honest.Reserve(Frames);
  int moves = 0;
  const uint8_t* at = nullptr;
  for (size_t first = 0; first < Frames; first += 4096) {
    const size_t count = std::min<size_t>(4096, Frames - first);
    honest.Append(block.data(), count);
    if (at && longSound.data() != at) ++moves;
    at = longSound.data();
  }
  honest.Finish();
  // 645 whole blocks, then the first 4080 frames of one more.
  ASSERT_EQ(longSound.size(), Frames * 4);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), longSound.begin()));
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + 4080 * 4, longSound.end() - 4080 * 4));
  EXPECT_LE(moves, 1);
  EXPECT_GE(longSound.capacity(), Frames * 4);
}

// The resampler's output goes through the block version: it must agree with SaturateToSample on
// every half and whole value, beyond the range, and on NaN and infinities, in and after its
// blocks of eight.
TEST(SaturateToSample, BlocksAgreeWithTheSingleSample) {
  std::vector<float> values;
  for (int twice = -2 * 32768 - 6; twice <= 2 * 32767 + 6; ++twice) values.push_back(float(twice / 2.0));
  for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.49999997f, -0.49999997f, -0.0f,
                  std::nextafter(32767.5f, 0.0f), std::nextafter(-32768.5f, 0.0f), 2147483648.0f, -2147483904.0f})
    values.push_back(v);
  std::vector<uint8_t> out(values.size() * 2);
  SaturateToSamples(values.data(), values.size(), out.data());
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(int16_t(out[2 * i] | out[2 * i + 1] << 8), SaturateToSample(values[i])) << values[i] << " at " << i;
}

TEST(ConvertToEngineFormat, EmptyDataGivesEmptyBuffer) {
  TSampleLayout layout;
  layout.SampleRate = 22050;
  const uint8_t none = 0;
  EXPECT_TRUE(ConvertToEngineFormat(&none, 0, layout, "x.wav").empty());
  EXPECT_TRUE(ConvertToEngineFormat(&none, 1, layout, "x.wav").empty());
}

} // namespace
