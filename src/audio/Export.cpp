// The WAV export: the placements planned, then the track mixed a piece at a time and streamed to the file.
#include "audio/Export.h"

#include "audio/ClipSound.h"
#include "audio/Envelopes.h"
#include "audio/SampleIO.h"
#include "audio/SoundCache.h"
#include "audio/Wave.h"
#include "audio/WaveConvert.h"
#include "model/Errors.h"
#include "model/FileIO.h"
#include "model/Numbers.h"
#include "model/Timeline.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <list>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace korvane {

namespace {

constexpr size_t HeaderBytes = 46;

TWaveFormatEx OutputFormat() {
  TWaveFormatEx f = EngineWaveFormat();
  f.cbSize = WaveFormatExSize;  // the record's own size, as the files this program writes have always held
  return f;
}

// "RIFF", "WAVE", the 18-byte "fmt " chunk and the head of the "data" chunk: all that comes before
// the samples, as the RIFF writer lays it out (no pad byte follows odd data).
std::array<uint8_t, HeaderBytes> HeaderOf(uint32_t dataBytes) {
  std::array<uint8_t, HeaderBytes> header{};
  auto text = [&header](size_t at, const char* four) { std::memcpy(header.data() + at, four, 4); };
  auto number = [&header](size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) header[at + i] = uint8_t(value >> (8 * i));
  };
  text(0, "RIFF");
  number(4, dataBytes + 38);
  text(8, "WAVE");
  text(12, "fmt ");
  number(16, WaveFormatExSize);
  const auto format = FormatBytes(OutputFormat());
  std::memcpy(header.data() + 20, format.data(), format.size());
  text(38, "data");
  number(42, dataBytes);
  return header;
}

// What the export reads of a timeline: its hotkeys, its length and its start cells, in frame then
// layer order, the order of the additions.
struct TTimeline {
  struct TStart {
    int32_t Frame;
    int32_t Layer;
    const TCell* Cell;
  };
  const std::vector<THotkey>& Hotkeys;
  int32_t FrameCount = 0;
  std::vector<TStart> Starts;
};

TUserError TooLong() { return TUserError("The sound track is too long for a WAV file (at most 4 GB)."); }

// A sound file as the plan found it.
struct TPlannedSound {
  std::string FileName;
  TWaveFormatEx Format;
  size_t Bytes = 0;                           // the size the plan counted with
  std::weak_ptr<const TCachedSound> Loaded;  // taken from the cache again once it was dropped there
};

constexpr uint32_t Unshaped = UINT32_MAX;

// One placement's sound in the data chunk.
struct TPlacement {
  uint64_t Offset = 0;  // where its first sample lands
  uint64_t Bytes = 0;   // its whole samples
  uint32_t Sound = 0;
  uint32_t Shape = Unshaped;     // its sound with its envelopes, when one is switched on
  const TCell* Cell = nullptr;  // its envelopes
  int32_t Frame = 0;            // where it starts on the timeline, for the loudness report
  int32_t Layer = 0;
};

// A sound with envelopes that one or more placements share: placements made from one hotkey carry
// its default envelopes, so a whole sound shaped once serves all of them with the same bytes.
struct TPlannedShape {
  uint32_t Sound = 0;
  const TCell* Cell = nullptr;  // the first placement's: the same switched-on points as the others'
  uint32_t Uses = 0;
};

// Everything the mixing needs, found in one pass over the timeline: every placement with its
// place and length, so that the file's length is known before its first byte is written.
struct TExportPlan {
  std::vector<TPlannedSound> Sounds;
  std::vector<TPlannedShape> Shapes;
  std::vector<TPlacement> Placements;  // in frame then layer order: the order of the additions
  std::vector<uint32_t> ByOffset;      // the same, by where they start
  uint64_t DataBytes = 0;
  uint64_t LongestBytes = 0;           // the longest placement, to find those under way at a byte
};

// Keeps, of the placements in the order they start, only those that begin once the one kept
// before has ended: one sound at a time, as the one-at-a-time player plays them.
void KeepOneAtATime(TExportPlan& plan) {
  std::vector<TPlacement> kept;
  uint64_t end = 0;
  for (const uint32_t index : plan.ByOffset) {
    const TPlacement& p = plan.Placements[index];
    if (!kept.empty() && p.Offset < end) continue;
    kept.push_back(p);
    end = p.Offset + p.Bytes;
  }
  plan.Placements = std::move(kept);
  plan.ByOffset.resize(plan.Placements.size());
  std::iota(plan.ByOffset.begin(), plan.ByOffset.end(), 0u);
}

constexpr int32_t Unresolved = -2;
constexpr int32_t NoSound = -1;

// What decides a shaped sound, as bytes: the sound, the switches, and the points of the envelopes
// switched on, bit for bit (a NaN equals itself here, and 0 and -0 differ).
std::string ShapeKey(uint32_t sound, const TCell& cell) {
  std::string key(reinterpret_cast<const char*>(&sound), sizeof sound);
  key += static_cast<char>(cell.VolumeOn ? 1 : 0);
  key += static_cast<char>(cell.PanOn ? 1 : 0);
  for (const TEnvelope* points : {cell.VolumeOn ? &cell.Volume : nullptr, cell.PanOn ? &cell.Pan : nullptr}) {
    if (!points) continue;
    const uint64_t count = points->size();
    key.append(reinterpret_cast<const char*>(&count), sizeof count);
    if (count > 0) key.append(reinterpret_cast<const char*>(points->begin()), count * sizeof(TEnvelopePoint));
  }
  return key;
}

// Builds the plan, loading each distinct sound once in frame then layer order, so that a sound
// that cannot be loaded fails the export where it always did, before anything is written. False
// when progress cancelled.
bool PlanExport(const TTimeline& timeline, TFrameRate rate, TSoundCache& cache, const TExportProgress& progress,
                TExportPlan& plan, bool oneAtATime = false) {
  const int32_t frameCount = timeline.FrameCount;
  // Truncated, as ever: one frame at 24 fps is 7350 bytes, not whole sample frames. Formed in 128
  // bits, since frames x 176400 x Den passes 2^63 for a long clip at a rate typed to many places.
  const unsigned __int128 outputBytes =
      static_cast<unsigned __int128>(frameCount) * OutputFormat().nAvgBytesPerSec * static_cast<uint64_t>(rate.Den) /
      static_cast<uint64_t>(rate.Num);
  if (outputBytes > UINT32_MAX)
    throw TUserError("The sound track of " + std::to_string(frameCount) + " frames at " + FrameRateToStr(rate) +
                     " frames per second is too long for a WAV file (at most 4 GB).");
  plan.DataBytes = static_cast<uint64_t>(outputBytes);

  const std::array<int32_t, 256> hotkeyOf = HotkeyTable(timeline.Hotkeys);
  std::vector<int32_t> soundOfHotkey(timeline.Hotkeys.size(), Unresolved);
  std::unordered_map<std::string, int32_t> soundOfFile;
  std::unordered_map<std::string, uint32_t> shapeOfKey;
  for (const TTimeline::TStart& placed : timeline.Starts) {
    const int32_t f = placed.Frame;
    const TCell& cell = *placed.Cell;
    const int32_t index = hotkeyOf[static_cast<uint8_t>(cell.Key)];
    if (index < 0) continue;
    const THotkey& hotkey = timeline.Hotkeys[static_cast<size_t>(index)];
    int32_t& soundIndex = soundOfHotkey[static_cast<size_t>(index)];
    if (soundIndex == Unresolved) {
      const auto [known, fresh] = soundOfFile.try_emplace(hotkey.FileName, NoSound);
      if (fresh) {
        if (std::shared_ptr<const TCachedSound> sound = cache.Get(hotkey.FileName)) {
          known->second = static_cast<int32_t>(plan.Sounds.size());
          plan.Sounds.push_back({hotkey.FileName, sound->Format, sound->Samples.Size(), sound});
        }
        if (progress && !progress(0, 0)) return false;
      }
      soundIndex = known->second;
    }
    if (soundIndex == NoSound) continue;
    const TPlannedSound& sound = plan.Sounds[static_cast<size_t>(soundIndex)];

    // In integers; for a whole rate (Den 1) this is the division the export always made.
    const int64_t start = SampleAtFrame(f, sound.Format.nSamplesPerSec, rate) - hotkey.HotSpot;
    if (start < 0) continue;  // a sound that would begin before the track is left out whole
    if (start > INT32_MAX || static_cast<uint64_t>(start) * OutputFormat().nBlockAlign + sound.Bytes > UINT32_MAX)
      throw TooLong();
    const int64_t frameSize = int64_t(sound.Format.nChannels) * sound.Format.wBitsPerSample / 8;
    if (frameSize == 0) throw TUserError("Cannot mix a sound whose format has no sample frames");
    TPlacement placement;
    placement.Offset = static_cast<uint64_t>(start * frameSize);
    placement.Bytes = sound.Bytes / 2 * 2;
    placement.Sound = static_cast<uint32_t>(soundIndex);
    placement.Cell = &cell;
    placement.Frame = f;
    placement.Layer = placed.Layer;
    if (placement.Bytes > 0 && (cell.VolumeOn || cell.PanOn)) {
      const auto [shape, fresh] = shapeOfKey.try_emplace(ShapeKey(placement.Sound, cell),
                                                         static_cast<uint32_t>(plan.Shapes.size()));
      if (fresh) plan.Shapes.push_back({placement.Sound, &cell, 0});
      placement.Shape = shape->second;
      ++plan.Shapes[shape->second].Uses;
    }
    // A sound running past the end makes the track longer.
    plan.DataBytes = std::max(plan.DataBytes, placement.Offset + placement.Bytes);
    if (plan.DataBytes > UINT32_MAX) throw TUserError("The mixed sound would be larger than a WAV file can hold");
    if (placement.Bytes > 0) plan.Placements.push_back(placement);
    plan.LongestBytes = std::max(plan.LongestBytes, placement.Bytes);
  }
  // The RIFF size field counts the data and the 38 bytes after it.
  if (plan.DataBytes + 38 > UINT32_MAX) throw TooLong();

  plan.ByOffset.resize(plan.Placements.size());
  std::iota(plan.ByOffset.begin(), plan.ByOffset.end(), 0u);
  std::stable_sort(plan.ByOffset.begin(), plan.ByOffset.end(), [&plan](uint32_t a, uint32_t b) {
    return plan.Placements[a].Offset < plan.Placements[b].Offset;
  });
  if (oneAtATime) KeepOneAtATime(plan);
  return true;
}

// Whole sounds shaped by their envelopes, kept for the placements that share them, the least
// recently used dropped beyond a budget (a mixer still adding one keeps it). A shape used by one
// placement only, or too large to keep, is not kept: that placement is shaped as it is added.
// Shared by the mixing threads; a sound is shaped outside the lock.
class TShapedSounds {
public:
  using TShaped = std::shared_ptr<const std::vector<uint8_t>>;

  TShapedSounds(const TExportPlan& plan, size_t budgetBytes)
      : Plan(plan), BudgetBytes(budgetBytes), Kept(plan.Shapes.size()) {}

  // The shaped sound for placements of shape `index`, or null when they are shaped as they are added.
  TShaped Get(uint32_t index, const TCachedSound& sound) {
    const TPlannedShape& shape = Plan.Shapes[index];
    const size_t bytes = sound.Samples.Size();
    if (shape.Uses < 2 || bytes > BudgetBytes / 2) return nullptr;
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (TShaped kept = Kept[index]) {
        Touch(index);
        return kept;
      }
    }
    auto shaped = std::make_shared<std::vector<uint8_t>>(bytes);
    const TCell& cell = *shape.Cell;
    ApplyEnvelopesToRange(sound.Samples.Bytes.data(), bytes, 0, bytes, shaped->data(), cell.Volume, cell.Pan,
                          cell.VolumeOn != 0, cell.PanOn != 0);
    std::lock_guard<std::mutex> guard(Lock);
    if (TShaped kept = Kept[index]) return kept;  // another mixer shaped it meanwhile
    Kept[index] = shaped;
    Held += bytes;
    Recent.push_front(index);
    while (Held > BudgetBytes) {
      const uint32_t oldest = Recent.back();
      Recent.pop_back();
      Held -= Kept[oldest]->size();
      Kept[oldest].reset();
    }
    return shaped;
  }

private:
  void Touch(uint32_t index) {
    const auto at = std::find(Recent.begin(), Recent.end(), index);
    if (at != Recent.begin()) Recent.splice(Recent.begin(), Recent, at);
  }

  const TExportPlan& Plan;
  const size_t BudgetBytes;
  std::mutex Lock;
  std::vector<TShaped> Kept;  // by shape
  std::list<uint32_t> Recent;  // shapes kept, most recently used first
  size_t Held = 0;
};

// Notes sample frame `frame` of the track as saturated, in runs that rise.
void NoteClamp(std::vector<TClampRun>& runs, uint64_t frame) {
  if (!runs.empty() && runs.back().End >= frame) {
    runs.back().End = std::max(runs.back().End, frame + 1);
    return;
  }
  runs.push_back({frame, frame + 1});
}

// AddSamplesSaturating that also notes in `runs` the sample frames where a sum left the 16-bit
// range; the first sample added is sample firstSample of the track (two to a sample frame). Where
// no lane of eight saturates, which is nearly everywhere, it costs a compare more.
void AddSamplesNotingClamps(uint8_t* __restrict destination, const uint8_t* __restrict source, size_t count,
                            uint64_t firstSample, std::vector<TClampRun>& runs) {
  size_t k = 0;
  auto scalar = [&](size_t i) {
    const int32_t sum = ReadSample16(destination + 2 * i) + ReadSample16(source + 2 * i);
    if (sum > 32767 || sum < -32768) NoteClamp(runs, (firstSample + i) / 2);
    WriteSample16(destination + 2 * i, static_cast<int16_t>(std::clamp(sum, -32768, 32767)));
  };
#ifdef __SSE2__
  for (; k + 8 <= count; k += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + 2 * k));
    const __m128i saturated = _mm_adds_epi16(a, b);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(saturated, _mm_add_epi16(a, b))) != 0xFFFF) {
      for (size_t i = k; i < k + 8; ++i) scalar(i);
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * k), saturated);
  }
#endif
  for (; k < count; ++k) scalar(k);
}

// Runs noted by several additions, in order and joined where they touch.
void SortClampRuns(std::vector<TClampRun>& runs) {
  std::sort(runs.begin(), runs.end(), [](const TClampRun& a, const TClampRun& b) { return a.First < b.First; });
  size_t kept = 0;
  for (const TClampRun& run : runs) {
    if (kept > 0 && runs[kept - 1].End >= run.First)
      runs[kept - 1].End = std::max(runs[kept - 1].End, run.End);
    else
      runs[kept++] = run;
  }
  runs.resize(kept);
}

// Mixes pieces of the track, asked for in rising order, from the plan: each piece starts silent
// and every placement reaching into it is added, saturating, in frame then layer order, so that
// every sample gets the same additions in the same order as a mix of the whole track. Holds the
// sounds of the placements still sounding. One per thread.
class TPieceMixer {
public:
  TPieceMixer(const TExportPlan& plan, TSoundCache& cache, TShapedSounds& shaped)
      : Plan(plan), Cache(cache), Shaped(shaped) {}
  // A mixer whose first piece begins at byte `from`: it looks only at the placements that start
  // late enough to reach it, so that starting far into a long track costs no more than at its start.
  TPieceMixer(const TExportPlan& plan, TSoundCache& cache, TShapedSounds& shaped, uint64_t from)
      : Plan(plan), Cache(cache), Shaped(shaped) {
    const uint64_t earliest = from > plan.LongestBytes ? from - plan.LongestBytes : 0;
    Next = static_cast<size_t>(
        std::partition_point(plan.ByOffset.begin(), plan.ByOffset.end(),
                             [&](uint32_t i) { return plan.Placements[i].Offset < earliest; }) -
        plan.ByOffset.begin());
  }

  // With clamps, the saturated stretches of the piece are noted there too (see TTrackWatch).
  void Mix(uint64_t begin, uint64_t end, uint8_t* out, std::vector<TClampRun>* clamps = nullptr) {
    std::memset(out, 0, end - begin);
    if (clamps) clamps->clear();
    std::erase_if(Active, [&](const TActive& active) {
      const TPlacement& p = Plan.Placements[active.Placement];
      return p.Offset + p.Bytes <= begin;
    });
    for (; Next < Plan.ByOffset.size() && Plan.Placements[Plan.ByOffset[Next]].Offset < end; ++Next) {
      const uint32_t index = Plan.ByOffset[Next];
      const TPlacement& p = Plan.Placements[index];
      if (p.Offset + p.Bytes <= begin) continue;  // wholly within pieces another thread mixed
      const auto at = std::upper_bound(Active.begin(), Active.end(), index,
                                       [](uint32_t i, const TActive& active) { return i < active.Placement; });
      TActive active{index, SoundOf(p), nullptr};
      if (p.Shape != Unshaped) active.Shaped = Shaped.Get(p.Shape, *active.Sound);
      Active.insert(at, std::move(active));
    }
    for (const TActive& active : Active) {
      const TPlacement& p = Plan.Placements[active.Placement];
      const uint64_t low = std::max(begin, p.Offset);
      const uint64_t high = std::min(end, p.Offset + p.Bytes);
      if (low >= high) continue;
      const TMemoryStream& samples = active.Sound->Samples;
      const TCell& cell = *p.Cell;
      if (clamps) {
        AddWatched(active, p, low, high, out + (low - begin), *clamps);
        continue;
      }
      if (active.Shaped)
        AddSamplesSaturating(out + (low - begin), active.Shaped->data() + (low - p.Offset), (high - low) / 2);
      else if (p.Shape != Unshaped)
        AddEnvelopedRange(samples.Bytes.data(), samples.Size(), low - p.Offset, high - p.Offset, out + (low - begin),
                          cell.Volume, cell.Pan, cell.VolumeOn != 0, cell.PanOn != 0);
      else
        AddSamplesSaturating(out + (low - begin), samples.Bytes.data() + (low - p.Offset), (high - low) / 2);
    }
    if (clamps) SortClampRuns(*clamps);
  }

private:
  struct TActive {
    uint32_t Placement;
    std::shared_ptr<const TCachedSound> Sound;
    TShapedSounds::TShaped Shaped;  // null: shaped as it is added, or not shaped
  };

  // One placement's bytes low..high - 1 added as Mix adds them, noting where they saturate. A sound
  // shaped as it is added is shaped into a scratch first: the shaped samples are the same, and so
  // is their saturating sum.
  void AddWatched(const TActive& active, const TPlacement& p, uint64_t low, uint64_t high, uint8_t* out,
                  std::vector<TClampRun>& clamps) {
    const TMemoryStream& samples = active.Sound->Samples;
    const uint8_t* source = samples.Bytes.data() + (low - p.Offset);
    if (active.Shaped) {
      source = active.Shaped->data() + (low - p.Offset);
    } else if (p.Shape != Unshaped) {
      Scratch.resize(high - low);
      const TCell& cell = *p.Cell;
      ApplyEnvelopesToRange(samples.Bytes.data(), samples.Size(), low - p.Offset, high - p.Offset, Scratch.data(),
                            cell.Volume, cell.Pan, cell.VolumeOn != 0, cell.PanOn != 0);
      source = Scratch.data();
    }
    AddSamplesNotingClamps(out, source, (high - low) / 2, low / 2, clamps);
  }

  std::shared_ptr<const TCachedSound> SoundOf(const TPlacement& placement) {
    const TPlannedSound& planned = Plan.Sounds[placement.Sound];
    std::shared_ptr<const TCachedSound> sound = planned.Loaded.lock();
    if (!sound) sound = Cache.Get(planned.FileName);
    // The file's length was fixed in the header already: a file that changed cannot be mixed.
    if (!sound || sound->Samples.Size() != planned.Bytes)
      throw TUserError("The sound file " + planned.FileName +
                       " changed while the sound track was being exported; export again.");
    return sound;
  }

  const TExportPlan& Plan;
  TSoundCache& Cache;
  TShapedSounds& Shaped;
  size_t Next = 0;                 // into Plan.ByOffset
  std::vector<TActive> Active;     // by placement: the order of the additions
  std::vector<uint8_t> Scratch;    // a sound shaped as it is added, when watched
};

// Receives the mixed pieces in order, with the saturated stretches in each when they are watched.
using TPieceSink = std::function<bool(const uint8_t* data, size_t size, std::span<const TClampRun> clamps)>;

bool MixOnThisThread(const TExportPlan& plan, TSoundCache& cache, TShapedSounds& shaped, size_t pieceBytes,
                     bool watched, const TPieceSink& sink) {
  TPieceMixer mixer(plan, cache, shaped);
  std::vector<uint8_t> piece(pieceBytes);
  std::vector<TClampRun> clamps;
  for (uint64_t begin = 0; begin < plan.DataBytes; begin += pieceBytes) {
    const uint64_t end = std::min<uint64_t>(begin + pieceBytes, plan.DataBytes);
    mixer.Mix(begin, end, piece.data(), watched ? &clamps : nullptr);
    if (!sink(piece.data(), end - begin, clamps)) return false;
  }
  return true;
}

// Pieces mixed by worker threads into a ring of buffers, handed to the sink in order on the
// calling thread, which writes while the workers mix ahead. Each worker takes the next piece not
// yet taken, once the piece that last used its buffer has been written. Stopping (a cancel, an
// error, the end) joins the workers before anything they use goes away.
class TMixPipeline {
public:
  TMixPipeline(const TExportPlan& plan, TSoundCache& cache, TShapedSounds& shaped, size_t pieceBytes, int threads,
               bool watched)
      : Plan(plan), Cache(cache), Shaped(shaped), PieceBytes(pieceBytes),
        Pieces(static_cast<int64_t>((plan.DataBytes + pieceBytes - 1) / pieceBytes)),
        Buffers(static_cast<size_t>(2 * threads + 2), std::vector<uint8_t>(pieceBytes)),
        Clamps(Buffers.size()), Watched(watched), Holds(Buffers.size(), -1) {
    for (int i = 0; i < threads; ++i) {
      try {
        Workers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads than asked for; the calling thread mixes when none started
      }
    }
  }

  ~TMixPipeline() {
    {
      std::lock_guard<std::mutex> guard(Lock);
      Stop = true;
    }
    Changed.notify_all();
    for (std::thread& worker : Workers) worker.join();
  }

  bool Run(const TPieceSink& sink) {
    if (Workers.empty()) return MixOnThisThread(Plan, Cache, Shaped, PieceBytes, Watched, sink);
    for (int64_t piece = 0; piece < Pieces; ++piece) {
      const size_t slot = static_cast<size_t>(piece) % Buffers.size();
      {
        std::unique_lock<std::mutex> lock(Lock);
        Changed.wait(lock, [&] { return Failure || Holds[slot] == piece; });
        if (Holds[slot] != piece) std::rethrow_exception(Failure);
      }
      const uint64_t begin = static_cast<uint64_t>(piece) * PieceBytes;
      const uint64_t end = std::min<uint64_t>(begin + PieceBytes, Plan.DataBytes);
      if (!sink(Buffers[slot].data(), end - begin, Clamps[slot])) return false;
      {
        std::lock_guard<std::mutex> guard(Lock);
        Holds[slot] = -1;
        Written = piece + 1;
      }
      Changed.notify_all();
    }
    return true;
  }

private:
  void Work() {
    TPieceMixer mixer(Plan, Cache, Shaped);
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      const int64_t piece = NextPiece;
      if (Stop || piece >= Pieces) return;
      ++NextPiece;
      const size_t slot = static_cast<size_t>(piece) % Buffers.size();
      Changed.wait(lock, [&] { return Stop || piece - Written < static_cast<int64_t>(Buffers.size()); });
      if (Stop) return;
      lock.unlock();
      const uint64_t begin = static_cast<uint64_t>(piece) * PieceBytes;
      const uint64_t end = std::min<uint64_t>(begin + PieceBytes, Plan.DataBytes);
      std::exception_ptr failure;
      try {
        mixer.Mix(begin, end, Buffers[slot].data(), Watched ? &Clamps[slot] : nullptr);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        if (!Failure) Failure = failure;
        Stop = true;
      } else {
        Holds[slot] = piece;
      }
      Changed.notify_all();
    }
  }

  const TExportPlan& Plan;
  TSoundCache& Cache;
  TShapedSounds& Shaped;
  const size_t PieceBytes;
  const int64_t Pieces;
  std::vector<std::vector<uint8_t>> Buffers;
  std::vector<std::vector<TClampRun>> Clamps;  // by buffer: its piece's saturated stretches
  const bool Watched;
  std::vector<int64_t> Holds;  // the piece ready in each buffer, -1 for none

  std::mutex Lock;
  std::condition_variable Changed;
  int64_t NextPiece = 0;
  int64_t Written = 0;  // pieces handed to the sink
  bool Stop = false;
  std::exception_ptr Failure;
  std::vector<std::thread> Workers;
};

// Mixing threads beside the writing one. With two cores or more, two mixers keep both busy while
// the writer waits in the kernel; more would only wait for the disk. A short track is done before
// threads would have started.
int MixThreadsFor(const TExportTuning& tuning, uint64_t pieces) {
  if (tuning.MixThreads >= 0) return tuning.MixThreads;
  if (pieces < 4 || std::thread::hardware_concurrency() < 2) return 0;
  return 2;
}

// Mixes a planned track into sink, in pieces of the tuning's size, on as many threads as pay.
bool MixPlanned(const TExportPlan& plan, TSoundCache& cache, const TExportTuning& tuning, bool watched,
                const TPieceSink& sink) {
  if (plan.DataBytes == 0) return true;
  const size_t pieceBytes = std::max<size_t>(4, tuning.ChunkBytes / 4 * 4);
  const int threads = MixThreadsFor(tuning, (plan.DataBytes + pieceBytes - 1) / pieceBytes);
  TShapedSounds shaped(plan, tuning.ShapedBytes);
  if (threads > 0) return TMixPipeline(plan, cache, shaped, pieceBytes, threads, watched).Run(sink);
  return MixOnThisThread(plan, cache, shaped, pieceBytes, watched, sink);
}

std::vector<TPlacedSound> PlacedSoundsOf(const TExportPlan& plan) {
  std::vector<TPlacedSound> placed;
  placed.reserve(plan.Placements.size());
  for (const TPlacement& p : plan.Placements)
    placed.push_back({p.Frame, p.Layer, p.Cell->Key, p.Offset, p.Offset + p.Bytes});
  return placed;
}

// A sink that hands each piece to the watch, when there is one, before `then` takes it.
TPieceSink Watching(TTrackWatch* watch, std::function<bool(const uint8_t*, size_t)> then) {
  return [watch, then = std::move(then)](const uint8_t* data, size_t size, std::span<const TClampRun> clamps) {
    if (watch) watch->Mixed(data, size, clamps);
    return then(data, size);
  };
}

struct TCancelled {};

// The timeline a list of start cells gives, cells at frameCount or beyond left out.
TTimeline TimelineOfStarts(const std::vector<THotkey>& hotkeys, int32_t frameCount,
                           std::span<const TStartCell> starts) {
  TTimeline timeline{hotkeys, std::max(frameCount, 0), {}};
  for (const TStartCell& start : starts) {
    assert(timeline.Starts.empty() || timeline.Starts.back().Frame <= start.Frame);
    if (start.Frame >= 0 && start.Frame < timeline.FrameCount && start.Cell.Key != 0)
      timeline.Starts.push_back({start.Frame, start.Layer, &start.Cell});
  }
  return timeline;
}

// The sink with the clip sound mixed under each piece on its way; the sink itself without one.
TPieceSink UnderClipSound(const TPieceSink& sink, const TClipSoundMix* clip, TFrameRate rate,
                          std::vector<uint8_t>& scratch) {
  if (!clip || !clip->Sound || clip->Sound->Frames() == 0) return sink;
  auto done = std::make_shared<uint64_t>(0);
  return [sink, clip = *clip, rate, &scratch, done](const uint8_t* data, size_t size, std::span<const TClampRun> clamps) {
    scratch.assign(data, data + size);
    MixClipSoundUnder(clip, rate, *done, scratch.data(), size);
    *done += size;
    return sink(scratch.data(), size, clamps);
  };
}

bool ExportTimeline(const TTimeline& timeline, std::string_view fpsText, const std::string& fileName,
                    const TExportProgress& progress, TSoundCache* sounds, const TExportTuning& tuning,
                    TTrackWatch* watch, const TClipSoundMix* clipSound = nullptr) {
  const TFrameRate rate = StrToFrameRate(fpsText);
  std::optional<TSoundCache> privateSounds;
  TSoundCache& cache = sounds ? *sounds : privateSounds.emplace();
  TExportPlan plan;
  if (!PlanExport(timeline, rate, cache, progress, plan)) return false;
  if (watch) watch->Planned(PlacedSoundsOf(plan), rate);

  const int64_t total = static_cast<int64_t>(HeaderBytes + plan.DataBytes);
  if (progress && !progress(0, total)) return false;
  try {
    WriteFileReplacing(fileName, [&](const TByteSink& write) {
      const auto header = HeaderOf(static_cast<uint32_t>(plan.DataBytes));
      write(header.data(), header.size());
      int64_t done = HeaderBytes;
      // The clip sound goes under each piece before the watch (the loudness report) sees it.
      std::vector<uint8_t> scratch;
      const TPieceSink sink = UnderClipSound(Watching(watch,
                                                      [&](const uint8_t* data, size_t size) {
                                                        write(data, size);
                                                        done += static_cast<int64_t>(size);
                                                        return !progress || progress(done, total);
                                                      }),
                                             clipSound, rate, scratch);
      bool finished = true;
      if (plan.DataBytes == 0)
        finished = !progress || progress(done, total);
      else
        finished = MixPlanned(plan, cache, tuning, watch != nullptr, sink);
      if (!finished) throw TCancelled{};
    });
  } catch (const TCancelled&) {
    return false;
  }
  return true;
}

} // namespace

std::array<uint8_t, 46> WavFileHeader(uint32_t dataBytes) { return HeaderOf(dataBytes); }

bool ExportWav(const TProject& project, std::string_view fpsText, const std::string& fileName,
               const TExportProgress& progress, TSoundCache* sounds, const TExportTuning& tuning,
               TTrackWatch* watch) {
  TTimeline timeline{project.Hotkeys, project.FrameCount(), {}};
  for (int32_t f = 0; f < project.FrameCount(); ++f) {
    const TFrameRow& row = project.Frames[static_cast<size_t>(f)];
    for (int32_t layer = 0; layer < LayerCount; ++layer)
      if (row[static_cast<size_t>(layer)].Key != 0) timeline.Starts.push_back({f, layer, &row[static_cast<size_t>(layer)]});
  }
  return ExportTimeline(timeline, fpsText, fileName, progress, sounds, tuning, watch);
}

bool ExportWav(const std::vector<THotkey>& hotkeys, int32_t frameCount, std::span<const TStartCell> starts,
               std::string_view fpsText, const std::string& fileName, const TExportProgress& progress,
               TSoundCache* sounds, const TExportTuning& tuning, TTrackWatch* watch, const TClipSoundMix* clipSound) {
  return ExportTimeline(TimelineOfStarts(hotkeys, frameCount, starts), fpsText, fileName, progress, sounds, tuning,
                        watch, clipSound);
}

// What a planned track keeps until it is mixed.
struct TTrackMix::TPlanned {
  TPlanned(const std::vector<THotkey>& hotkeys, int32_t frameCount, std::span<const TStartCell> starts)
      : Timeline(TimelineOfStarts(hotkeys, frameCount, starts)) {}
  TTimeline Timeline;
  std::optional<TSoundCache> PrivateSounds;
  TSoundCache* Cache = nullptr;
  TExportPlan Plan;
  TFrameRate Rate;
  // Reading from any byte on (playback): the shaped sounds and the mixer of the current reading.
  std::optional<TShapedSounds> ReadShapes;
  std::optional<TPieceMixer> Reader;
  uint64_t ReadAt = 0;
};

TTrackMix::TTrackMix(const TExportTuning& tuning) : Tuning(tuning) {}

TTrackMix::~TTrackMix() = default;

bool TTrackMix::Plan(const std::vector<THotkey>& hotkeys, int32_t frameCount, std::span<const TStartCell> starts,
                     std::string_view fpsText, const TExportProgress& progress, TSoundCache* sounds) {
  return Plan(hotkeys, frameCount, starts, StrToFrameRate(fpsText), {}, progress, sounds);
}

bool TTrackMix::Plan(const std::vector<THotkey>& hotkeys, int32_t frameCount, std::span<const TStartCell> starts,
                     TFrameRate rate, const TTrackHearing& hearing, const TExportProgress& progress,
                     TSoundCache* sounds) {
  assert(rate.Num > 0 && rate.Den > 0);
  Planned.reset();
  auto planned = std::make_unique<TPlanned>(hotkeys, frameCount, starts);
  planned->Cache = sounds ? sounds : &planned->PrivateSounds.emplace();
  planned->Rate = rate;
  if (!PlanExport(planned->Timeline, rate, *planned->Cache, progress, planned->Plan, hearing.OneAtATime))
    return false;
  Planned = std::move(planned);
  return true;
}

uint64_t TTrackMix::FrameByte(int32_t frame) const {
  const TFrameRate rate = Planned ? Planned->Rate : TFrameRate{};
  return FrameSample(frame, rate) * OutputFormat().nBlockAlign;
}

uint64_t TTrackMix::FrameSample(int32_t frame, TFrameRate rate) {
  if (frame <= 0) return 0;
  return static_cast<uint64_t>(SampleAtFrame(frame, EngineSampleRate, rate));
}

void TTrackMix::Seek(uint64_t byte) {
  assert(Planned && byte % 2 == 0);
  TPlanned& p = *Planned;
  if (!p.ReadShapes) p.ReadShapes.emplace(p.Plan, Tuning.ShapedBytes);
  p.Reader.emplace(p.Plan, *p.Cache, *p.ReadShapes, byte);
  p.ReadAt = byte;
}

void TTrackMix::Read(uint8_t* out, size_t bytes) {
  assert(Planned && Planned->Reader && bytes % 2 == 0);
  TPlanned& p = *Planned;
  const uint64_t begin = p.ReadAt;
  const uint64_t end = begin + bytes;
  const uint64_t mixedEnd = std::clamp(p.Plan.DataBytes, begin, end);
  if (mixedEnd > begin) p.Reader->Mix(begin, mixedEnd, out);
  std::memset(out + (mixedEnd - begin), 0, end - mixedEnd);
  if (ClipSound) MixClipSoundUnder(*ClipSound, p.Rate, begin, out, bytes);
  p.ReadAt = end;
}

void TTrackMix::SetClipSound(const TClipSoundMix& clipSound) {
  ClipSound = clipSound.Sound ? std::make_shared<const TClipSoundMix>(clipSound) : nullptr;
}

uint64_t TTrackMix::Bytes() const { return Planned ? Planned->Plan.DataBytes : 0; }

bool TTrackMix::Mix(const TTrackSink& sink) {
  assert(Planned);
  std::vector<uint8_t> scratch;
  return MixPlanned(Planned->Plan, *Planned->Cache, Tuning, false,
                    UnderClipSound(Watching(nullptr, sink), ClipSound.get(), Planned->Rate, scratch));
}

bool TTrackMix::Mix(const TTrackSink& sink, TTrackWatch& watch) {
  assert(Planned);
  watch.Planned(PlacedSoundsOf(Planned->Plan), Planned->Rate);
  std::vector<uint8_t> scratch;
  return MixPlanned(Planned->Plan, *Planned->Cache, Tuning, true,
                    UnderClipSound(Watching(&watch, sink), ClipSound.get(), Planned->Rate, scratch));
}

std::vector<TPlacedSound> TTrackMix::PlacedSounds() const {
  return Planned ? PlacedSoundsOf(Planned->Plan) : std::vector<TPlacedSound>{};
}

} // namespace korvane
