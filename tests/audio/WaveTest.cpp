// Tests of LoadWave and WaveSampleCount on engine-format files, and of MixWaveInto.
#include "AudioFixtures.h"

#include "audio/Wave.h"
#include "audio/WaveConvert.h"

#include <gmock/gmock.h>

#include <random>

using namespace korvane;
using namespace korvane::test;
using ::testing::HasSubstr;

namespace {

// A 16-bit stereo record at 44100 Hz whose derived fields agree with the others: 2 channels of 2
// bytes make a block of 4, and 44100 x 4 is 176400 bytes a second. cbSize is not set here, so a
// test that needs a certain value assigns it after the call.
TWaveFormatEx StereoFormat() {
  TWaveFormatEx f;
  f.wFormatTag = 1;
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.nAvgBytesPerSec = 176400;
  f.nBlockAlign = 4;
  f.wBitsPerSample = 16;
  return f;
}

// Byte i is (i x 31 + 7) mod 256: 7, 38, 69, 100 and so on. Since 31 is odd, the values repeat
// only after 256 bytes, so data that is shifted by a few bytes does not compare equal. A shorter
// pattern is the start of a longer one, which the tests of dropped tails rely on.
TBytes Pattern(size_t size) {
  TBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 31 + 7);
  return bytes;
}

class LoadWaveTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture object for each test, so Dir is made anew each time.
  TTempDir Dir;
  // The bytes go to disk just as given, so a test can write headers that are cut short or
  // contradict themselves. A second call with the same name writes to the same path, so a test
  // that needs several files passes names.
  std::string Write(const TBytes& bytes, const std::string& name = "sound.wav") {
    const std::string path = Dir.Path(name);
    WriteBytes(path, bytes);
    return path;
  }
};

TEST_F(LoadWaveTest, MissingFileChangesNothing) {
  TMemoryStream buffer;
  // The stream and the record start with contents, a position and a cbSize that a reset would wipe
  // out, so the checks below can tell "left alone" from "cleared". The load must also return
  // normally: an exception would fail the test.
  buffer.Bytes = Pattern(100);
  buffer.Position = 30;
  TWaveFormatEx format = StereoFormat();
  format.cbSize = 9;
  LoadWave(Dir.Path("nothing.wav"), buffer, format);
  EXPECT_EQ(buffer.Bytes, Pattern(100));
  EXPECT_EQ(buffer.Position, 30u);
  TWaveFormatEx expected = StereoFormat();
  expected.cbSize = 9;
  EXPECT_EQ(format, expected);
  EXPECT_EQ(WaveSampleCount(Dir.Path("nothing.wav")), 0);
}

// The 16 bytes of the chunk end with wBitsPerSample, and cbSize comes right after them in the
// record, so the caller's 1234 survives. The count is 176400 bytes / 4 bytes a frame = 44100.
TEST_F(LoadWaveTest, SixteenByteFmtPassesBytesThroughAndKeepsCbSize) {
  const TBytes data = Pattern(176400);
  const std::string path = Write(Wav(Fmt16(1, 2, 44100, 16), data));
  TMemoryStream buffer;
  // These five old bytes must be gone after the load: the sound replaces the buffer's contents and
  // is not appended to them.
  buffer.Bytes = Pattern(5);
  TWaveFormatEx format;
  format.cbSize = 1234;
  LoadWave(path, buffer, format);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.nSamplesPerSec, 44100u);
  EXPECT_EQ(format.cbSize, 1234);
  EXPECT_EQ(buffer.Bytes, data);
  EXPECT_EQ(WaveSampleCount(path), 44100);
}

TEST_F(LoadWaveTest, EighteenFmtBytesAreCopiedAndExtraBytesIgnored) {
  TBytes fmt = Fmt16(1, 2, 44100, 16);
  // With these two bytes the chunk covers the whole 18-byte record, cbSize included. The value
  // 0x0203 (515) is far more than the 3 bytes that follow, so the test also shows that cbSize is
  // copied as a plain number and not held against the chunk's length.
  AppendLE(fmt, 0x0203, 2);
  Append(fmt, TBytes{9, 9, 9});
  const std::string path = Write(Wav(fmt, Pattern(8)));
  TMemoryStream buffer;
  TWaveFormatEx format;
  LoadWave(path, buffer, format);
  TWaveFormatEx expected = StereoFormat();
  expected.cbSize = 0x0203;
  EXPECT_EQ(format, expected);
}

// 18 bytes are four frames of 4 bytes and 2 bytes over: the load keeps all 18, while the count is
// 18 / 4 rounded down.
TEST_F(LoadWaveTest, PartialFrameIsKeptInTheBufferButNotCounted) {
  const std::string path = Write(Wav(Fmt16(1, 2, 44100, 16), Pattern(18)));
  TMemoryStream buffer;
  TWaveFormatEx format;
  LoadWave(path, buffer, format);
  EXPECT_EQ(buffer.Bytes, Pattern(18));
  EXPECT_EQ(WaveSampleCount(path), 4);
}

// The longer extensible header must not show in the result: the caller gets the same record as for
// a plain engine-format file, and the 40 data bytes, 10 frames, are unchanged.
TEST_F(LoadWaveTest, ExtensiblePcmPassesThroughWithAPlainRecord) {
  const TBytes fmt = FmtExtensible(1, 2, 44100, 16);
  const std::string path = Write(Wav(fmt, Pattern(40)));
  TMemoryStream buffer;
  TWaveFormatEx format;
  LoadWave(path, buffer, format);
  EXPECT_EQ(buffer.Bytes, Pattern(40));
  EXPECT_EQ(format, EngineWaveFormat());
  EXPECT_EQ(WaveSampleCount(path), 10);
}

// The bytes of an AVI clip as its writers lay them out: a RIFF form "AVI " of a header list, a
// list of frames and an index. Two "LIST" chunks are one more than the chunk list allows.
TBytes AviClip() {
  TBytes header = {'h', 'd', 'r', 'l'};
  Append(header, Chunk("avih", TBytes(56, 0)));
  TBytes frames = {'m', 'o', 'v', 'i'};
  Append(frames, Chunk("00dc", TBytes(10, 7)));
  TBytes chunks = Chunk("LIST", header);
  Append(chunks, Chunk("LIST", frames));
  Append(chunks, Chunk("idx1", TBytes(16, 0)));
  return Riff("AVI ", chunks);
}

// Each failure of the RIFF layer reaches the user as what is wrong with the file, in words of
// sound files and with the file's name, never as the chunk list's own text and place.
TEST_F(LoadWaveTest, DamagedAndForeignRiffFilesAreRefusedInTheUsersWords) {
  const TBytes fmt = Chunk("fmt ", Fmt16(1, 2, 44100, 16));
  TBytes fmtTwice = fmt;
  // The second chunk is empty and there is no "data" chunk either, so this case also fixes two
  // rules: a repeat counts whatever its size, and it is reported ahead of the missing sound data.
  Append(fmtTwice, Chunk("fmt ", {}));
  TBytes cutInAChunkHeader = Wav(Fmt16(1, 2, 44100, 16), Pattern(8));
  // Three bytes of what should be an 8-byte chunk header. The format and the sound before them are
  // complete, yet the file is still refused.
  Append(cutInAChunkHeader, "LIS");
  // The two AVI cases belong together: clip.avi also breaks the rule against repeated chunks and
  // onelist.avi does not, but both must give the video message. The kind of the RIFF form
  // therefore has to be told apart before a repeated chunk is reported.
  struct Case {
    const char* name;
    TBytes file;
    std::string why;
  } cases[] = {
      {"nodata.wav", Riff("WAVE", fmt), NoDataChunk},
      {"nofmt.wav", Riff("WAVE", Chunk("data", Pattern(8))), NoFmtChunk},
      {"short.wav", {'R', 'I', 'F', 'F'}, "it is too short to be a sound file: it ends within its first 12 bytes, before any sound"},
      {"twice.wav", Riff("WAVE", fmtTwice),
       "it is a damaged WAV file: it holds the chunk \"fmt \" twice, where a WAV file holds each chunk once"},
      {"cut.wav", cutInAChunkHeader, "it is a damaged WAV file: it ends in the middle of a chunk header, as if it was cut short"},
      {"clip.avi", AviClip(), "it is not a sound file: it holds video (it is an AVI clip)"},
      {"onelist.avi", Riff("AVI ", Chunk("LIST", {'h', 'd', 'r', 'l'})), "it is not a sound file: it holds video (it is an AVI clip)"},
      {"song.mid", Riff("RMID", Chunk("data", Pattern(8))),
       "it is not a sound file: it is a RIFF file of the kind \"RMID\", where a WAV file's is \"WAVE\""},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.file, c.name);
    TMemoryStream buffer;
    // A refused file must leave the caller's sound and record as they were, so both start with
    // known contents.
    buffer.Bytes = Pattern(10);
    TWaveFormatEx format = StereoFormat();
    EXPECT_THAT(ErrorOf([&] { LoadWave(path, buffer, format); }), LoadMessage(path, c.why));
    EXPECT_EQ(buffer.Bytes, Pattern(10)) << c.name;
    EXPECT_EQ(format, StereoFormat()) << c.name;
    EXPECT_THAT(ErrorOf([&] { WaveSampleCount(path); }), LoadMessage(path, c.why));
  }
}

// A "fmt " chunk lays its bytes over the record passed in; an empty one lays none and leaves it whole.
TEST_F(LoadWaveTest, EmptyFormatChunkLeavesTheRecordAsItWas) {
  // An empty "fmt " chunk still counts as present, unlike the file without one, which is refused.
  // The record passed in then describes the data, and as it is the engine format here, the 8 bytes
  // come through unchanged.
  TBytes chunks = Chunk("fmt ", {});
  Append(chunks, Chunk("data", Pattern(8)));
  const std::string path = Write(Riff("WAVE", chunks), "emptyfmt.wav");
  TMemoryStream buffer;
  TWaveFormatEx format = EngineWaveFormat();
  LoadWave(path, buffer, format);
  EXPECT_EQ(buffer.Bytes, Pattern(8));
  EXPECT_EQ(format, EngineWaveFormat());
}

TEST_F(LoadWaveTest, FolderIsTakenForAMissingFile) {
  TMemoryStream buffer;
  buffer.Bytes = Pattern(100);
  TWaveFormatEx format = StereoFormat();
  LoadWave(Dir.Path(""), buffer, format);
  EXPECT_EQ(buffer.Bytes, Pattern(100));
  EXPECT_EQ(format, StereoFormat());
  EXPECT_EQ(WaveSampleCount(Dir.Path("")), 0);
}

// Files written to a pipe, as by "ffmpeg -f wav -", "sox -t wav -" or "espeak-ng --stdout": the
// writer could not go back, so the data size is a placeholder. The data chunk takes the whole
// sample frames that remain.
struct TPlaceholderCase {
  const char* name;
  // Written into the header as it stands, whatever dataBytes is.
  uint32_t dataSize;
  TBytes fmt;
  size_t dataBytes;       // bytes after the data chunk's header
  size_t expectedFrames;  // in the engine format
  bool storedAsIs;        // 16-bit stereo: the bytes come through unchanged
  // GoogleTest finds this function by the argument's type and prints the case's name in place of a
  // dump of its bytes.
  friend void PrintTo(const TPlaceholderCase& c, std::ostream* os) { *os << c.name; }
};

// LoadWaveTest already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class PlaceholderSizeTest : public LoadWaveTest, public ::testing::WithParamInterface<TPlaceholderCase> {};

TEST_P(PlaceholderSizeTest, TakesTheWholeFramesThatRemain) {
  const TPlaceholderCase& c = GetParam();
  TBytes chunks = Chunk("fmt ", c.fmt);
  // The data chunk is put together by hand because its size field has to differ from the number of
  // bytes that follow.
  Append(chunks, "data");
  AppendLE(chunks, c.dataSize, 4);
  Append(chunks, Pattern(c.dataBytes));
  TBytes file = Riff("WAVE", chunks);
  std::memcpy(file.data() + 4, "\xff\xff\xff\xff", 4);  // the RIFF size is a placeholder too
  const std::string path = Write(file);

  TMemoryStream buffer;
  TWaveFormatEx format;
  LoadWave(path, buffer, format);
  // The engine frame is 4 bytes whatever the file holds: 21 bytes of 16-bit mono give 10 frames
  // and so 40 bytes, and 64 bytes of 24-bit stereo give 64 / 6 = 10 frames, again 40 bytes.
  EXPECT_EQ(buffer.Size(), c.expectedFrames * 4);
  EXPECT_EQ(buffer.Position, 0u);
  EXPECT_EQ(WaveSampleCount(path), int32_t(c.expectedFrames));
  if (c.storedAsIs) {
    // The comparison runs over the buffer's length only, so when 403 bytes were written the 3
    // dropped ones are not looked at.
    EXPECT_TRUE(std::equal(buffer.Bytes.begin(), buffer.Bytes.end(), Pattern(c.dataBytes).begin()));
  }
}

// A size need not be a well-known placeholder to be handled so: OneByteShort declares 404 bytes
// where 403 remain, and 403 / 4 leaves 100 whole frames. The names become part of the test names,
// so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceholderSizeTest,
    ::testing::Values(TPlaceholderCase{"AllOnes", 0xFFFFFFFF, Fmt16(1, 2, 44100, 16), 400, 100, true},
                      TPlaceholderCase{"Sox", 0x7FFFF000, Fmt16(1, 2, 44100, 16), 400, 100, true},
                      TPlaceholderCase{"PartialFrameDropped", 0xFFFFFFFF, Fmt16(1, 2, 44100, 16), 403, 100, true},
                      TPlaceholderCase{"OneByteShort", 404, Fmt16(1, 2, 44100, 16), 403, 100, true},
                      TPlaceholderCase{"NoBytes", 0xFFFFFFFF, Fmt16(1, 2, 44100, 16), 0, 0, true},
                      // 16-bit mono: frames of 2 bytes, an odd last byte dropped, each frame made stereo.
                      TPlaceholderCase{"Mono", 0xFFFFFFFF, Fmt16(1, 1, 44100, 16), 21, 10, false},
                      // 24-bit stereo: frames of 6 bytes.
                      TPlaceholderCase{"TwentyFourBit", 0xFFFFFFFF, Fmt16(1, 2, 44100, 24), 64, 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadWaveTest, PaddedOddChunkBeforeDataLoads) {
  TBytes chunks = Chunk("LIST", {'a', 'b', 'c'});
  // RIFF chunks start at even offsets, and the pad byte is not part of the chunk's size of 3. A
  // reader that did not skip it would look for the next chunk's name one byte too early.
  chunks.push_back(0);
  Append(chunks, Chunk("fmt ", Fmt16(1, 2, 44100, 16)));
  Append(chunks, Chunk("data", Pattern(12)));
  const std::string path = Write(Riff("WAVE", chunks));
  EXPECT_EQ(WaveSampleCount(path), 3);
}

// MixWaveInto over hand-made buffers; the destination starts as `destination` bytes.
struct TMixCase {
  const char* name;
  TBytes destination;
  TBytes source;
  // Counted in sample frames of the format, not in samples or bytes: with StereoFormat, 20 means
  // sample 40, or byte 80.
  int32_t offset;
  TBytes expected;
};

class MixWaveIntoTest : public ::testing::TestWithParam<TMixCase> {};

TEST_P(MixWaveIntoTest, Mixes) {
  const TMixCase& c = GetParam();
  TMemoryStream destination, source;
  destination.Bytes = c.destination;
  source.Bytes = c.source;
  MixWaveInto(destination, source, StereoFormat(), c.offset);
  EXPECT_EQ(destination.Bytes, c.expected);
  EXPECT_EQ(source.Bytes, c.source);
}

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& part : parts) Append(all, part);
  return all;
}

TBytes MixedPrefix() {
  // 10 samples of 1000 added to the pattern's first 10 samples, the rest of the pattern as it was.
  TBytes expected = Pattern(100);
  // The loop covers five samples, bytes 0 to 9, to match the five source samples of the case that
  // uses it.
  for (size_t k = 0; k < 5; ++k) {
    // The low byte comes first, and the cast to int16_t restores the sign. For k = 2 the bytes
    // 0x83 0xA2 are -23933, and the sum is -22933; without the cast they would read as 41603, and
    // the sum would be clamped to 32767.
    const int v = int16_t(expected[2 * k] | expected[2 * k + 1] << 8) + 1000;
    const int s = std::clamp(v, -32768, 32767);
    expected[2 * k] = uint8_t(s);
    expected[2 * k + 1] = uint8_t(uint16_t(s) >> 8);
  }
  return expected;
}

// Positions follow from 4-byte frames. FillsAGapWithSilence starts at byte 30 x 4 = 120, so 20
// zero bytes follow the 100 old ones. An empty source at offset 2 still extends 4 bytes to 8. In
// GrowsPastTheEnd the source starts at sample 40 of 50, so ten samples are summed and ten are
// appended.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixWaveIntoTest,
    ::testing::Values(
        TMixCase{"SaturatesHigh", Samples16({10000}), Samples16({30000}), 0, Samples16({32767})},
        TMixCase{"SaturatesLow", Samples16({-10000}), Samples16({-30000}), 0, Samples16({-32768})},
        TMixCase{"Adds", Samples16({-50}), Samples16({100}), 0, Samples16({50})},
        TMixCase{"ChangesOnlyTheSourceRange", Pattern(100), Samples16({1000, 1000, 1000, 1000, 1000}), 0,
                 MixedPrefix()},
        TMixCase{"OddLastSourceByteIgnored", Samples16({1, 1, 1, 1, 1}), Concat({Samples16({1, 1, 1, 1}), {0x7f}}), 0,
                 Samples16({2, 2, 2, 2, 1})},
        TMixCase{"NegativeOffsetMixesNothing", Pattern(100), Samples16({5}), -1, Pattern(100)},
        TMixCase{"GrowsPastTheEnd", Samples16({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 5, 5, 5, 5, 5, 5,
                                               5, 5}),
                 Samples16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}), 20,
                 Samples16({0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                            0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                            6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})},
        TMixCase{"FillsAGapWithSilence", Pattern(100), Samples16({-3, 4}), 30,
                 Concat({Pattern(100), TBytes(20, 0), Samples16({-3, 4})})},
        TMixCase{"EmptySourceAtOffsetExtends", Pattern(4), {}, 2, Concat({Pattern(4), TBytes(4, 0)})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MixWaveIntoEdges, SampleStraddlingAnOddEndCountsTheDestinationAsSilence) {
  // nBlockAlign stays 4, yet offset 1 means byte 1: the frame size comes from the channels and
  // bits. The sums are still of 16-bit samples: 0x0302 + 0x1000 = 0x1302, stored as 02 13, and the
  // second source sample goes to bytes 3 and 4, after the old end.
  TWaveFormatEx bytes8 = StereoFormat();
  bytes8.nChannels = 1;
  bytes8.wBitsPerSample = 8;  // 1-byte frames put the offset on any byte
  TMemoryStream destination, source;
  destination.Bytes = {1, 2, 3};
  source.Bytes = Samples16({0x1000, 0x0101});
  MixWaveInto(destination, source, bytes8, 1);
  // Bytes 1-2 hold sample 0x0302; sample 2 finds one byte only and is written as it is.
  EXPECT_EQ(destination.Bytes, (TBytes{1, 0x02, 0x13, 0x01, 0x01}));
  EXPECT_EQ(source.Position, 4u);
}

// Long buffers take the vector path: it must agree with adding sample by sample, at any offset.
TEST(MixWaveIntoEdges, AgreesWithSaturatedSumsSampleBySample) {
  // The seed is fixed and the standard defines this generator's output, so a failure comes back
  // with the same bytes on every run.
  std::mt19937 random(7);
  for (int32_t offset : {0, 1, 3, 250}) {
    TMemoryStream destination, source;
    // 1001 samples against a source of 500 samples and an odd byte. Even at offset 250 the source
    // ends at sample 500 + 500 = 1000, so the destination does not grow here and its last sample
    // stays untouched.
    destination.Bytes.resize(2002);
    source.Bytes.resize(1001);
    for (auto& b : destination.Bytes) b = uint8_t(random());
    for (auto& b : source.Bytes) b = uint8_t(random());
    const std::vector<int16_t> before = AsSamples(destination.Bytes), added = AsSamples(source.Bytes);
    MixWaveInto(destination, source, StereoFormat(), offset);
    const std::vector<int16_t> after = AsSamples(destination.Bytes);
    ASSERT_EQ(after.size(), std::max<size_t>(before.size(), 2 * size_t(offset) + added.size()));
    for (size_t i = 0; i < after.size(); ++i) {
      // For samples before the offset this unsigned subtraction wraps to a huge value, so the
      // condition below tests i first and checks k against the size before it reads added[k].
      const size_t k = i - 2 * size_t(offset);
      const int old = i < before.size() ? before[i] : 0;
      const int expected = i >= 2 * size_t(offset) && k < added.size() ? std::clamp(old + added[k], -32768, 32767) : old;
      ASSERT_EQ(after[i], expected) << offset << " " << i;
    }
  }
}

TEST(MixWaveIntoEdges, RefusesBadFormatsAndHugeOffsetsWithoutGrowing) {
  TMemoryStream destination, source;
  destination.Bytes = Pattern(8);
  source.Bytes = Pattern(8);
  TWaveFormatEx none;
  EXPECT_THAT(ErrorOf([&] { MixWaveInto(destination, source, none, 1); }), HasSubstr("no sample frames"));
  TWaveFormatEx wide = StereoFormat();
  // A frame of 65535 x 65535 / 8 bytes is about 537 million bytes, and times 0x7fffffff it is
  // about 1.15e18: the product fits in 64 bits but not in 32.
  wide.nChannels = 65535;
  wide.wBitsPerSample = 65535;
  EXPECT_THAT(ErrorOf([&] { MixWaveInto(destination, source, wide, 0x7fffffff); }),
              HasSubstr("larger than a WAV file can hold"));
  // Here 0x7fffffff x 4 is 8589934588 bytes, which would wrap to 4294967292 in 32 bits and is
  // beyond the 32-bit sizes of a WAV file.
  EXPECT_THAT(ErrorOf([&] { MixWaveInto(destination, source, StereoFormat(), 0x7fffffff); }),
              HasSubstr("larger than a WAV file can hold"));
  // The size has to be checked before the destination is resized, so that a refusal leaves its 8
  // bytes as they were.
  EXPECT_EQ(destination.Bytes, Pattern(8));
}

} // namespace
