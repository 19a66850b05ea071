// TLoudnessReportDialog: the loudness and clipping report of the mix, each clipped stretch a click away from its frame.
#pragma once

#include "audio/Loudness.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QTableWidget;

namespace korvane {

// Shows a report: the four figures, the distance from the chosen target, and the clipped
// stretches; a click on a stretch (or Enter, or "Go to frame") asks goToFrame for its
// first frame, the way the timeline asks for a frame. Holds a copy of the report, nothing of the
// project. User-interface thread only.
class TLoudnessReportDialog : public QDialog {
public:
  TLoudnessReportDialog(QWidget* parent, const TLoudnessReport& report, std::function<void(int32_t)> goToFrame);

  // The stretch rows' first frames, as the table shows them.
  QTableWidget& Stretches() const { return *StretchTable; }
  void GoToStretch(int row);

private:
  void ShowDistance();

  TLoudnessReport Report;
  std::function<void(int32_t)> GoToFrame;
  QComboBox* TargetBox = nullptr;
  QLabel* DistanceLabel = nullptr;
  QTableWidget* StretchTable = nullptr;
};

// Shows the report modelessly beside the main window; the dialog deletes itself when closed.
void ShowLoudnessReport(QWidget* parent, const TLoudnessReport& report, std::function<void(int32_t)> goToFrame);

} // namespace korvane
