// TAVIOlv over FFmpeg: opening the first video stream, finding frames by timestamp, converting to RGB.
#include "video/AVIOlvas.h"

#include "video/AviHeader.h"
#include "video/PictureCache.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr int64_t NoFrame = INT64_MIN;
// Frames decoded forward rather than seeking when the container lists no keyframes.
constexpr int64_t ForwardWindowWithoutIndex = 64;
// Attempts to seek further back when the first picture after a seek lies beyond the wanted frame.
constexpr int SeekAttempts = 4;

// The editor shows no library chatter: FFmpeg's log would otherwise reach stderr for every odd file.
void SilenceFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// swscale wants a full-range (JPEG) format named by its plain variant plus the range flag.
AVPixelFormat PlainFormat(AVPixelFormat format, bool& fullRange) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

bool ValidRational(AVRational r) { return r.num > 0 && r.den > 0; }

// The reason FFmpeg gives for a failure, as words that end the user's sentence.
std::string ErrorWords(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  std::string words = text;
  if (!words.empty() && std::isupper(static_cast<unsigned char>(words[0])) &&
      !(words.size() > 1 && std::isupper(static_cast<unsigned char>(words[1]))))
    words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

} // namespace

// Everything FFmpeg holds for one open clip, and the decoding position within it.
struct TAVIOlv::TDecoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVStream* stream = nullptr;
  int streamIndex = -1;
  AVRational rate{25, 1};   // frames per second: frame n starts at n / rate
  bool orderByDts = false;  // AVI: chunks carry no display times; pictures are placed by chunk number
  // AVI with reordered frames: an empty chunk is an encoder's delay, not a dropped frame, so only
  // the chunks that hold data count, numbered by their place in FFmpeg's index.
  bool countFullChunks = false;
  int64_t firstFrame = 0;   // AVI: the stream header's start field
  int64_t origin = 0;       // timestamp of frame 0
  int32_t endFrame = 0;
  std::string failure;      // why Open failed, in words that finish the user's sentence

  // current is the latest picture taken from the decoder (frame currentIndex); pending is one
  // received beyond the last request, kept for the next one.
  AVFrame* current = nullptr;
  AVFrame* pending = nullptr;
  int64_t currentIndex = NoFrame;
  int64_t pendingIndex = NoFrame;
  bool drained = false;                 // end of file reached and the decoder told so since the seek
  int64_t landedTs = AV_NOPTS_VALUE;    // timestamp of the first packet read since the seek
  int64_t lastSentTs = AV_NOPTS_VALUE;  // timestamp of the packet sent last
  int64_t drainSlot = NoFrame;          // while draining: the chunk each picture stands for
  int64_t previousIndex = NoFrame;      // frame of the picture received last since the seek
  // AVI: a picture leaves the decoder Lead() chunks after its own place, the decoder's
  // reordering delay plus this many (empty delay chunks an encoder wrote at the start, where they
  // count). Learnt from the file's first picture, whose frame is the stream's first.
  int64_t leadBeyondDelay = NoFrame;

  TPictureCache cache;
  SwsContext* scaler = nullptr;
  int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1, scalerSpace = -1;
  bool scalerFullRange = false;

  ~TDecoder() {
    cache.Clear();
    sws_freeContext(scaler);
    av_frame_free(&pending);
    av_frame_free(&current);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  int Open(const std::string& path);
  const AVFrame* Find(int64_t n);
  bool Convert(const AVFrame* frame, TRgbPicture& picture);

private:
  int OpenFile(const std::string& path);
  int OpenDecoder();
  int Fail(int code, std::string why);
  SwsContext* ScalerFor(const AVFrame* frame);
  int FirstVideoStream() const;
  AVRational ClipRate() const;
  int64_t IndexToTs(int64_t index) const { return origin + av_rescale_q(index, av_inv_q(rate), stream->time_base); }
  int64_t TsToIndex(int64_t ts) const { return av_rescale_q(ts - origin, stream->time_base, av_inv_q(rate)); }
  int64_t CountFrames() const;
  int64_t SlotOf(int64_t ts) const;
  int64_t TsOfSlot(int64_t slot) const;
  int64_t Lead() const;
  int64_t KeySlot(int64_t n) const;
  bool ReachableByDecoding(int64_t n) const;
  bool SeekTo(int64_t ts);
  void Advance(int64_t n);
  bool ReceiveNext(AVFrame* frame, int64_t& index);
  bool SendNext();
  int64_t FrameIndex(const AVFrame* frame);
};

int TAVIOlv::TDecoder::Fail(int code, std::string why) {
  failure = std::move(why);
  return code;
}

int TAVIOlv::TDecoder::OpenFile(const std::string& path) {
  std::error_code error;
  const fs::file_status kind = fs::status(path, error);
  if (kind.type() == fs::file_type::not_found) return Fail(AVERROR(ENOENT), "there is no such file");
  if (kind.type() == fs::file_type::directory) return Fail(AVERROR(EISDIR), "it is a folder, not a file");
  if (kind.type() == fs::file_type::regular && fs::file_size(path, error) == 0 && !error)
    return Fail(AVERROR_INVALIDDATA, "the file is empty");
  int r = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
  if (r == AVERROR_INVALIDDATA) return Fail(r, "the file is not a video clip in a format that can be read");
  if (r < 0) return Fail(r, ErrorWords(r));
  r = avformat_find_stream_info(format, nullptr);
  if (r < 0) return Fail(r, "its streams cannot be read (" + ErrorWords(r) + ")");
  streamIndex = FirstVideoStream();
  if (streamIndex < 0) return Fail(AVERROR_STREAM_NOT_FOUND, "the file holds no video");
  stream = format->streams[streamIndex];
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (static_cast<int>(i) != streamIndex) format->streams[i]->discard = AVDISCARD_ALL;
  return 0;
}

int TAVIOlv::TDecoder::OpenDecoder() {
  const AVCodecParameters* par = stream->codecpar;
  if (par->width <= 0 || par->height <= 0 || par->width > TRgbPicture::MaxSide ||
      par->height > TRgbPicture::MaxSide || !ValidRational(stream->time_base))
    return Fail(AVERROR_INVALIDDATA, "its pictures have no valid size (" + std::to_string(par->width) + " x " +
                                         std::to_string(par->height) + " pixels)");
  const AVCodec* decoderKind = avcodec_find_decoder(par->codec_id);
  const char* codecName = avcodec_get_name(par->codec_id);
  if (!decoderKind)
    return Fail(AVERROR_DECODER_NOT_FOUND,
                std::string("its video is compressed as ") + codecName + ", which cannot be decoded here");
  codec = avcodec_alloc_context3(decoderKind);
  if (!codec) return Fail(AVERROR(ENOMEM), "there is not enough memory");
  int r = avcodec_parameters_to_context(codec, par);
  if (r < 0) return Fail(r, ErrorWords(r));
  codec->pkt_timebase = stream->time_base;
  codec->thread_count = 1;  // one picture in flight keeps seeking exact and the latency of a step low
  r = avcodec_open2(codec, decoderKind, nullptr);
  if (r < 0) return Fail(r, std::string("its ") + codecName + " video cannot be decoded (" + ErrorWords(r) + ")");
  packet = av_packet_alloc();
  current = av_frame_alloc();
  pending = av_frame_alloc();
  if (!packet || !current || !pending) return Fail(AVERROR(ENOMEM), "there is not enough memory");
  return 0;
}

int TAVIOlv::TDecoder::Open(const std::string& path) {
  int r = OpenFile(path);
  if (r < 0) return r;
  r = OpenDecoder();
  if (r < 0) return r;

  orderByDts = std::strcmp(format->iformat->name, "avi") == 0;
  rate = ClipRate();
  // AVI numbers frames by chunk from the file's time zero, so a stream that starts late has
  // empty frames before its first one; FFmpeg says such a stream starts at 0, but its chunks
  // are numbered from the header's start field. Other containers often start a little after
  // zero (to line up with sound): their first picture is frame 0.
  int64_t first = 0;
  if (orderByDts)
    first = firstFrame = ReadAviStreamStart(path, streamIndex).value_or(0);
  else if (stream->start_time != AV_NOPTS_VALUE)
    origin = stream->start_time;
  countFullChunks = orderByDts && codec->has_b_frames > 0 && avformat_index_get_entries_count(stream) > 0;
  // A damaged header can claim billions of frames, and the editor sizes its frame table by the
  // count: no frame of an AVI file takes less than its 8-byte chunk header. (Elsewhere one
  // picture may last many frames, so a small file can rightly hold a long clip.)
  const int64_t count = CountFrames();
  const int64_t fileBytes = format->pb ? avio_size(format->pb) : -1;
  if (orderByDts && fileBytes >= 0 && count > fileBytes / 8)
    return Fail(AVERROR_INVALIDDATA, "its header claims " + std::to_string(count) + " frames, far more than its " +
                                         std::to_string(fileBytes) + " bytes can hold; the file is damaged");
  if (first + count > INT32_MAX)
    return Fail(AVERROR_INVALIDDATA, "its header places frames beyond frame " + std::to_string(INT32_MAX) +
                                         "; the file is damaged");
  endFrame = static_cast<int32_t>(first + count);
  // The first picture is decoded from the file's start, before any seek: some demuxers hand what
  // the decoder keeps (an AVI palette) to the first packet only, and it tells how far the
  // decoder's output lags behind the chunks.
  Advance(first);
  return 0;
}

// The first video stream, skipping cover pictures that MP4 and MKV files carry as video streams.
int TAVIOlv::TDecoder::FirstVideoStream() const {
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* s = format->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return static_cast<int>(i);
  }
  return -1;
}

// An AVI stream's time base is exactly its scale / rate. Elsewhere the rate the timestamps are
// laid on (r_frame_rate) is exact for a steady clip, while the average is skewed by a last frame
// stored without a length; the average wins only when the two differ widely (variable rate).
AVRational TAVIOlv::TDecoder::ClipRate() const {
  if (orderByDts && ValidRational(stream->time_base)) return av_inv_q(stream->time_base);
  const AVRational average = stream->avg_frame_rate, base = stream->r_frame_rate;
  if (ValidRational(base) && (!ValidRational(average) || std::abs(av_q2d(base) / av_q2d(average) - 1) < 0.1))
    return base;
  if (ValidRational(average)) return average;
  return {25, 1};
}

// The container's frame count, or else the stream's length (or the file's end) at the clip's rate.
int64_t TAVIOlv::TDecoder::CountFrames() const {
  if (stream->nb_frames > 0) return stream->nb_frames;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    return av_rescale_q(stream->duration, stream->time_base, av_inv_q(rate));
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    // A duration the container states (Matroska, MP4) runs from time zero, not from the first picture.
    const int64_t end = av_rescale_q(format->duration, AV_TIME_BASE_Q, stream->time_base);
    return std::max<int64_t>(0, TsToIndex(end));
  }
  return 0;
}

// The place of the packet with timestamp ts among the frames: its frame number unless only the
// chunks holding data count.
int64_t TAVIOlv::TDecoder::SlotOf(int64_t ts) const {
  if (!countFullChunks) return TsToIndex(ts);
  const int entry = av_index_search_timestamp(stream, ts, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD);
  return firstFrame + std::max(entry, 0);
}

// The timestamp of the packet at a place (the nearest packet when the place lies outside the file).
int64_t TAVIOlv::TDecoder::TsOfSlot(int64_t slot) const {
  if (!countFullChunks) return IndexToTs(slot);
  const int64_t last = avformat_index_get_entries_count(stream) - 1;
  return avformat_index_get_entry(stream, static_cast<int>(std::clamp<int64_t>(slot - firstFrame, 0, last)))->timestamp;
}

// How many chunks after its own frame number a picture leaves the decoder (AVI); 0 elsewhere.
int64_t TAVIOlv::TDecoder::Lead() const {
  if (!orderByDts || leadBeyondDelay == NoFrame) return 0;
  return std::max<int64_t>(0, leadBeyondDelay + codec->has_b_frames);
}

// The latest place where a keyframe that starts the run of pictures up to n can lie. A keyframe
// leaves the decoder once the pictures before it have, that is its reordering delay after its
// own chunk, so it stands no further than the extra lead before its frame number.
int64_t TAVIOlv::TDecoder::KeySlot(int64_t n) const {
  if (!orderByDts || leadBeyondDelay == NoFrame) return n;
  return n + std::max<int64_t>(0, leadBeyondDelay);
}

const AVFrame* TAVIOlv::TDecoder::Find(int64_t n) {
  if (const AVFrame* kept = cache.Find(n)) return kept;
  if (ReachableByDecoding(n)) {
    Advance(n);
  } else {
    int64_t target = TsOfSlot(KeySlot(n));
    for (int attempt = 0; attempt < SeekAttempts; ++attempt) {
      if (!SeekTo(target)) return nullptr;
      Advance(n);
      if (currentIndex != NoFrame || pendingIndex == NoFrame) break;
      // The first picture lies beyond n (reordered frames, a coarse index): start a keyframe earlier.
      if (landedTs == AV_NOPTS_VALUE) return nullptr;
      int64_t earlier = std::min(landedTs, target) - 1;
      if (stream->start_time != AV_NOPTS_VALUE && earlier < stream->start_time) return nullptr;
      target = earlier;
    }
  }
  return currentIndex != NoFrame && currentIndex <= n ? current : nullptr;
}

// True when decoding on from the current picture reaches n without passing a keyframe, so that
// a seek would only decode more.
bool TAVIOlv::TDecoder::ReachableByDecoding(int64_t n) const {
  if (currentIndex == NoFrame || n < currentIndex) return false;
  if (n <= currentIndex + 1 || (pendingIndex != NoFrame && n < pendingIndex)) return true;
  if (avformat_index_get_entries_count(stream) <= 0) return n - currentIndex <= ForwardWindowWithoutIndex;
  const AVIndexEntry* key =
      avformat_index_get_entry_from_timestamp(stream, TsOfSlot(KeySlot(n)), AVSEEK_FLAG_BACKWARD);
  return key && lastSentTs != AV_NOPTS_VALUE && key->timestamp <= lastSentTs;
}

bool TAVIOlv::TDecoder::SeekTo(int64_t ts) {
  if (av_seek_frame(format, streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(codec);
  av_frame_unref(current);
  av_frame_unref(pending);
  currentIndex = pendingIndex = previousIndex = NoFrame;
  drained = false;
  landedTs = lastSentTs = AV_NOPTS_VALUE;
  drainSlot = NoFrame;
  return true;
}

// Takes pictures from the decoder while they lie at or before n; the first one beyond n stays pending.
void TAVIOlv::TDecoder::Advance(int64_t n) {
  while (currentIndex == NoFrame || currentIndex < n) {
    if (pendingIndex == NoFrame && !ReceiveNext(pending, pendingIndex)) return;
    if (pendingIndex > n) return;
    std::swap(current, pending);
    currentIndex = pendingIndex;
    pendingIndex = NoFrame;
    av_frame_unref(pending);
  }
}

// The decoder's next picture and its frame number. Every picture is kept in the cache, with
// the span of frames the one before it stays on screen.
bool TAVIOlv::TDecoder::ReceiveNext(AVFrame* frame, int64_t& index) {
  for (;;) {
    int r = avcodec_receive_frame(codec, frame);
    if (r >= 0) {
      index = FrameIndex(frame);
      if (index == NoFrame) {
        av_frame_unref(frame);
        continue;
      }
      if (previousIndex != NoFrame) cache.ShownUntil(previousIndex, index - 1);
      cache.Insert(index, frame);
      previousIndex = index;
      return true;
    }
    // At the end of the file the last picture stays on screen to the clip's end.
    if (r == AVERROR_EOF && previousIndex != NoFrame) cache.ShownUntil(previousIndex, INT64_MAX);
    if (r != AVERROR(EAGAIN)) return false;  // drained, or the decoder failed
    if (!SendNext()) return false;
  }
}

// Feeds the decoder the next packet of the stream; at the end of the file, the drain request.
bool TAVIOlv::TDecoder::SendNext() {
  if (drained) return false;
  for (;;) {
    int r = av_read_frame(format, packet);
    if (r < 0) {
      drained = true;
      drainSlot = lastSentTs == AV_NOPTS_VALUE ? NoFrame : SlotOf(lastSentTs);
      return avcodec_send_packet(codec, nullptr) >= 0;
    }
    // An empty packet would end the stream: an AVI "drop" chunk, a frame shown on from before.
    // A packet cut short by the file's end holds no whole picture either.
    if (packet->stream_index != streamIndex || packet->size <= 0 || (packet->flags & AV_PKT_FLAG_CORRUPT)) {
      av_packet_unref(packet);
      continue;
    }
    int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (landedTs == AV_NOPTS_VALUE) landedTs = ts;
    lastSentTs = ts;
    r = avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    if (r >= 0) return true;
    // A damaged packet is skipped; the frames after it may still decode.
  }
}

// A picture's frame number. Elsewhere the decoder's timestamp tells it. AVI chunks hold
// pictures in decoding order with no display times, and with reordered frames (B-frames, also
// packed into one chunk with N-VOP placeholders after it) the decoder hands out each picture
// a fixed number of chunks after its frame number; each picture of the drain stands for one
// more chunk. Pictures in AVI never share a frame.
int64_t TAVIOlv::TDecoder::FrameIndex(const AVFrame* frame) {
  int64_t index = NoFrame;
  if (orderByDts) {
    if (drained && drainSlot != NoFrame) ++drainSlot;
    const int64_t trigger = drained ? drainSlot : lastSentTs == AV_NOPTS_VALUE ? NoFrame : SlotOf(lastSentTs);
    if (trigger != NoFrame) {
      if (leadBeyondDelay == NoFrame && landedTs != AV_NOPTS_VALUE)
        leadBeyondDelay = trigger - SlotOf(landedTs) - codec->has_b_frames;
      index = trigger - Lead();
    }
    if (previousIndex != NoFrame && (index == NoFrame || index <= previousIndex)) index = previousIndex + 1;
  } else if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    index = TsToIndex(frame->best_effort_timestamp);
  } else if (previousIndex != NoFrame) {
    index = previousIndex + 1;
  }
  return index;
}

// The converter for pictures like frame, made anew only when their size or format changes.
SwsContext* TAVIOlv::TDecoder::ScalerFor(const AVFrame* frame) {
  bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format = PlainFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
  const int space = frame->colorspace;
  if (scaler && frame->width == scalerWidth && frame->height == scalerHeight && format == scalerFormat &&
      space == scalerSpace && fullRange == scalerFullRange)
    return scaler;
  sws_freeContext(scaler);
  scaler = sws_getContext(frame->width, frame->height, format, frame->width, frame->height, AV_PIX_FMT_RGB24,
                          SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler) return nullptr;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const bool yuv = desc && desc->nb_components >= 3 && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
  if (yuv) {
    // An unknown matrix gets swscale's default (BT.601), which is what MJPEG and MPEG-4 clips use.
    const int* table = sws_getCoefficients(space);
    const int* rgbTable = sws_getCoefficients(SWS_CS_DEFAULT);
    if (sws_setColorspaceDetails(scaler, table, fullRange ? 1 : 0, rgbTable, 1, 0, 1 << 16, 1 << 16) < 0) {
      sws_freeContext(scaler);
      scaler = nullptr;
      return nullptr;
    }
  }
  scalerWidth = frame->width;
  scalerHeight = frame->height;
  scalerFormat = format;
  scalerSpace = space;
  scalerFullRange = fullRange;
  return scaler;
}

bool TAVIOlv::TDecoder::Convert(const AVFrame* frame, TRgbPicture& picture) {
  const int w = frame->width, h = frame->height;
  if (w <= 0 || h <= 0 || w > TRgbPicture::MaxSide || h > TRgbPicture::MaxSide) return false;
  SwsContext* converter = ScalerFor(frame);
  if (!converter || !picture.Resize(w, h)) return false;
  uint8_t* dst[4] = {picture.Bits(), nullptr, nullptr, nullptr};
  int dstStride[4] = {picture.Stride(), 0, 0, 0};
  return sws_scale(converter, frame->data, frame->linesize, 0, h, dst, dstStride) == h;
}

TAVIOlv::TAVIOlv() { SilenceFfmpegLog(); }

TAVIOlv::~TAVIOlv() = default;

int32_t TAVIOlv::Open(const std::string& path) {
  if (path == fileName) return 1;
  if (status == 0) Close();
  fileName = path;
  endFrame = 0;
  errorText.clear();
  auto opened = std::make_unique<TDecoder>();
  int r = opened->Open(path);
  if (r < 0) {
    status = r;  // the half-opened decoder is released here
    errorText = "Cannot open the clip \"" + path + "\": " + opened->failure + ".";
    return status;
  }
  endFrame = opened->endFrame;
  decoder = std::move(opened);
  status = 0;
  return status;
}

void TAVIOlv::Close() {
  decoder.reset();
  fileName.clear();
  errorText.clear();
  endFrame = 0;
  status = 1;
}

void TAVIOlv::GetFrame(int32_t n, TRgbPicture& picture) {
  if (status != 0 || !decoder || n < 0 || n >= endFrame) return;
  if (const AVFrame* frame = decoder->Find(n)) decoder->Convert(frame, picture);
}

double TAVIOlv::FrameRate() const {
  if (status != 0 || !decoder) return 25.0;
  return static_cast<double>(decoder->rate.num) / decoder->rate.den;
}

} // namespace korvane
