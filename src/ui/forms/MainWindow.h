// TMainWindow: the main window, which owns the project state, the clip and the transport.
#pragma once

#include "audio/SoundCache.h"
#include "model/Project.h"
#include "player/Playback.h"
#include "player/SoundOutput.h"
#include "ui/shell/FileDialog.h"
#include "ui/shell/PlaybackTimer.h"
#include "video/ClipSource.h"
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

class TEnvelopeChooser;
class TLayersDialog;
class TNewHotkeyDialog;
class TPictureBox;
class TSoundEditor;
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
// It owns the project (Project), the clip source (Clip), the decoded frame (FramePixels), the
// sound output and the four dialogs, which it makes hidden and hands what they need.
// User-interface thread only.
class TMainWindow : public QMainWindow, public IPlaybackHost {
public:
  explicit TMainWindow(QWidget* parent = nullptr);
  ~TMainWindow() override;

  TProject Project;
  TClipSource Clip;
  TRgbPicture FramePixels;

  // The one place edits reach the screen: redraws the timeline, the Layers dialog's letters and
  // the hotkey list as the change needs.
  void ProjectChanged(const TProjectChange& change);

  // Handlers and operations of the window.
  void OpenClipFile(const std::string& path);
  void FrameSliderChanged();
  void ZoomSliderChanged();
  void PlaybackTick();
  void FrameSliderKeyPressed(char key);
  void BrowseClipClicked();
  void AddHotkeyClicked();
  void PlayPauseClicked();
  void RewindClicked();
  void EditFrameClicked();
  void SaveHotkeysClicked();
  void OpenHotkeysClicked();
  void OpenProjectClicked();
  void SaveProjectAsClicked();
  void ExportWavClicked();
  void DrawTimeline();
  void RefreshHotkeyList();
  void DeleteHotkeyClicked();
  void HotkeyListDoubleClicked();
  void HotkeyListRightPressed(Qt::MouseButton button, QPoint at);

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
  bool Playing() const { return PlaybackTimer.Enabled(); }
  TSoundPlayback& Playback() { return Players; }
  TSoundCache& Sounds() { return Cache; }
  TSoundOutput& SoundOutput() { return Output; }

  // The dialogs, children of the window: they live as long as it does.
  TNewHotkeyDialog& NewHotkeyDialog() const { return *NewHotkey; }
  TLayersDialog& LayersDialog() const { return *Layers; }
  TSoundEditor& SoundEditor() const { return *Sound; }
  TEnvelopeChooser& EnvelopeChooser() const { return *Chooser; }

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void StartUp();
  void ShutDown();
  void BuildMenu();
  QWidget* BuildLeftColumn();
  QWidget* BuildBottomStrip();
  QWidget* BuildTimelinePanel();
  void ConnectHandlers();

  // Controls, named as their objectNames.
  QLineEdit* ClipPathBox = nullptr;
  QLineEdit* PlaybackFpsBox = nullptr;
  QLineEdit* ClipFpsBox = nullptr;
  QToolButton* BrowseClipButton = nullptr;
  QToolButton* AddHotkeyButton = nullptr;
  QToolButton* DeleteHotkeyButton = nullptr;
  QToolButton* PlayPauseButton = nullptr;
  QToolButton* RewindButton = nullptr;
  QToolButton* EditFrameButton = nullptr;
  QToolButton* SaveHotkeysButton = nullptr;
  QToolButton* OpenHotkeysButton = nullptr;
  QTableWidget* HotkeyList = nullptr;
  QCheckBox* LoopBox = nullptr;
  QButtonGroup* PlaybackModeGroup = nullptr;
  QScrollArea* TimelineScroller = nullptr;
  QWidget* TimelinePanel = nullptr;
  QWidget* TimelinePicturePanel = nullptr;
  QWidget* FrameSliderPanel = nullptr;
  TTrackBar* FrameSlider = nullptr;
  TTrackBar* ZoomSlider = nullptr;
  TPictureBox* FramePicture = nullptr;
  TPictureBox* TimelinePicture = nullptr;

  TPlaybackTimer PlaybackTimer;
  TFileDialog OpenClipDialog;
  TFileDialog SaveProjectDialog;
  TFileDialog OpenProjectDialog;
  TFileDialog ExportWavDialog;

  TNewHotkeyDialog* NewHotkey = nullptr;
  TLayersDialog* Layers = nullptr;
  TSoundEditor* Sound = nullptr;
  TEnvelopeChooser* Chooser = nullptr;

  TSoundCache Cache;  // for playback, the export and the Sound editor alike
  TSoundOutput Output;
  TSoundPlayback Players;
};

} // namespace korvane
