// Speed of TClipSource::GetFrame against FFmpeg's bare decode: sequential reading, random jumps, steps back.
#include "ClipMaker.h"
#include "TempDir.h"
#include "video/ClipSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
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
constexpr int GroupFrames = 240;  // the clips with a keyframe every 12 frames
constexpr int Group = 12;

enum TClipKind { Mjpeg, Mpeg4, H264Avi, XvidAvi };

// The clips, written once into a temporary folder that is removed at exit: MJPEG, then three
// with a keyframe every 12 frames: FFmpeg's MPEG-4, x264 with B-frames and Xvid with packed
// B-frames, the last two in AVI.
struct TClips {
  test::TTempDir folder{"korvane-video-bench"};
  std::string paths[4];
  int frames[4] = {MjpegFrames, GroupFrames, GroupFrames, GroupFrames};
  TClips() {
    const char* codecs[4] = {"mjpeg", "mpeg4", "libx264", "libxvid"};
    const int bframes[4] = {0, 0, 3, 2};
    for (int kind = Mjpeg; kind <= XvidAvi; ++kind) {
      paths[kind] = folder.Path(std::string(codecs[kind]) + ".avi");
      clips::TClipPlan plan;
      plan.Width = Width;
      plan.Height = Height;
      plan.Textured = true;
      plan.Codec = codecs[kind];
      plan.Frames = frames[kind];
      plan.Gop = Group;
      plan.BFrames = bframes[kind];
      Check(clips::WriteClip(paths[kind], plan));
    }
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
  // Decodes the next picture in display order, feeding packets as the decoder asks for them;
  // false at the end (an encoder with B-frames may have left out its last few).
  bool DecodeNext() {
    for (;;) {
      int r = avcodec_receive_frame(codec, frame);
      if (r >= 0) {
        benchmark::DoNotOptimize(frame->data[0]);
        return true;
      }
      if (r == AVERROR_EOF) return false;
      if (r != AVERROR(EAGAIN)) throw std::runtime_error("decode");
      r = av_read_frame(format, packet);
      if (r < 0) {
        if (avcodec_send_packet(codec, nullptr) < 0) throw std::runtime_error("drain");
        continue;
      }
      bool ours = packet->stream_index == stream && packet->size > 0;
      if (ours) r = avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
      if (r < 0) throw std::runtime_error("send");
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
void Sequential(benchmark::State& state, TClipKind kind) {
  const std::string& path = Clips().paths[kind];
  const int count = Clips().frames[kind];
  TClipSource source;
  if (source.Open(path) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  TBareDecoder bare(path);
  TRgbPicture picture;
  double ours = 0, theirs = 0, oursCpu = 0, theirsCpu = 0, worst = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    double c0 = CpuMs();
    auto t0 = Clock::now();
    for (int n = 0; n < count; ++n) {
      auto f0 = Clock::now();
      source.GetFrame(n, picture);
      worst = std::max(worst, Ms(Clock::now() - f0));
    }
    auto t1 = Clock::now();
    double c1 = CpuMs();
    bare.Rewind();
    int decoded = 0;
    while (decoded < count && bare.DecodeNext()) ++decoded;
    auto t2 = Clock::now();
    double c2 = CpuMs();
    // Per frame of each: the bare decode may find a picture or two fewer than the clip's frames.
    ours += Ms(t1 - t0);
    theirs += Ms(t2 - t1) * count / decoded;
    oursCpu += c1 - c0;
    theirsCpu += (c2 - c1) * count / decoded;
    frames += count;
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
BENCHMARK_CAPTURE(Sequential, Mjpeg, Mjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(Sequential, H264AviBFrames, H264Avi)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(Sequential, XvidAviPackedBFrames, XvidAvi)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// FFmpeg's bare decode of one frame of the clip, in ms of processor time: the scale for jumps.
double BareCpuMsPerFrame(TBareDecoder& bare, int frames) {
  double c0 = CpuMs();
  bare.Rewind();
  int decoded = 0;
  while (decoded < frames && bare.DecodeNext()) ++decoded;
  return (CpuMs() - c0) / std::max(decoded, 1);
}

// Jumps to frames in a fixed pseudo-random order; reports the median and the worst single jump,
// and FFmpeg's bare decode of one frame measured in the same run for scale.
void Random(benchmark::State& state, TClipKind kind) {
  const std::string& path = Clips().paths[kind];
  const int count = Clips().frames[kind];
  TClipSource source;
  if (source.Open(path) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  TBareDecoder bare(path);
  TRgbPicture picture;
  std::vector<double> jumps, jumpsCpu;
  uint32_t seed = 2024;
  double bareCpu = 0;
  int64_t bareFrames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < 24; ++i) {
      seed = seed * 1103515245u + 12345u;
      int n = static_cast<int>((seed >> 8) % count);
      auto f0 = Clock::now();
      double c0 = CpuMs();
      source.GetFrame(n, picture);
      jumpsCpu.push_back(CpuMs() - c0);
      jumps.push_back(Ms(Clock::now() - f0));
    }
    auto t1 = Clock::now();
    bareCpu += BareCpuMsPerFrame(bare, 24) * 24;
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
  state.counters["ffmpeg_cpu_ms_per_frame"] = bareCpu / bareFrames;
  state.counters["median_in_frames"] = jumpsCpu[jumpsCpu.size() / 2] / (bareCpu / bareFrames);
  state.SetItemsProcessed(static_cast<int64_t>(jumps.size()));
}
BENCHMARK_CAPTURE(Random, Mpeg4, Mpeg4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(Random, H264AviBFrames, H264Avi)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(Random, XvidAviPackedBFrames, XvidAvi)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A user looking for a frame: steps forwards through a group of 12 frames, then back through it
// one frame at a time. Only the steps back are timed; each should be a picture kept from the way
// forwards, not the group decoded again. A fresh source for each group keeps earlier groups out.
void StepBack(benchmark::State& state, TClipKind kind) {
  const std::string& path = Clips().paths[kind];
  const int groups = Clips().frames[kind] / Group;
  TBareDecoder bare(path);
  TRgbPicture picture;
  std::vector<double> steps, stepsCpu;
  double bareCpu = 0;
  int iterations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TClipSource source;
    if (source.Open(path) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    const int first = (iterations++ % (groups - 1) + 1) * Group;  // any group but the first
    for (int n = first; n < first + Group; ++n) source.GetFrame(n, picture);
    state.ResumeTiming();
    double total = 0;
    for (int n = first + Group - 2; n >= first; --n) {
      auto f0 = Clock::now();
      double c0 = CpuMs();
      source.GetFrame(n, picture);
      stepsCpu.push_back(CpuMs() - c0);
      steps.push_back(Ms(Clock::now() - f0));
      total += steps.back();
    }
    state.SetIterationTime(total / 1000);
    state.PauseTiming();
    bareCpu += BareCpuMsPerFrame(bare, Group);
    state.ResumeTiming();
  }
  std::sort(steps.begin(), steps.end());
  std::sort(stepsCpu.begin(), stepsCpu.end());
  const double bareMs = bareCpu / iterations;
  state.counters["median_ms"] = steps[steps.size() / 2];
  state.counters["p95_ms"] = steps[steps.size() * 95 / 100];
  state.counters["worst_ms"] = steps.back();
  state.counters["cpu_median_ms"] = stepsCpu[stepsCpu.size() / 2];
  state.counters["cpu_p95_ms"] = stepsCpu[stepsCpu.size() * 95 / 100];
  state.counters["cpu_worst_ms"] = stepsCpu.back();
  state.counters["ffmpeg_cpu_ms_per_frame"] = bareMs;
  state.counters["median_in_frames"] = stepsCpu[stepsCpu.size() / 2] / bareMs;
  state.SetItemsProcessed(static_cast<int64_t>(steps.size()));
}
BENCHMARK_CAPTURE(StepBack, Mpeg4, Mpeg4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(StepBack, H264AviBFrames, H264Avi)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
