// TForm1: the main window, which owns the project state, the clip and the transport.
#pragma once

#include "audio/SoundCache.h"
#include "model/Project.h"
#include "player/Playback.h"
#include "player/SoundOutput.h"
#include "ui/FileDialog.h"
#include "ui/SuperTimer.h"
#include "video/AVIOlvas.h"
#include "video/RgbPicture.h"

#include <QMainWindow>

#include <cstdint>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QScrollArea;
class QTableWidget;
class QToolButton;
class QWidget;

namespace korvane {

class TPictureBox;
class TTrackBar;

// What an edit changed, for ProjectChanged: frames First..Last of the timeline, the hotkey table,
// or the clip (and with it everything). An edit made in the Layers dialog's own letter boxes
// leaves them as the user typed them (KeepLetters), so that "Set" can place them again.
struct TProjectChange {
  enum class TWhat { Frames, Hotkeys, Clip };
  TWhat What = TWhat::Clip;
  int32_t First = 0;
  int32_t Last = 0;
  bool KeepLetters = false;
  static TProjectChange Frames(int32_t first, int32_t last) { return {TWhat::Frames, first, last, false}; }
  static TProjectChange FramesKeepingLetters(int32_t first, int32_t last) { return {TWhat::Frames, first, last, true}; }
  static TProjectChange Hotkeys() { return {TWhat::Hotkeys, 0, 0, false}; }
  static TProjectChange Clip() { return {TWhat::Clip, 0, 0, false}; }
};

// The editor's main window: the frame picture, the hotkey list, the transport and the timeline.
// It owns the project (Project), the clip source (AviSource), the decoded frame (FrameBitmap) and
// the sound output; the dialogs reach them through the global Form1. User-interface thread only.
class TForm1 : public QMainWindow, public IPlaybackHost {
public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  TProject Project;
  TAVIOlv AviSource;
  TRgbPicture FrameBitmap;

  // The one place edits reach the screen: redraws the timeline, the Layers dialog's letters and
  // the hotkey list as the change needs.
  void ProjectChanged(const TProjectChange& change);

  // Handlers and operations of the window.
  void OpenAvi(const std::string& path);
  void TrackBar1Change();
  void TrackBar2Change();
  void Timer13Timer();
  void TrackBar1KeyPress(char key);
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton4Click();
  void SpeedButton5Click();
  void SpeedButton6Click();
  void SpeedButton7Click();
  void SpeedButton8Click();
  void Open1Click();
  void Saveas1Click();
  void Wav1Click();
  void DrawTimeline();
  void RefreshHotkeyList();
  void SpeedButton3Click();
  void lv1DblClick();
  void lv1MouseDown(Qt::MouseButton button, QPoint at);

  // The clip frame-rate box's text, which placing, removing and exporting convert at each use.
  std::string ClipFpsText() const;
  // Hands the keyboard focus to the frame slider, so that typed letters record again.
  void FocusFrameSlider();

  // IPlaybackHost
  bool LayerPlayEnabled(int32_t layer) const override;
  int32_t PlaybackMode() const override;

  int32_t CurrentFrame() const;
  // The frame slider's range: the frames "Clear timeline" visits.
  int32_t FirstFrame() const;
  int32_t LastFrame() const;
  bool Playing() const { return Timer1.Enabled(); }
  TSoundPlayback& Playback() { return Players; }
  TSoundCache& Sounds() { return Cache; }
  TSoundOutput& SoundOutput() { return Output; }

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FormCreate();
  void FormDestroy();
  void BuildMenu();
  QWidget* BuildLeftColumn();
  QWidget* BuildBottomStrip();
  QWidget* BuildTimelinePanel();
  void ConnectHandlers();

  // Controls, named as their objectNames.
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QToolButton* SpeedButton3 = nullptr;
  QToolButton* SpeedButton4 = nullptr;
  QToolButton* SpeedButton5 = nullptr;
  QToolButton* SpeedButton6 = nullptr;
  QToolButton* SpeedButton7 = nullptr;
  QToolButton* SpeedButton8 = nullptr;
  QTableWidget* lv1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QButtonGroup* RadioGroup1 = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  QWidget* Panel4 = nullptr;
  QWidget* Panel6 = nullptr;
  QWidget* Panel8 = nullptr;
  TTrackBar* TrackBar1 = nullptr;
  TTrackBar* TrackBar2 = nullptr;
  TPictureBox* Image1 = nullptr;
  TPictureBox* Image2 = nullptr;

  TSuperTimer Timer1;
  TFileDialog OpenDialog1;
  TFileDialog SaveDialog1;
  TFileDialog OpenDialog2;
  TFileDialog SaveDialog2;

  TSoundCache Cache;  // for playback and the export alike
  TSoundOutput Output;
  TSoundPlayback Players;
};

} // namespace korvane
