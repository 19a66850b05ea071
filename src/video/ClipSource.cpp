// TClipSource over FFmpeg: opening the first video stream, finding frames by timestamp, converting to RGB.
#include "video/ClipSource.h"

#include "model/FileIO.h"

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
// A frame rate beyond this is a time base's, not a clip's.
constexpr double MaxPlausibleRate = 240;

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
struct TClipSource::TDecoder {
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  AVStream* Stream = nullptr;
  int StreamIndex = -1;
  AVRational Rate{25, 1};   // frames per second: frame n starts at n / rate
  bool OrderByDts = false;  // AVI: chunks carry no display times; pictures are placed by chunk number
  // AVI with reordered frames: an empty chunk is an encoder's delay, not a dropped frame, so only
  // the chunks that hold data count, numbered by their place in FFmpeg's index.
  bool CountFullChunks = false;
  int64_t FirstFrame = 0;   // AVI: the stream header's start field
  // AVI: each chunk's timestamp by its place in the file, from the index. After a seek FFmpeg's
  // reader can number the chunks one too high (an empty chunk between the sound chunk it starts
  // again from and the target), so a chunk's number is taken from here, never from its counting.
  std::vector<std::pair<int64_t, int64_t>> TsByPosition;
  int64_t Origin = 0;       // timestamp of frame 0
  int32_t EndFrame = 0;
  std::string Failure;      // why Open failed, in words that finish the user's sentence

  // Current is the latest picture taken from the decoder (frame CurrentIndex); Pending is one
  // received beyond the last request, kept for the next one.
  AVFrame* Current = nullptr;
  AVFrame* Pending = nullptr;
  int64_t CurrentIndex = NoFrame;
  int64_t PendingIndex = NoFrame;
  bool Drained = false;                 // end of file reached and the decoder told so since the seek
  int64_t LandedTs = AV_NOPTS_VALUE;    // timestamp of the first packet read since the seek
  int64_t LastSentTs = AV_NOPTS_VALUE;  // timestamp of the packet sent last
  int64_t DrainSlot = NoFrame;          // while draining: the chunk each picture stands for
  int64_t PreviousIndex = NoFrame;      // frame of the picture received last since the seek
  // AVI: a picture leaves the decoder Lead() chunks after its own place, the decoder's
  // reordering delay plus this many (empty delay chunks an encoder wrote at the start, where they
  // count). Learnt from the file's first picture, whose frame is the stream's first.
  int64_t LeadBeyondDelay = NoFrame;

  TPictureCache Cache;
  SwsContext* Scaler = nullptr;
  int ScalerWidth = 0, ScalerHeight = 0, ScalerFormat = -1, ScalerSpace = -1;
  int ScalerOutWidth = 0, ScalerOutHeight = 0;
  bool ScalerFullRange = false;

  ~TDecoder() {
    Cache.Clear();
    sws_freeContext(Scaler);
    av_frame_free(&Pending);
    av_frame_free(&Current);
    av_packet_free(&Packet);
    avcodec_free_context(&Codec);
    avformat_close_input(&Format);
  }

  int Open(const std::string& path);
  const AVFrame* Find(int64_t n);
  bool Convert(const AVFrame* frame, TRgbPicture& picture, int boxWidth, int boxHeight);

private:
  int OpenFile(const std::string& path);
  int OpenDecoder();
  int Fail(int code, std::string why);
  SwsContext* ScalerFor(const AVFrame* frame, int outWidth, int outHeight);
  int FirstVideoStream() const;
  AVRational ClipRate() const;
  AVRational RateFromSpacing() const;
  int64_t IndexToTs(int64_t index) const { return Origin + av_rescale_q(index, av_inv_q(Rate), Stream->time_base); }
  int64_t TsToIndex(int64_t ts) const { return av_rescale_q(ts - Origin, Stream->time_base, av_inv_q(Rate)); }
  int64_t CountFrames() const;
  int64_t CountStatedFrames() const;
  int64_t SlotOf(int64_t ts) const;
  int64_t IndexedTs(int64_t pos) const;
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

int TClipSource::TDecoder::Fail(int code, std::string why) {
  Failure = std::move(why);
  return code;
}

int TClipSource::TDecoder::OpenFile(const std::string& path) {
  std::error_code error;
  const fs::file_status kind = fs::status(path, error);
  if (kind.type() == fs::file_type::not_found) return Fail(AVERROR(ENOENT), "there is no such file");
  if (kind.type() == fs::file_type::directory) return Fail(AVERROR(EISDIR), "it is a folder, not a file");
  // A pipe, a device or a file of the system (/proc, /sys) could keep the reader waiting for ever:
  // refused at once, as sounds are. Other failures to open are FFmpeg's to tell.
  try {
    uint64_t size = 0;
    OpenFileForReading(path, size);
  } catch (const TSpecialFileError& e) {
    return Fail(AVERROR(EINVAL), e.Why);
  } catch (const TUserError&) {
  }
  if (kind.type() == fs::file_type::regular && fs::file_size(path, error) == 0 && !error)
    return Fail(AVERROR_INVALIDDATA, "the file is empty");
  // "file:" keeps a name with a colon a file's name, never a protocol's.
  int r = avformat_open_input(&Format, ("file:" + path).c_str(), nullptr, nullptr);
  if (r == AVERROR_INVALIDDATA) return Fail(r, "the file is not a video clip in a format that can be read");
  if (r < 0) return Fail(r, ErrorWords(r));
  r = avformat_find_stream_info(Format, nullptr);
  if (r < 0) return Fail(r, "its streams cannot be read (" + ErrorWords(r) + ")");
  StreamIndex = FirstVideoStream();
  if (StreamIndex < 0) return Fail(AVERROR_STREAM_NOT_FOUND, "the file holds no video");
  Stream = Format->streams[StreamIndex];
  for (unsigned i = 0; i < Format->nb_streams; ++i)
    if (static_cast<int>(i) != StreamIndex) Format->streams[i]->discard = AVDISCARD_ALL;
  return 0;
}

int TClipSource::TDecoder::OpenDecoder() {
  const AVCodecParameters* par = Stream->codecpar;
  if (par->width <= 0 || par->height <= 0 || par->width > TRgbPicture::MaxSide ||
      par->height > TRgbPicture::MaxSide || !ValidRational(Stream->time_base))
    return Fail(AVERROR_INVALIDDATA, "its pictures have no valid size (" + std::to_string(par->width) + " x " +
                                         std::to_string(par->height) + " pixels)");
  const AVCodec* decoderKind = avcodec_find_decoder(par->codec_id);
  const char* codecName = avcodec_get_name(par->codec_id);
  if (!decoderKind)
    return Fail(AVERROR_DECODER_NOT_FOUND,
                std::string("its video is compressed as ") + codecName + ", which cannot be decoded here");
  Codec = avcodec_alloc_context3(decoderKind);
  if (!Codec) return Fail(AVERROR(ENOMEM), "there is not enough memory");
  int r = avcodec_parameters_to_context(Codec, par);
  if (r < 0) return Fail(r, ErrorWords(r));
  Codec->pkt_timebase = Stream->time_base;
  Codec->thread_count = 1;  // one picture in flight keeps seeking exact and the latency of a step low
  r = avcodec_open2(Codec, decoderKind, nullptr);
  if (r < 0) return Fail(r, std::string("its ") + codecName + " video cannot be decoded (" + ErrorWords(r) + ")");
  Packet = av_packet_alloc();
  Current = av_frame_alloc();
  Pending = av_frame_alloc();
  if (!Packet || !Current || !Pending) return Fail(AVERROR(ENOMEM), "there is not enough memory");
  return 0;
}

int TClipSource::TDecoder::Open(const std::string& path) {
  int r = OpenFile(path);
  if (r < 0) return r;
  r = OpenDecoder();
  if (r < 0) return r;

  OrderByDts = std::strcmp(Format->iformat->name, "avi") == 0;
  Rate = ClipRate();
  // AVI numbers frames by chunk from the file's time zero, so a stream that starts late has
  // empty frames before its first one; FFmpeg says such a stream starts at 0, but its chunks
  // are numbered from the header's start field. Other containers often start a little after
  // zero (to line up with sound): their first picture is frame 0.
  int64_t first = 0;
  if (OrderByDts)
    first = FirstFrame = ReadAviStreamStart(path, StreamIndex).value_or(0);
  else if (Stream->start_time != AV_NOPTS_VALUE)
    Origin = Stream->start_time;
  CountFullChunks = OrderByDts && Codec->has_b_frames > 0 && avformat_index_get_entries_count(Stream) > 0;
  if (OrderByDts) {
    const int entries = avformat_index_get_entries_count(Stream);
    TsByPosition.reserve(static_cast<size_t>(std::max(entries, 0)));
    for (int i = 0; i < entries; ++i)
      if (const AVIndexEntry* entry = avformat_index_get_entry(Stream, i))
        TsByPosition.emplace_back(entry->pos, entry->timestamp);
    std::sort(TsByPosition.begin(), TsByPosition.end());
  }
  // A damaged header can claim billions of frames, and the editor sizes its frame table by the
  // count: no frame of an AVI file takes less than its 8-byte chunk header. (Elsewhere one
  // picture may last many frames, so a small file can rightly hold a long clip.)
  const int64_t count = CountFrames();
  const int64_t fileBytes = Format->pb ? avio_size(Format->pb) : -1;
  if (OrderByDts && fileBytes >= 0 && count > fileBytes / 8)
    return Fail(AVERROR_INVALIDDATA, "its header claims " + std::to_string(count) + " frames, far more than its " +
                                         std::to_string(fileBytes) + " bytes can hold; the file is damaged");
  if (first + count > INT32_MAX)
    return Fail(AVERROR_INVALIDDATA, "its header places frames beyond frame " + std::to_string(INT32_MAX) +
                                         "; the file is damaged");
  EndFrame = static_cast<int32_t>(first + count);
  // The first picture is decoded from the file's start, before any seek: some demuxers hand what
  // the decoder keeps (an AVI palette) to the first packet only, and it tells how far the
  // decoder's output lags behind the chunks.
  Advance(first);
  return 0;
}

// The first video stream, skipping cover pictures that MP4 and MKV files carry as video streams.
int TClipSource::TDecoder::FirstVideoStream() const {
  for (unsigned i = 0; i < Format->nb_streams; ++i) {
    const AVStream* s = Format->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return static_cast<int>(i);
  }
  return -1;
}

// An AVI stream's time base is exactly its scale / rate. Elsewhere the rate the timestamps are
// laid on (r_frame_rate) is exact for a steady clip, while the average is skewed by a last frame
// stored without a length; the average wins only when the two differ widely (variable rate).
AVRational TClipSource::TDecoder::ClipRate() const {
  if (OrderByDts && ValidRational(Stream->time_base)) return av_inv_q(Stream->time_base);
  // The grid is the clip's own rate, never its average: a clip whose rate changes, or a phone's
  // that drops pictures, averages below it and would drift against its timestamps. A base rate
  // far above the average is a time base, not a rate.
  const AVRational average = Stream->avg_frame_rate, base = Stream->r_frame_rate;
  const bool averageValid = ValidRational(average);
  if (ValidRational(base) && (averageValid ? av_q2d(base) >= 0.9 * av_q2d(average) && av_q2d(base) <= 2.5 * av_q2d(average)
                                           : av_q2d(base) <= MaxPlausibleRate))
    return base;
  // Times rounded to a container's ticks make the base rate the ticks' (Matroska's 1000): the
  // pictures' own spacing tells the rate then.
  if (const AVRational spaced = RateFromSpacing(); ValidRational(spaced)) return spaced;
  if (ValidRational(average)) return average;
  return {25, 1};
}

// The rate the first pictures' times fit best: of the common rates (the 1001 rates among them), the
// one on whose grid they lie closest, each picture on a slot of its own, no slower than their
// average spacing; otherwise that spacing, to a thousandth of a frame a second. Pictures late or
// early by a quarter of a frame (a phone's) or left out still fit. {0, 1} when the stream tells
// too little. Reads from the file's start and goes back there.
AVRational TClipSource::TDecoder::RateFromSpacing() const {
  std::vector<int64_t> times;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return {0, 1};
  while (times.size() < 240 && av_read_frame(Format, packet) >= 0) {
    if (packet->stream_index == StreamIndex && packet->size > 0) {
      const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (ts != AV_NOPTS_VALUE) times.push_back(ts);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_seek_file(Format, StreamIndex, INT64_MIN, INT64_MIN, INT64_MAX, AVSEEK_FLAG_BACKWARD);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  if (times.size() < 3) return {0, 1};
  const double tick = av_q2d(Stream->time_base);
  const double span = static_cast<double>(times.back() - times.front()) * tick;
  const double spacing = static_cast<double>(times.size() - 1) / span;  // never above the rate
  if (!(spacing > 0 && spacing <= MaxPlausibleRate)) return {0, 1};
  constexpr AVRational Common[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {48, 1},
                                   {50, 1},       {60000, 1001}, {60, 1}, {100, 1}, {120, 1}};
  AVRational best{0, 1};
  double bestMiss = 0.25;
  for (const AVRational& common : Common) {
    const double rate = av_q2d(common);
    if (rate < 0.9 * spacing) continue;
    double miss = 0;
    std::vector<int64_t> slots;
    for (const int64_t t : times) {
      const double x = static_cast<double>(t - times.front()) * tick * rate;
      miss += std::abs(x - std::nearbyint(x));
      slots.push_back(std::llround(x));
    }
    miss /= static_cast<double>(times.size());
    const size_t distinct = static_cast<size_t>(std::unique(slots.begin(), slots.end()) - slots.begin());
    if (distinct * 50 < times.size() * 49) continue;
    // A 1001 rate and its whole neighbour part only over many pictures: where they fit alike, the
    // whole one, which a few seconds of a 1001 clip already tell apart by its drift.
    const bool neighbour = best.den == 1001 && common.den == 1 && int64_t{common.num} * 1000 == best.num;
    if (miss < bestMiss || (neighbour && miss < bestMiss + 0.02)) {
      best = common;
      bestMiss = miss;
    }
  }
  if (ValidRational(best)) return best;
  return {static_cast<int>(std::max<int64_t>(1, std::llround(spacing * 1000))), 1000};
}

// The container's frame count, or else the stream's length (or the file's end) at the clip's rate.
int64_t TClipSource::TDecoder::CountFrames() const {
  // A last picture the stated length leaves out (a length rounded down, a picture of varying rate
  // due at the very end) still has its frame: the index tells where the last pictures lie.
  int64_t count = CountStatedFrames();
  const int entries = OrderByDts ? 0 : avformat_index_get_entries_count(Stream);
  if (entries > 0)
    if (const AVIndexEntry* last = avformat_index_get_entry(Stream, entries - 1))
      count = std::max(count, FrameOfTimestamp(last->timestamp, Origin, Stream->time_base.num, Stream->time_base.den,
                                               Rate.num, Rate.den) + 1);
  return count;
}

int64_t TClipSource::TDecoder::CountStatedFrames() const {
  // Pictures left out (a phone's, a screen recording's) leave frames all the same: the length at
  // the clip's rate counts them, the count of pictures does not.
  if (!OrderByDts && Stream->duration != AV_NOPTS_VALUE && Stream->duration > 0)
    return std::max<int64_t>(Stream->nb_frames, av_rescale_q(Stream->duration, Stream->time_base, av_inv_q(Rate)));
  if (Stream->nb_frames > 0) return Stream->nb_frames;
  if (Stream->duration != AV_NOPTS_VALUE && Stream->duration > 0)
    return av_rescale_q(Stream->duration, Stream->time_base, av_inv_q(Rate));
  if (Format->duration != AV_NOPTS_VALUE && Format->duration > 0) {
    // A duration the container states (Matroska, MP4) runs from time zero, not from the first picture.
    const int64_t end = av_rescale_q(Format->duration, AV_TIME_BASE_Q, Stream->time_base);
    return std::max<int64_t>(0, TsToIndex(end));
  }
  return 0;
}

// The place of the packet with timestamp ts among the frames: its frame number unless only the
// chunks holding data count.
int64_t TClipSource::TDecoder::SlotOf(int64_t ts) const {
  if (!CountFullChunks) return TsToIndex(ts);
  const int entry = av_index_search_timestamp(Stream, ts, AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD);
  return FirstFrame + std::max(entry, 0);
}

// The timestamp of the packet at a place (the nearest packet when the place lies outside the file).
int64_t TClipSource::TDecoder::TsOfSlot(int64_t slot) const {
  if (!CountFullChunks) return IndexToTs(slot);
  const int64_t last = avformat_index_get_entries_count(Stream) - 1;
  return avformat_index_get_entry(Stream, static_cast<int>(std::clamp<int64_t>(slot - FirstFrame, 0, last)))->timestamp;
}

// How many chunks after its own frame number a picture leaves the decoder (AVI); 0 elsewhere.
int64_t TClipSource::TDecoder::Lead() const {
  if (!OrderByDts || LeadBeyondDelay == NoFrame) return 0;
  return std::max<int64_t>(0, LeadBeyondDelay + Codec->has_b_frames);
}

// The latest place where a keyframe that starts the run of pictures up to n can lie. A keyframe
// leaves the decoder once the pictures before it have, that is its reordering delay after its
// own chunk, so it stands no further than the extra lead before its frame number.
int64_t TClipSource::TDecoder::KeySlot(int64_t n) const {
  if (!OrderByDts || LeadBeyondDelay == NoFrame) return n;
  return n + std::max<int64_t>(0, LeadBeyondDelay);
}

const AVFrame* TClipSource::TDecoder::Find(int64_t n) {
  if (const AVFrame* kept = Cache.Find(n, !OrderByDts)) return kept;
  if (ReachableByDecoding(n)) {
    Advance(n);
  } else {
    int64_t target = TsOfSlot(KeySlot(n));
    for (int attempt = 0; attempt < SeekAttempts; ++attempt) {
      if (!SeekTo(target)) return nullptr;
      Advance(n);
      if (CurrentIndex != NoFrame || PendingIndex == NoFrame) break;
      // The first picture lies beyond n (reordered frames, a coarse index): start a keyframe earlier.
      if (LandedTs == AV_NOPTS_VALUE) return nullptr;
      int64_t earlier = std::min(LandedTs, target) - 1;
      if (Stream->start_time != AV_NOPTS_VALUE && earlier < Stream->start_time) return nullptr;
      target = earlier;
    }
  }
  return CurrentIndex != NoFrame && CurrentIndex <= n ? Current : nullptr;
}

// True when decoding on from the current picture reaches n without passing a keyframe, so that
// a seek would only decode more.
bool TClipSource::TDecoder::ReachableByDecoding(int64_t n) const {
  if (CurrentIndex == NoFrame || n < CurrentIndex) return false;
  if (n <= CurrentIndex + 1 || (PendingIndex != NoFrame && n <= PendingIndex)) return true;
  if (avformat_index_get_entries_count(Stream) <= 0) return n - CurrentIndex <= ForwardWindowWithoutIndex;
  const AVIndexEntry* key =
      avformat_index_get_entry_from_timestamp(Stream, TsOfSlot(KeySlot(n)), AVSEEK_FLAG_BACKWARD);
  return key && LastSentTs != AV_NOPTS_VALUE && key->timestamp <= LastSentTs;
}

bool TClipSource::TDecoder::SeekTo(int64_t ts) {
  if (av_seek_frame(Format, StreamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(Codec);
  av_frame_unref(Current);
  av_frame_unref(Pending);
  CurrentIndex = PendingIndex = PreviousIndex = NoFrame;
  Drained = false;
  LandedTs = LastSentTs = AV_NOPTS_VALUE;
  DrainSlot = NoFrame;
  return true;
}

// Takes pictures from the decoder while they lie at or before n; the first one beyond n stays pending.
void TClipSource::TDecoder::Advance(int64_t n) {
  // Timed pictures may come closer than a frame: the next one, due at n as well, would be the one
  // frame n shows, so it is looked at before n is taken as found. (AVI chunks each have a frame.)
  while (CurrentIndex == NoFrame || CurrentIndex < n || (!OrderByDts && CurrentIndex == n && PendingIndex == NoFrame)) {
    if (PendingIndex == NoFrame && !ReceiveNext(Pending, PendingIndex)) return;
    if (PendingIndex > n) return;
    std::swap(Current, Pending);
    CurrentIndex = PendingIndex;
    PendingIndex = NoFrame;
    av_frame_unref(Pending);
  }
}

// The decoder's next picture and its frame number. Every picture is kept in the cache, with
// the span of frames the one before it stays on screen.
bool TClipSource::TDecoder::ReceiveNext(AVFrame* frame, int64_t& index) {
  for (;;) {
    int r = avcodec_receive_frame(Codec, frame);
    if (r >= 0) {
      index = FrameIndex(frame);
      if (index == NoFrame) {
        av_frame_unref(frame);
        continue;
      }
      if (PreviousIndex != NoFrame) Cache.ShownUntil(PreviousIndex, index - 1);
      Cache.Insert(index, frame);
      PreviousIndex = index;
      return true;
    }
    // At the end of the file the last picture stays on screen to the clip's end.
    if (r == AVERROR_EOF && PreviousIndex != NoFrame) Cache.ShownUntil(PreviousIndex, INT64_MAX);
    if (r != AVERROR(EAGAIN)) return false;  // drained, or the decoder failed
    if (!SendNext()) return false;
  }
}

// Feeds the decoder the next packet of the stream; at the end of the file, the drain request.
bool TClipSource::TDecoder::SendNext() {
  if (Drained) return false;
  for (;;) {
    int r = av_read_frame(Format, Packet);
    if (r < 0) {
      Drained = true;
      DrainSlot = LastSentTs == AV_NOPTS_VALUE ? NoFrame : SlotOf(LastSentTs);
      return avcodec_send_packet(Codec, nullptr) >= 0;
    }
    // An empty packet would end the stream: an AVI "drop" chunk, a frame shown on from before.
    // A packet cut short by the file's end holds no whole picture either.
    if (Packet->stream_index != StreamIndex || Packet->size <= 0 || (Packet->flags & AV_PKT_FLAG_CORRUPT)) {
      av_packet_unref(Packet);
      continue;
    }
    int64_t ts = Packet->dts != AV_NOPTS_VALUE ? Packet->dts : Packet->pts;
    if (const int64_t indexed = IndexedTs(Packet->pos); indexed != AV_NOPTS_VALUE) ts = Packet->dts = Packet->pts = indexed;
    if (LandedTs == AV_NOPTS_VALUE) LandedTs = ts;
    LastSentTs = ts;
    r = avcodec_send_packet(Codec, Packet);
    av_packet_unref(Packet);
    if (r >= 0) return true;
    // A damaged packet is skipped; the frames after it may still decode.
  }
}

// The index's timestamp of the AVI chunk whose data a packet read at pos holds: the index names
// a chunk by its header, 8 bytes before the data. AV_NOPTS_VALUE for a chunk the index lacks.
int64_t TClipSource::TDecoder::IndexedTs(int64_t pos) const {
  if (TsByPosition.empty() || pos < 8) return AV_NOPTS_VALUE;
  const auto at = std::lower_bound(TsByPosition.begin(), TsByPosition.end(), std::make_pair(pos - 8, INT64_MIN));
  return at != TsByPosition.end() && at->first == pos - 8 ? at->second : AV_NOPTS_VALUE;
}

// A picture's frame number. Elsewhere the decoder's timestamp tells it. AVI chunks hold
// pictures in decoding order with no display times, and with reordered frames (B-frames, also
// packed into one chunk with N-VOP placeholders after it) the decoder hands out each picture
// a fixed number of chunks after its frame number; each picture of the drain stands for one
// more chunk. Pictures in AVI never share a frame.
int64_t TClipSource::TDecoder::FrameIndex(const AVFrame* frame) {
  int64_t index = NoFrame;
  if (OrderByDts) {
    if (Drained && DrainSlot != NoFrame) ++DrainSlot;
    const int64_t trigger = Drained ? DrainSlot : LastSentTs == AV_NOPTS_VALUE ? NoFrame : SlotOf(LastSentTs);
    if (trigger != NoFrame) {
      if (LeadBeyondDelay == NoFrame && LandedTs != AV_NOPTS_VALUE)
        LeadBeyondDelay = trigger - SlotOf(LandedTs) - Codec->has_b_frames;
      index = trigger - Lead();
    }
    if (PreviousIndex != NoFrame && (index == NoFrame || index <= PreviousIndex)) index = PreviousIndex + 1;
  } else if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    index = FrameOfTimestamp(frame->best_effort_timestamp, Origin, Stream->time_base.num, Stream->time_base.den,
                             Rate.num, Rate.den);
  } else if (PreviousIndex != NoFrame) {
    index = PreviousIndex + 1;
  }
  return index;
}

// The converter for pictures like frame, made anew only when their size or format changes.
SwsContext* TClipSource::TDecoder::ScalerFor(const AVFrame* frame, int outWidth, int outHeight) {
  bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat format = PlainFormat(static_cast<AVPixelFormat>(frame->format), fullRange);
  const int space = frame->colorspace;
  if (Scaler && frame->width == ScalerWidth && frame->height == ScalerHeight && format == ScalerFormat &&
      space == ScalerSpace && fullRange == ScalerFullRange && outWidth == ScalerOutWidth && outHeight == ScalerOutHeight)
    return Scaler;
  sws_freeContext(Scaler);
  // Conversion and scaling in one pass: the cheapest way to a picture of the size it is shown at.
  // At the clip's own size the conversion is FFmpeg's tools' own (bicubic, which is no filter at
  // all there), so the picture is the clip's. Scaled, the fast bilinear filter measures about
  // twice as fast as the exact one for a 1080p frame shown at 720p; shrinking to less than half,
  // where it would alias, takes the exact one. Either way colour is interpolated at every pixel:
  // without it swscale shares one colour between two pixels across, which halves the colour
  // detail of 4:4:4 clips.
  const bool ownSize = outWidth == frame->width && outHeight == frame->height;
  const bool shrinksMuch = outWidth * 2 < frame->width || outHeight * 2 < frame->height;
  const int flags = ownSize ? SWS_BICUBIC : (shrinksMuch ? SWS_BILINEAR : SWS_FAST_BILINEAR) | SWS_FULL_CHR_H_INT;
  Scaler = sws_getContext(frame->width, frame->height, format, outWidth, outHeight, AV_PIX_FMT_RGB24, flags, nullptr,
                          nullptr, nullptr);
  if (!Scaler) return nullptr;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const bool yuv = desc && desc->nb_components >= 3 && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
  if (yuv) {
    // An unknown matrix gets swscale's default (BT.601), which is what MJPEG and MPEG-4 clips use.
    const int* table = sws_getCoefficients(space);
    const int* rgbTable = sws_getCoefficients(SWS_CS_DEFAULT);
    if (sws_setColorspaceDetails(Scaler, table, fullRange ? 1 : 0, rgbTable, 1, 0, 1 << 16, 1 << 16) < 0) {
      sws_freeContext(Scaler);
      Scaler = nullptr;
      return nullptr;
    }
  }
  ScalerWidth = frame->width;
  ScalerHeight = frame->height;
  ScalerFormat = format;
  ScalerSpace = space;
  ScalerFullRange = fullRange;
  ScalerOutWidth = outWidth;
  ScalerOutHeight = outHeight;
  return Scaler;
}

bool TClipSource::TDecoder::Convert(const AVFrame* frame, TRgbPicture& picture, int boxWidth, int boxHeight) {
  const int w = frame->width, h = frame->height;
  if (w <= 0 || h <= 0 || w > TRgbPicture::MaxSide || h > TRgbPicture::MaxSide) return false;
  const TPictureSize out = boxWidth > 0 && boxHeight > 0
                               ? FitPicture(w, h, frame->sample_aspect_ratio.num, frame->sample_aspect_ratio.den, boxWidth, boxHeight)
                               : TPictureSize{w, h};
  SwsContext* converter = ScalerFor(frame, out.Width, out.Height);
  if (!converter || !picture.Resize(out.Width, out.Height)) return false;
  uint8_t* dst[4] = {picture.Bits(), nullptr, nullptr, nullptr};
  int dstStride[4] = {picture.Stride(), 0, 0, 0};
  return sws_scale(converter, frame->data, frame->linesize, 0, h, dst, dstStride) == h;
}

TClipSource::TClipSource() { SilenceFfmpegLog(); }

TClipSource::~TClipSource() = default;

int32_t TClipSource::Open(const std::string& path) {
  if (path == Path) return 1;
  if (OpenStatus == 0) Close();
  Path = path;
  ClipEnd = 0;
  FailureText.clear();
  auto opened = std::make_unique<TDecoder>();
  int r = opened->Open(path);
  if (r < 0) {
    OpenStatus = r;  // the half-opened decoder is released here
    FailureText = "Cannot open the clip \"" + path + "\": " + opened->Failure + ".";
    return OpenStatus;
  }
  ClipEnd = opened->EndFrame;
  Decoder = std::move(opened);
  OpenStatus = 0;
  return OpenStatus;
}

void TClipSource::Close() {
  Decoder.reset();
  Path.clear();
  FailureText.clear();
  ClipEnd = 0;
  OpenStatus = 1;
}

void TClipSource::GetFrame(int32_t n, TRgbPicture& picture, int boxWidth, int boxHeight) {
  if (OpenStatus != 0 || !Decoder || n < 0 || n >= ClipEnd) return;
  if (const AVFrame* frame = Decoder->Find(n)) Decoder->Convert(frame, picture, boxWidth, boxHeight);
}

TPictureSize FitPicture(int width, int height, int aspectNum, int aspectDen, int boxWidth, int boxHeight) {
  if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {0, 0};
  // The shown width of a pixel row: pixels that are not square widen or narrow the picture.
  double shownWidth = width;
  if (aspectNum > 0 && aspectDen > 0) shownWidth = static_cast<double>(width) * aspectNum / aspectDen;
  boxWidth = std::min(boxWidth, TRgbPicture::MaxSide);
  boxHeight = std::min(boxHeight, TRgbPicture::MaxSide);
  const double scale = std::min(boxWidth / shownWidth, static_cast<double>(boxHeight) / height);
  const int w = std::clamp(static_cast<int>(std::lround(shownWidth * scale)), 1, boxWidth);
  const int h = std::clamp(static_cast<int>(std::lround(height * scale)), 1, boxHeight);
  return {w, h};
}

double TClipSource::FrameRate() const {
  if (OpenStatus != 0 || !Decoder) return 25.0;
  return static_cast<double>(Decoder->Rate.num) / Decoder->Rate.den;
}

int64_t FrameOfTimestamp(int64_t ts, int64_t origin, int tbNum, int tbDen, int32_t rateNum, int32_t rateDen) {
  // n = ceil((ts - origin - 1/2) x tb x rate), in integers: the half tick doubles everything.
  return av_rescale_rnd(2 * (ts - origin) - 1, int64_t{tbNum} * rateNum, 2 * int64_t{tbDen} * rateDen, AV_ROUND_UP);
}

TClipNumbering TClipSource::Numbering() const {
  TClipNumbering numbering;
  if (OpenStatus != 0 || !Decoder) return numbering;
  numbering.StreamIndex = Decoder->StreamIndex;
  numbering.RateNum = Decoder->Rate.num;
  numbering.RateDen = Decoder->Rate.den;
  numbering.ByChunk = Decoder->OrderByDts;
  numbering.ReorderedChunks = Decoder->CountFullChunks;
  numbering.ReorderDepth = Decoder->Codec->has_b_frames;
  numbering.FirstFrame = Decoder->FirstFrame;
  numbering.Origin = Decoder->Origin;
  return numbering;
}

} // namespace korvane
