// TForm7: the Volume/Pan chooser shown before the Sound editor.
#pragma once

#include <QDialog>

namespace korvane {

enum class TEnvelopeChoice { Volume, Pan, Cancel };

// A borderless box of three buttons at the mouse cursor. Used on the user-interface thread.
class TForm7 : public QDialog {
public:
  explicit TForm7(QWidget* parent = nullptr);
  // Shows the chooser modally and returns the button pressed.
  TEnvelopeChoice Choose();
};

} // namespace korvane
