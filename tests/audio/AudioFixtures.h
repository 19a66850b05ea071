// Helpers of the audio tests: the shared fixtures, and matchers of the RIFF reader's messages.
#pragma once

#include "TempDir.h"
#include "TestFiles.h"
#include "WavBytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace korvane::test {

// A RIFF failure message: the fixed text and the place of the check in RiffRW.
MATCHER_P(RiffMessage, text, "is \"" + std::string(text) + " (RiffRW, line <n>)\"") {
  const std::string prefix = std::string(text) + " (RiffRW, line ";
  if (arg.rfind(prefix, 0) != 0 || arg.back() != ')') return false;
  const std::string line = arg.substr(prefix.size(), arg.size() - prefix.size() - 1);
  return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
}

// A load failure of a sound file: its name, then the RIFF failure message.
MATCHER_P2(LoadMessage, fileName, text,
           "is \"Cannot load \\\"" + std::string(fileName) + "\\\": " + std::string(text) + " (RiffRW, line <n>)\"") {
  const std::string prefix = "Cannot load \"" + std::string(fileName) + "\": ";
  return arg.rfind(prefix, 0) == 0 &&
         ::testing::Value(arg.substr(prefix.size()), RiffMessage(std::string(text)));
}

} // namespace korvane::test
