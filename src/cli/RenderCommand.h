// The renderer's command line: parsing it and carrying out one render.
#pragma once

#include "audio/ClipSound.h"
#include "model/Errors.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// A command line that makes no sense; the program exits with status 2 for it.
class TUsageError : public TUserError {
public:
  using TUserError::TUserError;
};

// How --report prints the loudness and clipping report on standard output.
enum class TReportFormat { Table, Json };

struct TRenderOptions {
  std::string ProjectFile;
  std::string OutputFile;  // empty with --report or --stems alone
  std::optional<TReportFormat> Report;
  std::string Target = "ebu";
  std::optional<std::string> StemsFolder;
  std::optional<std::string> FpsText;
  std::optional<int32_t> Frames;
  bool Strict = false;  // a placed sound that cannot be found fails the render
  // The clip's own sound: a second sound stream of the film, mixed under the track (also of a WAV
  // file), or left out; a WAV file holds it only when mixed.
  TClipSoundUse ClipSound = TClipSoundUse::Keep;
  double ClipGainDb = 0;
  bool Help = false;
};

// Parses the arguments after the program name; TUsageError when they are wrong.
TRenderOptions ParseRenderArguments(const std::vector<std::string>& args);

extern const char* const RenderUsage;

// Opens the project and its clip as the editor does and exports the WAV file, or the film when
// the output's name ends in .mkv, .mp4, .avi or .mov. Progress goes to `progress` when it is not
// null; the note that a film's pictures are timed anew, and each placed sound that cannot be found,
// go to standard error (with options.Strict such a sound fails the render before anything is written). stopAsked, when
// given, is asked as the work goes on: true stops it, leaving OUTPUT as it was and no temporary
// file. Returns false when it was stopped so. Throws TUserError with the message the editor would show.
// With --stems the stems go to their folder beside OUTPUT (when given); with --report the report of
// the mix is printed to `reportOut` once all was written (measured without writing when nothing is
// to be written).
bool RunRender(const TRenderOptions& options, std::FILE* progress, const std::function<bool()>& stopAsked = {},
               std::FILE* reportOut = stdout);

} // namespace korvane
