// The timeline picture: one column per frame, one row per layer, each placement in its hotkey's colour.
#pragma once

#include "model/Numbers.h"
#include "model/Project.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

class TWavePeaks;

constexpr int HotkeyPaletteSize = 21;

// Palette entry n mod 21 (the non-negative remainder for a negative n).
QRgb HotkeyColour(int32_t n);

// What the picture is laid out against: the frame slider's width, maximum and position.
struct TTimelineLayout {
  int SliderWidth = 0;
  int Maximum = 0;
  int Position = 0;
};

// Left edge of frame i's column: i x (width - 24) / maximum + 12, rounded ties to even.
int TimelineColumnX(const TTimelineLayout& layout, int32_t i);

// Where things are on a picture of Size pixels drawn at Scale device pixels a pixel: the columns
// of the frame slider's geometry, and the ten layer rows sharing the height.
struct TTimelineGeometry {
  TTimelineLayout Layout;
  QSize Size;
  double Scale = 1;

  // Size.height() / 10, at least 1 pixel: 10 at the default height of 100.
  int RowHeight() const;
  // Frame i's left edge, unrounded, in pixels; and in device pixels, rounded ties to even.
  double ColumnX(int64_t i) const;
  int DeviceX(int64_t i) const;
  int DeviceY(int layer) const;
  // Pixels per frame (0 with no frame to lay out).
  double FrameWidth() const;
  // The frame whose column holds x: the last frame whose column starts at or before it, 0..Maximum.
  int32_t FrameAt(double x) const;
  // The layer whose row holds y, or -1 below the rows or above them.
  int LayerAt(double y) const;
  // Frames first..last of one layer's row, in pixels.
  QRectF BarRect(int64_t first, int64_t last, int layer) const;
};

// What the bars show of their sounds: the peaks, and the clip rate that turns frames into time
// (none while the box holds no rate: neither waves nor the parts of sounds outside their cells then).
struct TTimelineWaves {
  TWavePeaks* Peaks = nullptr;
  std::optional<TFrameRate> Rate;
  // Off where the layer headers beside the picture number the rows.
  bool LayerLabels = true;
};

// Where a placement's sound lies, in frames with their fractions: it begins where the export puts
// its first sample, the hotspot's sample frames before the placement's frame, and lasts its length.
struct TSoundSpan {
  double First = 0;
  double End = 0;
};
TSoundSpan SoundSpanOf(int32_t frame, const THotkey& hotkey, TFrameRate rate);

// Device pixels of a picture of `size` pixels drawn at `scale` device pixels a pixel, rounded up.
QSize DeviceSize(QSize size, double scale);

// Paints the part `area` of the picture (in pixels) into target, which is given area's size times
// Scale in device pixels: white, the layer labels "1" to "10" in a font that fits the rows, every
// frame 0..maximum-1 that is a row of the table in its hotkeys' colours, where a frame is at least
// 3 pixels wide the waveform of each placement's sound in its bar, and the current-frame line
// drawn by inverting the pixels under it. With a rate, each bar wide enough gets a border, a tick
// at its frame (the sync point) and its letter and sound's name where they fit; the part of a
// sound before its hotspot is drawn lighter before its frame, on the free cells there; a sound
// running past the last frame is hatched there. Costs the visible columns only: frames left or right of
// the area are not visited, and frames that share a column are not drawn twice.
void PaintTimelineArea(QImage& target, const QRect& area, const TTimelineGeometry& geometry, const TProject& project,
                       const TTimelineWaves& waves = {});

// The width of the layer labels "1" to "10" that PaintTimelineArea draws left of frame 0.
constexpr int LayerLabelWidth = 12;

// The whole picture of `size` at one device pixel a pixel, into picture (resized, RGB32).
void PaintTimeline(QImage& picture, QSize size, const TProject& project, const TTimelineLayout& layout);

} // namespace korvane
