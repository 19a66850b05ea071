// TEditHotkeyDialog: the Edit hotkey dialog's controls and the change of one hotkey.
#include "ui/forms/EditHotkeyDialog.h"

#include "model/Errors.h"
#include "model/Numbers.h"
#include "ui/forms/HotkeySound.h"
#include "ui/forms/MainWindow.h"
#include "ui/shell/DialogHook.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/ControlMakers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <cctype>

namespace korvane {

// Lays out the Edit hotkey dialog and carries one hotkey from the document into its fields and
// back. Edit copies the hotkey's values into the boxes and blocks until the dialog closes.
// OkClicked builds a changed copy, checks the path, converts the hotspot, measures the sound and
// then asks the document to take it. A problem found on the way is shown in the dialog, which
// stays open; accept, and so a true result from Edit, is reached only when there is none. The
// hotkey is held by index and looked up again on OK, not kept as a reference.
TEditHotkeyDialog::TEditHotkeyDialog(TMainWindow& main)
    : QDialog(&main),
      Main(main),
      OpenSoundDialog(this, QStringLiteral("EditSoundDialog"), TFileDialog::TKind::Open, QStringLiteral("wav"),
                      SoundFileFilters()) {
  setObjectName(QStringLiteral("EditHotkeyDialog"));
  setWindowTitle(QStringLiteral("Edit hotkey"));
  auto* grid = new QGridLayout(this);
  // Puts a captioned field on a grid row. A field without a companion spans columns 1 and 2; with
  // one, such as the browse button, it keeps to column 1. The label's name derives from the
  // field's, so the field must be named before this is called.
  auto row = [&](int at, const QString& caption, QWidget* field, QWidget* after = nullptr) {
    QLabel* label = MakeLabel(this, field->objectName() + QStringLiteral("Label"), caption, {});
    label->setBuddy(field);
    grid->addWidget(label, at, 0);
    grid->addWidget(field, at, 1, 1, after ? 1 : 2);
    if (after) grid->addWidget(after, at, 2);
  };
  KeyLabel = MakeLabel(this, QStringLiteral("KeyLabel"), {}, {});
  KeyLabel->setAccessibleName(QStringLiteral("Hotkey"));
  grid->addWidget(MakeLabel(this, QStringLiteral("HotkeyLabel"), QStringLiteral("Hotkey:"), {}), 0, 0);
  grid->addWidget(KeyLabel, 0, 1, 1, 2);
  NameBox = MakeEditBox(this, QStringLiteral("NameBox"), {}, QStringLiteral("Name:"), {});
  NameBox->setToolTip(QStringLiteral("The hotkey's name in the list"));
  row(1, QStringLiteral("Name:"), NameBox);
  WavPathBox = MakeEditBox(this, QStringLiteral("WavPathBox"), {}, QStringLiteral("Sound:"), {});
  WavPathBox->setToolTip(QStringLiteral("The sound file the hotkey plays"));
  // Room for about 36 characters in the current font, so the width follows the user's font size.
  WavPathBox->setMinimumWidth(WavPathBox->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
  BrowseWavButton = MakeFlatButton(this, QStringLiteral("BrowseWavButton"), QStringLiteral("..."), {});
  BrowseWavButton->setToolTip(QStringLiteral("Choose the sound file"));
  BrowseWavButton->setMinimumSize(23, 22);
  row(2, QStringLiteral("Sound:"), WavPathBox, BrowseWavButton);
  // The box and its "ms" share one grid cell through this wrapper. The row is built by hand
  // because the helper would make the wrapper, not the edit box, the label's buddy.
  auto* hotspot = new QWidget(this);
  hotspot->setObjectName(QStringLiteral("HotspotField"));
  auto* hotspotLine = new QHBoxLayout(hotspot);
  hotspotLine->setContentsMargins(0, 0, 0, 0);
  HotspotBox = MakeEditBox(hotspot, QStringLiteral("HotspotBox"), {}, QStringLiteral("Hotspot:"), {});
  HotspotBox->setToolTip(QStringLiteral("How far into the sound its sync point lies, in milliseconds: that moment falls on the frame"));
  HotspotBox->setFixedWidth(HotspotBox->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 10);
  hotspotLine->addWidget(HotspotBox);
  hotspotLine->addWidget(MakeLabel(hotspot, QStringLiteral("MillisecondsLabel"), QStringLiteral("ms"), {}));
  hotspotLine->addStretch(1);
  QLabel* hotspotLabel = MakeLabel(this, QStringLiteral("HotspotLabel"), QStringLiteral("Hotspot:"), {});
  hotspotLabel->setBuddy(HotspotBox);
  grid->addWidget(hotspotLabel, 3, 0);
  grid->addWidget(hotspot, 3, 1, 1, 2);
  // Why OK refused; the fields keep what the user typed.
  ProblemLabel = new QLabel(this);
  ProblemLabel->setObjectName(QStringLiteral("ProblemLabel"));
  ProblemLabel->setWordWrap(true);
  QPalette warning = ProblemLabel->palette();
  warning.setColor(QPalette::WindowText, QColor(176, 0, 0));
  ProblemLabel->setPalette(warning);
  grid->addWidget(ProblemLabel, 4, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  OkButton = new QPushButton(QStringLiteral("OK"), this);
  OkButton->setObjectName(QStringLiteral("OkButton"));
  OkButton->setToolTip(QStringLiteral("Give the hotkey this sound, hotspot and name"));
  OkButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setToolTip(QStringLiteral("Close, changing nothing"));
  // An auto-default button becomes the default one while it has the focus; without this, Enter on
  // a focused Cancel would press it.
  CancelButton->setAutoDefault(false);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  grid->addLayout(buttons, 5, 0, 1, 3);
  grid->setColumnStretch(1, 1);

  OnClick(BrowseWavButton, this, &TEditHotkeyDialog::BrowseWavClicked);
  connect(OkButton, &QPushButton::clicked, this, Guarded([this] { OkClicked(); }));
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

bool TEditHotkeyDialog::Edit(size_t index) {
  const std::vector<THotkey>& hotkeys = Main.Document.Project().Hotkeys;
  // An index past the table returns false without showing the dialog.
  if (index >= hotkeys.size()) return false;
  Index = index;
  const THotkey& hotkey = hotkeys[index];
  // The cast matters: toupper is undefined for negative values other than EOF, and a plain char
  // may be negative.
  KeyLabel->setText(QChar(std::toupper(static_cast<unsigned char>(hotkey.Key))));
  NameBox->setText(QString::fromStdString(hotkey.Name));
  WavPathBox->setText(QString::fromStdString(hotkey.FileName));
  // Samples become whole milliseconds, which loses precision. At a rate of 44100, for example, 100
  // samples are 2.27 ms and show as 2, and converting 2 back would give 88 samples. The text is
  // remembered so that OK can tell an untouched box from an edited one.
  ShownHotspot = QString::number(RoundTiesEven(hotkey.HotSpot * 1000.0 / EngineSampleRate));
  HotspotBox->setText(ShownHotspot);
  // The dialog object can be opened again, so a reason left from the previous time has to go
  // before it is shown.
  ProblemLabel->clear();
  adjustSize();
  NameBox->setFocus(Qt::OtherFocusReason);
  return exec() == QDialog::Accepted;
}

void TEditHotkeyDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  QueueDialogShownHook(this);
}

void TEditHotkeyDialog::BrowseWavClicked() {
  if (OpenSoundDialog.Execute()) WavPathBox->setText(OpenSoundDialog.FileName());
}

// Everything is read and measured before the document is asked, so a refusal changes nothing.
void TEditHotkeyDialog::OkClicked() {
  const std::vector<THotkey>& hotkeys = Main.Document.Project().Hotkeys;
  // Tested again because the table is read afresh here and Index dates from when the dialog was
  // opened. If the entry is gone the dialog closes as if cancelled.
  if (Index >= hotkeys.size()) return reject();
  const std::string path = WavPathBox->text().toStdString();
  QString problem = SoundPathProblem(path);
  // Starting from a copy keeps whatever the dialog does not edit, such as Key, and keeps HotSpot
  // when its text was not touched.
  THotkey changed = hotkeys[Index];
  // The comparison is by text: typing the same number again also keeps the exact samples. A
  // problem with the path skips the conversion, so the path's reason is the one shown.
  if (problem.isEmpty() && HotspotBox->text() != ShownHotspot) {
    try {
      // 500 ms gives half of EngineSampleRate. Text that StrToInt refuses with a TUserError
      // becomes the reason shown in the dialog.
      changed.HotSpot = static_cast<int32_t>(RoundTiesEven(StrToInt(HotspotBox->text().toStdString()) / 1000.0 * EngineSampleRate));
    } catch (const TUserError& error) {
      problem = QString::fromUtf8(error.what());
    }
  }
  // The sound is loaded only once the path and the hotspot have passed, so a mistyped number does
  // not cost a reading of the file.
  if (problem.isEmpty()) {
    changed.Name = NameBox->text().toStdString();
    changed.FileName = path;
    changed.Length = LoadSoundLength(this, Main.Sounds(), path);
    try {
      // The document may still refuse the change. Its reason is kept in problem and so takes the
      // same way to the label as the earlier ones.
      Main.Document.EditHotkey(Index, changed);
    } catch (const TUserError& error) {
      problem = QString::fromUtf8(error.what());
    }
  }
  // Set in either case: an empty problem also wipes the reason left by an earlier press of OK.
  ProblemLabel->setText(problem);
  ProblemLabel->setAccessibleName(problem);
  if (problem.isEmpty()) return accept();
  // Room for the whole reason, however many lines it wraps to.
  adjustSize();
}

} // namespace korvane
