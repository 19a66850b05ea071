// The playback clock's arithmetic.
#include "transport/PlaybackClock.h"

#include "audio/Export.h"

#include <algorithm>

namespace korvane {

int32_t FrameAtSample(uint64_t sample, TFrameRate rate) {
  // The estimate is within one of the answer: the first samples are rounded, not truncated.
  int64_t k = static_cast<int64_t>(sample) * rate.Num / (int64_t{EngineSampleRate} * rate.Den);
  // The upper bound stays one short of INT32_MAX so that k + 1 in the steps below cannot overflow.
  k = std::clamp<int64_t>(k, 0, INT32_MAX - 1);
  while (k > 0 && TTrackMix::FrameSample(static_cast<int32_t>(k), rate) > sample) --k;
  while (k < INT32_MAX - 1 && TTrackMix::FrameSample(static_cast<int32_t>(k + 1), rate) <= sample) ++k;
  return static_cast<int32_t>(k);
}

uint64_t TrackSampleAt(const std::vector<TStreamSegment>& segments, uint64_t streamFrame) {
  if (segments.empty()) return 0;
  // upper_bound finds the first segment that starts after streamFrame, so the one before it is in
  // force: with segments {0, 1000} and {500, 200}, frame 499 gives 1499 and frame 520 gives 220.
  auto at = std::upper_bound(segments.begin(), segments.end(), streamFrame,
                             [](uint64_t frame, const TStreamSegment& s) { return frame < s.StreamFrame; });
  if (at != segments.begin()) --at;
  return at->TrackSample + (streamFrame - std::min(streamFrame, at->StreamFrame));
}

int64_t HeardMixerFrame(uint64_t handed, uint64_t queued, int64_t offsetFrames) {
  // Queued is capped at handed, so only a positive offset can take the result below zero.
  return static_cast<int64_t>(handed) - static_cast<int64_t>(std::min(queued, handed)) - offsetFrames;
}

} // namespace korvane
