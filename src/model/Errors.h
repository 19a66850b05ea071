// The one exception type that carries a finished message for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace korvane {

// Thrown by the core wherever an action must stop and the user must be told why. The editor shows
// what() in a message box; korvane-render prints it on stderr. Any thread may throw it, but it
// never crosses the event loop or the audio callback.
class TUserError : public std::runtime_error {
public:
  explicit TUserError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace korvane
