// TFilmWriter over FFmpeg: the output context, the copied video stream, the sound encoder and the interleaved writing.
#include "film/FilmWriter.h"

#include "model/Errors.h"
#include "model/Numbers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvane {

namespace {

constexpr int FrameBytes = 4;          // a sample frame of the engine: two 16-bit samples
constexpr int PcmFrameSamples = 2048;  // sample frames in a packet of uncompressed sound

const char* FormatName(TFilmContainer container) {
  switch (container) {
    case TFilmContainer::Matroska: return "matroska";
    case TFilmContainer::Mp4: return "mp4";
    case TFilmContainer::Avi: return "avi";
    case TFilmContainer::QuickTime: return "mov";
  }
  return "matroska";
}

AVCodecID SoundCodec(TFilmContainer container) {
  switch (container) {
    case TFilmContainer::Matroska: return AV_CODEC_ID_FLAC;
    case TFilmContainer::Mp4: return AV_CODEC_ID_ALAC;  // FFmpeg 5.1 still calls FLAC in MP4 experimental
    case TFilmContainer::Avi:
    case TFilmContainer::QuickTime: return AV_CODEC_ID_PCM_S16LE;
  }
  return AV_CODEC_ID_FLAC;
}

// The source's codec tag where the container knows it for the same codec or has none of its own
// for the codec; otherwise none, so that the container chooses its own (an AVI's "XVID" becomes
// MP4's "mp4v").
uint32_t TagFor(const AVOutputFormat* format, const AVCodecParameters* video) {
  if (!format->codec_tag) return video->codec_tag;
  unsigned int own = 0;
  if (av_codec_get_id(format->codec_tag, video->codec_tag) == video->codec_id ||
      !av_codec_get_tag2(format->codec_tag, video->codec_id, &own))
    return video->codec_tag;
  return 0;
}

} // namespace

// What FFmpeg holds for the file being written.
struct TFilmWriter::TFfmpeg {
  AVFormatContext* Output = nullptr;
  AVStream* Video = nullptr;
  AVStream* Sound = nullptr;
  AVCodecContext* Encoder = nullptr;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  int FrameSamples = PcmFrameSamples;
  bool HeaderWritten = false;

  ~TFfmpeg() {
    av_packet_free(&Packet);
    av_frame_free(&Frame);
    avcodec_free_context(&Encoder);
    if (Output && Output->pb) avio_closep(&Output->pb);
    avformat_free_context(Output);
  }
};

bool TFilmWriter::CanHold(TFilmContainer container, int codecId) {
  const AVOutputFormat* format = av_guess_format(FormatName(container), nullptr, nullptr);
  if (!format) return false;
  return avformat_query_codec(format, static_cast<AVCodecID>(codecId), FF_COMPLIANCE_NORMAL) == 1;
}

const char* TFilmWriter::SoundCodecName(TFilmContainer container) { return avcodec_get_name(SoundCodec(container)); }

void TFilmWriter::Fail(int code) const {
  if (code == AVERROR(ENOSPC) || code == AVERROR(EFBIG) || code == AVERROR(EDQUOT))
    throw TUserError("Cannot write the film " + Target + ": the disk is full.");
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  throw TUserError("Cannot write the film " + Target + " (" + text + ").");
}

TFilmWriter::TFilmWriter(const std::string& writeName, const std::string& target, TFilmContainer container,
                         const AVCodecParameters* video, int32_t fps, bool reordered)
    : Target(target), Container(container), Fps(fps), Reordered(reordered), Ffmpeg(std::make_unique<TFfmpeg>()) {
  TFfmpeg& f = *Ffmpeg;
  Check(avformat_alloc_output_context2(&f.Output, nullptr, FormatName(container), writeName.c_str()));
  f.Packet = av_packet_alloc();
  f.Frame = av_frame_alloc();
  if (!f.Packet || !f.Frame) Fail(AVERROR(ENOMEM));

  f.Video = avformat_new_stream(f.Output, nullptr);
  if (!f.Video) Fail(AVERROR(ENOMEM));
  Check(avcodec_parameters_copy(f.Video->codecpar, video));
  f.Video->codecpar->codec_tag = TagFor(f.Output->oformat, video);
  f.Video->time_base = AVRational{1, fps};
  f.Video->avg_frame_rate = AVRational{fps, 1};
  f.Video->sample_aspect_ratio = video->sample_aspect_ratio;
  f.Video->disposition = AV_DISPOSITION_DEFAULT;

  const AVCodec* encoder = avcodec_find_encoder(SoundCodec(container));
  if (!encoder) Fail(AVERROR_ENCODER_NOT_FOUND);
  f.Encoder = avcodec_alloc_context3(encoder);
  if (!f.Encoder) Fail(AVERROR(ENOMEM));
  f.Encoder->sample_rate = static_cast<int>(EngineSampleRate);
  av_channel_layout_default(&f.Encoder->ch_layout, 2);
  f.Encoder->sample_fmt = container == TFilmContainer::Mp4 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
  f.Encoder->time_base = AVRational{1, static_cast<int>(EngineSampleRate)};
  if (f.Output->oformat->flags & AVFMT_GLOBALHEADER) f.Encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(f.Encoder, encoder, nullptr));
  if (f.Encoder->frame_size > 0) f.FrameSamples = f.Encoder->frame_size;
  f.Sound = avformat_new_stream(f.Output, nullptr);
  if (!f.Sound) Fail(AVERROR(ENOMEM));
  Check(avcodec_parameters_from_context(f.Sound->codecpar, f.Encoder));
  f.Sound->time_base = f.Encoder->time_base;
  f.Sound->disposition = AV_DISPOSITION_DEFAULT;

  f.Frame->format = f.Encoder->sample_fmt;
  f.Frame->sample_rate = f.Encoder->sample_rate;
  f.Frame->nb_samples = f.FrameSamples;
  Check(av_channel_layout_copy(&f.Frame->ch_layout, &f.Encoder->ch_layout));
  Check(av_frame_get_buffer(f.Frame, 0));

  Check(avio_open(&f.Output->pb, writeName.c_str(), AVIO_FLAG_WRITE));
  AVDictionary* options = nullptr;
  // Matroska stores uncompressed RGB pictures only as an AVI would, behind a bitmap header.
  if (container == TFilmContainer::Matroska && video->codec_id == AV_CODEC_ID_RAWVIDEO)
    if (const int set = av_dict_set(&options, "allow_raw_vfw", "1", 0); set < 0) {
      av_dict_free(&options);
      Fail(set);
    }
  const int r = avformat_write_header(f.Output, &options);
  av_dict_free(&options);
  Check(r);
  f.HeaderWritten = true;
}

TFilmWriter::~TFilmWriter() = default;

void TFilmWriter::WriteVideo(AVPacket* packet) {
  TFfmpeg& f = *Ffmpeg;
  if (Container == TFilmContainer::Avi) {
    // An AVI times a picture by its chunk's place: from the first chunk on, one after the other
    // where pictures are reordered, else with empty chunks (written by FFmpeg) over the gaps.
    if (PicturesWritten == 0) FirstPicture = packet->pts;
    packet->dts = packet->pts = Reordered ? PicturesWritten : packet->pts - FirstPicture;
  }
  ++PicturesWritten;
  av_packet_rescale_ts(packet, AVRational{1, Fps}, f.Video->time_base);
  packet->stream_index = f.Video->index;
  Check(av_interleaved_write_frame(f.Output, packet));
}

void TFilmWriter::WriteSound(const uint8_t* data, size_t size) {
  BytesGiven += static_cast<int64_t>(size);
  const size_t frameBytes = static_cast<size_t>(Ffmpeg->FrameSamples) * FrameBytes;
  if (!Pending.empty()) {
    const size_t taken = std::min(size, frameBytes - Pending.size());
    Pending.insert(Pending.end(), data, data + taken);
    data += taken;
    size -= taken;
    if (Pending.size() < frameBytes) return;
    EncodeSound(Pending.data(), Ffmpeg->FrameSamples);
    Pending.clear();
  }
  for (; size >= frameBytes; data += frameBytes, size -= frameBytes) EncodeSound(data, Ffmpeg->FrameSamples);
  Pending.assign(data, data + size);
}

// Encodes count sample frames and writes the packets the encoder has ready.
void TFilmWriter::EncodeSound(const uint8_t* frames, int count) {
  TFfmpeg& f = *Ffmpeg;
  Check(av_frame_make_writable(f.Frame));
  f.Frame->nb_samples = count;
  if (f.Encoder->sample_fmt == AV_SAMPLE_FMT_S16P) {
    auto* left = reinterpret_cast<int16_t*>(f.Frame->data[0]);
    auto* right = reinterpret_cast<int16_t*>(f.Frame->data[1]);
    for (int i = 0; i < count; ++i) {
      std::memcpy(&left[i], frames + FrameBytes * i, 2);
      std::memcpy(&right[i], frames + FrameBytes * i + 2, 2);
    }
  } else {
    std::memcpy(f.Frame->data[0], frames, static_cast<size_t>(count) * FrameBytes);
  }
  f.Frame->pts = FramesEncoded;
  FramesEncoded += count;
  Check(avcodec_send_frame(f.Encoder, f.Frame));
  Drain();
}

void TFilmWriter::Drain() {
  TFfmpeg& f = *Ffmpeg;
  for (;;) {
    const int r = avcodec_receive_packet(f.Encoder, f.Packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    Check(r);
    av_packet_rescale_ts(f.Packet, f.Encoder->time_base, f.Sound->time_base);
    f.Packet->stream_index = f.Sound->index;
    Check(av_interleaved_write_frame(f.Output, f.Packet));
  }
}

void TFilmWriter::Finish() {
  TFfmpeg& f = *Ffmpeg;
  const int whole = static_cast<int>(Pending.size() / FrameBytes);
  if (whole > 0) EncodeSound(Pending.data(), whole);
  Pending.clear();
  Check(avcodec_send_frame(f.Encoder, nullptr));
  Drain();
  Check(av_write_trailer(f.Output));
  // A write that failed late shows only when the file is closed.
  Check(avio_closep(&f.Output->pb));
}

} // namespace korvane
