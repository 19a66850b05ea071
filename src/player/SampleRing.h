// TSampleRing: a stream of samples made ahead on one thread and played on the audio thread, without locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane {

// A single-producer, single-consumer ring of interleaved 16-bit stereo frames: playback's worker
// writes the track into it ahead of time, the mixer adds it into the output on the audio thread.
// Neither side locks, waits or allocates once it is made. The consumer also records where the
// stream lies on the mixer's clock, so that the picture can follow the sound.
class TSampleRing {
public:
  static constexpr size_t Channels = 2;

  // capacityFrames is rounded up to a power of two.
  explicit TSampleRing(size_t capacityFrames);

  size_t CapacityFrames() const { return Mask + 1; }

  // Producer: frames that can be written now; writes up to count frames, returns how many.
  size_t FreeFrames() const;
  size_t Write(const int16_t* frames, size_t count);
  // Producer: nothing more follows; the stream ends once what was written has been played.
  void Close() { Closed.store(true, std::memory_order_release); }
  // Anyone: the stream ends at once, whatever is left in it.
  void Stop() { Stopped.store(true, std::memory_order_release); }

  // Consumer: adds up to count frames into sum (interleaved), returns the frames taken.
  size_t AddInto(int32_t* sum, size_t count) noexcept;
  // Consumer: true once the stream has ended (stopped, or closed and drained).
  bool Ended() const noexcept;
  bool IsStopped() const noexcept { return Stopped.load(std::memory_order_acquire); }
  bool IsClosed() const noexcept { return Closed.load(std::memory_order_acquire); }

  // Written by the consumer, read by anyone: the mixer frame of the stream's first frame (-1
  // before), the frames played, and the mixer frames the stream had nothing for after its start.
  std::atomic<int64_t> FirstMixerFrame{-1};
  std::atomic<uint64_t> PlayedFrames{0};
  std::atomic<uint64_t> MissedFrames{0};

  // The stream frame the mixer is at when it plays mixer frame `mixerFrame`: 0 before the
  // stream began, never beyond what was played.
  uint64_t StreamFrameAt(int64_t mixerFrame) const;

private:
  std::vector<int16_t> Samples;
  size_t Mask = 0;
  std::atomic<uint64_t> WriteFrames{0};  // frames written, by the producer
  std::atomic<uint64_t> ReadFrames{0};   // frames taken, by the consumer
  std::atomic<bool> Closed{false};
  std::atomic<bool> Stopped{false};
};

} // namespace korvane
