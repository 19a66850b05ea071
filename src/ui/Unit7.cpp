// TForm7: the Volume/Pan chooser's window.
#include "ui/Unit7.h"

namespace korvane {

TForm7::TForm7(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("TForm7"));
  setWindowTitle(QStringLiteral("Volume/Pan"));
  setFixedSize(113, 75);
}

TEnvelopeChoice TForm7::Choose() { return TEnvelopeChoice::Cancel; }

} // namespace korvane
