// TSoundCache: the sounds loaded for playback, the export and the waveform pictures, kept by file.
#pragma once

#include "audio/MemoryStream.h"
#include "audio/Wave.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvane {

// A sound as LoadWave gives it: engine-format samples and their format record.
struct TCachedSound {
  TMemoryStream Samples;
  TWaveFormatEx Format;
};

// Loaded sounds kept by path, so that a file is read and converted once and not again until its
// modification time or size changes (or it is replaced by another file). The least recently used
// sounds beyond the memory budget are dropped and loaded again when asked for; a sound a caller
// still holds stays valid after it is dropped, and is then no longer counted against the budget.
// Thread-safe: the export's threads and the user-interface thread share one cache. A file is
// loaded outside the lock, so a long load holds up only the callers that wait for that result.
class TSoundCache {
public:
  static constexpr size_t DefaultBudgetBytes = size_t{512} << 20;

  explicit TSoundCache(size_t budgetBytes = DefaultBudgetBytes);
  TSoundCache(const TSoundCache&) = delete;
  TSoundCache& operator=(const TSoundCache&) = delete;

  // The sound of the file; null when no file of that name exists or it is a folder. Throws
  // TUserError, with a message that names the file, when the file cannot be loaded; a pipe, a
  // device or a file of the system whose reads wait is refused at once.
  std::shared_ptr<const TCachedSound> Get(const std::string& fileName);

  // Drops every kept sound.
  void Clear();

  size_t BudgetBytes() const { return Budget; }

private:
  // One version of a file: a file changed in place or replaced by another gets another stamp.
  struct TFileStamp {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
    bool operator==(const TFileStamp&) const = default;
  };
  struct TEntry {
    std::string FileName;
    TFileStamp Stamp;
    std::shared_ptr<const TCachedSound> Sound;
    size_t Bytes = 0;
  };
  using TEntries = std::list<TEntry>;

  enum class TFileKind { Missing, Regular, Special };  // Missing also for a folder

  static TFileKind StampOf(const std::string& fileName, TFileStamp& stamp);
  // LoadWave into a new sound, its failures naming the file; null when the file is gone.
  static std::shared_ptr<TCachedSound> LoadSound(const std::string& fileName);
  void ForgetLocked(const std::string& fileName);
  void KeepLocked(TEntry entry);

  const size_t Budget;
  std::mutex Lock;
  TEntries Recent;  // most recently used first
  std::unordered_map<std::string, TEntries::iterator> ByName;
  size_t Held = 0;
};

} // namespace korvane
