// TClipSource on clips encoded by the tests: frame-exact reading in any order, the open/close rules, bad files.
#include "ClipMaker.h"
#include "FixtureClips.h"
#include "TempDir.h"
#include "WavBytes.h"
#include "video/AviHeader.h"
#include "video/ClipSource.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

// A clip of the shared table and the name its cases are registered under.
struct TClipCase {
  const char* Name;
  const char* File;
};

const TClipCase ClipCases[] = {
    {"MjpegAvi", "mjpeg.avi"},
    {"Mpeg4Avi", "mpeg4.avi"},
    {"Mpeg4AviNtsc", "ntsc.avi"},
    {"MjpegAviTwelveAndAHalf", "slow.avi"},
    {"MjpegAviOddSize", "odd.avi"},
    {"RawAviOddSize", "raw.avi"},
    {"Mpeg4AviOneFrame", "one.avi"},
    {"MjpegAviOneFrame", "onej.avi"},
    {"Mpeg4Mkv", "mpeg4.mkv"},
    {"H264Mp4WithBFrames", "h264.mp4"},
    {"Mpeg4MovWithBFrames", "mpeg4.mov"},
    {"Mpeg4AviWithBFrames", "bframes.avi"},
    {"H264AviWithBFrames", "h264.avi"},
    {"XvidAviWithPackedBFrames", "xvid.avi"},
    {"XvidAviWithDelayGrowing", "xvid-grow.avi"},
    {"Mpeg4MkvStartingLate", "late.mkv"},
    {"H264Mp4StartingLate", "late.mp4"},
};

void PrintTo(const TClipCase& c, std::ostream* out) { *out << c.Name; }

// Frame numbers asked in turn after the sequential pass: jumps back and forth, steps, repeats,
// jumps within one keyframe interval, the ends.
std::vector<int> JumpOrder(int frames) {
  std::vector<int> order = {frames - 1, 0, frames / 2, frames / 2 + 1, frames / 2 + 1, 3, 13, 11, 12, 25, 24,
                            23, 35, 36, 1, frames - 1, frames - 2, 0, 0};
  uint32_t seed = 12345;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    order.push_back(static_cast<int>((seed >> 8) % static_cast<uint32_t>(frames)));
  }
  std::erase_if(order, [&](int n) { return n < 0 || n >= frames; });
  return order;
}

class VideoClips : public testing::TestWithParam<TClipCase> {
protected:
  // Opens the case's clip; skips the case when this FFmpeg has no encoder for it.
  void SetUp() override {
    const clips::TClipFile clip = clips::FixtureClip(GetParam().File);
    if (clip.Status.rfind("no encoder", 0) == 0) GTEST_SKIP() << clip.Status;
    ASSERT_EQ(clip.Status, "");
    shown = clips::NumbersInDisplayOrder(clip.Path);
    // An encoder with B-frames may keep its last few pictures back (FFmpeg's libxvid wrapper
    // never hands them out); every other frame must be in the file for the test to mean anything.
    const int held = Plan().Frames - Plan().BFrames - 1;
    ASSERT_GE(static_cast<int>(shown.size()), held);
    for (int k = 0; k < held; ++k) ASSERT_EQ(shown[k], k) << "picture " << k << " of the fixture itself";
    ASSERT_EQ(source.Open(clip.Path), 0);
  }

  const clips::TClipPlan& Plan() const { return clips::FixturePlan(GetParam().File); }

  // The frame a player shows at n: FFmpeg's n-th picture in display order, the last one past the end.
  int Expected(int n) const { return shown[std::min<size_t>(n, shown.size() - 1)]; }

  std::vector<int> shown;  // the clip's numbers in display order, by FFmpeg's own decode
  TClipSource source;
  TRgbPicture picture;
};

TEST_P(VideoClips, OpensWithCountRateAndSize) {
  const auto& plan = Plan();
  EXPECT_EQ(source.EndFrame(), plan.Frames);
  EXPECT_DOUBLE_EQ(source.FrameRate(), static_cast<double>(plan.RateNum) / plan.RateDen);
  source.GetFrame(0, picture);
  EXPECT_EQ(picture.Width(), plan.Width);
  EXPECT_EQ(picture.Height(), plan.Height);
  EXPECT_GE(picture.Stride(), plan.Width * 3);
}

TEST_P(VideoClips, EveryFrameInOrder) {
  for (int n = 0; n < Plan().Frames; ++n) {
    source.GetFrame(n, picture);
    ASSERT_EQ(clips::ReadFrameNumber(picture), Expected(n)) << "frame " << n;
  }
}

TEST_P(VideoClips, JumpsLandOnTheAskedFrame) {
  int previous = -1;
  for (int n : JumpOrder(Plan().Frames)) {
    source.GetFrame(n, picture);
    ASSERT_EQ(clips::ReadFrameNumber(picture), Expected(n)) << "frame " << n << " after frame " << previous;
    previous = n;
  }
}

// Every frame once in a shuffled order, then stepping back from the end to the start, as a user
// looking for the right frame does.
TEST_P(VideoClips, EveryFrameShuffledThenSteppedBack) {
  const int frames = Plan().Frames;
  std::vector<int> order(frames);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(frames));
  for (int n = frames - 1; n >= 0; --n) order.push_back(n);
  int previous = -1;
  for (int n : order) {
    source.GetFrame(n, picture);
    ASSERT_EQ(clips::ReadFrameNumber(picture), Expected(n)) << "frame " << n << " after frame " << previous;
    previous = n;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoClips, testing::ValuesIn(ClipCases),
                         [](const testing::TestParamInfo<TClipCase>& info) { return info.param.Name; });

// The source's own cases: shared clips from the run's folder, files made from them in a folder of
// the case's own.
class VideoSource : public testing::Test {
protected:
  void SetUp() override {
    clip = Encoded("clip.avi");
    other = Encoded("other.avi");
    ASSERT_FALSE(HasFailure());
  }

  // The path of a shared clip; the case fails when it could not be written.
  static std::string Encoded(const std::string& file) {
    const clips::TClipFile encoded = clips::FixtureClip(file);
    EXPECT_EQ(encoded.Status, "") << file;
    return encoded.Path;
  }

  std::string WriteBytes(const std::string& name, const std::string& bytes) {
    const std::string path = folder.Path(name);
    test::WriteText(path, bytes);
    return path;
  }

  static std::string ReadBytes(const std::string& path) { return test::ReadText(path); }

  std::string Fifo(const std::string& name) {
    const std::string path = folder.Path(name);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }

  test::TTempDir folder{"korvane-video"};
  std::string clip, other;
};

// The shown size: the largest that fits the box at the picture's shape, its pixels' shape included.
TEST(FitPicture, KeepsTheShapeWhileFillingOneSide) {
  struct TCase {
    const char* what;
    int width, height, aspectNum, aspectDen, boxWidth, boxHeight;
    TPictureSize expected;
  };
  const TCase cases[] = {
      {"wide box: the height fills", 1920, 1080, 1, 1, 1600, 720, {1280, 720}},
      {"tall box: the width fills", 1920, 1080, 1, 1, 640, 1000, {640, 360}},
      {"small picture scaled up", 96, 64, 1, 1, 396, 283, {396, 264}},
      {"unknown pixel shape is square", 96, 64, 0, 1, 396, 283, {396, 264}},
      {"PAL 16:9 pixels widen the picture", 720, 576, 64, 45, 1024, 576, {1024, 576}},
      {"PAL 4:3 pixels narrow it", 720, 576, 16, 15, 1000, 576, {768, 576}},
      {"a sliver stays a pixel", 4000, 10, 1, 1, 100, 100, {100, 1}},
      {"no box", 96, 64, 1, 1, 0, 283, {0, 0}},
      {"no picture", 0, 64, 1, 1, 396, 283, {0, 0}},
      {"boxes beyond a picture's largest side are cut to it", 16, 16, 1, 1, 100000, 100000,
       {TRgbPicture::MaxSide, TRgbPicture::MaxSide}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FitPicture(c.width, c.height, c.aspectNum, c.aspectDen, c.boxWidth, c.boxHeight), c.expected) << c.what;
}

TEST_F(VideoSource, FramesComeScaledToTheBoxAsked) {
  TClipSource source;
  ASSERT_EQ(source.Open(clip), 0);
  TRgbPicture picture;
  source.GetFrame(5, picture, 300, 100);
  const TPictureSize shown = FitPicture(64, 48, 1, 1, 300, 100);  // 133 x 100
  EXPECT_EQ(picture.Width(), shown.Width);
  EXPECT_EQ(picture.Height(), shown.Height);
  EXPECT_EQ(clips::ReadFrameNumber(picture), 5);
  source.GetFrame(6, picture);
  EXPECT_EQ(picture.Width(), 64);
  EXPECT_EQ(clips::ReadFrameNumber(picture), 6);
}

TEST_F(VideoSource, FreshSourceIsClosed) {
  TClipSource source;
  EXPECT_EQ(source.Status(), 1);
  EXPECT_EQ(source.FileName(), "");
  EXPECT_EQ(source.FrameRate(), 25.0);
  EXPECT_EQ(source.Open(""), 1);
  EXPECT_EQ(source.Status(), 1);
  TRgbPicture picture;
  source.GetFrame(0, picture);
  EXPECT_TRUE(picture.Empty());
}

TEST_F(VideoSource, OpeningTheSamePathAgainChangesNothing) {
  TClipSource source;
  ASSERT_EQ(source.Open(clip), 0);
  TRgbPicture picture;
  source.GetFrame(7, picture);
  EXPECT_EQ(source.Open(clip), 1);
  EXPECT_EQ(source.Status(), 0);
  EXPECT_EQ(source.EndFrame(), 20);
  source.GetFrame(8, picture);
  EXPECT_EQ(clips::ReadFrameNumber(picture), 8);

  ASSERT_EQ(source.Open(other), 0);
  EXPECT_EQ(source.FileName(), other);
  EXPECT_EQ(source.EndFrame(), 15);
  EXPECT_EQ(source.FrameRate(), 30.0);
  source.GetFrame(14, picture);
  EXPECT_EQ(picture.Width(), 80);
  EXPECT_EQ(clips::ReadFrameNumber(picture), 14);
}

TEST_F(VideoSource, CloseLeavesTheSourceAsNew) {
  TClipSource source;
  ASSERT_EQ(source.Open(clip), 0);
  source.Close();
  EXPECT_EQ(source.Status(), 1);
  EXPECT_EQ(source.FileName(), "");
  EXPECT_EQ(source.FrameRate(), 25.0);
  TRgbPicture picture;
  source.GetFrame(0, picture);
  EXPECT_TRUE(picture.Empty());
  EXPECT_EQ(source.Open(clip), 0);
}

TEST_F(VideoSource, FramesOutsideTheClipLeaveThePicture) {
  TClipSource source;
  ASSERT_EQ(source.Open(clip), 0);
  TRgbPicture picture;
  source.GetFrame(5, picture);
  for (int n : {-1, 20, 21, INT32_MAX, INT32_MIN}) {
    source.GetFrame(n, picture);
    EXPECT_EQ(clips::ReadFrameNumber(picture), 5) << n;
  }
  source.GetFrame(19, picture);
  EXPECT_EQ(clips::ReadFrameNumber(picture), 19);
}

// AVI marks a frame the capture dropped with an empty chunk: the frame before it stays on screen.
TEST_F(VideoSource, DroppedFramesShowThePictureBefore) {
  const std::string path = Encoded("drops.avi");  // frames 10, 11 and 20 left out
  TClipSource source;
  ASSERT_EQ(source.Open(path), 0);
  EXPECT_EQ(source.EndFrame(), 30);
  TRgbPicture picture;
  const int expected[] = {9, 9, 12, 9, 19, 19, 21, 0, 9, 9, 12};
  const int asked[] = {10, 11, 12, 9, 20, 19, 21, 0, 11, 10, 12};
  for (size_t i = 0; i < std::size(asked); ++i) {
    source.GetFrame(asked[i], picture);
    EXPECT_EQ(clips::ReadFrameNumber(picture), expected[i]) << "frame " << asked[i];
  }
}

// Uncompressed AVI stores rows bottom row first when the header's height is positive; FFmpeg's
// writer stores them top first (negative height). Turns such a file into the bottom-up layout.
bool MakeBottomUp(std::string& avi, int width, int height) {
  size_t strf = avi.find("strf");
  size_t movi = avi.find("movi");
  if (strf == std::string::npos || movi == std::string::npos || strf + 20 > avi.size()) return false;
  int32_t biHeight;
  std::memcpy(&biHeight, &avi[strf + 16], 4);
  if (biHeight != -height) return false;
  biHeight = height;
  std::memcpy(&avi[strf + 16], &biHeight, 4);
  const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  int flipped = 0;
  for (size_t pos = movi + 4; pos + 8 <= avi.size();) {
    uint32_t size;
    std::memcpy(&size, &avi[pos + 4], 4);
    std::string id = avi.substr(pos, 4);
    if (id == "idx1" || pos + 8 + size > avi.size()) break;
    if ((id == "00dc" || id == "00db") && size == rowBytes * height) {
      for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(avi.begin() + pos + 8 + y * rowBytes, avi.begin() + pos + 8 + (y + 1) * rowBytes,
                         avi.begin() + pos + 8 + (height - 1 - y) * rowBytes);
      ++flipped;
    }
    pos += 8 + size + (size & 1);
  }
  return flipped > 0;
}

TEST_F(VideoSource, BottomUpAndTopDownRowsComeOutUpright) {
  const std::string topDown = Encoded("topdown.avi");
  std::string bytes = ReadBytes(topDown);
  ASSERT_TRUE(MakeBottomUp(bytes, 49, 35));
  std::string bottomUp = WriteBytes("bottomup.avi", bytes);
  for (const std::string& path : {topDown, bottomUp}) {
    TClipSource source;
    ASSERT_EQ(source.Open(path), 0) << path;
    TRgbPicture picture;
    for (int n : {0, 7, 3, 11}) {
      source.GetFrame(n, picture);
      EXPECT_EQ(clips::ReadFrameNumber(picture), n) << path;
    }
  }
}

// Palette and grey clips come out as RGB too: the palette's colours, grey as equal channels.
TEST_F(VideoSource, PaletteAndGreyClipsComeOutAsRgb) {
  const std::string palette = Encoded("palette.avi");
  const std::string grey = Encoded("grey.avi");
  TClipSource source;
  TRgbPicture picture;
  ASSERT_EQ(source.Open(palette), 0);
  for (int n : {5, 10, 2}) {
    source.GetFrame(n, picture);
    EXPECT_EQ(clips::ReadFrameNumber(picture), n);
  }
  ASSERT_EQ(source.Open(grey), 0);
  source.GetFrame(5, picture);
  // Frame 5 sets bits 0 and 2 (cells 1 and 3) and clears bit 1 (cell 2); cells are 16 x 12.
  auto pixel = [&](int cell) { return picture.Row(6) + 3 * (cell * 16 + 8); };
  for (int cell : {1, 2, 3}) {
    EXPECT_EQ(pixel(cell)[0], pixel(cell)[1]) << cell;
    EXPECT_EQ(pixel(cell)[1], pixel(cell)[2]) << cell;
  }
  EXPECT_GT(pixel(1)[0], 180);
  EXPECT_LT(pixel(2)[0], 70);
  EXPECT_GT(pixel(3)[0], 180);
}

// A RIFF WAVE file of 100 silent 16-bit mono samples at 8000 Hz: a file with no video stream.
std::string WaveBytes() {
  const test::TBytes bytes = test::ConstantWav(100, 0, 1, 8000);
  return std::string(bytes.begin(), bytes.end());
}

// Damaged files open as closed sources, silently; a picture passed in is never touched.
TEST_F(VideoSource, BadFilesLeaveTheSourceClosedAndQuiet) {
  std::string whole = ReadBytes(clip);
  ASSERT_GT(whole.size(), 2000u);
  struct TBadFile {
    const char* What;
    std::string Path;
    const char* Why;  // words the message must hold besides the file's name
  };
  const TBadFile cases[] = {
      {"empty file", WriteBytes("empty.avi", ""), "the file is empty"},
      {"text", WriteBytes("text.avi", "This is not a video clip at all.\n"), "not a video clip"},
      {"header only", WriteBytes("header.avi", whole.substr(0, 120)), ""},
      {"riff without chunks", WriteBytes("riff.avi", std::string("RIFF\x04\0\0\0AVI ", 12)), ""},
      {"sound without video", WriteBytes("sound.wav", WaveBytes()), "holds no video"},
      {"missing file", folder.Path("missing.avi"), "no such file"},
      {"folder", folder.Path(""), "folder"},
      // Names whose reading could wait for ever are refused before anything reads them.
      {"pipe", Fifo("clip.fifo"), "it is a pipe"},
      {"file of the system", "/proc/self/status", "it is a file of the system"},
  };
  TClipSource source;
  TRgbPicture picture;
  ASSERT_EQ(source.Open(clip), 0);
  EXPECT_EQ(source.ErrorText(), "");
  source.GetFrame(3, picture);
  for (const auto& [what, path, why] : cases) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int32_t r = source.Open(path);
    source.GetFrame(0, picture);
    std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(r, 0) << what;
    EXPECT_EQ(source.Status(), r) << what;
    EXPECT_EQ(source.FileName(), path) << what;
    EXPECT_EQ(source.FrameRate(), 25.0) << what;
    EXPECT_EQ(said, "") << what;
    EXPECT_EQ(clips::ReadFrameNumber(picture), 3) << what;
    const std::string message = source.ErrorText();
    EXPECT_EQ(message.rfind("Cannot open the clip \"" + path + "\": ", 0), 0u) << what << ": " << message;
    EXPECT_NE(message.find(why), std::string::npos) << what << ": " << message;
    EXPECT_EQ(message.back(), '.') << what << ": " << message;
    EXPECT_EQ(source.Open(path), 1) << what;
    EXPECT_EQ(source.Status(), r) << what;
    EXPECT_EQ(source.ErrorText(), message) << what;
  }
  EXPECT_EQ(source.Open(clip), 0);
  EXPECT_EQ(source.ErrorText(), "");
  ASSERT_NE(source.Open(folder.Path("missing.avi")), 0);
  source.Close();
  EXPECT_EQ(source.ErrorText(), "");
}

// Byte offsets of fields in an AVI stream header ("strh").
constexpr size_t StartField = 28;
constexpr size_t LengthField = 32;

// A stream whose header says it starts at frame 5 places its first picture at frame 5 and ends
// at 5 + its length; before frame 5 there is no picture, and the one shown stays.
TEST_F(VideoSource, LateAviStreamStartsAtItsHeadersStart) {
  for (const std::string codec : {"mjpeg", "libx264"}) {  // 10 frames each, x264 with B-frames
    const std::string encoded = Encoded(codec + "-early.avi");
    std::string bytes = ReadBytes(encoded);
    ASSERT_TRUE(clips::PatchStreamHeader(bytes, StartField, 5));
    TClipSource source;
    ASSERT_EQ(source.Open(WriteBytes(codec + "-late.avi", bytes)), 0) << codec;
    EXPECT_EQ(source.EndFrame(), 15) << codec;
    TRgbPicture picture;
    for (int n : {14, 5, 9, 10, 6, 13, 12, 11, 7, 8, 5, 6, 7}) {
      source.GetFrame(n, picture);
      EXPECT_EQ(clips::ReadFrameNumber(picture), n - 5) << codec << " frame " << n;
    }
    for (int n : {4, 0, 3}) {
      source.GetFrame(n, picture);
      EXPECT_EQ(clips::ReadFrameNumber(picture), 2) << codec << " frame " << n;
    }
  }
}

// The stream header is found through the file's lists; a file cut anywhere, or a list whose size
// runs past the file, gives the start or nothing, never a value read from elsewhere.
TEST_F(VideoSource, StreamStartIsReadOnlyFromAWholeStreamHeader) {
  std::string bytes = ReadBytes(clip);
  ASSERT_TRUE(clips::PatchStreamHeader(bytes, StartField, 5));
  EXPECT_EQ(ReadAviStreamStart(WriteBytes("start.avi", bytes), 0), 5u);
  EXPECT_EQ(ReadAviStreamStart(WriteBytes("start.avi", bytes), 1), std::nullopt);
  EXPECT_EQ(ReadAviStreamStart(folder.Path("missing.avi"), 0), std::nullopt);
  const size_t strh = bytes.find("strh");
  for (size_t cut = 0; cut < strh + 8 + StartField + 4 + 16; ++cut) {
    auto start = ReadAviStreamStart(WriteBytes("cut.avi", bytes.substr(0, cut)), 0);
    if (cut < strh + 8 + StartField + 4) {
      EXPECT_EQ(start, std::nullopt) << cut;
    } else if (start) {
      EXPECT_EQ(*start, 5u) << cut;
    }
  }
  const size_t hdrl = bytes.find("hdrl");
  ASSERT_NE(hdrl, std::string::npos);
  std::string wrongSize = bytes;
  wrongSize[hdrl - 1] = '\x7f';  // the hdrl list's size now runs far past the file's end
  EXPECT_EQ(ReadAviStreamStart(WriteBytes("wrong.avi", wrongSize), 0), std::nullopt);
  EXPECT_EQ(ReadAviStreamStart(WriteBytes("wave.wav", WaveBytes()), 0), std::nullopt);
}

// The start field is written where it is read, and nowhere else; a file without such a header is
// left alone.
TEST_F(VideoSource, StreamStartIsWrittenIntoTheStreamHeader) {
  const std::string bytes = ReadBytes(clip);
  const std::string path = WriteBytes("start.avi", bytes);
  ASSERT_TRUE(WriteAviStreamStart(path, 0, 0x01020304));
  EXPECT_EQ(ReadAviStreamStart(path, 0), 0x01020304u);
  std::string expected = bytes;
  ASSERT_TRUE(clips::PatchStreamHeader(expected, StartField, 0x01020304));
  EXPECT_TRUE(ReadBytes(path) == expected);
  EXPECT_FALSE(WriteAviStreamStart(path, 1, 5));
  const std::string wave = WriteBytes("wave.wav", WaveBytes());
  EXPECT_FALSE(WriteAviStreamStart(wave, 0, 5));
  EXPECT_TRUE(ReadBytes(wave) == WaveBytes());
  EXPECT_FALSE(WriteAviStreamStart(folder.Path("missing.avi"), 0, 5));
  EXPECT_FALSE(fs::exists(folder.Path("missing.avi")));
}

// A header that claims more frames than its file has room for is damaged: opening it fails with
// a message, before anything is sized by the count. A small overclaim is a clip whose last
// frames show the last picture.
TEST_F(VideoSource, HeaderClaimingFarMoreFramesThanTheFileHoldsIsRefused) {
  const std::string bytes = ReadBytes(clip);  // 20 frames of 64 x 48 MJPEG
  struct TClaim {
    size_t Field;
    uint32_t Value;
    int32_t EndFrame;    // 0: refused
    const char* Why;
  } claims[] = {
      {LengthField, 0x7FFFFFFF, 0, "2147483647 frames"},
      {LengthField, 1000000, 0, "1000000 frames"},
      {LengthField, static_cast<uint32_t>(bytes.size() / 8) + 1, 0, "the file is damaged"},
      {LengthField, 24, 24, ""},
      {StartField, 0x7FFFFFF0, 0, ""},
  };
  for (const auto& claim : claims) {
    std::string damaged = bytes;
    ASSERT_TRUE(clips::PatchStreamHeader(damaged, claim.Field, claim.Value));
    const std::string path = WriteBytes("claim-" + std::to_string(claim.Value) + ".avi", damaged);
    TClipSource source;
    const int32_t r = source.Open(path);
    if (claim.EndFrame == 0) {
      EXPECT_NE(r, 0) << claim.Value;
      EXPECT_EQ(source.EndFrame(), 0) << claim.Value;
      EXPECT_NE(source.ErrorText().find(path), std::string::npos) << source.ErrorText();
      EXPECT_NE(source.ErrorText().find(claim.Why), std::string::npos) << source.ErrorText();
      continue;
    }
    ASSERT_EQ(r, 0) << claim.Value;
    EXPECT_EQ(source.EndFrame(), claim.EndFrame);
    TRgbPicture picture;
    for (int n : {23, 19, 20, 3}) {
      source.GetFrame(n, picture);
      EXPECT_EQ(clips::ReadFrameNumber(picture), std::min(n, 19)) << "frame " << n;
    }
  }
}

// Where each frame's chunk ("00dc" or "00db") lies in an AVI file's "movi" list: the offset of
// its header and the offset just past its data. Empty when the list cannot be walked.
struct TFrameChunk {
  size_t Start;
  size_t End;
};

std::vector<TFrameChunk> FrameChunks(const std::string& avi) {
  std::vector<TFrameChunk> chunks;
  const size_t movi = avi.find("movi");
  if (movi == std::string::npos) return chunks;
  for (size_t pos = movi + 4; pos + 8 <= avi.size();) {
    uint32_t size;
    std::memcpy(&size, &avi[pos + 4], 4);
    const std::string id = avi.substr(pos, 4);
    if (id == "idx1" || pos + 8 + size > avi.size()) break;
    if (id == "00dc" || id == "00db") chunks.push_back({pos, pos + 8 + size});
    pos += 8 + size + (size & 1);
  }
  return chunks;
}

// Frame data overwritten from frame 3 on: those pictures may come out damaged (a damaged header
// may even give another size), but reading never fails, and the frames before the damage are whole.
TEST_F(VideoSource, DamagedFrameDataDoesNotBreakReading) {
  for (const std::string codec : {"mjpeg", "mpeg4"}) {  // 30 frames of 64 x 48, a keyframe every 12
    std::string bytes = ReadBytes(Encoded(codec + "-whole.avi"));
    const std::vector<TFrameChunk> frames = FrameChunks(bytes);
    ASSERT_EQ(frames.size(), 30u) << codec;
    uint32_t seed = 7;
    for (size_t i = frames[3].Start + 8; i + 64 < bytes.size(); i += 97) {
      seed = seed * 1103515245u + 12345u;
      bytes[i] = static_cast<char>(seed >> 24);
    }
    TClipSource source;
    ASSERT_EQ(source.Open(WriteBytes(codec + "-damaged.avi", bytes)), 0) << codec;
    TRgbPicture picture;
    for (int n : {0, 29, 5, 6, 1, 7, 18, 2, 25, 26, 13}) {
      source.GetFrame(n, picture);
      ASSERT_FALSE(picture.Empty()) << codec << " frame " << n;
      if (n < 3) {
        EXPECT_EQ(picture.Width(), 64) << codec;
        EXPECT_EQ(picture.Height(), 48) << codec;
        EXPECT_EQ(clips::ReadFrameNumber(picture), n) << codec;
      }
    }
  }
}

// A clip cut short in its frame data opens; the frames whose chunks lie before the cut show
// themselves, and frames past the cut leave the picture or show an earlier frame, never a wrong
// later one, and reading them does not crash.
TEST_F(VideoSource, ClipCutInItsDataReadsWhatIsThere) {
  const std::string whole = ReadBytes(clip);  // 20 MJPEG frames, each a picture of its own
  const std::vector<TFrameChunk> frames = FrameChunks(whole);
  ASSERT_EQ(frames.size(), 20u);
  const size_t cut = (frames.front().Start + frames.back().End) / 2;  // halfway through the frames
  auto isWhole = [&](int n) { return frames[static_cast<size_t>(n)].End <= cut; };
  ASSERT_TRUE(isWhole(5));
  ASSERT_FALSE(isWhole(15));
  std::string path = WriteBytes("cut.avi", whole.substr(0, cut));
  TClipSource source;
  testing::internal::CaptureStderr();
  const int32_t r = source.Open(path);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(r, 0) << source.ErrorText();
  TRgbPicture picture;
  source.GetFrame(0, picture);
  EXPECT_EQ(clips::ReadFrameNumber(picture), 0);
  for (int n : {19, 5, 15, 2, 18, 19, 10, 4, 11, 12}) {
    source.GetFrame(n, picture);
    const int shown = clips::ReadFrameNumber(picture);
    if (isWhole(n)) {
      EXPECT_EQ(shown, n);
    } else {
      EXPECT_GE(shown, 0) << n;
      EXPECT_LE(shown, n);
    }
  }
}

} // namespace

namespace korvane {
namespace {

// Peak signal to noise of b against a in dB, over every channel of every pixel; 200 when equal.
double Psnr(const TRgbPicture& a, const TRgbPicture& b) {
  double sum = 0;
  size_t count = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width() * 3; ++x) {
      const double d = double(a.Bits()[y * a.Stride() + x]) - double(b.Bits()[y * b.Stride() + x]);
      sum += d * d;
      ++count;
    }
  if (sum == 0) return 200;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// Colour keeps its detail: at the clip's own size every picture is FFmpeg's own decode bit for
// bit (its scaler as FFmpeg's tools use it), and scaled it stays close to FFmpeg's exact scaling
// with full colour resolution, whatever the chroma layout, full-range MJPEG included.
TEST(ClipColour, OwnSizeIsFfmpegsDecodeAndScaledKeepsFullColour) {
  test::TTempDir folder{"korvane-colour"};
  const TClipSource quiet;  // FFmpeg's encoders say nothing either
  // Scaled up by half, the fast filter against the exact one over grain on every channel: 37 to
  // 40 dB with colour at every pixel, 31 to 34 dB for 4:4:4 when two pixels share one colour.
  struct TCase { const char* Codec; const char* Format; double MinDb; } cases[] = {
      {"libx264", "yuv444p", 36}, {"libx264", "yuv422p", 33}, {"libx264", "yuv420p", 33},
      {"mjpeg", "yuvj420p", 33},  {"mjpeg", "yuvj444p", 36}};
  for (const TCase& c : cases) {
    clips::TClipPlan plan;
    plan.Codec = c.Codec;
    plan.PixelFormat = c.Format;
    plan.Width = 192;
    plan.Height = 128;
    plan.Frames = 4;
    plan.Textured = true;
    plan.ColourGrain = true;
    const std::string path = folder.Path(std::string(c.Format) + (std::string(c.Codec) == "mjpeg" ? ".avi" : ".mkv"));
    ASSERT_EQ(clips::WriteClip(path, plan), "") << c.Format;
    const std::vector<TRgbPicture> own = clips::PicturesInDisplayOrder(path, 0, 0, SWS_BICUBIC);
    const std::vector<TRgbPicture> scaled =
        clips::PicturesInDisplayOrder(path, 288, 192, SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND);
    ASSERT_EQ(own.size(), 4u) << c.Format;
    TClipSource source;
    ASSERT_EQ(source.Open(path), 0) << c.Format;
    for (int n = 0; n < 4; ++n) {
      TRgbPicture picture;
      source.GetFrame(n, picture);
      ASSERT_EQ(picture.Width(), 192) << c.Format;
      EXPECT_EQ(Psnr(own[size_t(n)], picture), 200) << c.Format << " frame " << n;
      source.GetFrame(n, picture, 288, 192);
      ASSERT_EQ(picture.Width(), 288) << c.Format;
      EXPECT_GE(Psnr(scaled[size_t(n)], picture), c.MinDb) << c.Format << " frame " << n;
    }
  }
}

} // namespace
} // namespace korvane

namespace korvane {
namespace {

// Clips of varying rate at a declared 30 a second: the rate halving after a second, and a phone's
// pictures, each up to 9 ms early or late, one in 37 left out.
std::vector<int64_t> RateChangeTimes() {
  std::vector<int64_t> times;
  for (int k = 0; k < 30; ++k) times.push_back(k * 3000);
  for (int k = 0; k < 15; ++k) times.push_back(90000 + k * 6000);
  return times;
}
std::vector<int64_t> PhoneTimes() {
  std::vector<int64_t> times;
  std::mt19937 random(11);
  for (int k = 0; k < 60; ++k) {
    if (k % 37 == 36) continue;
    times.push_back(k == 0 ? 0 : k * 3000 + static_cast<int64_t>(random() % 1621) - 810);
  }
  return times;
}

// Frame n shows the picture a player shows at n / 30 seconds: the latest one whose stored time is
// not after it (half a tick of the time base allowed for a container's rounding).
int PlayerPictureAt(const std::vector<clips::TStoredPicture>& stored, int64_t n) {
  int shown = -1;
  for (const clips::TStoredPicture& p : stored)
    if ((2 * p.Pts - 1) * p.TimeNum * 30 <= 2 * n * int64_t{p.TimeDen}) shown = p.Number;
  return shown;
}

TEST(VaryingRateClips, FrameNIsThePictureAPlayerShowsAtItsTime) {
  test::TTempDir folder{"korvane-vfr"};
  struct TCase { const char* Name; std::vector<int64_t> Times; const char* Ending; } cases[] = {
      {"rate halving, Matroska", RateChangeTimes(), ".mkv"}, {"rate halving, MP4", RateChangeTimes(), ".mp4"},
      {"phone, Matroska", PhoneTimes(), ".mkv"},            {"phone, MP4", PhoneTimes(), ".mp4"},
  };
  for (const TCase& c : cases) {
    clips::TClipPlan plan;
    plan.RateNum = 30;
    plan.Times90k = c.Times;
    const std::string path = folder.Path(std::string("clip") + c.Ending);
    ASSERT_EQ(clips::WriteClip(path, plan), "") << c.Name;
    const std::vector<clips::TStoredPicture> stored = clips::StoredPictures(path);
    ASSERT_EQ(stored.size(), c.Times.size()) << c.Name;
    TClipSource source;
    ASSERT_EQ(source.Open(path), 0) << c.Name;
    EXPECT_DOUBLE_EQ(source.FrameRate(), 30) << c.Name;
    EXPECT_GE(source.EndFrame(), 58) << c.Name;  // two seconds, whatever pictures are left out
    int differing = 0;
    TRgbPicture picture;
    for (int32_t n = 0; n < std::min(source.EndFrame(), 58); ++n) {
      source.GetFrame(n, picture);
      if (clips::ReadFrameNumber(picture) != PlayerPictureAt(stored, n)) {
        ++differing;
        ADD_FAILURE() << c.Name << " frame " << n << " shows " << clips::ReadFrameNumber(picture) << ", a player "
                      << PlayerPictureAt(stored, n);
      }
    }
    EXPECT_EQ(differing, 0) << c.Name;
    // Jumped to in any order, the same.
    for (int32_t n : {50, 3, 57, 31, 0, 44}) {
      source.GetFrame(n, picture);
      EXPECT_EQ(clips::ReadFrameNumber(picture), PlayerPictureAt(stored, n)) << c.Name << " frame " << n;
    }
  }
}

} // namespace
} // namespace korvane
