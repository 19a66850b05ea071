// TSoundEncoder: the film's track encoded on a thread of its own while the film's writer copies pictures.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecParameters;
struct AVPacket;

namespace korvane {

// Encodes the engine's 16-bit stereo 44100 Hz samples with one of FFmpeg's lossless encoders
// ("flac", "alac", "pcm_s16le"). The samples are given a piece at a time and encoded on the
// encoder's own thread, so that encoding overlaps the copying of the pictures; the packets come
// back in order. Private to the film library (its header names FFmpeg types). Give, End and Take
// are called from one thread, the film export's worker; the encoding runs on the encoder's thread
// (or on the calling one where no thread could be started).
class TSoundEncoder {
public:
  // Told an FFmpeg error code; throws the exception for it (it never returns).
  using TFailure = std::function<void(int code)>;

  // Opens the encoder; globalHeader when the container wants the codec's setup apart from the
  // packets. A failure, here or later in the encoding, goes to fail.
  TSoundEncoder(const char* codecName, bool globalHeader, TFailure fail);
  ~TSoundEncoder();
  TSoundEncoder(const TSoundEncoder&) = delete;
  TSoundEncoder& operator=(const TSoundEncoder&) = delete;

  // The stream parameters of the encoded sound (codec, rate, channels, setup bytes).
  int FillParameters(AVCodecParameters* parameters) const;
  // The next bytes of the track (any count: a sample frame may be split between pieces). Waits
  // while a few pieces wait already. A lone 16-bit sample that makes no whole sample frame at the
  // very end of the track is dropped.
  void Give(const uint8_t* data, size_t size);
  // No more bytes: what is left is encoded and the encoder drained.
  void End();
  // Moves the next encoded packet (times in sample frames) into packet. Without wait, false when
  // none is ready yet; with wait, false only once every packet was taken after End. Throws again
  // what a failure of the encoding threw on the encoder's thread.
  bool Take(AVPacket* packet, bool wait);

private:
  struct TFfmpeg;
  void Work();
  void Encode(const std::vector<uint8_t>& piece);
  void EncodeFrames(const uint8_t* frames, int count);
  void Receive();
  void Flush();
  void Check(int code) const;

  TFailure Fail;
  std::unique_ptr<TFfmpeg> Ffmpeg;
  std::vector<uint8_t> Pending;  // bytes short of a whole encoder frame (encoder's thread)
  int64_t FramesEncoded = 0;

  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<std::vector<uint8_t>> Waiting;  // pieces given, not yet encoded
  std::deque<AVPacket*> Ready;               // packets encoded, not yet taken
  bool Ended = false;     // End was called
  bool Finished = false;  // the encoder has been drained (or failed)
  bool Stop = false;      // the owner goes away
  std::exception_ptr Failure;
  std::thread Worker;
};

} // namespace korvane
