/*
 * Builds WAV bytes in memory from the bottom up: the append helpers write numbers and text, the
 * fmt and sample builders make chunk contents, and the chunk and form builders wrap those with
 * sizes taken from the finished bytes. Contents must therefore be complete before they are
 * wrapped. One set of layout helpers serves both byte orders, taking the integer appender as an
 * argument.
 */
#include "WavBytes.h"

#include <cstring>
#include <random>

namespace korvane::test {

void Append(TBytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
void Append(TBytes& bytes, const TBytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// Writes the low size bytes, lowest first, and drops the rest: 0x1234 in 2 bytes gives 34 12. Size
// must not exceed 8, the width of value.
void AppendLE(TBytes& bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

void AppendBE(TBytes& bytes, uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) bytes.push_back(uint8_t(value >> (8 * i)));
}

namespace {

using TAppender = void (*)(TBytes&, uint64_t, int);

TBytes ChunkIn(TAppender append, const std::string& type, const TBytes& data) {
  TBytes bytes;
  Append(bytes, type);
  append(bytes, data.size(), 4);
  Append(bytes, data);
  return bytes;
}

TBytes FmtIn(TAppender append, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  TBytes bytes;
  // Multiplied before dividing, so stereo 16-bit gives 2 x 16 / 8 = 4, and 44100 Hz a byte rate of
  // 176400.
  const uint32_t blockAlign = channels * bits / 8;
  append(bytes, tag, 2);
  append(bytes, channels, 2);
  append(bytes, rate, 4);
  append(bytes, rate * blockAlign, 4);
  append(bytes, blockAlign, 2);
  append(bytes, bits, 2);
  return bytes;
}

TBytes FormIn(TAppender append, const std::string& id, const TBytes& chunks) {
  TBytes bytes;
  Append(bytes, id);
  // The 4 counts the "WAVE" tag; the id and the size field itself are not counted.
  append(bytes, 4 + chunks.size(), 4);
  Append(bytes, "WAVE");
  Append(bytes, chunks);
  return bytes;
}

} // namespace

TBytes Chunk(const std::string& type, const TBytes& data) { return ChunkIn(AppendLE, type, data); }
TBytes ChunkBE(const std::string& type, const TBytes& data) { return ChunkIn(AppendBE, type, data); }

TBytes Riff(const std::string& form, const TBytes& chunks) {
  TBytes bytes;
  Append(bytes, "RIFF");
  AppendLE(bytes, 4 + chunks.size(), 4);
  Append(bytes, form);
  Append(bytes, chunks);
  return bytes;
}

TBytes Fmt16(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  return FmtIn(AppendLE, tag, channels, rate, bits);
}
TBytes Fmt16BE(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  return FmtIn(AppendBE, tag, channels, rate, bits);
}

TBytes FmtContainer(uint16_t channels, uint16_t bits, uint16_t containerBytes) {
  TBytes fmt = Fmt16(1, channels, 44100, bits);
  const uint16_t align = uint16_t(channels * containerBytes);
  // Byte rate at offset 8 and block align at 12 are overwritten low byte first: stereo 20-bit in
  // 4-byte containers goes from align 5 to 8.
  for (int i = 0; i < 4; ++i) fmt[8 + i] = uint8_t((44100u * align) >> (8 * i));
  fmt[12] = uint8_t(align), fmt[13] = uint8_t(align >> 8);
  return fmt;
}

TBytes FmtExtensible(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits) {
  TBytes bytes = Fmt16(0xFFFE, channels, rate, bits);
  // Counts the bytes after this field: 2 + 4 + 4 + 12 = 22.
  AppendLE(bytes, 22, 2);
  AppendLE(bytes, bits, 2);  // valid bits
  AppendLE(bytes, 3, 4);     // channel mask
  AppendLE(bytes, subTag, 4);
  Append(bytes, TBytes{0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  return bytes;
}

TBytes Wav(const TBytes& fmt, const TBytes& data) {
  TBytes chunks = Chunk("fmt ", fmt);
  Append(chunks, Chunk("data", data));
  return FormIn(AppendLE, "RIFF", chunks);
}

// Only the sizes are turned big-endian here; fmt and data must already be in that order, as from
// Fmt16BE.
TBytes RifxWav(const TBytes& fmt, const TBytes& data) {
  TBytes chunks = ChunkBE("fmt ", fmt);
  Append(chunks, ChunkBE("data", data));
  return FormIn(AppendBE, "RIFX", chunks);
}

TBytes Samples16(std::initializer_list<int> samples) {
  TBytes bytes;
  for (int s : samples) AppendLE(bytes, uint16_t(int16_t(s)), 2);
  return bytes;
}

TBytes Samples16(const std::vector<int16_t>& samples) {
  TBytes bytes;
  bytes.reserve(samples.size() * 2);
  for (int16_t s : samples) AppendLE(bytes, uint16_t(s), 2);
  return bytes;
}

std::vector<int16_t> AsSamples(const TBytes& bytes) {
  // An odd last byte is dropped: 5 bytes give 2 samples. The copy keeps the host's byte order, so
  // it undoes Samples16 on little-endian machines.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The samples start at byte 44: 12 of form header, 24 of "fmt " chunk and 8 of "data" header.
TBytes PcmWav(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
  return Wav(Fmt16(1, channels, rate, 16), Samples16(samples));
}

TBytes ConstantWav(size_t frames, int value, uint16_t channels, uint32_t rate, uint16_t bits) {
  TBytes data;
  data.reserve(frames * channels * (bits / 8));
  // Widening through int64_t keeps the sign, so -2 at 24 bits is FE FF FF.
  for (size_t i = 0; i < frames * channels; ++i) AppendLE(data, uint64_t(int64_t(value)), bits / 8);
  return Wav(Fmt16(1, channels, rate, bits), data);
}

std::vector<int16_t> NoiseSamples(size_t frames, uint32_t seed, int amplitude) {
  std::mt19937 random(seed);
  // Amplitude must be from 0 to 32767 for the range to be valid and fit a sample. The
  // distribution's algorithm belongs to the standard library, so another library may give other
  // noise for the same seed.
  std::uniform_int_distribution<int> sample(-amplitude, amplitude);
  std::vector<int16_t> samples(frames * 2);
  for (int16_t& s : samples) s = static_cast<int16_t>(sample(random));
  return samples;
}

} // namespace korvane::test
