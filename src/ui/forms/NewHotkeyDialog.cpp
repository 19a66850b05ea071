// TNewHotkeyDialog: the New hotkey dialog's controls and the adding of a hotkey.
#include "ui/forms/NewHotkeyDialog.h"

#include "audio/SoundCache.h"
#include "audio/Wave.h"
#include "model/Numbers.h"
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

#include <sys/stat.h>

namespace korvane {

namespace {

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsExistingFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The file-name part of a path: what follows its last "/".
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TNewHotkeyDialog::TNewHotkeyDialog(TMainWindow& main)
    : QDialog(&main, Qt::Dialog | Qt::WindowStaysOnTopHint),
      Main(main),
      OpenSoundDialog(this, QStringLiteral("OpenSoundDialog"), TFileDialog::TKind::Open, QStringLiteral("wav"),
                  {QStringLiteral("Wav files (*.wav)"),
                   QStringLiteral("Sound files (*.wav *.flac *.ogg *.oga *.opus *.mp3 *.aif *.aiff *.aifc *.m4a *.aac)"),
                   QStringLiteral("All files (*)")}) {
  setObjectName(QStringLiteral("NewHotkeyDialog"));
  setWindowTitle(QStringLiteral("New hotkey"));
  setFixedSize(214, 111);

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
  setTabOrder(LetterBox, WavPathBox);
  setTabOrder(WavPathBox, HotspotBox);

  connect(LetterBox, &QLineEdit::textEdited, this, Guarded([this] { LetterChanged(); }));
  LetterBox->installEventFilter(this);
  OnClick(BrowseWavButton, this, &TNewHotkeyDialog::BrowseWavClicked);
  OnClick(AddButton, this, &TNewHotkeyDialog::AddClicked);
  OnClick(CloseButton, this, &TNewHotkeyDialog::CloseClicked);

  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

bool TNewHotkeyDialog::eventFilter(QObject* watched, QEvent* event) {
  // A click in the letter box: after the box has placed its cursor, select all so the next key replaces the letter.
  if (watched == LetterBox && event->type() == QEvent::MouseButtonRelease) LetterBox->selectAll();
  return QDialog::eventFilter(watched, event);
}

void TNewHotkeyDialog::LetterChanged() { WavPathBox->setFocus(Qt::OtherFocusReason); }

void TNewHotkeyDialog::BrowseWavClicked() {
  if (OpenSoundDialog.Execute()) WavPathBox->setText(OpenSoundDialog.FileName());
  HotspotBox->setFocus(Qt::OtherFocusReason);
}

void TNewHotkeyDialog::AddClicked() {
  const char key = LetterBox->RowCharacter();
  if (!IsLetterOrDigit(key)) return;
  const std::string path = WavPathBox->text().toStdString();
  if (!IsExistingFile(path)) return;
  // Everything is converted and measured before the table changes, so a failure adds nothing.
  const std::string hotspotText = HotspotBox->text().toStdString();
  const int32_t milliseconds = StrToInt(hotspotText);
  THotkey hotkey;
  hotkey.Key = key;
  hotkey.Name = FileNamePart(path);
  hotkey.FileName = path;
  hotkey.HotSpot = static_cast<int32_t>(RoundTiesEven(milliseconds / 1000.0 * EngineSampleRate));
  // Through the sound cache, off the user-interface thread: a long sound is then ready for playback too.
  RunWithProgress(
      this, QStringLiteral("Loading the sound"),
      [&](const TProgressPoll&) {
        const std::shared_ptr<const TCachedSound> sound = Main.Sounds().Get(path);
        hotkey.Length = sound ? SampleFrameCount(sound->Samples, sound->Format) : 0;
        return true;
      },
      false);
  Main.Document.AddHotkey(std::move(hotkey));
}

void TNewHotkeyDialog::CloseClicked() { hide(); }

} // namespace korvane
