// TMainWindow: the main window, which owns the document, the transport and the dialogs.
#pragma once

#include "audio/Loudness.h"
#include "audio/SoundCache.h"
#include "audio/TrackSnapshot.h"
#include "document/Document.h"
#include "document/Recovery.h"
#include "model/Timeline.h"
#include "player/Playback.h"
#include "player/SoundOutput.h"
#include "transport/PlaybackEngine.h"
#include "ui/shell/FileDialog.h"
#include "ui/shell/LayerPlaySwitches.h"
#include "ui/shell/PlaybackTimer.h"
#include "video/FramesAhead.h"
#include "video/RgbPicture.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QTableWidget;
class QToolButton;
class QWheelEvent;
class QWidget;

namespace korvane {

class TClipSoundControls;

class TEnvelopeChooser;
class TGoToDialog;
class TLayerHeaders;
class TLayersDialog;
class TMarkersDialog;
class TNewHotkeyDialog;
class TEditHotkeyDialog;
class TPictureBox;
class TSoundEditor;
class TTimelineRuler;
class TTimelineWidget;
class TTrackBar;
struct TTimelineMarker;

// The editor's main window: the frame picture, the hotkey list, the transport and the timeline.
// It owns the document (the project, its clip and its history), the decoded frame (FramePixels),
// the sound output, the recovery copy and the four dialogs, which it makes hidden and hands what
// they need. Its handlers ask the document for edits; it redraws from the document's changes.
// User-interface thread only.
class TMainWindow : public QMainWindow {
public:
  explicit TMainWindow(QWidget* parent = nullptr);
  ~TMainWindow() override;

  TDocument Document;
  TRgbPicture FramePixels;

  // The one place edits reach the screen: redraws the timeline, the Layers dialog's letters, the
  // hotkey list, the title and the Edit menu as the change needs.
  void DocumentChanged(const TDocumentChange& change);

  // Handlers and operations of the window.
  void OpenClipFile(const std::string& path);
  // Opens a file the user handed over whole (on the command line): a project by its ".krv" ending,
  // after the unsaved-changes question, otherwise a clip.
  void OpenGivenFile(const std::string& path);
  void NewProjectClicked();
  void SaveProjectClicked();
  void UndoClicked();
  void RedoClicked();
  void FrameSliderChanged();
  // Shows the current frame: its picture, its letters, the timeline and the status line.
  void ShowCurrentFrame();
  void ZoomSliderChanged();
  void PlaybackTick();
  void FrameSliderKeyPressed(char key);
  void BrowseClipClicked();
  void AddHotkeyClicked();
  void PlayPauseClicked();
  // Playback stops: the sound at once, no more ticks, no frames decoded ahead, the status line
  // without the rate, the picture of the frame where it stopped.
  void StopPlayback();
  // Playback (MainWindowPlayback.cpp). J, K and L when no hotkey is bound to them: L forward at
  // the clip rate, again 2x, then 4x; J backward (pictures only) 1x, 2x, 4x; K stops; K held with
  // J or L steps a frame.
  void ShuttleKey(char key);
  // A playback mode or a layer's "play" box changed: playback hears it from the next moments on,
  // and the timeline dims the layers left out.
  void HearingChanged();
  THearing Hearing() const;
  void SoundOffsetClicked();
  // The user moved to this frame (a step, a click, a drag): its slice of the mix sounds.
  void ScrubAt(int32_t frame);
  static constexpr int MaxSoundOffsetMs = 2000;
  int SoundOffset() const { return SoundOffsetMs; }
  TPlaybackEngine& PlaybackEngine() { return Engine; }
  // Frames playback could not show in time since it started.
  int64_t SkippedFrames() const { return Skipped; }
  void RewindClicked();
  void EditFrameClicked();
  void SaveHotkeysClicked();
  void OpenHotkeysClicked();
  void OpenProjectClicked();
  void SaveProjectAsClicked();
  void ExportWavClicked();
  void ExportFilmClicked();
  // Export > "Stems…" and "Check loudness": each layer's WAV file, and the report without writing.
  void ExportStemsClicked();
  void CheckLoudnessClicked();
  void DrawTimeline();
  void RefreshHotkeyList();
  void DeleteHotkeyClicked();
  // "Edit hotkey..." (F2, and the list's context menu) on the selected hotkey.
  void EditHotkeyClicked();
  // Opens a project and names the sounds it cannot find, offering to locate them.
  void OpenProjectFile(const std::string& path);
  void ReportMissingSounds();
  void LocateSounds(const std::vector<std::string>& missing);
  // Before an export: true when no played sound is missing or the user exports anyway.
  bool ConfirmMissingSounds();
  void HotkeyListDoubleClicked();
  void HotkeyListRightPressed(Qt::MouseButton button, QPoint at);
  // The timeline's requests (MainWindowTimeline.cpp).
  void TimelineFrameRequested(int32_t frame);
  void TimelineDeleteRequested(const std::vector<TPlacementAt>& starts);
  void TimelineMoveRequested(const std::vector<TPlacementAt>& starts, int32_t frames, int32_t layers, bool copy);
  void TimelineOpenRequested(TPlacementAt start);
  // The markers the ruler draws and moves snap to (MainWindowView.cpp).
  void SetTimelineMarkers(std::vector<TTimelineMarker> markers);
  TTimelineRuler* Ruler() const { return TimelineRuler; }
  // Zoom (MainWindowView.cpp): steps of a third of a doubling from the whole clip in view
  // (step 0) to at least 40 pixels a frame, around a point of the visible timeline (viewport
  // pixels), or around the playhead; the whole clip; scrolling by pixels.
  void ZoomBy(int steps, std::optional<double> anchor = {});
  void ZoomWholeClip();
  void ScrollTimeline(int pixels);
  // Pixels a frame takes on the timeline now.
  double TimelineFrameWidth() const;
  // The clip's rate as the timeline counts time, from the clip frame-rate box.
  TFrameRate TimelineRate() const;

  // Markers and Go to (MainWindowMarkers.cpp). M (typed where letters record, when no hotkey has
  // it) and View > "Add marker" add a marker at the frame on screen; Ctrl+Left and Ctrl+Right go to
  // the previous and next; Ctrl+G asks where to go.
  void AddMarkerClicked();
  void PreviousMarkerClicked();
  void NextMarkerClicked();
  void GoToClicked();
  void MarkersClicked();  // View > "Markers"
  void ExportMarkersClicked();  // File > "Export markers…"
  // The ruler's requests: a double-click asks for marker i's new name; a drag moves it to frame.
  void RenameMarkerRequested(size_t index);
  void MoveMarkerRequested(size_t index, int32_t frame);
  // Goes to frame (kept within the clip), playing on from there if playing: Go to, the markers.
  void JumpToFrame(int32_t frame);
  // Hands the document's markers to what shows them: the ruler (in its own colour), which the
  // timeline's drags snap to, and the Markers list at the clip rate's timecode; after each change
  // of the markers or the clip, and of the clip rate's text.
  void ShowMarkers();
  TMarkersDialog& MarkersDialog();
  TGoToDialog& GoToDialog();

  // Asks "Save changes to NAME?" when there are unsaved changes: true when the work may be let go
  // (saved, discarded, or nothing to lose), false for Cancel or a save that failed.
  bool ConfirmDiscardChanges();
  // Offers the recovery copies that editors no longer running left behind; called once the
  // window shows at program start.
  void OfferRecovery();
  // Tests shorten the wait before a recovery copy is written (30 seconds).
  static void SetRecoveryDelay(int milliseconds);
  TRecoveryFiles& Recovery() { return RecoveryCopy; }
  // Hands the keyboard focus to the frame slider, so that typed letters record again.
  void FocusFrameSlider();

  // Layer 0..9's "play" switch, and the "Playback" choice (PlaybackNoMix...).
  bool LayerPlayEnabled(int32_t layer) const;
  // The "play" switches, which the Layers dialog and the layer headers show and set.
  TLayerPlaySwitches& PlaySwitches() { return Switches; }
  int32_t PlaybackMode() const;

  int32_t CurrentFrame() const;
  // The frame slider's range: the frames "Clear timeline" visits.
  int32_t FirstFrame() const;
  int32_t LastFrame() const;
  bool Playing() const { return PlaybackTimer.Enabled(); }
  TSoundCache& Sounds() { return Cache; }
  TSoundOutput& SoundOutput() { return Output; }

  // The dialogs, children of the window: they live as long as it does.
  TNewHotkeyDialog& NewHotkeyDialog() const { return *NewHotkey; }
  TLayersDialog& LayersDialog() const { return *Layers; }
  TSoundEditor& SoundEditor() const { return *Sound; }
  TEnvelopeChooser& EnvelopeChooser() const { return *Chooser; }

protected:
  void closeEvent(QCloseEvent* event) override;
  // Taller windows give the timeline a share of the height, so that its rows grow too.
  void resizeEvent(QResizeEvent* event) override;
  // Files dropped on the window: a clip opens, a project opens (after the unsaved-changes
  // question), a sound dropped on the hotkey list opens the New hotkey dialog with it.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void StartUp();
  void ShutDown();
  void BuildMenu();
  void BuildMarkerMenuItems(QMenu* file, QMenu* view);
  QWidget* BuildLeftColumn();
  QWidget* BuildBottomStrip();
  QWidget* BuildTimelinePanel();
  void ConnectHandlers();
  void ConnectTimeline();
  void ShowTitle();
  void RestoreSettings();
  void PlaceFirstTime();
  void SaveSettings() const;
  void RememberRecentProject(const std::string& fileName);
  void ShowRecentProjects();
  void ShowHistory();
  void ShowClip(bool opened);
  void BuildStatusLine();
  // "Frame 1,234 of 45,000 · 00:49.36", and the rate while playing.
  void ShowStatus();
  // Decodes the current frame at the size it is shown at (FramePixels) and shows it.
  void ShowFrame();
  // Shows frame n if it has been decoded ahead (pictures of frames passed by are skipped).
  void ShowPlayingFrame(int32_t frame);
  // Wraps FramePixels for the picture box at the screen's pixel ratio.
  void ShowPixels(qreal ratio);
  bool PictureBox(int& width, int& height, qreal& ratio) const;
  void StartPlayback(TFrameRate rate, int speed);
  void SendTrack();
  void FollowPlayhead();
  // Scrolls the timeline so that the current frame shows, when it does not.
  void KeepPlayheadInView();
  // Sizes the timeline to the visible width times the zoom and to the visible height, keeping
  // the frame under anchor (viewport pixels), or else the current frame, where it was on the screen.
  void FitTimeline(std::optional<double> anchor = {});
  // The zoom slider's range for the clip's length and the visible width.
  void UpdateZoomRange();
  void BuildTimelineMenu(QMenu* view);
  // Ctrl+wheel zooms around the pointer, the wheel scrolls in time; false when not the timeline's.
  bool TimelineWheel(QObject* watched, QWheelEvent* event);
  // Where a zoom by key centres: the pointer over the timeline, else the playhead.
  double ZoomAnchor() const;
  // The slider and the timeline fill their panels, inside a one-pixel border.
  void FitToPanels();
  // A watched panel changed size: refits what it holds.
  void PanelResized(QObject* watched);
  void KeepRecoveryCopy();
  // Measures the track on a worker behind the progress window and shows the report.
  // exported names what was written, for the status line (empty for Check loudness).
  void MeasureAndReport(const TTrackSnapshot& track, const QString& exported = {}, const TClipSoundMix& clipSound = {});
  void ShowReport(const TLoudnessReport& report, const QString& exported = {});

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
  TTimelineWidget* TimelinePicture = nullptr;
  TTimelineRuler* TimelineRuler = nullptr;
  TLayerHeaders* LayerHeaders = nullptr;
  QAction* TimeAsFramesAction = nullptr;
  QLabel* StatusLine = nullptr;
  QWidget* BottomStrip = nullptr;
  int DefaultBottomHeight = 152;
  // Playback: the track and its hearing changed since the engine last had them; placements
  // typed while playing, which sound on their own; the rate, speed and start of the shuttle
  // (negative speeds play backward on the system clock); the frame whose picture shows.
  bool TrackStale = true;
  std::set<std::pair<int32_t, int32_t>> LeftOut;
  TFrameRate PlayingRate;
  int Speed = 0;
  int32_t BackwardFrom = 0;
  int64_t BackwardStartNs = 0;
  int32_t PictureFrame = -1;
  int32_t Accounted = -1;  // the last frame the clock passed whose picture was shown or skipped
  int32_t ClockFrame = -1;
  int64_t Skipped = 0;
  double PaintNs = 2e6;  // the frame picture's painting time, smoothed
  bool KeyKHeld = false;
  int WheelZoomRest = 0;  // a wheel's turn towards the next zoom step
  int SoundOffsetMs = 0;
  QAction* ScrubSoundAction = nullptr;

  TPlaybackTimer PlaybackTimer;
  TFileDialog OpenClipDialog;
  TFileDialog SaveProjectDialog;
  TFileDialog OpenProjectDialog;
  TFileDialog ExportWavDialog;
  TFileDialog LocateSoundDialog;
  QMenu* RecentMenu = nullptr;
  QStringList RecentProjects;  // absolute paths, newest first
  QAction* UndoAction = nullptr;
  QAction* RedoAction = nullptr;
  QTimer RecoveryTimer;
  TRecoveryFiles RecoveryCopy;

  TLayerPlaySwitches Switches;
  TNewHotkeyDialog* NewHotkey = nullptr;
  TLayersDialog* Layers = nullptr;
  TSoundEditor* Sound = nullptr;
  TEnvelopeChooser* Chooser = nullptr;
  TMarkersDialog* MarkerList = nullptr;  // made when first asked for
  TGoToDialog* GoTo = nullptr;
  std::unique_ptr<TFileDialog> ExportMarkersDialog;
  TEditHotkeyDialog* EditHotkey = nullptr;  // made when first needed
  bool BackFromDialog = false;  // a dialog of the editor had the keyboard since the window last had it

  TFramesAhead FramesAhead;  // playback's next frames, decoded on a worker
  TSoundCache Cache;  // for playback, the export and the Sound editor alike
  TSoundOutput Output;
  TSingleSoundPlayer HotkeyPlayer{Output, Cache};  // the hotkey list's double-click
  TPlaybackEngine Engine{Output, Cache};  // after the output it plays into, so that it stops first
  std::unique_ptr<TClipSoundControls> ClipSoundUi;  // the clip's own sound; goes before the engine it feeds
};

} // namespace korvane
