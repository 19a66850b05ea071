// TMainWindow: fitting the picture and the timeline to the window, and the status line.
#include "ui/forms/MainWindow.h"

#include "model/Numbers.h"
#include "ui/forms/ClipSoundControls.h"
#include "ui/pictures/ClipSoundLane.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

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

void TMainWindow::FitTimeline() {
  const int zoom = ZoomSlider->value();
  QScrollBar* bar = TimelineScroller->horizontalScrollBar();
  const int oldWidth = std::max(FrameSlider->width(), 1);
  // Where the current frame stood in the visible part, to keep it there.
  const int frameX = FrameSlider->maximum() > 0 ? FrameSlider->ValueX(FrameSlider->value()) + FrameSlider->x() : 0;
  const int onScreen = frameX - bar->value();
  const int visible = TimelineScroller->viewport()->width();
  const int width = std::max(visible - 10, 24) * zoom;
  const int height = std::max(TimelineScroller->viewport()->height(), TimelinePanel->minimumSizeHint().height());
  TimelinePanel->resize(width, height);
  TimelinePanel->layout()->activate();
  FitToPanels();
  if (FrameSlider->maximum() > 0 && FrameSlider->width() != oldWidth) {
    const int newX = FrameSlider->ValueX(FrameSlider->value()) + FrameSlider->x();
    bar->setValue(std::clamp(newX - std::clamp(onScreen, 0, visible), bar->minimum(), bar->maximum()));
  }
  DrawTimeline();
}

void TMainWindow::FitToPanels() {
  FrameSlider->setGeometry(1, 1, std::max(FrameSliderPanel->width() - 2, 24), FrameSlider->height());
  // The clip sound's lane, when there is one, takes the bottom of the picture's panel.
  const int lane = ClipSoundUi ? ClipSoundUi->LaneHeight() : 0;
  const int width = std::max(TimelinePicturePanel->width() - 2, 1);
  const int height = std::max(TimelinePicturePanel->height() - 2 - lane, 1);
  TimelinePicture->setGeometry(1, 1, width, height);
  if (lane > 0) ClipSoundUi->Lane()->setGeometry(1, 1 + height, width, lane);
}

void TMainWindow::PanelResized(QObject* watched) {
  if (watched == FramePicture) {
    ShowFrame();
  } else if (watched == TimelineScroller->viewport()) {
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
