// TLayersDialog: the Layers dialog's rows and buttons, and their edits of the current frame.
#include "ui/forms/LayersDialog.h"

#include "model/Timeline.h"
#include "ui/forms/EnvelopeEditing.h"
#include "ui/forms/MainWindow.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/ControlMakers.h"
#include "ui/widgets/LetterBox.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QToolButton>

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
    play->setGeometry(192, 8 + 24 * k, 45, 17);
    play->setProperty("Tag", k);
    connect(play, &QCheckBox::clicked, this, Guarded([this] { PlayBoxClicked(); }));
    PlayBoxes[static_cast<size_t>(k)] = play;
  }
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
  for (int k = 0; k < LayerCount; ++k)
    LetterBoxes[static_cast<size_t>(k)]->SetCharacter(
        inTable ? project.Frames[static_cast<size_t>(frame)][static_cast<size_t>(k)].Key : 0);
}

bool TLayersDialog::LayerPlayEnabled(int32_t layer) const {
  return layer >= 0 && layer < LayerCount && PlayBoxes[static_cast<size_t>(layer)]->isChecked();
}

bool TLayersDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* box = dynamic_cast<TLetterBox*>(watched);
  if (box) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease) {
      box->selectAll();  // LetterBoxClicked: the next key replaces the letter
    } else if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
      // Only moves within the dialog count, not the window losing or regaining activation.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      const bool withinDialog = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
      if (withinDialog && (type == QEvent::FocusOut) == RemovesOnExit(TagOf(box)))
        RunGuarded([&] { LetterBoxLeft(watched); });
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TLayersDialog::SetClicked() {
  TProject& project = Main.Project;
  const int32_t frame = Main.CurrentFrame();
  const std::string fps = Main.ClipFpsText();
  for (TLetterBox* box : LetterBoxes) {
    RemovePlacement(project, frame, TagOf(box), fps);
    PlaceHotkey(project, frame, box->RowCharacter(), fps);
  }
  Main.ProjectChanged(TProjectChange::FramesKeepingLetters(frame, Main.LastFrame()));
}

void TLayersDialog::DeleteAllClicked() {
  const int32_t frame = Main.CurrentFrame();
  const std::string fps = Main.ClipFpsText();
  for (int layer = 0; layer < LayerCount; ++layer) RemovePlacement(Main.Project, frame, layer, fps);
  Main.FocusFrameSlider();
  Main.ProjectChanged(TProjectChange::FramesKeepingLetters(frame, Main.LastFrame()));
}

void TLayersDialog::ClearTimelineClicked() {
  const std::string fps = Main.ClipFpsText();
  for (int32_t frame = Main.FirstFrame(); frame <= Main.LastFrame(); ++frame)
    for (int layer = 0; layer < LayerCount; ++layer) RemovePlacement(Main.Project, frame, layer, fps);
  Main.FocusFrameSlider();
  Main.ProjectChanged(TProjectChange::FramesKeepingLetters(Main.FirstFrame(), Main.LastFrame()));
}

void TLayersDialog::HideClicked() { hide(); }

void TLayersDialog::LetterBoxLeft(QObject* box) {
  const int32_t frame = Main.CurrentFrame();
  RemovePlacement(Main.Project, frame, TagOf(box), Main.ClipFpsText());
  Main.ProjectChanged(TProjectChange::FramesKeepingLetters(frame, Main.LastFrame()));
}

void TLayersDialog::SpecialClicked(QObject* button) {
  TProject& project = Main.Project;
  const int32_t frame = Main.CurrentFrame();
  const int32_t layer = TagOf(button);
  if (frame < 0 || frame >= project.FrameCount()) return;
  // A row where nothing sounds at this frame has no placement to open.
  const TCell& here = project.Frames[static_cast<size_t>(frame)][static_cast<size_t>(layer)];
  if (!here.Busy && here.Key == 0) return;
  const int32_t start = PlacementStart(project, frame, layer);
  if (start < 0 || start >= project.FrameCount()) return;
  const int32_t hotkey = FindHotkey(project, project.Frames[static_cast<size_t>(start)][static_cast<size_t>(layer)].Key);
  if (hotkey < 0) return;
  const std::string file = project.Hotkeys[static_cast<size_t>(hotkey)].FileName;
  ChooseAndEditEnvelope(Main.EnvelopeChooser(), Main.SoundEditor(), file,
                        std::function<TCell*()>([this, start, layer]() -> TCell* {
                          TProject& p = Main.Project;
                          if (start >= p.FrameCount()) return nullptr;
                          return &p.Frames[static_cast<size_t>(start)][static_cast<size_t>(layer)];
                        }));
}

void TLayersDialog::PlayBoxClicked() { Main.FocusFrameSlider(); }

} // namespace korvane
