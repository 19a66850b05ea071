// TForm1: the hotkey list: rebuilding it, deleting, playing and shaping a hotkey's default envelopes.
#include "ui/Unit1.h"

#include "ui/EnvelopeChoice.h"
#include "ui/ErrorDisplay.h"

#include <QMouseEvent>
#include <QTableWidget>

namespace korvane {

// Keeps the hotkey table in step with Project.Hotkeys and acts on the selected row: deleting it,
// playing its file or editing its envelopes. A row number doubles as the vector index, so the
// handlers check it against the vector's size before use. Right presses arrive through
// eventFilter, which hands them to lv1MouseDown.
void TForm1::RefreshHotkeyList() {
  // Without this, a deletion could leave the next hotkey selected, and a second press would delete
  // that too.
  lv1->clearSelection();
  lv1->setRowCount(static_cast<int>(Project.Hotkeys.size()));
  int row = 0;
  for (const thotkey& hotkey : Project.Hotkeys) {
    const QString cells[] = {QString(QChar(static_cast<unsigned char>(hotkey.Key))),
                             QString::fromStdString(hotkey.Name), QString::number(hotkey.HotSpot),
                             QString::fromStdString(hotkey.FileName)};
    for (int column = 0; column < 4; ++column) {
      QTableWidgetItem* item = lv1->item(row, column);
      // Existing cells are reused; the table takes ownership of a new one.
      if (!item) lv1->setItem(row, column, item = new QTableWidgetItem);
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

void TForm1::SpeedButton3Click() {
  const int row = SelectedRow(lv1);
  if (row < 0 || row >= static_cast<int>(Project.Hotkeys.size())) return;
  Project.Hotkeys.erase(Project.Hotkeys.begin() + row);
  ProjectChanged(TProjectChange::Hotkeys());
}

void TForm1::lv1DblClick() {
  const int row = SelectedRow(lv1);
  if (row < 0 || row >= static_cast<int>(Project.Hotkeys.size())) return;
  Players.SinglePlayer().Play(Project.Hotkeys[static_cast<size_t>(row)].FileName);
}

void TForm1::lv1MouseDown(Qt::MouseButton button, QPoint at) {
  if (button != Qt::RightButton) return;
  // A right press selects the row under the pointer first, as a left press would.
  if (const QTableWidgetItem* item = lv1->itemAt(at)) lv1->selectRow(item->row());
  const int row = SelectedRow(lv1);
  if (row < 0 || row >= static_cast<int>(Project.Hotkeys.size())) return;
  const size_t index = static_cast<size_t>(row);
  const std::string file = Project.Hotkeys[index].FileName;
  // The hotkey is looked up by index on each call because a pointer kept from now would dangle
  // once the vector changes; null means that the index no longer exists.
  ChooseAndEditEnvelope(file, std::function<thotkey*()>([this, index] {
                          return index < Project.Hotkeys.size() ? &Project.Hotkeys[index] : nullptr;
                        }));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lv1->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() == Qt::RightButton) {
      const QPoint at = press->position().toPoint();
      RunGuarded([&] { lv1MouseDown(Qt::RightButton, at); });
      // Returning true keeps the table from handling the press again.
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

} // namespace korvane
