// ExportFilmFromEditor: TFileDialog for the film's name, RunWithProgress for the core's ExportFilm.
#include "ui/forms/FilmExport.h"

#include "ui/shell/FileDialog.h"
#include "ui/shell/ProgressRunner.h"
#include "ui/shell/Settings.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>

#include <algorithm>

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

// The choices for the clip's sound, in the order of TClipSoundUse.
const QString ClipSoundChoices[] = {
    QStringLiteral("Keep as a second sound stream"),
    QStringLiteral("Mix under the track"),
    QStringLiteral("Leave out"),
};

// A row under the file type's: what the film does with the clip's own sound, as chosen last.
QComboBox* AddClipSoundChoice(QFileDialog& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return nullptr;
  auto* label = new QLabel(QStringLiteral("Clip sound:"), &box);
  label->setObjectName(QStringLiteral("FilmClipSoundLabel"));
  auto* choice = new QComboBox(&box);
  choice->setObjectName(QStringLiteral("FilmClipSoundBox"));
  choice->setAccessibleName(QStringLiteral("Clip sound:"));
  choice->setToolTip(QStringLiteral("What the film does with the clip's own sound: a second sound stream after the "
                                    "track, mixed under the track at the clip sound's gain, or none"));
  for (const QString& text : ClipSoundChoices) choice->addItem(text);
  choice->setCurrentIndex(std::clamp(EditorSettings()->value(QStringLiteral("clipSound/film"), 0).toInt(), 0, 2));
  label->setBuddy(choice);
  const int row = grid->rowCount();
  grid->addWidget(label, row, 0);
  grid->addWidget(choice, row, 1, 1, grid->columnCount() - 1);
  return choice;
}

} // namespace

bool ExportFilmFromEditor(QWidget* parent, const TTrackSnapshot& snapshot, TSoundCache& cache, QString* written,
                          TFilmClipSound* clipSoundChoice) {
  TFilmClipSound clipSound = clipSoundChoice ? *clipSoundChoice : TFilmClipSound{};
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
  // The choice is followed as it changes: the dialog, and the box with it, goes when it closes.
  int chosen = -1;
  if (QComboBox* choice = clipSound.Sound ? AddClipSoundChoice(box) : nullptr) {
    chosen = choice->currentIndex();
    QObject::connect(choice, &QComboBox::currentIndexChanged, [&chosen](int index) { chosen = index; });
  }
  if (!dialog.Execute()) return false;
  if (chosen >= 0) {
    clipSound.Use = static_cast<TClipSoundUse>(chosen);
    EditorSettings()->setValue(QStringLiteral("clipSound/film"), chosen);
    if (clipSoundChoice) clipSoundChoice->Use = clipSound.Use;
  }
  const std::string fileName = dialog.FileName().toStdString();
  if (written) *written = dialog.FileName();
  return RunWithProgress(parent, QStringLiteral("Exporting"), [&](const TProgressPoll& poll, const TProgressText& text) {
    const std::string note = FilmRetimingNote(snapshot.ClipPath, snapshot.FpsText);
    if (!note.empty()) text(QString::fromStdString(note));
    return ExportFilm(snapshot, fileName, poll, &cache, clipSound);
  });
}

} // namespace korvane
