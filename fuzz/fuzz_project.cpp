// Fuzz target: the project and hotkey-set readers over arbitrary bytes, the round trip of what they
// accept, and the renderer's windowed reader of start cells, which must agree with the whole reader.
#include "model/Errors.h"
#include "model/ProjectFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

using namespace korvane;

namespace {

// Field by field, envelope points by their bits, so that NaN points compare as the same.
bool SameCell(const TCell& a, const TCell& b) {
  auto samePoints = [](const TEnvelope& x, const TEnvelope& y) {
    return x.size() == y.size() && (x.empty() || std::memcmp(x.begin(), y.begin(), x.size() * sizeof(TEnvelopePoint)) == 0);
  };
  return a.Key == b.Key && a.Hotkey == b.Hotkey && a.StartFrame == b.StartFrame && a.Busy == b.Busy &&
         a.VolumeOn == b.VolumeOn && a.PanOn == b.PanOn && samePoints(a.Volume, b.Volume) &&
         samePoints(a.Pan, b.Pan);
}

// The input as a file in memory, reached through /proc so the windowed reader opens it by name.
const std::string& InputFile(const uint8_t* data, size_t size) {
  static const int fd = ::memfd_create("fuzz.krv", MFD_CLOEXEC);
  static const std::string name = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
    __builtin_trap();
  return name;
}

void CheckStartCells(const uint8_t* data, size_t size) {
  const std::string& name = InputFile(data, size);
  std::string wholeError, windowError;
  TProjectFileContents whole;
  TProjectStartCells starts;
  try {
    whole = ParseProjectFile(std::span<const uint8_t>(data, size), name);
  } catch (const TUserError& e) {
    wholeError = e.what();
  }
  try {
    // Windows of 1 to 61 bytes, so that records and texts straddle refills in every way.
    starts = LoadProjectStartCells(name, 1 + size % 61);
  } catch (const TUserError& e) {
    windowError = e.what();
  }
  if (wholeError != windowError) __builtin_trap();
  if (!wholeError.empty()) return;
  if (starts.AviPath != whole.AviPath || starts.FrameCount != static_cast<int32_t>(whole.Frames.size()) ||
      HotkeySetFileBytes(starts.Hotkeys) != HotkeySetFileBytes(whole.Hotkeys) || starts.Markers != whole.Markers)
    __builtin_trap();
  size_t next = 0;
  for (size_t f = 0; f < whole.Frames.size(); ++f)
    for (int L = 0; L < LayerCount; ++L) {
      if (whole.Frames[f][L].Key == 0) continue;
      if (next == starts.Starts.size()) __builtin_trap();
      const TStartCell& start = starts.Starts[next++];
      if (start.Frame != static_cast<int32_t>(f) || start.Layer != L || !SameCell(start.Cell, whole.Frames[f][L]))
        __builtin_trap();
    }
  if (next != starts.Starts.size()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    TProjectFileContents contents = ParseProjectFile(bytes, "fuzz.krv");
    // What was accepted writes back as exactly the bytes it was read from.
    TProject project;
    project.Hotkeys = std::move(contents.Hotkeys);
    project.Frames = std::move(contents.Frames);
    project.Markers = std::move(contents.Markers);
    const std::vector<uint8_t> again = ProjectFileBytes(project, contents.AviPath);
    if (again.size() > size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  } catch (const TUserError&) {
  }
  try {
    const std::vector<THotkey> hotkeys = ParseHotkeySetFile(bytes, "fuzz.krv");
    const std::vector<uint8_t> again = HotkeySetFileBytes(hotkeys);
    if (again.size() > size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  } catch (const TUserError&) {
  }
  CheckStartCells(data, size);
  return 0;
}
