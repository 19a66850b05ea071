// Whole-file reading and all-or-nothing file replacement on POSIX files.
#include "model/FileIO.h"

#include "model/Errors.h"
#include "model/Project.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace korvane {

TFileDescriptor::~TFileDescriptor() {
  if (Fd >= 0) ::close(Fd);
}

size_t WriteAll(int fd, const void* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, static_cast<const uint8_t*>(data) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

namespace {

TUserError CannotCreate(const std::string& name) { return TUserError("Cannot create file " + name); }

} // namespace

TFileBytes::TFileBytes(size_t size)
    : Data(static_cast<uint8_t*>(AllocateZeroed(size))), Size(size), Capacity(size) {}

TFileBytes::TFileBytes(TFileBytes&& other) noexcept
    : Data(std::exchange(other.Data, nullptr)), Size(std::exchange(other.Size, 0)),
      Capacity(std::exchange(other.Capacity, 0)) {}

TFileBytes& TFileBytes::operator=(TFileBytes&& other) noexcept {
  if (this != &other) {
    FreeZeroed(Data, Capacity);
    Data = std::exchange(other.Data, nullptr);
    Size = std::exchange(other.Size, 0);
    Capacity = std::exchange(other.Capacity, 0);
  }
  return *this;
}

TFileBytes::~TFileBytes() { FreeZeroed(Data, Capacity); }

TFileBytes ReadWholeFile(const std::string& fileName) {
  TFileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    throw TUserError("Cannot open file " + fileName);
  TFileBytes bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw TUserError("Cannot open file " + fileName);
    if (n == 0) break;  // the file shrank while being read: keep what is there
    done += static_cast<size_t>(n);
  }
  bytes.Shrink(done);
  return bytes;
}

std::string CreateTempFileBeside(const std::string& target) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
    std::string name = target + suffix;
    // 0666 less the umask, as any newly created file of the user gets.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) break;
  }
  throw CannotCreate(target);
}

void CommitTempFile(const std::string& tempName, const std::string& target) {
  if (::rename(tempName.c_str(), target.c_str()) != 0) {
    ::unlink(tempName.c_str());
    throw CannotCreate(target);
  }
}

void WriteFileReplacing(const std::string& target, const std::function<void(const TByteSink&)>& produce) {
  const std::string tempName = CreateTempFileBeside(target);
  try {
    TFileDescriptor fd(::open(tempName.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.Get() < 0) throw TUserError("Stream write error");
    produce([&](const uint8_t* data, size_t size) {
      if (WriteAll(fd.Get(), data, size) != size) throw TUserError("Stream write error");
    });
    // A delayed write error shows only at close; a lost file must not pass as saved.
    if (::close(fd.Release()) != 0) throw TUserError("Stream write error");
  } catch (...) {
    ::unlink(tempName.c_str());
    throw;
  }
  CommitTempFile(tempName, target);
}

} // namespace korvane
