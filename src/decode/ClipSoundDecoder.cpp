// DecodeClipSound: the clip's best sound stream decoded, each block placed by its timestamp against the pictures' frame 0.
#include "decode/ClipSoundDecoder.h"

#include "decode/FfmpegShared.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvane {

namespace {

// Falls back to the bare number when FFmpeg has no text for the code, so a message built from this
// never has an empty reason.
std::string ErrorWords(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return text;
}

// Owns every FFmpeg object of one decoding, so each return and each throw, including one from the
// sink, releases them. The pointers may still be null then, which FFmpeg's free functions accept.
struct TClipDecodeState {
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  ~TClipDecodeState() {
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Codec);
    avformat_close_input(&Format);
  }
};

// The clip source's frame 0 as a time in seconds' fraction: AVI numbers chunks from the file's
// time zero, other containers from the first video stream's first timestamp.
AVRational PictureOrigin(const AVFormatContext* format, int64_t& originTs) {
  // originTs counts in units of the returned time base, so the two must be used together. Zero in
  // whole seconds stands for time zero, for AVI and for a clip without pictures.
  originTs = 0;
  if (std::strcmp(format->iformat->name, "avi") == 0) return AVRational{1, 1};
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* s = format->streams[i];
    // Cover art is stored as a video stream too, but its timestamp says nothing about when the
    // film's pictures start.
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      if (s->start_time != AV_NOPTS_VALUE) originTs = s->start_time;
      return s->time_base;
    }
  }
  return AVRational{1, 1};
}

// The first two channels of a frame, interleaved, into out; one channel stays one.
void Interleave(const AVFrame* frame, size_t sampleBytes, int channels, std::vector<uint8_t>& out) {
  const size_t count = static_cast<size_t>(frame->nb_samples);
  const int kept = std::min(channels, 2);
  const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
  out.resize(count * kept * sampleBytes);
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < kept; ++c) {
      // A planar frame has one plane per channel; a packed one has all channels in plane 0, so the
      // step there is the full channel count, not the kept one. With 6 packed channels of 2 bytes,
      // frame 1's second channel is read at byte (1 * 6 + 1) * 2 = 14 and written at (1 * 2 + 1) *
      // 2 = 6.
      const uint8_t* from = planar ? frame->extended_data[c] + i * sampleBytes
                                   : frame->extended_data[0] + (i * channels + c) * sampleBytes;
      std::memcpy(out.data() + (i * kept + c) * sampleBytes, from, sampleBytes);
    }
}

} // namespace

// Packets of the chosen stream go to the decoder, receive takes out the finished frames, and emit
// places each one and hands it to the sink on the calling thread.
bool DecodeClipSound(const std::string& clipPath, const TPlacedBlockSink& sink) {
  SilenceFfmpegLog();
  TClipDecodeState s;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  // The "file:" prefix keeps a name with a colon from being read as another protocol. On failure
  // FFmpeg frees the context and nulls the pointer, so the destructor has nothing left to close.
  int r = avformat_open_input(&s.Format, ("file:" + clipPath).c_str(), nullptr, &options);
  av_dict_free(&options);
  if (r < 0) throw TDecodeError("FFmpeg cannot read it (" + ErrorWords(r) + ")", false);
  r = avformat_find_stream_info(s.Format, nullptr);
  if (r < 0) throw TDecodeError("FFmpeg cannot read it (" + ErrorWords(r) + ")", true);
  const int index = av_find_best_stream(s.Format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return false;
  // The demuxer may now drop the other streams' packets; the video stream's start time stays
  // readable for PictureOrigin.
  for (unsigned i = 0; i < s.Format->nb_streams; ++i)
    if (static_cast<int>(i) != index) s.Format->streams[i]->discard = AVDISCARD_ALL;
  const AVStream* stream = s.Format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec)
    throw TDecodeError(std::string("FFmpeg has no decoder for its sound (") +
                           avcodec_get_name(stream->codecpar->codec_id) + ")", true);
  s.Codec = avcodec_alloc_context3(codec);
  s.Packet = av_packet_alloc();
  s.Frame = av_frame_alloc();
  if (!s.Codec || !s.Packet || !s.Frame) throw TDecodeError("there was not enough memory to decode it", true);
  r = avcodec_parameters_to_context(s.Codec, stream->codecpar);
  if (r >= 0) {
    s.Codec->pkt_timebase = stream->time_base;
    s.Codec->thread_count = 1;
    r = avcodec_open2(s.Codec, codec, nullptr);
  }
  if (r < 0) throw TDecodeError("its sound could not be decoded (" + ErrorWords(r) + ")", true);

  int64_t originTs = 0;
  const AVRational originBase = PictureOrigin(s.Format, originTs);
  // Stays 0 when neither the stream nor the container states a length.
  double seconds = 0;
  if (stream->duration > 0) seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  else if (s.Format->duration > 0) seconds = static_cast<double>(s.Format->duration) / AV_TIME_BASE;
  std::vector<uint8_t> scratch;
  int64_t nextAt = 0;  // where a block without a timestamp goes: straight after the one before
  bool first = true;
  auto emit = [&](const AVFrame* frame) {
    TDecodedFormat format;
    const int channels = frame->ch_layout.nb_channels;
    // Such a frame is passed over without touching nextAt or first, so it leaves no mark on the
    // placing of later blocks.
    if (frame->nb_samples <= 0 || channels <= 0 || frame->sample_rate <= 0 ||
        !DecodedKindOf(frame->format, format.Kind))
      return;
    format.Channels = static_cast<uint16_t>(std::min(channels, 2));
    format.SampleRate = static_cast<uint32_t>(frame->sample_rate);
    format.Seconds = seconds;
    const AVRational perSample{1, frame->sample_rate};
    // Both times are turned into sample frames before subtracting, as their time bases may differ.
    // At 48000 Hz, a timestamp of 1000 in 1/1000 s is 48000 and an origin of 3000 in 1/90000 s is
    // 1600, so the block starts at 46400.
    int64_t at = nextAt;
    const int64_t ts = frame->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE)
      at = av_rescale_q(ts, stream->time_base, perSample) - av_rescale_q(originTs, originBase, perSample);
    else if (first && stream->start_time != AV_NOPTS_VALUE)
      at = av_rescale_q(stream->start_time, stream->time_base, perSample) - av_rescale_q(originTs, originBase, perSample);
    first = false;
    Interleave(frame, static_cast<size_t>(av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format))),
               channels, scratch);
    // scratch is overwritten by the next block, so the sink must use or copy the samples before it
    // returns.
    sink(format, scratch.data(), static_cast<size_t>(frame->nb_samples), at);
    nextAt = at + frame->nb_samples;
  };
  // Empties the decoder: true means it wants another packet, false that the stream has ended.
  auto receive = [&] {
    for (;;) {
      const int got = avcodec_receive_frame(s.Codec, s.Frame);
      if (got == AVERROR(EAGAIN)) return true;
      if (got == AVERROR_EOF) return false;
      if (got == AVERROR_INVALIDDATA) continue;  // a damaged frame is skipped, as FFmpeg's tools do
      if (got < 0) throw TDecodeError("its sound could not be decoded (" + ErrorWords(got) + ")", true);
      emit(s.Frame);
      av_frame_unref(s.Frame);
    }
  };
  for (;;) {
    r = av_read_frame(s.Format, s.Packet);
    if (r == AVERROR_EOF) break;
    if (r < 0) throw TDecodeError("it could not be read to its end (" + ErrorWords(r) + ")", true);
    // An empty packet would tell the decoder that the stream is over.
    if (s.Packet->stream_index == index && s.Packet->size > 0) {
      int sent = avcodec_send_packet(s.Codec, s.Packet);
      // The decoder refused the packet because its output is full. Once receive has emptied it,
      // the same packet is sent again; without that its sound would be lost.
      if (sent == AVERROR(EAGAIN)) {
        receive();
        sent = avcodec_send_packet(s.Codec, s.Packet);
      }
      // A damaged packet is dropped and reading goes on; the next timestamp puts later sound back
      // in its place.
      if (sent < 0 && sent != AVERROR_INVALIDDATA) {
        av_packet_unref(s.Packet);
        throw TDecodeError("its sound could not be decoded (" + ErrorWords(sent) + ")", true);
      }
    }
    av_packet_unref(s.Packet);
    receive();
  }
  // A null packet starts the draining of frames the decoder still holds back.
  avcodec_send_packet(s.Codec, nullptr);
  while (receive()) {
  }
  // True means a sound stream was found and read to its end, even if no block reached the sink.
  return true;
}

// Skips avformat_find_stream_info, which would read and perhaps decode packets. It does not look
// for a decoder either, so DecodeClipSound may still throw after a true here.
bool ClipHasSoundStream(const std::string& clipPath) {
  AVFormatContext* format = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int r = avformat_open_input(&format, ("file:" + clipPath).c_str(), nullptr, &options);
  av_dict_free(&options);
  if (r < 0) return false;
  bool found = false;
  for (unsigned i = 0; i < format->nb_streams && !found; ++i)
    found = format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  avformat_close_input(&format);
  return found;
}

} // namespace korvane
