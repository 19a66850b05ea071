// Reading and writing samples and header fields of either byte order in byte buffers, the one way every part does it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace korvane {

// The order of the bytes of a stored number: WAV files are little-endian, RIFX files big-endian.
enum class TByteOrder { Little, Big };

// The Bytes-byte unsigned number stored at p in Order. Byte by byte, so any alignment and any host
// order work; compilers turn it into one load (and a byte swap) where the host allows.
template <size_t Bytes, TByteOrder Order>
inline uint64_t ReadUnsigned(const uint8_t* p) {
  static_assert(Bytes >= 1 && Bytes <= 8);
  uint64_t value = 0;
  for (size_t i = 0; i < Bytes; ++i) {
    const size_t shift = Order == TByteOrder::Little ? 8 * i : 8 * (Bytes - 1 - i);
    value |= uint64_t(p[i]) << shift;
  }
  return value;
}

// The Bytes-byte two's complement number stored at p in Order.
template <size_t Bytes, TByteOrder Order>
inline int64_t ReadSigned(const uint8_t* p) {
  const uint64_t value = ReadUnsigned<Bytes, Order>(p) << (64 - 8 * Bytes);
  return static_cast<int64_t>(value) >> (64 - 8 * Bytes);
}

template <TByteOrder Order>
inline float ReadFloat32(const uint8_t* p) {
  return std::bit_cast<float>(static_cast<uint32_t>(ReadUnsigned<4, Order>(p)));
}

template <TByteOrder Order>
inline double ReadFloat64(const uint8_t* p) {
  return std::bit_cast<double>(ReadUnsigned<8, Order>(p));
}

// The signed 16-bit sample stored little-endian at p: the engine's own samples.
inline int16_t ReadSample16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8)); }

// Stores value at p as a little-endian 16-bit sample.
inline void WriteSample16(uint8_t* p, int16_t value) {
  p[0] = static_cast<uint8_t>(uint16_t(value));
  p[1] = static_cast<uint8_t>(uint16_t(value) >> 8);
}

// Stores the low Bytes bytes of value at p in Order.
template <size_t Bytes, TByteOrder Order>
inline void WriteUnsigned(uint8_t* p, uint64_t value) {
  static_assert(Bytes >= 1 && Bytes <= 8);
  for (size_t i = 0; i < Bytes; ++i) {
    const size_t shift = Order == TByteOrder::Little ? 8 * i : 8 * (Bytes - 1 - i);
    p[i] = static_cast<uint8_t>(value >> shift);
  }
}

// The saturating sum of two 16-bit little-endian samples.
inline int16_t SaturatedSum(const uint8_t* a, const uint8_t* b) {
  return static_cast<int16_t>(std::clamp(ReadSample16(a) + ReadSample16(b), -32768, 32767));
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same add 16 lanes at a time on processors with AVX2; integer additions give the same sums
// whatever the width, so every machine still makes the same bytes.
__attribute__((target("avx2"))) inline size_t AddSamplesSaturatingAvx2(uint8_t* __restrict destination,
                                                                        const uint8_t* __restrict source,
                                                                        size_t count) {
  size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(destination + 2 * k));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 2 * k), _mm256_adds_epi16(a, b));
  }
  return k;
}

inline bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Adds count samples of source into destination, saturating each sum; the buffers never overlap.
// The saturating add of 16-bit lanes is one SSE2 instruction, which every x86-64 processor has.
inline void AddSamplesSaturating(uint8_t* __restrict destination, const uint8_t* __restrict source, size_t count) {
  size_t k = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (count >= 64 && HasAvx2()) k = AddSamplesSaturatingAvx2(destination, source, count);
#endif
#ifdef __SSE2__
  for (; k + 8 <= count; k += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + 2 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * k), _mm_adds_epi16(a, b));
  }
#endif
  for (; k < count; ++k) WriteSample16(destination + 2 * k, SaturatedSum(source + 2 * k, destination + 2 * k));
}

} // namespace korvane
