// The sound track's export from a snapshot of the document, and the snapshot korvane-render opens.
#pragma once

#include "audio/ClipSound.h"
#include "audio/Export.h"
#include "audio/Loudness.h"
#include "audio/Stems.h"
#include "audio/TrackSnapshot.h"
#include "film/Film.h"
#include "model/Project.h"
#include "model/ProjectFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

class TSoundCache;

// Exports the snapshot's track as a WAV file, as ExportWav does (safe save, cancel by progress);
// `watch`, when given, sees the track as it is written (the loudness report), with the clip sound
// mixed under it when one is given.
bool ExportTrack(const TTrackSnapshot& track, const std::string& fileName, const TExportProgress& progress = {},
                 TSoundCache* sounds = nullptr, TTrackWatch* watch = nullptr, const TClipSoundMix& clipSound = {});

// Measures the snapshot's track as the WAV export would write it (with the clip sound mixed under
// it when one is given), writing nothing: false when progress cancelled (done and total count the
// track's bytes). Throws TUserError as the export does.
bool MeasureTrack(const TTrackSnapshot& track, TLoudnessReport& report, const TExportProgress& progress = {},
                  TSoundCache* sounds = nullptr, const TClipSoundMix& clipSound = {});

// The stems of the snapshot's track in folder, named NAME-layer01.wav and on (see ExportStems).
std::vector<TStemFile> TrackStemFiles(const TTrackSnapshot& track, const std::string& folder, const std::string& name);
bool ExportTrackStems(const TTrackSnapshot& track, const std::vector<TStemFile>& stems,
                      const TExportProgress& progress = {}, TSoundCache* sounds = nullptr);

// The sound of the clip at clipPath, opened as the editor opens it for its rate, decoded as
// TClipSound::Decode does: null when it has none or progress cancelled (cancelled is then set).
// Throws TUserError naming the clip.
std::shared_ptr<const TClipSound> OpenClipSound(const std::string& clipPath, const TExportProgress& progress = {},
                                                bool* cancelled = nullptr);

// What korvane-render renders: the project file's start cells (never its whole frame table), with
// the clip it names opened as the editor opens it for the frame count and the rate, unless frames
// gives the count; fpsText, when given, replaces the rate as if typed into the "fps" box. A clip
// that cannot be opened is refused with a hint fitting a sound track, or a film (forFilm), which
// needs the clip's pictures.
TTrackSnapshot OpenTrackForRender(const std::string& projectFile, std::optional<int32_t> frames,
                                  const std::optional<std::string>& fpsText, bool forFilm = false);

} // namespace korvane
