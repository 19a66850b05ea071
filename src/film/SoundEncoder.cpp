// TSoundEncoder: FFmpeg's encoders behind queues of chunks, an encoder to each thread, FLAC's frames renumbered and the packets taken back in order.
#include "film/SoundEncoder.h"

#include "model/Numbers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/bswap.h>
#include <libavutil/channel_layout.h>
#include <libavutil/crc.h>
#include <libavutil/md5.h>
}

#include <sched.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

namespace korvane {

namespace {

constexpr int FrameBytes = 4;                  // a sample frame of the engine: two 16-bit samples
constexpr int PcmFrameSamples = 2048;          // sample frames in a packet of uncompressed sound
constexpr size_t ChunkTargetBytes = 320 << 10; // some 1.7 s of sound: fine enough to keep pictures and sound close
constexpr size_t WaitingPerThread = 2;         // chunks given ahead of the encoding, for each thread

// Threads enough for the encoding to keep pace with the copying of the pictures and no more: more
// only take the processor from the copying (30 minutes of sound take a core some 2.3 s in FLAC,
// 4.8 s in ALAC, against 1.5 s to copy 720p pictures). Uncompressed sound takes no time to
// encode; one thread keeps it off the caller's.
int ThreadsToKeepPace(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_FLAC: return 2;
    case AV_CODEC_ID_ALAC: return 4;
    default: return 1;
  }
}

// The processors this process may run on (fewer than the machine's under taskset or a cpuset).
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

// FLAC's STREAMINFO block, as FFmpeg's encoder hands it at the end of the track.
constexpr size_t StreamInfoBytes = 34;

// The bytes of a FLAC frame number in its header's UTF-8-like coding, from the first of them.
int CodedNumberBytes(uint8_t first) {
  int ones = 0;
  while (ones < 8 && (first & (0x80 >> ones))) ++ones;
  return ones == 0 ? 1 : ones;
}

uint64_t DecodeNumber(const uint8_t* coded, int bytes) {
  uint64_t n = bytes == 1 ? coded[0] : coded[0] & (0x7F >> bytes);
  for (int i = 1; i < bytes; ++i) n = n << 6 | (coded[i] & 0x3F);
  return n;
}

// n in the frame header's coding: as UTF-8 codes a character, up to 36 bits.
int CodeNumber(uint64_t n, uint8_t* out) {
  if (n < 0x80) {
    out[0] = static_cast<uint8_t>(n);
    return 1;
  }
  int bytes = 2;
  while (bytes < 7 && n >= (uint64_t{1} << (5 * bytes + 1))) ++bytes;
  out[0] = static_cast<uint8_t>((0xFF00 >> bytes) | (n >> (6 * (bytes - 1))));
  for (int i = 1; i < bytes; ++i) out[i] = static_cast<uint8_t>(0x80 | ((n >> (6 * (bytes - 1 - i))) & 0x3F));
  return bytes;
}

// Gives a FLAC frame of a fixed-blocksize stream the frame number `number`, with its header's
// CRC-8 and the frame's CRC-16 made anew, as FFmpeg's encoder writes them. False when the packet is
// no such frame.
bool RenumberFlacFrame(AVPacket* packet, uint64_t number) {
  const uint8_t* data = packet->data;
  const size_t size = static_cast<size_t>(packet->size);
  if (size < 8 || data[0] != 0xFF || data[1] != 0xF8) return false;
  const int oldBytes = CodedNumberBytes(data[4]);
  if (DecodeNumber(data + 4, oldBytes) == number) return true;  // the encoder's own count: nothing to do
  const int blockCode = data[2] >> 4, rateCode = data[2] & 0x0F;
  const size_t tail = (blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0) + (rateCode == 12 ? 1 : rateCode > 12 ? 2 : 0);
  const size_t oldHeader = 4 + static_cast<size_t>(oldBytes) + tail;  // up to its CRC-8
  if (oldHeader + 3 > size) return false;
  uint8_t coded[8];
  const int newBytes = CodeNumber(number, coded);
  const size_t newSize = size - static_cast<size_t>(oldBytes) + static_cast<size_t>(newBytes);
  uint8_t* out;
  if (newBytes == oldBytes) {
    if (av_packet_make_writable(packet) < 0) return false;
    out = packet->data;
  } else {
    // The number's coding grew or shrank: the frame moves within a packet of its new size.
    AVPacket* moved = av_packet_alloc();
    if (!moved || av_new_packet(moved, static_cast<int>(newSize)) < 0 || av_packet_copy_props(moved, packet) < 0) {
      av_packet_free(&moved);
      return false;
    }
    std::memcpy(moved->data, data, 4);
    std::memcpy(moved->data + 4 + newBytes, data + 4 + oldBytes, size - 4 - static_cast<size_t>(oldBytes));
    av_packet_unref(packet);
    av_packet_move_ref(packet, moved);
    av_packet_free(&moved);
    out = packet->data;
  }
  std::memcpy(out + 4, coded, static_cast<size_t>(newBytes));
  const size_t header = 4 + static_cast<size_t>(newBytes) + tail;
  out[header] = static_cast<uint8_t>(av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, out, header));
  const uint16_t crc = av_bswap16(static_cast<uint16_t>(av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, out, newSize - 2)));
  out[newSize - 2] = static_cast<uint8_t>(crc >> 8);
  out[newSize - 1] = static_cast<uint8_t>(crc);
  return true;
}

void PutBigEndian(uint8_t* at, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<uint8_t>(value);
}

uint64_t BigEndian(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
  return value;
}

} // namespace

// An opened encoder and its scratch frame and packet.
struct TSoundEncoder::TCodec {
  AVCodecContext* Encoder = nullptr;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  int64_t Frames = 0;  // frames it was given

  ~TCodec() {
    av_packet_free(&Packet);
    av_frame_free(&Frame);
    avcodec_free_context(&Encoder);
  }
};

// A run of the track's sample frames, whole encoder frames but for the last chunk, and its packets.
struct TSoundEncoder::TChunk {
  int64_t FirstSample = 0;  // in sample frames from the track's start
  int64_t FirstFrame = 0;   // in encoder frames
  std::vector<uint8_t> Samples;
  std::vector<AVPacket*> Packets;
  size_t Taken = 0;  // packets handed out
  bool Encoded = false;

  ~TChunk() {
    for (AVPacket*& packet : Packets) av_packet_free(&packet);
  }
};

// FLAC's sums of the whole track, for its STREAMINFO block.
struct TSoundEncoder::TTrackSums {
  AVMD5* Md5 = nullptr;
  int64_t Samples = 0;
  int64_t SmallestFrame = INT64_MAX;
  int64_t LargestFrame = 0;

  ~TTrackSums() { av_free(Md5); }
};

TSoundEncoder::TSoundEncoder(const char* codecName, bool globalHeader, TFailure fail, int threads)
    : Fail(std::move(fail)), Codec(avcodec_find_encoder_by_name(codecName)), GlobalHeader(globalHeader) {
  if (!Codec) Fail(AVERROR_ENCODER_NOT_FOUND);
  Main = OpenCodec();
  PacketSamples = Main->Encoder->frame_size > 0 ? Main->Encoder->frame_size : PcmFrameSamples;
  const size_t frameBytes = static_cast<size_t>(PacketSamples) * FrameBytes;
  // A power of two of frames: FLAC's frame numbers grow a byte longer at 128, 2048 and 65536
  // frames, which then fall on chunks' borders.
  ChunkBytes = std::bit_floor(std::max<size_t>(1, ChunkTargetBytes / frameBytes)) * frameBytes;
  Flac = Codec->id == AV_CODEC_ID_FLAC;
  if (threads < 0) {
    // FLAC shared between encoders takes a second MD5 of the samples: only with a core to spare.
    const int cores = UsableCores() - (Codec->id == AV_CODEC_ID_FLAC ? 1 : 0);
    threads = std::clamp(cores, 1, ThreadsToKeepPace(Codec->id));
  }
  if (Flac && threads > 1) {
    Sums = std::make_unique<TTrackSums>();
    Sums->Md5 = av_md5_alloc();
    if (!Sums->Md5) Fail(AVERROR(ENOMEM));
    av_md5_init(Sums->Md5);
  }
  try {
    Codecs.resize(static_cast<size_t>(threads));
    for (size_t i = 0; i < Codecs.size(); ++i) Workers.emplace_back([this, i] { Work(i); });
    if (Sums) Hasher = std::thread([this] { Hash(); });
  } catch (const std::system_error&) {
    // Not all the threads to be had: everything on the calling thread.
    StopThreads();
    Sums.reset();
  }
  if (Workers.empty()) Inline = OpenCodec();
}

TSoundEncoder::~TSoundEncoder() { StopThreads(); }

void TSoundEncoder::StopThreads() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Stop = true;
  }
  WorkChanged.notify_all();
  for (std::thread& worker : Workers)
    if (worker.joinable()) worker.join();
  if (Hasher.joinable()) Hasher.join();
  Workers.clear();
}

std::unique_ptr<TSoundEncoder::TCodec> TSoundEncoder::OpenCodec() const {
  auto codec = std::make_unique<TCodec>();
  AVCodecContext*& c = codec->Encoder;
  c = avcodec_alloc_context3(Codec);
  codec->Frame = av_frame_alloc();
  codec->Packet = av_packet_alloc();
  if (!c || !codec->Frame || !codec->Packet) Fail(AVERROR(ENOMEM));
  c->sample_rate = static_cast<int>(EngineSampleRate);
  av_channel_layout_default(&c->ch_layout, 2);
  // ALAC takes each channel on its own; FLAC and PCM take them interleaved, as the engine keeps them.
  c->sample_fmt = Codec->id == AV_CODEC_ID_ALAC ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
  c->time_base = AVRational{1, static_cast<int>(EngineSampleRate)};
  if (GlobalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(c, Codec, nullptr);
  if (opened < 0) Fail(opened);
  AVFrame* f = codec->Frame;
  f->format = c->sample_fmt;
  f->sample_rate = c->sample_rate;
  f->nb_samples = c->frame_size > 0 ? c->frame_size : PcmFrameSamples;
  int r = av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
  if (r >= 0) r = av_frame_get_buffer(f, 0);
  if (r < 0) Fail(r);
  return codec;
}

int TSoundEncoder::FillParameters(AVCodecParameters* parameters) const {
  return avcodec_parameters_from_context(parameters, Main->Encoder);
}

void TSoundEncoder::Give(const uint8_t* data, size_t size) {
  while (size > 0) {
    if (!Filling) {
      Filling = std::make_shared<TChunk>();
      Filling->Samples.reserve(ChunkBytes);
    }
    std::vector<uint8_t>& samples = Filling->Samples;
    const size_t taken = std::min(size, ChunkBytes - samples.size());
    samples.insert(samples.end(), data, data + taken);
    data += taken;
    size -= taken;
    if (samples.size() == ChunkBytes) Submit();
  }
}

void TSoundEncoder::End() {
  if (Filling) {
    Filling->Samples.resize(Filling->Samples.size() / FrameBytes * FrameBytes);
    if (Filling->Samples.empty())
      Filling.reset();
    else
      Submit();
  }
  {
    std::lock_guard<std::mutex> guard(Lock);
    Ended = true;
  }
  WorkChanged.notify_all();
}

// Hands the chunk being filled to the encoding (or encodes it here without threads).
void TSoundEncoder::Submit() {
  std::shared_ptr<TChunk> chunk = std::move(Filling);
  const int64_t frames = static_cast<int64_t>(ChunkBytes / FrameBytes);
  chunk->FirstSample = Submitted * frames;
  chunk->FirstFrame = Submitted * (frames / PacketSamples);
  ++Submitted;
  if (Workers.empty()) {
    EncodeChunk(*Inline, *chunk);
    chunk->Encoded = true;
    std::lock_guard<std::mutex> guard(Lock);
    Out.push_back(std::move(chunk));
    return;
  }
  std::unique_lock<std::mutex> lock(Lock);
  Progress.wait(lock, [&] { return Failure || Unencoded < WaitingPerThread * Workers.size(); });
  if (Failure) std::rethrow_exception(Failure);
  ++Unencoded;
  Jobs.push_back(chunk);
  if (Sums) ToHash.push_back(chunk);
  Out.push_back(std::move(chunk));
  lock.unlock();
  WorkChanged.notify_all();
}

// An encoding thread: encodes the chunks as they come, each with the thread's own encoder.
void TSoundEncoder::Work(size_t index) {
  try {
    for (;;) {
      std::shared_ptr<TChunk> chunk;
      {
        std::unique_lock<std::mutex> lock(Lock);
        WorkChanged.wait(lock, [&] { return Stop || Failure || !Jobs.empty() || Ended; });
        if (Stop || Failure || Jobs.empty()) return;
        chunk = std::move(Jobs.front());
        Jobs.pop_front();
      }
      if (!Codecs[index]) Codecs[index] = OpenCodec();
      EncodeChunk(*Codecs[index], *chunk);
      {
        std::lock_guard<std::mutex> guard(Lock);
        chunk->Encoded = true;
        --Unencoded;
      }
      Progress.notify_all();
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (!Failure) Failure = std::current_exception();
    }
    Progress.notify_all();
    WorkChanged.notify_all();
  }
}

// The summing thread where several encoders share the track: FLAC's MD5 of the samples, which
// must see them in order.
void TSoundEncoder::Hash() {
  for (;;) {
    std::shared_ptr<TChunk> chunk;
    {
      std::unique_lock<std::mutex> lock(Lock);
      WorkChanged.wait(lock, [&] { return Stop || Failure || !ToHash.empty() || Ended; });
      if (Stop || Failure || ToHash.empty()) return;
      chunk = ToHash.front();
    }
    HashChunk(*chunk);
    {
      std::lock_guard<std::mutex> guard(Lock);
      ToHash.pop_front();
    }
    Progress.notify_all();
  }
}

void TSoundEncoder::HashChunk(const TChunk& chunk) {
  av_md5_update(Sums->Md5, chunk.Samples.data(), chunk.Samples.size());
}

// Encodes a chunk's samples with codec into the chunk's packets, FLAC's frames numbered by their
// place in the track.
void TSoundEncoder::EncodeChunk(TCodec& codec, TChunk& chunk) {
  if (Flac) CatchUp(codec, chunk.FirstFrame);
  AVFrame* frame = codec.Frame;
  const uint8_t* data = chunk.Samples.data();
  const int64_t frames = static_cast<int64_t>(chunk.Samples.size() / FrameBytes);
  int64_t sent = 0;
  for (int64_t done = 0; done < frames; ++sent) {
    const int count = static_cast<int>(std::min<int64_t>(PacketSamples, frames - done));
    int r = av_frame_make_writable(frame);
    if (r < 0) Fail(r);
    frame->nb_samples = count;
    const uint8_t* from = data + done * FrameBytes;
    if (codec.Encoder->sample_fmt == AV_SAMPLE_FMT_S16P) {
      auto* left = reinterpret_cast<int16_t*>(frame->data[0]);
      auto* right = reinterpret_cast<int16_t*>(frame->data[1]);
      for (int i = 0; i < count; ++i) {
        std::memcpy(&left[i], from + FrameBytes * i, 2);
        std::memcpy(&right[i], from + FrameBytes * i + 2, 2);
      }
    } else {
      std::memcpy(frame->data[0], from, static_cast<size_t>(count) * FrameBytes);
    }
    frame->pts = chunk.FirstSample + done;
    done += count;
    r = avcodec_send_frame(codec.Encoder, frame);
    if (r < 0) Fail(r);
    for (;;) {
      r = avcodec_receive_packet(codec.Encoder, codec.Packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) Fail(r);
      AVPacket* packet = av_packet_alloc();
      if (!packet) Fail(AVERROR(ENOMEM));
      av_packet_move_ref(packet, codec.Packet);
      chunk.Packets.push_back(packet);
      if (Flac && !RenumberFlacFrame(packet, static_cast<uint64_t>(chunk.FirstFrame) + chunk.Packets.size() - 1))
        Fail(AVERROR_BUG);
    }
  }
  // These encoders hold no frames back: a packet for every frame, or the order would be lost.
  if (static_cast<int64_t>(chunk.Packets.size()) != sent) Fail(AVERROR_BUG);
  codec.Frames += sent;
}

// FFmpeg's FLAC encoder weighs a frame against storing it verbatim with its own count of frames in
// the header, whose coding grows a byte at 128, 2048, 65536 frames and so on: an encoder about to
// encode frame `first` of the track is brought to a count coded as long as `first`, by frames of
// silence whose packets are dropped, so that it weighs every frame as one encoder of the whole
// track does. (Its count never passes the track's: it encodes only some of the track's frames.)
void TSoundEncoder::CatchUp(TCodec& codec, int64_t first) {
  int64_t floor = 0;
  for (int64_t start = 128, bits = 11; start <= first; start = int64_t{1} << bits, bits += 5) floor = start;
  if (codec.Frames >= floor) return;
  AVFrame* frame = codec.Frame;
  for (; codec.Frames < floor; ++codec.Frames) {
    int r = av_frame_make_writable(frame);
    if (r < 0) Fail(r);
    frame->nb_samples = PacketSamples;
    std::memset(frame->data[0], 0, static_cast<size_t>(PacketSamples) * FrameBytes);
    frame->pts = codec.Frames * PacketSamples;
    r = avcodec_send_frame(codec.Encoder, frame);
    if (r >= 0) r = avcodec_receive_packet(codec.Encoder, codec.Packet);
    if (r < 0) Fail(r);
    av_packet_unref(codec.Packet);
  }
}

bool TSoundEncoder::Take(AVPacket* packet, bool wait) {
  std::unique_lock<std::mutex> lock(Lock);
  for (;;) {
    if (Failure) std::rethrow_exception(Failure);
    if (!Out.empty() && Out.front()->Encoded) {
      TChunk& chunk = *Out.front();
      if (chunk.Taken < chunk.Packets.size()) {
        AVPacket* next = chunk.Packets[chunk.Taken++];
        if (Sums) {
          Sums->Samples += next->duration;
          Sums->SmallestFrame = std::min<int64_t>(Sums->SmallestFrame, next->size);
          Sums->LargestFrame = std::max<int64_t>(Sums->LargestFrame, next->size);
        }
        av_packet_move_ref(packet, next);
        return true;
      }
      Out.pop_front();
      continue;
    }
    if (Out.empty() && Ended && ToHash.empty()) {
      lock.unlock();
      return TakeEnd(packet);
    }
    if (!wait) return false;
    Progress.wait(lock);
  }
}

// After the last chunk's packets, FLAC's packet of the STREAMINFO block, once: the one encoder's
// own where one encoded all of the track, else made for the whole track from the one an encoder
// given no frames hands out.
bool TSoundEncoder::TakeEnd(AVPacket* packet) {
  if (EndTaken || !Flac) return false;
  EndTaken = true;
  StopThreads();  // all of their work is done: their encoders are free
  TCodec* single = Inline ? Inline.get() : Codecs.size() == 1 && Codecs[0] ? Codecs[0].get() : Main.get();
  TCodec& flushed = Sums ? *Main : *single;
  int r = avcodec_send_frame(flushed.Encoder, nullptr);
  if (r < 0) Fail(r);
  r = avcodec_receive_packet(flushed.Encoder, packet);
  if (r < 0) Fail(r);
  if (!Sums) return true;
  size_t size = 0;
  uint8_t* info = av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &size);
  if (!info || size != StreamInfoBytes) Fail(AVERROR_BUG);
  const TTrackSums& s = *Sums;
  // Frame sizes in 24 bits, the sample count in the 36 bits from byte 13's low half on, the MD5 last.
  PutBigEndian(info + 4, static_cast<uint64_t>(std::min<int64_t>(s.SmallestFrame, BigEndian(info + 4, 3))), 3);
  PutBigEndian(info + 7, static_cast<uint64_t>(s.LargestFrame), 3);
  const auto samples = static_cast<uint64_t>(s.Samples);
  info[13] = static_cast<uint8_t>((info[13] & 0xF0) | ((samples >> 32) & 0x0F));
  PutBigEndian(info + 14, samples & 0xFFFFFFFF, 4);
  av_md5_final(s.Md5, info + 18);
  packet->pts = packet->dts = s.Samples;
  return true;
}

} // namespace korvane
