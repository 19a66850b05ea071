// The finished film: the clip's own coded pictures and the exported sound track in one video file.
#pragma once

#include "audio/ClipSound.h"
#include "audio/Export.h"
#include "audio/TrackSnapshot.h"
#include "model/Project.h"
#include "model/ProjectFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TSoundCache;

// Whether a file of this name is written as a film: it ends in .mkv, .mp4, .avi or .mov (any case).
bool IsFilmFileName(const std::string& fileName);

// The note for the progress window when a clip of clipRateNum / clipRateDen frames a second is
// timed at another rate: "The clip runs at 25 frames per second; its pictures are timed at 24 to
// match the sound track." Empty when the two rates are the same (a 30000/1001 clip at 29.97).
std::string RetimingNote(int32_t clipRateNum, int32_t clipRateDen, TFrameRate rate);
// The same note for the clip at clipPath and the box's text, reading the clip's header. Throws
// TUserError as ExportFilm does for a clip or a text it refuses.
std::string FilmRetimingNote(const std::string& clipPath, std::string_view fpsText);

// What the film does with the clip's own sound: kept as a second sound stream after the track's
// (the default), mixed under the track at Gain, or left out. Without a Sound there is none to use.
struct TFilmClipSound {
  std::shared_ptr<const TClipSound> Sound;
  TClipSoundUse Use = TClipSoundUse::Keep;
  double Gain = 1.0;
};

// Writes the film fileName: the pictures of the clip at clipPath, copied as they are coded (never
// decoded and encoded again), each shown from n / rate, where n is the frame where the editor starts
// showing it and rate the clip frame rate of fpsText as the WAV export takes it (StrToFrameRate): at
// every moment t the film shows the editor's frame floor(t x rate). A picture the editor never shows
// (in a clip of varying rate, one due in the same frame as the picture after it) goes just before
// that one, for a tick of the container's time (a millisecond in .mkv, a 512th of a frame at 25 in
// .mp4 and .mov); an AVI has a frame for every picture (see TClipPictures). And the track the WAV
// export makes of the same timeline (ExportWav's second form), the same samples, from time 0,
// encoded losslessly: FLAC in .mkv, ALAC in .mp4, 16-bit PCM in .avi and .mov. The container
// follows fileName's ending. The file is written beside fileName under a temporary name that
// replaces it only when all of it was written; returns true then, and false when progress
// cancelled. A cancelled or failed export leaves fileName exactly as it was and no temporary file
// behind. progress is called on the calling thread: with (0, 0) while the sounds load, then with
// the work done of the total (the track's bytes and the clip's), reaching the total just before the
// file takes its place. Sounds come from `sounds` (a private cache when null). Throws TUserError,
// naming the file, for a name without a film's ending, a text that is no clip rate, a clip that is
// missing or cannot be read, pictures the container cannot hold, a file that cannot be written or
// a disk that fills up. The clip's sound goes as clipSound says; its second stream holds the clip
// sound laid out on the track's time line, as long as the track.
bool ExportFilm(const std::vector<THotkey>& hotkeys, int32_t frameCount, std::span<const TStartCell> starts,
                std::string_view fpsText, const std::string& clipPath, const std::string& fileName,
                const TExportProgress& progress = {}, TSoundCache* sounds = nullptr,
                const TExportTuning& tuning = {}, const TFilmClipSound& clipSound = {});

// The same for a snapshot: what the editor runs on its worker.
bool ExportFilm(const TTrackSnapshot& snapshot, const std::string& fileName, const TExportProgress& progress = {},
                TSoundCache* sounds = nullptr, const TFilmClipSound& clipSound = {});

} // namespace korvane
