// The shown-dialog seam: one hook, queued behind the showing so that it runs inside exec().
#include "ui/shell/DialogHook.h"

#include "ui/shell/ErrorDisplay.h"

#include <QMetaObject>
#include <QPointer>

namespace korvane {

namespace {
TDialogShownHook& Hook() {
  static TDialogShownHook hook;
  return hook;
}
} // namespace

void SetDialogShownHook(TDialogShownHook hook) { Hook() = std::move(hook); }

void QueueDialogShownHook(QDialog* dialog) {
  if (!Hook()) return;
  QPointer<QDialog> shown(dialog);
  QMetaObject::invokeMethod(
      dialog,
      [shown] {
        // Taken at the time it runs, so that a test may change the hook between showings.
        const TDialogShownHook hook = Hook();
        if (shown && hook) RunGuarded([&] { hook(shown); });
      },
      Qt::QueuedConnection);
}

} // namespace korvane
