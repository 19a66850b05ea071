// The clips the video tests share, written once per test run into one folder.
#pragma once

#include "ClipMaker.h"

#include <string>
#include <vector>

namespace korvane::clips {

// Names the folder a test run's clips were written into (by video_clip_writer, a CTest fixture).
constexpr const char* FolderVariable = "KORVANE_VIDEO_CLIPS";

struct TFixtureClip {
  std::string File;  // name within the folder; the extension chooses the container
  TClipPlan Plan;
};

// Every clip the tests open, by file name.
const std::vector<TFixtureClip>& FixtureClips();
const TClipPlan& FixturePlan(const std::string& file);

// Writes every fixture clip into folder, each with "<file>.status" beside it holding "" or what
// failed (WriteClip's answer). Returns false only when the folder itself cannot be written.
bool WriteFixtureClips(const std::string& folder);

// The path of a fixture clip and what writing it answered ("" when it was written; "no encoder
// ..." when this FFmpeg lacks one). When FolderVariable is set the clip is the run's; otherwise it
// is written on first use into a folder of this process's own, removed when the process ends.
struct TClipFile {
  std::string Path;
  std::string Status;
};
TClipFile FixtureClip(const std::string& file);

} // namespace korvane::clips
