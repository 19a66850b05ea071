// WAV files built byte by byte, as the RIFF layout gives them, so tests do not rely on the writer
// they check.
#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvane::test {

void Append(TBytes& bytes, const std::string& text);
void Append(TBytes& bytes, const TBytes& more);
void AppendLE(TBytes& bytes, uint64_t value, int size);
void AppendBE(TBytes& bytes, uint64_t value, int size);

// One chunk: type, size, data (no pad byte); little- or big-endian size.
TBytes Chunk(const std::string& type, const TBytes& data);
TBytes ChunkBE(const std::string& type, const TBytes& data);

// "RIFF", a size field counting what follows, the form type and the given chunk bytes.
TBytes Riff(const std::string& form, const TBytes& chunks);

// The first 16 bytes of a "fmt " chunk; block align and byte rate follow from the rest.
TBytes Fmt16(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
TBytes Fmt16BE(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);

// A plain PCM record at 44100 Hz whose block alignment gives a container of containerBytes bytes
// for each sample, wider than the valid bits or as wide.
TBytes FmtContainer(uint16_t channels, uint16_t bits, uint16_t containerBytes);

// A 40-byte WAVE_FORMAT_EXTENSIBLE "fmt " chunk whose subformat GUID carries subTag.
TBytes FmtExtensible(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits);

// A "WAVE" form of a "fmt " chunk, then a "data" chunk; RifxWav is the big-endian form.
TBytes Wav(const TBytes& fmt, const TBytes& data);
TBytes RifxWav(const TBytes& fmt, const TBytes& data);

// 16-bit samples, little-endian, and back.
TBytes Samples16(std::initializer_list<int> samples);
TBytes Samples16(const std::vector<int16_t>& samples);
std::vector<int16_t> AsSamples(const TBytes& bytes);

// 16-bit PCM: stereo 44100 Hz (the engine's own format) unless told.
TBytes PcmWav(const std::vector<int16_t>& samples, uint16_t channels = 2, uint32_t rate = 44100);

// PCM of `frames` sample frames, every sample `value` (8-bit samples store the low byte as it is).
TBytes ConstantWav(size_t frames, int value, uint16_t channels = 2, uint32_t rate = 44100, uint16_t bits = 16);

// `frames` stereo frames of uniform noise from -amplitude to amplitude, the same for the same seed.
std::vector<int16_t> NoiseSamples(size_t frames, uint32_t seed, int amplitude);

} // namespace korvane::test
