// Whole files as bytes or text, and the guard that keeps a hanging read from holding up the tests.
#include "TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>

namespace korvane::test {

namespace {

void Write(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  // Closing flushes the buffer, so the check below also catches a write that fails only then, as
  // on a full disk.
  out.close();
  if (!out) throw std::runtime_error("cannot write the fixture file " + path);
}

template <class T>
T Read(const std::string& path) {
  // A file that did not open yields the end iterator at once, hence an empty result.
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

TWaitingPipe::TWaitingPipe(const std::string& path, bool withWriter) : PipePath(path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make the fixture pipe " + path);
  // Opening a FIFO for reading and writing never waits.
  if (withWriter) Writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (withWriter && Writer < 0) throw std::runtime_error("cannot open the fixture pipe " + path);
}

TWaitingPipe::~TWaitingPipe() {
  if (Writer >= 0) ::close(Writer);
  ::unlink(PipePath.c_str());
}

bool TWaitingPipe::ReturnsInTime(const std::function<void()>& work, int seconds) {
  // The async policy forces a real thread; a deferred task would not start until get.
  std::future<void> done = std::async(std::launch::async, work);
  const bool inTime = done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
  if (!inTime && Writer >= 0) {
    ::close(Writer);  // a read waiting for data now meets the end
    // Keeps the destructor from closing the same descriptor twice.
    Writer = -1;
  }
  // A reader stuck in open needs a writer to appear, and one stuck in read needs the last writer
  // to leave; opening and closing does both. It repeats because work may open the pipe again. When
  // work is already done, the loop ends at once.
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    const int writer = ::open(PipePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  // Rethrows what work threw, in time or late.
  done.get();
  return inTime;
}

} // namespace korvane::test
