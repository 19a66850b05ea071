// TLayersDialog: the Layers dialog's rows and buttons, and their edits of the current frame.
#include "ui/forms/LayersDialog.h"

#include "model/Errors.h"
#include "model/Numbers.h"
#include "model/Timecode.h"
#include "model/Timeline.h"
#include "ui/forms/EnvelopeEditing.h"
#include "ui/shell/Question.h"
#include "ui/forms/MainWindow.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/ControlMakers.h"
#include "ui/widgets/LetterBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLocale>
#include <QToolButton>

#include <algorithm>

namespace korvane {

namespace {

int32_t TagOf(const QObject* control) { return control->property("Tag").toInt(); }

// Rows 1 and 5 remove their placement when the focus leaves them, the others when it arrives.
bool RemovesOnExit(int32_t layer) { return layer == 0 || layer == 4; }

} // namespace

TLayersDialog::TLayersDialog(TMainWindow& main) : QDialog(&main), Main(main) {
  setObjectName(QStringLiteral("LayersDialog"));
  setWindowTitle(QStringLiteral("Layers"));
  setFixedSize(241, 322);
  // Created in the order label, "Special", letter box, play box per row: "Set" visits the letter
  // boxes in this order.
  for (int k = 0; k < LayerCount; ++k) {
    const QString n = QString::number(k + 1);
    const QString row = QStringLiteral("Layer ") + n;
    const QString prefix = QStringLiteral("Layer") + n;
    QLabel* label = MakeLabel(this, prefix + QStringLiteral("Label"), row, {0, 8 + 24 * k});
    QToolButton* special = MakeFlatButton(this, prefix + QStringLiteral("Special"), QStringLiteral("Special"),
                                           {120, 24 * k, 65, 22});
    special->setAccessibleName(row + QStringLiteral(" Special"));
    special->setProperty("Tag", k);
    connect(special, &QToolButton::clicked, this, Guarded([this, special] { SpecialClicked(special); }));

    auto* letter = new TLetterBox(this);
    letter->setObjectName(prefix + QStringLiteral("Letter"));
    letter->setAccessibleName(row + QStringLiteral(" letter"));
    letter->setGeometry(48, 24 * k, 65, 21);
    letter->setProperty("Tag", k);
    letter->installEventFilter(this);
    label->setBuddy(letter);
    LetterBoxes[static_cast<size_t>(k)] = letter;

    auto* play = new QCheckBox(QStringLiteral("play"), this);
    play->setObjectName(prefix + QStringLiteral("Play"));
    play->setAccessibleName(row + QStringLiteral(" play"));
    play->setChecked(true);
    // As wide as the desktop's font needs, and never past the dialog's edge.
    play->setGeometry(192, 8 + 24 * k, std::clamp(play->sizeHint().width(), 45, 241 - 192), 17);
    play->setProperty("Tag", k);
    connect(play, &QCheckBox::clicked, this, Guarded([this, play] { PlayBoxClicked(play); }));
    PlayBoxes[static_cast<size_t>(k)] = play;
  }
  // The boxes show the window's switches, which the timeline's layer headers set too.
  Main.PlaySwitches().AddObserver([this] { ShowPlaySwitches(); });
  for (int k = 0; k + 1 < LayerCount; ++k) setTabOrder(LetterBoxes[k], LetterBoxes[k + 1]);
  setTabOrder(LetterBoxes[LayerCount - 1], PlayBoxes[0]);
  for (int k = 0; k + 1 < LayerCount; ++k) setTabOrder(PlayBoxes[k], PlayBoxes[k + 1]);

  auto button = [this](const char* name, const QString& caption, QRect bounds, void (TLayersDialog::*handler)()) {
    OnClick(MakeFlatButton(this, QString::fromLatin1(name), caption, bounds), this, handler);
  };
  button("SetButton", QStringLiteral("Set"), {56, 240, 57, 22}, &TLayersDialog::SetClicked);
  button("DeleteAllButton", QStringLiteral("Delete all"), {120, 240, 65, 22}, &TLayersDialog::DeleteAllClicked);
  button("ClearTimelineButton", QStringLiteral("Clear timeline"), {120, 264, 65, 22}, &TLayersDialog::ClearTimelineClicked);
  // The longest caption of the dialog: a pixel smaller, so that it fits its 65-pixel button.
  QFont narrow = font();
  narrow.setPixelSize(10);
  findChild<QToolButton*>(QStringLiteral("ClearTimelineButton"))->setFont(narrow);
  button("HideButton", QStringLiteral("Hide"), {56, 272, 57, 22}, &TLayersDialog::HideClicked);
}

void TLayersDialog::ShowLetters(const TProject& project, int32_t frame) {
  const bool inTable = frame >= 0 && frame < project.FrameCount();
  for (int k = 0; k < LayerCount; ++k) {
    TLetterBox* box = LetterBoxes[static_cast<size_t>(k)];
    box->SetCharacter(inTable ? project.Frames[static_cast<size_t>(frame)][static_cast<size_t>(k)].Key : 0);
    // A row that a placement covers without starting there shows that placement's letter, greyed
    // as the box's placeholder: the layer is taken, by what.
    TPlacementAt start;
    const bool covered = inTable && FindPlacementAt(project, frame, k, start) && start.Frame != frame;
    box->setPlaceholderText(
        covered ? QString(QChar(static_cast<unsigned char>(
                      project.Frames[static_cast<size_t>(start.Frame)][static_cast<size_t>(k)].Key)))
                : QStringLiteral("?"));
  }
  if (!inTable) {
    setWindowTitle(QStringLiteral("Layers"));
    return;
  }
  // The frame named as the status line names it, and its timecode at the box's rate (none while
  // the box holds no rate).
  QString title = QStringLiteral("Layers at frame %1").arg(QLocale().toString(frame));
  try {
    const TFrameRate rate = StrToFrameRate(Main.Document.ClipFpsText());
    title += QStringLiteral(" \u00B7 ") + QString::fromStdString(TimecodeText(frame, rate));
  } catch (const TUserError&) {
  }
  setWindowTitle(title);
}

void TLayersDialog::ShowPlaySwitches() {
  for (int k = 0; k < LayerCount; ++k) PlayBoxes[static_cast<size_t>(k)]->setChecked(Main.PlaySwitches().On(k));
}

bool TLayersDialog::IsLetterBox(const QObject* widget) const {
  return std::find(LetterBoxes.begin(), LetterBoxes.end(), widget) != LetterBoxes.end();
}

bool TLayersDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* box = dynamic_cast<TLetterBox*>(watched);
  if (box) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease) {
      box->selectAll();  // a click: the next key replaces the letter
    } else if (type == QEvent::FocusOut) {
      // Qt has already given the focus to its new widget: only a move to another letter box counts,
      // never a click on a "play" box, "Special", a button, or the window losing activation.
      MovingBetweenBoxes = IsLetterBox(QApplication::focusWidget());
      if (MovingBetweenBoxes && RemovesOnExit(TagOf(box))) RunGuarded([&] { LetterBoxLeft(watched); });
    } else if (type == QEvent::FocusIn) {
      const bool fromBox = MovingBetweenBoxes;
      MovingBetweenBoxes = false;
      if (fromBox && !RemovesOnExit(TagOf(box))) RunGuarded([&] { LetterBoxLeft(watched); });
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TLayersDialog::SetClicked() {
  std::array<char, LayerCount> letters{};
  for (TLetterBox* box : LetterBoxes) letters[static_cast<size_t>(TagOf(box))] = box->RowCharacter();
  Main.Document.SetLayerLetters(Main.CurrentFrame(), letters, this);
}

void TLayersDialog::DeleteAllClicked() {
  const int32_t frame = Main.CurrentFrame();
  Main.FocusFrameSlider();
  // Not as the dialog's own edit: its rows are redrawn from the frame, so they show what is left.
  Main.Document.DeleteAllAt(frame);
}

void TLayersDialog::ClearTimelineClicked() {
  // The whole timeline at once: asked first, and undoable after.
  const TAnswer answer = AskQuestion(this, QStringLiteral("Remove every placement from the timeline?"),
                                     {TAnswer::ClearTimeline, TAnswer::Cancel}, TAnswer::Cancel);
  Main.FocusFrameSlider();
  if (answer != TAnswer::ClearTimeline) return;
  Main.Document.ClearTimeline(Main.FirstFrame(), Main.LastFrame(), this);
}

void TLayersDialog::HideClicked() { hide(); }

void TLayersDialog::LetterBoxLeft(QObject* box) {
  Main.Document.RemovePlacementAt(Main.CurrentFrame(), TagOf(box), this);
}

void TLayersDialog::SpecialClicked(QObject* button) {
  const TProject& project = Main.Document.Project();
  const int32_t frame = Main.CurrentFrame();
  const int32_t layer = TagOf(button);
  if (frame < 0 || frame >= project.FrameCount()) return;
  // A row where nothing sounds at this frame has no placement to open.
  const TCell& here = project.Frames[static_cast<size_t>(frame)][static_cast<size_t>(layer)];
  if (!here.Busy && here.Key == 0) return;
  const int32_t start = PlacementStart(project, frame, layer);
  if (start < 0 || start >= project.FrameCount()) return;
  const TCell startCell = project.Frames[static_cast<size_t>(start)][static_cast<size_t>(layer)];
  const int32_t hotkey = FindHotkey(project, startCell.Key);
  if (hotkey < 0) return;
  const std::string file = project.Hotkeys[static_cast<size_t>(hotkey)].FileName;
  const std::optional<TEnvelopeEdit> edit = ChooseAndEditEnvelope(Main.EnvelopeChooser(), Main.SoundEditor(), file, startCell);
  if (edit) Main.Document.SetPlacementEnvelope(start, layer, edit->Volume, edit->Points, edit->Enabled);
}

void TLayersDialog::PlayBoxClicked(QObject* box) {
  Main.PlaySwitches().Set(TagOf(box), static_cast<QCheckBox*>(box)->isChecked());
  Main.FocusFrameSlider();
}

} // namespace korvane
