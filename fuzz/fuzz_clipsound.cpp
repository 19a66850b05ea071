// Fuzz target: an arbitrary file read as a clip's own sound, placed by its timestamps and kept in its mapped file, then mixed under a track.
#include "audio/ClipSound.h"
#include "model/Errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace korvane;

namespace {

// One file per fuzzing process, in memory-backed /dev/shm where there is one.
const std::string& InputFile() {
  static const std::string path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string name = std::string(dir) + "/korvane-fuzz-clipsound-" + std::to_string(getpid()) + ".mkv";
    std::atexit([] { std::remove(InputFile().c_str()); });
    return name;
  }();
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(InputFile().c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  try {
    // Ten seconds of a clip at 25 frames a second: whatever the file claims, no more is kept.
    const auto sound = TClipSound::Decode(InputFile(), {25, 1}, 250);
    if (!sound) return 0;
    if (sound->Frames() > 12 * 44100) std::abort();  // 11 s, and the resampler's last steps
    std::vector<uint8_t> track(4096 * 4, 0);
    for (const TFrameRate rate : {TFrameRate{25, 1}, TFrameRate{30000, 1001}})
      MixClipSoundUnder({sound, 0.7}, rate, 0, track.data(), track.size());
  } catch (const TUserError&) {
  }
  return 0;
}
