// The clip's own sound in the editor: read behind the progress window, heard or not at its gain, shown in the lane.
#include "ui/forms/ClipSoundControls.h"

#include "document/Document.h"
#include "document/Track.h"
#include "transport/PlaybackEngine.h"
#include "ui/pictures/ClipSoundLane.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/shell/ProgressRunner.h"
#include "ui/shell/Settings.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace korvane {

namespace {

// Keeps the sound of the open clip and passes it, with one gain, to playback, the lane and the
// exports. ClipChanged drops the old sound at once and queues the reading of the new one; Show
// then brings the lane, the engine and the layout into line with whatever ClipSound holds.
// ReadPath names the clip last asked for, and a reading that finishes for another path is thrown
// away. The switches and the gain are saved when they change. The engine has to be told of a
// change through SetHeard, whereas the exports ask for the current state when they need it.
constexpr double MinGainDb = -60;
constexpr double MaxGainDb = 12;
constexpr int DefaultLaneHeight = 14;

} // namespace

TClipSoundControls::TClipSoundControls(QWidget* window, const TDocument& document, TPlaybackEngine& engine,
                                       QWidget* lanePanel, std::function<void()> relayout)
    : Window(window), Document(document), Engine(engine), Relayout(std::move(relayout)),
      SoundLane(new TClipSoundLane(lanePanel)) {
  SoundLane->hide();
  // The stored value is clamped because settings can hold any number: 40 becomes 12 and -100
  // becomes -60. With nothing stored the gain is 0 dB.
  Gain = std::clamp(EditorSettings()->value(QStringLiteral("clipSound/gainDb"), 0.0).toDouble(), MinGainDb, MaxGainDb);
}

TClipSoundControls::~TClipSoundControls() = default;

void TClipSoundControls::AddActions(QMenu* view, QMenu* exportMenu) {
  const auto settings = EditorSettings();
  view->setToolTipsVisible(true);
  exportMenu->setToolTipsVisible(true);
  HearAction = view->addAction(QStringLiteral("Clip sound"));
  HearAction->setObjectName(QStringLiteral("ClipSoundAction"));
  HearAction->setToolTip(QStringLiteral("Hear the clip's own sound under the track while playing"));
  HearAction->setCheckable(true);
  // Set before toggled is connected, so restoring the saved state neither writes the setting again
  // nor calls the engine.
  HearAction->setChecked(settings->value(QStringLiteral("clipSound/heard"), true).toBool());
  QObject::connect(HearAction, &QAction::toggled, Window, [this](bool on) {
    EditorSettings()->setValue(QStringLiteral("clipSound/heard"), on);
    SetHeard();
  });
  GainAction = view->addAction(QStringLiteral("Clip sound gain (dB)..."));
  GainAction->setObjectName(QStringLiteral("ClipSoundGainAction"));
  GainAction->setToolTip(QStringLiteral("How loud the clip's own sound is under the track, in playback and where an export mixes it"));
  QObject::connect(GainAction, &QAction::triggered, Window, [this] { GainClicked(); });
  WavAction = exportMenu->addAction(QStringLiteral("Mix clip sound into Wav"));
  WavAction->setObjectName(QStringLiteral("ExportWavClipSoundAction"));
  WavAction->setToolTip(QStringLiteral("Export > Wav mixes the clip's own sound under the track at its gain"));
  WavAction->setCheckable(true);
  WavAction->setChecked(settings->value(QStringLiteral("clipSound/inWav"), false).toBool());
  // Only the setting is stored here; ForWav reads the action's check mark itself at export time.
  QObject::connect(WavAction, &QAction::toggled, Window,
                   [](bool on) { EditorSettings()->setValue(QStringLiteral("clipSound/inWav"), on); });
}

void TClipSoundControls::ClipChanged() {
  const std::string path = Document.ClipOpen() ? Document.ClipPath() : std::string();
  if (path == ReadPath) return;
  // Recorded before the reading starts, so a clip whose reading fails or is cancelled is not tried
  // again until the path changes.
  ReadPath = path;
  ClipSound.reset();
  // With ClipSound now empty, this hides the lane and takes the old clip's sound out of playback
  // before the new one is read.
  Show();
  // Only a clip that names a sound stream is read, so that opening a silent one stays instant; and
  // only once the change has reached every view, since the progress window lets them repaint.
  if (!path.empty() && TClipSound::ClipHasSound(path))
    QTimer::singleShot(0, SoundLane, [this, path] {
      if (path != ReadPath) return;  // another clip came meanwhile
      RunGuarded([&] {
        std::shared_ptr<const TClipSound> read;
        RunWithProgress(Window, QStringLiteral("Reading the clip's sound"), [&](const TProgressPoll& poll) {
          bool cancelled = false;
          read = OpenClipSound(path, poll, &cancelled);
          return !cancelled;
        });
        // Checked a second time because the progress window lets events through. If clip B opens
        // while A is being read, ReadPath is already B and A's sound is dropped.
        if (path == ReadPath) ClipSound = std::move(read);
      });
      Show();
    });
}

void TClipSoundControls::Show() {
  // ClipSound must be set before Show is called, as LaneHeight and SetHeard both derive from it.
  // Relayout comes last, so that a layout asking for the lane's height meets the final state; it
  // may be an empty function, which would throw if called.
  SoundLane->SetSound(ClipSound);
  SoundLane->setVisible(LaneHeight() > 0);
  SetHeard();
  if (Relayout) Relayout();
}

// A sound that was read but has no frames counts as none, so it takes no room in the layout and
// neither export gets it.
int TClipSoundControls::LaneHeight() const { return ClipSound && ClipSound->Frames() > 0 ? DefaultLaneHeight : 0; }

TClipSoundMix TClipSoundControls::ForWav() const {
  // WavAction is null until AddActions has run, and the answer is then an empty mix.
  if (!WavAction || !WavAction->isChecked() || LaneHeight() == 0) return {};
  return {ClipSound, ClipSoundGainFactor(Gain)};
}

TFilmClipSound TClipSoundControls::ForFilm() const {
  TFilmClipSound film;
  if (LaneHeight() > 0) film.Sound = ClipSound;  // a sound that lies wholly before the pictures is none
  // The gain is filled in even without a sound. Neither the "Clip sound" switch nor the Wav option
  // is consulted here.
  film.Gain = ClipSoundGainFactor(Gain);
  return film;
}

void TClipSoundControls::SetHeard() {
  // Before AddActions there is no switch to ask, and the sound counts as heard. Switching it off
  // sends the engine an empty mix, while ClipSound stays loaded for the lane and the exports.
  const bool heard = !HearAction || HearAction->isChecked();
  Engine.SetClipSound(heard ? TClipSoundMix{ClipSound, ClipSoundGainFactor(Gain)} : TClipSoundMix{});
}

void TClipSoundControls::GainClicked() {
  bool ok = false;
  const double gain = QInputDialog::getDouble(Window, QStringLiteral("Clip sound gain"),
                                              QStringLiteral("Gain of the clip's own sound (dB):"), Gain, MinGainDb,
                                              MaxGainDb, 1, &ok, Qt::WindowFlags(), 0.5);
  // Cancelling keeps both the gain and the stored setting. An accepted value already lies within
  // the limits, since the input box enforces them, so it is not clamped again.
  if (!ok) return;
  Gain = gain;
  EditorSettings()->setValue(QStringLiteral("clipSound/gainDb"), Gain);
  SetHeard();
}

} // namespace korvane
