// What each control of the forms does, said in its tooltip.
#pragma once

class QWidget;

namespace korvane {

// Gives every control of form (itself included) that the table knows, by objectName, its tooltip,
// leaving a tooltip set elsewhere as it is. Called once a form has made its controls.
void GiveToolTips(QWidget* form);

} // namespace korvane
