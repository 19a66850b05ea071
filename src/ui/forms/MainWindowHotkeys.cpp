// TMainWindow: the hotkey list: rebuilding it, deleting, playing and shaping a hotkey's default envelopes.
#include "ui/forms/MainWindow.h"

#include "ui/forms/EnvelopeEditing.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/TrackBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QTableWidget>

#include <algorithm>

namespace korvane {

void TMainWindow::RefreshHotkeyList() {
  const std::vector<THotkey>& hotkeys = Document.Project().Hotkeys;
  HotkeyList->setRowCount(static_cast<int>(hotkeys.size()));
  int row = 0;
  for (const THotkey& hotkey : hotkeys) {
    const QString cells[] = {QString(QChar(static_cast<unsigned char>(hotkey.Key))),
                             QString::fromStdString(hotkey.Name), QString::number(hotkey.HotSpot),
                             QString::fromStdString(hotkey.FileName)};
    for (int column = 0; column < 4; ++column) {
      QTableWidgetItem* item = HotkeyList->item(row, column);
      if (!item) HotkeyList->setItem(row, column, item = new QTableWidgetItem);
      item->setText(cells[column]);
    }
    ++row;
  }
  // The short columns widen to show their longest text whole; the file path may run on.
  const QFontMetrics metrics = HotkeyList->fontMetrics();
  for (int column = 0; column < 3; ++column) {
    int needs = HotkeyList->columnWidth(column);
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

void TMainWindow::DeleteHotkeyClicked() {
  const int row = SelectedRow(HotkeyList);
  if (row < 0) return;
  Document.DeleteHotkey(static_cast<size_t>(row));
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
  const std::optional<TEnvelopeEdit> edit = ChooseAndEditEnvelope(*Chooser, *Sound, hotkeys[index]);
  if (edit) Document.SetHotkeyEnvelope(index, edit->Volume, edit->Points, edit->Enabled);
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
