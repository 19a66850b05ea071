// Helpers of the audio tests: a private temporary folder, WAV bytes built by hand, and error capture.
#pragma once

#include "audio/MemoryStream.h"
#include "model/Errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace korvane::test {

using TBytes = std::vector<uint8_t>;

// A fresh folder for one test's files, removed with everything in it afterwards.
class TTempDir {
public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-audio-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    Dir = pattern;
  }
  ~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  std::string Path(const std::string& name) const { return (Dir / name).string(); }

private:
  std::filesystem::path Dir;
};

inline void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline TBytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

inline void Append(TBytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
inline void Append(TBytes& bytes, const TBytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
inline void AppendLE(TBytes& bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

// One chunk: type, little-endian size, data (no pad byte).
inline TBytes Chunk(const std::string& type, const TBytes& data) {
  TBytes bytes;
  Append(bytes, type);
  AppendLE(bytes, data.size(), 4);
  Append(bytes, data);
  return bytes;
}

// "RIFF", a size field counting what follows, the form type and the given chunk bytes.
inline TBytes Riff(const std::string& form, const TBytes& chunks) {
  TBytes bytes;
  Append(bytes, "RIFF");
  AppendLE(bytes, 4 + chunks.size(), 4);
  Append(bytes, form);
  Append(bytes, chunks);
  return bytes;
}

// The first 16 bytes of a "fmt " chunk; block align and byte rate follow from the rest.
inline TBytes Fmt16(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  TBytes bytes;
  const uint32_t blockAlign = channels * bits / 8;
  AppendLE(bytes, tag, 2);
  AppendLE(bytes, channels, 2);
  AppendLE(bytes, rate, 4);
  AppendLE(bytes, rate * blockAlign, 4);
  AppendLE(bytes, blockAlign, 2);
  AppendLE(bytes, bits, 2);
  return bytes;
}

// A 40-byte WAVE_FORMAT_EXTENSIBLE "fmt " chunk whose subformat GUID carries subTag.
inline TBytes FmtExtensible(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits) {
  TBytes bytes = Fmt16(0xFFFE, channels, rate, bits);
  AppendLE(bytes, 22, 2);
  AppendLE(bytes, bits, 2);  // valid bits
  AppendLE(bytes, 3, 4);     // channel mask
  AppendLE(bytes, subTag, 4);
  Append(bytes, TBytes{0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  return bytes;
}

inline void AppendBE(TBytes& bytes, uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) bytes.push_back(uint8_t(value >> (8 * i)));
}

// The big-endian ("RIFX") forms: chunk sizes and the numbers of "fmt " stored most significant byte first.
inline TBytes ChunkBE(const std::string& type, const TBytes& data) {
  TBytes bytes;
  Append(bytes, type);
  AppendBE(bytes, data.size(), 4);
  Append(bytes, data);
  return bytes;
}

inline TBytes Fmt16BE(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  TBytes bytes;
  const uint32_t blockAlign = channels * bits / 8;
  AppendBE(bytes, tag, 2);
  AppendBE(bytes, channels, 2);
  AppendBE(bytes, rate, 4);
  AppendBE(bytes, rate * blockAlign, 4);
  AppendBE(bytes, blockAlign, 2);
  AppendBE(bytes, bits, 2);
  return bytes;
}

inline TBytes RifxWav(const TBytes& fmt, const TBytes& data) {
  TBytes chunks = ChunkBE("fmt ", fmt);
  Append(chunks, ChunkBE("data", data));
  TBytes bytes;
  Append(bytes, "RIFX");
  AppendBE(bytes, 4 + chunks.size(), 4);
  Append(bytes, "WAVE");
  Append(bytes, chunks);
  return bytes;
}

inline TBytes Wav(const TBytes& fmt, const TBytes& data) {
  TBytes chunks = Chunk("fmt ", fmt);
  Append(chunks, Chunk("data", data));
  return Riff("WAVE", chunks);
}

inline TBytes Samples16(std::initializer_list<int> samples) {
  TBytes bytes;
  for (int s : samples) AppendLE(bytes, uint16_t(int16_t(s)), 2);
  return bytes;
}

inline std::vector<int16_t> AsSamples(const TBytes& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The message of the TUserError f throws, or "" when it throws none.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const TUserError& e) {
    return e.what();
  }
  return "";
}

// A RIFF failure message: the fixed text and the place of the check in RiffRW.
MATCHER_P(RiffMessage, text, "is \"" + std::string(text) + " (RiffRW, line <n>)\"") {
  const std::string prefix = std::string(text) + " (RiffRW, line ";
  if (arg.rfind(prefix, 0) != 0 || arg.back() != ')') return false;
  const std::string line = arg.substr(prefix.size(), arg.size() - prefix.size() - 1);
  return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
}

// A load failure of a sound file: its name, then the RIFF failure message.
MATCHER_P2(LoadMessage, fileName, text,
           "is \"Cannot load \\\"" + std::string(fileName) + "\\\": " + std::string(text) + " (RiffRW, line <n>)\"") {
  const std::string prefix = "Cannot load \"" + std::string(fileName) + "\": ";
  return arg.rfind(prefix, 0) == 0 &&
         ::testing::Value(arg.substr(prefix.size()), RiffMessage(std::string(text)));
}

} // namespace korvane::test
