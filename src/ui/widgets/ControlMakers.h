// Small makers of the forms' standard controls, so that every form builds them alike.
#pragma once

#include "ui/shell/ErrorDisplay.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace korvane {

// A label at `at`, sized to its caption.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption, QPoint at);
// An edit box whose accessible name is its label's text.
QLineEdit* MakeEditBox(QWidget* parent, const QString& name, const QString& text, const QString& accessibleName,
                       QRect bounds);
// A flat button that never takes the keyboard focus, so that pressing it leaves the focus where
// the user was typing (a slider recording letters, a letter box being edited).
QToolButton* MakeFlatButton(QWidget* parent, const QString& name, const QString& caption, QRect bounds);

// The decimal separator of the user's locale, which number boxes take beside '.'.
char LocaleDecimalSeparator();

// Shows a number's text from its beginning, so that a long one reads as the number it is.
void ShowTextFromStart(QLineEdit* box, const QString& text);

// Connects a button's click to a form's handler; what the handler throws reaches ShowError.
template <class TForm>
void OnClick(QAbstractButton* button, TForm* form, void (TForm::*handler)()) {
  QObject::connect(button, &QAbstractButton::clicked, form, Guarded([form, handler] { (form->*handler)(); }));
}

} // namespace korvane
