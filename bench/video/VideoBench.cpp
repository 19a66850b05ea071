// Speed of TAVIOlv::GetFrame: sequential MJPEG against FFmpeg's bare decode, random jumps in MPEG-4.
#include "ClipMaker.h"
#include "video/AVIOlvas.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

using namespace korvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int Width = 1280;
constexpr int Height = 720;
constexpr int MjpegFrames = 48;
constexpr int Mpeg4Frames = 240;

// The two clips, written once into a temporary folder that is removed at exit.
struct TClips {
  std::string folder, mjpeg, mpeg4;
  TClips() {
    std::string pattern = (fs::temp_directory_path() / "korvane-video-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    folder = pattern;
    mjpeg = folder + "/mjpeg.avi";
    mpeg4 = folder + "/mpeg4.avi";
    clips::TClipPlan plan;
    plan.Width = Width;
    plan.Height = Height;
    plan.Textured = true;
    plan.Codec = "mjpeg";
    plan.Frames = MjpegFrames;
    Check(clips::WriteClip(mjpeg, plan));
    plan.Codec = "mpeg4";
    plan.Frames = Mpeg4Frames;
    plan.Gop = 12;
    Check(clips::WriteClip(mpeg4, plan));
  }
  ~TClips() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  static void Check(const std::string& failure) {
    if (!failure.empty()) throw std::runtime_error(failure);
  }
};

const TClips& Clips() {
  static TClips clips;
  return clips;
}

// FFmpeg's own decode of a clip from its start, frame after frame, with no conversion: the baseline.
class TBareDecoder {
public:
  explicit TBareDecoder(const std::string& path) {
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0)
      throw std::runtime_error("open " + path);
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) throw std::runtime_error("no video in " + path);
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    const AVCodec* kind = avcodec_find_decoder(par->codec_id);
    codec = avcodec_alloc_context3(kind);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!kind || !codec || !packet || !frame || avcodec_parameters_to_context(codec, par) < 0)
      throw std::runtime_error("decoder");
    codec->thread_count = 1;
    if (avcodec_open2(codec, kind, nullptr) < 0) throw std::runtime_error("decoder");
  }
  ~TBareDecoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
  void Rewind() {
    if (av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD) < 0) throw std::runtime_error("seek");
    avcodec_flush_buffers(codec);
  }
  // Decodes the next picture of a clip whose every packet is one picture.
  void DecodeNext() {
    for (;;) {
      int r = av_read_frame(format, packet);
      if (r < 0) throw std::runtime_error("read");
      bool ours = packet->stream_index == stream && packet->size > 0;
      if (ours) r = avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
      if (!ours) continue;
      if (r < 0 || avcodec_receive_frame(codec, frame) < 0) throw std::runtime_error("decode");
      benchmark::DoNotOptimize(frame->data[0]);
      return;
    }
  }

private:
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// This thread's processor time in ms: on a shared machine it shows the work apart from the waiting.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One iteration reads the whole clip twice, frame by frame: through GetFrame (into the RGB
// picture) and through the bare decoder, so that both see the same machine load.
void SequentialMjpeg(benchmark::State& state) {
  TAVIOlv source;
  if (source.Open(Clips().mjpeg) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  TBareDecoder bare(Clips().mjpeg);
  TRgbPicture picture;
  double ours = 0, theirs = 0, oursCpu = 0, theirsCpu = 0, worst = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    double c0 = CpuMs();
    auto t0 = Clock::now();
    for (int n = 0; n < MjpegFrames; ++n) {
      auto f0 = Clock::now();
      source.GetFrame(n, picture);
      worst = std::max(worst, Ms(Clock::now() - f0));
    }
    auto t1 = Clock::now();
    double c1 = CpuMs();
    bare.Rewind();
    for (int n = 0; n < MjpegFrames; ++n) bare.DecodeNext();
    auto t2 = Clock::now();
    double c2 = CpuMs();
    ours += Ms(t1 - t0);
    theirs += Ms(t2 - t1);
    oursCpu += c1 - c0;
    theirsCpu += c2 - c1;
    frames += MjpegFrames;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["ms_per_frame"] = ours / frames;
  state.counters["ffmpeg_ms_per_frame"] = theirs / frames;
  state.counters["ratio"] = ours / theirs;
  state.counters["cpu_ms_per_frame"] = oursCpu / frames;
  state.counters["ffmpeg_cpu_ms_per_frame"] = theirsCpu / frames;
  state.counters["cpu_ratio"] = oursCpu / theirsCpu;
  state.counters["worst_ms"] = worst;
  state.SetItemsProcessed(frames);
}
BENCHMARK(SequentialMjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Jumps to frames in a fixed pseudo-random order; reports the median and the worst single jump,
// and FFmpeg's bare decode of one MPEG-4 frame measured in the same run for scale.
void RandomMpeg4(benchmark::State& state) {
  TAVIOlv source;
  if (source.Open(Clips().mpeg4) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  TBareDecoder bare(Clips().mpeg4);
  TRgbPicture picture;
  std::vector<double> jumps, jumpsCpu;
  uint32_t seed = 2024;
  double bareMs = 0, bareCpu = 0;
  int64_t bareFrames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < 24; ++i) {
      seed = seed * 1103515245u + 12345u;
      int n = static_cast<int>((seed >> 8) % Mpeg4Frames);
      auto f0 = Clock::now();
      double c0 = CpuMs();
      source.GetFrame(n, picture);
      jumpsCpu.push_back(CpuMs() - c0);
      jumps.push_back(Ms(Clock::now() - f0));
    }
    auto t1 = Clock::now();
    double c1 = CpuMs();
    bare.Rewind();
    for (int n = 0; n < 24; ++n) bare.DecodeNext();
    bareMs += Ms(Clock::now() - t1);
    bareCpu += CpuMs() - c1;
    bareFrames += 24;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(jumps.begin(), jumps.end());
  std::sort(jumpsCpu.begin(), jumpsCpu.end());
  state.counters["cpu_median_ms"] = jumpsCpu[jumpsCpu.size() / 2];
  state.counters["cpu_worst_ms"] = jumpsCpu.back();
  state.counters["median_ms"] = jumps[jumps.size() / 2];
  state.counters["p95_ms"] = jumps[jumps.size() * 95 / 100];
  state.counters["worst_ms"] = jumps.back();
  state.counters["ffmpeg_ms_per_frame"] = bareMs / bareFrames;
  state.counters["ffmpeg_cpu_ms_per_frame"] = bareCpu / bareFrames;
  state.counters["median_in_frames"] = jumpsCpu[jumpsCpu.size() / 2] / (bareCpu / bareFrames);
  state.SetItemsProcessed(static_cast<int64_t>(jumps.size()));
}
BENCHMARK(RandomMpeg4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
