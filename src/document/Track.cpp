// Snapshots of the track, its export, and the renderer's opening of a project and its clip.
#include "document/Track.h"

#include "model/Errors.h"
#include "video/ClipOpen.h"

namespace korvane {

bool ExportTrack(const TTrackSnapshot& track, const std::string& fileName, const TExportProgress& progress,
                 TSoundCache* sounds, const TClipSoundMix& clipSound) {
  return ExportWav(track.Hotkeys, track.FrameCount, track.Starts, track.FpsText, fileName, progress, sounds, {},
                   clipSound.Sound ? &clipSound : nullptr);
}

std::shared_ptr<const TClipSound> OpenClipSound(const std::string& clipPath, const TExportProgress& progress,
                                                bool* cancelled) {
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
  if (frames) {
    track.FrameCount = *frames;
  } else {
    TClipSource clip;
    try {
      const TClipOpening opening = OpenClip(clip, track.ClipPath);
      track.FrameCount = opening.EndFrame;
      track.FpsText = FrameRateToStr(opening.FrameRate);
    } catch (const TUserError& e) {
      throw TUserError(std::string(e.what()) + "\nThe project " + projectFile +
                       (forFilm ? " names this clip, whose pictures the film needs."
                                : " names this clip; give --frames N and --fps TEXT to render without it."));
    }
  }
  if (fpsText) track.FpsText = *fpsText;
  return track;
}

} // namespace korvane
