// TAVIOlv on clips encoded by the tests: frame-exact reading in any order, the open/close rules, bad files.
#include "ClipMaker.h"
#include "video/AVIOlvas.h"
#include "video/AviHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <random>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

struct TClipCase {
  const char* Name;
  const char* File;
  clips::TClipPlan Plan;
};

clips::TClipPlan Plan(const char* codec, int w, int h, int num, int den, int frames, int bframes = 0,
                      int firstPts = 0) {
  clips::TClipPlan s;
  s.Codec = codec;
  s.Width = w;
  s.Height = h;
  s.RateNum = num;
  s.RateDen = den;
  s.Frames = frames;
  s.BFrames = bframes;
  s.FirstPts = firstPts;
  return s;
}

clips::TClipPlan Textured(clips::TClipPlan plan) {
  plan.Textured = true;
  return plan;
}

const TClipCase ClipCases[] = {
    {"MjpegAvi", "mjpeg.avi", Plan("mjpeg", 96, 64, 25, 1, 40)},
    {"Mpeg4Avi", "mpeg4.avi", Plan("mpeg4", 96, 64, 25, 1, 40)},
    {"Mpeg4AviNtsc", "ntsc.avi", Plan("mpeg4", 96, 64, 30000, 1001, 40)},
    {"MjpegAviTwelveAndAHalf", "slow.avi", Plan("mjpeg", 96, 64, 25, 2, 30)},
    {"MjpegAviOddSize", "odd.avi", Plan("mjpeg", 49, 35, 25, 1, 30)},
    {"RawAviOddSize", "raw.avi", Plan("rawvideo", 49, 35, 25, 1, 30)},
    {"Mpeg4AviOneFrame", "one.avi", Plan("mpeg4", 96, 64, 25, 1, 1)},
    {"MjpegAviOneFrame", "onej.avi", Plan("mjpeg", 96, 64, 25, 1, 1)},
    {"Mpeg4Mkv", "mpeg4.mkv", Plan("mpeg4", 96, 64, 30000, 1001, 40)},
    {"H264Mp4WithBFrames", "h264.mp4", Plan("libx264", 96, 64, 25, 1, 40, 2)},
    {"Mpeg4MovWithBFrames", "mpeg4.mov", Plan("mpeg4", 96, 64, 24, 1, 40, 2)},
    {"Mpeg4AviWithBFrames", "bframes.avi", Plan("mpeg4", 96, 64, 25, 1, 40, 2)},
    // AVI stores no display times: pictures come out of the decoder chunks after their own
    // (x264's reordering delay; Xvid's empty delay chunks and packed B-frames with placeholders).
    {"H264AviWithBFrames", "h264.avi", Plan("libx264", 96, 64, 25, 1, 55, 3)},
    {"XvidAviWithPackedBFrames", "xvid.avi", Plan("libxvid", 96, 64, 25, 1, 55, 2)},
    // Detail makes Xvid hold back one more frame after a while: an empty chunk in mid-stream.
    {"XvidAviWithDelayGrowing", "xvid-grow.avi", Textured(Plan("libxvid", 144, 96, 25, 1, 60, 2))},
    {"Mpeg4MkvStartingLate", "late.mkv", Plan("mpeg4", 96, 64, 25, 1, 40, 0, 3)},
    {"H264Mp4StartingLate", "late.mp4", Plan("libx264", 96, 64, 30000, 1001, 40, 2, 5)},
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

// A folder of its own under the system's temporary folder, removed with the fixture.
class TTempFolder {
public:
  TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "korvane-video-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const { return (fs::path(path) / name).string(); }
  bool Ok() const { return !path.empty(); }

private:
  std::string path;
};

class VideoClips : public testing::TestWithParam<TClipCase> {
protected:
  // Clips are written on first use: CTest runs every case in a process of its own.
  static void SetUpTestSuite() { folder = new TTempFolder; }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
    written.clear();
  }

  // Opens the case's clip; skips the case when this FFmpeg has no encoder for it.
  void SetUp() override {
    const auto& c = GetParam();
    ASSERT_TRUE(folder->Ok());
    if (!written.contains(c.File)) {
      written[c.File] = clips::WriteClip(*folder / c.File, c.Plan);
      shown[c.File] = clips::NumbersInDisplayOrder(*folder / c.File);
    }
    if (written[c.File].rfind("no encoder", 0) == 0) GTEST_SKIP() << written[c.File];
    ASSERT_EQ(written[c.File], "");
    // An encoder with B-frames may keep its last few pictures back (FFmpeg's libxvid wrapper
    // never hands them out); every other frame must be in the file for the test to mean anything.
    const std::vector<int>& order = shown[c.File];
    const int held = c.Plan.Frames - c.Plan.BFrames - 1;
    ASSERT_GE(static_cast<int>(order.size()), held);
    for (int k = 0; k < held; ++k) ASSERT_EQ(order[k], k) << "picture " << k << " of the fixture itself";
    ASSERT_EQ(source.Open(*folder / c.File), 0);
  }

  // The frame a player shows at n: FFmpeg's n-th picture in display order, the last one past the end.
  int Expected(int n) const {
    const std::vector<int>& order = shown.at(GetParam().File);
    return order[std::min<size_t>(n, order.size() - 1)];
  }

  static TTempFolder* folder;
  static std::map<std::string, std::string> written;
  static std::map<std::string, std::vector<int>> shown;
  TAVIOlv source;
  TRgbPicture picture;
};

TTempFolder* VideoClips::folder = nullptr;
std::map<std::string, std::string> VideoClips::written;
std::map<std::string, std::vector<int>> VideoClips::shown;

TEST_P(VideoClips, OpensWithCountRateAndSize) {
  const auto& plan = GetParam().Plan;
  EXPECT_EQ(source.EndFrame(), plan.Frames);
  EXPECT_DOUBLE_EQ(source.FrameRate(), static_cast<double>(plan.RateNum) / plan.RateDen);
  source.GetFrame(0, picture);
  EXPECT_EQ(picture.Width(), plan.Width);
  EXPECT_EQ(picture.Height(), plan.Height);
  EXPECT_GE(picture.Stride(), plan.Width * 3);
}

TEST_P(VideoClips, EveryFrameInOrder) {
  for (int n = 0; n < GetParam().Plan.Frames; ++n) {
    source.GetFrame(n, picture);
    ASSERT_EQ(clips::ReadFrameNumber(picture), Expected(n)) << "frame " << n;
  }
}

TEST_P(VideoClips, JumpsLandOnTheAskedFrame) {
  int previous = -1;
  for (int n : JumpOrder(GetParam().Plan.Frames)) {
    source.GetFrame(n, picture);
    ASSERT_EQ(clips::ReadFrameNumber(picture), Expected(n)) << "frame " << n << " after frame " << previous;
    previous = n;
  }
}

// Every frame once in a shuffled order, then stepping back from the end to the start, as a user
// looking for the right frame does.
TEST_P(VideoClips, EveryFrameShuffledThenSteppedBack) {
  const int frames = GetParam().Plan.Frames;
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

class VideoSource : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.Ok());
    clip = folder / "clip.avi";
    other = folder / "other.avi";
    ASSERT_EQ(clips::WriteClip(clip, Plan("mjpeg", 64, 48, 25, 1, 20)), "");
    ASSERT_EQ(clips::WriteClip(other, Plan("mpeg4", 80, 48, 30, 1, 15)), "");
  }

  std::string WriteBytes(const std::string& name, const std::string& bytes) {
    std::string path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TTempFolder folder;
  std::string clip, other;
};

TEST_F(VideoSource, FreshSourceIsClosed) {
  TAVIOlv source;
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
  TAVIOlv source;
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
  TAVIOlv source;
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
  TAVIOlv source;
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
  auto plan = Plan("mjpeg", 64, 48, 25, 1, 30);
  plan.Skipped = {10, 11, 20};
  std::string path = folder / "drops.avi";
  ASSERT_EQ(clips::WriteClip(path, plan), "");
  TAVIOlv source;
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
  std::string topDown = folder / "topdown.avi";
  ASSERT_EQ(clips::WriteClip(topDown, Plan("rawvideo", 49, 35, 25, 1, 12)), "");
  std::string bytes = ReadBytes(topDown);
  ASSERT_TRUE(MakeBottomUp(bytes, 49, 35));
  std::string bottomUp = WriteBytes("bottomup.avi", bytes);
  for (const std::string& path : {topDown, bottomUp}) {
    TAVIOlv source;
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
  auto palette = Plan("rawvideo", 64, 48, 25, 1, 12);
  palette.PixelFormat = "pal8";
  auto grey = Plan("rawvideo", 64, 48, 25, 1, 12);
  grey.PixelFormat = "gray";
  ASSERT_EQ(clips::WriteClip(folder / "palette.avi", palette), "");
  ASSERT_EQ(clips::WriteClip(folder / "grey.avi", grey), "");
  TAVIOlv source;
  TRgbPicture picture;
  ASSERT_EQ(source.Open(folder / "palette.avi"), 0);
  for (int n : {5, 10, 2}) {
    source.GetFrame(n, picture);
    EXPECT_EQ(clips::ReadFrameNumber(picture), n);
  }
  ASSERT_EQ(source.Open(folder / "grey.avi"), 0);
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
  auto le = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
    return out;
  };
  std::string data(200, '\0');
  return "RIFF" + le(36 + data.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
         le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(data.size(), 4) + data;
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
      {"missing file", folder / "missing.avi", "no such file"},
      {"folder", folder / "", "folder"},
  };
  TAVIOlv source;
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
  ASSERT_NE(source.Open(folder / "missing.avi"), 0);
  source.Close();
  EXPECT_EQ(source.ErrorText(), "");
}

// Byte offsets of fields in an AVI stream header ("strh").
constexpr size_t StartField = 28;
constexpr size_t LengthField = 32;

// A stream whose header says it starts at frame 5 places its first picture at frame 5 and ends
// at 5 + its length; before frame 5 there is no picture, and the one shown stays.
TEST_F(VideoSource, LateAviStreamStartsAtItsHeadersStart) {
  for (auto plan : {Plan("mjpeg", 64, 48, 25, 1, 10), Plan("libx264", 64, 48, 25, 1, 10, 3)}) {
    const std::string encoded = folder / (plan.Codec + "-early.avi");
    ASSERT_EQ(clips::WriteClip(encoded, plan), "");
    std::string bytes = ReadBytes(encoded);
    ASSERT_TRUE(clips::PatchStreamHeader(bytes, StartField, 5));
    TAVIOlv source;
    ASSERT_EQ(source.Open(WriteBytes(plan.Codec + "-late.avi", bytes)), 0) << plan.Codec;
    EXPECT_EQ(source.EndFrame(), 15) << plan.Codec;
    TRgbPicture picture;
    for (int n : {14, 5, 9, 10, 6, 13, 12, 11, 7, 8, 5, 6, 7}) {
      source.GetFrame(n, picture);
      EXPECT_EQ(clips::ReadFrameNumber(picture), n - 5) << plan.Codec << " frame " << n;
    }
    for (int n : {4, 0, 3}) {
      source.GetFrame(n, picture);
      EXPECT_EQ(clips::ReadFrameNumber(picture), 2) << plan.Codec << " frame " << n;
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
  EXPECT_EQ(ReadAviStreamStart(folder / "missing.avi", 0), std::nullopt);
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
    TAVIOlv source;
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

// Bytes of the frame data overwritten: pictures may come out damaged, but reading never fails
// and the picture keeps the clip's size.
TEST_F(VideoSource, DamagedFrameDataDoesNotBreakReading) {
  for (const char* codec : {"mjpeg", "mpeg4"}) {
    std::string original = folder / (std::string(codec) + "-whole.avi");
    ASSERT_EQ(clips::WriteClip(original, Plan(codec, 64, 48, 25, 1, 30)), "");
    std::string bytes = ReadBytes(original);
    size_t movi = bytes.find("movi");
    ASSERT_NE(movi, std::string::npos);
    uint32_t seed = 7;
    for (size_t i = movi + 200; i + 64 < bytes.size(); i += 97) {
      seed = seed * 1103515245u + 12345u;
      bytes[i] = static_cast<char>(seed >> 24);
    }
    TAVIOlv source;
    ASSERT_EQ(source.Open(WriteBytes(std::string(codec) + "-damaged.avi", bytes)), 0) << codec;
    TRgbPicture picture;
    for (int n : {0, 29, 5, 6, 7, 18, 2, 25, 26, 13}) {
      source.GetFrame(n, picture);
      if (!picture.Empty()) {
        EXPECT_EQ(picture.Width(), 64) << codec;
        EXPECT_EQ(picture.Height(), 48) << codec;
      }
    }
  }
}

// A clip cut short in its frame data opens; frames past the cut leave the picture or show an
// earlier frame, never a wrong later one, and reading them does not crash.
TEST_F(VideoSource, ClipCutInItsDataReadsWhatIsThere) {
  std::string whole = ReadBytes(clip);
  std::string path = WriteBytes("cut.avi", whole.substr(0, whole.size() * 6 / 10));
  TAVIOlv source;
  testing::internal::CaptureStderr();
  int32_t r = source.Open(path);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  if (r != 0) return;
  TRgbPicture picture;
  source.GetFrame(0, picture);
  EXPECT_EQ(clips::ReadFrameNumber(picture), 0);
  for (int n : {19, 5, 15, 2, 18, 19, 10}) {
    source.GetFrame(n, picture);
    int shown = clips::ReadFrameNumber(picture);
    EXPECT_GE(shown, 0);
    EXPECT_LE(shown, n);
  }
}

} // namespace
