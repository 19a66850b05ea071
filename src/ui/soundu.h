// Tsoundd: the Sound editor, which shapes one volume or pan envelope over a sound's waveform.
#pragma once

#include <QDialog>

namespace korvane {

// Modal; works on a private copy of the envelope. Used on the user-interface thread.
class Tsoundd : public QDialog {
public:
  explicit Tsoundd(QWidget* parent = nullptr);
};

} // namespace korvane
