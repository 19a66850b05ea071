// Reading and writing at the position of an in-memory byte stream.
#include "audio/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace korvane {

void TMemoryStream::Write(const void* data, size_t count) {
  if (count == 0) return;
  if (Bytes.size() - std::min(Position, Bytes.size()) < count) Bytes.resize(Position + count);
  std::memcpy(Bytes.data() + Position, data, count);
  Position += count;
}

size_t TMemoryStream::Read(void* data, size_t count) {
  if (Position >= Bytes.size()) return 0;
  const size_t n = std::min(count, Bytes.size() - Position);
  std::memcpy(data, Bytes.data() + Position, n);
  Position += n;
  return n;
}

} // namespace korvane
