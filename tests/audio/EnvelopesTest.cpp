// Tests of envelope evaluation and of rendering volume and pan envelopes onto a stereo buffer.
#include "AudioFixtures.h"

#include "audio/Envelopes.h"
#include "model/Numbers.h"

#include <cmath>
#include <limits>
#include <random>

using namespace korvane;
using namespace korvane::test;

namespace {

// One point of an envelope's curve. The expected value is 1 wherever no segment covers x: with no
// points, with a single point even at its own X, and before the first or after the last point.
struct TValueCase {
  TEnvelope envelope;
  double x;
  double expected;
};

class EnvelopeValueTest : public ::testing::TestWithParam<TValueCase> {};

TEST_P(EnvelopeValueTest, Evaluates) {
  // The doubles are compared exactly, with no tolerance, so a new case needs a result that
  // interpolation reaches without rounding error.
  EXPECT_EQ(EnvelopeValue(GetParam().envelope, GetParam().x), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvelopeValueTest,
    ::testing::Values(TValueCase{{}, 0.5, 1}, TValueCase{{{0.5, 7}}, 0.5, 1},
                      TValueCase{{{0, 0}, {1, 2}}, 0.25, 0.5}, TValueCase{{{0, 0}, {1, 2}}, 0, 0},
                      TValueCase{{{0, 0}, {1, 2}}, 1, 1}, TValueCase{{{0, 0}, {1, 2}}, 1.5, 1},
                      TValueCase{{{0, 0}, {1, 2}}, -0.1, 1},
                      TValueCase{{{0, 1}, {0.5, 0}, {1, 1}}, 0.5, 0}, TValueCase{{{0, 1}, {0.5, 0}, {1, 1}}, 0.75, 0.5},
                      TValueCase{{{0.2, 3}, {0.8, 3}}, 0.1, 1}, TValueCase{{{0.2, 3}, {0.8, 3}}, 0.9, 1},
                      TValueCase{{{0.2, 3}, {0.8, 3}}, 0.5, 3},
                      // A segment that does not rise in X covers nothing; later segments win overlaps.
                      TValueCase{{{0.5, 9}, {0.5, 4}, {1, 4}}, 0.5, 4}, TValueCase{{{0.6, 9}, {0.2, 4}}, 0.4, 1},
                      TValueCase{{{0, 0}, {1, 1}, {0, 5}, {1, 5}}, 0.5, 5},
                      // A step: x on the inner point takes the later segment.
                      TValueCase{{{0, 1}, {0.5, 1}, {0.5, 3}, {1, 3}}, 0.5, 3},
                      TValueCase{{{0, 1}, {0.5, 1}, {0.5, 3}, {1, 3}}, 0.49, 1}));

TWaveFormatEx Stereo() {
  TWaveFormatEx f;
  f.wFormatTag = 1;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.wBitsPerSample = 16;
  return f;
}

// An envelope whose flag is off must have no effect, so some cases pass one that would change the
// result if it were applied.
struct TApplyCase {
  const char* name;
  std::vector<int> samples;  // interleaved left, right
  TEnvelope volume;
  TEnvelope pan;
  bool volumeOn;
  bool panOn;
  std::vector<int> expected;
};

class ApplyEnvelopesTest : public ::testing::TestWithParam<TApplyCase> {};

// Each value goes through int16_t first so that a negative one keeps its 16-bit pattern: -5 is
// appended as 0xFFFB. Expected values must already be saturated, as one outside the 16-bit range
// would wrap here.
TBytes ToBytes(const std::vector<int>& samples) {
  TBytes bytes;
  for (int s : samples) AppendLE(bytes, uint16_t(int16_t(s)), 2);
  return bytes;
}

TEST_P(ApplyEnvelopesTest, Renders) {
  const TApplyCase& c = GetParam();
  TMemoryStream buffer;
  buffer.Bytes = ToBytes(c.samples);
  // Rendering happens in place. Comparing the whole buffer afterwards also checks that its length
  // did not change.
  ApplyEnvelopes(buffer, Stereo(), c.volume, c.pan, c.volumeOn, c.panOn);
  EXPECT_EQ(buffer.Bytes, ToBytes(c.expected));
}

// These constant envelopes run to X = 2 because a segment excludes its right end and positions in
// the buffer stay below 1, so every frame is covered.
const TEnvelope Half{{0, 0.5}, {2, 0.5}};
const TEnvelope Zero{{0, 0}, {2, 0}};
const TEnvelope Two{{0, 2}, {2, 2}};
const TEnvelope Three{{0, 3}, {2, 3}};
// One NaN end makes every value interpolated along the segment NaN.
const TEnvelope NotANumber{{0, std::numeric_limits<double>::quiet_NaN()}, {2, 1}};
// 1 up to the middle, 3 from there on: on a 400-byte buffer frame 50 lies exactly on the step (t = 0.5).
const TEnvelope Step{{0, 1}, {0.5, 1}, {0.5, 3}, {1, 3}};

// count frames of left, right.
std::vector<int> Frames(int count, int left, int right) {
  std::vector<int> samples;
  for (int k = 0; k < count; ++k) samples.insert(samples.end(), {left, right});
  return samples;
}

// Joins the two lists end to end; it does not add sample by sample.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The left sample is multiplied by volume * pan and the right by volume * (2 - pan), then rounded
// with ties to even and saturated. At volume 0.5, 1001 gives 500.5 and so 500, while 1003 gives
// 501.5 and so 502. At pan 2, a left 20000 becomes 40000 and is held at 32767. The name becomes
// part of the test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyEnvelopesTest,
    ::testing::Values(
        TApplyCase{"VolumeHalfTiesToEven", {1000, 1001, 1003, -1001}, Half, Zero, true, false, {500, 500, 502, -500}},
        TApplyCase{"PanZeroSilencesLeftDoublesRight", {20000, 20000, -5, 100}, {}, Zero, false, true,
                   {0, 32767, 0, 200}},
        TApplyCase{"PanTwoDoublesLeftSilencesRight", {20000, 20000, -100, 7}, {}, Two, false, true,
                   {32767, 0, -200, 0}},
        TApplyCase{"VolumeThreeSaturatesLow", {-12000, 5}, Three, {}, true, false, {-32768, 15}},
        TApplyCase{"BothOffLeavesTheBuffer", {1, -2, 3, -4}, Zero, Zero, false, false, {1, -2, 3, -4}},
        TApplyCase{"VolumeAndPanMultiply", {1000, 1000}, Half, Zero, true, true, {0, 1000}},
        TApplyCase{"NotANumberSilences", {1000, -1000}, NotANumber, {}, true, false, {0, 0}},
        TApplyCase{"EmptyStaysEmpty", {}, Half, Half, true, true, {}},
        // Frames 0..49 (t below 0.5) get 1, frames 50..99 get 3; pan 3 gives the right channel 2 - 3 = -1.
        TApplyCase{"VolumeStepOnAFrameTakesTheLaterSegment", Frames(100, 1000, 1000), Step, {}, true, false,
                   Frames(50, 1000, 1000) + Frames(50, 3000, 3000)},
        TApplyCase{"PanStepOnAFrameTakesTheLaterSegment", Frames(100, 1000, 1000), {}, Step, false, true,
                   Frames(50, 1000, 1000) + Frames(50, 3000, -1000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplyEnvelopesFrames, PositionIsTheFramesBytePositionOverTheSize) {
  // Volume rising 0 -> 100 over the sound makes each left sample of 1 show 100 * t.
  TMemoryStream buffer;
  buffer.Bytes = ToBytes(std::vector<int>(200, 1));
  ApplyEnvelopes(buffer, Stereo(), {{0, 0}, {1, 100}}, {}, true, false);
  // Stops the test here if the size is wrong, since the loop below indexes 100 frames without
  // checking.
  ASSERT_EQ(buffer.Size(), 400u);
  const std::vector<int16_t> out = AsSamples(buffer.Bytes);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(out[2 * k], RoundTiesEven(100 * (4.0 * k / 400))) << k;
  // A literal value, independent of the formula above: frame 50 starts at byte 200 of 400.
  // Dividing by the last frame's index, 99, would give 50.5 and round to 51.
  EXPECT_EQ(out[2 * 50], 50);
}

TEST(ApplyEnvelopesFrames, BytesAfterTheLastWholeFrameStay) {
  TMemoryStream buffer;
  // Nine samples make four whole frames and two spare bytes; the 77 would become 38 if it were
  // scaled too.
  buffer.Bytes = ToBytes({100, 100, 100, 100, 100, 100, 100, 100, 77});
  ApplyEnvelopes(buffer, Stereo(), Half, {}, true, false);
  EXPECT_EQ(buffer.Bytes, ToBytes({50, 50, 50, 50, 50, 50, 50, 50, 77}));
}

TEST(ApplyEnvelopesFrames, RecordClaimingOtherChannelCountsStillReadsStereoPairsInside) {
  // With 7 left over, each count would show if it were used: mono frames would scale the 7 as
  // well, and a six-channel frame of 12 bytes would not fit in these 10.
  for (uint16_t channels : {0, 1, 6}) {
    TWaveFormatEx format = Stereo();
    format.nChannels = channels;
    TMemoryStream buffer;
    buffer.Bytes = ToBytes({100, 200, 300, 400, 7});
    ApplyEnvelopes(buffer, format, Half, {}, true, false);
    EXPECT_EQ(buffer.Bytes, ToBytes({50, 100, 150, 200, 7})) << channels;
  }
}

// Rendering must agree bit for bit with evaluating both envelopes afresh at every frame, also
// for points out of order, repeated X values and envelopes reaching outside 0..1.
TEST(ApplyEnvelopesFrames, AgreesWithEvaluationAtEveryFrame) {
  // The fixed seed repeats the same rounds on every run, so the round number printed on failure is
  // enough to find the case again.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> x(-0.2, 1.2), y(-3, 3);
  std::uniform_int_distribution<int> sample(-32768, 32767), count(0, 10);
  for (int round = 0; round < 40; ++round) {
    TEnvelope volume, pan;
    for (TEnvelope* envelope : {&volume, &pan}) {
      const int n = count(random);
      // Every fourth point repeats the X of the one before it, which makes a step or an empty
      // segment.
      for (int i = 0; i < n; ++i) envelope->push_back({i % 4 == 3 ? (*envelope)[i - 1].X : x(random), y(random)});
      if (round % 5 == 4 && n > 2) (*envelope)[1].Y = std::numeric_limits<double>::quiet_NaN();
      // Odd rounds keep the random order, giving falling and overlapping segments. The sort
      // compares X only, so a NaN in Y cannot upset it.
      if (round % 2 == 0) std::sort(envelope->begin(), envelope->end(), [](auto& a, auto& b) { return a.X < b.X; });
    }
    // 1001 frames and one spare sample, which must come through unchanged.
    std::vector<int> samples(2 * 1001 + 1);
    for (int& s : samples) s = sample(random);
    TMemoryStream buffer;
    buffer.Bytes = ToBytes(samples);
    ApplyEnvelopes(buffer, Stereo(), volume, pan, true, true);

    std::vector<int> expected = samples;
    for (size_t k = 0; k < 1001; ++k) {
      // The divisor is the whole buffer's 4006 bytes, spare sample included, so the last frame
      // lies at 4000 / 4006.
      const double t = double(4 * k) / double(samples.size() * 2);
      const double d = EnvelopeValue(volume, t), e = EnvelopeValue(pan, t);
      auto saturate = [](double v) {
        // NaN fails both comparisons and must be caught before the conversion to int, which is
        // undefined for it.
        return v > 32767.0 ? 32767 : v < -32768.0 ? -32768 : std::isnan(v) ? 0 : int(RoundTiesEven(v));
      };
      // The factors are multiplied together before the sample; another grouping could round
      // differently and break the exact match.
      expected[2 * k] = saturate((d * e) * samples[2 * k]);
      expected[2 * k + 1] = saturate(((2 - e) * d) * samples[2 * k + 1]);
    }
    ASSERT_EQ(buffer.Bytes, ToBytes(expected)) << round;
  }
}

} // namespace
