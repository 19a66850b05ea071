#include "TestFiles.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korvane::test {

namespace {

void Write(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw std::runtime_error("cannot write the fixture file " + path);
}

template <class T>
T Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return T(std::istreambuf_iterator<char>(in), {});
}

} // namespace

void WriteBytes(const std::string& path, const TBytes& bytes) {
  Write(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void WriteText(const std::string& path, const std::string& text) { Write(path, text.data(), text.size()); }

TBytes ReadBytes(const std::string& path) { return Read<TBytes>(path); }

std::string ReadText(const std::string& path) { return Read<std::string>(path); }

} // namespace korvane::test
