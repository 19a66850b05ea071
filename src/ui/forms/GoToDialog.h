// TGoToDialog: the "Go to" dialog, which asks for a frame number or a timecode.
#pragma once

#include "model/Numbers.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvane {

// Asks where to go: a frame number or a timecode at the clip's rate. "Go to" reads the typed text
// through the core (FrameOfTypedPosition); a position it refuses leaves the dialog open with the
// reason under the box, one it takes is handed to the window's jump and the dialog closes. Window
// modal, shown without blocking; holds nothing of the project but the rate and the last frame of
// the moment it was opened. User-interface thread only.
class TGoToDialog : public QDialog {
public:
  using TJump = std::function<void(int32_t frame)>;
  TGoToDialog(QWidget* parent, TJump jump);

  // Opens with the current frame's number in the box, selected, and says where the clip ends.
  void Start(int32_t currentFrame, int32_t lastFrame, TFrameRate rate);

  void GoClicked();  // "Go to", and Enter in the box

private:
  TJump Jump;
  int32_t LastFrame = 0;
  TFrameRate Rate;
  QLabel* PositionLabel = nullptr;
  QLineEdit* PositionBox = nullptr;
  QLabel* HintLabel = nullptr;
  QLabel* ErrorLabel = nullptr;
  QDialogButtonBox* Buttons = nullptr;
};

} // namespace korvane
