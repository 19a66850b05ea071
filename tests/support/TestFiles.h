// Whole files as bytes or text, the message of an expected user error, and a guard against reads that hang.
#pragma once

#include "model/Errors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvane::test {

using TBytes = std::vector<uint8_t>;

// Writing throws std::runtime_error when the file cannot be written, so a broken fixture fails its
// test instead of passing on a missing file. Reading a file that cannot be read gives nothing,
// which no expectation of content accepts.
void WriteBytes(const std::string& path, const TBytes& bytes);
void WriteText(const std::string& path, const std::string& text);
TBytes ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);

// The message of the TUserError f throws, or "" when it throws none.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const TUserError& e) {
    return e.what();
  }
  return "";
}

// A FIFO standing for a file whose reads wait, such as /proc/kmsg. With a writer held open, an
// open returns at once and every read waits, as with /proc/kmsg; without one, the open itself
// waits. Removed when the object goes.
class TWaitingPipe {
public:
  TWaitingPipe(const std::string& path, bool withWriter);
  ~TWaitingPipe();
  TWaitingPipe(const TWaitingPipe&) = delete;
  TWaitingPipe& operator=(const TWaitingPipe&) = delete;
  const std::string& Path() const { return PipePath; }

  // Runs work on a thread of its own; true when it returned within `seconds`. Should it not have,
  // the held writer is closed and a writer opened and closed again until work returns, which
  // frees a reader held up opening or reading the pipe: a hang fails its test instead of holding
  // up the whole run. A guard against a hang, not a measure of speed: the time is generous. An
  // exception of work is passed on.
  bool ReturnsInTime(const std::function<void()>& work, int seconds = 30);

private:
  std::string PipePath;
  int Writer = -1;
};

} // namespace korvane::test
