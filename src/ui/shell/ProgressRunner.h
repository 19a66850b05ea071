// Long work on a worker thread behind a modal progress dialog with a Cancel button.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace korvane {

// What the work calls now and then, on the worker: done of total so far; false means stop.
using TProgressPoll = std::function<bool(int64_t done, int64_t total)>;

// Runs work(poll) on a worker thread while a modal progress dialog (objectName "ProgressDialog")
// shows its progress, busy while the total is 0 or unknown; Cancel (offered when cancellable)
// makes the next poll answer false. The dialog appears only when the work takes a while. Returns work's result (false when
// it stopped for Cancel). What work throws is thrown again here, on the user-interface thread, once
// the worker has ended. Called on the user-interface thread; input to the other windows is blocked
// meanwhile, so the project cannot change under the work.
bool RunWithProgress(QWidget* parent, const QString& caption, const std::function<bool(const TProgressPoll&)>& work,
                     bool cancellable = true);

// What the work may call, on the worker, to change the text above the bar (a note on the work).
using TProgressText = std::function<void(const QString& text)>;

// RunWithProgress for work that also tells the window what to say; the text shows from the
// window's next refresh on, and the window shows the last one given when the work ends.
bool RunWithProgress(QWidget* parent, const QString& caption,
                     const std::function<bool(const TProgressPoll&, const TProgressText&)>& work,
                     bool cancellable = true);

// Tests hook in here: called on the user-interface thread once the dialog exists and before the
// worker starts (to press Cancel, for instance).
void SetProgressStartHook(std::function<void(QWidget* dialog)> hook);
// And here: called on the user-interface thread once the work has ended, before the dialog closes
// (to read what it showed last).
void SetProgressEndHook(std::function<void(QWidget* dialog)> hook);

} // namespace korvane
