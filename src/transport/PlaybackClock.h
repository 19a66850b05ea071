// The clock the picture follows: from the frames the device has played to the track's sample and the frame to show.
#pragma once

#include "model/Numbers.h"

#include <cstdint>
#include <vector>

namespace korvane {

// The last video frame that has begun by track sample `sample` at `rate`: the largest k whose
// first sample (TTrackMix::FrameSample) is at most sample.
int32_t FrameAtSample(uint64_t sample, TFrameRate rate);

// From stream frame StreamFrame on, the stream plays the track from TrackSample on (a loop starts
// a new segment where it goes back).
struct TStreamSegment {
  uint64_t StreamFrame = 0;
  uint64_t TrackSample = 0;
};

// The track sample the stream plays at stream frame `streamFrame`, given its segments in rising
// order (the first at stream frame 0).
uint64_t TrackSampleAt(const std::vector<TStreamSegment>& segments, uint64_t streamFrame);

// Where the listener is in the stream: the device's frames handed over, less those still queued
// in it, plus the user's sound offset (positive when the device plays later than it says), on the
// mixer's clock; the stream's own first mixer frame and missed frames are the ring's.
int64_t HeardMixerFrame(uint64_t handed, uint64_t queued, int64_t offsetFrames);

} // namespace korvane
