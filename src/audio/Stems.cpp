// The stems export: a plan per layer, mixed on a thread each into files that replace their targets together.
#include "audio/Stems.h"

#include "audio/SoundCache.h"
#include "model/FileIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace korvane {

namespace {

struct TCancelled {};

std::vector<TStartCell> StartsOfLayer(std::span<const TStartCell> starts, int32_t layer) {
  std::vector<TStartCell> kept;
  for (const TStartCell& start : starts)
    if (start.Layer == layer) kept.push_back(start);
  return kept;
}

// Bytes of silence worth skipping over rather than writing: a stem is silent wherever its layer
// is, and a file with holes there reads back the same zeros without writing or storing them.
constexpr size_t HoleBytes = 64 * 1024;

bool IsSilent(const uint8_t* data, size_t size) {
  uint64_t any = 0;
  size_t k = 0;
  for (; k + 8 <= size; k += 8) {
    uint64_t word;
    std::memcpy(&word, data + k, 8);
    any |= word;
  }
  for (; k < size; ++k) any |= data[k];
  return any == 0;
}

// One stem under way: its layer's cells, its plan, and the file it is written to.
struct TStem {
  std::vector<TStartCell> Starts;
  TTrackMix Track{[] {
    TExportTuning tuning;
    tuning.MixThreads = 0;  // the stems are mixed side by side, one thread each
    return tuning;
  }()};
  int Fd = -1;
  uint64_t Written = 0;  // bytes of the file so far, holes included

  void Write(const uint8_t* data, size_t size) {
    for (size_t at = 0; at < size; at += HoleBytes) {
      const size_t part = std::min(HoleBytes, size - at);
      if (part == HoleBytes && IsSilent(data + at, part)) {
        if (::lseek(Fd, static_cast<off_t>(part), SEEK_CUR) < 0) throw TUserError("Stream write error");
      } else if (WriteAll(Fd, data + at, part) != part) {
        throw TUserError("Stream write error");
      }
      Written += part;
    }
  }
  // A file ending in a hole gets its length from here. Its data goes to the disk now, beside the
  // other stems', so that the flush of each before it takes its target's place finds little to do.
  void Finish() {
    if (::ftruncate(Fd, static_cast<off_t>(Written)) != 0 || ::fdatasync(Fd) != 0)
      throw TUserError("Stream write error");
  }
};

// Mixes every stem into its sink on a thread of its own while this thread reports progress,
// until all are done, one fails or progress cancels. False for a cancel.
bool MixSideBySide(std::vector<std::unique_ptr<TStem>>& stems, int64_t total, const TExportProgress& progress) {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<int64_t> done{0};
  std::atomic<bool> cancelled{false};
  size_t finished = 0;
  std::exception_ptr failure;
  std::vector<std::thread> threads;
  for (std::unique_ptr<TStem>& stem : stems) {
    const auto header = WavFileHeader(static_cast<uint32_t>(stem->Track.Bytes()));
    stem->Write(header.data(), header.size());
    done += static_cast<int64_t>(header.size());
  }
  for (std::unique_ptr<TStem>& stem : stems) {
    threads.emplace_back([&, s = stem.get()] {
      std::exception_ptr error;
      try {
        if (s->Track.Mix([&](const uint8_t* data, size_t size) {
              if (cancelled) return false;
              s->Write(data, size);
              done += static_cast<int64_t>(size);
              changed.notify_all();
              return true;
            }))
          s->Finish();
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> guard(lock);
      if (error && !failure) failure = error;
      if (error) cancelled = true;
      ++finished;
      changed.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> wait(lock);
    int64_t told = -1;
    while (finished < stems.size()) {
      const int64_t now = done;
      if (now != told && !cancelled) {
        wait.unlock();
        if (progress && !progress(now, total)) cancelled = true;
        wait.lock();
      }
      told = now;
      changed.wait(wait, [&] { return finished == stems.size() || done != told; });
    }
  }
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  if (cancelled) return false;
  return !progress || progress(total, total);
}

// Opens the file of stem `index` and of all after it, each inside the one before, so that none
// takes its target's place before all were written; then mixes them.
void WriteNested(std::vector<std::unique_ptr<TStem>>& stems, const std::vector<TStemFile>& files, size_t index,
                 int64_t total, const TExportProgress& progress) {
  if (index == stems.size()) {
    if (!MixSideBySide(stems, total, progress)) throw TCancelled{};
    return;
  }
  // Written through its own descriptor, to leave holes; never held whole in memory.
  ReplaceFile(
      files[index].FileName,
      [&](const std::string& writeName) {
        TFileDescriptor fd(::open(writeName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (fd.Get() < 0) throw TUserError("Stream write error");
        stems[index]->Fd = fd.Get();
        WriteNested(stems, files, index + 1, total, progress);
        // A delayed write error shows only at close; a lost file must not pass as saved.
        if (::close(fd.Release()) != 0) throw TUserError("Stream write error");
      },
      TInPlace::Refused);
}

} // namespace

std::vector<TStemFile> StemFiles(std::span<const TStartCell> starts, int32_t frameCount, const std::string& folder,
                                 const std::string& name) {
  std::array<bool, LayerCount> used{};
  for (const TStartCell& start : starts)
    if (start.Frame >= 0 && start.Frame < frameCount && start.Cell.Key != 0 && start.Layer >= 0 && start.Layer < LayerCount)
      used[static_cast<size_t>(start.Layer)] = true;
  std::vector<TStemFile> files;
  for (int32_t layer = 0; layer < LayerCount; ++layer) {
    if (!used[static_cast<size_t>(layer)]) continue;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-layer%02d.wav", layer + 1);
    files.push_back({layer, (folder.empty() ? std::string() : folder + "/") + name + suffix});
  }
  return files;
}

bool ExportStems(const std::vector<THotkey>& hotkeys, int32_t frameCount, std::span<const TStartCell> starts,
                 std::string_view fpsText, const std::vector<TStemFile>& files, const TExportProgress& progress,
                 TSoundCache* sounds) {
  if (files.empty()) throw TUserError("No layer holds placements, so there are no stems to write.");
  std::optional<TSoundCache> privateSounds;
  TSoundCache& cache = sounds ? *sounds : privateSounds.emplace();
  std::vector<std::unique_ptr<TStem>> stems;
  int64_t total = 0;
  for (const TStemFile& file : files) {
    auto stem = std::make_unique<TStem>();
    stem->Starts = StartsOfLayer(starts, file.Layer);
    if (!stem->Track.Plan(hotkeys, frameCount, stem->Starts, fpsText, progress, &cache)) return false;
    total += static_cast<int64_t>(46 + stem->Track.Bytes());
    stems.push_back(std::move(stem));
  }
  if (progress && !progress(0, total)) return false;
  try {
    WriteNested(stems, files, 0, total, progress);
  } catch (const TCancelled&) {
    return false;
  }
  return true;
}

} // namespace korvane
