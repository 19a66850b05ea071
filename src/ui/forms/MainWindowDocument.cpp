// TMainWindow: showing the document's changes, undo and redo, unsaved work and its recovery copy.
#include "ui/forms/MainWindow.h"

#include "model/Errors.h"
#include "ui/forms/ClipSoundControls.h"
#include "ui/forms/LayersDialog.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/shell/Question.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>

namespace korvane {

namespace {

const QString Caption = EditorCaption();

int RecoveryDelay = 30 * 1000;

QString DisplayName(const std::string& fileName) {
  return fileName.empty() ? QStringLiteral("Untitled") : QFileInfo(QString::fromStdString(fileName)).fileName();
}

} // namespace

void TMainWindow::SetRecoveryDelay(int milliseconds) { RecoveryDelay = milliseconds; }

void TMainWindow::DocumentChanged(const TDocumentChange& change) {
  // Playback and scrubbing take the track anew before they next mix.
  TrackStale = true;
  const int32_t frame = CurrentFrame();
  if (change.Clip) ShowClip(change.ClipOpened);
  if (change.Clip) ClipSoundUi->ClipChanged();
  if (change.Hotkeys || change.Clip) RefreshHotkeyList();
  // The Layers dialog keeps the letters the user typed into it when it asked for the edit itself.
  const bool lettersShown = change.Clip || (change.Frames && frame >= change.Rows.First && frame <= change.Rows.Last);
  if (Layers && lettersShown && change.Origin != Layers) Layers->ShowLetters(Document.Project(), frame);
  if (change.ClipOpened)
    ShowCurrentFrame();  // the first frame, its letters and the timeline
  else if (change.Frames || change.Hotkeys || change.Clip)
    DrawTimeline();
  if (change.Clip) ShowStatus();
  if (change.Markers || change.Clip) ShowMarkers();
  if (change.Title) ShowTitle();
  // Opened or saved under a name: a recent project.
  if (change.Title && !Document.Modified() && !Document.FileName().empty()) RememberRecentProject(Document.FileName());
  if (change.History) ShowHistory();
  if (Document.Modified()) {
    if (!RecoveryTimer.isActive()) RecoveryTimer.start(RecoveryDelay);
  } else {
    RecoveryTimer.stop();
    RecoveryCopy.Remove();
  }
}

// "name.krv — Korvane by Brastel 0.31", with "*" after the name while there are unsaved changes;
// without a file name the caption alone. Every window's title is its own caption, nothing added.
void TMainWindow::ShowTitle() {
  const QString star = Document.Modified() ? QStringLiteral("*") : QString();
  if (Document.FileName().empty())
    setWindowTitle(Caption + star);
  else
    setWindowTitle(DisplayName(Document.FileName()) + star + QStringLiteral(" \u2014 ") + Caption);
}

void TMainWindow::ShowHistory() {
  UndoAction->setEnabled(Document.CanUndo());
  UndoAction->setText(Document.CanUndo() ? QStringLiteral("Undo ") + QString::fromStdString(Document.UndoName())
                                         : QStringLiteral("Undo"));
  RedoAction->setEnabled(Document.CanRedo());
  RedoAction->setText(Document.CanRedo() ? QStringLiteral("Redo ") + QString::fromStdString(Document.RedoName())
                                         : QStringLiteral("Redo"));
}

void TMainWindow::UndoClicked() { Document.Undo(); }
void TMainWindow::RedoClicked() { Document.Redo(); }

bool TMainWindow::ConfirmDiscardChanges() {
  if (!Document.Modified()) return true;
  const QString question = QStringLiteral("Save changes to %1?").arg(DisplayName(Document.FileName()));
  switch (AskQuestion(this, question, {TAnswer::Save, TAnswer::Discard, TAnswer::Cancel}, TAnswer::Cancel)) {
  case TAnswer::Discard:
    return true;
  case TAnswer::Save:
    SaveProjectClicked();  // a cancelled "Save as" leaves the work unsaved, and so kept
    return !Document.Modified();
  default:
    return false;
  }
}

void TMainWindow::KeepRecoveryCopy() {
  if (!Document.Modified()) return;
  // A copy that cannot be written is not worth interrupting the user for; the next change tries again.
  try {
    RecoveryCopy.Write(Document);
  } catch (const TUserError&) {
  }
}

void TMainWindow::OfferRecovery() {
  for (const TLeftCopy& copy : RecoveryCopy.FindLeftCopies()) {
    const QString time = QDateTime::fromSecsSinceEpoch(copy.Written).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const TAnswer answer = AskQuestion(this, QStringLiteral("Recover unsaved work from %1?").arg(time),
                                       {TAnswer::Recover, TAnswer::Discard}, TAnswer::Discard);
    if (answer == TAnswer::Recover) {
      if (!ConfirmDiscardChanges()) return;
      std::exception_ptr failure;
      try {
        Document.OpenRecovered(copy.ProjectFile, copy.OriginalName);
        ReportMissingSounds();
      } catch (...) {
        failure = std::current_exception();
      }
      // Once opened, the work lives in this editor (and its own recovery copy) alone.
      if (Document.Modified()) TRecoveryFiles::Discard(copy);
      if (failure) std::rethrow_exception(failure);
      return;
    }
    TRecoveryFiles::Discard(copy);
  }
}

} // namespace korvane
