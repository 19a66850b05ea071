// The timeline picture, drawn straight into the image's pixels.
#include "ui/pictures/TimelineView.h"

#include "audio/Export.h"
#include "model/Numbers.h"
#include "model/Timeline.h"
#include "ui/pictures/TimelinePainting.h"
#include "ui/pictures/WavePeaks.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace korvane {

using timeline::LighterShade;
using timeline::TAreaPainter;
using timeline::TSeenRuns;
using timeline::WaveColour;

namespace {

// Lays frames out as columns and layers as rows, then writes the bars straight into the image's
// pixels. TTimelineGeometry holds the mapping, and its FrameAt undoes the rounding of the column
// edges. PaintTimelineArea works in a fixed order: white, row labels, one pass over the visible
// frames, then borders and names from the runs that pass recorded, and last the current-frame
// line, which inverts what is under it. The row labels come from an image cached between calls.
constexpr std::array<QRgb, HotkeyPaletteSize> HotkeyPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),     qRgb(128, 128, 0),   qRgb(0, 0, 128),
    qRgb(128, 0, 128),   qRgb(0, 128, 128),   qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(255, 0, 0),
    qRgb(0, 255, 0),     qRgb(255, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255),
    qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(192, 220, 192), qRgb(166, 202, 240), qRgb(255, 251, 240),
    qRgb(160, 160, 164)};

// ColumnX and TimelineColumnX write the same 12 as a plain number, so a wider label margin has to
// change there too.
constexpr int LabelWidth = LayerLabelWidth;  // left of frame 0's column

// The font of the layer labels: as tall as the row allows, up to the system's small size and a
// little beyond on tall rows, but never so wide that "10" leaves the margin.
QFont LabelFont(QFont font, int rowHeight) {
  const int small = QFontInfo(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont)).pixelSize();
  // If the small size is 11, a 10-pixel row starts at 10 and a 30-pixel row at 20, shrinking until
  // the text fits. At 6 the search stops even if it does not.
  int size = std::max(6, std::min(rowHeight, std::max(small, rowHeight * 2 / 3)));
  for (;; --size) {
    font.setPixelSize(size);
    if (size <= 6 || QFontMetrics(font).horizontalAdvance(QStringLiteral("10")) <= LabelWidth) return font;
  }
}

// The ten labels for one row height and scale, rendered once: text is the slow part of a repaint.
const QImage& LabelStrip(int rowHeight, double scale) {
  // One strip is kept, for the last height and scale asked for. Other values redraw it, so use the
  // returned reference before the next call, and keep calls on one thread.
  static QImage strip;
  static int stripRow = -1;
  static double stripScale = 0;
  if (stripRow != rowHeight || stripScale != scale) {
    const QSize size(LabelWidth, rowHeight * LayerCount);
    strip = QImage(DeviceSize(size, scale), QImage::Format_RGB32);
    strip.setDevicePixelRatio(scale);
    strip.fill(Qt::white);
    QPainter p(&strip);
    p.setFont(LabelFont(p.font(), rowHeight));
    p.setPen(Qt::black);
    for (int layer = 0; layer < LayerCount; ++layer)
      p.drawText(QRect(0, rowHeight * layer, LabelWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                 QString::number(layer + 1));
    stripRow = rowHeight;
    stripScale = scale;
  }
  return strip;
}

// One layer's waveform across the device columns left..right-1 (target pixels) of frame i, which
// lies `offset` frames after its placement's frame, where the sound is hotSpot sample frames in.
void DrawWaveColumns(TAreaPainter& painter, const TSoundPeaks& peaks, TFrameRate rate, int32_t hotSpot,
                     int64_t offset, int frameX0, int frameX1, int left, int right, int layer, QRgb colour) {
  const int y0 = painter.RowTop(layer), y1 = painter.RowTop(layer + 1);
  const int middle = (y0 + y1) / 2;
  const int reach = std::max(0, (y1 - y0) / 2 - 1);
  const QRgb wave = WaveColour(colour);
  painter.Fill(left, right, y0, y1, LighterShade(colour));
  // The frame's full edges are used, not the clipped left and right, so the wave keeps its place
  // when the area cuts a frame. At 25 frames a second, the middle of a frame with offset 2 lies
  // 2.5 / 25 = 0.1 seconds past the hotspot.
  const double framesPerColumn = 1.0 / (frameX1 - frameX0);
  auto sampleAt = [&](int x) {
    return static_cast<int64_t>(std::floor((offset + (x - frameX0) * framesPerColumn) * EngineSampleRate *
                                           static_cast<double>(rate.Den) / static_cast<double>(rate.Num))) +
           hotSpot;
  };
  for (int x = left; x < right; ++x) {
    const uint8_t peak = peaks.Peak(sampleAt(x), sampleAt(x + 1));
    if (peak == 0) continue;
    // Rounds to the nearest pixel: with a reach of 4, peak 128 gives 639 / 255 = 2, and peak 31
    // gives 0, which still draws the middle pixel.
    const int half = std::max(0, (reach * peak + 127) / 255);
    const int top = std::max(middle - half, std::max(y0, 0));
    const int bottom = std::min(middle + half + 1, std::min(y1, painter.Target.height()));
    for (int y = top; y < bottom; ++y) reinterpret_cast<QRgb*>(painter.Target.scanLine(y))[x] = wave;
  }
}

} // namespace

TSoundSpan SoundSpanOf(int32_t frame, const THotkey& hotkey, TFrameRate rate) {
  const double framesPerSample =
      static_cast<double>(rate.Num) / (static_cast<double>(rate.Den) * static_cast<double>(EngineSampleRate));
  // The sample is made signed before the hotspot comes off, so a sound that leads in past frame 0
  // gets a negative First. At 25 frames a second, a hotspot half a second in puts First about 12.5
  // frames early.
  const int64_t first = static_cast<int64_t>(TTrackMix::FrameSample(std::max(frame, 0), rate)) - hotkey.HotSpot;
  return {first * framesPerSample, (first + hotkey.Length) * framesPerSample};
}

QRgb HotkeyColour(int32_t n) {
  // C++ keeps the sign in a remainder, so -1 becomes -1 + 21 = 20. Entries 7 and 16 are the same
  // grey, as are 8 and 15, so a colour does not identify its hotkey.
  const int32_t index = ((n % HotkeyPaletteSize) + HotkeyPaletteSize) % HotkeyPaletteSize;
  return HotkeyPalette[static_cast<size_t>(index)];
}

int TimelineColumnX(const TTimelineLayout& layout, int32_t i) {
  // Needs a Maximum above 0. A width of 1024 and a maximum of 500 give 2 pixels a frame, so frame
  // 10 starts at 32.
  const double scale = static_cast<double>(layout.SliderWidth - 24) / layout.Maximum;
  return static_cast<int>(RoundTiesEven(i * scale + 12));
}

QSize DeviceSize(QSize size, double scale) {
  return {static_cast<int>(std::ceil(size.width() * scale)), static_cast<int>(std::ceil(size.height() * scale))};
}

// Integer division leaves spare pixels under the last row: a height of 105 gives rows of 10 and 5
// pixels for which LayerAt returns -1.
int TTimelineGeometry::RowHeight() const { return std::max(1, Size.height() / LayerCount); }

double TTimelineGeometry::FrameWidth() const {
  return Layout.Maximum > 0 ? static_cast<double>(Layout.SliderWidth - 24) / Layout.Maximum : 0;
}

double TTimelineGeometry::ColumnX(int64_t i) const { return static_cast<double>(i) * FrameWidth() + 12; }

// Rounding comes after scaling, and a frame's right edge is the next one's left, so columns meet
// without gaps. At scale 1, frames 1.5 pixels wide start at 12, 14, 15, 16 and 18.
int TTimelineGeometry::DeviceX(int64_t i) const { return static_cast<int>(RoundTiesEven(ColumnX(i) * Scale)); }

int TTimelineGeometry::DeviceY(int layer) const { return static_cast<int>(RoundTiesEven(layer * RowHeight() * Scale)); }

int32_t TTimelineGeometry::FrameAt(double x) const {
  const double width = FrameWidth();
  if (width <= 0) return 0;
  int64_t i = std::clamp<int64_t>(static_cast<int64_t>(std::floor((x - 12) / width)), 0, Layout.Maximum);
  // The division ignores that columns are drawn from rounded edges, so its result is walked to the
  // right frame. With 1.5-pixel frames, x = 16.2 divides out to frame 2, yet frame 3 is drawn from
  // 16 and wins.
  auto left = [&](int64_t f) { return RoundTiesEven(ColumnX(f)); };
  while (i < Layout.Maximum && left(i + 1) <= x) ++i;
  while (i > 0 && left(i) > x) --i;
  return static_cast<int32_t>(i);
}

int TTimelineGeometry::LayerAt(double y) const {
  const int layer = static_cast<int>(std::floor(y / RowHeight()));
  return layer >= 0 && layer < LayerCount ? layer : -1;
}


QRectF TTimelineGeometry::BarRect(int64_t first, int64_t last, int layer) const {
  const double x0 = RoundTiesEven(ColumnX(first)), x1 = RoundTiesEven(ColumnX(last + 1));
  return QRectF(x0, layer * RowHeight(), std::max(1.0, x1 - x0), RowHeight());
}

// The target must hold 32-bit pixels, since they are read and written as QRgb.
void PaintTimelineArea(QImage& target, const QRect& area, const TTimelineGeometry& geometry, const TProject& project,
                       const TTimelineWaves& waves) {
  target.fill(Qt::white);
  const double s = geometry.Scale;
  const QPoint origin(static_cast<int>(RoundTiesEven(area.left() * s)),
                      static_cast<int>(RoundTiesEven(area.top() * s)));
  const int width = target.width();
  const int rowHeight = geometry.RowHeight();
  if (area.left() < LabelWidth && waves.LayerLabels) {
    // The painter lives in its own block so that it has finished before pixels are written through
    // scanLine.
    QPainter p(&target);
    p.drawImage(QPointF(-area.left(), -area.top()), LabelStrip(rowHeight, s));
  }
  TAreaPainter painter{target, origin, geometry};

  const double scale = geometry.FrameWidth();
  if (scale > 0) {  // otherwise no frame has a column of its own
    auto columnX = [&](int64_t i) { return geometry.DeviceX(i) - origin.x(); };
    const std::array<int32_t, 256> hotkeyOf = HotkeyTable(project.Hotkeys);
    const int32_t frames = std::min<int32_t>(geometry.Layout.Maximum, project.FrameCount());
    TSeenRuns seen;
    const bool showWaves = waves.Peaks && waves.Rate && scale >= 3;
    // The last placement asked for its peaks in each layer: one look-up per placement, not per frame.
    std::array<int32_t, LayerCount> waveStart;
    std::array<const TSoundPeaks*, LayerCount> wavePeaks{};
    std::array<int32_t, LayerCount> waveHotkey{};
    waveStart.fill(-1);
    // The first frame whose column may reach the area: a little left of the exact one, walked to.
    int32_t i = static_cast<int32_t>(std::clamp<int64_t>(
        static_cast<int64_t>(std::floor((origin.x() / s - 12) / scale)) - 2, 0, std::max(frames - 1, 0)));
    while (i + 1 < frames && columnX(i + 1) <= 0) ++i;
    int x0 = columnX(i);
    seen.FirstFrame = i;
    for (; i < frames && x0 < width; ++i) {
      int x1 = columnX(i + 1);
      // At scale 1 and a quarter pixel a frame, frames 3 to 5 share column 13: the guess jumps to
      // 4, the walk goes on to 5, and only frame 5 is drawn. The work so follows the number of
      // columns, not of frames.
      if (x1 <= x0) {
        // Frames without a pixel of their own: jump near the last one that starts at x0, which
        // owns the column, and walk to it exactly.
        const int64_t guess = static_cast<int64_t>(std::floor(((x0 + origin.x() + 0.5) / s - 12) / scale)) - 2;
        if (guess > i) i = static_cast<int32_t>(std::min<int64_t>(guess, frames - 1));
        while (i + 1 < frames && columnX(i + 1) <= x0) ++i;
        x1 = columnX(i + 1);
        if (x1 <= x0) break;
      }
      const int frameX0 = x0;
      const int left = std::max(x0, 0), right = std::min(x1, width);
      x0 = x1;
      if (left >= right) continue;
      const TFrameRow& row = project.Frames[static_cast<size_t>(i)];
      for (int layer = 0; layer < LayerCount; ++layer) {
        const TCell& cell = row[static_cast<size_t>(layer)];
        const int32_t byLetter = hotkeyOf[static_cast<uint8_t>(cell.Key)];
        // A letter with a hotkey starts a placement in its own cell; a busy cell carries the
        // hotkey and start of the placement covering it. Other cells are left as they are in this
        // pass.
        if (byLetter < 0 && !cell.Busy) continue;
        const QRgb colour = HotkeyColour(byLetter >= 0 ? byLetter : cell.Hotkey);
        const int32_t start = byLetter >= 0 ? i : cell.StartFrame;
        seen.See(layer, start, i, left, right);
        if (showWaves && start >= 0 && start <= i) {
          // Looked up again only when the start changes; a missing hotkey stores null, so the bar
          // is filled plainly without asking again.
          if (waveStart[static_cast<size_t>(layer)] != start) {
            waveStart[static_cast<size_t>(layer)] = start;
            const TCell& startCell = project.Frames[static_cast<size_t>(start)][static_cast<size_t>(layer)];
            const int32_t h = hotkeyOf[static_cast<uint8_t>(startCell.Key)];
            waveHotkey[static_cast<size_t>(layer)] = h;
            wavePeaks[static_cast<size_t>(layer)] =
                h >= 0 ? waves.Peaks->Find(project.Hotkeys[static_cast<size_t>(h)].FileName, startCell) : nullptr;
          }
          if (const TSoundPeaks* peaks = wavePeaks[static_cast<size_t>(layer)]; peaks && !peaks->Blocks.empty()) {
            DrawWaveColumns(painter, *peaks, *waves.Rate, project.Hotkeys[static_cast<size_t>(waveHotkey[layer])].HotSpot,
                            i - start, frameX0, x1, left, right, layer, colour);
            continue;
          }
        }
        painter.Fill(left, right, painter.RowTop(layer), painter.RowTop(layer + 1), colour);
      }
    }
    seen.LastFrame = std::min(i, frames);
    // Runs after the cells are painted, because its borders and names lie on the bars and it needs
    // the complete list of runs.
    if (waves.Rate && waves.Rate->Num > 0 && waves.Rate->Den > 0)
      timeline::DrawSoundParts(painter, area, geometry, project, *waves.Rate, waves.Peaks, hotkeyOf, seen);
  }

  // The current-frame line, inverted so that it shows on every colour.
  const int lineX = (geometry.Layout.Maximum > 0 ? geometry.DeviceX(geometry.Layout.Position)
                                                 : static_cast<int>(RoundTiesEven(12 * s))) - origin.x();
  const int lineWidth = std::max(1, static_cast<int>(RoundTiesEven(s)));
  const int y1 = std::min(target.height(), geometry.DeviceY(LayerCount) - origin.y());
  for (int x = std::max(lineX, 0); x < std::min(lineX + lineWidth, width); ++x)
    for (int y = std::max(0, -origin.y()); y < y1; ++y) {
      // White turns black and red turns cyan, with alpha forced back to opaque. Inverting twice
      // restores the pixel, so this must run once per painting.
      auto* pixel = reinterpret_cast<QRgb*>(target.scanLine(y)) + x;
      *pixel = 0xFF000000u | ~*pixel;
    }
}

void PaintTimeline(QImage& picture, QSize size, const TProject& project, const TTimelineLayout& layout) {
  if (picture.size() != size || picture.format() != QImage::Format_RGB32)
    picture = QImage(size, QImage::Format_RGB32);
  if (picture.isNull()) return;
  // The default waves carry neither peaks nor rate, so this picture has labels and plain bars
  // without borders, names or hatching.
  PaintTimelineArea(picture, QRect(QPoint(0, 0), size), {layout, size, 1}, project);
}

} // namespace korvane
