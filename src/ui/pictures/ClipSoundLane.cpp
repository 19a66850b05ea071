// The clip sound lane: peaks per pixel column over the timeline's frames, from the sound's block peaks or its samples.
#include "ui/pictures/ClipSoundLane.h"

#include <QPaintEvent>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// The lowest and highest sample of frames [first, end) of the sound: from the blocks' peaks where
// the span holds whole blocks, else from the samples.
TClipSoundPeak PeakOf(const TClipSound& sound, uint64_t first, uint64_t end) {
  TClipSoundPeak peak;
  end = std::min(end, sound.Frames());
  if (first >= end) return peak;
  if (end - first >= ClipSoundPeakFrames) {
    const std::vector<TClipSoundPeak>& blocks = sound.Peaks();
    for (uint64_t b = first / ClipSoundPeakFrames; b <= (end - 1) / ClipSoundPeakFrames && b < blocks.size(); ++b) {
      peak.Low = std::min(peak.Low, blocks[b].Low);
      peak.High = std::max(peak.High, blocks[b].High);
    }
    return peak;
  }
  const int16_t* samples = sound.Samples();
  for (uint64_t i = 2 * first; i < 2 * end; ++i) {
    peak.Low = std::min(peak.Low, samples[i]);
    peak.High = std::max(peak.High, samples[i]);
  }
  return peak;
}

} // namespace

void PaintClipSoundLane(QPainter& painter, const QRect& area, QSize size, const TTimelineGeometry& geometry,
                        const TClipSound& sound) {
  painter.fillRect(area, ClipSoundLaneBackground);
  const int middle = size.height() / 2;
  painter.fillRect(QRect(area.left(), middle, area.width(), 1), ClipSoundLaneMiddle);
  const double frameWidth = geometry.FrameWidth();
  if (frameWidth <= 0 || sound.Frames() == 0) return;
  const TFrameRate rate = sound.ClipRate();
  const double samplesPerFrame = 44100.0 * static_cast<double>(rate.Den) / static_cast<double>(rate.Num);
  // As the Sound editor draws sounds: half of full scale reaches the edge, so that speech shows.
  const double half = std::max(1, size.height() / 2 - 1);
  // Pixel x shows what lies from its left edge to its right, x - 0.5 to x + 0.5 unrounded, as the
  // timeline's columns start at their rounded edges.
  auto sampleAt = [&](int x) {
    const double at = std::floor((x - 0.5 - 12) / frameWidth * samplesPerFrame);
    return at <= 0 ? uint64_t{0} : static_cast<uint64_t>(std::min(at, 9.0e18));
  };
  auto rowOf = [&](int value) {
    return std::clamp(middle - static_cast<int>(RoundTiesEven(value * half / 16384.0)), 0, size.height() - 1);
  };
  painter.setPen(ClipSoundLaneWave);
  for (int x = std::max(area.left(), 12); x <= area.right(); ++x) {
    const TClipSoundPeak peak = PeakOf(sound, sampleAt(x), sampleAt(x + 1));
    if (peak.Low == 0 && peak.High == 0) continue;
    painter.drawLine(x, rowOf(peak.High), x, rowOf(peak.Low));
  }
  // The current frame, as the timeline marks it: inverted, without antialiasing.
  const int line = static_cast<int>(RoundTiesEven(geometry.ColumnX(geometry.Layout.Position)));
  if (line >= area.left() && line <= area.right()) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.fillRect(QRect(line, 0, 1, size.height()), Qt::black);
    painter.restore();
  }
}

TClipSoundLane::TClipSoundLane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ClipSoundLane"));
  setAccessibleName(QStringLiteral("Clip sound"));
  setToolTip(QStringLiteral("The clip's own sound, frame for frame under the timeline"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TClipSoundLane::SetSound(std::shared_ptr<const TClipSound> sound) {
  Sound = std::move(sound);
  update();
}

void TClipSoundLane::SetTimeline(const TTimelineGeometry& geometry) {
  if (geometry.Layout.SliderWidth == Geometry.Layout.SliderWidth && geometry.Layout.Maximum == Geometry.Layout.Maximum &&
      geometry.Layout.Position != Geometry.Layout.Position) {
    // Only the current frame moved: the two columns of its line change.
    const int before = static_cast<int>(RoundTiesEven(Geometry.ColumnX(Geometry.Layout.Position)));
    Geometry = geometry;
    const int after = static_cast<int>(RoundTiesEven(Geometry.ColumnX(Geometry.Layout.Position)));
    update(QRect(before - 1, 0, 3, height()));
    update(QRect(after - 1, 0, 3, height()));
    return;
  }
  Geometry = geometry;
  update();
}

void TClipSoundLane::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!Sound) {
    painter.fillRect(event->rect(), ClipSoundLaneBackground);
    return;
  }
  PaintClipSoundLane(painter, event->rect(), size(), Geometry, *Sound);
}

} // namespace korvane
