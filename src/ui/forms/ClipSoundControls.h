// TClipSoundControls: the main window's part in the clip's own sound: reading it when a clip opens, the "Clip sound" switch and gain, Export > Wav's option and the lane.
#pragma once

#include "audio/ClipSound.h"
#include "film/Film.h"

#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace korvane {

class TClipSoundLane;
class TDocument;
class TPlaybackEngine;

// Reads the sound of each clip the document opens (on a worker, behind the progress window, when
// the clip names a sound stream), keeps it for playback, the lane and the exports, and owns the
// controls that say how it is used: View > "Clip sound" (heard in playback or not), View > "Clip
// sound gain (dB)...", and Export > "Mix clip sound into Wav". Those settings are remembered
// between runs. Holds no project data: the sound is the clip's, read again when the clip changes.
// User-interface thread.
class TClipSoundControls {
public:
  // window: the parent of the progress window and the gain's question; lanePanel: the timeline's
  // panel, which the lane is put in; relayout: called when the lane comes or goes.
  TClipSoundControls(QWidget* window, const TDocument& document, TPlaybackEngine& engine, QWidget* lanePanel,
                     std::function<void()> relayout);
  ~TClipSoundControls();
  TClipSoundControls(const TClipSoundControls&) = delete;
  TClipSoundControls& operator=(const TClipSoundControls&) = delete;

  void AddActions(QMenu* view, QMenu* exportMenu);
  // The document's clip changed: its sound is read (from the event loop's next turn on, when every
  // view has the change), unless it is the one already read.
  void ClipChanged();

  // The lane's height under the timeline: 0 while there is no clip sound.
  int LaneHeight() const;
  TClipSoundLane* Lane() const { return SoundLane; }
  const std::shared_ptr<const TClipSound>& Sound() const { return ClipSound; }
  double GainDb() const { return Gain; }
  // What Export > Wav mixes: the sound when asked for, else none.
  TClipSoundMix ForWav() const;
  // What the film does with it as last chosen, at the gain.
  TFilmClipSound ForFilm() const;

private:
  void SetHeard();
  void GainClicked();
  // The lane, playback and the layout after the sound came or went.
  void Show();

  QWidget* Window;
  const TDocument& Document;
  TPlaybackEngine& Engine;
  std::function<void()> Relayout;
  TClipSoundLane* SoundLane = nullptr;
  QAction* HearAction = nullptr;
  QAction* GainAction = nullptr;
  QAction* WavAction = nullptr;
  std::shared_ptr<const TClipSound> ClipSound;
  std::string ReadPath;  // the clip whose sound was read (or found missing) last
  double Gain = 0;
};

} // namespace korvane
