// The sound cache: sounds loaded once and kept by path and file version within a memory budget.
#include "audio/SoundCache.h"

#include "model/Errors.h"

#include <sys/stat.h>

#include <utility>

namespace korvane {

namespace {

// What one kept sound costs besides its samples: the entry, its list and map nodes.
constexpr size_t EntryOverhead = 256;

} // namespace

TSoundCache::TSoundCache(size_t budgetBytes) : Budget(budgetBytes) {}

TSoundCache::TFileKind TSoundCache::StampOf(const std::string& fileName, TFileStamp& stamp) {
  struct stat info {};
  if (fileName.empty() || ::stat(fileName.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return TFileKind::Missing;
  if (!S_ISREG(info.st_mode)) return TFileKind::Special;
  stamp.Device = static_cast<uint64_t>(info.st_dev);
  stamp.Inode = static_cast<uint64_t>(info.st_ino);
  stamp.Size = static_cast<int64_t>(info.st_size);
  stamp.ModifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return TFileKind::Regular;
}

std::shared_ptr<TCachedSound> TSoundCache::LoadSound(const std::string& fileName) {
  auto sound = std::make_shared<TCachedSound>();
  try {
    LoadWave(fileName, sound->Samples, sound->Format);
  } catch (const TUserError& error) {
    const std::string message = error.what();
    if (message.find(fileName) != std::string::npos) throw;
    throw TUserError("Cannot load \"" + fileName + "\": " + message);
  }
  // LoadWave leaves everything untouched when the file went away after the look before it.
  if (sound->Samples.Size() == 0 && sound->Format == TWaveFormatEx{}) return nullptr;
  return sound;
}

void TSoundCache::ForgetLocked(const std::string& fileName) {
  const auto found = ByName.find(fileName);
  if (found == ByName.end()) return;
  Held -= found->second->Bytes;
  Recent.erase(found->second);
  ByName.erase(found);
}

void TSoundCache::KeepLocked(TEntry entry) {
  ForgetLocked(entry.FileName);  // another thread may have loaded the same file meanwhile
  Held += entry.Bytes;
  Recent.push_front(std::move(entry));
  ByName[Recent.front().FileName] = Recent.begin();
  // The newest entry goes last, and only when it alone is larger than the budget.
  while (Held > Budget && !Recent.empty()) ForgetLocked(Recent.back().FileName);
}

std::shared_ptr<const TCachedSound> TSoundCache::Get(const std::string& fileName) {
  // The stamp is taken before the load: a file that changes during the load is loaded again later.
  TFileStamp stamp;
  const TFileKind kind = StampOf(fileName, stamp);
  // A pipe, a device or a socket is refused by the load, which opens nothing that could wait and
  // says why. Should the name have become a plain file meanwhile, its sound is not kept.
  if (kind == TFileKind::Special) return LoadSound(fileName);
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (kind == TFileKind::Missing) {
      ForgetLocked(fileName);
      return nullptr;
    }
    const auto found = ByName.find(fileName);
    if (found != ByName.end() && found->second->Stamp == stamp) {
      Recent.splice(Recent.begin(), Recent, found->second);
      return found->second->Sound;
    }
  }

  std::shared_ptr<TCachedSound> sound = LoadSound(fileName);
  if (!sound) return nullptr;

  TEntry entry;
  entry.FileName = fileName;
  entry.Stamp = stamp;
  entry.Bytes = sound->Samples.Bytes.capacity() + fileName.capacity() + EntryOverhead;
  entry.Sound = sound;
  std::lock_guard<std::mutex> guard(Lock);
  KeepLocked(std::move(entry));
  return sound;
}

void TSoundCache::Clear() {
  std::lock_guard<std::mutex> guard(Lock);
  Recent.clear();
  ByName.clear();
  Held = 0;
}

} // namespace korvane
