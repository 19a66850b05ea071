// TSoundEncoder: the film's track encoded a chunk at a time on threads of its own while the film's writer copies pictures.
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

struct AVCodec;
struct AVCodecParameters;
struct AVPacket;

namespace korvane {

// Encodes the engine's 16-bit stereo 44100 Hz samples with one of FFmpeg's lossless encoders
// ("flac", "alac", "pcm_s16le"). The samples are given a piece at a time and gathered into chunks
// of whole encoder frames; each chunk is encoded on one of the encoder's threads by an encoder of
// that thread's own, so that encoding overlaps the copying of the pictures and several chunks are
// encoded at once. The packets come back in order, the bytes one encoder fed the whole track
// would make: FLAC frames are renumbered to their place in the track, each encoder's own count of
// frames kept as long as the track's (FFmpeg weighs a frame against storing it verbatim with it),
// and the setup block at the end (sample count, frame sizes, MD5 of the samples) is made for the
// whole track. Private to the film library (its header names FFmpeg types). Give, End and Take are
// called from one thread, the film export's worker; a failure on an encoder's thread is thrown
// again there.
class TSoundEncoder {
public:
  // Told an FFmpeg error code; throws the exception for it (it never returns).
  using TFailure = std::function<void(int code)>;

  // Opens the encoder; globalHeader when the container wants the codec's setup apart from the
  // packets. threads: the encoding threads, -1 for as many as pay on this machine, 0 to encode on
  // the calling thread. A failure, here or later in the encoding, goes to fail.
  TSoundEncoder(const char* codecName, bool globalHeader, TFailure fail, int threads = -1);
  ~TSoundEncoder();
  TSoundEncoder(const TSoundEncoder&) = delete;
  TSoundEncoder& operator=(const TSoundEncoder&) = delete;

  // The stream parameters of the encoded sound (codec, rate, channels, setup bytes).
  int FillParameters(AVCodecParameters* parameters) const;
  // Sample frames in a packet (the last one may hold fewer).
  int FrameSamples() const { return PacketSamples; }
  // The next bytes of the track (any count: a sample frame may be split between pieces). Waits
  // while a few chunks per thread wait to be encoded. A lone 16-bit sample that makes no whole
  // sample frame at the very end of the track is dropped.
  void Give(const uint8_t* data, size_t size);
  // No more bytes: what is left is encoded and the encoder drained.
  void End();
  // Moves the next encoded packet (times in sample frames) into packet. Without wait, false when
  // none is ready yet; with wait, false only once every packet was taken after End. Throws again
  // what a failure of the encoding threw on an encoder's thread.
  bool Take(AVPacket* packet, bool wait);

private:
  struct TCodec;
  struct TChunk;
  void Submit();
  void Work(size_t index);
  void Hash();
  void EncodeChunk(TCodec& codec, TChunk& chunk);
  void CatchUp(TCodec& codec, int64_t first);
  void HashChunk(const TChunk& chunk);
  std::unique_ptr<TCodec> OpenCodec() const;
  bool TakeEnd(AVPacket* packet);
  void StopThreads();

  TFailure Fail;
  const AVCodec* Codec = nullptr;
  const bool GlobalHeader;
  std::unique_ptr<TCodec> Main;  // the stream's parameters and, at the end, FLAC's setup block
  int PacketSamples = 0;         // sample frames in an encoder frame
  size_t ChunkBytes = 0;         // bytes of a whole chunk: a number of whole encoder frames
  bool Flac = false;
  struct TTrackSums;
  std::unique_ptr<TTrackSums> Sums;  // what FLAC's setup block tells of a track several encoders share

  // The calling thread's own.
  std::shared_ptr<TChunk> Filling;
  int64_t Submitted = 0;
  bool EndTaken = false;

  std::mutex Lock;
  std::condition_variable WorkChanged;  // for the encoding threads: chunks to encode or sum, or the end
  std::condition_variable Progress;     // for the calling thread: chunks encoded or summed, or a failure
  std::deque<std::shared_ptr<TChunk>> Jobs;    // chunks to encode, in order
  std::deque<std::shared_ptr<TChunk>> ToHash;  // chunks whose samples are still to be summed (several encoders)
  std::deque<std::shared_ptr<TChunk>> Out;     // chunks whose packets are still to be taken, in order
  size_t Unencoded = 0;   // chunks submitted and not yet encoded
  bool Ended = false;     // End was called
  bool Stop = false;      // the owner goes away
  std::exception_ptr Failure;
  std::unique_ptr<TCodec> Inline;                // the calling thread's encoder when there are no threads
  std::vector<std::unique_ptr<TCodec>> Codecs;  // each encoding thread's, opened with its first chunk
  std::vector<std::thread> Workers;
  std::thread Hasher;
};

} // namespace korvane
