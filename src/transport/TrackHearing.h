// What playback hears of a track: the playback mode and the layers' "play" boxes applied to a snapshot.
#pragma once

#include "audio/TrackSnapshot.h"

#include <array>
#include <cstdint>
#include <set>
#include <utility>

namespace korvane {

// Item indexes of the "Playback" choice.
enum class TPlaybackMode : int32_t { NoMix = 0, Mix = 1, MixEffects = 2 };

// How a track is heard in playback: the mode, the layers whose "play" box is on, and the
// placements (frame, layer) left out because they already sound on their own (a letter typed
// while playing).
struct THearing {
  TPlaybackMode Mode = TPlaybackMode::MixEffects;
  std::array<bool, LayerCount> Layers{true, true, true, true, true, true, true, true, true, true};
  std::set<std::pair<int32_t, int32_t>> LeftOut;
  bool operator==(const THearing&) const = default;
};

// The start cells playback mixes: those of layers switched on and not left out, their envelopes
// switched off unless the mode is "Mix+effects". "No mix" also plays one sound at a time (see
// TTrackHearing), which the plan applies.
std::vector<TStartCell> HeardStarts(const TTrackSnapshot& track, const THearing& hearing);

} // namespace korvane
