// A growable in-memory byte stream: the chunk data of a RIFF file and the sample buffer of a sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane {

// Bytes with a size and a current position. Used on one thread at a time.
class TMemoryStream {
public:
  std::vector<uint8_t> Bytes;
  size_t Position = 0;

  size_t Size() const { return Bytes.size(); }
  // New bytes are zero; the position is pulled back to the new size if beyond it.
  void SetSize(size_t size) {
    Bytes.resize(size);
    if (Position > size) Position = size;
  }
  // Writes at the position, growing the stream where needed, and advances the position.
  void Write(const void* data, size_t count);
  // Reads up to count bytes from the position; returns how many were read.
  size_t Read(void* data, size_t count);
};

} // namespace korvane
