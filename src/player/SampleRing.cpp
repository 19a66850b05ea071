// The lock-free ring between playback's worker and the audio thread.
#include "player/SampleRing.h"

#include <algorithm>
#include <bit>

namespace korvane {

// Both members use the same rounding, so a masked frame counter stays inside Samples: 1000 frames
// become 1024, with 2048 samples and a mask of 1023.
TSampleRing::TSampleRing(size_t capacityFrames)
    : Samples(std::bit_ceil(std::max<size_t>(capacityFrames, 2)) * Channels),
      Mask(std::bit_ceil(std::max<size_t>(capacityFrames, 2)) - 1) {}

// The counters run on without wrapping at the capacity, so their difference is the fill level. The
// acquire load pairs with AddInto's release store: a slot counts as free only after the consumer
// has read it.
size_t TSampleRing::FreeFrames() const {
  const uint64_t written = WriteFrames.load(std::memory_order_relaxed);
  const uint64_t read = ReadFrames.load(std::memory_order_acquire);
  return CapacityFrames() - static_cast<size_t>(written - read);
}

size_t TSampleRing::Write(const int16_t* frames, size_t count) {
  count = std::min(count, FreeFrames());
  uint64_t at = WriteFrames.load(std::memory_order_relaxed);
  for (size_t i = 0; i < count; ++i, ++at) {
    const size_t slot = static_cast<size_t>(at & Mask) * Channels;
    Samples[slot] = frames[i * Channels];
    Samples[slot + 1] = frames[i * Channels + 1];
  }
  // Stored after the samples, so a consumer that sees the new count also sees the frames it
  // covers.
  WriteFrames.store(at, std::memory_order_release);
  return count;
}

size_t TSampleRing::AddInto(int32_t* sum, size_t count) noexcept {
  if (IsStopped()) return 0;
  uint64_t at = ReadFrames.load(std::memory_order_relaxed);
  const uint64_t written = WriteFrames.load(std::memory_order_acquire);
  count = std::min<size_t>(count, static_cast<size_t>(written - at));
  for (size_t i = 0; i < count; ++i, ++at) {
    const size_t slot = static_cast<size_t>(at & Mask) * Channels;
    sum[i * Channels] += Samples[slot];
    sum[i * Channels + 1] += Samples[slot + 1];
  }
  ReadFrames.store(at, std::memory_order_release);
  PlayedFrames.store(at, std::memory_order_release);
  return count;
}

bool TSampleRing::Ended() const noexcept {
  if (IsStopped()) return true;
  // Closed is read before WriteFrames: once it is seen set, the final count is visible too. In the
  // other order, frames written just before Close could be cut off.
  return Closed.load(std::memory_order_acquire) &&
         ReadFrames.load(std::memory_order_relaxed) == WriteFrames.load(std::memory_order_acquire);
}

uint64_t TSampleRing::StreamFrameAt(int64_t mixerFrame) const {
  const int64_t first = FirstMixerFrame.load(std::memory_order_acquire);
  if (first < 0 || mixerFrame <= first) return 0;
  const uint64_t played = PlayedFrames.load(std::memory_order_acquire);
  const uint64_t missed = MissedFrames.load(std::memory_order_acquire);
  const uint64_t elapsed = static_cast<uint64_t>(mixerFrame - first);
  // Gaps do not advance the stream: with first at 1000 and 100 frames missed, mixer frame 1500
  // gives 400, or played if that is less.
  return std::min(played, elapsed > missed ? elapsed - missed : 0);
}

} // namespace korvane
