// The table of shared test clips, and writing them once: for the whole run, or once per process.
#include "FixtureClips.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace korvane::clips {

namespace fs = std::filesystem;

namespace {

TClipPlan Plan(const char* codec, int w, int h, int num, int den, int frames, int bframes = 0, int firstPts = 0) {
  TClipPlan s;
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

TClipPlan Textured(TClipPlan plan) {
  plan.Textured = true;
  return plan;
}

TClipPlan Skipping(TClipPlan plan, std::vector<int> skipped) {
  plan.Skipped = std::move(skipped);
  return plan;
}

TClipPlan InPixels(TClipPlan plan, const char* pixelFormat) {
  plan.PixelFormat = pixelFormat;
  return plan;
}

std::vector<TFixtureClip> MakeTable() {
  return {
      // Read frame by frame in every order.
      {"mjpeg.avi", Plan("mjpeg", 96, 64, 25, 1, 40)},
      {"mpeg4.avi", Plan("mpeg4", 96, 64, 25, 1, 40)},
      {"ntsc.avi", Plan("mpeg4", 96, 64, 30000, 1001, 40)},
      {"slow.avi", Plan("mjpeg", 96, 64, 25, 2, 30)},
      {"odd.avi", Plan("mjpeg", 49, 35, 25, 1, 30)},
      {"raw.avi", Plan("rawvideo", 49, 35, 25, 1, 30)},
      {"one.avi", Plan("mpeg4", 96, 64, 25, 1, 1)},
      {"onej.avi", Plan("mjpeg", 96, 64, 25, 1, 1)},
      {"mpeg4.mkv", Plan("mpeg4", 96, 64, 30000, 1001, 40)},
      {"h264.mp4", Plan("libx264", 96, 64, 25, 1, 40, 2)},
      {"mpeg4.mov", Plan("mpeg4", 96, 64, 24, 1, 40, 2)},
      {"bframes.avi", Plan("mpeg4", 96, 64, 25, 1, 40, 2)},
      // AVI stores no display times: pictures come out of the decoder chunks after their own
      // (x264's reordering delay; Xvid's empty delay chunks and packed B-frames with placeholders).
      {"h264.avi", Plan("libx264", 96, 64, 25, 1, 55, 3)},
      {"xvid.avi", Plan("libxvid", 96, 64, 25, 1, 55, 2)},
      // Detail makes Xvid hold back one more frame after a while: an empty chunk in mid-stream.
      {"xvid-grow.avi", Textured(Plan("libxvid", 144, 96, 25, 1, 60, 2))},
      // MPEG-2's B-pictures in AVI, reordered as MPEG-4's are.
      {"mpeg2.avi", Plan("mpeg2video", 96, 64, 25, 1, 40, 2)},
      {"late.mkv", Plan("mpeg4", 96, 64, 25, 1, 40, 0, 3)},
      {"late.mp4", Plan("libx264", 96, 64, 30000, 1001, 40, 2, 5)},
      // Opened, closed, damaged and patched by the source's own tests.
      {"clip.avi", Plan("mjpeg", 64, 48, 25, 1, 20)},
      {"other.avi", Plan("mpeg4", 80, 48, 30, 1, 15)},
      {"drops.avi", Skipping(Plan("mjpeg", 64, 48, 25, 1, 30), {10, 11, 20})},
      {"topdown.avi", Plan("rawvideo", 49, 35, 25, 1, 12)},
      {"palette.avi", InPixels(Plan("rawvideo", 64, 48, 25, 1, 12), "pal8")},
      {"grey.avi", InPixels(Plan("rawvideo", 64, 48, 25, 1, 12), "gray")},
      {"mjpeg-early.avi", Plan("mjpeg", 64, 48, 25, 1, 10)},
      {"libx264-early.avi", Plan("libx264", 64, 48, 25, 1, 10, 3)},
      {"mjpeg-whole.avi", Plan("mjpeg", 64, 48, 25, 1, 30)},
      {"mpeg4-whole.avi", Plan("mpeg4", 64, 48, 25, 1, 30)},
  };
}

std::string StatusPath(const std::string& clipPath) { return clipPath + ".status"; }

// A folder of this process's own for the clips it writes itself, removed at exit.
struct TOwnFolder {
  test::TTempDir Folder{"korvane-video"};
  std::map<std::string, std::string> Written;  // file -> WriteClip's answer
};

} // namespace

const std::vector<TFixtureClip>& FixtureClips() {
  static const std::vector<TFixtureClip> table = MakeTable();
  return table;
}

const TClipPlan& FixturePlan(const std::string& file) {
  for (const TFixtureClip& clip : FixtureClips())
    if (clip.File == file) return clip.Plan;
  throw std::invalid_argument("no fixture clip " + file);
}

bool WriteFixtureClips(const std::string& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return false;
  for (const TFixtureClip& clip : FixtureClips()) {
    const std::string path = (fs::path(folder) / clip.File).string();
    const std::string status = WriteClip(path, clip.Plan);
    std::ofstream out(StatusPath(path), std::ios::binary | std::ios::trunc);
    if (!(out << status) || !out.flush()) return false;
  }
  return true;
}

TClipFile FixtureClip(const std::string& file) {
  FixturePlan(file);  // only clips of the table
  if (const char* runFolder = std::getenv(FolderVariable); runFolder && *runFolder) {
    TClipFile clip{(fs::path(runFolder) / file).string(), ""};
    std::ifstream status(StatusPath(clip.Path), std::ios::binary);
    if (!status) return {clip.Path, "not written into " + std::string(runFolder) + " by video_clip_writer"};
    clip.Status.assign(std::istreambuf_iterator<char>(status), {});
    return clip;
  }
  static TOwnFolder own;
  TClipFile clip{own.Folder.Path(file), ""};
  auto written = own.Written.find(file);
  if (written == own.Written.end()) written = own.Written.emplace(file, WriteClip(clip.Path, FixturePlan(file))).first;
  clip.Status = written->second;
  return clip;
}

} // namespace korvane::clips
