// TMainWindow: opening a clip, moving through frames, playback with its tick, keyboard recording, the timeline.
#include "ui/forms/MainWindow.h"

#include "model/Errors.h"
#include "model/Numbers.h"
#include "model/Timeline.h"
#include "ui/forms/LayersDialog.h"
#include "ui/forms/NewHotkeyDialog.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/widgets/ControlMakers.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace korvane {

// The box shows the clip's path once it is open: a clip that fails leaves the one before, its path
// and its picture as they were.
void TMainWindow::BrowseClipClicked() {
  if (!OpenClipDialog.Execute()) return;
  OpenClipFile(OpenClipDialog.FileName().toStdString());
}

void TMainWindow::OpenClipFile(const std::string& path) { Document.OpenClip(path); }

// A clip just opened (or reopened by undo) gives both rate boxes its rate and the frame slider its
// length, and starts at its first frame; the slider moves quietly, and the picture is shown once,
// after the other redraws.
void TMainWindow::ShowClip(bool opened) {
  ClipPathBox->setText(QString::fromStdString(Document.ClipPath()));
  if (!opened) return;
  const QString fps = QString::fromStdString(Document.ClipFpsText());
  ClipFpsBox->setText(fps);
  PlaybackFpsBox->setText(QString::number(Document.ClipRate()));
  // A clip without frames leaves an empty table: the slider then has nothing beyond frame 0.
  const QSignalBlocker quiet(FrameSlider);
  FrameSlider->setMaximum(std::max(Document.Project().FrameCount() - 1, 0));
  FrameSlider->SetPositionQuietly(0);
  FrameSlider->update();
}

void TMainWindow::FrameSliderChanged() {
  if (Document.ClipOpen()) {
    ShowFrame();
    if (Layers) Layers->ShowLetters(Document.Project(), CurrentFrame());
  }
  DrawTimeline();
  ShowStatus();
}

void TMainWindow::DrawTimeline() {
  if (!Document.ClipOpen()) return;
  const TTimelineLayout layout{FrameSlider->width(), FrameSlider->maximum(), FrameSlider->value()};
  TimelinePicture->SetLayout(layout);
}

void TMainWindow::ZoomSliderChanged() { FitTimeline(); }

void TMainWindow::PlayPauseClicked() {
  if (FrameSlider->maximum() <= 0) return;
  // Stopping needs no rate: only starting reads the box.
  if (PlaybackTimer.Enabled()) {
    if (FrameSlider->value() == FrameSlider->maximum()) FrameSlider->SetPositionQuietly(FrameSlider->minimum());
    StopPlayback();
    return;
  }
  const std::string text = PlaybackFpsBox->text().toStdString();
  const double rate = StrToFloat(text, LocaleDecimalSeparator());
  if (rate == 0) throw TUserError("Floating point division by zero");
  const double interval = 1000 / rate;
  const int64_t milliseconds = interval > 0 && interval < 65536 ? RoundTiesEven(interval) : 0;
  if (milliseconds < 1 || milliseconds > 65535)
    throw TUserError("'" + text +
                     "' frames per second cannot be played: the playback rate must lie from 0.0153 up to 2000 "
                     "frames per second.");
  PlaybackTimer.SetInterval(static_cast<uint16_t>(milliseconds));
  TickTimes.clear();
  PlaybackTimer.SetEnabled(true);
  if (FrameSlider->value() == FrameSlider->maximum()) FrameSlider->SetPositionQuietly(FrameSlider->minimum());
}

void TMainWindow::PlaybackTick() {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch()).count();
  TickTimes.push_back(now);
  while (TickTimes.size() > 2 && TickTimes.front() < now - 1000) TickTimes.pop_front();
  const int position = FrameSlider->value();
  const int maximum = FrameSlider->maximum();
  if (maximum > 0) {
    // Keeps the current frame about 20 frames from the left edge of the visible timeline.
    const double x = static_cast<double>(position - 20) / maximum * TimelineScroller->width() * ZoomSlider->value();
    QScrollBar* bar = TimelineScroller->horizontalScrollBar();
    bar->setValue(static_cast<int>(std::clamp<int64_t>(RoundTiesEven(x), bar->minimum(), bar->maximum())));
  }
  if (position < maximum) {
    FrameSlider->SetPositionQuietly(position + 1);
    FrameSliderChanged();
    Players.PlayFrameSounds(Document.Project(), position + 1);
  } else if (LoopBox->isChecked()) {
    FrameSlider->SetPositionQuietly(FrameSlider->minimum());
  } else {
    StopPlayback();
  }
}

void TMainWindow::StopPlayback() {
  PlaybackTimer.SetEnabled(false);
  FramesAhead.Pause();
  ShowStatus();  // without the playback rate
}

void TMainWindow::RewindClicked() { FrameSlider->SetPositionQuietly(FrameSlider->minimum()); }

void TMainWindow::EditFrameClicked() {
  if (FrameSlider->maximum() <= 0 || !Layers) return;
  Layers->show();
  Layers->raise();
}

void TMainWindow::AddHotkeyClicked() {
  if (!NewHotkey) return;
  NewHotkey->show();
  NewHotkey->raise();
  NewHotkey->activateWindow();
}

void TMainWindow::FrameSliderKeyPressed(char key) {
  if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
  if (key == ' ') PlayPauseClicked();
  if (FindHotkey(Document.Project(), key) < 0) {
    DrawTimeline();
    return;
  }
  Document.PlaceLetter(CurrentFrame(), key);
}

} // namespace korvane
