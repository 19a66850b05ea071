// Taking the track's snapshot from the project.
#include "audio/TrackSnapshot.h"

namespace korvane {

// Scans the frame-by-layer grid once and keeps just the cells whose key is nonzero.
TTrackSnapshot TakeTrackSnapshot(const TProject& project, std::string_view fpsText, const std::string& clipPath) {
  TTrackSnapshot snapshot;
  snapshot.Hotkeys = project.Hotkeys;
  snapshot.FrameCount = project.FrameCount();
  // Frames outside, layers inside: frame 1, layer 9 is listed before frame 2, layer 0.
  for (int32_t f = 0; f < project.FrameCount(); ++f) {
    const TFrameRow& row = project.Frames[static_cast<size_t>(f)];
    for (int32_t layer = 0; layer < LayerCount; ++layer)
      if (row[static_cast<size_t>(layer)].Key != 0) snapshot.Starts.push_back({f, layer, row[static_cast<size_t>(layer)]});
  }
  // A view owns no characters, so the snapshot needs its own copy to outlive the caller's text.
  snapshot.FpsText = std::string(fpsText);
  snapshot.ClipPath = clipPath;
  return snapshot;
}

} // namespace korvane
