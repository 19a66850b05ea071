// ExportFilmFromEditor: TFileDialog for the film's name, RunWithProgress for the core's ExportFilm.
#include "ui/forms/FilmExport.h"

#include "ui/shell/FileDialog.h"
#include "ui/shell/ProgressRunner.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace korvane {

namespace {

const QStringList FilmFilters = {
    QStringLiteral("Matroska video (*.mkv)"),
    QStringLiteral("MP4 video (*.mp4)"),
    QStringLiteral("AVI video (*.avi)"),
    QStringLiteral("QuickTime video (*.mov)"),
};

// The ending a filter names ("mkv" of "Matroska video (*.mkv)").
QString EndingOf(const QString& filter) {
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
  return match.hasMatch() ? match.captured(1) : QStringLiteral("mkv");
}

} // namespace

bool ExportFilmFromEditor(QWidget* parent, const TTrackSnapshot& snapshot, TSoundCache& cache, QString* written) {
  TFileDialog dialog(parent, QStringLiteral("ExportFilmDialog"), TFileDialog::TKind::Save, QStringLiteral("mkv"),
                     FilmFilters);
  QFileDialog& box = dialog.Dialog();
  box.setWindowTitle(QStringLiteral("Video with sound"));
  // A name typed without an ending gets the one of the kind of file chosen.
  QObject::connect(&box, &QFileDialog::filterSelected,
                   [&box](const QString& filter) { box.setDefaultSuffix(EndingOf(filter)); });
  if (!snapshot.ClipPath.empty()) {
    const QFileInfo clip(QString::fromStdString(snapshot.ClipPath));
    box.setDirectory(clip.absolutePath());
    box.selectFile(clip.completeBaseName() + QStringLiteral(" with sound.mkv"));
  }
  if (!dialog.Execute()) return false;
  const std::string fileName = dialog.FileName().toStdString();
  if (written) *written = dialog.FileName();
  return RunWithProgress(parent, QStringLiteral("Exporting"), [&](const TProgressPoll& poll, const TProgressText& text) {
    const std::string note = FilmRetimingNote(snapshot.ClipPath, snapshot.FpsText);
    if (!note.empty()) text(QString::fromStdString(note));
    return ExportFilm(snapshot, fileName, poll, &cache);
  });
}

} // namespace korvane
