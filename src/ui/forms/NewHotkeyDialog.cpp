// TNewHotkeyDialog: the New hotkey dialog's controls and the adding of a hotkey.
#include "ui/forms/NewHotkeyDialog.h"

#include "audio/SoundCache.h"
#include "audio/Wave.h"
#include "model/Numbers.h"
#include "model/Timeline.h"
#include "ui/forms/HotkeySound.h"
#include "ui/forms/MainWindow.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/shell/ProgressRunner.h"
#include "ui/widgets/ControlMakers.h"
#include "ui/widgets/LetterBox.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>

#include <cctype>


namespace korvane {

namespace {

// Spelled-out ranges keep the answer independent of the C locale, unlike isalnum.
bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Why the letter box's text cannot be a hotkey; empty when it can.
QString LetterProblem(const QString& text) {
  // Blank text counts as none, and returning here also keeps text[0] below from reading an empty
  // string.
  if (text.trimmed().isEmpty()) return QStringLiteral("Type a letter or digit for the hotkey.");
  const QChar c = text[0];
  // The code unit is compared before the narrowing cast: U+0141 would otherwise shrink to 0x41, an
  // A, and pass as a letter.
  if (c.unicode() < 0x80 && IsLetterOrDigit(static_cast<char>(c.unicode()))) return {};
  return QStringLiteral("\"%1\" cannot be a hotkey: type a letter (A to Z) or a digit.").arg(c);
}

} // namespace

TNewHotkeyDialog::TNewHotkeyDialog(TMainWindow& main)
    : QDialog(&main, Qt::Dialog | Qt::WindowStaysOnTopHint),
      Main(main),
      OpenSoundDialog(this, QStringLiteral("OpenSoundDialog"), TFileDialog::TKind::Open, QStringLiteral("wav"),
                  SoundFileFilters()) {
  setObjectName(QStringLiteral("NewHotkeyDialog"));
  setWindowTitle(QStringLiteral("New hotkey"));
  setFixedSize(214, 141);

  MakeLabel(this, QStringLiteral("HotkeyLabel"), QStringLiteral("Hotkey:"), {8, 8});
  LetterBox = new TLetterBox(this);
  LetterBox->setObjectName(QStringLiteral("LetterBox"));
  LetterBox->setAccessibleName(QStringLiteral("Hotkey:"));
  LetterBox->setGeometry(64, 4, 25, 21);
  MakeLabel(this, QStringLiteral("WavLabel"), QStringLiteral("Wav:"), {8, 32});
  WavPathBox = MakeEditBox(this, QStringLiteral("WavPathBox"), {}, QStringLiteral("Wav:"), {64, 28, 121, 21});
  BrowseWavButton = MakeFlatButton(this, QStringLiteral("BrowseWavButton"), QStringLiteral("..."), {186, 28, 23, 22});
  MakeLabel(this, QStringLiteral("HotspotLabel"), QStringLiteral("Hotspot:"), {8, 56});
  HotspotBox = MakeEditBox(this, QStringLiteral("HotspotBox"), QStringLiteral("0"), QStringLiteral("Hotspot:"), {64, 52, 49, 21});
  MakeLabel(this, QStringLiteral("MillisecondsLabel"), QStringLiteral("ms"), {118, 56});
  AddButton = MakeFlatButton(this, QStringLiteral("AddButton"), QStringLiteral("Add"), {64, 82, 57, 22});
  CloseButton = MakeFlatButton(this, QStringLiteral("CloseButton"), QStringLiteral("Close"), {128, 82, 57, 22});
  // Why "Add" refused, under the controls; the fields keep what the user typed.
  ProblemLabel = new QLabel(this);
  ProblemLabel->setObjectName(QStringLiteral("ProblemLabel"));
  ProblemLabel->setWordWrap(true);
  ProblemLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ProblemLabel->setGeometry(8, 108, 198, 30);
  QPalette warning = ProblemLabel->palette();
  warning.setColor(QPalette::WindowText, QColor(176, 0, 0));
  ProblemLabel->setPalette(warning);
  setTabOrder(LetterBox, WavPathBox);
  setTabOrder(WavPathBox, HotspotBox);

  // textEdited fires for the user's typing but not for setText, so filling the box from code would
  // not move the focus.
  connect(LetterBox, &QLineEdit::textEdited, this, Guarded([this] { LetterChanged(); }));
  LetterBox->installEventFilter(this);
  OnClick(BrowseWavButton, this, &TNewHotkeyDialog::BrowseWavClicked);
  OnClick(AddButton, this, &TNewHotkeyDialog::AddClicked);
  // Enter in any of the boxes presses "Add".
  for (QLineEdit* box : {static_cast<QLineEdit*>(LetterBox), WavPathBox, HotspotBox})
    connect(box, &QLineEdit::returnPressed, this, Guarded([this] { AddClicked(); }));
  OnClick(CloseButton, this, &TNewHotkeyDialog::CloseClicked);

  // The size must be fixed by now: rect().center() is (106, 70) for 214 x 141, and taking it from
  // the screen's centre gives the top left corner that centres the dialog. Without a screen the
  // default position stays.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

bool TNewHotkeyDialog::eventFilter(QObject* watched, QEvent* event) {
  // A click in the letter box: after the box has placed its cursor, select all so the next key replaces the letter.
  if (watched == LetterBox && event->type() == QEvent::MouseButtonRelease) LetterBox->selectAll();
  // The release is passed on, not swallowed, so the box still handles it.
  return QDialog::eventFilter(watched, event);
}

// Only the path is replaced; the letter, the hotspot and the last refusal stay as they were left.
void TNewHotkeyDialog::ShowWithSound(const QString& file) {
  WavPathBox->setText(file);
  show();
  // show() does nothing for a dialog that is already open, so it is also raised and activated
  // before the letter box takes the focus.
  raise();
  activateWindow();
  LetterBox->setFocus(Qt::OtherFocusReason);
}

// One character is a whole hotkey, so an edit of the letter box moves straight on to the path.
void TNewHotkeyDialog::LetterChanged() { WavPathBox->setFocus(Qt::OtherFocusReason); }

void TNewHotkeyDialog::BrowseWavClicked() {
  // A cancelled file dialog keeps the old path; the focus moves to the hotspot either way.
  if (OpenSoundDialog.Execute()) WavPathBox->setText(OpenSoundDialog.FileName());
  HotspotBox->setFocus(Qt::OtherFocusReason);
}

// The checks run in the order letter, duplicate, path, and the first problem found is the one
// shown; FindHotkey is asked only once the letter has passed.
void TNewHotkeyDialog::AddClicked() {
  const char key = LetterBox->RowCharacter();
  const std::string path = WavPathBox->text().toStdString();
  QString problem = LetterProblem(LetterBox->text());
  // A second hotkey of a letter would never be reached: placements find the first.
  if (const int32_t bound = problem.isEmpty() ? FindHotkey(Main.Document.Project(), key) : -1; bound >= 0) {
    const THotkey& other = Main.Document.Project().Hotkeys[static_cast<size_t>(bound)];
    // toupper is undefined for negative char values, hence the cast to unsigned char. A key q is
    // shown as Q.
    const char shown = static_cast<char>(std::toupper(static_cast<unsigned char>(other.Key)));
    problem = QStringLiteral("%1 is already bound to %2.")
                  .arg(QChar(shown), QString::fromStdString(other.Name.empty() ? other.FileName : other.Name));
  }
  if (problem.isEmpty()) problem = SoundPathProblem(path);
  // Set even when there is no problem, which clears the message of an earlier refused press.
  ProblemLabel->setText(problem);
  ProblemLabel->setAccessibleName(problem);
  if (!problem.isEmpty()) return;
  // Everything is converted and measured before the table changes, so a failure adds nothing.
  const std::string hotspotText = HotspotBox->text().toStdString();
  const int32_t milliseconds = StrToInt(hotspotText);
  THotkey hotkey;
  hotkey.Key = key;
  hotkey.Name = FileNamePart(path);
  hotkey.FileName = path;
  // Milliseconds become samples: at a rate of 44100, 250 ms is 0.25 * 44100 = 11025. Dividing by
  // 1000.0 keeps the fraction; a whole-number division would turn 250 into 0.
  hotkey.HotSpot = static_cast<int32_t>(RoundTiesEven(milliseconds / 1000.0 * EngineSampleRate));
  // Comes after the hotspot's conversion, so a number that fails to convert stops the adding
  // before the sound is read.
  hotkey.Length = LoadSoundLength(this, Main.Sounds(), path);
  Main.Document.AddHotkey(std::move(hotkey));
}

// Hiding keeps the dialog and its fields alive for the next ShowWithSound.
void TNewHotkeyDialog::CloseClicked() { hide(); }

} // namespace korvane
