// AskQuestion: a QMessageBox with the editor's buttons, or the test's answer.
#include "ui/shell/Question.h"

#include "ui/shell/ErrorDisplay.h"

#include <QMessageBox>
#include <QPushButton>

#include <map>

namespace korvane {

namespace {

// Puts a question to the user and returns one of the offered answers. SetQuestionAnswer stores a
// function in the static kept here, and AskQuestion looks there on each call: a stored function
// answers at once and no window is made, while an empty one leads to a modal QMessageBox. The
// static is built on first use and lives until the program ends, so a stored function stays in
// force until another replaces it.
TQuestionAnswer& TestAnswer() {
  static TQuestionAnswer answer;
  return answer;
}

} // namespace

void SetQuestionAnswer(TQuestionAnswer answer) { TestAnswer() = std::move(answer); }

TAnswer AskQuestion(QWidget* parent, const QString& text, const std::vector<TAnswer>& buttons, TAnswer escape) {
  if (TestAnswer()) return TestAnswer()(text, buttons);
  QMessageBox box(QMessageBox::Question, EditorCaption(), text, QMessageBox::NoButton, parent);
  box.setObjectName(QStringLiteral("QuestionBox"));
  // Answers are found by button pointer because roles do not tell them apart: Recover, KeepThem,
  // Locate and ExportAnyway all share AcceptRole.
  std::map<QAbstractButton*, TAnswer> answers;
  for (const TAnswer answer : buttons) {
    QAbstractButton* button = nullptr;
    switch (answer) {
    case TAnswer::Save: button = box.addButton(QMessageBox::Save); break;
    case TAnswer::Discard: button = box.addButton(QMessageBox::Discard); break;
    case TAnswer::Cancel: button = box.addButton(QMessageBox::Cancel); break;
    case TAnswer::Recover: button = box.addButton(QStringLiteral("Recover"), QMessageBox::AcceptRole); break;
    case TAnswer::ClearTimeline: button = box.addButton(QStringLiteral("Clear timeline"), QMessageBox::DestructiveRole); break;
    case TAnswer::DeleteThem: button = box.addButton(QStringLiteral("Delete them"), QMessageBox::DestructiveRole); break;
    case TAnswer::KeepThem: button = box.addButton(QStringLiteral("Keep them"), QMessageBox::AcceptRole); break;
    case TAnswer::Locate: button = box.addButton(QStringLiteral("Locate\u2026"), QMessageBox::AcceptRole); break;
    case TAnswer::Leave: button = box.addButton(QStringLiteral("Leave"), QMessageBox::RejectRole); break;
    case TAnswer::ExportAnyway: button = box.addButton(QStringLiteral("Export anyway"), QMessageBox::AcceptRole); break;
    }
    answers[button] = answer;
    if (answer == buttons.front()) box.setDefaultButton(static_cast<QPushButton*>(button));
    if (answer == escape) box.setEscapeButton(button);
  }
  box.exec();
  // A button that is not in the map, or none at all, counts as the escape answer.
  const auto found = answers.find(box.clickedButton());
  return found == answers.end() ? escape : found->second;
}

} // namespace korvane
