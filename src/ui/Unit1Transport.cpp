// TForm1: opening a clip, moving through frames, playback with its tick, keyboard recording, the timeline.
#include "ui/Unit1.h"

#include "model/Errors.h"
#include "model/Numbers.h"
#include "model/Timeline.h"
#include "ui/Forms.h"
#include "ui/PictureBox.h"
#include "ui/TimelineView.h"
#include "ui/TrackBar.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "video/ClipOpen.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace korvane {

// Opens clips, moves through their frames, plays them and records hotkeys typed on the way. The
// slider's value is the current frame: TrackBar1Change decodes and shows it, and DrawTimeline
// paints the layers around it. During playback each tick advances the slider quietly, shows the
// frame and then starts its sounds. Edits to the project go through ProjectChanged, which
// refreshes the views concerned.
void TForm1::ProjectChanged(const TProjectChange& change) {
  const int32_t frame = CurrentFrame();
  switch (change.What) {
  case TProjectChange::TWhat::Frames:
    // The letters belong to the frame on show, so a change elsewhere leaves them alone.
    if (Form3 && !change.KeepLetters && frame >= change.First && frame <= change.Last)
      Form3->ShowLetters(Project, frame);
    break;
  case TProjectChange::TWhat::Hotkeys:
    RefreshHotkeyList();
    break;
  case TProjectChange::TWhat::Clip:
    RefreshHotkeyList();
    if (Form3) Form3->ShowLetters(Project, frame);
    break;
  }
  DrawTimeline();
}

void TForm1::SpeedButton1Click() {
  if (!OpenDialog1.Execute()) return;
  Edit1->setText(OpenDialog1.FileName());
  OpenAvi(Edit1->text().toStdString());
}

void TForm1::OpenAvi(const std::string& path) {
  const TClipOpening opening = OpenClip(AviSource, Project, path);
  const QString fps = QString::number(opening.FrameRate);
  Edit3->setText(fps);
  Edit2->setText(fps);
  // A clip without frames leaves an empty table: the slider then has nothing beyond frame 0.
  const QSignalBlocker quiet(TrackBar1);
  // EndFrame lies one past the last frame: 100 gives a slider from 0 to 99. Signals are blocked
  // because a lower maximum can move the value and run TrackBar1Change.
  TrackBar1->setMaximum(std::max(opening.EndFrame - 1, 0));
  TrackBar1->update();
}

void TForm1::TrackBar1Change() {
  if (AviSource.Status() == 0) {
    const int32_t frame = CurrentFrame();
    AviSource.GetFrame(frame, FrameBitmap);
    // A QImage built over foreign memory only borrows it, so the copy keeps the shown picture
    // independent of FrameBitmap, which the next GetFrame refills.
    Image1->SetPicture(FrameBitmap.Empty() ? QImage()
                                           : QImage(FrameBitmap.Bits(), FrameBitmap.Width(), FrameBitmap.Height(),
                                                    FrameBitmap.Stride(), QImage::Format_RGB888)
                                                 .copy());
    if (Form3) Form3->ShowLetters(Project, frame);
  }
  DrawTimeline();
}

void TForm1::DrawTimeline() {
  if (AviSource.Status() != 0) return;
  // The slider's width and range set the timeline's scale, so the two line up.
  const TTimelineLayout layout{TrackBar1->width(), TrackBar1->maximum(), TrackBar1->value()};
  PaintTimeline(Image2->EditPicture(), Image2->size(), Project, layout);
  Image2->Changed();
}

void TForm1::TrackBar2Change() {
  const int zoom = TrackBar2->value();
  // At zoom 3, a 508-pixel scroll box gives (508 - 10) * 3 = 1494 pixels.
  Panel4->resize((ScrollBox1->width() - 10) * zoom, Panel4->height());
  // Applies the new width at once, since the next lines read the sizes of Panel6 and Panel8.
  Panel4->layout()->activate();
  Image2->resize(Panel6->size());
  TrackBar1->resize(Panel8->width(), TrackBar1->height());
  DrawTimeline();
}

void TForm1::SpeedButton4Click() {
  if (TrackBar1->maximum() <= 0) return;
  const std::string text = Edit2->text().toStdString();
  const double rate = StrToFloat(text);
  if (rate == 0) throw TUserError("Floating point division by zero");
  const double interval = 1000 / rate;
  // The bounds are tested before rounding, so huge, negative or NaN intervals become 0 and are
  // refused below. A rate of 30 gives 33.3, played as 33 ms.
  const int64_t milliseconds = interval > 0 && interval < 65536 ? RoundTiesEven(interval) : 0;
  if (milliseconds < 1 || milliseconds > 65535)
    throw TUserError("'" + text +
                     "' frames per second cannot be played: the playback rate must lie from 0.0153 up to 2000 "
                     "frames per second.");
  // The interval comes first, as SetEnabled refuses to start with an interval of 0.
  Timer1.SetInterval(static_cast<uint16_t>(milliseconds));
  Timer1.SetEnabled(!Timer1.Enabled());
  if (TrackBar1->value() == TrackBar1->maximum()) TrackBar1->SetPositionQuietly(TrackBar1->minimum());
}

void TForm1::Timer13Timer() {
  const int position = TrackBar1->value();
  const int maximum = TrackBar1->maximum();
  if (maximum > 0) {
    // Keeps the current frame about 20 frames from the left edge of the visible timeline.
    const double x = static_cast<double>(position - 20) / maximum * ScrollBox1->width() * TrackBar2->value();
    QScrollBar* bar = ScrollBox1->horizontalScrollBar();
    // Frame 10 of 1000 in a 508-pixel box at zoom 1 gives -5.08, which rounds to -5 and is clamped
    // to the bar's minimum.
    bar->setValue(static_cast<int>(std::clamp<int64_t>(RoundTiesEven(x), bar->minimum(), bar->maximum())));
  }
  if (position < maximum) {
    TrackBar1->SetPositionQuietly(position + 1);
    TrackBar1Change();
    Players.PlayFrameSounds(Project, position + 1);
  } else if (CheckBox1->isChecked()) {
    TrackBar1->SetPositionQuietly(TrackBar1->minimum());
  } else {
    Timer1.SetEnabled(false);
  }
}

void TForm1::SpeedButton5Click() { TrackBar1->SetPositionQuietly(TrackBar1->minimum()); }

void TForm1::SpeedButton6Click() {
  if (TrackBar1->maximum() <= 0 || !Form3) return;
  Form3->show();
  Form3->raise();
}

void TForm1::SpeedButton2Click() {
  if (!Form2) return;
  Form2->show();
  Form2->raise();
  Form2->activateWindow();
}

void TForm1::TrackBar1KeyPress(char key) {
  if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
  if (key == ' ') SpeedButton4Click();
  // Read after the space key is handled, because SpeedButton4Click may have rewound the slider.
  const int32_t frame = CurrentFrame();
  const int32_t hotkey = FindHotkey(Project, key);
  if (hotkey < 0) {
    DrawTimeline();
    return;
  }
  PlaceHotkey(Project, frame, key, ClipFpsText());
  // A span of 5 at frame 10 reports frames 10 to 15; a negative span counts as 0, so the range
  // never ends before it starts.
  ProjectChanged(TProjectChange::Frames(frame, frame + std::max(0, PlacementSpan(Project, hotkey, ClipFpsText()))));
}

} // namespace korvane
