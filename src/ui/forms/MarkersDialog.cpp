// TMarkersDialog: the list's rows, and its clicks, Delete and renaming as the window's edits.
#include "ui/forms/MarkersDialog.h"

#include "model/Timecode.h"
#include "ui/forms/MainWindow.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/ControlMakers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane {

namespace {

// The item of (row, column), made where there is none yet; only names may be edited.
QTableWidgetItem* ItemAt(QTableWidget* table, int row, int column) {
  // A cell that was never filled has no item and gives null here, as in rows that setRowCount has
  // just added.
  QTableWidgetItem* item = table->item(row, column);
  if (item) return item;
  item = new QTableWidgetItem;
  // The flags are listed from nothing rather than added to Qt's defaults, which would make every
  // cell editable.
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (column == TMarkersDialog::NameColumn) flags |= Qt::ItemIsEditable;
  if (column != TMarkersDialog::NameColumn) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  item->setFlags(flags);
  // The table owns the item from here on. Flags and alignment are set before this, since changing
  // them on an item already in the table raises itemChanged each time.
  table->setItem(row, column, item);
  return item;
}

// Writes only a text that differs, so a refresh that changes one marker leaves the other cells
// alone, with no itemChanged or repaint for them.
void SetText(QTableWidget* table, int row, int column, const QString& text) {
  QTableWidgetItem* item = ItemAt(table, row, column);
  if (item->text() != text) item->setText(text);
}

} // namespace

// The main window is the Qt parent as well as Main, so it deletes the dialog with itself. The
// widgets made here get their parents from the constructor or the layout.
TMarkersDialog::TMarkersDialog(TMainWindow& main) : QDialog(&main), Main(main) {
  setObjectName(QStringLiteral("MarkersDialog"));
  setWindowTitle(QStringLiteral("Markers"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);

  // The three columns must match FrameColumn, TimecodeColumn and NameColumn; rows come only from
  // ShowMarkers.
  MarkerList = new QTableWidget(0, 3, this);
  MarkerList->setObjectName(QStringLiteral("MarkerList"));
  MarkerList->setAccessibleName(QStringLiteral("Markers"));
  MarkerList->setToolTip(QStringLiteral("Click a marker (or press Enter) to go to its frame; Delete removes it; "
                                        "double-click its name or press F2 to rename it"));
  MarkerList->setHorizontalHeaderLabels({QStringLiteral("Frame"), QStringLiteral("Timecode"), QStringLiteral("Name")});
  MarkerList->verticalHeader()->hide();
  MarkerList->verticalHeader()->setDefaultSectionSize(MarkerList->fontMetrics().height() + 6);
  MarkerList->horizontalHeader()->setSectionsClickable(false);
  MarkerList->horizontalHeader()->setHighlightSections(false);
  MarkerList->horizontalHeader()->setStretchLastSection(true);
  // Room for a two-hour clip's frame numbers and the widest timecode, and the captions.
  const QFontMetrics metrics = MarkerList->fontMetrics();
  MarkerList->setColumnWidth(FrameColumn, std::max(metrics.horizontalAdvance(QStringLiteral("0000000")) + 12,
                                                   MarkerList->horizontalHeader()->sectionSizeHint(FrameColumn)));
  MarkerList->setColumnWidth(TimecodeColumn, std::max(metrics.horizontalAdvance(QStringLiteral("00:00:00;00")) + 16,
                                                      MarkerList->horizontalHeader()->sectionSizeHint(TimecodeColumn)));
  MarkerList->setSelectionBehavior(QAbstractItemView::SelectRows);
  MarkerList->setSelectionMode(QAbstractItemView::SingleSelection);
  // A single click is left for going to the frame, and typing a letter does not start an edit.
  MarkerList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  MarkerList->setWordWrap(false);
  // The filter lets the dialog see the list's keys before the list handles them.
  MarkerList->installEventFilter(this);
  connect(MarkerList, &QTableWidget::cellClicked, this, Guarded([this](int row, int) { RowClicked(row); }));
  // itemChanged comes for changes made by code as well as by the user; NameEdited tells them apart
  // by Filling.
  connect(MarkerList, &QTableWidget::itemChanged, this,
          Guarded([this](QTableWidgetItem* item) { NameEdited(item); }));
  layout->addWidget(MarkerList, 1);

  EmptyLabel = new QLabel(QStringLiteral("No markers yet: press M while the clip plays or is stepped."), this);
  EmptyLabel->setObjectName(QStringLiteral("EmptyLabel"));
  EmptyLabel->setAccessibleName(EmptyLabel->text());
  EmptyLabel->setToolTip(QStringLiteral("How to add a marker"));
  EmptyLabel->setWordWrap(true);
  layout->addWidget(EmptyLabel);

  auto* buttons = new QHBoxLayout;
  RemoveButton = MakeFlatButton(this, QStringLiteral("RemoveButton"), QStringLiteral("Remove"), {});
  RemoveButton->setToolTip(QStringLiteral("Remove the marker chosen in the list (Delete)"));
  CloseButton = MakeFlatButton(this, QStringLiteral("CloseButton"), QStringLiteral("Close"), {});
  CloseButton->setToolTip(QStringLiteral("Hide the list; the markers stay"));
  for (QToolButton* button : {RemoveButton, CloseButton}) button->setMinimumSize(65, 22);
  buttons->addWidget(RemoveButton);
  buttons->addStretch(1);
  buttons->addWidget(CloseButton);
  layout->addLayout(buttons);
  OnClick(RemoveButton, this, &TMarkersDialog::RemoveClicked);
  // Hidden rather than destroyed, so the rows and the current row are still there when it is shown
  // again.
  connect(CloseButton, &QToolButton::clicked, this, &QDialog::hide);

  // The 180 pixels beyond the two measured columns are left for the name column and the margins;
  // with columns of 70 and 100 the sum is 350, so the 360 wins.
  resize(std::max(360, MarkerList->columnWidth(FrameColumn) + MarkerList->columnWidth(TimecodeColumn) + 180), 300);
}

void TMarkersDialog::ShowMarkers(const std::vector<TMarker>& markers, std::optional<TFrameRate> rate) {
  // Each text or tooltip set below can raise itemChanged, which would otherwise come back as a
  // rename from NameEdited.
  Filling = true;
  const int rows = static_cast<int>(markers.size());
  // Rows are added or dropped at the end and the texts then move up: with markers A, B, C and B
  // removed, row 1 is rewritten to show C and row 2 goes.
  MarkerList->setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    const TMarker& m = markers[static_cast<size_t>(row)];
    SetText(MarkerList, row, FrameColumn, QString::number(m.Frame));
    SetText(MarkerList, row, TimecodeColumn, rate ? QString::fromStdString(TimecodeText(m.Frame, *rate)) : QString());
    const QString name = QString::fromStdString(m.Name);
    SetText(MarkerList, row, NameColumn, name);
    // The item is sure to exist, as SetText has just made it if it was missing.
    MarkerList->item(row, NameColumn)->setToolTip(name);  // whole, where the column cuts it
  }
  Filling = false;
  EmptyLabel->setVisible(rows == 0);
  RemoveButton->setEnabled(rows > 0);
}

// Takes the frame from the document rather than from the row's text. Clicks and Enter both come
// here, and a row out of range, such as the -1 of a list without a current row, does nothing.
void TMarkersDialog::RowClicked(int row) {
  const std::vector<TMarker>& markers = Main.Document.Project().Markers;
  if (row < 0 || row >= static_cast<int>(markers.size())) return;
  Main.JumpToFrame(markers[static_cast<size_t>(row)].Frame);
}

void TMarkersDialog::RemoveClicked() {
  const int row = MarkerList->currentRow();
  // With no current row currentRow gives -1, which the cast would turn into a huge index.
  if (row >= 0) Main.Document.RemoveMarker(static_cast<size_t>(row), this);
}

// A refused name (an empty one) puts the marker's name back in the row before it is said.
void TMarkersDialog::NameEdited(QTableWidgetItem* item) {
  // Frame and timecode cells are not editable, so a change there is no rename either.
  if (Filling || item->column() != NameColumn) return;
  try {
    // The row serves as the marker's index, which holds as long as the rows follow the document's
    // order.
    Main.Document.RenameMarker(static_cast<size_t>(item->row()), item->text().toStdString(), this);
  } catch (...) {
    // The refused text is still in the cell, so the rows are written again from the markers. The
    // exception then goes on to the Guarded wrapper of the connection.
    Main.ShowMarkers();
    throw;
  }
}

// Delete on the list removes the current marker, Enter goes to it; in a name being edited (its
// own editor has the keys then) they edit the name.
bool TMarkersDialog::eventFilter(QObject* watched, QEvent* event) {
  // F2 and Delete are the list's own while it has the focus, whatever the main window binds them to.
  if (watched == MarkerList && event->type() == QEvent::ShortcutOverride) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_F2 || key == Qt::Key_Delete) {
      // Accepting the override makes Qt send the key as an ordinary KeyPress instead of firing a
      // shortcut: F2 then starts the list's own edit, and Delete reaches the branch below.
      event->accept();
      return true;
    }
  }
  if (watched == MarkerList && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Delete) {
      // No Guarded connection stands around an event filter, so the call is wrapped here; an
      // exception must not pass through Qt's event handling.
      RunGuarded([this] { RemoveClicked(); });
      return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {  // as a click on the current row
      RunGuarded([this] { RowClicked(MarkerList->currentRow()); });
      // Taken as handled, so that Enter does not go on to the list or to the dialog's own use of
      // the key.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

} // namespace korvane
