// TWavePeaks: computing a sound's peaks after its envelopes, and keeping them within a budget.
#include "ui/pictures/WavePeaks.h"

#include <QFileInfo>

#include "audio/Envelopes.h"
#include "model/Errors.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace korvane {

namespace {

constexpr size_t FrameBytes = 4;  // 16-bit stereo

void AppendEnvelope(std::string& key, const TEnvelope& envelope) {
  const size_t count = envelope.size();
  key.append(reinterpret_cast<const char*>(&count), sizeof count);
  for (const TEnvelopePoint& point : envelope) key.append(reinterpret_cast<const char*>(&point), sizeof point);
}

// The file and whatever of the envelopes shapes the sound: two placements that sound alike share.
std::string PeaksKey(const std::string& file, const TCell& start) {
  std::string key = file;
  key.push_back('\0');
  key.push_back(static_cast<char>(start.VolumeOn ? 1 : 0));
  if (start.VolumeOn) AppendEnvelope(key, start.Volume);
  key.push_back(static_cast<char>(start.PanOn ? 1 : 0));
  if (start.PanOn) AppendEnvelope(key, start.Pan);
  return key;
}


} // namespace

uint8_t TSoundPeaks::Peak(int64_t first, int64_t end) const {
  const int64_t firstBlock = std::max<int64_t>(first, 0) / BlockFrames;
  const int64_t endBlock =
      std::min<int64_t>((end + BlockFrames - 1) / BlockFrames, static_cast<int64_t>(Blocks.size()));
  uint8_t peak = 0;
  for (int64_t b = firstBlock; b < endBlock; ++b) peak = std::max(peak, Blocks[static_cast<size_t>(b)]);
  return peak;
}

TSoundPeaks ComputeSoundPeaks(const TCachedSound& sound, const TEnvelope& volume, const TEnvelope& pan, bool volumeOn,
                              bool panOn) {
  TSoundPeaks peaks;
  const uint8_t* bytes = sound.Samples.Bytes.data();
  const size_t size = sound.Samples.Size();
  peaks.SampleFrames = static_cast<int64_t>(size / FrameBytes);
  constexpr int64_t Block = TSoundPeaks::BlockFrames;
  peaks.Blocks.resize(static_cast<size_t>((peaks.SampleFrames + Block - 1) / Block));
  // Shaped a piece at a time: the whole shaped sound is never held.
  constexpr size_t PieceBytes = FrameBytes * TSoundPeaks::BlockFrames * 256;
  std::vector<uint8_t> piece(PieceBytes);
  for (size_t first = 0; first < peaks.SampleFrames * FrameBytes; first += PieceBytes) {
    const size_t end = std::min(first + PieceBytes, static_cast<size_t>(peaks.SampleFrames) * FrameBytes);
    ApplyEnvelopesToRange(bytes, size, first, end, piece.data(), volume, pan, volumeOn, panOn);
    for (size_t at = 0; at < end - first; at += 2) {
      int16_t sample;
      std::memcpy(&sample, piece.data() + at, 2);
      const int magnitude = std::abs(static_cast<int>(sample));
      const size_t block = (first + at) / FrameBytes / TSoundPeaks::BlockFrames;
      const auto level = static_cast<uint8_t>(std::min(255, (magnitude * 255 + 32767) / 32768));
      peaks.Blocks[block] = std::max(peaks.Blocks[block], level);
    }
  }
  return peaks;
}

TWavePeaks::TWavePeaks(TSoundCache& cache, size_t budgetBytes) : Sounds(cache), Budget(budgetBytes) {
  Worker.setMaxThreadCount(1);
  connect(&Watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) { FileChanged(path); });
}

void TWavePeaks::FileChanged(const QString& path) {
  // Rare, and the other sounds' peaks come back from the cache quickly: all of them go.
  Clear();
  // A file replaced by another (saved through a temporary file) is no longer watched.
  if (QFileInfo::exists(path) && !Watcher.files().contains(path)) Watcher.addPath(path);
  if (Ready) Ready();
}

TWavePeaks::~TWavePeaks() { Worker.waitForDone(); }

void TWavePeaks::WaitForWorker() {
  Worker.waitForDone();
  QCoreApplication::sendPostedEvents(this);
}

void TWavePeaks::StopWorker() {
  Worker.clear();
  Worker.waitForDone();
  Clear();
}

const TSoundPeaks* TWavePeaks::Find(const std::string& file, const TCell& start) {
  const std::string key = PeaksKey(file, start);
  if (const auto found = ByKey.find(key); found != ByKey.end()) {
    Recent.splice(Recent.begin(), Recent, found->second);
    return found->second->Peaks.get();
  }
  if (!Pending.insert(key).second) return nullptr;
  // The worker gets copies: the cell may change or go while it runs.
  const TEnvelope volume = start.Volume, pan = start.Pan;
  const bool volumeOn = start.VolumeOn != 0, panOn = start.PanOn != 0;
  const uint64_t generation = Generation;
  Worker.start([this, key, file, volume, pan, volumeOn, panOn, generation] {
    auto peaks = std::make_shared<TSoundPeaks>();
    try {
      if (const auto sound = Sounds.Get(file)) *peaks = ComputeSoundPeaks(*sound, volume, pan, volumeOn, panOn);
    } catch (const TUserError&) {
      // A sound that cannot be read draws no waveform; playback tells the user about it.
    }
    QMetaObject::invokeMethod(
        this, [this, key, file, peaks, generation] { Keep(key, file, peaks, generation); }, Qt::QueuedConnection);
  });
  return nullptr;
}

void TWavePeaks::Keep(const std::string& key, const std::string& file, std::shared_ptr<const TSoundPeaks> peaks,
                      uint64_t generation) {
  if (generation != Generation) return;
  Pending.erase(key);
  const QString path = QString::fromStdString(file);
  if (!peaks->Blocks.empty() && !Watcher.files().contains(path)) Watcher.addPath(path);
  Held += key.size() + peaks->Blocks.size() + sizeof(TSoundPeaks);
  Recent.push_front({key, std::move(peaks)});
  ByKey[key] = Recent.begin();
  while (Held > Budget && Recent.size() > 1) {
    const TEntry& oldest = Recent.back();
    Held -= oldest.Key.size() + oldest.Peaks->Blocks.size() + sizeof(TSoundPeaks);
    ByKey.erase(oldest.Key);
    Recent.pop_back();
  }
  if (Ready) Ready();
}

void TWavePeaks::Clear() {
  ++Generation;
  Recent.clear();
  ByKey.clear();
  Pending.clear();
  Held = 0;
}

} // namespace korvane
