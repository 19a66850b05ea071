// Fuzz target: LoadWave over an arbitrary file, with its format conversion, then mixing and envelopes on the result.
#include "audio/Envelopes.h"
#include "audio/Wave.h"
#include "audio/WaveConvert.h"
#include "model/Errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace korvane;

namespace {

// One file per fuzzing process, in memory-backed /dev/shm where there is one.
const std::string& InputFile() {
  static const std::string path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string name = std::string(dir) + "/korvane-fuzz-wave-" + std::to_string(getpid()) + ".wav";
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

  TMemoryStream buffer;
  TWaveFormatEx format;
  try {
    LoadWave(InputFile(), buffer, format);
  } catch (const TUserError&) {
    return 0;
  }
  // Whatever came in, what comes out is 16-bit stereo 44100 Hz.
  if (format.nChannels != 2 || format.wBitsPerSample != 16 || format.nSamplesPerSec != EngineSampleRate)
    __builtin_trap();
  if (format.wFormatTag != 1) __builtin_trap();

  const TEnvelope volume{{0, 0}, {0.5, 2}, {0.5, -1}, {1, 1}};
  const TEnvelope pan{{0.25, 0}, {0.75, 2}};
  ApplyEnvelopes(buffer, format, volume, pan, true, true);
  TMemoryStream track;
  track.Bytes.resize(64);
  try {
    MixWaveInto(track, buffer, format, size % 7);
  } catch (const TUserError&) {
    __builtin_trap();  // small sounds always fit
  }
  return 0;
}
