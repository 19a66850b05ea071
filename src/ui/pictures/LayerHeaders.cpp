// TLayerHeaders: painting the layer headers and keeping them in step with the play switches.
#include "ui/pictures/LayerHeaders.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>

namespace korvane {

namespace {
// Draws one checkable button per layer and ties it both ways to the shared play switches. A click
// toggles the button, whose signal writes to PlaySwitches; a change reported by PlaySwitches comes
// back through ShowSwitches, which sets the buttons with their signals blocked. SetRows places the
// buttons and picks their font, and has to be called again whenever the rows or this widget's
// width change.
constexpr int MostFontPixels = 13;
}

TLayerSwitch::TLayerSwitch(int layer, QWidget* parent) : QAbstractButton(parent), Layer(layer) {
  // Layers count from 0 in code and from 1 on screen: layer 9 reads "10".
  const QString n = QString::number(layer + 1);
  setObjectName(QStringLiteral("Layer%1PlaySwitch").arg(n));
  setAccessibleName(QStringLiteral("Layer %1 play").arg(n));
  setToolTip(QStringLiteral("Layer %1: heard in playback while lit; click to switch").arg(n));
  setText(n);
  setCheckable(true);
  setChecked(true);
  // A click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
}

QSize TLayerSwitch::sizeHint() const {
  // The 14 pixels hold the text's inset of 2, the largest dot of 9 and the 3 to its right.
  return {fontMetrics().horizontalAdvance(QStringLiteral("10")) + 14, fontMetrics().height()};
}

void TLayerSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect box = rect();
  const QPalette& pal = palette();
  p.fillRect(box, isChecked() ? pal.color(QPalette::Base) : pal.color(QPalette::Window).darker(112));
  p.setPen(pal.color(QPalette::Mid));
  p.drawLine(box.bottomLeft(), box.bottomRight());
  p.setPen(isChecked() ? pal.color(QPalette::WindowText) : pal.color(QPalette::Disabled, QPalette::WindowText));
  p.drawText(box.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
  // The switch: a lit dot while heard, a hollow ring while left out.
  const int d = std::clamp(box.height() - 4, 3, 9);
  // A row 10 pixels high gives a dot of 6, 2 below the top; from 13 up it stays at 9.
  const QRect dot(box.right() - d - 2, box.top() + (box.height() - d) / 2, d, d);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(isChecked() ? QColor(0, 140, 0) : pal.color(QPalette::Dark), 1));
  p.setBrush(isChecked() ? QColor(40, 190, 40) : QColor(Qt::transparent));
  p.drawEllipse(QRectF(dot).adjusted(0.5, 0.5, -0.5, -0.5));
}

TLayerHeaders::TLayerHeaders(TLayerPlaySwitches& switches, QWidget* parent) : QWidget(parent), PlaySwitches(switches) {
  setObjectName(QStringLiteral("LayerHeaders"));
  setAccessibleName(QStringLiteral("Layers"));
  setToolTip(QStringLiteral("The layers: each one's number and whether playback hears it"));
  for (int layer = 0; layer < LayerCount; ++layer) {
    auto* button = new TLayerSwitch(layer, this);
    Switches[static_cast<size_t>(layer)] = button;
    connect(button, &QAbstractButton::toggled, this, [this, layer](bool on) { PlaySwitches.Set(layer, on); });
  }
  PlaySwitches.AddObserver([this] { ShowSwitches(); });
  // Comes after the loop because SetRows uses every button.
  SetRows(0, 10);
}

// As wide as "10" in the largest font SetRows gives the numbers, with the switch beside it.
QSize TLayerHeaders::sizeHint() const {
  QFont font = QWidget::font();
  font.setPixelSize(MostFontPixels);
  return {QFontMetrics(font).horizontalAdvance(QStringLiteral("10")) + 16, 100};
}

void TLayerHeaders::SetRows(int top, int rowHeight) {
  // The numbers in the largest font the rows hold, as the timeline's own text.
  QFont font = QWidget::font();
  int size = MostFontPixels;
  for (; size > 6; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).height() + 2 <= rowHeight) break;
  }
  // Needed when no size from 13 down to 7 fits: the loop then ends at 6 without having set it, and
  // 6 is used even if too tall.
  font.setPixelSize(size);
  for (int layer = 0; layer < LayerCount; ++layer) {
    TLayerSwitch* button = Switches[static_cast<size_t>(layer)];
    button->setFont(font);
    button->setGeometry(0, top + layer * rowHeight, width(), rowHeight);
  }
}

void TLayerHeaders::ShowSwitches() {
  for (int layer = 0; layer < LayerCount; ++layer) {
    TLayerSwitch* button = Switches[static_cast<size_t>(layer)];
    // Without this, setChecked would emit toggled and write the value straight back to
    // PlaySwitches. The button still repaints.
    const QSignalBlocker quiet(button);
    button->setChecked(PlaySwitches.On(layer));
  }
}

} // namespace korvane
