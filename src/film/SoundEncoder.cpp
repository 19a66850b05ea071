// TSoundEncoder: FFmpeg's encoder behind two queues, pieces in and packets out, on a thread of its own.
#include "film/SoundEncoder.h"

#include "model/Numbers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace korvane {

namespace {

constexpr int FrameBytes = 4;          // a sample frame of the engine: two 16-bit samples
constexpr int PcmFrameSamples = 2048;  // sample frames in a packet of uncompressed sound
constexpr size_t MaxWaitingPieces = 3; // pieces given ahead of the encoding

} // namespace

// What FFmpeg holds for the encoding.
struct TSoundEncoder::TFfmpeg {
  AVCodecContext* Encoder = nullptr;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  int FrameSamples = PcmFrameSamples;

  ~TFfmpeg() {
    av_packet_free(&Packet);
    av_frame_free(&Frame);
    avcodec_free_context(&Encoder);
  }
};

void TSoundEncoder::Check(int code) const {
  if (code < 0) Fail(code);
}

TSoundEncoder::TSoundEncoder(const char* codecName, bool globalHeader, TFailure fail)
    : Fail(std::move(fail)), Ffmpeg(std::make_unique<TFfmpeg>()) {
  TFfmpeg& f = *Ffmpeg;
  const AVCodec* encoder = avcodec_find_encoder_by_name(codecName);
  if (!encoder) Fail(AVERROR_ENCODER_NOT_FOUND);
  f.Encoder = avcodec_alloc_context3(encoder);
  f.Frame = av_frame_alloc();
  f.Packet = av_packet_alloc();
  if (!f.Encoder || !f.Frame || !f.Packet) Fail(AVERROR(ENOMEM));
  f.Encoder->sample_rate = static_cast<int>(EngineSampleRate);
  av_channel_layout_default(&f.Encoder->ch_layout, 2);
  // ALAC takes its channels apart; FLAC and PCM take them interleaved, as the engine keeps them.
  f.Encoder->sample_fmt = encoder->id == AV_CODEC_ID_ALAC ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
  f.Encoder->time_base = AVRational{1, static_cast<int>(EngineSampleRate)};
  if (globalHeader) f.Encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(f.Encoder, encoder, nullptr));
  if (f.Encoder->frame_size > 0) f.FrameSamples = f.Encoder->frame_size;
  f.Frame->format = f.Encoder->sample_fmt;
  f.Frame->sample_rate = f.Encoder->sample_rate;
  f.Frame->nb_samples = f.FrameSamples;
  Check(av_channel_layout_copy(&f.Frame->ch_layout, &f.Encoder->ch_layout));
  Check(av_frame_get_buffer(f.Frame, 0));
  try {
    Worker = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to be had: Give encodes on the calling thread.
  }
}

TSoundEncoder::~TSoundEncoder() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Stop = true;
  }
  Changed.notify_all();
  if (Worker.joinable()) Worker.join();
  for (AVPacket*& packet : Ready) av_packet_free(&packet);
}

int TSoundEncoder::FillParameters(AVCodecParameters* parameters) const {
  return avcodec_parameters_from_context(parameters, Ffmpeg->Encoder);
}

void TSoundEncoder::Give(const uint8_t* data, size_t size) {
  std::vector<uint8_t> piece(data, data + size);
  if (!Worker.joinable()) {
    Encode(piece);
    return;
  }
  std::unique_lock<std::mutex> lock(Lock);
  Changed.wait(lock, [&] { return Failure || Waiting.size() < MaxWaitingPieces; });
  if (Failure) std::rethrow_exception(Failure);
  Waiting.push_back(std::move(piece));
  lock.unlock();
  Changed.notify_all();
}

void TSoundEncoder::End() {
  if (!Worker.joinable()) {
    Flush();
    std::lock_guard<std::mutex> guard(Lock);
    Ended = Finished = true;
    return;
  }
  {
    std::lock_guard<std::mutex> guard(Lock);
    Ended = true;
  }
  Changed.notify_all();
}

bool TSoundEncoder::Take(AVPacket* packet, bool wait) {
  std::unique_lock<std::mutex> lock(Lock);
  if (wait) Changed.wait(lock, [&] { return Failure || !Ready.empty() || Finished; });
  if (Failure) std::rethrow_exception(Failure);
  if (Ready.empty()) return false;
  AVPacket* next = Ready.front();
  Ready.pop_front();
  lock.unlock();
  av_packet_move_ref(packet, next);
  av_packet_free(&next);
  return true;
}

// The encoder's thread: encodes the pieces as they come, then drains the encoder once End was
// called and all of them were encoded.
void TSoundEncoder::Work() {
  try {
    for (;;) {
      std::vector<uint8_t> piece;
      {
        std::unique_lock<std::mutex> lock(Lock);
        Changed.wait(lock, [&] { return Stop || !Waiting.empty() || Ended; });
        if (Stop) return;
        if (Waiting.empty()) break;  // ended, and everything given was encoded
        piece = std::move(Waiting.front());
        Waiting.pop_front();
      }
      Changed.notify_all();  // room for another piece
      Encode(piece);
    }
    Flush();
    {
      std::lock_guard<std::mutex> guard(Lock);
      Finished = true;
    }
  } catch (...) {
    std::lock_guard<std::mutex> guard(Lock);
    Failure = std::current_exception();
    Finished = true;
  }
  Changed.notify_all();
}

// Encodes whole encoder frames of Pending and the piece, keeping what is short of one.
void TSoundEncoder::Encode(const std::vector<uint8_t>& piece) {
  const size_t frameBytes = static_cast<size_t>(Ffmpeg->FrameSamples) * FrameBytes;
  const uint8_t* data = piece.data();
  size_t size = piece.size();
  if (!Pending.empty()) {
    const size_t taken = std::min(size, frameBytes - Pending.size());
    Pending.insert(Pending.end(), data, data + taken);
    data += taken;
    size -= taken;
    if (Pending.size() < frameBytes) return;
    EncodeFrames(Pending.data(), Ffmpeg->FrameSamples);
    Pending.clear();
  }
  for (; size >= frameBytes; data += frameBytes, size -= frameBytes) EncodeFrames(data, Ffmpeg->FrameSamples);
  Pending.assign(data, data + size);
}

void TSoundEncoder::EncodeFrames(const uint8_t* frames, int count) {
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
  Receive();
}

// Moves the packets the encoder has ready to the queue of packets to take.
void TSoundEncoder::Receive() {
  TFfmpeg& f = *Ffmpeg;
  for (;;) {
    const int r = avcodec_receive_packet(f.Encoder, f.Packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    Check(r);
    AVPacket* ready = av_packet_alloc();
    if (!ready) Fail(AVERROR(ENOMEM));
    av_packet_move_ref(ready, f.Packet);
    {
      std::lock_guard<std::mutex> guard(Lock);
      Ready.push_back(ready);
    }
    Changed.notify_all();
  }
}

// Encodes what is left short of a whole encoder frame and drains the encoder.
void TSoundEncoder::Flush() {
  const int whole = static_cast<int>(Pending.size() / FrameBytes);
  if (whole > 0) EncodeFrames(Pending.data(), whole);
  Pending.clear();
  Check(avcodec_send_frame(Ffmpeg->Encoder, nullptr));
  Receive();
}

} // namespace korvane
