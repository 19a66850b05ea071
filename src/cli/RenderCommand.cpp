// korvane-render's work: the editor's File > Open, its clip opening and Export > Wav, without a window.
#include "cli/RenderCommand.h"

#include "document/Track.h"
#include "film/Film.h"
#include "model/Errors.h"
#include "model/Numbers.h"
#include "model/Timeline.h"

#include <optional>
#include <utility>

namespace korvane {

// Turns a command line into render options and carries them out: a project's sound track becomes a
// WAV file, a film, a set of stems, a loudness report, or several of these. ParseRenderArguments
// checks the words and throws on ones that make no sense. RunRender takes the options, opens the
// project once as a snapshot, and hands that snapshot to the export, stem and measuring steps in
// turn. Those steps share one progress callback, through which a stop request also travels: a step
// that returns false ends the run with false, while failures leave as exceptions.
const char* const RenderUsage =
    "usage: korvane-render PROJECT.krv OUTPUT.wav [--fps TEXT] [--frames N] [--strict] [--report[=json]] [--stems DIR]\n"
    "                      [--clip-sound=mix|drop]\n"
    "       korvane-render PROJECT.krv OUTPUT.mkv|.mp4|.avi|.mov [--fps TEXT] [--strict] [--report[=json]]\n"
    "                      [--clip-sound=keep|mix|drop]\n"
    "       korvane-render PROJECT.krv --report[=json] | --stems DIR [--fps TEXT] [--frames N]\n"
    "\n"
    "Renders the sound track of a Korvane project into one 16-bit stereo 44100 Hz WAV file,\n"
    "exactly as the editor's Export > Wav does after File > Open:\n"
    "  - the project's hotkeys and timeline are read from PROJECT;\n"
    "  - the clip at the path stored in the project is opened: the timeline gets as many frames\n"
    "    as the clip, and the clip frame rate is the clip's own, exactly (29.97 for 30000/1001);\n"
    "  - every placement of every layer is mixed in at its frame's time less its hotkey's hotspot.\n"
    "\n"
    "An OUTPUT whose name ends in .mkv, .mp4, .avi or .mov gets the film instead, as the editor's\n"
    "Export > Video with sound does: the clip's own pictures, copied as they are coded, frame n shown\n"
    "at n / (clip frame rate) seconds, with the same sound track from time 0, stored losslessly\n"
    "(FLAC in .mkv, ALAC in .mp4, 16-bit PCM in .avi and .mov).\n"
    "\n"
    "Options:\n"
    "  --fps TEXT   use TEXT as the clip frame rate, as if typed into the editor's fps box\n"
    "               (25, or a decimal such as 12.5; 23.976, 29.97 and 59.94 are the 1001 rates;\n"
    "               \"abc\" or \"0\" fail as they would there)\n"
    "  --frames N   do not open the clip: the timeline gets N frames; --fps is then required\n"
    "               (a WAV file only: a film takes its pictures from the clip)\n"
    "  --strict     fail, writing nothing, when a placed sound's file cannot be found (without\n"
    "               it, each such sound is named on standard error and left silent)\n"
    "  --report     after writing, print the loudness and clipping report of the mix as a table:\n"
    "               integrated loudness, loudness range, true peak and sample peak (EBU R128),\n"
    "               the distance from the target, and every stretch where the mix saturated,\n"
    "               with its frames and the placements sounding there; without OUTPUT or\n"
    "               --stems the mix is measured and nothing is written\n"
    "  --report=json  the same as JSON\n"
    "  --target NAME  the loudness the report compares with: ebu (-23 LUFS, the default),\n"
    "               atsc (-24 LUFS, ATSC A/85) or streaming (-14 LUFS)\n"
    "  --stems DIR  also write one WAV file per layer that holds placements into DIR, named\n"
    "               after the project: NAME-layer01.wav to NAME-layer10.wav, each the export of\n"
    "               that layer alone\n"
    "  --clip-sound=keep|mix|drop\n"
    "               what to do with the clip's own sound, when it has one: keep it in the film as a\n"
    "               second sound stream after the track (the default), mix it under the track (in\n"
    "               a film or a WAV file), or drop it; a WAV file holds it only with mix\n"
    "  --clip-gain=DB  the clip sound's gain when mixed, in decibels (default 0)\n"
    "  --help       show this text\n"
    "\n"
    "Exit status 0 on success; 2 for a command line that makes no sense; 1 on any other failure,\n"
    "with the editor's message on standard error. Stopped by Ctrl+C, SIGTERM or SIGHUP, it exits\n"
    "with 130, 143 or 129. Whenever it does not succeed, OUTPUT is neither created nor changed and\n"
    "no temporary file is left. Progress is shown on standard error when it is a terminal.\n";

namespace {

// Does not return, so the checks that call it need no fallback of their own.
[[noreturn]] void Usage(const std::string& problem) {
  throw TUsageError("korvane-render: " + problem + "\nRun korvane-render --help for how to use it.");
}

} // namespace

// Options and file names may come in any order, and a repeated option overwrites the earlier one:
// --report followed by --report=json leaves Json. Checks that involve several options wait until
// the loop has seen every argument.
TRenderOptions ParseRenderArguments(const std::vector<std::string>& args) {
  TRenderOptions options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument and moves the loop past it, so it is not parsed again as an option
    // or a file. It is taken whatever it looks like: "--fps --strict" sets the fps text to
    // "--strict". The reference arg stays bound to the option itself, so messages still name the
    // option.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) Usage(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--report" || arg == "--report=table") {
      options.Report = TReportFormat::Table;
    } else if (arg == "--report=json") {
      options.Report = TReportFormat::Json;
    } else if (arg.rfind("--report=", 0) == 0) {
      // The accepted spellings are compared before this prefix test, so only other values arrive
      // here; the 9 skips "--report=", and --report=xml is quoted as 'xml'.
      Usage("--report takes =json or nothing, not '" + arg.substr(9) + "'");
    } else if (arg == "--target") {
      options.Target = value();
      // Checked here so that a misspelt target is refused before any rendering; PrintReport looks
      // the same text up again.
      if (!TargetOfKey(options.Target)) Usage("--target takes ebu, atsc or streaming, not '" + options.Target + "'");
    } else if (arg == "--stems") {
      options.StemsFolder = value();
    } else if (arg == "--strict") {
      options.Strict = true;
    } else if (arg == "--fps") {
      options.FpsText = value();
    } else if (arg == "--frames") {
      const std::string& text = value();
      // Stays -1 when StrToInt throws, so text that is no number and a negative count both end in
      // the one message below. 0 is accepted.
      int32_t frames = -1;
      try {
        frames = StrToInt(text);
      } catch (const TUserError&) {
      }
      if (frames < 0) Usage("--frames needs a count of 0 or more, not '" + text + "'");
      options.Frames = frames;
    } else if (arg == "--clip-sound" || arg.rfind("--clip-sound=", 0) == 0) {
      // Both "--clip-sound mix" and "--clip-sound=mix" work; 13 is the length of "--clip-sound=".
      const std::string use = arg == "--clip-sound" ? value() : arg.substr(13);
      if (use == "keep") options.ClipSound = TClipSoundUse::Keep;
      else if (use == "mix") options.ClipSound = TClipSoundUse::Mix;
      else if (use == "drop") options.ClipSound = TClipSoundUse::Drop;
      else Usage("--clip-sound takes keep, mix or drop, not '" + use + "'");
    } else if (arg == "--clip-gain" || arg.rfind("--clip-gain=", 0) == 0) {
      // A negative gain written as a separate word, as in "--clip-gain -6", is consumed here as
      // the value and so never reaches the unknown-option test below.
      const std::string text = arg == "--clip-gain" ? value() : arg.substr(12);
      double gain = 0;
      try {
        gain = StrToFloat(text);
      } catch (const TUserError&) {
        Usage("--clip-gain needs a gain in decibels, not '" + text + "'");
      }
      // Written as a negated range test so that a NaN, for which both comparisons are false, is
      // refused too.
      if (!(gain >= -120 && gain <= 24)) Usage("--clip-gain takes -120 to 24 decibels, not '" + text + "'");
      options.ClipGainDb = gain;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      Usage("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  // Help needs no files, so the checks below are skipped; a bad option anywhere on the line has
  // still been refused by the loop.
  if (options.Help) return options;
  // A report or stems give the run something to do without an output file, so the project alone is
  // then enough. No file at all, or three, is refused in either case.
  const bool outputOptional = options.Report || options.StemsFolder;
  if (files.size() != 2 && !(outputOptional && files.size() == 1))
    Usage(outputOptional ? "give a project file, and an output file if one is to be written"
                         : "give a project file and an output file");
  options.ProjectFile = files[0];
  if (files.size() == 2) options.OutputFile = files[1];
  if (options.Frames && IsFilmFileName(options.OutputFile))
    Usage("--frames cannot make the film " + options.OutputFile + ": a film takes its pictures from the project's clip");
  // With a frame count given the clip is not opened, so its own frame rate is not there to fall
  // back on.
  if (options.Frames && !options.FpsText) Usage("--frames needs --fps as well");
  return options;
}

namespace {

// The project file's name without its folder and its ".krv": what the stems are named after.
std::string ProjectName(const std::string& projectFile) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // string.
  std::string name = projectFile.substr(projectFile.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  // Cuts only the last extension, whatever it is: "/a/show.v2.krv" gives "show.v2". A dot in first
  // place is kept, so ".krv" does not become empty.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  // Empty only when the path is empty or ends in a slash.
  return name.empty() ? "track" : name;
}

// Requires options.Report to be set, since it is dereferenced here. A null out prints nothing.
void PrintReport(const TRenderOptions& options, const TLoudnessReport& report, std::FILE* out) {
  if (!out) return;
  const TLoudnessTarget target = TargetOfKey(options.Target).value_or(TLoudnessTarget::EbuR128);
  const std::string text = *options.Report == TReportFormat::Json ? LoudnessReportJson(report, target)
                                                                  : LoudnessReportTable(report, target);
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

} // namespace

// Returns true when everything asked for was done and false when a step was stopped. The order
// matters: missing sounds are dealt with before any export, and the report comes last because it
// may reuse what the WAV export measured.
bool RunRender(const TRenderOptions& options, std::FILE* progress, const std::function<bool()>& stopAsked,
               std::FILE* reportOut) {
  const bool film = IsFilmFileName(options.OutputFile);
  // The start cells are all the export reads of the timeline: a long clip's frame table is never held.
  const TTrackSnapshot track = OpenTrackForRender(options.ProjectFile, options.Frames, options.FpsText, film);
  // One key per start cell, so a hotkey placed five times appears five times.
  std::vector<char> placed;
  placed.reserve(track.Starts.size());
  for (const TStartCell& start : track.Starts) placed.push_back(start.Cell.Key);
  const std::vector<std::string> missing = MissingSoundFiles(track.Hotkeys, placed);
  for (const std::string& file : missing) std::fprintf(stderr, "korvane-render: sound not found, left silent: %s\n", file.c_str());
  // The missing files have already been named on standard error by now, and no export has begun,
  // which is what makes "nothing was written" true.
  if (options.Strict && !missing.empty())
    throw TUserError(missing.size() == 1 ? "1 placed sound cannot be found (--strict): nothing was written."
                                         : std::to_string(missing.size()) +
                                               " placed sounds cannot be found (--strict): nothing was written.");

  // Passed to every export and measuring step below. The stop request is asked first, and without
  // a progress stream too, so a quiet run can still be stopped.
  const TExportProgress report = [progress, &stopAsked](int64_t done, int64_t total) {
    if (stopAsked && stopAsked()) return false;
    if (progress) {
      // A total of 0 stands for the loading phase; testing it also keeps the division below from
      // dividing by zero.
      if (total == 0) {
        std::fputs("\rLoading the sounds", progress);
      } else {
        // The carriage return rewrites the same line, and the trailing spaces cover what is left
        // of the longer loading text. The division truncates: 599 of 600 shows 99%, and 100%
        // appears only when done reaches total, which also ends the line.
        std::fprintf(progress, "\rRendering: %3d%%       ", static_cast<int>(done * 100 / total));
        if (done == total) std::fputc('\n', progress);
      }
      std::fflush(progress);
    }
    return true;
  };
  // The clip's sound is decoded only where it is used; a timeline without its clip has none.
  const bool clipSoundUsed = !options.OutputFile.empty() && (options.ClipSound == TClipSoundUse::Mix ||
                                                             (film && options.ClipSound == TClipSoundUse::Keep));
  // Stays null when the clip's sound is not wanted, when --frames replaced the clip, or when the
  // project stores no clip path.
  std::shared_ptr<const TClipSound> clipSound;
  if (clipSoundUsed && !options.Frames && !track.ClipPath.empty()) {
    // A separate flag reports a stop, so a null result is not itself taken for one. The other flag
    // lets the message be printed once, however often the callback runs.
    bool cancelled = false, told = false;
    clipSound = OpenClipSound(track.ClipPath, [&](int64_t, int64_t) {
      if (stopAsked && stopAsked()) return false;
      if (progress && !std::exchange(told, true)) {
        std::fputs("\rReading the clip's sound", progress);
        std::fflush(progress);
      }
      return true;
    }, &cancelled);
    if (cancelled) return false;
  }
  const double gain = ClipSoundGainFactor(options.ClipGainDb);
  // Empty unless the clip's sound is to be mixed in: with keep it goes into a film as its own
  // stream, so neither the WAV mix nor the measurement of a film's track may include it.
  const TClipSoundMix wavClipSound = options.ClipSound == TClipSoundUse::Mix ? TClipSoundMix{clipSound, gain} : TClipSoundMix{};
  // Filled only by a WAV export, whose meter listens while the file is rendered, so that the mix
  // is not computed a second time for the report.
  std::optional<TLoudnessReport> measured;
  if (!options.OutputFile.empty()) {
    if (!film) {
      std::optional<TLoudnessMeter> meter;
      if (options.Report) meter.emplace();
      if (!ExportTrack(track, options.OutputFile, report, nullptr, meter ? &*meter : nullptr, wavClipSound))
        return false;
      if (meter) measured = meter->Finish();
    } else {
      // Said as the editor's progress window says it, whether or not progress is shown.
      const std::string note = FilmRetimingNote(track.ClipPath, track.FpsText);
      if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
      if (!ExportFilm(track.Hotkeys, track.FrameCount, track.Starts, track.FpsText, track.ClipPath,
                      options.OutputFile, report, nullptr, {}, TFilmClipSound{clipSound, options.ClipSound, gain}))
        return false;
    }
  }
  // Stems are made from the track alone; the clip's sound is not passed on to them.
  if (options.StemsFolder) {
    const auto stems = TrackStemFiles(track, *options.StemsFolder, ProjectName(options.ProjectFile));
    if (!ExportTrackStems(track, stems, report)) return false;
  }
  if (options.Report) {
    // Reached for a film, or when no output file was given: the track then needs a measuring pass
    // of its own.
    if (!measured) {
      TLoudnessReport fresh;
      // A film's first sound: the track, with the clip's sound where it was mixed in.
      if (!MeasureTrack(track, fresh, report, nullptr, film ? wavClipSound : TClipSoundMix{})) return false;
      measured = std::move(fresh);
    }
    PrintReport(options, *measured, reportOut);
  }
  return true;
}

} // namespace korvane
