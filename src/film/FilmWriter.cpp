// TFilmWriter over FFmpeg: the output context, the copied video stream, the sound encoder and the interleaved writing.
#include "film/FilmWriter.h"

#include "film/SoundEncoder.h"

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
  AVPacket* Packet = nullptr;

  ~TFfmpeg() {
    av_packet_free(&Packet);
    if (Output && Output->pb) avio_closep(&Output->pb);
    avformat_free_context(Output);
  }
};

bool TFilmWriter::CanHold(TFilmContainer container, int codecId) {
  const AVOutputFormat* format = av_guess_format(FormatName(container), nullptr, nullptr);
  if (!format) return false;
  return avformat_query_codec(format, static_cast<AVCodecID>(codecId), FF_COMPLIANCE_NORMAL) == 1;
}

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
  // "file:" keeps a name with a colon ("take:1/film.mkv") a file's name, never a protocol's.
  const std::string url = "file:" + writeName;
  Check(avformat_alloc_output_context2(&f.Output, nullptr, FormatName(container), url.c_str()));
  f.Packet = av_packet_alloc();
  if (!f.Packet) Fail(AVERROR(ENOMEM));

  f.Video = avformat_new_stream(f.Output, nullptr);
  if (!f.Video) Fail(AVERROR(ENOMEM));
  Check(avcodec_parameters_copy(f.Video->codecpar, video));
  f.Video->codecpar->codec_tag = TagFor(f.Output->oformat, video);
  f.Video->time_base = AVRational{1, fps};
  f.Video->avg_frame_rate = AVRational{fps, 1};
  f.Video->sample_aspect_ratio = video->sample_aspect_ratio;
  f.Video->disposition = AV_DISPOSITION_DEFAULT;

  Encoder = std::make_unique<TSoundEncoder>(avcodec_get_name(SoundCodec(container)),
                                            (f.Output->oformat->flags & AVFMT_GLOBALHEADER) != 0,
                                            [this](int code) { Fail(code); });
  f.Sound = avformat_new_stream(f.Output, nullptr);
  if (!f.Sound) Fail(AVERROR(ENOMEM));
  Check(Encoder->FillParameters(f.Sound->codecpar));
  f.Sound->time_base = AVRational{1, static_cast<int>(EngineSampleRate)};
  f.Sound->disposition = AV_DISPOSITION_DEFAULT;

  Check(avio_open(&f.Output->pb, url.c_str(), AVIO_FLAG_WRITE));
  AVDictionary* options = nullptr;
  // The index goes ahead of the pictures (a second pass at the end), so that the film plays while
  // it is still being downloaded.
  if (container == TFilmContainer::Mp4 || container == TFilmContainer::QuickTime)
    if (const int set = av_dict_set(&options, "movflags", "+faststart", 0); set < 0) {
      av_dict_free(&options);
      Fail(set);
    }
  // Matroska stores uncompressed RGB pictures only as an AVI would, behind a bitmap header.
  if (container == TFilmContainer::Matroska && video->codec_id == AV_CODEC_ID_RAWVIDEO)
    if (const int set = av_dict_set(&options, "allow_raw_vfw", "1", 0); set < 0) {
      av_dict_free(&options);
      Fail(set);
    }
  const int r = avformat_write_header(f.Output, &options);
  av_dict_free(&options);
  Check(r);
}

// The encoder's thread ends before the file's contexts go.
TFilmWriter::~TFilmWriter() { Encoder.reset(); }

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
  Encoder->Give(data, size);
  WriteEncodedSound(false);
}

// Writes the packets of sound the encoder has ready; with wait, all of them to the track's end.
void TFilmWriter::WriteEncodedSound(bool wait) {
  TFfmpeg& f = *Ffmpeg;
  const AVRational samples{1, static_cast<int>(EngineSampleRate)};
  while (Encoder->Take(f.Packet, wait)) {
    SoundWritten = f.Packet->pts + f.Packet->duration;
    av_packet_rescale_ts(f.Packet, samples, f.Sound->time_base);
    f.Packet->stream_index = f.Sound->index;
    Check(av_interleaved_write_frame(f.Output, f.Packet));
  }
}

void TFilmWriter::EndSound() {
  Encoder->End();
  WriteEncodedSound(true);
}

void TFilmWriter::Finish() {
  TFfmpeg& f = *Ffmpeg;
  Check(av_write_trailer(f.Output));
  // A write that failed late shows only when the file is closed.
  Check(avio_closep(&f.Output->pb));
}

} // namespace korvane
