// The tooltips of the forms' controls, one table, so that they read in one voice.
#include "ui/forms/ToolTips.h"

#include <QRegularExpression>
#include <QString>
#include <QWidget>

namespace korvane {

namespace {

// Finds tooltips by control name and sets them across a form. GiveToolTips takes the form, then
// the widgets under it; GiveToolTip passes over those that already have a tooltip and walks the
// ToolTips table for the rest, while Matches compares names, either whole or with one "*" standing
// for a row's number. The objectName is the sole link between a control and its text, so names
// must be set before the call. The table is constant and nothing is remembered between calls.
struct TToolTip {
  const char* Name;  // the control's objectName; "Layer*..." stands for every row's control
  const char* Text;
};

// Names are compared whole and with case, so PointUpDown, PointUpDownUp and PointUpDownDown each
// need an entry. A control renamed in its form but not here simply gets no tooltip, with no error
// to show it. The first match wins, so a second entry of the same name would not be reached.
constexpr TToolTip ToolTips[] = {
    // The main window.
    {"ClipPathBox", "The video clip to lay sounds under: type its path and press Enter, or choose it with \"...\""},
    {"BrowseClipButton", "Choose a video clip"},
    {"ClipFpsBox", "The clip's frame rate: placements, playback and the export are timed at it"},
    {"AddHotkeyButton", "New hotkey: bind a letter or digit to a sound"},
    {"DeleteHotkeyButton", "Delete the selected hotkey"},
    {"SaveHotkeysButton", "Save the hotkeys as a hotkey set"},
    {"OpenHotkeysButton", "Open a hotkey set in place of these hotkeys"},
    {"HotkeyList", "The hotkeys: type a hotkey's letter while the clip plays or is stepped to place its sound"},
    {"FramePicture", "The clip's picture at the current frame"},
    {"ZoomSlider", "Zoom the timeline"},
    {"PlayPauseButton", "Play the clip with its sounds, or pause"},
    {"PlaybackFpsBox", "The playback speed in frames a second"},
    {"LoopBox", "Loop: play from the first frame again at the end"},
    {"RewindButton", "Go to the first frame"},
    {"EditFrameButton", "The current frame's ten layers, to edit them"},
    {"NoMixButton", "No mix: one sound at a time"},
    {"MixButton", "Mix: every sound heard together, without its envelopes"},
    {"MixEffectsButton", "Mix+effects: every sound together with its envelopes, as the export mixes them"},
    {"FrameSlider", "The current frame: drag, or step with the arrow keys"},
    {"TimelinePicture", "The ten layers of every frame: click to go to a frame, drag sounds to move them, "
                        "double-click one to shape it"},
    // The Sound editor.
    {"DrawGroup", "How the waveform is drawn: Slow shows every sample, Fast one sample a column"},
    {"DrawSlow", "Draw every sample of the sound"},
    {"DrawFast", "Draw one sample a column: quicker on long sounds"},
    {"MaxBox", "The value at the top of the picture"},
    {"MinBox", "The value at the bottom of the picture"},
    {"EnableBox", "Whether this envelope shapes the sound"},
    {"XBox", "The point's place along the sound, from 0 (its start) to 1 (its end)"},
    {"YBox", "The point's value: for volume the gain (1 leaves the sound as it is), "
             "for pan the left channel's share (1 is the centre, 2 left only, 0 right only)"},
    {"PointBox", "The selected point, counted from 0"},
    {"PointUpDown", "Select the next or the previous point"},
    {"PointUpDownUp", "Select the next point"},
    {"PointUpDownDown", "Select the previous point"},
    {"OkButton", "Keep the envelope as shaped here"},
    {"CancelButton", "Close, changing nothing"},
    // The Volume/Pan chooser.
    {"VolumeButton", "Shape how loud the sound is along its length"},
    {"PanButton", "Shape where the sound sits between left and right"},
    {"AddPointButton", "Add a point at X, Y"},
    {"DeletePointButton", "Delete the selected point (the first and the last stay)"},
    {"ModifyPointButton", "Give the selected point the Y"},
    {"PreviewButton", "Play the sound shaped by this envelope"},
    {"ResetButton", "Back to a flat envelope of two points"},
    {"EnvelopePicture", "Press to add a point or take one, drag to move it, right-click to delete one"},
    // The Layers dialog.
    {"Layer*Letter", "The hotkey whose sound starts on this layer at this frame; a grey letter is a sound "
                     "still sounding from an earlier frame"},
    {"Layer*Special", "Shape this layer's sound at this frame: its volume or pan envelope"},
    {"Layer*Play", "Hear this layer in playback"},
    {"SetButton", "Place the letters typed in the rows"},
    {"DeleteAllButton", "Remove every sound that starts at this frame"},
    {"ClearTimelineButton", "Remove every sound from the whole timeline"},
    {"HideButton", "Close the Layers dialog"},
    // The New hotkey dialog.
    {"LetterBox", "The letter or digit to type for this sound"},
    {"WavPathBox", "The sound file"},
    {"BrowseWavButton", "Choose the sound file"},
    {"HotspotBox", "How far into the sound its sync point lies, in milliseconds: that moment falls on the frame"},
    {"AddButton", "Add the hotkey"},
    {"CloseButton", "Close without adding"},
};

// With a star, the parts before and after it must enclose one or more digits. For "Layer*Play" and
// "Layer10Play" the head is "Layer", the tail "Play" and the middle "10", a match;
// "Layer1PlaySwitch" fails on its tail.
bool Matches(const char* pattern, const QString& name) {
  const QString text = QString::fromLatin1(pattern);
  // The first star alone is a wildcard; a second would be part of the tail and compared literally.
  const qsizetype star = text.indexOf(QLatin1Char('*'));
  if (star < 0) return name == text;
  const QString head = text.left(star), tail = text.mid(star + 1);
  // The length test demands at least one character between head and tail and stops the two from
  // overlapping: "LayerPlay" has 9 characters, 5 + 4, and is refused.
  if (!name.startsWith(head) || !name.endsWith(tail) || name.size() <= head.size() + tail.size()) return false;
  const QString middle = name.mid(head.size(), name.size() - head.size() - tail.size());
  // Digits only, so that a name such as "LayerAllPlay" does not take a row's text.
  return QRegularExpression(QStringLiteral("^[0-9]+$")).match(middle).hasMatch();
}

void GiveToolTip(QWidget* control) {
  // A second call on the same form therefore changes nothing already given.
  if (!control->toolTip().isEmpty()) return;
  const QString name = control->objectName();
  // A name that matches no entry, an unnamed widget's included, leaves the control without a
  // tooltip.
  for (const TToolTip& tip : ToolTips)
    if (Matches(tip.Name, name)) {
      control->setToolTip(QString::fromUtf8(tip.Text));
      return;
    }
}

} // namespace

void GiveToolTips(QWidget* form) {
  GiveToolTip(form);
  // The search goes through the whole tree under form, so controls nested in panels are reached
  // too; widgets created later are not.
  for (QWidget* control : form->findChildren<QWidget*>()) GiveToolTip(control);
}

} // namespace korvane
