// Recovery copies of unsaved work: one per running editor, in the user's state folder, found again
// after a crash.
#pragma once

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
// no longer running, however it ended). Writes go through the same safe save as the project file.
// User-interface thread.
class TRecoveryFiles {
public:
  explicit TRecoveryFiles(std::string folder = DefaultRecoveryFolder());
  ~TRecoveryFiles();
  TRecoveryFiles(const TRecoveryFiles&) = delete;
  TRecoveryFiles& operator=(const TRecoveryFiles&) = delete;

  // Writes the document's project as this editor's copy; TUserError when the folder or the file
  // cannot be written.
  void Write(const TDocument& document);
  // Removes this editor's copy, if any.
  void Remove();
  bool Exists() const;
  const std::string& ProjectFile() const { return CopyFile; }

  // The copies left by editors that no longer run, newest first.
  std::vector<TLeftCopy> FindLeftCopies() const;
  // Removes a left copy's files.
  static void Discard(const TLeftCopy& copy);

private:
  void TakeLock();

  std::string Folder;
  std::string Stem;
  std::string CopyFile;
  int LockDescriptor = -1;
};

} // namespace korvane
