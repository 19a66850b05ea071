// TTimelineRuler: choosing the ticks for the zoom, painting them, and the mouse on the ruler.
#include "ui/pictures/TimelineRuler.h"

#include "model/Timecode.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Turns a layout, a clip rate and markers into ticks, flags and a playhead, and turns mouse input
// on them into signals. RulerTicks picks a major and a minor step from the list in Steps, then
// walks nominal labels and converts each to a frame. The setters store what is shown and schedule
// repaints; painting and hit testing both go through Geometry, so flags and clicks agree. A left
// press starts either a marker drag or a scrub, and release ends it.
constexpr int MinorTickSpacing = 5;
constexpr int MarkerHalfWidth = 5;

// The tidy steps of the time shown, in labels counted at the rate (nominal frames: in drop-frame
// the labels skipped at the minutes are counted too), smallest first.
std::vector<int64_t> Steps(TFrameRate rate, bool asFrames) {
  // The list must ascend, because RulerTicks takes the first step that is wide enough as the
  // smallest one.
  std::vector<int64_t> steps;
  if (asFrames) {
    for (int64_t power = 1; power <= int64_t{1} << 50; power *= 10)
      for (const int64_t m : {1, 2, 5}) steps.push_back(m * power);
    return steps;
  }
  const int64_t base = TimecodeCountOf(rate).Base;
  for (int64_t d = 1; d < base; ++d)
    if (base % d == 0) steps.push_back(d);  // labels that repeat the same frames every second
  for (const int64_t s : {1, 2, 5, 10, 15, 30}) steps.push_back(s * base);
  for (const int64_t m : {1, 2, 5, 10, 15, 30}) steps.push_back(m * 60 * base);
  for (int64_t h = 1; h <= int64_t{1} << 30; h *= 2) steps.push_back(h * 3600 * base);
  return steps;
}

// At least the frames between two labels `step` apart: drop-frame leaves out labels, not frames.
double FramesOfStep(int64_t step, const TTimecodeCount& count) {
  // With base 30 and 2 labels dropped a minute, a step of 1800 labels counts as 1798 frames.
  const double minute = 60.0 * count.Base;
  return count.DropPerMinute > 0 ? step * (minute - count.DropPerMinute) / minute : step;
}

// The frame that shows nominal label n, or the first label after it where drop-frame skips n.
int64_t FrameOfNominal(int64_t n, const TTimecodeCount& count) {
  if (count.DropPerMinute == 0) return n;
  const int64_t minute = 60 * count.Base;
  const int64_t m = n / minute;
  int64_t rest = n % minute;
  // At base 30 with 2 dropped, label 1800 is a skipped number in minute 1, so rest becomes 2 and
  // the result is 1800 + 2 - 2 = frame 1800. Labels 1801 and 1802 give the same frame, which is
  // why RulerTicks checks for repeats.
  if (m % 10 != 0 && rest < count.DropPerMinute) rest = count.DropPerMinute;
  // m - m / 10 counts the minutes that have dropped labels so far, since every tenth minute keeps
  // its own.
  return m * minute + rest - count.DropPerMinute * (m - m / 10);
}

// The nominal label of frame f (the inverse of FrameOfNominal on the labels that exist).
int64_t NominalOfFrame(int64_t f, const TTimecodeCount& count) {
  const int64_t drop = count.DropPerMinute;
  if (drop == 0) return f;
  const int64_t tenMinutes = 600 * count.Base - 9 * drop;
  const int64_t tens = f / tenMinutes, rest = f % tenMinutes;
  // The first minute of each ten is longer than the others by the drop, so taking the drop off
  // first lets one division count the minutes. At base 30 with 2 dropped, frame 1799 gives 1797 /
  // 1798 = 0 and keeps its number; frame 1800 gives 1 and becomes label 1802.
  const int64_t minutesIn = rest > drop ? (rest - drop) / (60 * count.Base - drop) : 0;
  return f + 9 * drop * tens + drop * minutesIn;
}

// Measures the last frame's label and lets it stand for all, as no earlier frame has more digits.
int LabelWidth(const TTimelineGeometry& geometry, TFrameRate rate, bool asFrames, const QFontMetrics& metrics) {
  const int64_t last = std::max<int64_t>(geometry.Layout.Maximum, 0);
  return metrics.horizontalAdvance(RulerText(last, rate, asFrames)) + 1;
}

} // namespace

QString RulerText(int64_t frame, TFrameRate rate, bool asFrames) {
  return asFrames ? QString::number(frame) : QString::fromStdString(TimecodeText(frame, rate));
}

std::vector<TRulerTick> RulerTicks(const TTimelineGeometry& geometry, TFrameRate rate, bool asFrames,
                                   const QFontMetrics& metrics, double left, double right) {
  std::vector<TRulerTick> ticks;
  const double frameWidth = geometry.FrameWidth();
  const int32_t maximum = geometry.Layout.Maximum;
  if (frameWidth <= 0 || rate.Num <= 0 || rate.Den <= 0) return ticks;
  const TTimecodeCount count = asFrames ? TTimecodeCount{1, 0} : TimecodeCountOf(rate);
  const std::vector<int64_t> steps = Steps(rate, asFrames);
  const double need = LabelWidth(geometry, rate, asFrames, metrics) + RulerLabelGap;
  int64_t major = steps.back();
  for (const int64_t step : steps)
    if (FramesOfStep(step, count) * frameWidth >= need) {
      major = step;
      break;
    }
  // The minor step must divide the major one, or the walk would miss labelled ticks. At base 25, 2
  // pixels a frame and a need of 70, major is 50 labels (100 pixels); step 1 is too tight at 2
  // pixels, so step 5 at 10 pixels becomes minor. If none fits, minor stays equal to major and no
  // unlabelled ticks appear.
  int64_t minor = major;
  for (const int64_t step : steps) {
    if (step >= major) break;
    if (major % step == 0 && FramesOfStep(step, count) * frameWidth >= MinorTickSpacing) {
      minor = step;
      break;
    }
  }
  const int64_t firstFrame = geometry.FrameAt(std::max(left, 0.0));
  // The walk starts on a multiple of major, which is also a multiple of minor, so both kinds of
  // tick stay in phase. The start may lie left of the range, where its label can still reach in.
  int64_t n = NominalOfFrame(firstFrame, count) / major * major;
  int64_t previous = -1;
  for (;; n += minor) {
    const int64_t frame = FrameOfNominal(n, count);
    if (frame > maximum) break;
    const double x = geometry.ColumnX(frame);
    if (x > right) break;
    // Labels that drop-frame skips land on a frame already ticked. The first one wins, so a major
    // label such as 1800 is not lost to 1802.
    if (frame == previous) continue;
    previous = frame;
    if (x + need < left) continue;
    TRulerTick tick{frame, x, n % major == 0, {}};
    // The text comes from the frame, not from n, which may be a label that drop-frame skips.
    if (tick.Major) tick.Label = RulerText(frame, rate, asFrames);
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

TTimelineRuler::TTimelineRuler(QWidget* parent) : QWidget(parent) {
  // Qt does not clear the background of an opaque widget, so paintEvent has to fill its whole
  // area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setToolTip(QStringLiteral("Click or drag to go to a frame"));
  setMouseTracking(false);
}

QSize TTimelineRuler::sizeHint() const { return {200, fontMetrics().height() + 8}; }

void TTimelineRuler::SetLayout(const TTimelineLayout& layout) {
  if (layout.SliderWidth == Layout.SliderWidth && layout.Maximum == Layout.Maximum) {
    // Only the playhead moved: its old and new places are painted again.
    const TTimelineGeometry before = Geometry();
    Layout = layout;
    for (const int32_t at : {before.Layout.Position, layout.Position}) {
      // The strip covers x - 6 to x + 6. The playhead is drawn at the rounded column, up to one
      // pixel right of this floor, and its head reaches 5 further, which ends exactly at x + 6.
      const int x = static_cast<int>(std::floor(before.ColumnX(at)));
      update(QRect(x - 6, 0, 13, height()));
    }
    return;
  }
  Layout = layout;
  update();
}

void TTimelineRuler::SetRate(TFrameRate rate) {
  if (rate == ClipRate) return;
  ClipRate = rate;
  update();
}

void TTimelineRuler::SetShowFrames(bool asFrames) {
  AsFrames = asFrames;
  update();
}

void TTimelineRuler::SetMarkers(std::vector<TTimelineMarker> markers) {
  Marks = std::move(markers);
  update();
}

TTimelineGeometry TTimelineRuler::Geometry() const { return {Layout, size(), devicePixelRatioF()}; }

std::vector<TRulerTick> TTimelineRuler::Ticks(double left, double right) const {
  return RulerTicks(Geometry(), ClipRate, AsFrames, fontMetrics(), left, right);
}

int TTimelineRuler::MarkerAt(double x) const {
  const TTimelineGeometry geometry = Geometry();
  // Later markers are painted over earlier ones, so the search runs backwards and finds the flag
  // on top.
  for (int i = static_cast<int>(Marks.size()) - 1; i >= 0; --i)
    if (std::abs(geometry.ColumnX(Marks[static_cast<size_t>(i)].Frame) - x) <= MarkerHalfWidth) return i;
  return -1;
}

void TTimelineRuler::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect area = event->rect();
  const QPalette& pal = palette();
  p.fillRect(area, pal.color(QPalette::Window));
  p.setPen(pal.color(QPalette::Mid));
  p.drawLine(area.left(), height() - 1, area.right(), height() - 1);
  const TTimelineGeometry geometry = Geometry();
  if (geometry.FrameWidth() <= 0) return;
  const int textHeight = fontMetrics().height();
  // The markers' names first, so that a tick's label they would cut is left out rather than
  // shown in part beside a chip.
  struct TNamedMark {
    double X;
    QColor Colour;
    QString Name;
    QRectF Chip;
  };
  std::vector<TNamedMark> shown;
  for (const TTimelineMarker& marker : Marks) {
    const double x = RoundTiesEven(geometry.ColumnX(marker.Frame)) + 0.5;
    if (x < area.left() - 200 || x > area.right() + MarkerHalfWidth) continue;
    double room = width() - x;
    // Markers need not be sorted, so all are searched for the nearest later one.
    for (const TTimelineMarker& other : Marks)
      if (other.Frame > marker.Frame) room = std::min(room, geometry.ColumnX(other.Frame) - x);
    // The 14 pixels are 6 from the marker to the chip, 6 of padding and 2 to spare: with 60 pixels
    // of room the name gets at most 46 and the chip ends 58 from the marker.
    const QString name = fontMetrics().elidedText(marker.Name, Qt::ElideRight, static_cast<int>(room) - 14);
    const QRectF chip = name.isEmpty() ? QRectF()
                                       : QRectF(x + MarkerHalfWidth + 1, 1, fontMetrics().horizontalAdvance(name) + 6,
                                                height() - 3);
    shown.push_back({x, marker.Colour.isValid() ? marker.Colour : QColor(230, 120, 0), name, chip});
  }
  p.setPen(pal.color(QPalette::WindowText));
  for (const TRulerTick& tick : Ticks(area.left() - 1, area.right() + 1)) {
    const int x = static_cast<int>(RoundTiesEven(tick.X));
    p.drawLine(x, tick.Major ? 1 : height() - 5, x, height() - 1);
    if (!tick.Major) continue;
    const QRectF label(x + 3, 1, fontMetrics().horizontalAdvance(tick.Label), textHeight);
    bool covered = false;
    for (const TNamedMark& mark : shown) covered = covered || (!mark.Chip.isNull() && mark.Chip.intersects(label));
    if (!covered) p.drawText(QPoint(x + 3, 1 + fontMetrics().ascent()), tick.Label);
  }
  // Markers: a flag in their colour, named where there is room before the next.
  p.setRenderHint(QPainter::Antialiasing, true);
  for (const TNamedMark& mark : shown) {
    const double x = mark.X;
    const QColor colour = mark.Colour;
    const double top = textHeight * 0.5;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({QPointF(x - MarkerHalfWidth, top), QPointF(x + MarkerHalfWidth, top),
                             QPointF(x + MarkerHalfWidth, height() - 5), QPointF(x, height() - 1),
                             QPointF(x - MarkerHalfWidth, height() - 5)}));
    const QString& name = mark.Name;
    if (!name.isEmpty()) {
      // On a chip of its own, over the ticks.
      const QRectF& chip = mark.Chip;
      p.setPen(colour);
      p.setBrush(QColor(255, 255, 240));
      p.drawRect(chip.adjusted(0.5, 0.5, -0.5, -0.5));
      p.setPen(colour.darker(160));
      p.drawText(chip, Qt::AlignCenter, name);
    }
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  // The playhead, which the layers' line continues below.
  const int playX = static_cast<int>(RoundTiesEven(geometry.ColumnX(Layout.Position)));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 0, 0));
  p.drawPolygon(QPolygon({QPoint(playX - 4, height() - 7), QPoint(playX + 5, height() - 7), QPoint(playX, height() - 1)}));
  p.fillRect(QRect(playX, 0, 1, height()), QColor(200, 0, 0));
}

void TTimelineRuler::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || Layout.Maximum <= 0) return QWidget::mousePressEvent(event);
  const double x = event->position().x();
  DraggedMarker = MarkerAt(x);
  if (DraggedMarker >= 0) {
    DraggedTo = DraggedFrom = Marks[static_cast<size_t>(DraggedMarker)].Frame;
    return;
  }
  Scrubbing = true;
  emit FrameRequested(Geometry().FrameAt(x));
}

void TTimelineRuler::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  const int32_t frame = Geometry().FrameAt(event->position().x());
  if (DraggedMarker >= 0) {
    DraggedTo = frame;
    Marks[static_cast<size_t>(DraggedMarker)].Frame = frame;  // drawn where it goes until the owner answers
    update();
  } else if (Scrubbing) {
    emit FrameRequested(frame);
  }
}

void TTimelineRuler::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  Scrubbing = false;
  const int index = DraggedMarker;
  // The drag ends before the signal goes out, so a slot called directly finds the ruler idle.
  // Dragging back to the starting frame sends nothing.
  DraggedMarker = -1;
  if (index >= 0 && DraggedTo != DraggedFrom) emit MarkerMoveRequested(index, DraggedTo);
}

void TTimelineRuler::mouseDoubleClickEvent(QMouseEvent* event) {
  const int index = event->button() == Qt::LeftButton ? MarkerAt(event->position().x()) : -1;
  if (index < 0) return QWidget::mouseDoubleClickEvent(event);
  // A release still follows the double-click, and it must not be taken for the end of a marker
  // drag.
  DraggedMarker = -1;
  emit MarkerRenameRequested(index);
}

} // namespace korvane
