// ReadFilm: FFmpeg's demuxing and decoding of a whole file, with a log callback that keeps the warnings.
#include "FilmReading.h"

#include "ClipMaker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace korvane::test {

namespace {

// Guards Collected, as FFmpeg's log callback is one for the whole process and may be called from
// any thread.
std::mutex WarningsLock;
// The list of the living capture, null when there is none. There is room for one capture at a
// time: a second would take over the pointer and clear it when it ends.
std::vector<std::string>* Collected = nullptr;

void CollectWarning(void* context, int level, const char* format, va_list args) {
  // FFmpeg's levels fall as the trouble grows, so this keeps warnings and everything graver and
  // drops information and debug messages.
  if (level > AV_LOG_WARNING) return;
  char text[1024];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // An FFmpeg logging context begins with a pointer to its AVClass, so the context is read as a
  // pointer to that pointer. Messages without a context or a name function go under "ffmpeg".
  const AVClass* kind = context ? *static_cast<AVClass**>(context) : nullptr;
  const std::string component = kind && kind->item_name ? kind->item_name(context) : "ffmpeg";
  // Colour conversion in this reader is no part of reading the file.
  if (component == "swscaler") return;
  std::lock_guard<std::mutex> guard(WarningsLock);
  if (Collected) Collected->push_back(component + ": " + line);
}

// Keeps FFmpeg's warnings in `into` while it lives.
class TWarningCapture {
public:
  // The list must outlive the capture, since the callback writes straight into it.
  explicit TWarningCapture(std::vector<std::string>& into) {
    std::lock_guard<std::mutex> guard(WarningsLock);
    Collected = &into;
    av_log_set_callback(CollectWarning);
  }
  // Puts back FFmpeg's default callback, not whichever was set before. A call already under way in
  // another thread may get the lock only after this, which is why CollectWarning tests Collected
  // for null.
  ~TWarningCapture() {
    std::lock_guard<std::mutex> guard(WarningsLock);
    av_log_set_callback(av_log_default_callback);
    Collected = nullptr;
  }
};

using TFormat = std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)>;
using TCodec = std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)>;

// Gives an empty pointer when there is no decoder, or it refuses the parameters or fails to open,
// so callers must test the result. The null deleter in those returns is never called, as
// unique_ptr skips its deleter when it holds null.
TCodec OpenDecoder(const AVStream* stream) {
  const AVCodec* kind = avcodec_find_decoder(stream->codecpar->codec_id);
  TCodec codec(kind ? avcodec_alloc_context3(kind) : nullptr, [](AVCodecContext* c) { avcodec_free_context(&c); });
  if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return TCodec(nullptr, nullptr);
  codec->pkt_timebase = stream->time_base;
  // A single thread keeps decoding in step with the packets sent, so the warnings of two reads
  // come in the same order.
  codec->thread_count = 1;
  if (avcodec_open2(codec.get(), kind, nullptr) < 0) return TCodec(nullptr, nullptr);
  return codec;
}

// The frame number painted in a decoded picture.
int NumberOf(const AVFrame* frame, SwsContext*& toRgb) {
  // The cached context is reused while the size and format stay the same and replaced when they
  // change. It goes back through the reference, so the caller holds the current one and must free
  // it after the last picture. A picture that cannot be converted gets the number -1.
  toRgb = sws_getCachedContext(toRgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                               frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  TRgbPicture picture;
  if (!toRgb || !picture.Resize(frame->width, frame->height)) return -1;
  uint8_t* dst[4] = {picture.Bits(), nullptr, nullptr, nullptr};
  int dstStride[4] = {picture.Stride(), 0, 0, 0};
  if (sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, dst, dstStride) != frame->height) return -1;
  return clips::ReadFrameNumber(picture);
}

// Reads two bytes per sample, so the frame must be 16-bit, planar or interleaved. The output is
// interleaved either way.
void AppendSamples(const AVFrame* frame, std::vector<int16_t>& samples) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format);
  for (int i = 0; i < frame->nb_samples; ++i)
    for (int c = 0; c < channels; ++c) {
      // Planar sound has one plane per channel, interleaved sound a single plane. For sample 3 of
      // channel 1 in stereo that is byte 6 of plane 1, or byte 2 * (3 * 2 + 1) = 14 of plane 0.
      const uint8_t* at = planar ? frame->extended_data[c] + 2 * i : frame->extended_data[0] + 2 * (i * channels + c);
      int16_t sample;
      std::memcpy(&sample, at, 2);
      samples.push_back(sample);
    }
}

} // namespace

// Packets are taken in file order, each sent to its stream's decoder, whose finished frames are
// collected before the next packet is read. An early return keeps what was learned up to then,
// such as the codec names, along with Error.
TReadFilm ReadFilm(const std::string& path) {
  TReadFilm film;
  // Declared before the format and the decoders, so that it hears the opening and, being destroyed
  // after them, their closing too.
  TWarningCapture capture(film.Warnings);
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
    film.Error = "cannot open " + path;
    return film;
  }
  TFormat format(opened, [](AVFormatContext* f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(format.get(), nullptr) < 0) {
    film.Error = "no stream information";
    return film;
  }
  // A negative index means there is no such stream; the other one is still read.
  const int videoIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int soundIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  TCodec video(nullptr, nullptr), sound(nullptr, nullptr);
  const AVStream* videoStream = videoIndex >= 0 ? format->streams[videoIndex] : nullptr;
  const AVStream* soundStream = soundIndex >= 0 ? format->streams[soundIndex] : nullptr;
  if (videoStream) {
    film.VideoCodec = avcodec_get_name(videoStream->codecpar->codec_id);
    video = OpenDecoder(videoStream);
  }
  if (soundStream) {
    film.SoundCodec = avcodec_get_name(soundStream->codecpar->codec_id);
    film.SoundRate = soundStream->codecpar->sample_rate;
    film.SoundChannels = soundStream->codecpar->ch_layout.nb_channels;
    sound = OpenDecoder(soundStream);
    // The sample format is tested on the opened decoder, before AppendSamples relies on it.
    if (!sound || (sound->sample_fmt != AV_SAMPLE_FMT_S16 && sound->sample_fmt != AV_SAMPLE_FMT_S16P)) {
      film.Error = "the sound is not decoded to 16-bit samples";
      return film;
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* toRgb = nullptr;
  bool firstSound = true;
  // Takes every frame the decoder has ready. The loop ends on any negative result: more input
  // needed, fully drained, or an error. Emptying the decoder after each packet leaves it able to
  // accept the next one.
  auto take = [&](AVCodecContext* codec, const AVStream* stream) {
    while (avcodec_receive_frame(codec, frame) >= 0) {
      if (stream == videoStream) {
        TReadPicture picture;
        picture.Timed = frame->best_effort_timestamp != AV_NOPTS_VALUE;
        // Timestamps count in the stream's time base: 40 at 1/1000 gives 0.04 seconds. An untimed
        // picture keeps 0 and is told apart by Timed.
        if (picture.Timed) picture.Seconds = double(frame->best_effort_timestamp) * av_q2d(stream->time_base);
        picture.Number = NumberOf(frame, toRgb);
        film.Pictures.push_back(picture);
      } else {
        // Only the first decoded sound frame can set the start; if it has no time, SoundStart
        // stays 0 whatever later frames say.
        if (firstSound && frame->best_effort_timestamp != AV_NOPTS_VALUE)
          film.SoundStart = double(frame->best_effort_timestamp) * av_q2d(stream->time_base);
        firstSound = false;
        AppendSamples(frame, film.Samples);
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format.get(), packet) >= 0) {
    // Empty packets are skipped because a decoder takes one as the end of the stream and would
    // refuse the packets after it.
    if (video && packet->stream_index == videoIndex && packet->size > 0) {
      avcodec_send_packet(video.get(), packet);
      take(video.get(), videoStream);
    } else if (sound && packet->stream_index == soundIndex && packet->size > 0) {
      avcodec_send_packet(sound.get(), packet);
      take(sound.get(), soundStream);
    }
    av_packet_unref(packet);
  }
  if (video) {
    // A null packet starts the draining. Without it the pictures a decoder holds back for
    // reordering would be missing from the end.
    avcodec_send_packet(video.get(), nullptr);
    take(video.get(), videoStream);
  }
  if (sound) {
    avcodec_send_packet(sound.get(), nullptr);
    take(sound.get(), soundStream);
  }
  sws_freeContext(toRgb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  return film;
}

// A file that cannot be opened or probed gives an empty list. A sound stream without a usable
// decoder keeps its entry, with no samples, so that positions still match the file's order.
std::vector<TReadSoundStream> ReadSoundStreams(const std::string& path) {
  std::vector<TReadSoundStream> streams;
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return streams;
  TFormat format(opened, [](AVFormatContext* f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return streams;
  // Maps a stream's index in the file to its place in the result, -1 for streams that are not
  // sound: video, sound, sound gives -1, 0, 1.
  std::vector<int> slots(format->nb_streams, -1);
  std::vector<TCodec> codecs;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    slots[i] = static_cast<int>(streams.size());
    TReadSoundStream read;
    // The title wins over the handler name, which is used only when the title is absent or empty.
    for (const char* key : {"title", "handler_name"})
      if (const AVDictionaryEntry* title = av_dict_get(stream->metadata, key, nullptr, 0); title && read.Title.empty())
        read.Title = title->value;
    streams.push_back(std::move(read));
    // An empty pointer is pushed as well, to keep codecs and streams aligned by slot.
    codecs.push_back(OpenDecoder(stream));
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&](int slot) {
    while (avcodec_receive_frame(codecs[static_cast<size_t>(slot)].get(), frame) >= 0) {
      AppendSamples(frame, streams[static_cast<size_t>(slot)].Samples);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format.get(), packet) >= 0) {
    const int slot = slots[static_cast<size_t>(packet->stream_index)];
    if (slot >= 0 && codecs[static_cast<size_t>(slot)] && packet->size > 0) {
      avcodec_send_packet(codecs[static_cast<size_t>(slot)].get(), packet);
      take(slot);
    }
    av_packet_unref(packet);
  }
  // Each decoder is drained on its own, since each may still hold the last samples of its stream.
  for (size_t slot = 0; slot < codecs.size(); ++slot)
    if (codecs[slot]) {
      avcodec_send_packet(codecs[slot].get(), nullptr);
      take(static_cast<int>(slot));
    }
  av_frame_free(&frame);
  av_packet_free(&packet);
  return streams;
}

} // namespace korvane::test
