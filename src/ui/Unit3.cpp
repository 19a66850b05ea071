// TForm3: the Layers dialog's rows and buttons.
#include "ui/Unit3.h"

#include <QLabel>
#include <QToolButton>

namespace korvane {

namespace {
QToolButton* FlatButton(QWidget* parent, const QString& name, const QString& caption, QRect bounds) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(caption);
  button->setAccessibleName(caption);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setGeometry(bounds);
  return button;
}
} // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TForm3"));
  setWindowTitle(QStringLiteral("Layers"));
  setFixedSize(241, 322);
  for (int k = 0; k < LayerCount; ++k) {
    const QString n = QString::number(k + 1);
    auto* label = new QLabel(QStringLiteral("Layer ") + n, this);
    label->setObjectName(QStringLiteral("Label") + n);
    label->setGeometry(0, 8 + 24 * k, k == 9 ? 41 : 40, 13);
    auto* special = FlatButton(this, QStringLiteral("SpeedButton") + n, QStringLiteral("Special"), {120, 24 * k, 65, 22});
    special->setProperty("Tag", k);
    auto* letter = new QLineEdit(QStringLiteral(" "), this);
    letter->setObjectName(QStringLiteral("MaskEdit") + n);
    letter->setAccessibleName(QStringLiteral("Layer ") + n + QStringLiteral(" letter"));
    letter->setMaxLength(1);
    letter->setGeometry(48, 24 * k, 65, 21);
    letter->setProperty("Tag", k);
    letterBoxes[static_cast<size_t>(k)] = letter;
    auto* play = new QCheckBox(QStringLiteral("play"), this);
    play->setObjectName(QStringLiteral("CheckBox") + n);
    play->setAccessibleName(QStringLiteral("Layer ") + n + QStringLiteral(" play"));
    play->setChecked(true);
    play->setGeometry(192, 8 + 24 * k, 41, 17);
    play->setProperty("Tag", k);
    playBoxes[static_cast<size_t>(k)] = play;
  }
  FlatButton(this, QStringLiteral("SpeedButton12"), QStringLiteral("Set"), {56, 240, 57, 22});
  FlatButton(this, QStringLiteral("SpeedButton13"), QStringLiteral("Delete all"), {120, 240, 65, 22});
  FlatButton(this, QStringLiteral("SpeedButton14"), QStringLiteral("Clear timeline"), {120, 264, 65, 22});
  FlatButton(this, QStringLiteral("SpeedButton11"), QStringLiteral("Hide"), {56, 272, 57, 22});
}

void TForm3::ShowLetters(const TProject& project, int32_t frame) {
  const bool inTable = frame >= 0 && frame < project.FrameCount();
  for (int k = 0; k < LayerCount; ++k) {
    const char key = inTable ? project.Frames[static_cast<size_t>(frame)][static_cast<size_t>(k)].Key : 0;
    const QString text(QChar(key == 0 ? ' ' : static_cast<unsigned char>(key)));
    QLineEdit* box = letterBoxes[static_cast<size_t>(k)];
    if (box->text() != text) box->setText(text);
  }
}

bool TForm3::LayerPlayEnabled(int32_t layer) const {
  return layer >= 0 && layer < LayerCount && playBoxes[static_cast<size_t>(layer)]->isChecked();
}

} // namespace korvane
