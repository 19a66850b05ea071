// TMainWindow: playback on the sound's clock, the picture following it, scrubbing and the J, K and L shuttle.
#include "ui/forms/MainWindow.h"

#include "audio/Export.h"
#include "model/Errors.h"
#include "model/Numbers.h"
#include "ui/forms/LayersDialog.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/widgets/ControlMakers.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace korvane {

namespace {

// The timer only refreshes the screen: often enough that a frame shows within a few ms of its time.
constexpr uint16_t RefreshMilliseconds = 4;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

THearing TMainWindow::Hearing() const {
  THearing hearing;
  const int mode = PlaybackMode();
  hearing.Mode = mode == PlaybackNoMix ? TPlaybackMode::NoMix
                 : mode == PlaybackMix ? TPlaybackMode::Mix
                                       : TPlaybackMode::MixEffects;
  for (int32_t layer = 0; layer < LayerCount; ++layer) hearing.Layers[static_cast<size_t>(layer)] = LayerPlayEnabled(layer);
  hearing.LeftOut = LeftOut;
  return hearing;
}

void TMainWindow::HearingChanged() {
  TrackStale = true;
  std::array<bool, LayerCount> heard{};
  for (int32_t layer = 0; layer < LayerCount; ++layer) heard[static_cast<size_t>(layer)] = LayerPlayEnabled(layer);
  TimelinePicture->SetLayersHeard(heard);
}

void TMainWindow::SendTrack() {
  Engine.SetTrack(std::make_shared<const TTrackSnapshot>(Document.TrackSnapshot()), Hearing());
  TrackStale = false;
}

void TMainWindow::PlayPauseClicked() {
  if (FrameSlider->maximum() <= 0) return;
  // Stopping needs no rate: only starting reads the box.
  if (Playing()) {
    if (FrameSlider->value() == FrameSlider->maximum()) FrameSlider->SetPositionQuietly(FrameSlider->minimum());
    StopPlayback();
    return;
  }
  const std::string text = PlaybackFpsBox->text().toStdString();
  const double rate = StrToFloat(text, LocaleDecimalSeparator());
  if (rate == 0) throw TUserError("Floating point division by zero");
  // The rates a millisecond timer could pace, as ever: one frame each 1 to 65535 ms.
  const double interval = 1000 / rate;
  const int64_t milliseconds = interval > 0 && interval < 65536 ? RoundTiesEven(interval) : 0;
  if (milliseconds < 1 || milliseconds > 65535)
    throw TUserError("'" + text +
                     "' frames per second cannot be played: the playback rate must lie from 0.0153 up to 2000 "
                     "frames per second.");
  StartPlayback(FrameRateOf(rate), 1);
}

void TMainWindow::StartPlayback(TFrameRate rate, int speed) {
  if (FrameSlider->maximum() <= 0) return;
  if (FrameSlider->value() == FrameSlider->maximum() && speed > 0) FrameSlider->SetPositionQuietly(FrameSlider->minimum());
  // The first frame shows as its sound begins (no slice of it: the stream sounds it).
  ShowCurrentFrame();
  PlayingRate = rate;
  Speed = speed;
  Skipped = 0;
  PictureFrame = ClockFrame = Accounted = CurrentFrame();
  if (speed > 0 && Document.ClipOpen()) {
    // The worker decodes from the next frame on at once, so that it is ready in its time.
    int width = 0, height = 0;
    qreal ratio = 1;
    TRgbPicture unused;
    if (PictureBox(width, height, ratio) && CurrentFrame() < FrameSlider->maximum())
      FramesAhead.Take(Document.Clip().FileName(), CurrentFrame() + 1, width, height, unused);
  }
  if (speed > 0) {
    Output.Service();
    LeftOut.clear();
    SendTrack();
    Engine.Start({CurrentFrame(), FrameSlider->minimum(), FrameSlider->maximum(), LoopBox->isChecked(),
                  TFrameRate{rate.Num * speed, rate.Den}});
  } else {
    Engine.Stop();
    BackwardFrom = CurrentFrame();
    BackwardStartNs = NowNs();
  }
  PlaybackTimer.SetInterval(RefreshMilliseconds);
  PlaybackTimer.SetEnabled(true);
  ShowStatus();
}

void TMainWindow::PlaybackTick() {
  if (!Playing()) return;
  const std::string problem = Engine.TakeError();
  if (!problem.empty()) {
    StopPlayback();
    throw TUserError(problem);
  }
  int32_t frame = CurrentFrame();
  bool ended = false;
  if (Speed < 0) {
    const double seconds = static_cast<double>(NowNs() - BackwardStartNs) / 1e9;
    const double back = seconds * static_cast<double>(PlayingRate.Num) * -Speed / static_cast<double>(PlayingRate.Den);
    const int64_t target = BackwardFrom - static_cast<int64_t>(std::floor(back));
    frame = static_cast<int32_t>(std::max<int64_t>(target, FrameSlider->minimum()));
    ended = target <= FrameSlider->minimum();
  } else {
    if (TrackStale) SendTrack();
    // The frame chosen is the one whose time it is when the picture reaches the screen: half a
    // refresh from now on average, plus the time its painting takes.
    const double aheadNs = RefreshMilliseconds * 1e6 / 2 + PaintNs;
    const int64_t ahead = RoundTiesEven(aheadNs * EngineSampleRate / 1e9);
    const TPlaybackPosition at = Engine.Position(int64_t{SoundOffsetMs} * EngineSampleRate / 1000 - ahead);
    frame = at.Frame;
    ended = at.Ended;
    // Gone back by a loop: the letters typed in the last pass are the stream's own again.
    if (frame < ClockFrame && !LeftOut.empty()) {
      LeftOut.clear();
      TrackStale = true;
    }
  }
  ClockFrame = frame;
  const bool moved = frame != CurrentFrame();
  if (moved) {
    FrameSlider->SetPositionQuietly(frame);
    FollowPlayhead();
    if (Layers) Layers->ShowLetters(Document.Project(), frame);
    DrawTimeline();
  }
  ShowPlayingFrame(frame);
  if (moved) ShowStatus();  // the frame, and the pictures skipped on the way
  if (ended) StopPlayback();
}

void TMainWindow::FollowPlayhead() {
  const int position = FrameSlider->value();
  const int maximum = FrameSlider->maximum();
  if (maximum <= 0) return;
  // Keeps the current frame 20 frames from the left edge of the visible timeline, or a fifth of
  // the visible width where frames are wide.
  const double lead = std::min(20 * TimelineFrameWidth(), TimelineScroller->viewport()->width() / 5.0);
  const double x = FrameSlider->x() + 12 + position * TimelineFrameWidth() - lead;
  QScrollBar* bar = TimelineScroller->horizontalScrollBar();
  bar->setValue(static_cast<int>(std::clamp<int64_t>(RoundTiesEven(x), bar->minimum(), bar->maximum())));
}

void TMainWindow::ShowPlayingFrame(int32_t frame) {
  // Every frame the clock has left behind without its picture was skipped, also while no picture
  // at all comes in time (a decoder far too slow for the rate).
  const int step = Speed < 0 ? -1 : 1;
  if ((frame - Accounted) * step < 0) Accounted = frame - step;  // a loop went back
  if ((frame - Accounted) * step > 1) {
    Skipped += (frame - Accounted) * step - 1;
    Accounted = frame - step;
  }
  if (frame == PictureFrame || !Document.ClipOpen()) return;
  int width = 0, height = 0;
  qreal ratio = 1;
  if (!PictureBox(width, height, ratio)) return;
  if (Speed < 0) {
    // Backward there is nothing decoded ahead: the frame is decoded now, and those passed meanwhile are skipped.
    Document.Clip().GetFrame(frame, FramePixels, width, height);
  } else if (!FramesAhead.Take(Document.Clip().FileName(), frame, width, height, FramePixels)) {
    return;  // not decoded yet: asked again at the next refresh, skipped once its time has passed
  }
  PictureFrame = Accounted = frame;
  ShowPixels(ratio);
  // The picture is painted now, before the rest of the window, and how long that takes is kept
  // (smoothed) to choose the next frames early by as much.
  const int64_t started = NowNs();
  FramePicture->repaint();
  PaintNs += (static_cast<double>(NowNs() - started) - PaintNs) / 8;
}

void TMainWindow::StopPlayback() {
  PlaybackTimer.SetEnabled(false);
  Engine.Stop();
  FramesAhead.Pause();
  Speed = 0;
  // The picture of the frame where playback stopped, also when its time had not come.
  if (PictureFrame != CurrentFrame()) ShowFrame();
  PictureFrame = -1;
  ShowStatus();  // without the playback rate
}

void TMainWindow::ScrubAt(int32_t frame) {
  if (!ScrubSoundAction || !ScrubSoundAction->isChecked() || !Document.ClipOpen()) return;
  Output.Service();
  if (TrackStale) SendTrack();
  Engine.Scrub(frame);
}

void TMainWindow::ShuttleKey(char key) {
  if (KeyKHeld && (key == 'J' || key == 'L')) {
    // K held: a step with its slice of the mix.
    if (Playing()) StopPlayback();
    FrameSlider->setValue(FrameSlider->value() + (key == 'L' ? 1 : -1));
    return;
  }
  if (key == 'K') {
    if (Playing()) StopPlayback();
    return;
  }
  const TFrameRate clipRate = StrToFrameRate(Document.ClipFpsText());
  const int forward = key == 'L' ? 1 : -1;
  int speed = forward;
  if (Playing() && (Speed > 0) == (forward > 0)) speed = std::clamp(Speed * 2, -4, 4);
  if (Playing()) {
    PlaybackTimer.SetEnabled(false);
    Engine.Stop();
  }
  StartPlayback(clipRate, speed);
}

void TMainWindow::SoundOffsetClicked() {
  bool ok = false;
  const int offset = QInputDialog::getInt(this, QStringLiteral("Sound offset"),
                                          QStringLiteral("Sound offset (ms), for a device that plays later than it says:"),
                                          SoundOffsetMs, -MaxSoundOffsetMs, MaxSoundOffsetMs, 1, &ok);
  if (ok) SoundOffsetMs = offset;
}

} // namespace korvane
