// Recovery copies: where they live, writing and removing this editor's, finding those left behind.
#include "document/Recovery.h"

#include "document/Document.h"
#include "model/Errors.h"
#include "model/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// Keeps a copy of unsaved work on disk and finds copies whose editor has ended. Write takes the
// lock file, puts a snapshot in the single Waiting slot and wakes the worker, which writes it
// outside the mutex. Waiting, Writing and Quit are shared under Lock, and Changed signals both new
// work and finished work. FindLeftCopies tells a left copy from a live one by trying its lock
// file.
constexpr const char* CopyPrefix = "recovery-";

// Holds an exclusive lock on path while the descriptor is open; -1 when another process holds it.
int LockFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // LOCK_NB makes a held lock fail at once instead of blocking. The system releases the lock when
  // the descriptor closes, which includes the end of the process by a crash.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

} // namespace

std::string DefaultRecoveryFolder() {
  // A relative path is ignored and the HOME rule below applies.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
    return std::string(state) + "/korvane";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : "/tmp") + "/.local/state/korvane";
}

TRecoveryFiles::TRecoveryFiles(std::string folder) : Folder(std::move(folder)) {
  Stem = Folder + "/" + CopyPrefix + std::to_string(::getpid());
  CopyFile = Stem + ".krv";
}

TRecoveryFiles::~TRecoveryFiles() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    // Set under the mutex, so that the worker cannot miss it between testing its condition and
    // going to sleep. A copy being written is finished before the join returns, but one still
    // waiting is dropped.
    Quit = true;
  }
  Changed.notify_all();
  if (Worker.joinable()) Worker.join();
  if (LockDescriptor >= 0) ::close(LockDescriptor);
}

void TRecoveryFiles::TakeLock() {
  // Held from the first Write until Remove or destruction; after Remove the next Write takes it
  // again.
  if (LockDescriptor >= 0) return;
  std::error_code error;
  std::filesystem::create_directories(Folder, error);
  if (error) throw TUserError("Cannot create the folder \"" + Folder + "\" for recovery copies: " + error.message() + ".");
  ::chmod(Folder.c_str(), 0700);
  LockDescriptor = LockFile(Stem + ".lock");
  if (LockDescriptor < 0) throw TUserError("Cannot create file " + Stem + ".lock");
}

void TRecoveryFiles::Write(const TDocument& document) {
  TakeLock();
  // Built on the calling thread, so the worker is handed a TCopy and never reads the document.
  TCopy copy{TakeProjectRows(document.Project()), document.ClipPath(), document.FileName()};
  {
    std::lock_guard<std::mutex> guard(Lock);
    // If B and then C are asked for while A is being written, B is replaced and only A and C reach
    // the disk.
    Waiting = std::move(copy);
    if (!Worker.joinable()) Worker = std::thread([this] { Work(); });
  }
  Changed.notify_all();
}

void TRecoveryFiles::Work() {
  std::unique_lock<std::mutex> lock(Lock);
  for (;;) {
    Changed.wait(lock, [this] { return Quit || Waiting; });
    if (Quit) return;
    const TCopy copy = std::move(*Waiting);
    // Moving the value out leaves the optional engaged; without the reset the loop would take the
    // emptied copy as new work.
    Waiting.reset();
    // Set before the mutex is released, so WaitForWrites and Remove never find both flags clear
    // while a copy is still in hand.
    Writing = true;
    lock.unlock();
    // An exception that left the thread function would end the whole process.
    try {
      WriteCopy(copy);
    } catch (const std::exception&) {
      // Not worth interrupting the user for: the next change writes another copy.
    }
    lock.lock();
    Writing = false;
    Changed.notify_all();
  }
}

// The name first: a copy is found by its project file, which must never be there without the name
// of the file it recovers (a crash between the two leaves a name alone, which nothing offers).
void TRecoveryFiles::WriteCopy(const TCopy& copy) const {
  WriteFileReplacing(Stem + ".name", [&](const TByteSink& sink) {
    sink(reinterpret_cast<const uint8_t*>(copy.OriginalName.data()), copy.OriginalName.size());
  });
  SaveProjectFile(CopyFile, copy.Project, copy.ClipPath);
}

// Returns at once when nothing is pending. It does not report success: a failed write clears
// Writing as well.
void TRecoveryFiles::WaitForWrites() {
  std::unique_lock<std::mutex> lock(Lock);
  Changed.wait(lock, [this] { return !Waiting && !Writing; });
}

void TRecoveryFiles::Remove() {
  {
    std::unique_lock<std::mutex> lock(Lock);
    Waiting.reset();
    // No new copy can be queued during this wait, as Write is called on the same thread as Remove.
    Changed.wait(lock, [this] { return !Writing; });
  }
  // The project file goes before its name, keeping the rule that a copy is never there without
  // one. The lock goes last, while still held.
  RemoveQuietly(CopyFile);
  RemoveQuietly(Stem + ".name");
  if (LockDescriptor >= 0) {
    RemoveQuietly(Stem + ".lock");
    ::close(LockDescriptor);
    LockDescriptor = -1;
  }
}

bool TRecoveryFiles::Exists() const {
  std::error_code error;
  return std::filesystem::is_regular_file(CopyFile, error);
}

std::vector<TLeftCopy> TRecoveryFiles::FindLeftCopies() const {
  std::vector<TLeftCopy> copies;
  std::error_code error;
  // With the error code, a folder that does not exist yet gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(Folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(CopyPrefix, 0) != 0 || entry.path().extension() != ".krv") continue;
    const std::string stem = (entry.path().parent_path() / entry.path().stem()).string();
    if (stem == Stem) continue;
    // A lock that can be taken belongs to no running editor.
    const int fd = LockFile(stem + ".lock");
    if (fd < 0) continue;
    ::close(fd);
    TLeftCopy copy;
    copy.ProjectFile = entry.path().string();
    copy.Stem = stem;
    // A missing name file leaves OriginalName empty, the same as for a project that had no file.
    std::ifstream nameFile(stem + ".name", std::ios::binary);
    std::ostringstream original;
    original << nameFile.rdbuf();
    copy.OriginalName = original.str();
    struct stat info {};
    // If this fails, Written stays 0 and the copy sorts to the end.
    if (::stat(copy.ProjectFile.c_str(), &info) == 0) copy.Written = info.st_mtime;
    copies.push_back(std::move(copy));
  }
  std::sort(copies.begin(), copies.end(), [](const TLeftCopy& a, const TLeftCopy& b) { return a.Written > b.Written; });
  return copies;
}

void TRecoveryFiles::Discard(const TLeftCopy& copy) {
  // Copies are found by this file, so once it is gone a removal cut short leaves nothing to be
  // offered.
  RemoveQuietly(copy.ProjectFile);
  RemoveQuietly(copy.Stem + ".name");
  RemoveQuietly(copy.Stem + ".lock");
}

} // namespace korvane
