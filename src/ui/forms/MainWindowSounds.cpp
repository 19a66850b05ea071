// TMainWindow: sound files that cannot be found, named when a project opens and before an export,
// and located again.
#include "ui/forms/MainWindow.h"

#include "model/Timeline.h"
#include "ui/forms/HotkeySound.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/shell/Question.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace korvane {

namespace {

QString NamesOf(const std::vector<std::string>& files) {
  QStringList names;
  for (const std::string& file : files) names << QString::fromStdString(FileNamePart(file));
  return names.join(QStringLiteral(", "));
}

// "2 sounds cannot be found: knock.flac, door.wav"
QString MissingSoundsText(const std::vector<std::string>& files) {
  if (files.size() == 1) return QStringLiteral("1 sound cannot be found: %1").arg(NamesOf(files));
  return QStringLiteral("%1 sounds cannot be found: %2").arg(files.size()).arg(NamesOf(files));
}

} // namespace

void TMainWindow::OpenProjectFile(const std::string& path) {
  // A clip that fails to open is told after the sounds: the project is in place either way.
  try {
    Document.OpenProject(path);
  } catch (...) {
    ReportMissingSounds();
    throw;
  }
  ReportMissingSounds();
  FocusFrameSlider();
}

void TMainWindow::ReportMissingSounds() {
  const std::vector<std::string> missing = MissingSoundFiles(Document.Project(), false);
  if (missing.empty()) return;
  if (AskQuestion(this, MissingSoundsText(missing), {TAnswer::Locate, TAnswer::Leave}, TAnswer::Leave) == TAnswer::Locate)
    LocateSounds(missing);
}

// One file dialog per missing sound; a sound whose name is found in a folder already chosen is
// taken from there without asking, as renamed folders move all their sounds at once.
void TMainWindow::LocateSounds(const std::vector<std::string>& missing) {
  std::vector<QString> folders;
  for (const std::string& file : missing) {
    const QString name = QString::fromStdString(FileNamePart(file));
    QString found;
    for (const QString& folder : folders)
      if (const QFileInfo candidate(QDir(folder).filePath(name)); candidate.isFile()) found = candidate.filePath();
    if (found.isEmpty()) {
      LocateSoundDialog.Dialog().setWindowTitle(QStringLiteral("Locate %1").arg(name));
      if (!LocateSoundDialog.Execute()) continue;
      found = LocateSoundDialog.FileName();
      folders.push_back(QFileInfo(found).absolutePath());
    }
    const std::string path = found.toStdString();
    RunGuarded([&] { Document.LocateSound(file, path, LoadSoundLength(this, Cache, path)); });
  }
  FocusFrameSlider();
}

// Sounds the export would leave silent are named first: the user may still want the rest.
bool TMainWindow::ConfirmMissingSounds() {
  const std::vector<std::string> missing = MissingSoundFiles(Document.Project(), true);
  if (missing.empty()) return true;
  const QString ask = missing.size() == 1 ? QStringLiteral(". Export without it?") : QStringLiteral(". Export without them?");
  return AskQuestion(this, MissingSoundsText(missing) + ask,
                     {TAnswer::ExportAnyway, TAnswer::Cancel}, TAnswer::Cancel) == TAnswer::ExportAnyway;
}

} // namespace korvane
