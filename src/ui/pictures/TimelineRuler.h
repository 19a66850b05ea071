// TTimelineRuler: the strip of time above the timeline's layers: timecode or frame numbers, markers, the playhead.
#pragma once

#include "model/Numbers.h"
#include "ui/pictures/TimelineView.h"

#include <QColor>
#include <QFontMetrics>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace korvane {

// A marker as the ruler draws it; where markers are kept and edited is not the ruler's business.
struct TTimelineMarker {
  int32_t Frame = 0;
  QString Name;
  QColor Colour;
};

// One tick of the ruler: its frame, its x in the timeline's pixels, and a label on major ticks.
struct TRulerTick {
  int64_t Frame = 0;
  double X = 0;
  bool Major = false;
  QString Label;  // empty on minor ticks
};

// The ticks of the ruler over pixels left..right of the geometry's columns: labelled ticks as far
// apart as a label needs (its width in metrics plus a gap), so that labels never meet, at tidy
// steps of the time shown (frames, seconds, minutes, hours of timecode at rate; or frame numbers),
// and unlabelled ticks between them where they stay at least 5 pixels apart.
std::vector<TRulerTick> RulerTicks(const TTimelineGeometry& geometry, TFrameRate rate, bool asFrames,
                                   const QFontMetrics& metrics, double left, double right);
// Frame as the ruler and the drag label write it: its timecode at rate, or its number.
QString RulerText(int64_t frame, TFrameRate rate, bool asFrames);
// Pixels kept clear between two labels.
constexpr int RulerLabelGap = 8;

// Draws the ruler over the same columns as the timeline picture below it (the frame slider's
// layout), and turns a click or drag on it into frames to go to, and a marker's double-click or
// drag into requests. Holds view state only. User-interface thread.
class TTimelineRuler : public QWidget {
  Q_OBJECT
public:
  explicit TTimelineRuler(QWidget* parent = nullptr);

  void SetLayout(const TTimelineLayout& layout);
  void SetRate(TFrameRate rate);
  void SetShowFrames(bool asFrames);
  bool ShowsFrames() const { return AsFrames; }
  TFrameRate Rate() const { return ClipRate; }
  void SetMarkers(std::vector<TTimelineMarker> markers);
  const std::vector<TTimelineMarker>& Markers() const { return Marks; }
  TTimelineGeometry Geometry() const;
  // The ticks of the part left..right (pixels) as painted.
  std::vector<TRulerTick> Ticks(double left, double right) const;
  // The marker whose flag is under x, or -1.
  int MarkerAt(double x) const;
  QSize sizeHint() const override;

signals:
  void FrameRequested(int32_t frame);
  // A marker's flag was double-clicked (to rename it), or dragged to another frame.
  void MarkerRenameRequested(int index);
  void MarkerMoveRequested(int index, int32_t frame);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
  TTimelineLayout Layout;
  TFrameRate ClipRate{25, 1};
  bool AsFrames = false;
  std::vector<TTimelineMarker> Marks;
  int DraggedMarker = -1;
  int32_t DraggedFrom = 0;
  int32_t DraggedTo = 0;
  bool Scrubbing = false;
};

} // namespace korvane
