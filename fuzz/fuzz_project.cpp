// Fuzz target: the project and hotkey-set readers over arbitrary bytes, and the round trip of what they accept.
#include "model/Errors.h"
#include "model/ProjectFile.h"

#include <algorithm>
#include <cstdint>
#include <span>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    TProjectFileContents contents = ParseProjectFile(bytes, "fuzz.krv");
    // What was accepted writes back as exactly the bytes it was read from.
    TProject project;
    project.Hotkeys = std::move(contents.Hotkeys);
    project.Frames = std::move(contents.Frames);
    const std::vector<uint8_t> again = ProjectFileBytes(project, contents.AviPath);
    if (again.size() > size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  } catch (const TUserError&) {
  }
  try {
    const std::vector<thotkey> hotkeys = ParseHotkeySetFile(bytes, "fuzz.krv");
    const std::vector<uint8_t> again = HotkeySetFileBytes(hotkeys);
    if (again.size() > size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  } catch (const TUserError&) {
  }
  return 0;
}
