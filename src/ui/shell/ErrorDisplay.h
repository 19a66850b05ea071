// The editor's one error display and the guard that brings every handler's failure to it.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>
#include <type_traits>

namespace korvane {

// The editor's name as its main window's title shows it; every message box carries it.
QString EditorCaption();

// Shows a message to the user: a message box by default. Tests replace it to read the message.
using TErrorDisplay = std::function<void(const QString& message)>;
void SetErrorDisplay(TErrorDisplay display);
void ShowError(const QString& message);

// Runs work and shows what it throws (a TUserError's message, or a short text for anything
// else), so that no exception reaches Qt's event loop. Returns false when work threw.
bool RunGuarded(const std::function<void()>& work);

// Wraps a handler for connect(): the handler's failures reach ShowError. A handler that takes
// none of the signal's arguments is called without them.
template <class F>
auto Guarded(F handler) {
  return [handler](auto&&... args) {
    RunGuarded([&] {
      if constexpr (std::is_invocable_v<F, decltype(args)...>)
        handler(args...);
      else
        handler();
    });
  };
}

// The editor's application: the last net under every event, should a handler throw unguarded.
// Used on the user-interface thread.
class TKorvaneApplication : public QApplication {
public:
  TKorvaneApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace korvane
