// TMainWindow: fitting the picture and the timeline to the window, zoom and scroll, and the status line.
#include "ui/forms/MainWindow.h"

#include "model/Errors.h"
#include "model/Numbers.h"
#include "ui/forms/ClipSoundControls.h"
#include "ui/pictures/ClipSoundLane.h"
#include "ui/pictures/LayerHeaders.h"
#include "ui/pictures/TimelineRuler.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// The zoom doubles in three steps, from the whole clip in view to at least 40 pixels a frame (or
// a dozen steps on a short clip); a timeline wider than Qt lets a widget be is not made.
constexpr int ZoomStepsPerDoubling = 3;
constexpr double MostPixelsPerFrame = 40;
constexpr int LeastZoomSteps = 12;
constexpr int WidestTimeline = 16'000'000;

// Numbers grouped as the user's language writes them; English where no language is set.
QLocale NumberLocale() {
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

// m:ss.cc below an hour, h:mm:ss.cc from there on.
QString ClockText(double seconds, const QLocale& locale) {
  const int64_t centis = std::max<int64_t>(0, std::llround(seconds * 100));
  const int64_t hours = centis / 360000, minutes = centis / 6000 % 60, secs = centis / 100 % 60, rest = centis % 100;
  const QString tail = QStringLiteral("%1%2%3")
                           .arg(secs, 2, 10, QLatin1Char('0'))
                           .arg(locale.decimalPoint())
                           .arg(rest, 2, 10, QLatin1Char('0'));
  if (hours > 0)
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(tail);
  return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(tail);
}

} // namespace

void TMainWindow::BuildStatusLine() {
  StatusLine = new QLabel;
  StatusLine->setObjectName(QStringLiteral("StatusLine"));
  // Its text is its name for screen readers (a fixed name would hide what it says); what it is goes
  // in the description.
  StatusLine->setAccessibleDescription(QStringLiteral("Status"));
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->setSizeGripEnabled(true);
  statusBar()->addWidget(StatusLine, 1);
  ShowStatus();
}

void TMainWindow::ShowStatus() {
  if (!StatusLine) return;
  const QLocale locale = NumberLocale();
  const int32_t frames = Document.Project().FrameCount();
  if (!Document.ClipOpen() || frames <= 0) {
    StatusLine->setText(QStringLiteral("No clip"));
    return;
  }
  const int32_t frame = CurrentFrame();
  const double rate = Document.Clip().FrameRate();
  QString text = QStringLiteral("Frame %1 of %2 \u00B7 %3")
                     .arg(locale.toString(frame), locale.toString(frames),
                          ClockText(rate > 0 ? frame / rate : 0, locale));
  if (Playing()) {
    // The rate of the clock the picture follows, and the pictures it could not show in time.
    const double rate = static_cast<double>(PlayingRate.Num) * std::abs(Speed) / static_cast<double>(PlayingRate.Den);
    QString rateText = locale.toString(rate, 'f', 3);
    while (rateText.endsWith(QLatin1Char('0'))) rateText.chop(1);
    if (rateText.endsWith(locale.decimalPoint())) rateText.chop(locale.decimalPoint().size());
    text += QStringLiteral(" \u00B7 playing %1at %2 fps").arg(Speed < 0 ? QStringLiteral("backward ") : QString(), rateText);
    if (Skipped > 0)
      text += Skipped == 1 ? QStringLiteral(", 1 frame skipped")
                           : QStringLiteral(", %1 frames skipped").arg(locale.toString(static_cast<qlonglong>(Skipped)));
  }
  StatusLine->setText(text);
}

bool TMainWindow::PictureBox(int& width, int& height, qreal& ratio) const {
  // Drawn at the screen's pixels, so that a high-density screen gets a sharp picture.
  ratio = FramePicture->devicePixelRatioF();
  width = static_cast<int>(std::floor(FramePicture->width() * ratio));
  height = static_cast<int>(std::floor(FramePicture->height() * ratio));
  return width > 0 && height > 0;
}

void TMainWindow::ShowFrame() {
  if (!Document.ClipOpen()) return;
  int width = 0, height = 0;
  qreal ratio = 1;
  if (!PictureBox(width, height, ratio)) return;
  Document.Clip().GetFrame(CurrentFrame(), FramePixels, width, height);
  ShowPixels(ratio);
}

void TMainWindow::ShowPixels(qreal ratio) {
  if (FramePixels.Empty()) {
    FramePicture->SetPicture(QImage());
    return;
  }
  // The picture wraps FramePixels without a copy: it is replaced whenever FramePixels is.
  QImage shown(FramePixels.Bits(), FramePixels.Width(), FramePixels.Height(), FramePixels.Stride(),
               QImage::Format_RGB888);
  shown.setDevicePixelRatio(ratio);
  FramePicture->SetPicture(std::move(shown));
}

void TMainWindow::FitTimeline(std::optional<double> anchor) {
  QScrollBar* bar = TimelineScroller->horizontalScrollBar();
  const int oldWidth = std::max(FrameSlider->width(), 1);
  const double oldFrameWidth = TimelineFrameWidth();
  const int visible = TimelineScroller->viewport()->width();
  // The frame (with its fraction) that stays put on the screen: the one under the anchor, or the
  // current one where it stands.
  const double origin = FrameSlider->x() + 12;
  const double keptAt = anchor ? *anchor : FrameSlider->ValueX(FrameSlider->value()) + FrameSlider->x() - bar->value();
  const double kept = oldFrameWidth > 0 ? (bar->value() + keptAt - origin) / oldFrameWidth : 0;
  const double factor = std::exp2(ZoomSlider->value() / double{ZoomStepsPerDoubling});
  const int width = static_cast<int>(std::min<double>(std::max(visible - 10, 24) * factor, WidestTimeline));
  const int height = std::max(TimelineScroller->viewport()->height(), TimelinePanel->minimumSizeHint().height());
  TimelinePanel->resize(width, height);
  TimelinePanel->layout()->activate();
  FitToPanels();
  if (FrameSlider->maximum() > 0 && FrameSlider->width() != oldWidth) {
    const double x = origin + kept * TimelineFrameWidth() - std::clamp(keptAt, 0.0, double(visible));
    bar->setValue(static_cast<int>(std::clamp<int64_t>(RoundTiesEven(x), bar->minimum(), bar->maximum())));
  }
  DrawTimeline();
}

double TMainWindow::TimelineFrameWidth() const {
  const int maximum = FrameSlider->maximum();
  return maximum > 0 ? static_cast<double>(FrameSlider->width() - 24) / maximum : 0;
}

void TMainWindow::UpdateZoomRange() {
  const int visible = std::max(TimelineScroller->viewport()->width() - 10, 24);
  const double frames = std::max(FrameSlider->maximum(), 1);
  // The slider of the widest zoom is 40 pixels a frame over its 24-pixel margins, two for the border.
  const double needed = (MostPixelsPerFrame * frames + 26) / visible;
  const double widest = static_cast<double>(WidestTimeline) / visible;
  const int steps = std::max(static_cast<int>(std::ceil(ZoomStepsPerDoubling * std::log2(std::max(needed, 1.0)))),
                             LeastZoomSteps);
  const int most = static_cast<int>(std::floor(ZoomStepsPerDoubling * std::log2(std::max(widest, 1.0))));
  const QSignalBlocker quiet(ZoomSlider);
  ZoomSlider->setRange(0, std::min(steps, most));
  ZoomSlider->setPageStep(ZoomStepsPerDoubling);
  ZoomSlider->update();
}

void TMainWindow::ZoomBy(int steps, std::optional<double> anchor) {
  const int to = std::clamp(ZoomSlider->value() + steps, ZoomSlider->minimum(), ZoomSlider->maximum());
  if (to == ZoomSlider->value()) return;
  {
    const QSignalBlocker quiet(ZoomSlider);
    ZoomSlider->setValue(to);
    ZoomSlider->update();
  }
  FitTimeline(anchor ? anchor : std::optional<double>(ZoomAnchor()));
}

void TMainWindow::ZoomWholeClip() { ZoomBy(ZoomSlider->minimum() - ZoomSlider->value()); }

double TMainWindow::ZoomAnchor() const {
  const QWidget* viewport = TimelineScroller->viewport();
  const QPoint pointer = viewport->mapFromGlobal(QCursor::pos());
  if (viewport->rect().contains(pointer)) return pointer.x();
  const int x = FrameSlider->ValueX(FrameSlider->value()) + FrameSlider->x() -
                TimelineScroller->horizontalScrollBar()->value();
  return std::clamp(x, 0, viewport->width());
}

void TMainWindow::ScrollTimeline(int pixels) {
  QScrollBar* bar = TimelineScroller->horizontalScrollBar();
  bar->setValue(bar->value() + pixels);
}

bool TMainWindow::TimelineWheel(QObject* watched, QWheelEvent* event) {
  QWidget* viewport = TimelineScroller->viewport();
  if (watched != viewport && watched != FrameSlider && watched != TimelinePicture && watched != TimelineRuler)
    return false;
  const QPoint delta = event->angleDelta();
  const int amount = delta.y() != 0 ? delta.y() : delta.x();
  if (amount == 0) return true;
  const QPointF at = static_cast<QWidget*>(watched)->mapTo(viewport, event->position().toPoint());
  if (event->modifiers() & Qt::ControlModifier) {
    // Each notch one step; touchpads' smaller deltas add up to one.
    WheelZoomRest += amount;
    const int steps = WheelZoomRest / 120;
    WheelZoomRest -= steps * 120;
    if (steps != 0) ZoomBy(steps, at.x());
    return true;
  }
  // A notch scrolls an eighth of the visible width, later in time for the wheel turned down.
  ScrollTimeline(static_cast<int>(-static_cast<int64_t>(amount) * std::max(viewport->width() / 8, 1) / 120));
  return true;
}

void TMainWindow::KeepPlayheadInView() {
  if (FrameSlider->maximum() <= 0) return;
  QScrollBar* bar = TimelineScroller->horizontalScrollBar();
  const int visible = TimelineScroller->viewport()->width();
  const int x = FrameSlider->ValueX(FrameSlider->value()) + FrameSlider->x();
  const int margin = std::min(16, visible / 4);
  if (x - bar->value() >= margin && x - bar->value() < visible - margin) return;
  bar->setValue(std::clamp(x - visible / 3, bar->minimum(), bar->maximum()));
}

TFrameRate TMainWindow::TimelineRate() const {
  try {
    return StrToFrameRate(ClipFpsBox->text().toStdString());
  } catch (const TUserError&) {
    return TFrameRate{25, 1};  // a box being typed in: time is counted at the default rate meanwhile
  }
}

void TMainWindow::SetTimelineMarkers(std::vector<TTimelineMarker> markers) {
  std::vector<int32_t> frames;
  for (const TTimelineMarker& marker : markers) frames.push_back(marker.Frame);
  TimelinePicture->SetSnapFrames(std::move(frames));
  TimelineRuler->SetMarkers(std::move(markers));
}

void TMainWindow::BuildTimelineMenu(QMenu* view) {
  view->addSeparator()->setObjectName(QStringLiteral("ViewMenuZoomSeparator"));
  auto item = [this, view](const char* name, const char* caption, QList<QKeySequence> keys) {
    QAction* action = view->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcuts(keys);
    return action;
  };
  const QKeySequence plus(Qt::Key_Plus), equal(Qt::Key_Equal), minus(Qt::Key_Minus);
  QAction* zoomIn = item("ZoomInAction", "Zoom in", {plus, equal, QKeySequence(Qt::CTRL | Qt::Key_Plus)});
  connect(zoomIn, &QAction::triggered, this, Guarded([this] { ZoomBy(ZoomStepsPerDoubling); }));
  QAction* zoomOut = item("ZoomOutAction", "Zoom out", {minus, QKeySequence(Qt::CTRL | Qt::Key_Minus)});
  connect(zoomOut, &QAction::triggered, this, Guarded([this] { ZoomBy(-ZoomStepsPerDoubling); }));
  QAction* whole = item("WholeClipAction", "Whole clip", {QKeySequence(Qt::CTRL | Qt::Key_0)});
  connect(whole, &QAction::triggered, this, Guarded([this] { ZoomWholeClip(); }));
  TimeAsFramesAction = item("TimeAsFramesAction", "Time as frames", {});
  TimeAsFramesAction->setCheckable(true);
  connect(TimeAsFramesAction, &QAction::toggled, this, [this](bool asFrames) {
    TimelineRuler->SetShowFrames(asFrames);
    DrawTimeline();
  });
}

void TMainWindow::FitToPanels() {
  const int width = std::max(TimelinePicturePanel->width() - 2, 1);
  FrameSlider->setGeometry(1, 1, std::max(FrameSliderPanel->width() - 2, 24), FrameSlider->height());
  const int rulerHeight = TimelineRuler->sizeHint().height();
  TimelineRuler->setGeometry(1, 1, width, rulerHeight);
  // The clip sound's lane, when there is one, takes the bottom of the picture's panel.
  const int lane = ClipSoundUi ? ClipSoundUi->LaneHeight() : 0;
  const int height = std::max(TimelinePicturePanel->height() - 2 - rulerHeight - lane, 1);
  TimelinePicture->setGeometry(1, 1 + rulerHeight, width, height);
  if (lane > 0) ClipSoundUi->Lane()->setGeometry(1, 1 + rulerHeight + height, width, lane);
  // The headers beside the rows, wherever the splitter above has put them.
  const int top = LayerHeaders->mapFromGlobal(TimelinePicture->mapToGlobal(QPoint(0, 0))).y();
  LayerHeaders->SetRows(top, TimelinePicture->Geometry().RowHeight());
}

void TMainWindow::PanelResized(QObject* watched) {
  if (watched == FramePicture) {
    ShowFrame();
  } else if (watched == TimelineScroller->viewport()) {
    UpdateZoomRange();
    FitTimeline();
  } else if (watched == FrameSliderPanel || watched == TimelinePicturePanel) {
    FitToPanels();
    DrawTimeline();
  }
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Two fifths of the height beyond the smallest window go to the timeline, the rest to the picture.
  const int extra = std::max(0, event->size().height() - minimumHeight());
  BottomStrip->setFixedHeight(DefaultBottomHeight + extra * 2 / 5);
}

} // namespace korvane
