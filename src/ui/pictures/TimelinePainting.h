// The pieces the timeline picture's painting shares between its files: shades, the pixel painter, the bars' extras.
#pragma once

#include "model/Numbers.h"
#include "model/Project.h"
#include "ui/pictures/TimelineView.h"

#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::timeline {

// A placement whose letter no hotkey has: a light grey bar hatched darker.
constexpr QRgb UnboundFill = 0xFFE6E6E6;
constexpr QRgb UnboundHatch = 0xFF787878;

// A bar's background behind its waveform: the colour taken halfway and more towards white.
QRgb LighterShade(QRgb c);
// The waveform in the hotkey's colour, darker where that colour is too light to show on its shade.
QRgb WaveColour(QRgb c);

// Draws into a target whose pixel (0, 0) is device pixel Origin of the whole picture. Used by the
// painting on the user-interface thread (or a benchmark's).
struct TAreaPainter {
  QImage& Target;
  QPoint Origin;
  const TTimelineGeometry& Geometry;

  void Fill(int x0, int x1, int y0, int y1, QRgb colour) {
    y0 = std::max(y0, 0);
    y1 = std::min(y1, Target.height());
    for (int y = y0; y < y1; ++y) {
      auto* row = reinterpret_cast<QRgb*>(Target.scanLine(y));
      std::fill(row + x0, row + x1, colour);
    }
  }
  int RowTop(int layer) const { return Geometry.DeviceY(layer) - Origin.y(); }
};

// The placements met while painting the cells, each with the device columns where it showed.
struct TSeenRuns {
  struct TRun {
    int Layer = 0;
    int32_t Start = 0;
    int32_t LastFrame = 0;  // the last frame visited
    int Left = 0, Right = 0;
  };
  std::vector<TRun> Runs;
  std::array<int, LayerCount> Current{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t FirstFrame = 0, LastFrame = 0;

  void See(int layer, int32_t start, int32_t frame, int left, int right);
};

// Borders, sync ticks, names, lead-ins and the hatch past the clip's end of the placements the
// cells showed, and the lead-ins of those starting just right of the area.
void DrawSoundParts(TAreaPainter& painter, const QRect& area, const TTimelineGeometry& geometry,
                    const TProject& project, TFrameRate rate, TWavePeaks* wavePeaks,
                    const std::array<int32_t, 256>& hotkeyOf, const TSeenRuns& seen);

} // namespace korvane::timeline
