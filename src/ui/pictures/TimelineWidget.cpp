// TTimelineWidget: painting the exposed part with the marks, and the mouse and keys.
#include "ui/pictures/TimelineWidget.h"

#include "document/Document.h"
#include "model/Errors.h"
#include "model/Numbers.h"
#include "ui/pictures/TimelineRuler.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace korvane {

namespace {

// Paints the exposed part of the timeline with the selection, drag and band marks on top, and
// turns mouse and key input into signals. A press chooses one of three drags (scrub, band, move);
// mouse moves and ticks of the edge timer both feed DragTo, and the release ends the drag and
// sends a move request where one is due. Selected stays sorted without duplicates, which its
// binary searches rely on. Painting and input do nothing here until both SetDocument and SetLayout
// have been called. After an edit DocumentChanged must run, so that vanished placements leave the
// selection and the cached runs are read again.
constexpr int RefusalMilliseconds = 700;
// A drag within this many pixels of the visible part's edge scrolls, faster the nearer it is.
constexpr int EdgeMargin = 24;

// A two-line outline that reads on every colour of the palette: dark outside, white inside.
void Outline(QPainter& painter, const QRectF& bar, const QColor& outer) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(outer, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  // The 2-pixel pen is centred on its path, so insetting by 1 keeps the line inside the bar: for a
  // bar starting at x = 0 it covers 0 to 2, and the white line at 2.5 covers 2 to 3.
  painter.drawRect(bar.adjusted(1, 1, -1, -1));
  // A bar of 4 pixels or less has no room for the white line between its dark edges.
  if (bar.width() > 4 && bar.height() > 4) {
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(bar.adjusted(2.5, 2.5, -2.5, -2.5));
  }
}

} // namespace

TTimelineWidget::TTimelineWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  // paintEvent returns without drawing until there is a document and a layout, so Qt has to go on
  // filling the background.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  RefusalTimer.setSingleShot(true);
  connect(&RefusalTimer, &QTimer::timeout, this, [this] {
    Refused = false;
    update();
  });
  // Not single-shot: it ticks through a whole drag, so scrolling goes on while the pointer is held
  // still and no mouse events arrive.
  EdgeTimer.setInterval(30);
  connect(&EdgeTimer, &QTimer::timeout, this, [this] { ScrollAtEdge(); });
}

void TTimelineWidget::SetDocument(const TDocument& document, TSoundCache& sounds) {
  // Only the address is kept, so the document must outlive its use here.
  Document = &document;
  RunsStale = true;
  // Replacing an earlier TWavePeaks destroys it, and its destructor waits for the worker to
  // finish.
  WavePeaks = std::make_unique<TWavePeaks>(sounds);
  // Peaks are computed in the background: TWavePeaks::Find returns null at first, and this repaint
  // lets the waveform appear once Keep has stored the result.
  WavePeaks->Ready = [this] { update(); };
}

void TTimelineWidget::StopWork() {
  // Drops queued jobs, waits for the running one and clears the peaks. Clearing also raises the
  // generation, so a result already posted to this thread is discarded by Keep.
  if (WavePeaks) WavePeaks->StopWorker();
}

void TTimelineWidget::SetLayout(const TTimelineLayout& layout) {
  // The first layout, a new width or maximum, or an unchanged position all repaint everything; the
  // shortcut is only for a position that changed alone.
  const bool onlyMoved = Shown && layout.SliderWidth == Layout.SliderWidth && layout.Maximum == Layout.Maximum &&
                         layout.Position != Layout.Position;
  const TTimelineLayout before = Layout;
  Layout = layout;
  Shown = true;
  if (!onlyMoved) return update();
  // Only the current-frame line moved (playback, a step): its old and new columns are painted
  // again, not the whole visible timeline, so that a frame costs the picture no paint time.
  const TTimelineGeometry geometry = Geometry();
  for (const int32_t position : {before.Position, layout.Position}) {
    const int x = static_cast<int>(std::floor(geometry.ColumnX(position)));
    // Six pixels, from x - 2 to x + 3, leave room around the line on both sides of the
    // rounded-down column.
    update(QRect(x - 2, 0, 6, height()));
  }
}

// Built afresh on each call from the current layout, size and pixel ratio, so a resize or a move
// to another screen leaves nothing stale.
TTimelineGeometry TTimelineWidget::Geometry() const { return {Layout, size(), devicePixelRatioF()}; }

void TTimelineWidget::SetSelection(std::vector<TPlacementAt> starts) {
  // Callers may pass any order and repeats: UpdateBand appends touched runs to a base that may
  // already hold them. Sorting must come before unique, which removes only neighbouring
  // duplicates.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  Selected = std::move(starts);
  update();
}

void TTimelineWidget::DocumentChanged(bool hotkeysChanged) {
  // Peaks are keyed by sound file and active envelopes, so an envelope edit finds a new key by
  // itself and needs no clearing.
  if (hotkeysChanged && WavePeaks) WavePeaks->Clear();
  RunsStale = true;
  if (Document) {
    const TProject& project = Document->Project();
    // Erasing keeps the order of the rest, so Selected is still sorted afterwards.
    std::erase_if(Selected, [&](TPlacementAt at) { return !IsPlacementStart(project, at); });
  }
  update();
}

bool TTimelineWidget::IsSelected(TPlacementAt start) const {
  return std::binary_search(Selected.begin(), Selected.end(), start);
}

void TTimelineWidget::Toggle(TPlacementAt start) {
  // The lower bound serves both cases: it is the element to erase, or the place where inserting
  // keeps the order. Repainting is left to the caller.
  const auto at = std::lower_bound(Selected.begin(), Selected.end(), start);
  if (at != Selected.end() && *at == start)
    Selected.erase(at);
  else
    Selected.insert(at, start);
}

// Walks forward from the start while cells are busy, point back to the same start and carry no
// letter of their own. With a start at 10, busy cells 11 to 14 and a new letter at 15 the result
// is 14; with nothing following it is 10.
int32_t TTimelineWidget::RunEnd(TPlacementAt start) const {
  const TProject& project = Document->Project();
  int32_t last = start.Frame;
  while (last + 1 < project.FrameCount()) {
    const TCell& cell = project.Frames[static_cast<size_t>(last + 1)][static_cast<size_t>(start.Layer)];
    if (!cell.Busy || cell.StartFrame != start.Frame || cell.Key != 0) break;
    ++last;
  }
  return last;
}

QRectF TTimelineWidget::BarOf(TPlacementAt start, int32_t frames, int32_t layers) const {
  const TTimelineGeometry geometry = Geometry();
  // Widened to 64 bits before adding the offset. The length always comes from the original place:
  // a run of 10 to 14 moved by -3 gives a bar from 7 to 11, whatever the cells there hold.
  const int64_t first = static_cast<int64_t>(start.Frame) + frames;
  return geometry.BarRect(first, first + RunEnd(start) - start.Frame, start.Layer + layers);
}

bool TTimelineWidget::PlacementAtPoint(QPoint at, TPlacementAt& start) const {
  if (!Document || !Shown) return false;
  const TTimelineGeometry geometry = Geometry();
  const int layer = geometry.LayerAt(at.y());
  // Points left of the first frame's column are turned away before FrameAt is asked for a frame.
  if (layer < 0 || geometry.FrameWidth() <= 0 || at.x() < RoundTiesEven(geometry.ColumnX(0))) return false;
  const int32_t frame = geometry.FrameAt(at.x());
  if (frame >= geometry.Layout.Maximum) return false;  // the last frame has no column
  return FindPlacementAt(Document->Project(), frame, layer, start);
}

bool TTimelineWidget::UnboundLetterAtPoint(QPoint at, char& letter) const {
  if (!Document || !Shown) return false;
  const TTimelineGeometry geometry = Geometry();
  const int layer = geometry.LayerAt(at.y());
  if (layer < 0 || geometry.FrameWidth() <= 0 || at.x() < RoundTiesEven(geometry.ColumnX(0))) return false;
  const int32_t frame = geometry.FrameAt(at.x());
  const TProject& project = Document->Project();
  if (frame < 0 || frame >= project.FrameCount()) return false;
  const TCell& cell = project.Frames[static_cast<size_t>(frame)][static_cast<size_t>(layer)];
  // A cell with a letter is its own start and a busy one names its start; an empty cell gives -1
  // and is refused on the next line.
  const int32_t start = cell.Key != 0 ? frame : cell.Busy ? cell.StartFrame : -1;
  if (start < 0 || start >= project.FrameCount()) return false;
  const char key = project.Frames[static_cast<size_t>(start)][static_cast<size_t>(layer)].Key;
  // A letter that has a hotkey is not reported here, so true means a letter was placed that no
  // hotkey answers to.
  if (key == 0 || FindHotkey(project, key) >= 0) return false;
  letter = key;
  return true;
}

QString TTimelineWidget::Describe(TPlacementAt start) const {
  const TProject& project = Document->Project();
  const char key = project.Frames[static_cast<size_t>(start.Frame)][static_cast<size_t>(start.Layer)].Key;
  const int32_t h = FindHotkey(project, key);
  // A letter without a hotkey has no name or length to show, so the text is empty.
  if (h < 0) return {};
  const THotkey& hotkey = project.Hotkeys[static_cast<size_t>(h)];
  const double seconds = hotkey.Length / double{EngineSampleRate};
  QString length;
  // Counting frames needs a valid clip rate, while the seconds come from the sample count alone
  // and can be shown without one.
  try {
    const int32_t frames = PlacementSpan(project, h, Document->ClipFpsText());
    length = QStringLiteral("%1 frames, %2 s").arg(frames).arg(seconds, 0, 'f', 2);
  } catch (const TUserError&) {
    length = QStringLiteral("%1 s").arg(seconds, 0, 'f', 2);  // no rate to count frames with
  }
  return QStringLiteral("%1 \u2014 %2\nStarts at frame %3, layer %4\nLength %5")
      .arg(QChar::fromLatin1(key), QString::fromStdString(hotkey.Name))
      .arg(start.Frame)
      .arg(start.Layer + 1)
      .arg(length);
}

bool TTimelineWidget::Fits(int32_t frames, int32_t layers, bool copy) const {
  try {
    return CanMovePlacements(Document->Project(), Selected, frames, layers, copy, Document->ClipFpsText());
  } catch (const TUserError&) {
    return false;  // no rate to work the spans out with: nothing can land
  }
}

void TTimelineWidget::ShowRefusal() {
  Refused = true;
  // Starting a running timer restarts it, so a second refusal keeps the outlines red for the full
  // time again.
  RefusalTimer.start(RefusalMilliseconds);
  update();
}

void TTimelineWidget::paintEvent(QPaintEvent* event) {
  if (!Document || !Shown) return;
  // The work is limited to the exposed rectangle; everything below is drawn into a picture of that
  // size and copied once.
  const QRect area = event->rect() & rect();
  if (area.isEmpty()) return;
  const TTimelineGeometry geometry = Geometry();
  const double scale = geometry.Scale;
  QImage picture(DeviceSize(area.size(), scale), QImage::Format_RGB32);
  // With the ratio set, painters on the picture use widget units while it holds device pixels.
  picture.setDevicePixelRatio(scale);
  // Stays empty when the clip's rate text cannot be read; the timeline is still painted.
  std::optional<TFrameRate> rate;
  try {
    rate = StrToFrameRate(Document->ClipFpsText());
  } catch (const TUserError&) {
  }
  PaintTimelineArea(picture, area, geometry, Document->Project(), {WavePeaks.get(), rate, false});
  {
    QPainter marks(&picture);
    // Shifts widget coordinates onto the picture, so PaintMarks can work in the same coordinates
    // as the mouse handlers. The enclosing block ends this painter before the picture is drawn.
    marks.translate(-area.topLeft());
    PaintMarks(marks, area);
  }
  QPainter p(this);
  p.drawImage(area.topLeft(), picture);
  // Painted last and straight onto the widget, so the label lies over the bars and marks.
  PaintDragLabel(p);
}

void TTimelineWidget::SetTime(TFrameRate rate, bool asFrames) {
  if (rate == ClipRate && asFrames == TimeAsFrames) return;
  ClipRate = rate;
  TimeAsFrames = asFrames;
  update();
}

void TTimelineWidget::SetSnapFrames(std::vector<int32_t> frames) { SnapFrames = std::move(frames); }

int32_t TTimelineWidget::Snapped(int32_t frames) const {
  if (DragModifiers & Qt::ShiftModifier) return frames;
  const TTimelineGeometry geometry = Geometry();
  const double width = geometry.FrameWidth();
  if (width <= 0) return frames;
  // Snapping is judged by where the pressed placement's start would land, not by the pointer; the
  // rest of the selection moves by the same offset.
  const int64_t lands = int64_t{Pressed.Frame} + frames;
  int64_t best = lands;
  double nearest = SnapPixels;
  auto consider = [&](int64_t target) {
    // Measured in pixels, so the reach in frames shrinks as the timeline is zoomed in. With
    // 2-pixel frames, a start at 100 moved by 17 lands on 117: the current frame 120 is 6 pixels
    // off and a marker at 115 only 4, so the marker wins and the result is 15. On a tie the target
    // considered later wins.
    const double distance = std::abs(double(target - lands)) * width;
    if (distance <= nearest) nearest = distance, best = target;
  };
  consider(Layout.Position);
  for (const int32_t frame : SnapFrames) consider(frame);
  return static_cast<int32_t>(best - Pressed.Frame);
}

QString TTimelineWidget::DragLabel() const {
  if (!Dragging()) return {};
  const double rate = static_cast<double>(ClipRate.Num) / static_cast<double>(ClipRate.Den);
  const double seconds = rate > 0 ? MoveFrames / rate : 0;
  // Sign and size are written separately, so zero and forward moves show a plus: -50 frames at 25
  // per second read as -50 frames and -2.00 s.
  const QString offset = QStringLiteral("%1%2 %3 \u00B7 %4%5 s")
                             .arg(MoveFrames < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                             .arg(std::abs(MoveFrames))
                             .arg(std::abs(MoveFrames) == 1 ? QStringLiteral("frame") : QStringLiteral("frames"))
                             .arg(seconds < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                             .arg(std::abs(seconds), 0, 'f', 2);
  // A move past the beginning is labelled as landing on frame 0, although MoveFrames keeps the
  // real offset.
  const int64_t target = std::max<int64_t>(0, int64_t{Pressed.Frame} + MoveFrames);
  return offset + QStringLiteral("  \u2192  ") + RulerText(target, ClipRate, TimeAsFrames);
}

// Beside the pointer, kept inside the widget; red-edged where the placements would not fit.
void TTimelineWidget::PaintDragLabel(QPainter& painter) const {
  const QString text = DragLabel();
  if (text.isEmpty()) return;
  const QFontMetrics metrics = fontMetrics();
  QRect box(0, 0, metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
  box.moveTopLeft(LastAt + QPoint(14, -box.height() - 4));
  const QRect seen = visibleRegion().boundingRect();
  // The visible part counts here, not the widget, which may be wider than what is on screen. The
  // left edge is checked last, so it wins when the label is wider than the visible part.
  if (box.right() > seen.right()) box.moveRight(LastAt.x() - 14);
  if (box.left() < seen.left()) box.moveLeft(seen.left());
  // With no room above the pointer the label goes below it, but not past the widget's bottom.
  if (box.top() < 0) box.moveTop(std::min(LastAt.y() + 18, height() - box.height()));
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(MoveFits ? QColor(60, 60, 60) : QColor(220, 0, 0));
  painter.setBrush(QColor(255, 255, 225));
  painter.drawRect(box.adjusted(0, 0, -1, -1));
  painter.setPen(Qt::black);
  painter.drawText(box, Qt::AlignCenter, text);
}

void TTimelineWidget::PaintMarks(QPainter& painter, const QRect& area) const {
  const QRectF visible(area);
  const TProject& project = Document->Project();
  const std::array<int32_t, 256> hotkeyOf = HotkeyTable(project.Hotkeys);
  // A drag that has come back to its starting place draws no moving bars.
  const bool dragging = Dragging() && (MoveFrames != 0 || MoveLayers != 0);
  const QColor refusal(220, 0, 0);
  // Layers that playback leaves out are drawn faded: the export still has them.
  for (int layer = 0; layer < LayerCount; ++layer) {
    if (LayersHeard[static_cast<size_t>(layer)]) continue;
    const TTimelineGeometry geometry = Geometry();
    const QRectF row = geometry.BarRect(0, geometry.Layout.Maximum, layer) & visible;
    if (!row.isEmpty()) painter.fillRect(row, QColor(255, 255, 255, 170));
  }
  for (const TPlacementAt& at : Selected) {
    // The outline stays at the original place during a drag too, and turns red only for a refusal
    // shown outside one.
    const QRectF bar = BarOf(at);
    if (bar.intersects(visible)) Outline(painter, bar, Refused && !dragging ? refusal : QColor(Qt::black));
  }
  if (dragging) {
    // The bars follow the pointer, red-edged while they would not fit there.
    for (const TPlacementAt& at : Selected) {
      const QRectF bar = BarOf(at, MoveFrames, MoveLayers);
      if (!bar.intersects(visible)) continue;
      const char key = project.Frames[static_cast<size_t>(at.Frame)][static_cast<size_t>(at.Layer)].Key;
      // The cast to an unsigned byte keeps a negative char from indexing before the table.
      QColor fill(HotkeyColour(hotkeyOf[static_cast<uint8_t>(key)]));
      fill.setAlpha(160);
      painter.fillRect(bar, fill);
      Outline(painter, bar, MoveFits ? QColor(Qt::black) : refusal);
    }
  }
  if (Drag == TDrag::Band && !Band.isEmpty()) {
    painter.setBrush(QColor(0, 120, 215, 40));
    painter.setPen(QPen(QColor(0, 90, 180), 1, Qt::DashLine));
    // Half a pixel inward puts the 1-pixel line on pixel centres.
    painter.drawRect(QRectF(Band).adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

void TTimelineWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !Document || !Shown) return QWidget::mousePressEvent(event);
  const QPoint at = event->position().toPoint();
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  PressedAt = LastAt = at;
  DragModifiers = modifiers;
  // Every kind of drag can scroll at the edge; the timer stops on release, or at its next tick
  // once no drag is left.
  EdgeTimer.start();
  DragStarted = false;
  DeselectOnRelease = SelectOnRelease = false;
  TPlacementAt hit;
  if (PlacementAtPoint(at, hit)) {
    Pressed = hit;
    Drag = TDrag::Move;
    // Ctrl makes the drag a copy. Its state is taken at the press and not read again, unlike
    // Shift, which Snapped reads afresh on each move.
    CopyDrag = modifiers & Qt::ControlModifier;
    if (CopyDrag) {
      // Deselecting waits for the release, because the press may begin a copy drag that needs this
      // placement selected.
      if (IsSelected(hit))
        DeselectOnRelease = true;
      else
        Toggle(hit);
    } else if (!IsSelected(hit)) {
      Selected = {hit};
    } else {
      // Pressing one of several selected placements keeps them all so that they can be dragged
      // together; a plain click narrows the selection to this one on release.
      SelectOnRelease = Selected.size() > 1;
    }
    update();
  } else if (modifiers & Qt::ShiftModifier) {
    Drag = TDrag::Band;
    BandBase = Selected;
    // A default QSize is invalid, so the band counts as empty and is not painted until the pointer
    // moves.
    Band = QRect(at, QSize());
  } else {
    Drag = TDrag::Scrub;
    emit FrameRequested(Geometry().FrameAt(at.x()));
  }
}

void TTimelineWidget::UpdateMove(QPoint at) {
  const TTimelineGeometry geometry = Geometry();
  // The difference of two whole frames, so the move does not depend on where inside its column the
  // press was.
  const int32_t frames = Snapped(geometry.FrameAt(at.x()) - geometry.FrameAt(PressedAt.x()));
  const int row = geometry.RowHeight();
  // Rounds down rather than toward zero, so points above the widget fall in negative rows: with
  // 20-pixel rows, y = -5 gives row -1, not 0.
  auto rowOf = [row](int y) { return static_cast<int32_t>(std::floor(y / double(row))); };
  const int32_t layers = rowOf(at.y()) - rowOf(PressedAt.y());
  // Fits is asked again only when the offset changes, as it checks the whole selection against the
  // project.
  if (frames == MoveFrames && layers == MoveLayers && DragStarted) return update();  // the label follows
  DragStarted = true;
  MoveFrames = frames;
  MoveLayers = layers;
  MoveFits = Fits(frames, layers, CopyDrag);
  update();
}

// The cells are read once, when a band first needs them after a change; every move of the band
// then looks only at the runs near its frames.
void TTimelineWidget::BuildRuns() {
  // Frames are visited in ascending order, so each layer's runs come out sorted by start, which
  // the searches here and in UpdateBand need.
  const TProject& project = Document->Project();
  for (auto& runs : Runs) runs.clear();
  LongestRun = 0;
  for (int32_t frame = 0; frame < project.FrameCount(); ++frame)
    for (int layer = 0; layer < LayerCount; ++layer) {
      const TCell& cell = project.Frames[static_cast<size_t>(frame)][static_cast<size_t>(layer)];
      if (cell.Key == 0 && !cell.Busy) continue;  // most cells: passed over without looking up a letter
      TPlacementAt start;
      if (!FindPlacementAt(project, frame, layer, start)) continue;
      std::vector<TRun>& runs = Runs[static_cast<size_t>(layer)];
      if (start.Frame == frame) {
        runs.push_back({frame, frame});
      } else {
        // Nearly always the run begun last on this layer.
        auto run = runs.empty() || runs.back().Start != start.Frame
                       ? std::lower_bound(runs.begin(), runs.end(), start.Frame,
                                          [](const TRun& r, int32_t f) { return r.Start < f; })
                       : runs.end() - 1;
        if (run == runs.end() || run->Start != start.Frame) continue;
        run->End = std::max(run->End, frame);
        // Holds the distance from start to end, not a frame count: a run of 10 to 14 gives 4. One
        // value serves all layers.
        LongestRun = std::max(LongestRun, run->End - run->Start);
      }
    }
  RunsStale = false;
}

void TTimelineWidget::UpdateBand(QPoint at) {
  Band = QRect(PressedAt, at).normalized();
  const TTimelineGeometry geometry = Geometry();
  // Begins again from the selection at the press on every move, so placements the band no longer
  // touches drop out when it shrinks.
  std::vector<TPlacementAt> touched = BandBase;
  auto rowOf = [&](int y) { return static_cast<int>(std::floor(y / double(geometry.RowHeight()))); };
  const int firstLayer = std::max(0, rowOf(Band.top()));
  const int lastLayer = std::min(LayerCount - 1, rowOf(Band.bottom()));
  const TProject& project = Document->Project();
  const int32_t frames = std::min(geometry.Layout.Maximum, project.FrameCount());
  const int32_t first = geometry.FrameAt(Band.left());
  // Stops before the layout's maximum, matching PlacementAtPoint, where that frame has no column.
  const int32_t last = std::min(geometry.FrameAt(Band.right()), frames - 1);
  if (RunsStale) BuildRuns();
  for (int layer = firstLayer; layer <= lastLayer; ++layer) {
    const std::vector<TRun>& runs = Runs[static_cast<size_t>(layer)];
    // Runs that begin before first reach it only when they are no longer than the longest.
    auto run = std::lower_bound(runs.begin(), runs.end(), first - LongestRun,
                                [](const TRun& r, int32_t f) { return r.Start < f; });
    for (; run != runs.end() && run->Start <= last; ++run)
      if (run->End >= first) touched.push_back({run->Start, layer});
  }
  SetSelection(std::move(touched));
}

void TTimelineWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !Document) return QWidget::mouseMoveEvent(event);
  // Position and modifiers are remembered because ScrollAtEdge repeats the drag from the timer,
  // without a mouse event to read them from.
  LastAt = event->position().toPoint();
  DragModifiers = event->modifiers();
  DragTo(LastAt);
}

void TTimelineWidget::ScrollAtEdge() {
  const QRect seen = visibleRegion().boundingRect();
  if (Drag == TDrag::None || seen.isEmpty()) return EdgeTimer.stop();
  int step = 0;
  // Scrolls only while something is hidden on that side. With the visible part starting at 500, a
  // pointer at 510 gives (524 - 510) / 2 = 7 pixels, one at 520 gets the minimum of 4, and one
  // dragged out to 480 gets 22.
  if (LastAt.x() < seen.left() + EdgeMargin && seen.left() > 0)
    step = -std::max(4, (seen.left() + EdgeMargin - LastAt.x()) / 2);
  else if (LastAt.x() > seen.right() - EdgeMargin && seen.right() < width() - 1)
    step = std::max(4, (LastAt.x() - seen.right() + EdgeMargin) / 2);
  if (step == 0) return;
  emit ScrollRequested(step);
  // The pointer stays where it is on the screen; the timeline moved under it.
  const int moved = visibleRegion().boundingRect().left() - seen.left();
  if (moved == 0) return;
  LastAt.rx() += moved;
  DragTo(LastAt);
}

void TTimelineWidget::DragTo(QPoint at) {
  switch (Drag) {
  case TDrag::Scrub:
    emit FrameRequested(Geometry().FrameAt(at.x()));
    break;
  case TDrag::Band:
    UpdateBand(at);
    break;
  case TDrag::Move:
    // Small jitters of a click stay below the system's drag distance. Once started, the drag goes
    // on even when the pointer returns to where it was pressed.
    if (DragStarted || (at - PressedAt).manhattanLength() >= QApplication::startDragDistance()) UpdateMove(at);
    break;
  case TDrag::None:
    break;
  }
}

void TTimelineWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const TDrag ended = Drag;
  // Cleared before any signal goes out, so code that runs in response already sees no drag.
  Drag = TDrag::None;
  EdgeTimer.stop();
  Band = QRect();
  if (ended == TDrag::Move && DragStarted) {
    DragStarted = false;
    // A drag released at its starting place neither asks for a move nor shows a refusal, and
    // leaves the selection as it is.
    const bool moves = MoveFrames != 0 || MoveLayers != 0;
    if (moves && MoveFits)
      emit MoveRequested(Selected, MoveFrames, MoveLayers, CopyDrag);
    else if (moves)
      ShowRefusal();  // the bars go back where they were
    MoveFrames = MoveLayers = 0;
    MoveFits = true;
  } else if (ended == TDrag::Move) {
    // These two settle what the press put off, and only when it stayed a click.
    if (DeselectOnRelease) Toggle(Pressed);
    if (SelectOnRelease) Selected = {Pressed};
  }
  update();
}

void TTimelineWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  TPlacementAt hit;
  if (event->button() == Qt::LeftButton && PlacementAtPoint(event->position().toPoint(), hit)) {
    // The release that follows a double click then finds no drag to finish.
    Drag = TDrag::None;
    emit OpenRequested(hit);
    return;
  }
  // Qt's default handler passes the event to mousePressEvent, so a quick second click away from
  // any placement acts as another press.
  QWidget::mouseDoubleClickEvent(event);
}

void TTimelineWidget::keyPressEvent(QKeyEvent* event) {
  if (!Document || !Shown) return QWidget::keyPressEvent(event);
  const int key = event->key();
  const bool alt = event->modifiers() & Qt::AltModifier;
  if (alt && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
    // Alt with an arrow is used up even with nothing selected, so it never falls through to
    // stepping the current frame.
    if (Selected.empty()) return;
    const int32_t frames = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
    const int32_t layers = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
    if (Fits(frames, layers, false))
      emit MoveRequested(Selected, frames, layers, false);
    else
      ShowRefusal();
    return;
  }
  switch (key) {
  case Qt::Key_Delete:
    if (!Selected.empty()) emit DeleteRequested(Selected);
    return;
  case Qt::Key_Escape:
    if (Drag == TDrag::Move && DragStarted) {
      // The later mouse release then sees no drag and asks for no move.
      Drag = TDrag::None;  // the drag is called off: the bars go back
      DragStarted = false;
      MoveFrames = MoveLayers = 0;
    }
    Selected.clear();
    update();
    return;
  case Qt::Key_Home:
    emit FrameRequested(0);
    return;
  case Qt::Key_End:
    emit FrameRequested(Layout.Maximum);
    return;
  case Qt::Key_Left:
    emit FrameRequested(std::max(Layout.Position - 1, 0));
    return;
  case Qt::Key_Right:
    emit FrameRequested(std::min(Layout.Position + 1, Layout.Maximum));
    return;
  default:
    break;
  }
  const QString text = event->text();
  // Printable ASCII only, from space to tilde. Shift is let through, while Ctrl and Alt
  // combinations go to the default handler, which leaves them to the parent.
  if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7F &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    emit LetterTyped(static_cast<char>(text[0].unicode()));
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TTimelineWidget::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    TPlacementAt hit;
    char unbound = 0;
    if (PlacementAtPoint(help->pos(), hit)) {
      // The bar's rectangle makes Qt hide the tip once the pointer leaves this placement.
      QToolTip::showText(help->globalPos(), Describe(hit), this, BarOf(hit).toAlignedRect());
    } else if (UnboundLetterAtPoint(help->pos(), unbound)) {
      QToolTip::showText(help->globalPos(),
                         QStringLiteral("No hotkey %1").arg(QChar::fromLatin1(static_cast<char>(std::toupper(static_cast<unsigned char>(unbound))))),
                         this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void TTimelineWidget::SetLayersHeard(const std::array<bool, LayerCount>& heard) {
  // Setting the same layers again costs no repaint.
  if (heard == LayersHeard) return;
  LayersHeard = heard;
  update();
}

} // namespace korvane
