// TMainWindow: the project file, the hotkey set and the WAV export, each through its dialog.
#include "ui/forms/MainWindow.h"

#include "document/Track.h"
#include "model/Timeline.h"
#include "ui/forms/ClipSoundControls.h"
#include "ui/forms/FilmExport.h"
#include "ui/forms/NewHotkeyDialog.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/shell/ProgressRunner.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStatusBar>
#include <QMimeData>
#include <QTableWidget>
#include <QUrl>

namespace korvane {

namespace {
std::string PathOf(const TFileDialog& dialog) { return dialog.FileName().toStdString(); }
} // namespace

void TMainWindow::NewProjectClicked() {
  if (!ConfirmDiscardChanges()) return;
  StopPlayback();
  Document.NewProject();
}

void TMainWindow::OpenProjectClicked() {
  if (!ConfirmDiscardChanges()) return;
  if (!OpenProjectDialog.Execute()) return;
  OpenProjectFile(PathOf(OpenProjectDialog));
}

void TMainWindow::OpenGivenFile(const std::string& path) {
  const bool project = path.size() > 4 && QString::fromStdString(path.substr(path.size() - 4)).toLower() == QStringLiteral(".krv");
  if (!project) {
    OpenClipFile(path);
    return;
  }
  if (!ConfirmDiscardChanges()) return;
  OpenProjectFile(path);
}

namespace {
// The first local file of a drag, or empty.
QString DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}
} // namespace

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event) {
  const QString file = DroppedFile(event->mimeData());
  if (file.isEmpty()) return;
  event->acceptProposedAction();
  const QPoint at = event->position().toPoint();
  const bool onHotkeyList = HotkeyList->rect().contains(HotkeyList->mapFrom(this, at));
  const bool project = file.endsWith(QStringLiteral(".krv"), Qt::CaseInsensitive);
  RunGuarded([&] {
    if (onHotkeyList && !project)
      NewHotkey->ShowWithSound(file);
    else
      OpenGivenFile(file.toStdString());
  });
}

void TMainWindow::SaveProjectClicked() {
  if (Document.FileName().empty()) {
    SaveProjectAsClicked();
    return;
  }
  Document.SaveProject(Document.FileName());
}

void TMainWindow::SaveProjectAsClicked() {
  if (!SaveProjectDialog.Execute()) return;
  Document.SaveProject(PathOf(SaveProjectDialog));
}

void TMainWindow::SaveHotkeysClicked() {
  if (!SaveProjectDialog.Execute()) return;
  Document.SaveHotkeySet(PathOf(SaveProjectDialog));
}

void TMainWindow::OpenHotkeysClicked() {
  if (!OpenProjectDialog.Execute()) return;
  const int64_t unboundBefore = UnboundPlacementCount(Document.Project());
  Document.OpenHotkeySet(PathOf(OpenProjectDialog));
  // Placements whose letter the new set lacks fall silent: said, not left to be found.
  if (const int64_t unbound = UnboundPlacementCount(Document.Project()); unbound > unboundBefore)
    statusBar()->showMessage(unbound == 1 ? QStringLiteral("1 placement has no hotkey in this set.")
                                          : QStringLiteral("%1 placements have no hotkey in this set.")
                                                .arg(QLocale().toString(static_cast<qlonglong>(unbound))),
                             10000);
  ReportMissingSounds();
  FocusFrameSlider();
}

void TMainWindow::ExportWavClicked() {
  if (!ConfirmMissingSounds()) return;
  if (!ExportWavDialog.Execute()) return;
  StopPlayback();
  // The export reads this copy, taken now: edits made while it runs cannot reach the worker.
  const TTrackSnapshot track = Document.TrackSnapshot();
  const std::string fileName = PathOf(ExportWavDialog);
  const TClipSoundMix clipSound = ClipSoundUi->ForWav();
  RunWithProgress(this, QStringLiteral("Exporting"), [&track, &fileName, &clipSound, this](const TProgressPoll& poll) {
    return ExportTrack(track, fileName, poll, &Cache, clipSound);
  });
}

void TMainWindow::ExportFilmClicked() {
  if (!ConfirmMissingSounds()) return;
  StopPlayback();
  // As for the track: a copy taken now, which the worker reads while editing may go on.
  ExportFilmFromEditor(this, Document.TrackSnapshot(), Cache, ClipSoundUi->ForFilm());
}

} // namespace korvane
