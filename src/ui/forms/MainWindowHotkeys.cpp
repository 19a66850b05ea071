// TMainWindow: the hotkey list: rebuilding it, deleting, playing and shaping a hotkey's default envelopes.
#include "ui/forms/MainWindow.h"

#include "ui/forms/EnvelopeEditing.h"
#include "ui/shell/ErrorDisplay.h"

#include <QMouseEvent>
#include <QTableWidget>

namespace korvane {

void TMainWindow::RefreshHotkeyList() {
  HotkeyList->clearSelection();
  HotkeyList->setRowCount(static_cast<int>(Project.Hotkeys.size()));
  int row = 0;
  for (const THotkey& hotkey : Project.Hotkeys) {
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
  if (row < 0 || row >= static_cast<int>(Project.Hotkeys.size())) return;
  Project.Hotkeys.erase(Project.Hotkeys.begin() + row);
  ProjectChanged(TProjectChange::Hotkeys());
}

void TMainWindow::HotkeyListDoubleClicked() {
  const int row = SelectedRow(HotkeyList);
  if (row < 0 || row >= static_cast<int>(Project.Hotkeys.size())) return;
  Players.SinglePlayer().Play(Project.Hotkeys[static_cast<size_t>(row)].FileName);
}

void TMainWindow::HotkeyListRightPressed(Qt::MouseButton button, QPoint at) {
  if (button != Qt::RightButton) return;
  // A right press selects the row under the pointer first, as a left press would.
  if (const QTableWidgetItem* item = HotkeyList->itemAt(at)) HotkeyList->selectRow(item->row());
  const int row = SelectedRow(HotkeyList);
  if (row < 0 || row >= static_cast<int>(Project.Hotkeys.size())) return;
  const size_t index = static_cast<size_t>(row);
  const std::string file = Project.Hotkeys[index].FileName;
  ChooseAndEditEnvelope(*Chooser, *Sound, file, std::function<THotkey*()>([this, index] {
                          return index < Project.Hotkeys.size() ? &Project.Hotkeys[index] : nullptr;
                        }));
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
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
