// TMainWindow: the project file, the hotkey set and the WAV export, each through its dialog.
#include "ui/forms/MainWindow.h"

#include "document/Track.h"
#include "ui/forms/FilmExport.h"
#include "ui/shell/ProgressRunner.h"

#include <QLineEdit>

namespace korvane {

namespace {
std::string PathOf(const TFileDialog& dialog) { return dialog.FileName().toStdString(); }
} // namespace

void TMainWindow::NewProjectClicked() {
  if (!ConfirmDiscardChanges()) return;
  PlaybackTimer.SetEnabled(false);
  Document.NewProject();
}

void TMainWindow::OpenProjectClicked() {
  if (!ConfirmDiscardChanges()) return;
  if (!OpenProjectDialog.Execute()) return;
  Document.OpenProject(PathOf(OpenProjectDialog));
}

void TMainWindow::OpenGivenFile(const std::string& path) {
  const bool project = path.size() > 4 && QString::fromStdString(path.substr(path.size() - 4)).toLower() == QStringLiteral(".krv");
  if (!project) {
    OpenClipFile(path);
    return;
  }
  if (!ConfirmDiscardChanges()) return;
  Document.OpenProject(path);
}

bool TMainWindow::SaveTo(const std::string& fileName) {
  Document.SaveProject(fileName);
  return true;
}

void TMainWindow::SaveProjectClicked() {
  if (Document.FileName().empty()) {
    SaveProjectAsClicked();
    return;
  }
  SaveTo(Document.FileName());
}

void TMainWindow::SaveProjectAsClicked() {
  if (!SaveProjectDialog.Execute()) return;
  SaveTo(PathOf(SaveProjectDialog));
}

void TMainWindow::SaveHotkeysClicked() {
  if (!SaveProjectDialog.Execute()) return;
  Document.SaveHotkeySet(PathOf(SaveProjectDialog));
}

void TMainWindow::OpenHotkeysClicked() {
  if (!OpenProjectDialog.Execute()) return;
  Document.OpenHotkeySet(PathOf(OpenProjectDialog));
}

void TMainWindow::ExportWavClicked() {
  if (!ExportWavDialog.Execute()) return;
  PlaybackTimer.SetEnabled(false);
  // The export reads this copy, taken now: edits made while it runs cannot reach the worker.
  const TTrackSnapshot track = Document.TrackSnapshot();
  const std::string fileName = PathOf(ExportWavDialog);
  RunWithProgress(this, QStringLiteral("Exporting"), [&track, &fileName, this](const TProgressPoll& poll) {
    return ExportTrack(track, fileName, poll, &Cache);
  });
}

void TMainWindow::ExportFilmClicked() {
  PlaybackTimer.SetEnabled(false);
  // As for the track: a copy taken now, which the worker reads while editing may go on.
  ExportFilmFromEditor(this, Document.TrackSnapshot(), Cache);
}

} // namespace korvane
