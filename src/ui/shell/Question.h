// Questions to the user in a message box, with a seam for tests.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace korvane {

// The buttons a question may offer; each keeps the caption users know from other programs.
enum class TAnswer { Save, Discard, Cancel, Recover, ClearTimeline, DeleteThem, KeepThem, Locate, Leave, ExportAnyway };

// Asks text in a modal message box (titled as the main window is) with these buttons, the first
// one the default; closing the box answers escape. User-interface thread.
TAnswer AskQuestion(QWidget* parent, const QString& text, const std::vector<TAnswer>& buttons, TAnswer escape);

// Tests answer here instead of a user, given the question's text and buttons; an empty function
// restores the message box. Global, as the file dialogs' answer is, because the box is made deep
// inside handlers.
using TQuestionAnswer = std::function<TAnswer(const QString& text, const std::vector<TAnswer>& buttons)>;
void SetQuestionAnswer(TQuestionAnswer answer);

} // namespace korvane
