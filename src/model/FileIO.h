// Whole-file reading and all-or-nothing file replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// Closes a POSIX file descriptor on every way out of a scope.
class TFileDescriptor {
public:
  explicit TFileDescriptor(int fd) : Fd(fd) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor();
  int Get() const { return Fd; }
  int Release() {
    const int fd = Fd;
    Fd = -1;
    return fd;
  }

private:
  int Fd;
};

// Writes all count bytes unless the system refuses; returns how many were written.
size_t WriteAll(int fd, const void* data, size_t count);

// A whole file's bytes, in memory from AllocateZeroed: a large file then costs a few huge-page
// faults instead of thousands of small ones.
class TFileBytes {
public:
  TFileBytes() = default;
  explicit TFileBytes(size_t size);
  TFileBytes(TFileBytes&& other) noexcept;
  TFileBytes& operator=(TFileBytes&& other) noexcept;
  TFileBytes(const TFileBytes&) = delete;
  TFileBytes& operator=(const TFileBytes&) = delete;
  ~TFileBytes();

  uint8_t* data() { return Data; }
  const uint8_t* data() const { return Data; }
  size_t size() const { return Size; }
  std::span<const uint8_t> Span() const { return {Data, Size}; }
  std::vector<uint8_t> Vector() const { return {Data, Data + Size}; }
  void Shrink(size_t size) { Size = size < Size ? size : Size; }

private:
  uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Capacity = 0;
};

// The file's bytes; TUserError "Cannot open file <name>" when it cannot be read.
TFileBytes ReadWholeFile(const std::string& fileName);

// Receives a file's bytes piece by piece, in order.
using TByteSink = std::function<void(const uint8_t* data, size_t size)>;

// Saves a file the way every save of the program does. The file written is the one `target` names
// after following symbolic links. Where the folder allows it, `write` fills a new file beside it
// (a temporary name that fits the name limit), which then takes its place with the old file's
// permission bits: the old file stays intact unless all of the new one was written. In a folder
// the user cannot write to, an existing writable file is written in place instead. `write` is given
// the name to write. TUserError "Cannot create file <target>" when the file is write-protected, is
// not a plain file, or cannot be made; an exception from `write` is passed on, and the temporary
// file is removed. With TInPlace::Refused (a writer that cannot hold the whole file in memory
// first) such a folder gets "Cannot create file <target>" too, and the old file stays as it was.
enum class TInPlace { Allowed, Refused };
void ReplaceFile(const std::string& target, const std::function<void(const std::string& writeName)>& write,
                 TInPlace inPlace = TInPlace::Allowed);

// ReplaceFile with what `produce` passes to its sink. "Stream write error" when a write fails. When
// the file is written in place, all of it is produced before the old file is touched, so an
// exception from `produce` (a cancel) leaves the old file as it was there too.
void WriteFileReplacing(const std::string& target, const std::function<void(const TByteSink&)>& produce);

} // namespace korvane
