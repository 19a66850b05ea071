// TForm3: the Layers dialog's rows and buttons, and their edits of the current frame.
#include "ui/Unit3.h"

#include "model/Timeline.h"
#include "ui/EnvelopeChoice.h"
#include "ui/ErrorDisplay.h"
#include "ui/Forms.h"
#include "ui/LetterBox.h"
#include "ui/Unit1.h"
#include "ui/Widgets.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QToolButton>

namespace korvane {

namespace {

// Builds the ten layer rows and turns their events into edits of Form1's project at the current
// frame. Each row's controls carry the zero-based layer in their "Tag" property, which is how a
// shared handler learns its layer. Typing a letter changes nothing by itself: "Set" reads all the
// boxes and replaces the placements, while moving the focus between boxes removes them. Each
// handler that edits placements removes or places them first and then calls ProjectChanged once
// for the whole span of frames. "Special" changes no placement itself but hands the envelope
// editor a way to find the cell.
int32_t TagOf(const QObject* control) { return control->property("Tag").toInt(); }

// Rows 1 and 5 remove their placement when the focus leaves them, the others when it arrives.
bool RemovesOnExit(int32_t layer) { return layer == 0 || layer == 4; }

} // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TForm3"));
  setWindowTitle(QStringLiteral("Layers"));
  setFixedSize(241, 322);
  // Created in the order label, "Special", letter box, play box per row: "Set" visits the letter
  // boxes in this order.
  for (int k = 0; k < LayerCount; ++k) {
    // Names and captions count from 1, tags and positions from 0: k = 2 gives "MaskEdit3" with Tag
    // 2 at a top of 48 pixels.
    const QString n = QString::number(k + 1);
    const QString row = QStringLiteral("Layer ") + n;
    QLabel* label = MakeLabel(this, QStringLiteral("Label") + n, row, {0, 8 + 24 * k});
    QToolButton* special = MakeSpeedButton(this, QStringLiteral("SpeedButton") + n, QStringLiteral("Special"),
                                           {120, 24 * k, 65, 22});
    special->setAccessibleName(row + QStringLiteral(" Special"));
    special->setProperty("Tag", k);
    // The pointer is captured by value, since the local variable is gone when the click arrives;
    // the handler needs the button itself to read its Tag.
    connect(special, &QToolButton::clicked, this, Guarded([this, special] { SpeedButton1Click(special); }));

    auto* letter = new TLetterBox(this);
    letter->setObjectName(QStringLiteral("MaskEdit") + n);
    letter->setAccessibleName(row + QStringLiteral(" letter"));
    letter->setGeometry(48, 24 * k, 65, 21);
    letter->setProperty("Tag", k);
    // Both the select-all on a click and the removal on a focus change depend on this filter.
    letter->installEventFilter(this);
    label->setBuddy(letter);
    LetterBoxes[static_cast<size_t>(k)] = letter;

    auto* play = new QCheckBox(QStringLiteral("play"), this);
    play->setObjectName(QStringLiteral("CheckBox") + n);
    play->setAccessibleName(row + QStringLiteral(" play"));
    play->setChecked(true);
    play->setGeometry(192, 8 + 24 * k, 45, 17);
    play->setProperty("Tag", k);
    connect(play, &QCheckBox::clicked, this, Guarded([this] { CheckBox1Click(); }));
    PlayBoxes[static_cast<size_t>(k)] = play;
  }
  // Tab runs down the whole column of letters first and then down the play boxes, not across each
  // row. The loops stop one short because each step links a box to the next one.
  for (int k = 0; k + 1 < LayerCount; ++k) setTabOrder(LetterBoxes[k], LetterBoxes[k + 1]);
  setTabOrder(LetterBoxes[LayerCount - 1], PlayBoxes[0]);
  for (int k = 0; k + 1 < LayerCount; ++k) setTabOrder(PlayBoxes[k], PlayBoxes[k + 1]);

  auto button = [this](const char* name, const QString& caption, QRect bounds, void (TForm3::*handler)()) {
    OnClick(MakeSpeedButton(this, QString::fromLatin1(name), caption, bounds), this, handler);
  };
  button("SpeedButton12", QStringLiteral("Set"), {56, 240, 57, 22}, &TForm3::SpeedButton12Click);
  button("SpeedButton13", QStringLiteral("Delete all"), {120, 240, 65, 22}, &TForm3::SpeedButton13Click);
  button("SpeedButton14", QStringLiteral("Clear timeline"), {120, 264, 65, 22}, &TForm3::SpeedButton14Click);
  // The longest caption of the dialog: a pixel smaller, so that it fits its 65-pixel button.
  QFont narrow = font();
  narrow.setPixelSize(10);
  // Looks the button up by its object name, so this has to follow its creation and use exactly the
  // same name; findChild returns null for a name it does not find.
  findChild<QToolButton*>(QStringLiteral("SpeedButton14"))->setFont(narrow);
  button("SpeedButton11", QStringLiteral("Hide"), {56, 272, 57, 22}, &TForm3::SpeedButton11Click);
}

void TForm3::ShowLetters(const TProject& project, int32_t frame) {
  // A frame outside the table must not index Frames. Every box then gets character 0, which clears
  // letters left from the frame shown before.
  const bool inTable = frame >= 0 && frame < project.FrameCount();
  for (int k = 0; k < LayerCount; ++k)
    LetterBoxes[static_cast<size_t>(k)]->SetCharacter(
        inTable ? project.Frames[static_cast<size_t>(frame)][static_cast<size_t>(k)].Key : 0);
}

// A layer number outside the rows answers false instead of indexing past the array.
bool TForm3::LayerPlayEnabled(int32_t layer) const {
  return layer >= 0 && layer < LayerCount && PlayBoxes[static_cast<size_t>(layer)]->isChecked();
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  // The cast gives null for a watched object that is not a letter box, and the event then goes
  // straight to the base class.
  auto* box = dynamic_cast<TLetterBox*>(watched);
  if (box) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease) {
      box->selectAll();  // MaskEdit1Click: the next key replaces the letter
    } else if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
      // Only moves within the dialog count, not the window losing or regaining activation.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      const bool withinDialog = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
      // The comparison picks one of the two focus events per row. For layer 4, FocusOut gives true
      // == true and removes, while FocusIn gives false == true and does nothing. For layer 2,
      // FocusIn gives false == false and removes, while FocusOut does nothing. The guard is there
      // because Qt does not support exceptions leaving an event handler.
      if (withinDialog && (type == QEvent::FocusOut) == RemovesOnExit(TagOf(box)))
        RunGuarded([&] { MaskEdit1Exit(watched); });
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Goes through the rows from the top, taking out a row's old placement before placing its letter.
// PlaceHotkey is given the letter but no layer, so the order matters: when a row's letter is
// placed, the rows above have already been renewed and those below still hold their old
// placements.
void TForm3::SpeedButton12Click() {
  TProject& project = Form1->Project;
  const int32_t frame = Form1->CurrentFrame();
  const std::string fps = Form1->ClipFpsText();
  for (TLetterBox* box : LetterBoxes) {
    RemovePlacement(project, frame, TagOf(box), fps);
    PlaceHotkey(project, frame, box->RowCharacter(), fps);
  }
  // The span runs to the last frame because a placement also occupies frames after the one it
  // starts on.
  Form1->ProjectChanged(TProjectChange::FramesKeepingLetters(frame, Form1->LastFrame()));
}

void TForm3::SpeedButton13Click() {
  const int32_t frame = Form1->CurrentFrame();
  const std::string fps = Form1->ClipFpsText();
  // Unlike "Set", this goes by layer number and ignores what the letter boxes contain.
  for (int layer = 0; layer < LayerCount; ++layer) RemovePlacement(Form1->Project, frame, layer, fps);
  Form1->FocusFrameSlider();
  Form1->ProjectChanged(TProjectChange::FramesKeepingLetters(frame, Form1->LastFrame()));
}

void TForm3::SpeedButton14Click() {
  const std::string fps = Form1->ClipFpsText();
  // Both ends are included, so a range whose first and last frame are equal still clears that one
  // frame. Frames outside the range are not visited themselves.
  for (int32_t frame = Form1->FirstFrame(); frame <= Form1->LastFrame(); ++frame)
    for (int layer = 0; layer < LayerCount; ++layer) RemovePlacement(Form1->Project, frame, layer, fps);
  Form1->FocusFrameSlider();
  Form1->ProjectChanged(TProjectChange::FramesKeepingLetters(Form1->FirstFrame(), Form1->LastFrame()));
}

void TForm3::SpeedButton11Click() { hide(); }

// Despite its name this also runs when the focus arrives, for the rows where RemovesOnExit is
// false. The event filter decides which event counts; this method removes without asking further.
void TForm3::MaskEdit1Exit(QObject* box) {
  const int32_t frame = Form1->CurrentFrame();
  RemovePlacement(Form1->Project, frame, TagOf(box), Form1->ClipFpsText());
  Form1->ProjectChanged(TProjectChange::FramesKeepingLetters(frame, Form1->LastFrame()));
}

void TForm3::SpeedButton1Click(QObject* button) {
  TProject& project = Form1->Project;
  const int32_t frame = Form1->CurrentFrame();
  const int32_t layer = TagOf(button);
  if (frame < 0 || frame >= project.FrameCount()) return;
  // A row where nothing sounds at this frame has no placement to open.
  const treteg& here = project.Frames[static_cast<size_t>(frame)][static_cast<size_t>(layer)];
  if (!here.Busy && here.Key == 0) return;
  // The current frame may lie in the middle of a sound, whereas the letter and the envelopes are
  // looked up in the cell where the placement starts. With a sound begun at frame 10 and the
  // slider at 14, the cell to open is that of frame 10.
  const int32_t start = PlacementStart(project, frame, layer);
  if (start < 0 || start >= project.FrameCount()) return;
  // A negative index means that no hotkey in the table has this letter, so there is no sound file
  // to open.
  const int32_t hotkey = FindHotkey(project, project.Frames[static_cast<size_t>(start)][static_cast<size_t>(layer)].Key);
  if (hotkey < 0) return;
  const std::string file = project.Hotkeys[static_cast<size_t>(hotkey)].FileName;
  // The editor gets a function and not a pointer, because a pointer into Frames would dangle once
  // the table is reallocated. Each call looks the cell up afresh from the start frame and layer,
  // and returns null when the table has become too short to contain it.
  ChooseAndEditEnvelope(file, std::function<treteg*()>([start, layer]() -> treteg* {
                          TProject& p = Form1->Project;
                          if (start >= p.FrameCount()) return nullptr;
                          return &p.Frames[static_cast<size_t>(start)][static_cast<size_t>(layer)];
                        }));
}

void TForm3::CheckBox1Click() { Form1->FocusFrameSlider(); }

} // namespace korvane
