// The bars' extras on the timeline picture: borders, sync ticks, names, lead-ins, the hatch past the clip's end.
#include "ui/pictures/TimelinePainting.h"

#include "ui/pictures/WavePeaks.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace korvane::timeline {

namespace {

// A lighter shade again, for the part of a sound before its frame.
QRgb LeadInShade(QRgb c) { return LighterShade(LighterShade(c)); }

// Whether text on this colour reads better in white than in black.
bool IsDark(QRgb c) { return qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114 < 128000; }

// The part of placement `start`'s sound before its frame: free (white) pixels of its row from
// where the sound begins to the frame, lighter, with its waveform where the peaks are known.
void DrawLeadIn(TAreaPainter& painter, const TTimelineGeometry& geometry, const THotkey& hotkey,
                const TSoundPeaks* peaks, TFrameRate rate, int32_t start, int layer, QRgb colour) {
  const TSoundSpan span = SoundSpanOf(start, hotkey, rate);
  if (span.First >= start) return;
  const double s = geometry.Scale;
  const int soundX = static_cast<int>(RoundTiesEven((span.First * geometry.FrameWidth() + 12) * s));
  const int x0 = std::max(0, soundX - painter.Origin.x());
  const int x1 = std::min(painter.Target.width(), geometry.DeviceX(start) - painter.Origin.x());
  if (x0 >= x1) return;
  const int y0 = std::max(painter.RowTop(layer), 0), y1 = std::min(painter.RowTop(layer + 1), painter.Target.height());
  const int middle = (painter.RowTop(layer) + painter.RowTop(layer + 1)) / 2;
  const int reach = std::max(0, (painter.RowTop(layer + 1) - painter.RowTop(layer)) / 2 - 1);
  const QRgb shade = LeadInShade(colour), wave = LighterShade(WaveColour(colour));
  const double samplesPerFrame = EngineSampleRate * static_cast<double>(rate.Den) / static_cast<double>(rate.Num);
  auto sampleAt = [&](int x) {
    const double frame = ((x + painter.Origin.x()) / s - 12) / geometry.FrameWidth();
    return static_cast<int64_t>(std::floor((frame - start) * samplesPerFrame)) + hotkey.HotSpot;
  };
  const QRgb white = qRgb(255, 255, 255);
  for (int x = x0; x < x1; ++x) {
    int half = -1;
    if (peaks && !peaks->Blocks.empty()) {
      const uint8_t peak = peaks->Peak(std::max<int64_t>(sampleAt(x), 0), std::max<int64_t>(sampleAt(x + 1), 0));
      if (peak > 0) half = (reach * peak + 127) / 255;
    }
    for (int y = y0; y < y1; ++y) {
      QRgb& pixel = reinterpret_cast<QRgb*>(painter.Target.scanLine(y))[x];
      if ((pixel | 0xFF000000u) != white) continue;
      pixel = half >= 0 && std::abs(y - middle) <= half ? wave : shade;
    }
  }
}

// The last frame of the run of start in layer that holds frame `from`, looking no further than
// frame `limit`.
int32_t RunLastFrame(const TProject& project, int32_t start, int layer, int32_t from, int32_t limit) {
  int32_t last = from;
  while (last + 1 <= limit) {
    const TCell& cell = project.Frames[static_cast<size_t>(last + 1)][static_cast<size_t>(layer)];
    if (!cell.Busy || cell.StartFrame != start || cell.Key != 0) break;
    ++last;
  }
  return last;
}

} // namespace

QRgb LighterShade(QRgb c) {
  auto up = [](int v) { return v + (255 - v) * 11 / 20; };
  return qRgb(up(qRed(c)), up(qGreen(c)), up(qBlue(c)));
}

QRgb WaveColour(QRgb c) {
  const QRgb shade = LighterShade(c);
  const int contrast =
      std::abs(qRed(c) - qRed(shade)) + std::abs(qGreen(c) - qGreen(shade)) + std::abs(qBlue(c) - qBlue(shade));
  return contrast >= 120 ? c : qRgb(qRed(c) / 2, qGreen(c) / 2, qBlue(c) / 2);
}

void TSeenRuns::See(int layer, int32_t start, int32_t frame, int left, int right) {
  int& current = Current[static_cast<size_t>(layer)];
  if (current < 0 || Runs[static_cast<size_t>(current)].Start != start) {
    current = static_cast<int>(Runs.size());
    Runs.push_back({layer, start, frame, left, right});
    return;
  }
  TRun& run = Runs[static_cast<size_t>(current)];
  run.LastFrame = frame;
  run.Right = right;
}

void DrawSoundParts(TAreaPainter& painter, const QRect& area, const TTimelineGeometry& geometry,
                    const TProject& project, TFrameRate rate, TWavePeaks* wavePeaks,
                    const std::array<int32_t, 256>& hotkeyOf, const TSeenRuns& seen) {
  const int32_t frames = std::min<int32_t>(geometry.Layout.Maximum, project.FrameCount());
  auto hotkeyOfStart = [&](int32_t start, int layer) {
    if (start < 0 || start >= project.FrameCount()) return -1;
    return hotkeyOf[static_cast<uint8_t>(project.Frames[static_cast<size_t>(start)][static_cast<size_t>(layer)].Key)];
  };
  auto peaksOf = [&](int32_t start, int layer, int32_t h) -> const TSoundPeaks* {
    if (!wavePeaks || geometry.FrameWidth() < 3) return nullptr;
    return wavePeaks->Find(project.Hotkeys[static_cast<size_t>(h)].FileName,
                             project.Frames[static_cast<size_t>(start)][static_cast<size_t>(layer)]);
  };
  // Lead-ins: of the placements seen, and of those that start within reach after the area.
  int32_t longestLead = 0;
  for (const THotkey& hotkey : project.Hotkeys)
    longestLead = std::max(longestLead, static_cast<int32_t>(std::ceil(
                      std::max(hotkey.HotSpot, 0) * static_cast<double>(rate.Num) /
                      (static_cast<double>(rate.Den) * EngineSampleRate))));
  for (const TSeenRuns::TRun& run : seen.Runs) {
    const int32_t h = hotkeyOfStart(run.Start, run.Layer);
    if (h < 0 || run.Start < seen.FirstFrame) continue;
    DrawLeadIn(painter, geometry, project.Hotkeys[static_cast<size_t>(h)], peaksOf(run.Start, run.Layer, h), rate,
               run.Start, run.Layer, HotkeyColour(h));
  }
  const int32_t aheadEnd = std::min<int64_t>(frames, int64_t{seen.LastFrame} + std::min(longestLead, 5000) + 1);
  for (int32_t f = seen.LastFrame; f < aheadEnd; ++f)
    for (int layer = 0; layer < LayerCount; ++layer)
      if (const int32_t h = hotkeyOfStart(f, layer); h >= 0)
        DrawLeadIn(painter, geometry, project.Hotkeys[static_cast<size_t>(h)], peaksOf(f, layer, h), rate, f,
                   layer, HotkeyColour(h));

  // The rest with a painter, in the picture's own pixels.
  QPainter p(&painter.Target);
  const double k = geometry.Scale / painter.Target.devicePixelRatio();
  p.scale(k, k);
  p.translate(-area.topLeft());
  const int rowHeight = geometry.RowHeight();
  QFont font = p.font();
  font.setPixelSize(std::clamp(rowHeight - 3, 6, 13));
  p.setFont(font);
  const QFontMetrics metrics(font);
  const bool withText = rowHeight >= 8;
  const double endX = geometry.ColumnX(geometry.Layout.Maximum);
  for (const TSeenRuns::TRun& run : seen.Runs) {
    const int32_t h = hotkeyOfStart(run.Start, run.Layer);
    if (h < 0) {
      // A placement whose letter no hotkey has is silent: hatched grey over its run, so that it
      // reads as taking the layer without a sound.
      if (run.Start < 0 || run.Start >= project.FrameCount() ||
          project.Frames[static_cast<size_t>(run.Start)][static_cast<size_t>(run.Layer)].Key == 0)
        continue;
      const QRectF bar = geometry.BarRect(run.Start, run.LastFrame, run.Layer);
      p.fillRect(bar, QColor(UnboundFill));
      p.fillRect(bar, QBrush(QColor(UnboundHatch), Qt::BDiagPattern));
      p.setPen(QPen(QColor(UnboundHatch), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(bar.adjusted(0.5, 0.5, -0.5, -0.5));
      continue;
    }
    const THotkey& hotkey = project.Hotkeys[static_cast<size_t>(h)];
    const QRgb colour = HotkeyColour(h);
    const double right = area.right() + 2;
    const int32_t limit = std::min(frames - 1, std::max(run.LastFrame, geometry.FrameAt(right) + 1));
    const int32_t last = RunLastFrame(project, run.Start, run.Layer, run.LastFrame, limit);
    const QRectF bar = geometry.BarRect(run.Start, last, run.Layer);
    // Past the clip's last frame the sound still runs: hatched up to where it ends.
    const TSoundSpan span = SoundSpanOf(run.Start, hotkey, rate);
    if (span.End > geometry.Layout.Maximum + 1 && last >= frames - 1) {
      const double hatchEnd = std::min(12 + span.End * geometry.FrameWidth(), double(geometry.Size.width()));
      const QRectF hatch(endX, bar.top(), hatchEnd - endX, bar.height());
      if (hatch.width() > 0) {
        p.fillRect(hatch, QColor(LeadInShade(colour)));
        p.fillRect(hatch, QBrush(QColor(WaveColour(colour)), Qt::BDiagPattern));
      }
    }
    if (bar.width() < 3) continue;
    const QColor edge = IsDark(colour) ? QColor(colour).lighter(250) : QColor(colour).darker(200);
    p.setPen(QPen(colour == qRgb(0, 0, 0) ? QColor(110, 110, 110) : edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(bar.adjusted(0.5, 0.5, -0.5, -0.5));
    // The sync point: where the hotspot lands, the placement's frame; over the name's chip.
    const QRectF tick(bar.left(), bar.top(), std::min(2.0, bar.width()), std::max(2.0, bar.height() / 3));
    const QColor tickColour = IsDark(colour) ? QColor(Qt::white) : QColor(Qt::black);
    p.fillRect(tick, tickColour);
    if (!withText) continue;
    // The letter and the sound's name, at the left of what shows of the bar.
    const double textLeft = std::max(bar.left() + 3, double(area.left()) + 2);
    const double room = bar.right() - 2 - textLeft;
    const TCell& start = project.Frames[static_cast<size_t>(run.Start)][static_cast<size_t>(run.Layer)];
    const QString letter = QString(QChar::fromLatin1(start.Key));
    // The name where the chip takes at most a third of the bar, else the letter alone, so that
    // the chip never hides most of a short sound's waveform.
    const double most = std::min(room, bar.width() / 3) - 4;
    if (most < metrics.horizontalAdvance(letter)) continue;
    const QString name = QString::fromStdString(hotkey.Name);
    QString text = metrics.elidedText(letter + QStringLiteral("  ") + name, Qt::ElideRight, static_cast<int>(most));
    if (text.size() <= letter.size() + 2) text = letter;
    // On a chip of the bar's own colour, so that the waveform under it does not hide it.
    const QRectF chip(textLeft - 2, bar.top() + 1, metrics.horizontalAdvance(text) + 4, bar.height() - 2);
    p.fillRect(chip, QColor(colour));
    p.setPen(IsDark(colour) ? Qt::white : Qt::black);
    p.drawText(chip, Qt::AlignCenter, text);
    p.fillRect(tick, tickColour);
  }
}

} // namespace korvane::timeline
