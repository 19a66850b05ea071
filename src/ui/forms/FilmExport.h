// Export > "Video with sound...": the film's save dialog, then the film written on a worker behind the progress window.
#pragma once

#include <QString>

#include "film/Film.h"

class QWidget;

namespace korvane {

class TSoundCache;

// Asks where to write the film of `snapshot` (a save dialog, objectName "ExportFilmDialog",
// offering Matroska, MP4, AVI and QuickTime files, Matroska first, with the clip's name and "with
// sound" as the name it suggests), then writes it on a worker behind the progress window, which
// has Cancel and says so when the clip's pictures are timed at another rate than their own. The
// snapshot is read on the worker while the window waits; sounds come from `cache`. Returns whether
// a film was written (false when the dialog or the export was cancelled). Throws TUserError, for
// the editor's error display, when the export refuses. User-interface thread only. When the clip
// has a sound of its own (clipSound.Sound), the dialog also asks what the film does with it
// ("FilmClipSoundBox": kept as a second sound stream, mixed under the track, or left out), the last
// choice offered again; clipSound's gain applies where it is mixed. clipSound, when given, is told
// the choice made.
bool ExportFilmFromEditor(QWidget* parent, const TTrackSnapshot& snapshot, TSoundCache& cache,
                          QString* written = nullptr, TFilmClipSound* clipSound = nullptr);

} // namespace korvane
