// Whole-file reading and all-or-nothing file replacement on POSIX files.
#include "model/FileIO.h"

#include "model/Errors.h"
#include "model/ZeroedAllocator.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

namespace korvane {

TFileDescriptor::~TFileDescriptor() {
  if (Fd >= 0) ::close(Fd);
}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  if (this != &other) {
    if (Fd >= 0) ::close(Fd);
    Fd = other.Release();
  }
  return *this;
}

TSpecialFileError::TSpecialFileError(const std::string& fileName, const std::string& why)
    : TUserError("Cannot open file " + fileName + ": " + why), Why(why) {}

namespace {

const char SystemFileWhy[] = "it is a file of the system, whose reading could keep a reader waiting for ever";

// What a name that is neither a regular file nor a folder is, for the refusal.
std::string SpecialFileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "it is a pipe, which could keep a reader waiting for ever";
  if (S_ISSOCK(mode)) return "it is a socket, which could keep a reader waiting for ever";
  return "it is a device, which could keep a reader waiting for ever";
}

// True for a file of the kernel's own file systems (/proc, /sys and the like): regular to stat,
// but its bytes are made as it is read, and some (/proc/kmsg) wait for events. No such file holds
// a sound or a project, and a read of one may take what another reader was waiting for.
bool IsFileOfTheSystem(int fd) {
  struct statfs system {};
  if (::fstatfs(fd, &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
  case PROC_SUPER_MAGIC:
  case SYSFS_MAGIC:
  case DEBUGFS_MAGIC:
  case TRACEFS_MAGIC:
  case SECURITYFS_MAGIC:
  case CGROUP_SUPER_MAGIC:
  case CGROUP2_SUPER_MAGIC:
  case BPF_FS_MAGIC: return true;
  default: return false;
  }
}

} // namespace

TFileDescriptor OpenFileForReading(const std::string& fileName, uint64_t& size) {
  // O_NOCTTY: a terminal named here must not become the program's controlling terminal.
  TFileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || S_ISDIR(info.st_mode))
    throw TUserError("Cannot open file " + fileName);
  if (!S_ISREG(info.st_mode)) throw TSpecialFileError(fileName, SpecialFileKind(info.st_mode));
  if (IsFileOfTheSystem(file.Get())) throw TSpecialFileError(fileName, SystemFileWhy);
  size = static_cast<uint64_t>(info.st_size);
  return file;
}

ssize_t ReadFileAt(int fd, uint64_t position, void* data, size_t count, const std::string& fileName) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, static_cast<uint8_t*>(data) + done, count - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    // A regular file of data always has its bytes at hand; one that has not is a file of the system.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) throw TSpecialFileError(fileName, SystemFileWhy);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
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
  uint64_t size = 0;
  const TFileDescriptor fd = OpenFileForReading(fileName, size);
  TFileBytes bytes(static_cast<size_t>(size));
  const ssize_t done = ReadFileAt(fd.Get(), 0, bytes.data(), bytes.size(), fileName);
  if (done < 0) throw TUserError("Cannot open file " + fileName);
  bytes.Shrink(static_cast<size_t>(done));  // fewer when the file shrank while being read: keep what is there
  return bytes;
}

namespace {

// The file a save writes: the target with its symbolic links followed, and what it was like.
struct TSaveTarget {
  std::string Path;
  bool Exists = false;
  struct stat Info {};
};

// The name at the end of name's chain of symbolic links; that file need not exist yet.
std::string FollowLinks(const std::string& target) {
  std::string name = target;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
    std::vector<char> link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t n = ::readlink(name.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) throw CannotCreate(target);
    const std::filesystem::path to(std::string(link.data(), static_cast<size_t>(n)));
    name = (to.is_absolute() ? to : std::filesystem::path(name).parent_path() / to).string();
  }
  throw CannotCreate(target);  // a loop of links
}

TSaveTarget ResolveTarget(const std::string& target) {
  TSaveTarget resolved;
  resolved.Path = FollowLinks(target);
  if (std::filesystem::path(resolved.Path).filename().empty()) throw CannotCreate(target);
  if (::stat(resolved.Path.c_str(), &resolved.Info) != 0) {
    if (errno != ENOENT) throw CannotCreate(target);
    return resolved;
  }
  resolved.Exists = true;
  // Replacing a folder or a device by a file would be no save at all. A file the user may not
  // write to is refused, although its folder would let a new file take its place.
  if (!S_ISREG(resolved.Info.st_mode)) throw CannotCreate(target);
  TFileDescriptor probe(::open(resolved.Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (probe.Get() < 0) throw CannotCreate(target);
  return resolved;
}

// A new file beside path, named after it with a random suffix and cut to fit the folder's name
// limit. Empty when the folder does not let the user create files; other failures throw.
std::string CreateTempBeside(const std::string& path, const std::string& target) {
  const std::filesystem::path file(path);
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const size_t nameMax = limit > 0 ? static_cast<size_t>(limit) : 255;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
    std::string name = file.filename().string();
    name.resize(std::min(name.size(), nameMax > std::strlen(suffix) ? nameMax - std::strlen(suffix) : 0));
    const std::string tempName = (folder / (name + suffix)).string();
    // 0666 less the umask, as any newly created file of the user gets.
    const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return tempName;
    }
    if (errno == EACCES || errno == EPERM) return {};
    if (errno != EEXIST) break;
  }
  throw CannotCreate(target);
}

// Gives the new file the old one's owner and group as far as the user may (only root may give a
// file away), then its permission bits: chown may clear the set-id bits.
void KeepOwnerAndMode(const std::string& tempName, const struct stat& old) {
  int owned = 0;
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) owned = ::chown(tempName.c_str(), old.st_uid, old.st_gid);
  if (owned != 0) owned = ::chown(tempName.c_str(), static_cast<uid_t>(-1), old.st_gid);
  if (::chmod(tempName.c_str(), old.st_mode & 07777) != 0) {
    // A file system without permission bits: there are none to keep.
  }
}

std::function<void(const std::string&)>& FlushObserver() {
  static std::function<void(const std::string&)> observer;
  return observer;
}

// Flushes a written file (or a folder's entries) to the disk. A file that cannot be flushed has
// not been saved; a folder whose file system cannot flush its entries (EINVAL) has nothing more to do.
void FlushToDisk(const std::string& path, bool folder, const std::string& target) {
  TFileDescriptor fd(::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_WRONLY) | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) {
    if (folder) return;
    throw TUserError("Stream write error");
  }
  if (::fsync(fd.Get()) != 0 && !(folder && (errno == EINVAL || errno == EROFS))) {
    if (folder) throw CannotCreate(target);
    throw TUserError("Stream write error");
  }
  if (FlushObserver()) FlushObserver()(path);
}

std::string FolderOf(const std::string& path) {
  const std::filesystem::path file(path);
  return file.has_parent_path() ? file.parent_path().string() : std::string(".");
}

// Replaces the resolved target with what write puts into the file it is given; inPlace tells it
// that this is the target itself.
void Replace(const std::string& target, const std::function<void(const std::string& writeName, bool inPlace)>& write,
             TInPlace inPlace = TInPlace::Allowed) {
  const TSaveTarget resolved = ResolveTarget(target);
  const std::string tempName = CreateTempBeside(resolved.Path, target);
  if (tempName.empty()) {
    // A folder the user cannot write to: the old file cannot be kept aside, so it is written over.
    if (!resolved.Exists || inPlace == TInPlace::Refused) throw CannotCreate(target);
    write(resolved.Path, true);
    FlushToDisk(resolved.Path, false, target);
    return;
  }
  try {
    if (resolved.Exists) KeepOwnerAndMode(tempName, resolved.Info);
    write(tempName, false);
    FlushToDisk(tempName, false, target);
  } catch (...) {
    ::unlink(tempName.c_str());
    throw;
  }
  if (::rename(tempName.c_str(), resolved.Path.c_str()) != 0) {
    ::unlink(tempName.c_str());
    throw CannotCreate(target);
  }
  FlushToDisk(FolderOf(resolved.Path), true, target);
}

} // namespace

void SetDiskFlushObserver(std::function<void(const std::string& path)> observer) {
  FlushObserver() = std::move(observer);
}

void ReplaceFile(const std::string& target, const std::function<void(const std::string& writeName)>& write,
                 TInPlace inPlace) {
  Replace(target, [&](const std::string& writeName, bool) { write(writeName); }, inPlace);
}

void WriteFileReplacing(const std::string& target, const std::function<void(const TByteSink&)>& produce) {
  Replace(target, [&](const std::string& writeName, bool inPlace) {
    std::vector<uint8_t> held;
    if (inPlace) produce([&](const uint8_t* data, size_t size) { held.insert(held.end(), data, data + size); });
    TFileDescriptor fd(::open(writeName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.Get() < 0) throw inPlace ? CannotCreate(target) : TUserError("Stream write error");
    const TByteSink sink = [&](const uint8_t* data, size_t size) {
      if (WriteAll(fd.Get(), data, size) != size) throw TUserError("Stream write error");
    };
    if (inPlace)
      sink(held.data(), held.size());
    else
      produce(sink);
    // A delayed write error shows only at close; a lost file must not pass as saved.
    if (::close(fd.Release()) != 0) throw TUserError("Stream write error");
  });
}

} // namespace korvane
