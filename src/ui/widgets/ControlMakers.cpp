// Makers of the forms' standard controls.
#include "ui/widgets/ControlMakers.h"

#include <QLocale>

namespace korvane {

// Builds labels, edit boxes and buttons with their object names and positions already set, each
// owned by the parent it is given. Two helpers for number text stand beside them and share no
// state with the makers.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption, QPoint at) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->move(at);
  label->adjustSize();
  return label;
}

QLineEdit* MakeEditBox(QWidget* parent, const QString& name, const QString& text, const QString& accessibleName,
                       QRect bounds) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setAccessibleName(accessibleName);
  edit->setGeometry(bounds);
  return edit;
}

QToolButton* MakeFlatButton(QWidget* parent, const QString& name, const QString& caption, QRect bounds) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(caption);
  button->setAccessibleName(caption);
  // Raised, so that it reads as a button on every style.
  button->setAutoRaise(false);
  button->setFocusPolicy(Qt::NoFocus);
  button->setGeometry(bounds);
  return button;
}

} // namespace korvane

namespace korvane {

char LocaleDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  // Only a single ASCII character fits the result: a comma is returned as it is, while a separator
  // such as U+066B falls back to '.'.
  return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode()) : '.';
}

void ShowTextFromStart(QLineEdit* box, const QString& text) {
  box->setText(text);
  // setText leaves the cursor at the end, which would scroll a long text to its tail.
  box->setCursorPosition(0);
}

} // namespace korvane
