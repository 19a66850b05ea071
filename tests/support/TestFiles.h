// Whole files as bytes or text, and the message of an expected user error.
#pragma once

#include "model/Errors.h"

#include <cstdint>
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

} // namespace korvane::test
