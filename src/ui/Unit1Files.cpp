// TForm1: the project file, the hotkey set and the WAV export, each through its dialog.
#include "ui/Unit1.h"

#include "audio/Export.h"
#include "model/ProjectFile.h"
#include "ui/ProgressRunner.h"

#include <QLineEdit>

#include <exception>

namespace korvane {

namespace {
std::string PathOf(const TFileDialog& dialog) { return dialog.FileName().toStdString(); }
} // namespace

void TForm1::Open1Click() {
  if (!OpenDialog2.Execute()) return;
  TProjectFileContents contents = LoadProjectFile(PathOf(OpenDialog2));
  Project.Hotkeys = std::move(contents.Hotkeys);
  Edit1->setText(QString::fromStdString(contents.AviPath));
  Project.Frames = std::move(contents.Frames);
  // The tables are replaced even when the clip will not open; the screen shows them at once.
  std::exception_ptr clipFailure;
  try {
    OpenAvi(contents.AviPath);
  } catch (...) {
    clipFailure = std::current_exception();
  }
  ProjectChanged(TProjectChange::Clip());
  if (clipFailure) std::rethrow_exception(clipFailure);
}

void TForm1::Saveas1Click() {
  if (!SaveDialog1.Execute()) return;
  SaveProjectFile(PathOf(SaveDialog1), Project, Edit1->text().toStdString());
}

void TForm1::SpeedButton7Click() {
  if (!SaveDialog1.Execute()) return;
  SaveHotkeySetFile(PathOf(SaveDialog1), Project.Hotkeys);
}

void TForm1::SpeedButton8Click() {
  if (!OpenDialog2.Execute()) return;
  Project.Hotkeys = LoadHotkeySetFile(PathOf(OpenDialog2));
  ProjectChanged(TProjectChange::Hotkeys());
}

void TForm1::Wav1Click() {
  if (!SaveDialog2.Execute()) return;
  Timer1.SetEnabled(false);
  const std::string fpsText = ClipFpsText();
  const std::string fileName = PathOf(SaveDialog2);
  RunWithProgress(this, QStringLiteral("Exporting"), [&](const TProgressPoll& poll) {
    return ExportWav(Project, fpsText, fileName, poll, &Cache);
  });
}

} // namespace korvane
