// Fixtures of the film tests: a project of a few sounds over a fixture clip, and the clips' late-starting copies.
#pragma once

#include "TempDir.h"

#include "film/Film.h"
#include "model/Project.h"

#include <string>

namespace korvane::test {

// A timeline laid over a clip as the editor lays it (frame count and rate from the clip): sound A
// at frame 0 and 9, sound B (hotspot 441, a volume envelope) at frame 4, and sound C, 2 s long,
// three frames before the end, so that the track runs on past the last picture.
struct TFilmProject {
  TProject Project;
  std::string ClipPath;
  std::string FpsText;
};
TFilmProject MakeFilmProject(const TTempDir& folder, const std::string& clipPath);

// A copy of the shared fixture clip `file` in folder whose AVI stream header says the stream starts
// at frame `start`; the clip itself when start is 0. Empty when the clip could not be had.
std::string ClipStartingAt(const TTempDir& folder, const std::string& file, int start);

// The samples of a WAV file written by the export: its data chunk, whole sample frames only.
std::vector<int16_t> WavSamples(const std::string& path);

} // namespace korvane::test
