// TLayerHeaders: the column left of the timeline's rows: each layer's number and its "play" switch.
#pragma once

#include "ui/shell/LayerPlaySwitches.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>

namespace korvane {

// One layer's header: its number, and a switch that is lit while the layer is heard. Checkable;
// checked means "play". User-interface thread.
class TLayerSwitch : public QAbstractButton {
  Q_OBJECT
public:
  TLayerSwitch(int layer, QWidget* parent);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int Layer;
};

// The ten headers, laid beside the timeline's rows wherever those are (SetRows), showing the
// switches and setting them. User-interface thread.
class TLayerHeaders : public QWidget {
public:
  TLayerHeaders(TLayerPlaySwitches& switches, QWidget* parent = nullptr);
  // The rows' top and height in this widget's pixels.
  void SetRows(int top, int rowHeight);
  TLayerSwitch* Switch(int layer) const { return Switches.at(static_cast<size_t>(layer)); }
  QSize sizeHint() const override;

private:
  void ShowSwitches();

  TLayerPlaySwitches& PlaySwitches;
  std::array<TLayerSwitch*, LayerCount> Switches{};
};

} // namespace korvane
