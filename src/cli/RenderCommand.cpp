// korvane-render's work: the editor's File > Open, its clip opening and Export > Wav, without a window.
#include "cli/RenderCommand.h"

#include "document/Track.h"
#include "model/Errors.h"
#include "model/Numbers.h"

namespace korvane {

const char* const RenderUsage =
    "usage: korvane-render PROJECT.krv OUTPUT.wav [--fps TEXT] [--frames N]\n"
    "\n"
    "Renders the sound track of a Korvane project into one 16-bit stereo 44100 Hz WAV file,\n"
    "exactly as the editor's Export > Wav does after File > Open:\n"
    "  - the project's hotkeys and timeline are read from PROJECT;\n"
    "  - the clip at the path stored in the project is opened: the timeline gets as many frames\n"
    "    as the clip, and the clip frame rate is the clip's rate rounded to a whole number;\n"
    "  - every placement of every layer is mixed in at its frame's time less its hotkey's hotspot.\n"
    "\n"
    "Options:\n"
    "  --fps TEXT   use TEXT as the clip frame rate, as if typed into the editor's fps box\n"
    "               (a whole number; \"abc\" or \"0\" fail as they would there)\n"
    "  --frames N   do not open the clip: the timeline gets N frames; --fps is then required\n"
    "  --help       show this text\n"
    "\n"
    "Exit status 0 on success. On failure the editor's message is printed on standard error,\n"
    "the exit status is non-zero and OUTPUT is neither created nor changed. Progress is shown on\n"
    "standard error when it is a terminal.\n";

namespace {

[[noreturn]] void Usage(const std::string& problem) {
  throw TUsageError("korvane-render: " + problem + "\nRun korvane-render --help for how to use it.");
}

} // namespace

TRenderOptions ParseRenderArguments(const std::vector<std::string>& args) {
  TRenderOptions options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) Usage(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--fps") {
      options.FpsText = value();
    } else if (arg == "--frames") {
      const std::string& text = value();
      int32_t frames = -1;
      try {
        frames = StrToInt(text);
      } catch (const TUserError&) {
      }
      if (frames < 0) Usage("--frames needs a count of 0 or more, not '" + text + "'");
      options.Frames = frames;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      Usage("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (options.Help) return options;
  if (files.size() != 2) Usage("give a project file and an output file");
  if (options.Frames && !options.FpsText) Usage("--frames needs --fps as well");
  options.ProjectFile = files[0];
  options.OutputFile = files[1];
  return options;
}

void RunRender(const TRenderOptions& options, std::FILE* progress) {
  // The start cells are all the export reads of the timeline: a long clip's frame table is never held.
  const TTrackSnapshot track = OpenTrackForRender(options.ProjectFile, options.Frames, options.FpsText);

  TExportProgress report;
  if (progress)
    report = [progress](int64_t done, int64_t total) {
      if (total == 0) {
        std::fputs("\rLoading the sounds", progress);
      } else {
        std::fprintf(progress, "\rRendering: %3d%%       ", static_cast<int>(done * 100 / total));
        if (done == total) std::fputc('\n', progress);
      }
      std::fflush(progress);
      return true;
    };
  ExportTrack(track, options.OutputFile, report);
}

} // namespace korvane
