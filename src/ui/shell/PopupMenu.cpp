// ExecPopupMenu: the menu's own loop, or the test's choice.
#include "ui/shell/PopupMenu.h"

#include <QMenu>

namespace korvane {

namespace {

TPopupMenuAnswer& TestAnswer() {
  static TPopupMenuAnswer answer;
  return answer;
}

} // namespace

void SetPopupMenuAnswer(TPopupMenuAnswer answer) { TestAnswer() = std::move(answer); }

QAction* ExecPopupMenu(QMenu& menu, QPoint globalAt) {
  if (TestAnswer()) return TestAnswer()(menu);
  return menu.exec(globalAt);
}

} // namespace korvane
