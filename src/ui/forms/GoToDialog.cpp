// TGoToDialog: its controls, and a typed position read through the core.
#include "ui/forms/GoToDialog.h"

#include "model/Errors.h"
#include "model/FrameText.h"
#include "model/Timecode.h"
#include "ui/shell/ErrorDisplay.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane {

// Builds a small dialog once and reuses it for each showing. The constructor lays out the box, the
// hint, the reason line and the buttons; Start then fills them for the clip as it is now and opens
// the dialog without waiting for an answer. The answer comes later through GoClicked, which checks
// the text against the LastFrame and Rate that Start stored, so Start has to run before a position
// can be judged.
TGoToDialog::TGoToDialog(QWidget* parent, TJump jump) : QDialog(parent), Jump(std::move(jump)) {
  setObjectName(QStringLiteral("GoToDialog"));
  setWindowTitle(QStringLiteral("Go to"));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);

  PositionLabel = new QLabel(QStringLiteral("&Frame or timecode:"), this);
  PositionLabel->setObjectName(QStringLiteral("PositionLabel"));
  PositionBox = new QLineEdit(this);
  PositionBox->setObjectName(QStringLiteral("PositionBox"));
  PositionBox->setAccessibleName(QStringLiteral("Frame or timecode"));
  PositionBox->setToolTip(QStringLiteral("A frame number, or a timecode as hours:minutes:seconds:frames"));
  PositionBox->setMinimumWidth(PositionBox->fontMetrics().horizontalAdvance(QStringLiteral("000:00:00:00")) * 2);
  // The "&F" in the label's text works through its buddy: Alt+F puts the focus in the box.
  PositionLabel->setBuddy(PositionBox);
  HintLabel = new QLabel(this);
  HintLabel->setObjectName(QStringLiteral("HintLabel"));
  HintLabel->setAccessibleName(QStringLiteral("Where the clip ends"));
  HintLabel->setToolTip(QStringLiteral("The frames and timecodes this clip has"));
  ErrorLabel = new QLabel(this);
  ErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
  ErrorLabel->setAccessibleName(QStringLiteral("Why the position was refused"));
  ErrorLabel->setToolTip(QStringLiteral("What is wrong with the position typed"));
  ErrorLabel->setWordWrap(true);
  ErrorLabel->setStyleSheet(QStringLiteral("color: #b00020"));
  ErrorLabel->hide();

  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->setObjectName(QStringLiteral("Buttons"));
  QPushButton* go = Buttons->button(QDialogButtonBox::Ok);
  go->setText(QStringLiteral("Go to"));
  go->setObjectName(QStringLiteral("GoButton"));
  go->setAccessibleName(QStringLiteral("Go to"));
  go->setToolTip(QStringLiteral("Go to the frame or timecode typed"));
  QPushButton* cancel = Buttons->button(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  cancel->setToolTip(QStringLiteral("Stay where you are"));
  // Connected to GoClicked rather than to accept(), since the text has to be read before the
  // dialog may close.
  connect(Buttons, &QDialogButtonBox::accepted, this, Guarded([this] { GoClicked(); }));
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  layout->addWidget(PositionLabel);
  layout->addWidget(PositionBox);
  layout->addWidget(HintLabel);
  layout->addWidget(ErrorLabel);
  // Spare height gathers here, which keeps the buttons at the bottom edge.
  layout->addStretch(1);
  layout->addWidget(Buttons);
}

void TGoToDialog::Start(int32_t currentFrame, int32_t lastFrame, TFrameRate rate) {
  LastFrame = lastFrame;
  Rate = rate;
  HintLabel->setText(QStringLiteral("Frames 0 to %1, timecode %2 to %3")
                         .arg(lastFrame)
                         .arg(QString::fromStdString(TimecodeText(0, rate)),
                              QString::fromStdString(TimecodeText(lastFrame, rate))));
  // A reason left from an earlier showing must go before adjustSize() below, or the dialog would
  // keep room for it.
  ErrorLabel->clear();
  ErrorLabel->hide();
  PositionBox->setText(QString::number(currentFrame));
  PositionBox->selectAll();
  PositionBox->setFocus(Qt::OtherFocusReason);
  adjustSize();
  open();
}

// A refused position is said in the dialog, which stays open for another try.
void TGoToDialog::GoClicked() {
  int32_t frame = 0;
  try {
    // Throws TUserError for a refused position, so the lines after the catch run only with a frame
    // that was accepted.
    frame = FrameOfTypedPosition(PositionBox->text().toStdString(), Rate, LastFrame);
  } catch (const TUserError& refusal) {
    ErrorLabel->setText(QString::fromStdString(refusal.what()));
    ErrorLabel->show();
    // Taller by the reason's lines, as wide as it was.
    layout()->activate();
    // The height only grows: at 120 pixels with 150 needed it becomes 150, and a later reason
    // needing 135 leaves it at 150 until Start fits the size again.
    resize(width(), std::max(height(), heightForWidth(width())));
    PositionBox->selectAll();
    PositionBox->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Closed before the jump, so the window is no longer blocked by this modal dialog when Jump
  // runs.
  accept();
  Jump(frame);
}

} // namespace korvane
