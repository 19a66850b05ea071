// Fuzz target: the RIFF chunk reader over arbitrary bytes, and every chunk it hands back.
#include "audio/RiffFile.h"
#include "model/Errors.h"

#include <cstddef>
#include <cstdint>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRiffFile riff;
  try {
    riff.LoadFromMemory(data, size);
  } catch (const TUserError&) {
    // A refused file keeps what was read before the failure; that must be consistent too.
  }
  uint64_t total = 0;
  for (int32_t i = 0; i < riff.GetChunkCount(); ++i) {
    const TMemoryStream& chunk = riff.GetChunkData(i);
    if (riff.IndexOfChunk(riff.GetChunkType(i)) != i) __builtin_trap();
    if (chunk.Position != chunk.Size()) __builtin_trap();
    total += 8 + chunk.Size();
  }
  // Chunks read never hold more than the input's bytes after the 12-byte header.
  if (riff.GetChunkCount() > 0 && total + 12 > size) __builtin_trap();
  return 0;
}
