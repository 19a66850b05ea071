// Tsoundd: the Sound editor's window.
#include "ui/soundu.h"

namespace korvane {

Tsoundd::Tsoundd(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Tsoundd"));
  setWindowTitle(QStringLiteral("Sound"));
  setGeometry(192, 109, 548, 395);
}

bool EditEnvelope(const std::string&, tpontok&, uint8_t&, bool) { return false; }

} // namespace korvane
