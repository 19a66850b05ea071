// Writes fixture sounds through FFmpeg's encoders and decodes files with FFmpeg's own decoders, for comparison.
#include "SoundMaker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace korvane::sounds {

namespace {

// Puts FFmpeg's own text for the error code after the step that failed, as in "open: No such file
// or directory".
std::string Failed(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

// Owns all that one WriteSound call allocates, so that each early return there frees it. Stream is
// the exception: it belongs to Out and goes with it.
struct TEncoder {
  AVFormatContext* Out = nullptr;
  AVCodecContext* Enc = nullptr;
  AVStream* Stream = nullptr;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;

  // Members may still be null here after an early return, which FFmpeg's free functions accept.
  // The file handle in pb must be closed before Out is freed, since freeing the format context
  // does not close it.
  ~TEncoder() {
    av_packet_free(&Packet);
    av_frame_free(&Frame);
    avcodec_free_context(&Enc);
    if (Out && Out->pb) avio_closep(&Out->pb);
    avformat_free_context(Out);
  }

  // Moves finished packets from the encoder to the file until the encoder wants more input
  // (EAGAIN) or, once flushed, has no more (EOF). Both count as success. Writing takes over the
  // packet's data and leaves Packet blank for the next round.
  int Drain() {
    for (;;) {
      int r = avcodec_receive_packet(Enc, Packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
      if (r < 0) return r;
      // The encoder counts time in samples, but the muxer may have chosen another unit in
      // avformat_write_header. With a stream time base of 1/1000, pts 4410 at 44100 Hz becomes
      // 100.
      av_packet_rescale_ts(Packet, Enc->time_base, Stream->time_base);
      Packet->stream_index = Stream->index;
      r = av_interleaved_write_frame(Out, Packet);
      if (r < 0) return r;
    }
  }
};

// Stores x (from -1 to 1) as one sample of format at p; bits are the valid bits of 32-bit samples.
void StoreSample(AVSampleFormat format, int bits, double x, uint8_t* p) {
  // Planar formats are folded into their packed twins, as one sample looks the same in both; the
  // caller works out p for the arrangement.
  switch (av_get_packed_sample_fmt(format)) {
  // Unsigned bytes have silence at 128: -1 gives 1 and 1 gives 255.
  case AV_SAMPLE_FMT_U8: *p = static_cast<uint8_t>(128 + std::lround(x * 127)); break;
  case AV_SAMPLE_FMT_S16: {
    const int16_t v = static_cast<int16_t>(std::lround(x * 32767));
    std::memcpy(p, &v, 2);
    break;
  }
  case AV_SAMPLE_FMT_S32: {
    // Valid bits sit at the top of the word with zeros below. For 24 bits the shift is 8, so x = 1
    // gives 8388607 * 256; with bits 0 the whole word is used.
    const int shift = 32 - (bits > 0 ? bits : 32);
    const int32_t v = static_cast<int32_t>(std::llround(x * (std::ldexp(1.0, 31 - shift) - 1))) * (int32_t(1) << shift);
    std::memcpy(p, &v, 4);
    break;
  }
  case AV_SAMPLE_FMT_S64: {
    // A double has only 53 significant bits, so the product alone would leave the lowest bits
    // zero; the parity of x * 1e6 fills the last one. Signal stays within 0.56, so the doubling
    // cannot overflow.
    const int64_t v = std::llround(x * std::ldexp(1.0, 62)) * 2 + (std::lround(x * 1e6) & 1);
    std::memcpy(p, &v, 8);
    break;
  }
  case AV_SAMPLE_FMT_FLT: {
    const float v = static_cast<float>(x);
    std::memcpy(p, &v, 4);
    break;
  }
  default: std::memcpy(p, &x, 8); break;
  }
}

// Planar and packed formats give the same kind, because DecodeWithFFmpeg interleaves the samples
// itself.
TSampleKind KindOf(AVSampleFormat format) {
  switch (av_get_packed_sample_fmt(format)) {
  case AV_SAMPLE_FMT_U8: return TSampleKind::UInt8;
  case AV_SAMPLE_FMT_S16: return TSampleKind::Int16;
  case AV_SAMPLE_FMT_S32: return TSampleKind::Int32;
  case AV_SAMPLE_FMT_S64: return TSampleKind::Int64;
  case AV_SAMPLE_FMT_FLT: return TSampleKind::Float32;
  default: return TSampleKind::Float64;
  }
}

// Rounds q + r / 2^shift to nearest, ties to even, for 0 <= r < 2^shift; saturated to 16 bits.
int16_t RoundShifted(int64_t q, uint64_t r, int shift) {
  // With shift 16, half is 32768. A tie moves q up only when q is odd: 1.5 becomes 2 and 2.5 stays
  // 2. Clamping comes last, because rounding can lift 32767 to 32768.
  const uint64_t half = uint64_t(1) << (shift - 1);
  if (r > half || (r == half && (q & 1) != 0)) ++q;
  return static_cast<int16_t>(std::clamp<int64_t>(q, -32768, 32767));
}

int16_t ExpectedSample(TSampleKind kind, const uint8_t* p) {
  switch (kind) {
  // Exact, with no rounding or saturation: 0 gives -32768, 128 gives 0 and 255 gives 32512.
  case TSampleKind::UInt8: return static_cast<int16_t>((p[0] - 128) * 256);
  case TSampleKind::Int16: {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  case TSampleKind::Int32: {
    int32_t v;
    std::memcpy(&v, p, 4);
    // The shift rounds down and the masked low bits are the remainder, which is not negative even
    // for negative v: -1 splits into q = -1 and r = 65535, which rounds to 0.
    return RoundShifted(v >> 16, uint32_t(v) & 0xFFFF, 16);
  }
  case TSampleKind::Int64: {
    int64_t v;
    std::memcpy(&v, p, 8);
    return RoundShifted(v >> 48, uint64_t(v) & ((uint64_t(1) << 48) - 1), 48);
  }
  case TSampleKind::Float32: {
    float v;
    std::memcpy(&v, p, 4);
    // nearbyint follows the current rounding mode, by default to nearest with ties to even.
    // Scaling by a power of two in double adds no error of its own.
    const double scaled = std::nearbyint(double(v) * 32768);
    // NaN must be caught before the cast, since clamp would let it through and converting it to an
    // integer is undefined. Full scale 1.0 scales to 32768 and is held at 32767.
    return static_cast<int16_t>(std::isnan(scaled) ? 0 : std::clamp(scaled, -32768.0, 32767.0));
  }
  default: {
    double v;
    std::memcpy(&v, p, 8);
    const double scaled = std::nearbyint(v * 32768);
    return static_cast<int16_t>(std::isnan(scaled) ? 0 : std::clamp(scaled, -32768.0, 32767.0));
  }
  }
}

} // namespace

// Depends on nothing but its arguments, so any stretch can be computed again for comparison. The
// parts add up to at most 0.4 + 0.15 + 0.01 = 0.56, which leaves headroom in each format.
double Signal(int c, int64_t i, int sampleRate) {
  const double t = double(i) / sampleRate;
  const double tone = 0.4 * std::cos(2 * std::numbers::pi * (441 + 220 * c) * t + 0.3 * c) +
                      0.15 * std::sin(2 * std::numbers::pi * (3100 + 700 * c) * t);
  // The noise is a hash of frame and channel in wrapping 32-bit arithmetic, not a random
  // generator, so it repeats exactly from run to run.
  uint32_t h = static_cast<uint32_t>(i) * 2654435761u ^ static_cast<uint32_t>(c + 1) * 40503u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return tone + 0.02 * (double(h & 0xFFFF) / 65535.0 - 0.5);
}

std::string WriteSound(const std::string& path, const TSoundPlan& plan) {
  av_log_set_level(AV_LOG_ERROR);  // the encoders' notes are no news in a test
  const AVCodec* codec = avcodec_find_encoder_by_name(plan.Codec.c_str());
  if (!codec) return "no encoder " + plan.Codec;
  TEncoder e;
  int r = avformat_alloc_output_context2(&e.Out, nullptr, nullptr, path.c_str());
  if (r < 0) return Failed("output", r);
  e.Stream = avformat_new_stream(e.Out, nullptr);
  e.Enc = avcodec_alloc_context3(codec);
  e.Frame = av_frame_alloc();
  e.Packet = av_packet_alloc();
  if (!e.Stream || !e.Enc || !e.Frame || !e.Packet) return "out of memory";

  e.Enc->sample_rate = plan.SampleRate;
  av_channel_layout_default(&e.Enc->ch_layout, plan.Channels);
  // An encoder that lists no formats gets 16-bit samples. A name FFmpeg does not know turns into
  // AV_SAMPLE_FMT_NONE and is refused below.
  e.Enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  if (!plan.SampleFormat.empty()) e.Enc->sample_fmt = av_get_sample_fmt(plan.SampleFormat.c_str());
  if (e.Enc->sample_fmt == AV_SAMPLE_FMT_NONE) return "no sample format " + plan.SampleFormat;
  e.Enc->time_base = {1, plan.SampleRate};
  e.Enc->bits_per_raw_sample = plan.BitsPerRawSample;
  if (plan.BitRate > 0) e.Enc->bit_rate = plan.BitRate;
  // Lets avcodec_open2 accept encoders that FFmpeg marks as experimental.
  e.Enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  // Some containers keep the codec's setup data in the file header instead of in the packets. The
  // encoder must know this before it is opened.
  if (e.Out->oformat->flags & AVFMT_GLOBALHEADER) e.Enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(e.Enc, codec, nullptr);
  if (r < 0) return Failed("encoder", r);
  // Must follow avcodec_open2, which fills in the setup data that the muxer needs for its header.
  r = avcodec_parameters_from_context(e.Stream->codecpar, e.Enc);
  if (r < 0) return Failed("parameters", r);
  e.Stream->time_base = e.Enc->time_base;
  r = avio_open(&e.Out->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return Failed("open", r);
  // FLAC files otherwise begin with 8 KB of padding: small fixtures stay small.
  e.Out->metadata_header_padding = 0;
  r = avformat_write_header(e.Out, nullptr);
  if (r < 0) return Failed("header", r);

  // Encoders with a fixed frame size need exactly that many samples in each frame but the last;
  // the others take any number, here 1152. So 4410 frames go out as three blocks of 1152 and one
  // of 954.
  const bool anySize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || e.Enc->frame_size <= 0;
  const int frameSize = anySize ? 1152 : e.Enc->frame_size;
  const bool planar = av_sample_fmt_is_planar(e.Enc->sample_fmt);
  const int bytes = av_get_bytes_per_sample(e.Enc->sample_fmt);
  for (int64_t first = 0; first < plan.Frames; first += frameSize) {
    const int count = static_cast<int>(std::min<int64_t>(frameSize, plan.Frames - first));
    // The encoder may still hold a reference to the previous buffer, so each round takes a new
    // one. Unreferencing also resets the fields, which is why they are all set again.
    av_frame_unref(e.Frame);
    e.Frame->format = e.Enc->sample_fmt;
    e.Frame->nb_samples = count;
    e.Frame->sample_rate = plan.SampleRate;
    av_channel_layout_copy(&e.Frame->ch_layout, &e.Enc->ch_layout);
    r = av_frame_get_buffer(e.Frame, 0);
    if (r < 0) return Failed("frame", r);
    for (int i = 0; i < count; ++i)
      for (int c = 0; c < plan.Channels; ++c) {
        // Planar sound has one plane per channel; packed sound has one plane with the channels
        // side by side. In 16-bit stereo, frame 3 of channel 1 lies at byte (3 * 2 + 1) * 2 = 14.
        uint8_t* p = planar ? e.Frame->extended_data[c] + size_t(i) * bytes
                            : e.Frame->extended_data[0] + (size_t(i) * plan.Channels + c) * bytes;
        StoreSample(e.Enc->sample_fmt, plan.BitsPerRawSample, Signal(c, first + i, plan.SampleRate), p);
      }
    e.Frame->pts = first;
    r = avcodec_send_frame(e.Enc, e.Frame);
    if (r < 0) return Failed("send", r);
    r = e.Drain();
    if (r < 0) return Failed("write", r);
  }
  // A null frame marks the end of input; the Drain after it fetches the packets the encoder still
  // held back, which must be written before the trailer.
  r = avcodec_send_frame(e.Enc, nullptr);
  if (r < 0) return Failed("flush", r);
  r = e.Drain();
  if (r < 0) return Failed("write", r);
  r = av_write_trailer(e.Out);
  if (r < 0) return Failed("trailer", r);
  return "";
}

// Failures are recorded in Error instead of returned at once, so that all paths reach the shared
// cleanup at the end.
TDecodedSound DecodeWithFFmpeg(const std::string& path, const TDecodeOptions& options) {
  TDecodedSound sound;
  AVFormatContext* format = nullptr;
  AVCodecContext* context = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto fail = [&](const char* what, int code) {
    sound.Error = Failed(what, code);
    sound.Samples.clear();
  };
  int r = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
  if (r < 0) {
    fail("open", r);
  } else if ((r = avformat_find_stream_info(format, nullptr)) < 0) {
    fail("stream info", r);
  } else if ((r = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)) < 0) {
    fail("no sound", r);
  } else {
    const int index = r;
    const AVStream* stream = format->streams[index];
    const AVCodec* codec = options.Decoder.empty() ? avcodec_find_decoder(stream->codecpar->codec_id)
                                                   : avcodec_find_decoder_by_name(options.Decoder.c_str());
    context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0) {
      fail("decoder", AVERROR_DECODER_NOT_FOUND);
    } else {
      context->pkt_timebase = stream->time_base;
      // The forced flags hold for the whole process, so they are set only around the opening,
      // where the decoder picks its routines; -1 brings back detection, also when opening failed.
      if (options.BaselineRoutines)
        av_force_cpu_flags(AV_CPU_FLAG_MMX | AV_CPU_FLAG_MMXEXT | AV_CPU_FLAG_SSE | AV_CPU_FLAG_SSE2 | AV_CPU_FLAG_CMOV);
      r = avcodec_open2(context, codec, nullptr);
      if (options.BaselineRoutines) av_force_cpu_flags(-1);
      if (r < 0) fail("open decoder", r);
    }
    // Appends the frames that are ready, until the decoder gives no more for now.
    auto take = [&] {
      while (avcodec_receive_frame(context, frame) >= 0) {
        const AVSampleFormat f = static_cast<AVSampleFormat>(frame->format);
        const int channels = frame->ch_layout.nb_channels;
        const int used = std::min(channels, 2);
        const int bytes = av_get_bytes_per_sample(f);
        sound.SourceChannels = channels;
        sound.Layout.Kind = KindOf(f);
        sound.Layout.Channels = static_cast<uint16_t>(used);
        sound.Layout.SampleRate = static_cast<uint32_t>(frame->sample_rate);
        for (int i = 0; i < frame->nb_samples; ++i)
          for (int c = 0; c < used; ++c) {
            // The packed stride uses the source's channel count, not the two that are kept: with
            // six 16-bit channels, frame 1 of channel 1 is at byte 14.
            const uint8_t* p = av_sample_fmt_is_planar(f) ? frame->extended_data[c] + size_t(i) * bytes
                                                          : frame->extended_data[0] + (size_t(i) * channels + c) * bytes;
            sound.Samples.insert(sound.Samples.end(), p, p + bytes);
          }
        av_frame_unref(frame);
      }
    };
    while (sound.Error.empty() && av_read_frame(format, packet) >= 0) {
      // An empty packet would tell the decoder that the stream has ended, so it is not passed on.
      if (packet->stream_index == index && packet->size > 0) {
        avcodec_send_packet(context, packet);
        take();
      }
      av_packet_unref(packet);
    }
    if (sound.Error.empty()) {
      // A null packet makes the decoder hand out the frames it still holds.
      avcodec_send_packet(context, nullptr);
      take();
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return sound;
}

// Gives two values for each frame, left then right, whatever the source's channel count. The
// sample rate is not looked at, so nothing is resampled.
std::vector<int16_t> ExpectedEngineSamples(const TDecodedSound& sound) {
  std::vector<int16_t> out;
  const size_t bytes = sound.Layout.BytesPerSample();
  for (size_t i = 0; i < sound.Frames(); ++i) {
    const uint8_t* p = sound.Samples.data() + i * sound.Layout.FrameSize();
    out.push_back(ExpectedSample(sound.Layout.Kind, p));
    out.push_back(ExpectedSample(sound.Layout.Kind, sound.Layout.Channels > 1 ? p + bytes : p));
  }
  return out;
}

} // namespace korvane::sounds
