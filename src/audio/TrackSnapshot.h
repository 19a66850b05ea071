// The track as its readers take it: the WAV export, the film and playback all work from this copy.
#pragma once

#include "model/Project.h"
#include "model/ProjectFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// What the track is made of, copied from the project when a reader starts: the hotkeys, the
// timeline's length and its start cells, the clip rate text and the clip path. Made on the
// user-interface thread, then only read, so that a worker exports or plays it while the user edits.
struct TTrackSnapshot {
  std::vector<THotkey> Hotkeys;
  int32_t FrameCount = 0;
  std::vector<TStartCell> Starts;  // the cells where placements start, in frame then layer order
  std::string FpsText;             // the clip frame-rate box's text, converted by the reader
  std::string ClipPath;            // the clip whose pictures the film shows
};

// The snapshot of a project's hotkeys, frame count and start cells, with the box's text and the clip.
TTrackSnapshot TakeTrackSnapshot(const TProject& project, std::string_view fpsText, const std::string& clipPath);

} // namespace korvane
