// A seam for tests: acting on a modal form while it is shown, from inside its own event loop.
#pragma once

#include <QDialog>

#include <functional>

namespace korvane {

// Called once after each showing of the Sound editor and the Volume/Pan chooser, from inside the
// modal loop that exec() runs (queued from the form's showEvent), so that the hook may press the
// form's buttons or close it. Null by default. User-interface thread.
using TDialogShownHook = std::function<void(QDialog* dialog)>;
void SetDialogShownHook(TDialogShownHook hook);

// What the forms call from showEvent.
void QueueDialogShownHook(QDialog* dialog);

} // namespace korvane
