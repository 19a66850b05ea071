// The timeline picture: one column per frame, one row per layer, each placement in its hotkey's colour.
#pragma once

#include "model/Project.h"

#include <QColor>
#include <QImage>

#include <cstdint>

namespace korvane {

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

// Repaints picture (resized to size, RGB32) from the frame table: white, the layer labels "1" to
// "10", every frame 0..maximum-1 that is a row of the table in its hotkeys' colours, and the
// current-frame line drawn by inverting the pixels under it. Costs one pass over the frames and
// the cells of the visible columns only: frames that share a pixel column are not drawn twice.
void PaintTimeline(QImage& picture, QSize size, const TProject& project, const TTimelineLayout& layout);

} // namespace korvane
