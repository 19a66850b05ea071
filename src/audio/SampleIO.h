// Reading and writing 16-bit little-endian samples in byte buffers, the one way every part does it.
#pragma once

#include <cstdint>

namespace korvane {

// The signed 16-bit sample stored little-endian at p. Byte by byte, so any alignment and any host
// order work; compilers turn it into one load on little-endian processors.
inline int16_t ReadSample16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8)); }

// Stores value at p as a little-endian 16-bit sample.
inline void WriteSample16(uint8_t* p, int16_t value) {
  p[0] = static_cast<uint8_t>(uint16_t(value));
  p[1] = static_cast<uint8_t>(uint16_t(value) >> 8);
}

} // namespace korvane
