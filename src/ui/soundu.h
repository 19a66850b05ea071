// Tsoundd: the Sound editor, which shapes one volume or pan envelope over a sound's waveform.
#pragma once

#include "model/Project.h"

#include <QDialog>

#include <cstdint>
#include <string>

namespace korvane {

// Modal; works on a private copy of the envelope. Used on the user-interface thread.
class Tsoundd : public QDialog {
public:
  explicit Tsoundd(QWidget* parent = nullptr);
};

// Edits points (with its switch `enabled`) over the waveform of file in the global soundd; the
// caller's list and flag change only on OK, and the result says whether it was OK.
bool EditEnvelope(const std::string& file, tpontok& points, uint8_t& enabled, bool volume);

} // namespace korvane
