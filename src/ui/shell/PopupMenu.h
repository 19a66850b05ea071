// Context menus shown at the pointer, with a seam for tests.
#pragma once

#include <QPoint>

#include <functional>

class QAction;
class QMenu;

namespace korvane {

// Shows menu at globalAt until the user chooses an action or closes it; returns the action chosen
// or null. User-interface thread.
QAction* ExecPopupMenu(QMenu& menu, QPoint globalAt);

// Tests choose here instead of a user, given the menu; an empty function restores the menu.
using TPopupMenuAnswer = std::function<QAction*(QMenu& menu)>;
void SetPopupMenuAnswer(TPopupMenuAnswer answer);

} // namespace korvane
