// TWavePeaks: the peaks of the sounds the timeline draws in its bars, computed once on a worker and kept.
#pragma once

#include "audio/SoundCache.h"
#include "model/Project.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QThreadPool>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace korvane {

// The loudest sample of each block of BlockFrames sample frames of a shaped sound, 0..255 for
// 0..32768, both channels at once. Empty for a sound that could not be read.
struct TSoundPeaks {
  static constexpr int32_t BlockFrames = 32;
  std::vector<uint8_t> Blocks;
  int64_t SampleFrames = 0;
  // The loudest block that meets sample frames first..end-1; 0 outside the sound.
  uint8_t Peak(int64_t first, int64_t end) const;
};

// The peaks of one sound shaped by these envelopes (switched off ones ignored).
TSoundPeaks ComputeSoundPeaks(const TCachedSound& sound, const TEnvelope& volume, const TEnvelope& pan, bool volumeOn,
                              bool panOn);

// Peaks by sound file and envelopes. A placement asks with its start cell: the first time, the
// sound is loaded (through the shared sound cache) and its peaks computed on a worker thread, and
// Ready is called on the user-interface thread once they are kept; painting never waits. The least
// recently drawn peaks beyond the budget are dropped. A sound file written anew on disk is read
// again: the files peaks were made of are watched, and a change drops every kept peak and calls
// Ready, so that the bars are drawn again from the file as it is now (the sound cache follows the
// file's modification time). Used on the user-interface thread; the worker touches only its own
// copies and the thread-safe sound cache.
class TWavePeaks : public QObject {
public:
  static constexpr size_t DefaultBudgetBytes = size_t{16} << 20;
  explicit TWavePeaks(TSoundCache& cache, size_t budgetBytes = DefaultBudgetBytes);
  ~TWavePeaks() override;

  // The peaks, or null while they are being computed (the worker is started here).
  const TSoundPeaks* Find(const std::string& file, const TCell& start);
  // Forgets every kept peak (the hotkeys changed, their files may be others).
  void Clear();
  // Waits until the worker has nothing left (tests, benchmarks).
  void WaitForWorker();
  // Drops the work not yet started and waits for the rest: before the sound cache goes.
  void StopWorker();
  size_t Bytes() const { return Held; }
  size_t Count() const { return ByKey.size(); }

  std::function<void()> Ready;

private:
  struct TEntry {
    std::string Key;
    std::shared_ptr<const TSoundPeaks> Peaks;
  };
  void Keep(const std::string& key, const std::string& file, std::shared_ptr<const TSoundPeaks> peaks,
            uint64_t generation);
  void FileChanged(const QString& path);

  TSoundCache& Sounds;
  const size_t Budget;
  std::list<TEntry> Recent;  // most recently drawn first
  std::unordered_map<std::string, std::list<TEntry>::iterator> ByKey;
  std::unordered_set<std::string> Pending;
  size_t Held = 0;
  uint64_t Generation = 0;  // results asked for before a Clear() are dropped
  QThreadPool Worker;
  QFileSystemWatcher Watcher;
};

} // namespace korvane
