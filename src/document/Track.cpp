// Snapshots of the track, its export, and the renderer's opening of a project and its clip.
#include "document/Track.h"

#include "model/Errors.h"
#include "video/ClipOpen.h"

namespace korvane {

// Turns a TTrackSnapshot into sound output and builds such a snapshot from a project file.
// Exporting and measuring take the hotkeys, start cells, frame count and rate text from the
// snapshot alone, so they need no open document. OpenTrackForRender fills one from disk, with the
// clip or the caller supplying length and rate, and OpenClipSound decodes the clip's sound for use
// in a mix. A clip mix without Sound is passed to the export as null.
bool ExportTrack(const TTrackSnapshot& track, const std::string& fileName, const TExportProgress& progress,
                 TSoundCache* sounds, TTrackWatch* watch, const TClipSoundMix& clipSound) {
  return ExportWav(track.Hotkeys, track.FrameCount, track.Starts, track.FpsText, fileName, progress, sounds, {}, watch,
                   clipSound.Sound ? &clipSound : nullptr);
}

// Runs the mix without keeping its bytes: the callback only counts them for progress, while the
// meter gathers the loudness. report is written only after a complete run, so a false return
// leaves it as it was.
bool MeasureTrack(const TTrackSnapshot& track, TLoudnessReport& report, const TExportProgress& progress,
                  TSoundCache* sounds, const TClipSoundMix& clipSound) {
  TTrackMix mix;
  if (!mix.Plan(track.Hotkeys, track.FrameCount, track.Starts, track.FpsText, progress, sounds)) return false;
  mix.SetClipSound(clipSound);
  const int64_t total = static_cast<int64_t>(mix.Bytes());
  // Asked once before any mixing, so a caller can stop at zero bytes.
  if (progress && !progress(0, total)) return false;
  TLoudnessMeter meter;
  int64_t done = 0;
  const bool finished = mix.Mix(
      [&](const uint8_t*, size_t size) {
        done += static_cast<int64_t>(size);
        return !progress || progress(done, total);
      },
      meter);
  if (!finished) return false;
  report = meter.Finish();
  return true;
}

std::vector<TStemFile> TrackStemFiles(const TTrackSnapshot& track, const std::string& folder, const std::string& name) {
  return StemFiles(track.Starts, track.FrameCount, folder, name);
}

bool ExportTrackStems(const TTrackSnapshot& track, const std::vector<TStemFile>& stems,
                      const TExportProgress& progress, TSoundCache* sounds) {
  return ExportStems(track.Hotkeys, track.FrameCount, track.Starts, track.FpsText, stems, progress, sounds);
}

// The clip is opened only to learn its rate and end frame, and closed again before Decode, which
// works from the path.
std::shared_ptr<const TClipSound> OpenClipSound(const std::string& clipPath, const TExportProgress& progress,
                                                bool* cancelled) {
  // Set first, so it reads false even if opening the clip throws.
  if (cancelled) *cancelled = false;
  TClipSource clip;
  OpenClip(clip, clipPath);
  const TClipNumbering numbering = clip.Numbering();
  const int32_t frames = clip.EndFrame();
  clip.Close();
  return TClipSound::Decode(clipPath, TFrameRate{numbering.RateNum, numbering.RateDen}, frames, progress, cancelled);
}

TTrackSnapshot OpenTrackForRender(const std::string& projectFile, std::optional<int32_t> frames,
                                  const std::optional<std::string>& fpsText, bool forFilm) {
  TProjectStartCells contents = LoadProjectStartCells(projectFile);
  TTrackSnapshot track;
  track.Hotkeys = std::move(contents.Hotkeys);
  track.Starts = std::move(contents.Starts);
  track.ClipPath = std::move(contents.AviPath);
  track.FrameCount = contents.FrameCount;
  // A given frame count means the clip is not opened at all, so a project whose clip is missing
  // can still be rendered. fpsText alone does not avoid the opening.
  if (frames) {
    track.FrameCount = *frames;
  } else {
    TClipSource clip;
    try {
      const TClipOpening opening = OpenClip(clip, track.ClipPath);
      // The clip's length replaces the count stored in the project.
      track.FrameCount = opening.EndFrame;
      track.FpsText = FrameRateToStr(opening.FrameRate);
    } catch (const TUserError& e) {
      throw TUserError(std::string(e.what()) + "\nThe project " + projectFile +
                       (forFilm ? " names this clip, whose pictures the film needs."
                                : " names this clip; give --frames N and --fps TEXT to render without it."));
    }
  }
  // Applied last, so it wins over the clip's rate: without frames and with "25", the length comes
  // from the clip and the rate text is "25".
  if (fpsText) track.FpsText = *fpsText;
  return track;
}

} // namespace korvane
