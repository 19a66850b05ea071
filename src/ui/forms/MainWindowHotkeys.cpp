// TMainWindow: the hotkey list: rebuilding it, deleting, playing and shaping a hotkey's default envelopes.
#include "ui/forms/MainWindow.h"

#include "model/Numbers.h"
#include "model/Timeline.h"
#include "ui/forms/EditHotkeyDialog.h"
#include "ui/forms/EnvelopeEditing.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/shell/PopupMenu.h"
#include "ui/shell/Question.h"
#include "ui/widgets/TrackBar.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QStatusBar>
#include <QTableWidget>

#include <algorithm>
#include <cctype>

namespace korvane {

void TMainWindow::RefreshHotkeyList() {
  const std::vector<THotkey>& hotkeys = Document.Project().Hotkeys;
  const std::vector<std::string> missing = MissingSoundFiles(Document.Project(), false);
  const QLocale locale;
  HotkeyList->setRowCount(static_cast<int>(hotkeys.size()));
  int row = 0;
  for (const THotkey& hotkey : hotkeys) {
    const bool lost = std::find(missing.begin(), missing.end(), hotkey.FileName) != missing.end();
    // The hotspot as people time sounds, in milliseconds; the exact samples in its tooltip.
    const QString cells[] = {QString(QChar(static_cast<unsigned char>(hotkey.Key))),
                             QString::fromStdString(hotkey.Name),
                             QStringLiteral("%1 ms").arg(locale.toString(RoundTiesEven(hotkey.HotSpot * 1000.0 / EngineSampleRate))),
                             QString::fromStdString(hotkey.FileName)};
    const QString tips[] = {{}, {},
                            QStringLiteral("%1 samples at %2 Hz").arg(locale.toString(hotkey.HotSpot)).arg(EngineSampleRate),
                            lost ? QStringLiteral("Cannot be found: %1").arg(cells[3]) : cells[3]};
    for (int column = 0; column < 4; ++column) {
      QTableWidgetItem* item = HotkeyList->item(row, column);
      if (!item) HotkeyList->setItem(row, column, item = new QTableWidgetItem);
      item->setText(cells[column]);
      item->setToolTip(tips[column]);
      item->setForeground(lost ? QBrush(QColor(176, 0, 0)) : QBrush());
    }
    HotkeyList->item(row, 3)->setText(lost ? QStringLiteral("\u26A0 ") + cells[3] : cells[3]);
    ++row;
  }
  // The short columns widen to show their longest text whole; the file path takes the rest of
  // the width, shortened in its middle where it is longer.
  const QFontMetrics metrics = HotkeyList->fontMetrics();
  for (int column = 0; column < 3; ++column) {
    int needs = HotkeyList->horizontalHeader()->sectionSizeHint(column);
    for (int r = 0; r < HotkeyList->rowCount(); ++r)
      needs = std::max(needs, metrics.horizontalAdvance(HotkeyList->item(r, column)->text()) + 10);
    HotkeyList->setColumnWidth(column, needs);
  }
  // No row stays selected or current, however it was chosen: a second "-" must find none.
  HotkeyList->selectionModel()->clear();
}

namespace {
// The selected row of the list, or -1.
int SelectedRow(const QTableWidget* list) {
  const QList<QTableWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : selected.front()->row();
}
} // namespace

// A hotkey that placements play asks first: they go with it, stay (silent, drawn as having no
// hotkey), or nothing happens.
void TMainWindow::DeleteHotkeyClicked() {
  const int row = SelectedRow(HotkeyList);
  if (row < 0 || row >= static_cast<int>(Document.Project().Hotkeys.size())) return;
  const size_t index = static_cast<size_t>(row);
  const size_t used = Document.PlacementsOfHotkey(index).size();
  bool withPlacements = false;
  if (used > 0) {
    const QChar letter = QChar(std::toupper(static_cast<unsigned char>(Document.Project().Hotkeys[index].Key)));
    const QString text = used == 1 ? QStringLiteral("1 placement uses %1. Delete it too?").arg(letter)
                                   : QStringLiteral("%1 placements use %2. Delete them too?")
                                         .arg(QLocale().toString(static_cast<qulonglong>(used)))
                                         .arg(letter);
    const TAnswer answer = AskQuestion(this, text, {TAnswer::DeleteThem, TAnswer::KeepThem, TAnswer::Cancel}, TAnswer::Cancel);
    if (answer == TAnswer::Cancel) return;
    withPlacements = answer == TAnswer::DeleteThem;
  }
  Document.DeleteHotkey(index, withPlacements);
}

void TMainWindow::EditHotkeyClicked() {
  const int row = SelectedRow(HotkeyList);
  if (row < 0 || row >= static_cast<int>(Document.Project().Hotkeys.size())) {
    statusBar()->showMessage(QStringLiteral("Select a hotkey in the list to edit it."), 5000);
    return;
  }
  if (!EditHotkey) EditHotkey = new TEditHotkeyDialog(*this);
  EditHotkey->Edit(static_cast<size_t>(row));
  FocusFrameSlider();
}

void TMainWindow::HotkeyListDoubleClicked() {
  const int row = SelectedRow(HotkeyList);
  const std::vector<THotkey>& hotkeys = Document.Project().Hotkeys;
  if (row < 0 || row >= static_cast<int>(hotkeys.size())) return;
  HotkeyPlayer.Play(hotkeys[static_cast<size_t>(row)].FileName);
}

void TMainWindow::HotkeyListRightPressed(Qt::MouseButton button, QPoint at) {
  if (button != Qt::RightButton) return;
  // A right press selects the row under the pointer first, as a left press would.
  if (const QTableWidgetItem* item = HotkeyList->itemAt(at)) HotkeyList->selectRow(item->row());
  const int row = SelectedRow(HotkeyList);
  const std::vector<THotkey>& hotkeys = Document.Project().Hotkeys;
  if (row < 0 || row >= static_cast<int>(hotkeys.size())) return;
  const size_t index = static_cast<size_t>(row);
  // Shaping the hotkey's default envelopes first, as a right press always did.
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("HotkeyMenu"));
  QAction* shape = menu.addAction(QStringLiteral("Volume or pan..."));
  shape->setObjectName(QStringLiteral("ShapeHotkeyAction"));
  QAction* edit = menu.addAction(QStringLiteral("Edit hotkey...\tF2"));
  edit->setObjectName(QStringLiteral("EditHotkeyMenuAction"));
  menu.addSeparator();
  QAction* remove = menu.addAction(QStringLiteral("Delete hotkey"));
  remove->setObjectName(QStringLiteral("DeleteHotkeyMenuAction"));
  QAction* chosen = ExecPopupMenu(menu, HotkeyList->viewport()->mapToGlobal(at));
  if (chosen == edit) return EditHotkeyClicked();
  if (chosen == remove) return DeleteHotkeyClicked();
  if (chosen != shape) return;
  const std::optional<TEnvelopeEdit> envelope = ChooseAndEditEnvelope(*Chooser, *Sound, hotkeys[index]);
  if (envelope) Document.SetHotkeyEnvelope(index, envelope->Volume, envelope->Points, envelope->Enabled);
  FocusFrameSlider();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    RunGuarded([&] { PanelResized(watched); });
    return QMainWindow::eventFilter(watched, event);
  }
  if (event->type() == QEvent::Wheel) {
    bool taken = false;
    RunGuarded([&] { taken = TimelineWheel(watched, static_cast<QWheelEvent*>(event)); });
    if (taken) return true;
  }
  if ((watched == FrameSlider || watched == ZoomSlider) &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    // K held with J or L steps: only the key's own presses count, not its repeats.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_K && !key->isAutoRepeat() && FindHotkey(Document.Project(), 'K') < 0)
      KeyKHeld = event->type() == QEvent::KeyPress;
  }
  if (watched == HotkeyList->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() == Qt::RightButton) {
      const QPoint at = press->position().toPoint();
      RunGuarded([&] { HotkeyListRightPressed(Qt::RightButton, at); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

} // namespace korvane
