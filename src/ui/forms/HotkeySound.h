// What the hotkey dialogs share: checking a sound file's path, its name, its length, the file filters.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

class QWidget;

namespace korvane {

class TSoundCache;

// The file-name part of a path: what follows its last "/".
std::string FileNamePart(const std::string& path);

// Why path cannot be a hotkey's sound, in the user's words; empty when it can.
QString SoundPathProblem(const std::string& path);

// The sound's length in sample frames of the engine's rate, loaded through sounds off the
// user-interface thread (a long sound is then ready for playback too); 0 where it cannot be read.
int32_t LoadSoundLength(QWidget* parent, TSoundCache& sounds, const std::string& path);

// The filters of the dialogs that choose a sound: every sound file FFmpeg reads first.
QStringList SoundFileFilters();

} // namespace korvane
