// TForm2: the New hotkey dialog.
#pragma once

#include <QDialog>

namespace korvane {

// Binds a letter to a sound file and a hotspot and adds it to the hotkey table. Modeless, kept
// above the other windows. Used on the user-interface thread.
class TForm2 : public QDialog {
public:
  explicit TForm2(QWidget* parent = nullptr);
};

} // namespace korvane
