// TMainWindow: the timeline's requests (go to a frame, delete, move or copy, shape a placement) as document edits.
#include "ui/forms/MainWindow.h"

#include "ui/forms/EnvelopeEditing.h"
#include "ui/pictures/TimelineRuler.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/TrackBar.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <optional>

namespace korvane {

void TMainWindow::ConnectTimeline() {
  TimelinePicture->SetDocument(Document, Cache);
  // After the window's own observer: the timeline's layout is set, then its selection follows.
  Document.AddObserver([this](const TDocumentChange& change) {
    TimelinePicture->DocumentChanged(change.Hotkeys || change.Clip);
  });
  connect(TimelinePicture, &TTimelineWidget::FrameRequested, this,
          Guarded([this](int32_t frame) { TimelineFrameRequested(frame); }));
  // Wheels over the layers and the ruler zoom and scroll, before the widgets or the scroll area see them.
  TimelinePicture->installEventFilter(this);
  TimelineRuler->installEventFilter(this);
  connect(TimelineRuler, &TTimelineRuler::FrameRequested, this,
          Guarded([this](int32_t frame) { TimelineFrameRequested(frame); }));
  // A marker on the ruler: a double-click renames it, a drag moves it, each a document edit.
  connect(TimelineRuler, &TTimelineRuler::MarkerRenameRequested, this,
          Guarded([this](int index) { RenameMarkerRequested(static_cast<size_t>(index)); }));
  connect(TimelineRuler, &TTimelineRuler::MarkerMoveRequested, this,
          Guarded([this](int index, int32_t frame) { MoveMarkerRequested(static_cast<size_t>(index), frame); }));
  connect(TimelinePicture, &TTimelineWidget::DeleteRequested, this,
          Guarded([this](const std::vector<TPlacementAt>& starts) { TimelineDeleteRequested(starts); }));
  connect(TimelinePicture, &TTimelineWidget::MoveRequested, this,
          Guarded([this](const std::vector<TPlacementAt>& starts, int32_t frames, int32_t layers, bool copy) {
            TimelineMoveRequested(starts, frames, layers, copy);
          }));
  connect(TimelinePicture, &TTimelineWidget::OpenRequested, this,
          Guarded([this](TPlacementAt start) { TimelineOpenRequested(start); }));
  connect(TimelinePicture, &TTimelineWidget::LetterTyped, this,
          Guarded([this](char key) { FrameSliderKeyPressed(key); }));
  connect(TimelinePicture, &TTimelineWidget::ScrollRequested, this, [this](int pixels) {
    QScrollBar* bar = TimelineScroller->horizontalScrollBar();
    bar->setValue(bar->value() + pixels);
  });
}

// The slider moves, and its change shows the frame, its letters and the timeline.
void TMainWindow::TimelineFrameRequested(int32_t frame) {
  FrameSlider->setValue(std::clamp(frame, FrameSlider->minimum(), FrameSlider->maximum()));
}

void TMainWindow::TimelineDeleteRequested(const std::vector<TPlacementAt>& starts) {
  Document.DeletePlacements(starts, TimelinePicture);
}

// The moved (or copied) placements stay selected where they landed.
void TMainWindow::TimelineMoveRequested(const std::vector<TPlacementAt>& starts, int32_t frames, int32_t layers,
                                        bool copy) {
  TimelinePicture->SetSelection(Document.MovePlacements(starts, frames, layers, copy, TimelinePicture));
}

// As "Special" in the Layers dialog, for the placement itself rather than a row at the current frame.
void TMainWindow::TimelineOpenRequested(TPlacementAt start) {
  const TProject& project = Document.Project();
  if (!IsPlacementStart(project, start)) return;
  const TCell startCell = project.Frames[static_cast<size_t>(start.Frame)][static_cast<size_t>(start.Layer)];
  const int32_t hotkey = FindHotkey(project, startCell.Key);
  const std::string file = project.Hotkeys[static_cast<size_t>(hotkey)].FileName;
  const std::optional<TEnvelopeEdit> edit = ChooseAndEditEnvelope(EnvelopeChooser(), SoundEditor(), file, startCell);
  if (edit) Document.SetPlacementEnvelope(start.Frame, start.Layer, edit->Volume, edit->Points, edit->Enabled);
}

} // namespace korvane
