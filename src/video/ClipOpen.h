// Opening a clip into a project: the one operation the editor and korvane-render share.
#pragma once

#include "model/Numbers.h"
#include "model/Project.h"
#include "video/ClipSource.h"

#include <cstdint>
#include <string>

namespace korvane {

// What opening a clip decided: the clip's exact rate (30000/1001, not 29.97) and the frame count
// the frame table now has.
struct TClipOpening {
  TFrameRate FrameRate;
  int32_t EndFrame = 0;
};

// The open clip's rate as an exact fraction, reduced; 25/1 with none open.
TFrameRate ClipFrameRate(const TClipSource& source);

// Opens path in source and sizes the project's frame table to the clip's EndFrame, keeping the
// rows below it. When the clip cannot be opened, nothing of the project changes and TUserError
// names the file; the source is then closed.
TClipOpening OpenClip(TClipSource& source, TProject& project, const std::string& path);

// The same without a frame table to size: the caller sizes its timeline to EndFrame.
TClipOpening OpenClip(TClipSource& source, const std::string& path);

} // namespace korvane
