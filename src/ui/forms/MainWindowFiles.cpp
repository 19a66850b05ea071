// TMainWindow: the project file, the hotkey set and the WAV export, each through its dialog.
#include "ui/forms/MainWindow.h"

#include "document/Track.h"
#include "model/Numbers.h"
#include "model/Timeline.h"
#include "ui/forms/ClipSoundControls.h"
#include "ui/forms/FilmExport.h"
#include "ui/forms/LoudnessReport.h"
#include "ui/forms/NewHotkeyDialog.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/shell/ProgressRunner.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QStatusBar>
#include <QMimeData>
#include <QTableWidget>
#include <QUrl>

#include <cmath>

namespace korvane {

namespace {
// Carries the commands that move work between the document and files. Opening or starting a
// project first passes ConfirmDiscardChanges, and a refusal returns before the document is
// touched. The exports copy the track into a snapshot and work behind a progress window, whose
// result decides whether a report follows. The WAV export measures while it writes; the film, the
// stems and the plain loudness check go through MeasureAndReport, and all of them end in
// ShowReport.
std::string PathOf(const TFileDialog& dialog) { return dialog.FileName().toStdString(); }
} // namespace

// The question comes before playback stops, so Cancel leaves the clip playing.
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
  // The length test keeps size() - 4 from wrapping below zero, which would make substr throw. With
  // "a.KRV" the last four characters are lowered to ".krv" and match; a path of four characters or
  // fewer is taken for a clip.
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
  // An empty result means there is nothing to take: dragEnterEvent then does not accept the drag,
  // and dropEvent returns. Links that are not local files are passed over.
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}
} // namespace

// Qt delivers the drop only if the drag was accepted here.
void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event) {
  const QString file = DroppedFile(event->mimeData());
  if (file.isEmpty()) return;
  event->acceptProposedAction();
  const QPoint at = event->position().toPoint();
  // The event's position is in the window's coordinates, while rect() starts at the list's own
  // corner, hence the mapping.
  const bool onHotkeyList = HotkeyList->rect().contains(HotkeyList->mapFrom(this, at));
  // A project dropped on the hotkey list still opens as a project; any other file dropped there
  // goes to the New hotkey dialog as a sound.
  const bool project = file.endsWith(QStringLiteral(".krv"), Qt::CaseInsensitive);
  RunGuarded([&] {
    if (onHotkeyList && !project)
      NewHotkey->ShowWithSound(file);
    else
      OpenGivenFile(file.toStdString());
  });
}

// Nothing is returned, so a caller such as ConfirmDiscardChanges learns whether the save happened
// from Document.Modified().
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
  // Counted before the set is replaced, so that a message appears only when the number grows. From
  // 3 to 3 says nothing; from 3 to 5 reports 5, the total and not the increase.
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

// Both questions come before StopPlayback, so backing out of either leaves playback running.
void TMainWindow::ExportWavClicked() {
  if (!ConfirmMissingSounds()) return;
  if (!ExportWavDialog.Execute()) return;
  StopPlayback();
  // The export reads this copy, taken now: edits made while it runs cannot reach the worker.
  const TTrackSnapshot track = Document.TrackSnapshot();
  const std::string fileName = PathOf(ExportWavDialog);
  const TClipSoundMix clipSound = ClipSoundUi->ForWav();
  // Filled by reference inside the progress call and read only when that returns true; an export
  // that ends with false shows no report.
  TLoudnessReport report;
  // The report is measured from the very pieces written, the clip sound in them when mixed.
  const bool written = RunWithProgress(this, QStringLiteral("Exporting"), [&](const TProgressPoll& poll) {
    TLoudnessMeter meter;
    if (!ExportTrack(track, fileName, poll, &Cache, &meter, clipSound)) return false;
    report = meter.Finish();
    return true;
  });
  if (written) ShowReport(report, QString::fromStdString(fileName));
}

void TMainWindow::ExportFilmClicked() {
  if (!ConfirmMissingSounds()) return;
  StopPlayback();
  // As for the track: a copy taken now, which the worker reads while editing may go on.
  const TTrackSnapshot track = Document.TrackSnapshot();
  QString film;
  // Handed over by pointer and read again afterwards, so the measurement follows the choice it
  // holds once the export is done.
  TFilmClipSound clipSound = ClipSoundUi->ForFilm();
  if (!ExportFilmFromEditor(this, track, Cache, &film, &clipSound)) return;
  // The report is of the film's first sound: the track, with the clip's sound where it was mixed in.
  MeasureAndReport(track, film,
                   clipSound.Use == TClipSoundUse::Mix ? TClipSoundMix{clipSound.Sound, clipSound.Gain} : TClipSoundMix{});
}

void TMainWindow::ExportStemsClicked() {
  if (!ConfirmMissingSounds()) return;
  StopPlayback();
  const TTrackSnapshot track = Document.TrackSnapshot();
  TFileDialog dialog(this, QStringLiteral("ExportStemsDialog"), TFileDialog::TKind::Save, QStringLiteral("wav"), {});
  dialog.Dialog().setWindowTitle(QStringLiteral("Stems: the name before -layer01.wav"));
  if (!dialog.Execute()) return;
  // Only the last suffix is dropped: "scene.v2.wav" gives the stems the base name "scene.v2".
  const QFileInfo chosen(dialog.FileName());
  const std::vector<TStemFile> stems =
      TrackStemFiles(track, chosen.absolutePath().toStdString(), chosen.completeBaseName().toStdString());
  const bool written = RunWithProgress(this, QStringLiteral("Exporting stems"), [&](const TProgressPoll& poll) {
    return ExportTrackStems(track, stems, poll, &Cache);
  });
  // The measurement covers the whole track, not each stem. A single stem is announced by its file
  // name, several by their count.
  if (written)
    MeasureAndReport(track, stems.size() == 1 ? QString::fromStdString(stems.front().FileName)
                                              : QStringLiteral("%1 stems").arg(stems.size()));
}

// Nothing is written, so no question about missing sounds is asked, and the empty export name
// leaves the status line alone.
void TMainWindow::CheckLoudnessClicked() {
  StopPlayback();
  MeasureAndReport(Document.TrackSnapshot());
}

void TMainWindow::MeasureAndReport(const TTrackSnapshot& track, const QString& exported, const TClipSoundMix& clipSound) {
  TLoudnessReport report;
  const bool measured = RunWithProgress(this, QStringLiteral("Measuring loudness"), [&](const TProgressPoll& poll) {
    return MeasureTrack(track, report, poll, &Cache, clipSound);
  });
  if (measured) ShowReport(report, exported);
}

namespace {

// "Exported scene1.wav · 2:13 · peak −0.4 dBFS": the file, its length and its highest sample.
QString ExportedText(const QString& exported, const TLoudnessReport& report) {
  // Falls back to the text itself when it has no file name part; "3 stems" comes through
  // unchanged.
  const QString name = QFileInfo(exported).fileName().isEmpty() ? exported : QFileInfo(exported).fileName();
  // Part seconds are dropped. 133 seconds read "2:13"; 3725 read "1:02:05", the hours appearing
  // only from 3600 on.
  const int64_t seconds = static_cast<int64_t>(report.Samples / EngineSampleRate);
  const QString length = seconds >= 3600 ? QStringLiteral("%1:%2:%3")
                                               .arg(seconds / 3600)
                                               .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                               .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                                         : QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  QString peak = QStringLiteral("silent");
  // A peak that is not finite, such as the minus infinity of pure silence, has no number to print
  // and stays "silent".
  if (std::isfinite(report.SamplePeakDbfs)) {
    peak = QString::number(report.SamplePeakDbfs, 'f', 1);
    peak = QStringLiteral("peak ") + peak.replace(QLatin1Char('-'), QChar(0x2212)) + QStringLiteral(" dBFS");
  }
  return QStringLiteral("Exported %1 \u00B7 %2 \u00B7 %3").arg(name, length, peak);
}

} // namespace

// The message has no timeout, so it stays until another replaces it or it is cleared.
void TMainWindow::ShowReport(const TLoudnessReport& report, const QString& exported) {
  if (!exported.isEmpty()) statusBar()->showMessage(ExportedText(exported, report));
  // A frame picked in the report takes the same path as a request from the timeline.
  ShowLoudnessReport(this, report, [this](int32_t frame) { TimelineFrameRequested(frame); });
}

} // namespace korvane
