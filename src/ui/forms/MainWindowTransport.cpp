// TMainWindow: opening a clip, moving through frames, playback with its tick, keyboard recording, the timeline.
#include "ui/forms/MainWindow.h"

#include "model/Errors.h"
#include "model/Numbers.h"
#include "model/Timeline.h"
#include "ui/forms/ClipSoundControls.h"
#include "ui/forms/LayersDialog.h"
#include "ui/forms/NewHotkeyDialog.h"
#include "ui/pictures/ClipSoundLane.h"
#include "ui/pictures/TimelineRuler.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/widgets/ControlMakers.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLayout>
#include <QLineEdit>
#include <QStatusBar>
#include <QLocale>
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

void TMainWindow::OpenClipFile(const std::string& path) {
  Document.OpenClip(path);
  FocusFrameSlider();
}

// A clip just opened (or reopened by undo) gives both rate boxes its rate and the frame slider its
// length, and starts at its first frame; the slider moves quietly, and the picture is shown once,
// after the other redraws.
void TMainWindow::ShowClip(bool opened) {
  ClipPathBox->setText(QString::fromStdString(Document.ClipPath()));
  if (!Document.ClipOpen()) {
    // No clip (File > New): no picture of the one before, and no frames to move through.
    FramePixels = TRgbPicture();
    FramePicture->SetPicture(QImage());
    const QSignalBlocker quiet(FrameSlider);
    FrameSlider->setMaximum(std::max(Document.Project().FrameCount() - 1, 0));
    FrameSlider->SetPositionQuietly(0);
    return;
  }
  if (!opened) return;
  const QString fps = QString::fromStdString(Document.ClipFpsText());
  ClipFpsBox->setText(fps);
  PlaybackFpsBox->setText(fps);
  // A clip without frames leaves an empty table: the slider then has nothing beyond frame 0.
  const QSignalBlocker quiet(FrameSlider);
  FrameSlider->setMaximum(std::max(Document.Project().FrameCount() - 1, 0));
  FrameSlider->SetPositionQuietly(0);
  FrameSlider->update();
  UpdateZoomRange();
  FitTimeline();
}

void TMainWindow::ShowCurrentFrame() {
  if (Document.ClipOpen()) {
    ShowFrame();
    if (Layers) Layers->ShowLetters(Document.Project(), CurrentFrame());
  }
  DrawTimeline();
  ShowStatus();
}

void TMainWindow::FrameSliderChanged() {
  KeepPlayheadInView();
  ShowCurrentFrame();
  // The user's own moves sound their frame; playback moves the slider quietly.
  if (!Playing()) ScrubAt(CurrentFrame());
}

void TMainWindow::DrawTimeline() {
  if (!Document.ClipOpen()) return;
  const TTimelineLayout layout{FrameSlider->width(), FrameSlider->maximum(), FrameSlider->value()};
  const TFrameRate rate = TimelineRate();
  TimelineRuler->SetRate(rate);
  TimelineRuler->SetLayout(layout);
  TimelinePicture->SetTime(rate, TimelineRuler->ShowsFrames());
  TimelinePicture->SetLayout(layout);
  if (ClipSoundUi && ClipSoundUi->LaneHeight() > 0) ClipSoundUi->Lane()->SetTimeline(TimelinePicture->Geometry());
}

void TMainWindow::ZoomSliderChanged() { FitTimeline(); }

// The first frame shows at once (picture, letters, timeline, status line); playing, the sound
// starts over from there.
void TMainWindow::RewindClicked() {
  if (Playing() && Speed > 0) {
    const TFrameRate rate = PlayingRate;
    const int speed = Speed;
    StopPlayback();
    FrameSlider->SetPositionQuietly(FrameSlider->minimum());
    StartPlayback(rate, speed);
    return;
  }
  if (Playing()) StopPlayback();
  if (FrameSlider->value() == FrameSlider->minimum())
    FrameSliderChanged();  // shown again all the same: the picture may be of another moment
  else
    FrameSlider->setValue(FrameSlider->minimum());
}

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
  const int32_t index = FindHotkey(Document.Project(), key);
  if (index < 0) {
    if (key == 'J' || key == 'K' || key == 'L') ShuttleKey(key);
    if (key == 'M') AddMarkerClicked();
    // Any other letter or digit would place a sound if a hotkey had it: said, not silent.
    const bool placeable = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    if (placeable && key != 'J' && key != 'K' && key != 'L' && key != 'M')
      statusBar()->showMessage(QStringLiteral("No hotkey %1: add one with \"+\" to place its sound").arg(QChar(key)), 5000);
    DrawTimeline();
    return;
  }
  // Heard at once, as the mode plays it, and placed at the frame on screen when the key was pressed.
  const THotkey& hotkey = Document.Project().Hotkeys[static_cast<size_t>(index)];
  TCell sound;
  if (PlaybackMode() == PlaybackMixEffects) {
    sound.Volume = hotkey.Volume;
    sound.Pan = hotkey.Pan;
    sound.VolumeOn = hotkey.VolumeOn;
    sound.PanOn = hotkey.PanOn;
  }
  Output.Service();
  Engine.PlaySound(hotkey.FileName, sound);
  const int32_t frame = CurrentFrame();
  if (frame < 0 || frame >= Document.Project().FrameCount()) {
    Document.PlaceLetter(frame, key);
    statusBar()->showMessage(QStringLiteral("Open a clip to place sounds on its frames"), 5000);
    return;
  }
  const TFrameRow before = Document.Project().Frames.at(static_cast<size_t>(frame));
  Document.PlaceLetter(frame, key);
  const TFrameRow& after = Document.Project().Frames.at(static_cast<size_t>(frame));
  if (after == before) {
    // Nothing placed: every layer is taken somewhere over the sound's length. Said, not silent.
    statusBar()->showMessage(
        QStringLiteral("All %1 layers are busy at frame %2").arg(LayerCount).arg(QLocale().toString(frame)), 5000);
    return;
  }
  // While playing, the stream leaves the new placement out: it sounds already.
  if (!Playing()) return;
  for (int32_t layer = 0; layer < LayerCount; ++layer)
    if (after[static_cast<size_t>(layer)].Key == key && before[static_cast<size_t>(layer)].Key != key)
      LeftOut.insert({frame, layer});
  TrackStale = true;
}

} // namespace korvane
