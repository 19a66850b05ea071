// TLetterBox: typing replaces the one character.
#include "ui/widgets/LetterBox.h"

#include <QKeyEvent>

namespace korvane {

TLetterBox::TLetterBox(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(1);
  setPlaceholderText(QStringLiteral("?"));
}

char TLetterBox::RowCharacter() const {
  const QString shown = text();
  if (shown.isEmpty() || shown[0].unicode() > 0xFF) return ' ';
  return static_cast<char>(shown[0].unicode());
}

void TLetterBox::SetCharacter(char ch) {
  const QString shown = ch == 0 || ch == ' ' ? QString() : QString(QChar(static_cast<unsigned char>(ch)));
  if (text() != shown) setText(shown);
}

void TLetterBox::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  if (typed.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    const QChar ch = typed[0];
    // A letter or a digit of the 8-bit range replaces the box's character; other printable keys do nothing.
    if (ch.unicode() <= 0xFF && ch.isLetterOrNumber()) {
      setText(typed);
      emit textEdited(typed);
      event->accept();
      return;
    }
    if (ch.isPrint()) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

} // namespace korvane
