// The editor's error display: one message box for every failure a handler meets.
#include "ui/shell/ErrorDisplay.h"

#include "model/Errors.h"

#include <QMessageBox>

#include <exception>
#include <new>

namespace korvane {

namespace {

// A function-local static is built on first use, so a display can be set or looked up at any point
// of start-up; while it is empty, ShowError opens the message box.
TErrorDisplay& Display() {
  static TErrorDisplay display;
  return display;
}

// Rethrows the exception being handled to sort it by type, so it may run only inside a catch
// block: a bare throw with no active exception ends the program.
void ShowCurrentException() {
  try {
    throw;
  } catch (const TUserError& e) {
    ShowError(QString::fromLocal8Bit(e.what()));
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise take it and show the
    // library's own what() text.
    ShowError(QStringLiteral("Out of memory."));
  } catch (const std::exception& e) {
    ShowError(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowError(QStringLiteral("An unexpected error stopped this action."));
  }
}

} // namespace

QString EditorCaption() { return QStringLiteral("Korvane by Brastel 0.31"); }

void SetErrorDisplay(TErrorDisplay display) { Display() = std::move(display); }

void ShowError(const QString& message) {
  if (Display()) {
    Display()(message);
    return;
  }
  QMessageBox box(QMessageBox::Critical, EditorCaption(), message, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

bool RunGuarded(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

TKorvaneApplication::TKorvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TKorvaneApplication::notify(QObject* receiver, QEvent* event) {
  // Stays false when a handler throws, so Qt then sees the event as not handled.
  bool handled = false;
  RunGuarded([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

} // namespace korvane
