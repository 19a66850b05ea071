// The timeline picture, drawn straight into the image's pixels.
#include "ui/pictures/TimelineView.h"

#include "model/Numbers.h"
#include "model/Timeline.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace korvane {

namespace {

constexpr std::array<QRgb, HotkeyPaletteSize> HotkeyPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),     qRgb(128, 128, 0),   qRgb(0, 0, 128),
    qRgb(128, 0, 128),   qRgb(0, 128, 128),   qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(255, 0, 0),
    qRgb(0, 255, 0),     qRgb(255, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255),
    qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(192, 220, 192), qRgb(166, 202, 240), qRgb(255, 251, 240),
    qRgb(160, 160, 164)};

constexpr int RowHeight = 10;
constexpr int LineHeight = 100;

// The ten labels, rendered once: text is the slow part of a repaint.
const QImage& LabelStrip() {
  static const QImage strip = [] {
    QImage image(16, RowHeight * LayerCount, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font = p.font();
    font.setPixelSize(6);
    p.setFont(font);
    p.setPen(Qt::black);
    for (int layer = 0; layer < LayerCount; ++layer)
      p.drawText(QRect(0, RowHeight * layer, image.width(), RowHeight), Qt::AlignLeft | Qt::AlignTop,
                 QString::number(layer + 1));
    return image;
  }();
  return strip;
}

void FillColumn(QImage& picture, int x0, int x1, int layer, QRgb colour) {
  const int y1 = std::min(picture.height(), RowHeight * (layer + 1));
  for (int y = RowHeight * layer; y < y1; ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    std::fill(row + x0, row + x1, colour);
  }
}

} // namespace

QRgb HotkeyColour(int32_t n) {
  const int32_t index = ((n % HotkeyPaletteSize) + HotkeyPaletteSize) % HotkeyPaletteSize;
  return HotkeyPalette[static_cast<size_t>(index)];
}

int TimelineColumnX(const TTimelineLayout& layout, int32_t i) {
  const double scale = static_cast<double>(layout.SliderWidth - 24) / layout.Maximum;
  return static_cast<int>(RoundTiesEven(i * scale + 12));
}

void PaintTimeline(QImage& picture, QSize size, const TProject& project, const TTimelineLayout& layout) {
  if (picture.size() != size || picture.format() != QImage::Format_RGB32)
    picture = QImage(size, QImage::Format_RGB32);
  if (picture.isNull()) return;
  picture.fill(Qt::white);
  {
    QPainter p(&picture);
    p.drawImage(0, 0, LabelStrip());
  }

  const int width = picture.width();
  const double scale = layout.Maximum > 0 ? static_cast<double>(layout.SliderWidth - 24) / layout.Maximum : 0;
  if (scale > 0) {  // otherwise no frame has a column of its own
    auto columnX = [&](int64_t i) { return static_cast<int>(RoundTiesEven(static_cast<double>(i) * scale + 12)); };
    const std::array<int32_t, 256> hotkeyOf = HotkeyTable(project.Hotkeys);
    const int32_t frames = std::min<int32_t>(layout.Maximum, project.FrameCount());
    int x0 = columnX(0);
    for (int32_t i = 0; i < frames; ++i) {
      int x1 = columnX(i + 1);
      if (x1 <= x0) {
        // Frames without a pixel of their own: jump near the last one that starts at x0, which
        // owns the column, and walk to it exactly.
        const int64_t guess = static_cast<int64_t>(std::floor((x0 + 0.5 - 12) / scale)) - 2;
        if (guess > i) i = static_cast<int32_t>(std::min<int64_t>(guess, frames - 1));
        while (i + 1 < frames && columnX(i + 1) <= x0) ++i;
        x1 = columnX(i + 1);
        if (x1 <= x0) break;
      }
      const int left = std::max(x0, 0), right = std::min(x1, width);
      x0 = x1;
      if (left >= right) continue;
      const TFrameRow& row = project.Frames[static_cast<size_t>(i)];
      for (int layer = 0; layer < LayerCount; ++layer) {
        const TCell& cell = row[static_cast<size_t>(layer)];
        const int32_t byLetter = hotkeyOf[static_cast<uint8_t>(cell.Key)];
        if (byLetter >= 0)
          FillColumn(picture, left, right, layer, HotkeyColour(byLetter));
        else if (cell.Busy)
          FillColumn(picture, left, right, layer, HotkeyColour(cell.Hotkey));
      }
    }
  }

  // The current-frame line, inverted so that it shows on every colour.
  const int lineX = layout.Maximum > 0 ? TimelineColumnX(layout, layout.Position) : 12;
  if (lineX >= 0 && lineX < width) {
    const int y1 = std::min(picture.height(), LineHeight);
    for (int y = 0; y < y1; ++y) {
      auto* pixel = reinterpret_cast<QRgb*>(picture.scanLine(y)) + lineX;
      *pixel = 0xFF000000u | ~*pixel;
    }
  }
}

} // namespace korvane
