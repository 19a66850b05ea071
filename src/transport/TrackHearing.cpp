// Applying the playback mode and the layer switches to a track's start cells.
#include "transport/TrackHearing.h"

namespace korvane {

std::vector<TStartCell> HeardStarts(const TTrackSnapshot& track, const THearing& hearing) {
  std::vector<TStartCell> starts;
  starts.reserve(track.Starts.size());
  for (const TStartCell& start : track.Starts) {
    if (start.Layer < 0 || start.Layer >= LayerCount || !hearing.Layers[static_cast<size_t>(start.Layer)]) continue;
    if (hearing.LeftOut.count({start.Frame, start.Layer})) continue;
    starts.push_back(start);
    if (hearing.Mode != TPlaybackMode::MixEffects) {
      starts.back().Cell.VolumeOn = 0;
      starts.back().Cell.PanOn = 0;
    }
  }
  return starts;
}

} // namespace korvane
