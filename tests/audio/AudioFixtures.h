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

// A RIFF failure message as the chunk list words it for developers: the fixed text and the place
// of the check in RiffRW. No user reads it: the sound loader words such failures anew.
MATCHER_P(RiffMessage, text, "is \"" + std::string(text) + " (RiffRW, line <n>)\"") {
  const std::string prefix = std::string(text) + " (RiffRW, line ";
  if (arg.rfind(prefix, 0) != 0 || arg.back() != ')') return false;
  const std::string line = arg.substr(prefix.size(), arg.size() - prefix.size() - 1);
  return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
}

// A load failure of a sound file as the user reads it: the file's name, then why, in full.
MATCHER_P2(LoadMessage, fileName, why, "is \"Cannot load \\\"" + std::string(fileName) + "\\\": " + std::string(why) + "\"") {
  return arg == "Cannot load \"" + std::string(fileName) + "\": " + std::string(why);
}

// Why a WAV file without one of its two chunks is refused.
inline const std::string NoDataChunk = "it is a damaged WAV file: it has no \"data\" chunk, which holds its sound";
inline const std::string NoFmtChunk =
    "it is a damaged WAV file: it has no \"fmt \" chunk, which says how its sound is stored";

} // namespace korvane::test
