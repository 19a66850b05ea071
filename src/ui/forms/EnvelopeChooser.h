// TEnvelopeChooser: the Volume/Pan chooser shown before the Sound editor.
#pragma once

#include <QDialog>

class QPushButton;

namespace korvane {

// Which envelope the chooser's user picked: "Volume" (Yes), "Pan" (No), or none (Cancel, also
// for closing the chooser).
enum class TEnvelopeChoice { Volume, Pan, Cancel };

// A borderless box of three buttons that opens at the mouse cursor. Used on the user-interface
// thread.
class TEnvelopeChooser : public QDialog {
public:
  explicit TEnvelopeChooser(QWidget* parent = nullptr);

  // Shows the chooser modally at the mouse cursor and returns what was chosen.
  TEnvelopeChoice Choose();
  // What the last showing ended with; kept until the next one.
  TEnvelopeChoice Choice() const { return Answer; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void PlaceAtCursor();
  void Close(TEnvelopeChoice chosen);

  QPushButton* VolumeButton = nullptr;
  QPushButton* PanButton = nullptr;
  QPushButton* CancelButton = nullptr;
  TEnvelopeChoice Answer = TEnvelopeChoice::Cancel;
};

} // namespace korvane
