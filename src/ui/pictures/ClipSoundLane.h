// TClipSoundLane: the clip's own sound drawn as a waveform under the timeline's ten layers, frame for frame with its columns.
#pragma once

#include "audio/ClipSound.h"
#include "ui/pictures/TimelineView.h"

#include <QPainter>
#include <QWidget>

#include <memory>

namespace korvane {

// The lane's colours: the background, the middle line and the waveform.
const QColor ClipSoundLaneBackground(236, 240, 244);
const QColor ClipSoundLaneMiddle(200, 206, 214);
const QColor ClipSoundLaneWave(52, 84, 136);

// Paints the part `area` of a lane of `size` pixels: each pixel column shows the span between the
// lowest and the highest sample of the clip sound heard over that column's share of the timeline's
// frames (frame i's column starting at geometry.ColumnX(i), frame i at the clip's own rate), so
// that a sound on a frame's picture is drawn in that frame's column. Columns of silence show the
// middle line only; the current frame's column is marked by inverting it.
void PaintClipSoundLane(QPainter& painter, const QRect& area, QSize size, const TTimelineGeometry& geometry,
                        const TClipSound& sound);

// The lane widget, laid under the timeline widget by the window, as wide as it is, so that the two
// scroll together. It keeps nothing but the sound shown and the timeline's geometry. User-interface
// thread.
class TClipSoundLane : public QWidget {
  Q_OBJECT
public:
  explicit TClipSoundLane(QWidget* parent = nullptr);
  void SetSound(std::shared_ptr<const TClipSound> sound);
  bool HasSound() const { return Sound && Sound->Frames() > 0; }
  // The timeline's columns and current frame: the lane follows them.
  void SetTimeline(const TTimelineGeometry& geometry);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::shared_ptr<const TClipSound> Sound;
  TTimelineGeometry Geometry;
};

} // namespace korvane
