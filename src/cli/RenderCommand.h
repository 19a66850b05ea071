// The renderer's command line: parsing it and carrying out one render.
#pragma once

#include "model/Errors.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// A command line that makes no sense; the program exits with status 2 for it.
class TUsageError : public TUserError {
public:
  using TUserError::TUserError;
};

struct TRenderOptions {
  std::string ProjectFile;
  std::string OutputFile;
  std::optional<std::string> FpsText;
  std::optional<int32_t> Frames;
  bool Help = false;
};

// Parses the arguments after the program name; TUsageError when they are wrong.
TRenderOptions ParseRenderArguments(const std::vector<std::string>& args);

extern const char* const RenderUsage;

// Opens the project and its clip as the editor does and exports the WAV file, or the film when
// the output's name ends in .mkv, .mp4, .avi or .mov. Progress goes to
// `progress` when it is not null. Throws TUserError with the message the editor would show.
void RunRender(const TRenderOptions& options, std::FILE* progress);

} // namespace korvane
