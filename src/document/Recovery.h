// Recovery copies of unsaved work: one per running editor, in the user's state folder, found again
// after a crash.
#pragma once

#include "model/ProjectFile.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <ctime>
#include <string>
#include <vector>

namespace korvane {

class TDocument;

// $XDG_STATE_HOME/korvane, or ~/.local/state/korvane without it.
std::string DefaultRecoveryFolder();

// A recovery copy an editor left behind: the project as it was, the name of the file it had been
// opened from or saved to (empty for none), and when the copy was written.
struct TLeftCopy {
  std::string ProjectFile;
  std::string OriginalName;
  std::time_t Written = 0;
  std::string Stem;  // the copy's files share this path without their endings
};

// This editor's recovery copy (recovery-<process id>.krv, with .name for the original file name and
// .lock held while the editor runs, so that a copy whose lock is free belongs to an editor that is
// no longer running, however it ended). Writes go through the same safe save as the project file,
// on a worker of the object's own, so that a long project's copy and its flush to the disk never
// hold up the window. Every member is called on the user-interface thread.
class TRecoveryFiles {
public:
  explicit TRecoveryFiles(std::string folder = DefaultRecoveryFolder());
  ~TRecoveryFiles();
  TRecoveryFiles(const TRecoveryFiles&) = delete;
  TRecoveryFiles& operator=(const TRecoveryFiles&) = delete;

  // Takes the document's project now (the rows that hold anything) and writes it as this editor's
  // copy on the worker; a copy asked for while another is written waits, and replaces any copy
  // waiting before it. TUserError when the folder cannot be made; a copy that then cannot be
  // written is dropped, and the next one tries again.
  void Write(const TDocument& document);
  // Waits until the copies asked for are written.
  void WaitForWrites();
  // Removes this editor's copy, if any: a copy still waiting is dropped, one being written is let
  // finish first, so that none lands after the removal.
  void Remove();
  bool Exists() const;
  const std::string& ProjectFile() const { return CopyFile; }

  // The copies left by editors that no longer run, newest first.
  std::vector<TLeftCopy> FindLeftCopies() const;
  // Removes a left copy's files.
  static void Discard(const TLeftCopy& copy);

private:
  struct TCopy {
    TProjectRows Project;
    std::string ClipPath;
    std::string OriginalName;
  };
  void TakeLock();
  void Work();
  void WriteCopy(const TCopy& copy) const;

  std::string Folder;
  std::string Stem;
  std::string CopyFile;
  int LockDescriptor = -1;

  std::mutex Lock;
  std::condition_variable Changed;
  std::optional<TCopy> Waiting;  // guarded by Lock
  bool Writing = false;          // guarded by Lock
  bool Quit = false;             // guarded by Lock
  std::thread Worker;
};

} // namespace korvane
