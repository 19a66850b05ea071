// TForm2: the New hotkey dialog's controls and the adding of a hotkey.
#include "ui/Unit2.h"

#include "audio/SoundCache.h"
#include "audio/Wave.h"
#include "model/Numbers.h"
#include "ui/ErrorDisplay.h"
#include "ui/Forms.h"
#include "ui/LetterBox.h"
#include "ui/ProgressRunner.h"
#include "ui/Unit1.h"
#include "ui/Widgets.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>

#include <sys/stat.h>

namespace korvane {

namespace {

// Builds the New hotkey dialog and turns its three fields into one entry of the hotkey table.
// Control moves down the form: a typed letter sends the focus to the path box, and choosing a file
// sends it on to the hotspot box. Add then checks the letter and the path, converts the hotspot to
// samples, measures the sound, and only after that appends to Form1's project and announces the
// change. An unsuitable letter or path ends Add silently, with the fields left as they are.
bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// True for whatever stat can reach that is not a directory. A symbolic link is judged by its
// target, because stat follows links. An empty path is turned down before the system call.
bool IsExistingFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The file-name part of a path: what follows its last "/".
std::string FileNamePart(const std::string& path) {
  // For "/a/b.wav" the last slash is at index 2, so the result is "b.wav". A path without a slash
  // comes back whole, and one that ends in a slash gives an empty name.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      OpenDialog1(this, QStringLiteral("OpenDialog1"), TFileDialog::TKind::Open, QStringLiteral("wav"),
                  {QStringLiteral("Wav files (*.wav)"),
                   QStringLiteral("Sound files (*.wav *.flac *.ogg *.oga *.opus *.mp3 *.aif *.aiff *.aifc *.m4a *.aac)"),
                   QStringLiteral("All files (*)")}) {
  setObjectName(QStringLiteral("TForm2"));
  setWindowTitle(QStringLiteral("New hotkey"));
  setFixedSize(214, 111);

  MakeLabel(this, QStringLiteral("Label1"), QStringLiteral("Hotkey:"), {8, 8});
  MaskEdit1 = new TLetterBox(this);
  MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
  MaskEdit1->setAccessibleName(QStringLiteral("Hotkey:"));
  MaskEdit1->setGeometry(64, 4, 25, 21);
  MakeLabel(this, QStringLiteral("Label2"), QStringLiteral("Wav:"), {8, 32});
  Edit1 = MakeEditBox(this, QStringLiteral("Edit1"), {}, QStringLiteral("Wav:"), {64, 28, 121, 21});
  SpeedButton1 = MakeSpeedButton(this, QStringLiteral("SpeedButton1"), QStringLiteral("..."), {186, 28, 23, 22});
  MakeLabel(this, QStringLiteral("Label3"), QStringLiteral("Hotspot:"), {8, 56});
  Edit2 = MakeEditBox(this, QStringLiteral("Edit2"), QStringLiteral("0"), QStringLiteral("Hotspot:"), {64, 52, 49, 21});
  MakeLabel(this, QStringLiteral("Label4"), QStringLiteral("ms"), {118, 56});
  SpeedButton2 = MakeSpeedButton(this, QStringLiteral("SpeedButton2"), QStringLiteral("Add"), {64, 82, 57, 22});
  SpeedButton3 = MakeSpeedButton(this, QStringLiteral("SpeedButton3"), QStringLiteral("Close"), {128, 82, 57, 22});
  setTabOrder(MaskEdit1, Edit1);
  setTabOrder(Edit1, Edit2);

  // QLineEdit emits textEdited for the user's edits but not for setText, so filling the box from
  // code does not move the focus.
  connect(MaskEdit1, &QLineEdit::textEdited, this, Guarded([this] { MaskEdit1Change(); }));
  MaskEdit1->installEventFilter(this);
  OnClick(SpeedButton1, this, &TForm2::SpeedButton1Click);
  OnClick(SpeedButton2, this, &TForm2::SpeedButton2Click);
  OnClick(SpeedButton3, this, &TForm2::SpeedButton3Click);

  // primaryScreen() is null when no screen is attached, and the dialog then keeps its default
  // position. On a 1920 by 1080 area at the origin the centres are (959, 539) and (106, 55), which
  // puts the corner at (853, 484).
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  // MaskEdit1Click: after the box has placed its cursor, select all so the next key replaces the letter.
  if (watched == MaskEdit1 && event->type() == QEvent::MouseButtonRelease) MaskEdit1->selectAll();
  // The event goes on to the base class, so the box still receives the mouse release itself.
  return QDialog::eventFilter(watched, event);
}

void TForm2::MaskEdit1Change() { Edit1->setFocus(Qt::OtherFocusReason); }

void TForm2::SpeedButton1Click() {
  // Cancelling the file dialog leaves the typed path alone; the focus moves on to the hotspot
  // either way.
  if (OpenDialog1.Execute()) Edit1->setText(OpenDialog1.FileName());
  Edit2->setFocus(Qt::OtherFocusReason);
}

void TForm2::SpeedButton2Click() {
  const char key = MaskEdit1->RowCharacter();
  if (!IsLetterOrDigit(key)) return;
  const std::string path = Edit1->text().toStdString();
  if (!IsExistingFile(path)) return;
  // Everything is converted and measured before the table changes, so a failure adds nothing.
  const std::string hotspotText = Edit2->text().toStdString();
  // Runs before a hotkey exists, so text that makes StrToInt throw leaves the table untouched.
  const int32_t milliseconds = StrToInt(hotspotText);
  thotkey hotkey;
  hotkey.Key = key;
  hotkey.Name = FileNamePart(path);
  hotkey.FileName = path;
  // Milliseconds become samples: 250 gives a quarter of EngineSampleRate, rounded to a whole
  // sample. Dividing by 1000.0 keeps the fraction; an integer division would turn 250 into 0.
  hotkey.HotSpot = static_cast<int32_t>(RoundTiesEven(milliseconds / 1000.0 * EngineSampleRate));
  // Through the sound cache, off the user-interface thread: a long sound is then ready for playback too.
  RunWithProgress(
      this, QStringLiteral("Loading the sound"),
      [&](const TProgressPoll&) {
        // The lambda writes into the local hotkey by reference, so the run has to be over before
        // the entry is moved into the table. When the cache returns no sound the length is 0 and
        // the hotkey is still added.
        const std::shared_ptr<const TCachedSound> sound = Form1->Sounds().Get(path);
        hotkey.Length = sound ? SampleFrameCount(sound->Samples, sound->Format) : 0;
        return true;
      },
      false);
  Form1->Project.Hotkeys.push_back(std::move(hotkey));
  // Sent after the append, so that whoever responds to the change finds the new entry in the
  // table.
  Form1->ProjectChanged(TProjectChange::Hotkeys());
}

void TForm2::SpeedButton3Click() { hide(); }

} // namespace korvane
