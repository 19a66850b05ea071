// Wave buffers: loading WAV files in the engine format, their length, and saturating mixing.
#pragma once

#include "audio/MemoryStream.h"
#include "model/Numbers.h"

#include <array>
#include <cstdint>
#include <string>

namespace korvane {

// The 18-byte format record of a WAV file, in file order (stored little-endian, no padding).
struct TWaveFormatEx {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
  bool operator==(const TWaveFormatEx&) const = default;
};

constexpr size_t WaveFormatExSize = 18;

// The record as the 18 little-endian bytes of a "fmt " chunk.
std::array<uint8_t, WaveFormatExSize> FormatBytes(const TWaveFormatEx& format);

// The engine format: 16-bit stereo PCM at 44100 sample frames a second.

// Loads the "data" chunk of a WAV file into buffer (content replaced) and its "fmt " record into
// format. A missing file or a folder changes nothing. Sounds that are not 16-bit stereo 44100 Hz
// PCM come out converted to it (format then describes the engine format), so every caller gets
// engine samples: WAV of any PCM or floating-point layout, little-endian or RIFX, A-law and µ-law;
// WAV of compressed samples (ADPCM and others) and files of any other format FFmpeg decodes
// (FLAC, Ogg Vorbis, Opus, MP3, AIFF, M4A) through FFmpeg. A file that cannot be read throws
// TUserError naming it and saying, in words of sound files, what is wrong with it; buffer and
// format are then left as they were. A pipe, a device or a file of the system whose reads wait
// (/proc/kmsg) is refused at once, never waited for.
void LoadWave(const std::string& fileName, TMemoryStream& buffer, TWaveFormatEx& format);

// Whole sample frames of the file's sound, in the engine format.
int32_t WaveSampleCount(const std::string& fileName);
// Whole sample frames of a loaded buffer with its record (0 for an empty record).
int32_t SampleFrameCount(const TMemoryStream& buffer, const TWaveFormatEx& format);

// Adds source into destination from sample frame offset on, saturating each sum; see Wave.cpp.
void MixWaveInto(TMemoryStream& destination, TMemoryStream& source, const TWaveFormatEx& format,
                 int32_t offset);

} // namespace korvane
