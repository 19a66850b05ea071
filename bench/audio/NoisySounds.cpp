// The noisy sounds the export and report benchmarks mix.
#include "NoisySounds.h"

#include "audio/RiffFileInterface.h"

#include <cstring>

namespace korvane::bench {

uint32_t NextRandom(uint32_t& state) {
  // Unsigned arithmetic wraps at 2^32, which is the step's modulus. The low eight bits are dropped
  // because they repeat in short cycles.
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

std::string WriteNoisySound(const std::filesystem::path& folder, int i, int count) {
  const std::string path = (folder / ("sound" + std::to_string(i) + ".wav")).string();
  auto riff = CreateRiffFile();
  riff->SetRiffType(MakeChunkType("WAVE"));
  const uint8_t fmt[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
  riff->AddChunk(MakeChunkType("fmt ")).Write(fmt, sizeof fmt);
  TMemoryStream& data = riff->AddChunk(MakeChunkType("data"));
  // Needs count of at least 2, as count - 1 divides. With 24 sounds, i = 1 gives 44100 + 3834 =
  // 47934 frames.
  const size_t frames = 44100 + static_cast<size_t>(i) * 88200 / static_cast<size_t>(count - 1);
  data.SetSize(frames * 4);
  uint32_t state = static_cast<uint32_t>(i) + 1;
  for (size_t k = 0; k < frames * 2; ++k) {
    // The remainder turns signed before the subtraction, so 0 becomes -8000 and 15999 becomes
    // 7999.
    const int16_t s = static_cast<int16_t>(static_cast<int32_t>(NextRandom(state) % 16000) - 8000);
    std::memcpy(&data.Bytes[2 * k], &s, 2);
  }
  riff->SaveToFile(path);
  return path;
}

} // namespace korvane::bench
