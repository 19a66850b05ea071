// TForm2: the New hotkey dialog's window.
#include "ui/Unit2.h"

namespace korvane {

TForm2::TForm2(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("TForm2"));
  setWindowTitle(QStringLiteral("New hotkey"));
  setFixedSize(214, 111);
}

} // namespace korvane
