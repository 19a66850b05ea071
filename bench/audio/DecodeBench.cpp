// Speed of loading 60 s of FLAC and MP3 as a hotkey's sound, against FFmpeg's own decode of the file plus the rate conversion, in the same run.
#include "BenchReport.h"
#include "SoundMaker.h"
#include "TempDir.h"

#include "audio/Wave.h"
#include "audio/WaveConvert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <soxr.h>

using namespace korvane;

namespace {

constexpr int Seconds = 60;

struct TFixture {
  const char* Name;
  const char* Codec;
  int Rate;
};

// The fixtures, encoded once into a private folder: 60 s of stereo sound.
const std::string& FixtureFile(const TFixture& fixture) {
  static std::map<std::string, std::string> files;
  static const test::TTempDir dir("korvane-decode-bench");
  std::string& path = files[fixture.Name];
  if (path.empty()) {
    path = dir.Path(fixture.Name);
    sounds::TSoundPlan plan;
    plan.Codec = fixture.Codec;
    plan.SampleRate = fixture.Rate;
    plan.Channels = 2;
    plan.Frames = int64_t(Seconds) * fixture.Rate;
    const std::string error = sounds::WriteSound(path, plan);
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", fixture.Name, error.c_str());
      std::abort();
    }
  }
  return path;
}

const TFixture Flac48k{"sixty-48k.flac", "flac", 48000};
const TFixture Mp348k{"sixty-48k.mp3", "libmp3lame", 48000};
const TFixture Flac44k{"sixty-44k.flac", "flac", 44100};

struct TSoxrDeleter {
  void operator()(soxr_t s) const { soxr_delete(s); }
};

// The baseline: what a plain program does with FFmpeg and soxr to get the same sound. FFmpeg's
// first-choice decoder with every vector routine the processor has, each frame's first two
// channels as interleaved floats into soxr (same quality as the engine's), float out.
size_t FFmpegDecodeAndConvert(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) std::abort();
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, stream->codecpar);
  if (avcodec_open2(context, codec, nullptr) < 0) std::abort();
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::unique_ptr<soxr, TSoxrDeleter> resampler;
  std::vector<float> in, out;
  size_t produced = 0;
  auto convert = [&](const float* input, size_t frames) {
    size_t used = 0;
    for (;;) {
      size_t done = 0, got = 0;
      soxr_process(resampler.get(), input ? input + 2 * used : nullptr, frames - used, &done, out.data(),
                   out.size() / 2, &got);
      produced += got;
      used += done;
      if (input ? used >= frames : got == 0) break;
    }
  };
  auto take = [&] {
    while (avcodec_receive_frame(context, frame) >= 0) {
      if (!resampler) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        resampler.reset(soxr_create(frame->sample_rate, EngineSampleRate, 2, nullptr, &io, &quality, &runtime));
        out.resize(2 * (size_t(frame->nb_samples) * EngineSampleRate / frame->sample_rate + 4096));
      }
      const size_t n = size_t(frame->nb_samples);
      in.resize(2 * n);
      const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
      const int channels = frame->ch_layout.nb_channels;
      // The first two channels (mono twice) as floats in 16-bit units, one loop per sample format.
      auto fill = [&](auto sample, float scale) {
        using T = decltype(sample);
        for (int c = 0; c < 2; ++c) {
          const int k = std::min(c, channels - 1);
          const T* p = reinterpret_cast<const T*>(frame->extended_data[planar ? k : 0]);
          const size_t step = planar ? 1 : size_t(channels), first = planar ? 0 : size_t(k);
          for (size_t i = 0; i < n; ++i) in[2 * i + c] = float(p[first + i * step]) * scale;
        }
      };
      switch (av_get_packed_sample_fmt(AVSampleFormat(frame->format))) {
      case AV_SAMPLE_FMT_S16: fill(int16_t(), 1.0f); break;
      case AV_SAMPLE_FMT_S32: fill(int32_t(), 1.0f / 65536); break;
      default: fill(float(), 32768.0f); break;
      }
      if (frame->sample_rate == int(EngineSampleRate))
        produced += n;
      else
        convert(in.data(), n);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index && packet->size > 0) {
      avcodec_send_packet(context, packet);
      take();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(context, nullptr);
  take();
  if (resampler) convert(nullptr, 0);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return produced;
}

void BM_FFmpegBaseline(benchmark::State& state, const TFixture& fixture) {
  const std::string& path = FixtureFile(fixture);
  for (auto _ : state) benchmark::DoNotOptimize(FFmpegDecodeAndConvert(path));
}

void BM_LoadWave(benchmark::State& state, const TFixture& fixture) {
  const std::string& path = FixtureFile(fixture);
  for (auto _ : state) {
    TMemoryStream buffer;
    TWaveFormatEx format;
    LoadWave(path, buffer, format);
    benchmark::DoNotOptimize(buffer.Bytes.data());
  }
}

// Baseline and load in turns, so that a busy spell of the shared machine falls on both alike.
BENCHMARK_CAPTURE(BM_FFmpegBaseline, Flac48k, Flac48k)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_LoadWave, Flac48k, Flac48k)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_FFmpegBaseline, Mp348k, Mp348k)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_LoadWave, Mp348k, Mp348k)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_FFmpegBaseline, Flac44k, Flac44k)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_LoadWave, Flac44k, Flac44k)->Unit(benchmark::kMillisecond)->MinTime(2);

// Prints, after the usual table, each load as a ratio to its baseline of the same run.
void PrintRatios(const bench::TBenchFigures& figures) {
  std::printf("\nLoading 60 s of stereo sound, as a ratio to FFmpeg's own decode plus the rate conversion:\n");
  for (const char* name : {"Flac48k", "Mp348k", "Flac44k"}) {
    const std::string load = std::string("BM_LoadWave/") + name, base = std::string("BM_FFmpegBaseline/") + name;
    if (!figures.Has(load) || !figures.Has(base)) continue;
    std::printf("%-10s %6.2f x  (%.1f ms against %.1f ms; goal: at most 1.3 x)\n", name,
                figures.Time(load) / figures.Time(base), figures.Time(load), figures.Time(base));
  }
}

} // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, PrintRatios);
}
