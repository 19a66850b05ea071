// TMarkersDialog: the Markers list, one row a marker: its frame, timecode and name.
#pragma once

#include "model/Numbers.h"
#include "model/Project.h"

#include <QDialog>

#include <optional>
#include <vector>

class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

namespace korvane {

class TMainWindow;

// Lists the document's markers in their order, so that row i is marker i. A click on a row (or
// Enter) goes to its frame; Delete (or "Remove") removes the current row's marker; a name edited in place renames
// it. Modeless; holds no project data (the rows are texts the window hands over): edits are asked
// of the main window's document, and the list is redrawn from its notifications. User-interface
// thread only.
class TMarkersDialog : public QDialog {
public:
  explicit TMarkersDialog(TMainWindow& main);

  // Rewrites the rows in place, so that the current row stays where it was (Delete again takes
  // the next marker); rate nothing leaves the timecodes blank (a clip rate that is not a number).
  void ShowMarkers(const std::vector<TMarker>& markers, std::optional<TFrameRate> rate);

  void RowClicked(int row);
  void RemoveClicked();  // Delete, or "Remove"
  void NameEdited(QTableWidgetItem* item);

  static constexpr int FrameColumn = 0;
  static constexpr int TimecodeColumn = 1;
  static constexpr int NameColumn = 2;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TMainWindow& Main;
  QTableWidget* MarkerList = nullptr;
  QLabel* EmptyLabel = nullptr;
  QToolButton* RemoveButton = nullptr;
  QToolButton* CloseButton = nullptr;
  bool Filling = false;  // the rows are being written, not edited by the user
};

} // namespace korvane
