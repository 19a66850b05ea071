// The WAV export: renders every placement of the timeline into one 16-bit stereo 44100 Hz file.
#pragma once

#include "model/Project.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvane {

// Called now and then with the frame being rendered and the frame count, for a progress display.
using TExportProgress = std::function<void(int32_t frame, int32_t frameCount)>;

// Renders the project at the clip frame rate given by fpsText (the box's text, converted here) into
// fileName. Every layer is rendered, start cells only, in frame then layer order; a sound missing
// on disk or a letter without a hotkey is skipped. Nothing is written unless the whole run
// succeeded, and an existing file is replaced only then. Throws TUserError.
void ExportWav(const TProject& project, std::string_view fpsText, const std::string& fileName,
               const TExportProgress& progress = {});

} // namespace korvane
