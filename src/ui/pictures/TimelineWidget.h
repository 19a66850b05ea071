// TTimelineWidget: the timeline the user works on: going to frames, selecting, moving and copying placements.
#pragma once

#include "model/Numbers.h"
#include "model/Timeline.h"
#include "ui/pictures/TimelineView.h"
#include "ui/pictures/WavePeaks.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <array>
#include <vector>

namespace korvane {

class TDocument;

// Shows the document's timeline (PaintTimelineArea over the part that is exposed, at device
// pixels) with the selected placements outlined, and turns mouse and keys into requests: go to a
// frame, delete, move or copy the selection, open a placement's envelopes, a letter typed. It
// keeps view state only (the selection, a drag, the rubber band); every change of the project is
// asked of the owner, which asks the document. User-interface thread.
class TTimelineWidget : public QWidget {
  Q_OBJECT
public:
  explicit TTimelineWidget(QWidget* parent = nullptr);

  // The document shown, and the cache its sounds' waveforms are read through.
  void SetDocument(const TDocument& document, TSoundCache& sounds);
  // The frame slider's geometry and position; the first call makes the timeline show.
  void SetLayout(const TTimelineLayout& layout);
  bool Showing() const { return Shown; }
  TTimelineGeometry Geometry() const;

  const std::vector<TPlacementAt>& Selection() const { return Selected; }
  void SetSelection(std::vector<TPlacementAt> starts);
  // After the document changed: selected placements that are gone leave the selection.
  void DocumentChanged(bool hotkeysChanged);

  // What a drag of the selection would do now, for its feedback (tests and benchmarks look too).
  bool Dragging() const { return Drag == TDrag::Move && DragStarted; }
  int32_t DragFrames() const { return MoveFrames; }
  int32_t DragLayers() const { return MoveLayers; }
  bool DragFits() const { return MoveFits; }
  bool ShowsRefusal() const { return Refused; }
  // The placement under a point of the widget, when there is one.
  bool PlacementAtPoint(QPoint at, TPlacementAt& start) const;
  // The letter of a placement under at whose letter no hotkey has (silent, drawn hatched).
  bool UnboundLetterAtPoint(QPoint at, char& letter) const;
  // The tooltip text of a placement: letter, hotkey name, start frame, length in frames and seconds.
  QString Describe(TPlacementAt start) const;
  TWavePeaks* Peaks() const { return WavePeaks.get(); }
  // Ends the waveform work that reads the sound cache; the window calls it before the cache goes.
  void StopWork();
  // The clip's rate, which times the waveforms and the drag's label, and whether time is
  // written as frame numbers rather than timecode.
  void SetTime(TFrameRate rate, bool asFrames);
  // Frames a moved placement's frame snaps to, besides the current frame (the markers').
  void SetSnapFrames(std::vector<int32_t> frames);
  // What the label beside a drag says: the offset and where the placement lands; empty while no drag.
  QString DragLabel() const;
  // Within this many pixels a moved placement's frame snaps to the current frame or a marker.
  static constexpr int SnapPixels = 8;
  // The layers playback hears ("play" on); the others are drawn faded.
  void SetLayersHeard(const std::array<bool, LayerCount>& heard);
  bool LayerHeard(int layer) const { return LayersHeard.at(static_cast<size_t>(layer)); }

signals:
  void FrameRequested(int32_t frame);
  void DeleteRequested(const std::vector<korvane::TPlacementAt>& starts);
  void MoveRequested(const std::vector<korvane::TPlacementAt>& starts, int32_t frames, int32_t layers, bool copy);
  void OpenRequested(korvane::TPlacementAt start);
  void LetterTyped(char key);
  // A drag held near the visible part's left or right edge: scroll by this many pixels.
  void ScrollRequested(int pixels);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

private:
  enum class TDrag { None, Scrub, Band, Move };
  bool IsSelected(TPlacementAt start) const;
  void Toggle(TPlacementAt start);
  // The last frame of the placement's run as the table holds it (its start for a run of none).
  int32_t RunEnd(TPlacementAt start) const;
  void BuildRuns();
  QRectF BarOf(TPlacementAt start, int32_t frames = 0, int32_t layers = 0) const;
  bool Fits(int32_t frames, int32_t layers, bool copy) const;
  void UpdateMove(QPoint at);
  void UpdateBand(QPoint at);
  void DragTo(QPoint at);
  // While a drag is held near an edge of what is visible, scrolls and carries the drag along.
  void ScrollAtEdge();
  void ShowRefusal();
  void PaintMarks(QPainter& painter, const QRect& area) const;
  void PaintDragLabel(QPainter& painter) const;
  // The frames moved, snapped to the nearest target within SnapPixels unless Shift is held.
  int32_t Snapped(int32_t frames) const;

  const TDocument* Document = nullptr;
  std::unique_ptr<TWavePeaks> WavePeaks;
  TTimelineLayout Layout;
  bool Shown = false;
  // Each layer's placements as the frames they cover, in frame order, for the band; stale once the
  // document changed.
  struct TRun {
    int32_t Start = 0;
    int32_t End = 0;
  };
  std::array<std::vector<TRun>, LayerCount> Runs;
  int32_t LongestRun = 0;
  bool RunsStale = true;
  std::array<bool, LayerCount> LayersHeard{true, true, true, true, true, true, true, true, true, true};
  std::vector<TPlacementAt> Selected;  // sorted, each once

  TDrag Drag = TDrag::None;
  QPoint PressedAt;
  bool DragStarted = false;
  bool CopyDrag = false;
  bool DeselectOnRelease = false;  // a Ctrl+click on a selected placement that did not become a drag
  bool SelectOnRelease = false;    // a click on one of several selected that did not become a drag
  TPlacementAt Pressed;
  int32_t MoveFrames = 0;
  int32_t MoveLayers = 0;
  bool MoveFits = true;
  QRect Band;
  std::vector<TPlacementAt> BandBase;  // the selection the band adds to
  bool Refused = false;
  QTimer RefusalTimer;
  QPoint LastAt;  // the pointer during a drag, in the widget's coordinates
  Qt::KeyboardModifiers DragModifiers;
  TFrameRate ClipRate{25, 1};
  bool TimeAsFrames = false;
  std::vector<int32_t> SnapFrames;
  QTimer EdgeTimer;
};

} // namespace korvane
