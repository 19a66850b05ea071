// RunWithProgress: a QtConcurrent worker, a QProgressDialog, and a local event loop until the worker ends.
#include "ui/shell/ProgressRunner.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace korvane {

namespace {

std::function<void(QWidget*)>& StartHook() {
  static std::function<void(QWidget*)> hook;
  return hook;
}

std::function<void(QWidget*)>& EndHook() {
  static std::function<void(QWidget*)> hook;
  return hook;
}

// Shared between the worker and the dialog; the worker writes atomics and, under the lock, a text.
struct TProgressState {
  std::atomic<bool> Cancelled{false};
  std::atomic<int64_t> Done{0};
  std::atomic<int64_t> Total{0};
  std::mutex TextLock;
  std::optional<QString> Text;  // a text given since the dialog last showed one
};

constexpr int Steps = 1000;

} // namespace

void SetProgressStartHook(std::function<void(QWidget*)> hook) { StartHook() = std::move(hook); }

void SetProgressEndHook(std::function<void(QWidget*)> hook) { EndHook() = std::move(hook); }

bool RunWithProgress(QWidget* parent, const QString& caption, const std::function<bool(const TProgressPoll&)>& work,
                     bool cancellable) {
  return RunWithProgress(
      parent, caption, [&work](const TProgressPoll& poll, const TProgressText&) { return work(poll); }, cancellable);
}

bool RunWithProgress(QWidget* parent, const QString& caption,
                     const std::function<bool(const TProgressPoll&, const TProgressText&)>& work, bool cancellable) {
  auto state = std::make_shared<TProgressState>();
  QProgressDialog dialog(caption, cancellable ? QStringLiteral("Cancel") : QString(), 0, 0, parent);
  if (!cancellable) dialog.setCancelButton(nullptr);
  dialog.setObjectName(QStringLiteral("ProgressDialog"));
  dialog.setWindowTitle(caption);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setMinimumDuration(300);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  QObject::connect(&dialog, &QProgressDialog::canceled, [state] { state->Cancelled = true; });
  if (StartHook()) StartHook()(&dialog);
  if (dialog.wasCanceled()) state->Cancelled = true;

  QEventLoop loop;
  QFutureWatcher<void> watcher;
  QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
  std::exception_ptr failure;
  bool result = false;
  watcher.setFuture(QtConcurrent::run([&] {
    try {
      result = work(
          [state](int64_t done, int64_t total) {
            state->Done = done;
            state->Total = total;
            return !state->Cancelled.load();
          },
          [state](const QString& text) {
            std::lock_guard<std::mutex> guard(state->TextLock);
            state->Text = text;
          });
    } catch (...) {
      failure = std::current_exception();
    }
  }));

  auto showText = [&] {
    std::optional<QString> text;
    {
      std::lock_guard<std::mutex> guard(state->TextLock);
      text.swap(state->Text);
    }
    if (text) dialog.setLabelText(*text);
  };
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    showText();
    if (dialog.wasCanceled()) state->Cancelled = true;
    const int64_t total = state->Total, done = state->Done;
    if (total <= 0) return;  // busy until the work knows how much there is
    if (dialog.maximum() != Steps) dialog.setRange(0, Steps);
    dialog.setValue(static_cast<int>(std::min<int64_t>(Steps, done * Steps / total)));
  });
  poll.start(50);
  // The watcher reports the end as an event, so it cannot slip by before the loop runs.
  loop.exec();
  watcher.waitForFinished();
  poll.stop();
  showText();
  if (EndHook()) EndHook()(&dialog);
  dialog.close();
  if (failure) std::rethrow_exception(failure);
  return result;
}

} // namespace korvane
