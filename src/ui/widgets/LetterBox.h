// TLetterBox: a one-character box for a hotkey letter, as in the New hotkey and Layers dialogs.
#pragma once

#include <QLineEdit>

namespace korvane {

// Holds at most one character; the user may type one letter or digit, which replaces what the box
// held. A blank box shows "?". RowCharacter() is the box's one character, a space when blank.
// Used on the user-interface thread.
class TLetterBox : public QLineEdit {
public:
  explicit TLetterBox(QWidget* parent = nullptr);

  char RowCharacter() const;
  // Shows ch (8-bit); the byte 0 and the space leave the box blank.
  void SetCharacter(char ch);

protected:
  void keyPressEvent(QKeyEvent* event) override;
};

} // namespace korvane
