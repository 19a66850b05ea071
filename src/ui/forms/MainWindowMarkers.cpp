// TMainWindow: markers (adding at the frame on screen, going between them, the list, the CSV) and Go to.
#include "ui/forms/MainWindow.h"

#include "model/Errors.h"
#include "model/Markers.h"
#include "model/Numbers.h"
#include "ui/forms/GoToDialog.h"
#include "ui/forms/MarkersDialog.h"
#include "ui/pictures/TimelineRuler.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/TrackBar.h"

#include <QAction>
#include <QInputDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>

#include <algorithm>

namespace korvane {

namespace {

// Turns menu clicks, ruler gestures and dialog requests into marker edits on the document and into
// moves of the frame slider. The marker steps and the Go to dialog share JumpToFrame, so a jump
// made during playback restarts the sound at the new frame. The marker list, the Go to dialog and
// the export dialog are created on first use and then kept, so code that refreshes the list must
// allow for it not existing yet. Reading the rate box may throw TUserError, which ShowMarkers
// absorbs while Go to and the export let it stop the command.
constexpr int StatusMilliseconds = 5000;

// "Door slam · frame 50": which marker a step reached, since the list may not be open.
QString MarkerReached(const std::vector<TMarker>& markers, int32_t frame) {
  // The name comes from the entry just before the insertion index: index 2 reads markers[1]. Index
  // 0 has no entry before it and gives an empty name instead of a read outside the vector.
  const size_t after = MarkerInsertIndex(markers, frame);
  const QString name = after > 0 ? QString::fromStdString(markers[after - 1].Name) : QString();
  return QStringLiteral("%1 \u00B7 frame %2").arg(name).arg(frame);
}

} // namespace

void TMainWindow::BuildMarkerMenuItems(QMenu* file, QMenu* view) {
  // Inserting before a null action appends in Qt, so the View items, which pass nullptr, end up in
  // the order of the calls below.
  auto item = [this](QMenu* menu, QAction* before, const QString& name, const QString& caption,
                     void (TMainWindow::*handler)(), const QKeySequence& shortcut) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    menu->insertAction(before, action);
    // The handlers run through Guarded because some throw TUserError, and an exception must not
    // travel through Qt's signal delivery.
    connect(action, &QAction::triggered, this, Guarded([this, handler] { (this->*handler)(); }));
  };
  // Export markers comes with the other saves, before the separator above Exit.
  QAction* separator = nullptr;
  // If no action has this name, separator stays null and the export item goes to the end of the
  // File menu.
  for (QAction* action : file->actions())
    if (action->objectName() == QLatin1String("FileMenuSeparator")) separator = action;
  item(file, separator, QStringLiteral("ExportMarkersAction"), QStringLiteral("Export markers\u2026"),
       &TMainWindow::ExportMarkersClicked, {});
  view->addSeparator()->setObjectName(QStringLiteral("MarkersSeparator"));
  item(view, nullptr, QStringLiteral("MarkersAction"), QStringLiteral("Markers"), &TMainWindow::MarkersClicked, {});
  // Ctrl+M as well as M, which a hotkey may have taken.
  item(view, nullptr, QStringLiteral("AddMarkerAction"), QStringLiteral("Add marker"), &TMainWindow::AddMarkerClicked,
       QKeySequence(Qt::CTRL | Qt::Key_M));
  item(view, nullptr, QStringLiteral("PreviousMarkerAction"), QStringLiteral("Previous marker"),
       &TMainWindow::PreviousMarkerClicked, QKeySequence(Qt::CTRL | Qt::Key_Left));
  item(view, nullptr, QStringLiteral("NextMarkerAction"), QStringLiteral("Next marker"), &TMainWindow::NextMarkerClicked,
       QKeySequence(Qt::CTRL | Qt::Key_Right));
  item(view, nullptr, QStringLiteral("GoToAction"), QStringLiteral("Go to"), &TMainWindow::GoToClicked,
       QKeySequence(Qt::CTRL | Qt::Key_G));
}

TMarkersDialog& TMainWindow::MarkersDialog() {
  if (!MarkerList) {
    MarkerList = new TMarkersDialog(*this);
    // Must follow the assignment above: ShowMarkers skips the list while MarkerList is null, and a
    // new dialog would otherwise open empty.
    ShowMarkers();
  }
  return *MarkerList;
}

TGoToDialog& TMainWindow::GoToDialog() {
  // The callback goes through JumpToFrame rather than to the slider, so a frame chosen here also
  // moves the sound during playback.
  if (!GoTo) GoTo = new TGoToDialog(this, [this](int32_t frame) { JumpToFrame(frame); });
  return *GoTo;
}

// Rebuilds the ruler's markers from the project, then the list's if it has been created. With an
// unreadable rate the list still gets its markers, with an empty rate beside them.
void TMainWindow::ShowMarkers() {
  std::vector<TTimelineMarker> onRuler;
  onRuler.reserve(Document.Project().Markers.size());
  for (const TMarker& m : Document.Project().Markers) onRuler.push_back({m.Frame, QString::fromStdString(m.Name), {}});
  SetTimelineMarkers(std::move(onRuler));
  if (!MarkerList) return;
  std::optional<TFrameRate> rate;
  try {
    rate = StrToFrameRate(Document.ClipFpsText());
  } catch (const TUserError&) {
    // A rate box being typed in: the timecodes come back with a number.
  }
  MarkerList->ShowMarkers(Document.Project().Markers, rate);
}

void TMainWindow::JumpToFrame(int32_t frame) {
  // Markers and typed frames may lie outside the slider: with a range of 0 to 249, frame 300
  // becomes 249.
  frame = std::clamp(frame, FrameSlider->minimum(), FrameSlider->maximum());
  if (Playing()) {
    // The sound starts over from there, as "<<" does it from the first frame.
    const TFrameRate rate = PlayingRate;
    // Rate and speed are copied before stopping, because StopPlayback sets Speed to 0 and the
    // restart needs the shuttle speed that was running.
    const int speed = Speed;
    StopPlayback();
    // StartPlayback takes its first frame from the slider and shows it itself, so the slider moves
    // before that call and does so quietly.
    FrameSlider->SetPositionQuietly(frame);
    StartPlayback(rate, speed);
    return;
  }
  // When stopped, the ordinary setter is wanted: the slider's change is what shows the frame, its
  // letters and the timeline.
  FrameSlider->setValue(frame);
}

void TMainWindow::AddMarkerClicked() {
  const int32_t frame = CurrentFrame();
  const size_t index = Document.AddMarker(frame);
  // AddMarker returns where the marker stands in the list, so the message can show the name the
  // document holds.
  const TMarker& marker = Document.Project().Markers[index];
  statusBar()->showMessage(QStringLiteral("%1 added at frame %2").arg(QString::fromStdString(marker.Name)).arg(frame),
                           StatusMilliseconds);
}

void TMainWindow::PreviousMarkerClicked() {
  const std::optional<int32_t> frame = PreviousMarkerFrame(Document.Project().Markers, CurrentFrame());
  if (!frame) {
    statusBar()->showMessage(QStringLiteral("No marker before frame %1").arg(CurrentFrame()), StatusMilliseconds);
    return;
  }
  JumpToFrame(*frame);
  statusBar()->showMessage(MarkerReached(Document.Project().Markers, *frame), StatusMilliseconds);
}

void TMainWindow::NextMarkerClicked() {
  // LastFrame() goes along here, unlike in the backward step.
  const std::optional<int32_t> frame = NextMarkerFrame(Document.Project().Markers, CurrentFrame(), LastFrame());
  if (!frame) {
    statusBar()->showMessage(QStringLiteral("No marker after frame %1").arg(CurrentFrame()), StatusMilliseconds);
    return;
  }
  JumpToFrame(*frame);
  statusBar()->showMessage(MarkerReached(Document.Project().Markers, *frame), StatusMilliseconds);
}

void TMainWindow::GoToClicked() {
  if (!Document.ClipOpen() || Document.Project().FrameCount() == 0) {
    statusBar()->showMessage(QStringLiteral("No clip to go through: open one first"), StatusMilliseconds);
    return;
  }
  // A rate that cannot be read throws before Start runs, so no frame is asked for.
  GoToDialog().Start(CurrentFrame(), LastFrame(), StrToFrameRate(Document.ClipFpsText()));
}

void TMainWindow::MarkersClicked() {
  TMarkersDialog& list = MarkersDialog();
  list.show();
  // show() alone does nothing visible for a list already open behind another window, so it is also
  // raised and activated.
  list.raise();
  list.activateWindow();
}

void TMainWindow::ExportMarkersClicked() {
  const std::vector<TMarker>& markers = Document.Project().Markers;
  if (markers.empty())
    throw TUserError("There are no markers to export: press M while the clip plays or is stepped to add one.");
  // Read before the file dialog, so that a bad rate is reported before the user has chosen a file
  // name.
  const TFrameRate rate = StrToFrameRate(Document.ClipFpsText());
  if (!ExportMarkersDialog)
    ExportMarkersDialog = std::make_unique<TFileDialog>(
        this, QStringLiteral("ExportMarkersDialog"), TFileDialog::TKind::Save, QStringLiteral("csv"),
        QStringList{QStringLiteral("CSV files (*.csv)"), QStringLiteral("All files (*)")});
  if (!ExportMarkersDialog->Execute()) return;
  SaveMarkersCsv(ExportMarkersDialog->FileName().toStdString(), markers, rate);
  // Reached after a save that did not throw; cancelling the dialog returns earlier without a
  // message.
  statusBar()->showMessage(QStringLiteral("%1 markers exported").arg(markers.size()), StatusMilliseconds);
}

void TMainWindow::RenameMarkerRequested(size_t index) {
  const std::vector<TMarker>& markers = Document.Project().Markers;
  // Also catches a negative index from the ruler: its int is cast to size_t, so -1 becomes the
  // largest value and fails this test.
  if (index >= markers.size()) return;
  bool ok = false;
  const QString name = QInputDialog::getText(this, QStringLiteral("Rename marker"), QStringLiteral("Name:"),
                                             QLineEdit::Normal, QString::fromStdString(markers[index].Name), &ok);
  // The flag tells Cancel from an empty name: cancelling leaves the marker alone, while an empty
  // text confirmed with OK is passed on.
  if (ok) Document.RenameMarker(index, name.toStdString());
}

void TMainWindow::MoveMarkerRequested(size_t index, int32_t frame) {
  // A drag may end outside the clip, so the frame is held to its range: with a last frame of 249,
  // a drop at 260 lands on 249.
  Document.MoveMarker(index, std::clamp(frame, FirstFrame(), LastFrame()));
}

} // namespace korvane
