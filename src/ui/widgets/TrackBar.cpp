// TTrackBar: painting, mouse and keys of the editor's slider.
#include "ui/widgets/TrackBar.h"

#include "model/Numbers.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {
// Draws and operates a horizontal slider, while QSlider keeps the value, range and steps. ValueX
// turns a value into a pixel column and ValueAt turns a column back into a value; ticks, thumb,
// clicks and drags all rely on this pair, so a change to one needs the same change in the other. A
// drag lasts from a press on the thumb to the button's release, with Dragging set in between.
constexpr int EndMargin = 12;
constexpr int ThumbWidth = 11;
constexpr int ChannelTop = 8;
constexpr int MinTickSpacing = 4;
}

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setFocusPolicy(Qt::StrongFocus);
  setTracking(true);
}

void TTrackBar::SetThumbLength(int pixels) {
  ThumbLength = pixels;
  update();
}

// With a width of 224 and a range of 0 to 100, 200 pixels are left between the margins, so value
// 30 lies at 30 * 2 + 12 = 72. An empty range puts the thumb at the left margin.
int TTrackBar::ValueX(int v) const {
  const int range = maximum() - minimum();
  if (range <= 0) return EndMargin;
  const double scale = static_cast<double>(width() - 2 * EndMargin) / range;
  return static_cast<int>(RoundTiesEven((v - minimum()) * scale + EndMargin));
}

// Reverses ValueX: at width 224 and range 0 to 100, x = 72 gives 60 * 100 / 200 = 30. Columns in
// or beyond the margins are clamped to the ends of the range.
int TTrackBar::ValueAt(int x) const {
  const int range = maximum() - minimum();
  const int span = width() - 2 * EndMargin;
  if (range <= 0 || span <= 0) return minimum();
  const double v = static_cast<double>(x - EndMargin) * range / span;
  return std::clamp(minimum() + static_cast<int>(RoundTiesEven(v)), minimum(), maximum());
}

void TTrackBar::SetPositionQuietly(int v) {
  // No valueChanged goes out, so connected handlers do not run; signals return to their former
  // state when the method ends.
  const QSignalBlocker block(this);
  setValue(v);
  update();
}

QRect TTrackBar::ThumbRect() const {
  // The thumb is 11 wide, with five pixels on either side of the value's column.
  return {ValueX(value()) - ThumbWidth / 2, ChannelTop - (ThumbLength - 4) / 2 + 2, ThumbWidth, ThumbLength};
}

void TTrackBar::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QPalette& pal = palette();
  const int right = width() - EndMargin;
  const int channelY = ThumbRect().center().y() - 2;
  // The channel, sunken.
  p.setPen(pal.color(QPalette::Dark));
  p.drawLine(EndMargin - 4, channelY, right + 4, channelY);
  p.setPen(pal.color(QPalette::Light));
  p.drawLine(EndMargin - 4, channelY + 3, right + 4, channelY + 3);
  p.fillRect(EndMargin - 3, channelY + 1, right - EndMargin + 7, 2, pal.color(QPalette::Base));

  if (TicksShown) {
    // One tick per value where values lie at least MinTickSpacing apart; closer, ticks would
    // merge into a bar, and none are drawn (the timeline's ruler says where a frame is).
    p.setPen(pal.color(QPalette::WindowText));
    const int tickTop = ThumbRect().bottom() + 2;
    const int range = maximum() - minimum();
    const double scale = range > 0 ? static_cast<double>(width() - 2 * EndMargin) / range : 0;
    // At width 224 a range of 50 gives a scale of exactly 4 and shows ticks; a range of 51 falls
    // below it and shows none.
    if (range > 0 && right > EndMargin && scale >= MinTickSpacing) {
      // Only the exposed columns: zoomed in, the slider is many screens wide and one is seen.
      const QRect exposed = event->rect();
      // Starts one value early so that rounding cannot skip a tick at the left edge. The result
      // may lie outside the range, hence the clamp on the next line.
      const int64_t firstSeen = static_cast<int64_t>(std::floor((exposed.left() - EndMargin) / scale)) - 1;
      for (int v = static_cast<int>(std::clamp<int64_t>(firstSeen, minimum(), maximum())); v <= maximum(); ++v) {
        const int x = ValueX(v);
        // Columns never decrease as v grows, so nothing further right can be exposed.
        if (x > exposed.right()) break;
        p.drawLine(x, tickTop, x, tickTop + 3);
      }
    }
  }

  const QRect thumb = ThumbRect();
  p.fillRect(thumb, pal.color(hasFocus() ? QPalette::Highlight : QPalette::Button));
  p.setPen(pal.color(QPalette::Light));
  p.drawLine(thumb.topLeft(), thumb.topRight());
  p.drawLine(thumb.topLeft(), thumb.bottomLeft());
  p.setPen(pal.color(QPalette::Shadow));
  p.drawLine(thumb.topRight(), thumb.bottomRight());
  p.drawLine(thumb.bottomLeft(), thumb.bottomRight());
}

void TTrackBar::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  // Accepts one printable 8-bit character. Shift is allowed, so capitals get through, while Ctrl,
  // Alt and Meta combinations stay free for shortcuts.
  if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7F && text[0].unicode() <= 0xFF &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    emit CharacterTyped(static_cast<char>(text[0].unicode()));
    event->accept();
    return;
  }
  // As track bars go on the desktop the editor's users came from: Right, Down and Page Down move
  // forward, Left, Up and Page Up back (QSlider has Up and Page Up forward).
  if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    switch (event->key()) {
    case Qt::Key_Down: triggerAction(SliderSingleStepAdd); event->accept(); return;
    case Qt::Key_Up: triggerAction(SliderSingleStepSub); event->accept(); return;
    case Qt::Key_PageDown: triggerAction(SliderPageStepAdd); event->accept(); return;
    case Qt::Key_PageUp: triggerAction(SliderPageStepSub); event->accept(); return;
    default: break;
    }
  }
  // Left, Right, Home and End keep QSlider's own handling.
  QSlider::keyPressEvent(event);
}

void TTrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  setFocus(Qt::MouseFocusReason);
  const int x = static_cast<int>(event->position().x());
  // The thumb can be grabbed up to two pixels outside its edges. A press elsewhere moves one page
  // towards the pointer.
  if (ThumbRect().adjusted(-2, -2, 2, 2).contains(event->position().toPoint())) {
    Dragging = true;
    setSliderDown(true);
  } else {
    triggerAction(x < ValueX(value()) ? SliderPageStepSub : SliderPageStepAdd);
  }
  event->accept();
}

void TTrackBar::mouseMoveEvent(QMouseEvent* event) {
  if (!Dragging) return;
  // The value follows the pointer itself, so the thumb centres on it at the first move, wherever
  // it was grabbed.
  setValue(ValueAt(static_cast<int>(event->position().x())));
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  if (Dragging) {
    Dragging = false;
    setSliderDown(false);
  }
  event->accept();
}

} // namespace korvane
