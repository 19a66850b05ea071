// The sound file checks and loading that the New hotkey and Edit hotkey dialogs share.
#include "ui/forms/HotkeySound.h"

#include "audio/SoundCache.h"
#include "audio/Wave.h"
#include "ui/shell/ProgressRunner.h"

#include <sys/stat.h>

namespace korvane {

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

QString SoundPathProblem(const std::string& path) {
  if (path.empty()) return QStringLiteral("Choose the hotkey's sound file.");
  // The name alone: the box above shows the folders, and the line has room for little more.
  const std::string part = FileNamePart(path);
  const QString name = QString::fromStdString(part.empty() ? path : part);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return QStringLiteral("There is no file \"%1\".").arg(name);
  if (S_ISDIR(info.st_mode)) return QStringLiteral("\"%1\" is a folder, not a sound file.").arg(name);
  return {};
}

int32_t LoadSoundLength(QWidget* parent, TSoundCache& sounds, const std::string& path) {
  int32_t length = 0;
  RunWithProgress(
      parent, QStringLiteral("Loading the sound"),
      [&](const TProgressPoll&) {
        const std::shared_ptr<const TCachedSound> sound = sounds.Get(path);
        length = sound ? SampleFrameCount(sound->Samples, sound->Format) : 0;
        return true;
      },
      false);
  return length;
}

QStringList SoundFileFilters() {
  return {QStringLiteral("Sound files (*.wav *.flac *.ogg *.oga *.opus *.mp3 *.aif *.aiff *.aifc *.m4a *.aac *.wma "
                         "*.caf *.au *.snd *.w64 *.mka *.ac3 *.mp2)"),
          QStringLiteral("Wav files (*.wav)"), QStringLiteral("All files (*)")};
}

} // namespace korvane
