// TClipPictures over FFmpeg's demuxer: the editor's frame numbering applied to packets, a queue until each one's times are known.
#include "film/ClipPictures.h"

#include "film/Mpeg4Headers.h"
#include "film/PictureKeys.h"
#include "film/PictureOrder.h"
#include "model/Errors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace korvane {

namespace {

constexpr int64_t Unknown = INT64_MIN;

std::string ErrorWords(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  std::string words = text;
  if (words.size() > 1 && std::isupper(static_cast<unsigned char>(words[0])) &&
      !std::isupper(static_cast<unsigned char>(words[1])))
    words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

// FFmpeg's bitstream filter that gives the pictures the form an AVI stores (the same pictures, bit
// for bit, prefixed differently), or null: H.264 and HEVC from MP4, MOV or Matroska carry their NAL
// units behind lengths, and AVI behind start codes.
const char* ReformFor(const AVCodecParameters* par, bool displayTimes) {
  const bool lengthPrefixed = par->extradata_size > 0 && par->extradata[0] == 1;
  if (displayTimes) return nullptr;
  if (par->codec_id == AV_CODEC_ID_H264 && lengthPrefixed) return "h264_mp4toannexb";
  if (par->codec_id == AV_CODEC_ID_HEVC && lengthPrefixed) return "hevc_mp4toannexb";
  return nullptr;
}

} // namespace

// A picture read and waiting until its time and the time it is decoded at are known.
struct TClipPictures::TQueued {
  AVPacket* Packet = nullptr;
  int64_t Time = Unknown;
  int64_t Duration = 1;
};

// What FFmpeg holds for the clip: the demuxer, the filter that reforms the bitstream, scratch
// packets, and the coded pictures' parameters as the film stores them.
struct TClipPictures::TFfmpeg {
  AVFormatContext* Format = nullptr;
  AVStream* Stream = nullptr;
  AVBSFContext* Reformer = nullptr;  // the bitstream in the form the output needs
  AVCodecParameters* Parameters = nullptr;
  AVPacket* Read = nullptr;
  AVPacket* Reformed = nullptr;
  AVPacket* PackedB = nullptr;       // a B-picture unpacked from the packet before, waiting for its place

  ~TFfmpeg() {
    av_packet_free(&PackedB);
    av_packet_free(&Reformed);
    avcodec_parameters_free(&Parameters);
    av_packet_free(&Read);
    av_bsf_free(&Reformer);
    avformat_close_input(&Format);
  }
};

TClipPictures::TClipPictures(const std::string& path, const TClipNumbering& numbering, bool displayTimes)
    : Path(path), Numbering(numbering), Ffmpeg(std::make_unique<TFfmpeg>()) {
  auto fail = [&](int code) -> TUserError {
    return TUserError("Cannot read the clip \"" + Path + "\" (" + ErrorWords(code) + ").");
  };
  TFfmpeg& f = *Ffmpeg;
  // "file:" keeps a name with a colon a file's name, never a protocol's.
  int r = avformat_open_input(&f.Format, ("file:" + path).c_str(), nullptr, nullptr);
  if (r < 0) throw fail(r);
  r = avformat_find_stream_info(f.Format, nullptr);
  if (r < 0) throw fail(r);
  if (numbering.StreamIndex < 0 || static_cast<unsigned>(numbering.StreamIndex) >= f.Format->nb_streams ||
      f.Format->streams[numbering.StreamIndex]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
    throw fail(AVERROR_STREAM_NOT_FOUND);
  f.Stream = f.Format->streams[numbering.StreamIndex];
  for (unsigned i = 0; i < f.Format->nb_streams; ++i)
    if (static_cast<int>(i) != numbering.StreamIndex) f.Format->streams[i]->discard = AVDISCARD_ALL;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  FileBytes = error ? 0 : static_cast<int64_t>(size);
  f.Read = av_packet_alloc();
  f.Reformed = av_packet_alloc();
  if (!f.Read || !f.Reformed) throw fail(AVERROR(ENOMEM));

  const AVCodecParameters* par = f.Stream->codecpar;
  f.Parameters = avcodec_parameters_alloc();
  if (!f.Parameters) throw fail(AVERROR(ENOMEM));
  r = avcodec_parameters_copy(f.Parameters, par);
  if (r < 0) throw fail(r);
  if (displayTimes && par->codec_id == AV_CODEC_ID_MPEG4) {
    Mpeg4 = std::make_unique<TMpeg4Headers>();
    if (par->extradata && par->extradata_size > 0) {
      Mpeg4->ReadLayerHeaders(par->extradata, static_cast<size_t>(par->extradata_size));
      if (const auto mark = TMpeg4Headers::PackedMark(f.Parameters->extradata, static_cast<size_t>(par->extradata_size)))
        f.Parameters->extradata[*mark] = 0;
    }
  }
  if (const char* reform = ReformFor(par, displayTimes)) {
    const AVBitStreamFilter* filter = av_bsf_get_by_name(reform);
    if (!filter) throw fail(AVERROR_BSF_NOT_FOUND);
    r = av_bsf_alloc(filter, &f.Reformer);
    if (r < 0) throw fail(r);
    r = avcodec_parameters_copy(f.Reformer->par_in, par);
    if (r < 0) throw fail(r);
    f.Reformer->time_base_in = f.Stream->time_base;
    r = av_bsf_init(f.Reformer);
    if (r < 0) throw fail(r);
    r = avcodec_parameters_copy(f.Parameters, f.Reformer->par_out);
    if (r < 0) throw fail(r);
  }

  int depth = 0;
  if (!numbering.ByChunk) {
    Timing = TTiming::Timestamp;
    depth = std::max(numbering.ReorderDepth, 0);
  } else if (!numbering.ReorderedChunks) {
    Timing = TTiming::Chunk;
  } else if (!displayTimes || !TPictureKeys::Supports(par->codec_id)) {
    // An AVI keeps the decoding order, and so the display order, as it is. Otherwise the order
    // cannot be read, which the caller learns from DisplayOrderKnown.
    Timing = TTiming::ChunkRank;
    OrderUnknown = displayTimes;
  } else {
    Timing = TTiming::HeaderRank;
    Keys = std::make_unique<TPictureKeys>(par->codec_id, f.Parameters->extradata,
                                          static_cast<size_t>(std::max(f.Parameters->extradata_size, 0)),
                                          numbering.ReorderDepth);
    depth = Keys->Depth();
  }
  Order = std::make_unique<TDisplayOrder>(
      depth, [this](int64_t id, int64_t key, int64_t rank) { Released(id, key, rank); });
}

TClipPictures::~TClipPictures() {
  for (TQueued& queued : Queue) av_packet_free(&queued.Packet);
}

bool TClipPictures::Reordered() const { return Order->Depth() > 0; }

void TClipPictures::TimeIn(TFrameRate rate, int tickNum, int tickDen) {
  FilmRate = rate;
  TickNum = tickNum;
  TickDen = tickDen;
}

// The start of a frame in ticks, rounded to the nearest tick.
int64_t TClipPictures::StartOf(int64_t frame) const {
  return av_rescale_q(frame, AVRational{static_cast<int>(FilmRate.Den), static_cast<int>(FilmRate.Num)},
                      AVRational{TickNum, TickDen});
}

const AVCodecParameters* TClipPictures::Parameters() const { return Ffmpeg->Parameters; }

int64_t TClipPictures::BytesRead() const {
  const AVIOContext* pb = Ffmpeg->Format->pb;
  return pb ? std::clamp<int64_t>(avio_tell(Ffmpeg->Format->pb), 0, FileBytes) : 0;
}

// Reads the next packet of the stream (through the unpacker where there is one) into the queue;
// at the end of the file, every picture still held back comes out.
void TClipPictures::Pull() {
  TFfmpeg& f = *Ffmpeg;
  const int r = av_read_frame(f.Format, f.Read);
  if (r == AVERROR_EOF || r == AVERROR_INVALIDDATA) {
    // The end, or the damaged tail of a file cut short: the editor shows no more either.
    if (f.Reformer) {
      Check(av_bsf_send_packet(f.Reformer, nullptr));
      TakeReformed();
    }
    // A B-picture packed into the last chunk has no chunk of its own to be shown in: no decoder of
    // the packed stream (nor the editor) ever shows it, so the film leaves it out too.
    av_packet_free(&f.PackedB);
    Order->Finish();
    Settle();
    Ended = true;
    return;
  }
  Check(r);
  // An empty chunk is an AVI's dropped frame or an encoder's delay; a damaged packet holds no
  // whole picture. The editor shows neither.
  if (f.Read->stream_index != Numbering.StreamIndex || f.Read->size <= 0 || (f.Read->flags & AV_PKT_FLAG_CORRUPT)) {
    av_packet_unref(f.Read);
    return;
  }
  if (Mpeg4) {
    Unpack(f.Read);
    return;
  }
  if (!f.Reformer) {
    Add(f.Read);
    return;
  }
  const int sent = av_bsf_send_packet(f.Reformer, f.Read);
  if (sent == AVERROR_INVALIDDATA) {
    av_packet_unref(f.Read);
    return;  // a packet whose NAL units cannot be read holds no picture a decoder would show
  }
  Check(sent);
  TakeReformed();
}

// Queues every packet the bitstream filter has ready.
void TClipPictures::TakeReformed() {
  TFfmpeg& f = *Ffmpeg;
  for (;;) {
    const int r = av_bsf_receive_packet(f.Reformer, f.Reformed);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    Check(r);
    Add(f.Reformed);
  }
}

void TClipPictures::Check(int code) const {
  if (code < 0) throw TUserError("Cannot read the clip \"" + Path + "\" (" + ErrorWords(code) + ").");
}

// Gives MPEG-4 part 2 pictures one to a packet: a chunk that packs a B-picture behind the picture
// it follows in decoding order is cut in two, and the B-picture takes the place of the next chunk,
// the placeholder that stood for it (or, where the next chunk holds a picture, moves one place on).
// The DivX mark of packing is taken out of the pictures' user data.
void TClipPictures::Unpack(AVPacket* packet) {
  TFfmpeg& f = *Ffmpeg;
  const std::vector<TVop> vops = Mpeg4->Vops(packet->data, static_cast<size_t>(packet->size));
  auto waiting = [&] {
    AVPacket* b = f.PackedB;
    f.PackedB = nullptr;
    return b;
  };
  if (vops.size() >= 2) {
    // A placeholder went missing: the picture waiting goes out all the same, before this one.
    if (f.PackedB) {
      AVPacket* b = waiting();
      Add(b);
      av_packet_free(&b);
    }
    f.PackedB = av_packet_clone(packet);
    if (!f.PackedB) throw TUserError("There is not enough memory to read the clip \"" + Path + "\".");
    f.PackedB->data += vops[1].Start;
    f.PackedB->size -= static_cast<int>(vops[1].Start);
    packet->size = static_cast<int>(vops[1].Start);
    Add(packet);
    return;
  }
  if (vops.size() == 1 && f.PackedB) {
    AVPacket* b = waiting();
    if (av_packet_copy_props(b, packet) < 0) {
      av_packet_free(&b);
      throw TUserError("There is not enough memory to read the clip \"" + Path + "\".");
    }
    if (vops[0].Coded) {
      f.PackedB = av_packet_clone(packet);  // a picture of its own: it takes the next place
      if (!f.PackedB) {
        av_packet_free(&b);
        throw TUserError("There is not enough memory to read the clip \"" + Path + "\".");
      }
    }
    av_packet_unref(packet);
    Add(b);
    av_packet_free(&b);
    return;
  }
  Add(packet);
}

// Queues a picture (taking the packet's data) and gives it to the display order with its key.
void TClipPictures::Add(AVPacket* packet) {
  if (packet->size <= 0) {
    av_packet_unref(packet);
    return;
  }
  if (Mpeg4) {
    if (const auto mark = TMpeg4Headers::PackedMark(packet->data, static_cast<size_t>(packet->size))) {
      if (av_packet_make_writable(packet) < 0)
        throw TUserError("There is not enough memory to read the clip \"" + Path + "\".");
      packet->data[*mark] = 0;
    }
  }
  TQueued queued;
  queued.Packet = av_packet_alloc();
  if (!queued.Packet) throw TUserError("There is not enough memory to read the clip \"" + Path + "\".");
  av_packet_move_ref(queued.Packet, packet);
  const AVPacket* p = queued.Packet;
  Queue.push_back(queued);
  const int64_t id = NextId++;
  int64_t key = 0;
  switch (Timing) {
    case TTiming::Chunk: key = p->dts != AV_NOPTS_VALUE ? p->dts : LastFrame + 1; break;
    case TTiming::ChunkRank: key = id; break;
    case TTiming::HeaderRank: key = Keys->KeyOf(p->data, static_cast<size_t>(p->size)); break;
    case TTiming::Timestamp:
      key = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts != AV_NOPTS_VALUE ? p->dts : Unknown;
      break;
  }
  Order->Add(id, key);
}

// The frame where the editor starts showing the picture of this key and display rank: never
// before the frame of the picture shown before it, and after it where pictures are timed by their
// place (each has a frame of its own).
int64_t TClipPictures::FrameOfKey(int64_t key, int64_t rank) {
  int64_t frame = 0;
  switch (Timing) {
    case TTiming::Chunk: frame = key; break;
    case TTiming::ChunkRank:
    case TTiming::HeaderRank: frame = Numbering.FirstFrame + rank; break;
    case TTiming::Timestamp:
      frame = key == Unknown ? LastFrame + 1
                             : FrameOfTimestamp(key, Numbering.Origin, Ffmpeg->Stream->time_base.num,
                                                Ffmpeg->Stream->time_base.den, Numbering.RateNum, Numbering.RateDen);
      break;
  }
  if (LastFrame != INT64_MIN) {
    if (Timing != TTiming::Timestamp && frame <= LastFrame) frame = LastFrame + 1;
    frame = std::max(frame, LastFrame);
  }
  LastFrame = frame;
  return frame;
}

void TClipPictures::Released(int64_t id, int64_t key, int64_t rank) {
  const int64_t frame = FrameOfKey(key, rank);
  if (rank == 0) FirstShown = frame;
  if (!Run.empty() && frame != RunFrame) Settle();
  Run.push_back(id);
  RunFrame = frame;
  // Only timestamps put two pictures at one frame; elsewhere each is settled at once.
  if (Timing != TTiming::Timestamp) Settle();
}

// Times the pictures due at RunFrame: the last one at the frame's start, each before it a tick
// earlier, every time at least a tick after the one before, and none before the film's start
// (two pictures due at frame 0 put the one shown there a tick late).
void TClipPictures::Settle() {
  const int64_t start = StartOf(RunFrame);
  const int64_t frameTicks = StartOf(1);
  const size_t count = Run.size();
  for (size_t i = 0; i < count; ++i) {
    int64_t time = start - static_cast<int64_t>(count - 1 - i);
    if (start >= 0) time = std::max<int64_t>(time, 0);
    if (LastTime != INT64_MIN && time <= LastTime) time = LastTime + 1;
    TQueued& queued = Queue[static_cast<size_t>(Run[i] - QueueFront)];
    queued.Time = time;
    queued.Duration = std::max<int64_t>(frameTicks, 1);
    if (i > 0) Queue[static_cast<size_t>(Run[i - 1] - QueueFront)].Duration = time - LastTime;
    if (Settled == 0) FirstShownTime = time;
    TimeOfRank.push_back(time);
    ++Settled;
    LastTime = time;
  }
  Run.clear();
}

// The first queued picture can go once its own time is known and so is the time of the picture
// shown `depth` places before its place in decoding order, its decoding time.
bool TClipPictures::HeadReady() const {
  if (Queue.empty() || Queue.front().Time == Unknown) return false;
  return Settled > QueueFront - Order->Depth();
}

bool TClipPictures::Next(AVPacket* packet) {
  while (!HeadReady()) {
    if (Ended) return false;
    Pull();
  }
  TQueued head = Queue.front();
  Queue.pop_front();
  const int64_t id = QueueFront++;
  const int64_t depth = Order->Depth();
  // Decoding times are the display times `depth` pictures back; the first ones lead the first
  // picture shown by one frame each (a tick where the first is a superseded picture's).
  const int64_t dts = id >= depth ? TimeOfRank[static_cast<size_t>(id - depth - RankFront)]
                                  : std::min(StartOf(FirstShown - (depth - id)), FirstShownTime - (depth - id));
  av_packet_unref(packet);
  av_packet_move_ref(packet, head.Packet);
  av_packet_free(&head.Packet);
  packet->pts = head.Time;
  packet->dts = dts;
  packet->duration = head.Duration;
  packet->stream_index = 0;
  packet->pos = -1;
  // Only the display times of the pictures still to be decoded are needed from here on.
  while (RankFront < QueueFront - depth && !TimeOfRank.empty()) {
    TimeOfRank.pop_front();
    ++RankFront;
  }
  return true;
}

} // namespace korvane
