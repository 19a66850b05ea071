// TMainWindow: the project file, the hotkey set and the WAV export, each through its dialog.
#include "ui/forms/MainWindow.h"

#include "audio/Export.h"
#include "model/ProjectFile.h"
#include "ui/shell/ProgressRunner.h"

#include <QLineEdit>

#include <exception>

namespace korvane {

namespace {
std::string PathOf(const TFileDialog& dialog) { return dialog.FileName().toStdString(); }
} // namespace

void TMainWindow::OpenProjectClicked() {
  if (!OpenProjectDialog.Execute()) return;
  TProjectFileContents contents = LoadProjectFile(PathOf(OpenProjectDialog));
  Project.Hotkeys = std::move(contents.Hotkeys);
  ClipPathBox->setText(QString::fromStdString(contents.AviPath));
  Project.Frames = std::move(contents.Frames);
  // The tables are replaced even when the clip will not open; the screen shows them at once.
  std::exception_ptr clipFailure;
  try {
    OpenClipFile(contents.AviPath);
  } catch (...) {
    clipFailure = std::current_exception();
  }
  ProjectChanged(TProjectChange::Clip());
  if (clipFailure) std::rethrow_exception(clipFailure);
}

void TMainWindow::SaveProjectAsClicked() {
  if (!SaveProjectDialog.Execute()) return;
  SaveProjectFile(PathOf(SaveProjectDialog), Project, ClipPathBox->text().toStdString());
}

void TMainWindow::SaveHotkeysClicked() {
  if (!SaveProjectDialog.Execute()) return;
  SaveHotkeySetFile(PathOf(SaveProjectDialog), Project.Hotkeys);
}

void TMainWindow::OpenHotkeysClicked() {
  if (!OpenProjectDialog.Execute()) return;
  Project.Hotkeys = LoadHotkeySetFile(PathOf(OpenProjectDialog));
  ProjectChanged(TProjectChange::Hotkeys());
}

void TMainWindow::ExportWavClicked() {
  if (!ExportWavDialog.Execute()) return;
  PlaybackTimer.SetEnabled(false);
  const std::string fpsText = ClipFpsText();
  const std::string fileName = PathOf(ExportWavDialog);
  RunWithProgress(this, QStringLiteral("Exporting"), [&](const TProgressPoll& poll) {
    return ExportWav(Project, fpsText, fileName, poll, &Cache);
  });
}

} // namespace korvane
