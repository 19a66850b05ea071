// Whole-file reading and all-or-nothing file replacement.
#pragma once

#include "model/Errors.h"

#include <sys/types.h>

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
  TFileDescriptor(TFileDescriptor&& other) noexcept : Fd(other.Release()) {}
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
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

// A name refused because it is no file of data: a pipe, a device or a socket, or a file of the
// system that stat calls regular but whose reads wait for events (/proc/kmsg). Reading one could
// keep the reader waiting for ever, and project files from elsewhere may name one, so it is
// refused at once. Why says what it is, in words that end a sentence ("it is a pipe, ...").
class TSpecialFileError : public TUserError {
public:
  TSpecialFileError(const std::string& fileName, const std::string& why);
  std::string Why;
};

// Opens fileName for reading without ever waiting, and keeps it only when it is a regular file of
// data; size is its size. The open itself does not wait for a pipe's writer, and the descriptor
// is non-blocking, so that a read which would wait fails at once (ReadFileAt says so). Throws
// TSpecialFileError for a pipe, a device, a socket or a file of the kernel's file systems (/proc,
// /sys), and TUserError "Cannot open file <name>" when it does not exist, cannot be opened or is
// a folder.
TFileDescriptor OpenFileForReading(const std::string& fileName, uint64_t& size);

// Reads up to count bytes from position on of a file OpenFileForReading opened; fewer only where the
// file ends. Returns -1 when the system refuses the read (errno says why). Throws
// TSpecialFileError naming fileName when the file has no bytes to give without waiting.
ssize_t ReadFileAt(int fd, uint64_t position, void* data, size_t count, const std::string& fileName);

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

// The file's bytes; TUserError "Cannot open file <name>" when it cannot be read, TSpecialFileError
// when it is no file of data (see OpenFileForReading).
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
// Both flush the new file to the disk before it takes the old one's place, and the folder after,
// so that a crash or a power cut leaves the old file or the new one, never an empty one.

// Tests watch those flushes: the observer is called with each path just flushed (the file, then
// its folder), in order; none when empty. Not thread-safe: set it before saving.
void SetDiskFlushObserver(std::function<void(const std::string& path)> observer);

} // namespace korvane
