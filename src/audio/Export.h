// The WAV export: renders every placement of the timeline into one 16-bit stereo 44100 Hz file.
#pragma once

#include "model/Project.h"
#include "model/Numbers.h"
#include "model/ProjectFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TSoundCache;
struct TClipSoundMix;

// Told how far the export has come; returns true to go on, false to cancel. Called on the thread
// that called ExportWav only. While the sounds are being loaded, before the file's length is known,
// total is 0 (a busy display suits). From then on done and total count the bytes of the file: done
// is 0 before the first piece is written, grows as each piece is written and reaches total when
// all of the file has been written; the file is put in place after that last call.
using TExportProgress = std::function<bool(int64_t done, int64_t total)>;

// How the export divides its work. The defaults suit real use; tests choose small pieces to put
// many borders between them.
struct TExportTuning {
  // Bytes of the track mixed and written at a time: a multiple of 4, large enough to write
  // efficiently, small enough to stay in the processor's cache.
  size_t ChunkBytes = 512 * 1024;
  // Threads that mix beside the calling thread, which writes: -1 for as many as pay on this
  // machine, 0 to mix on the calling thread.
  int MixThreads = -1;
  // Bytes of whole shaped sounds kept for the placements that share a sound and its envelopes; a
  // sound larger than half of this is shaped as each of its placements is added.
  size_t ShapedBytes = size_t{32} << 20;
};

// A stretch of the mixed track, in sample frames First..End - 1, where an addition saturated.
struct TClampRun {
  uint64_t First = 0;
  uint64_t End = 0;
  bool operator==(const TClampRun&) const = default;
};

// A placement as the plan laid it out: where it starts on the timeline and the bytes of the
// track its sound covers.
struct TPlacedSound {
  int32_t Frame = 0;
  int32_t Layer = 0;
  char Key = 0;
  uint64_t FirstByte = 0;
  uint64_t EndByte = 0;
};

// Looks on as a track is mixed (the loudness report): told the plan once, then every piece in
// order with the saturated stretches that lie in it, sorted and apart. Called on the thread that
// called the export, before each piece is written.
class TTrackWatch {
public:
  virtual ~TTrackWatch() = default;
  virtual void Planned(std::span<const TPlacedSound> placements, TFrameRate rate) = 0;
  virtual void Mixed(const uint8_t* data, size_t size, std::span<const TClampRun> clamps) = 0;
};

// The 46 bytes before the samples of a WAV file this program writes with dataBytes of samples.
std::array<uint8_t, 46> WavFileHeader(uint32_t dataBytes);

// Renders the project at the clip frame rate given by fpsText (the box's text, converted here) into
// fileName. Every layer is rendered, start cells only; where sounds overlap, each sample is the
// saturating sum of its sounds taken in frame then layer order. A sound missing on disk or a letter
// without a hotkey is skipped. Sounds come from `sounds` (a private cache when null). The track is
// mixed and written a piece at a time into a temporary file, which replaces fileName only when all
// of it was written: returns true then, and false when progress cancelled the export. A cancelled or
// failed export leaves fileName exactly as it was and no temporary file behind. Throws TUserError.
bool ExportWav(const TProject& project, std::string_view fpsText, const std::string& fileName,
               const TExportProgress& progress = {}, TSoundCache* sounds = nullptr,
               const TExportTuning& tuning = {}, TTrackWatch* watch = nullptr);

// The same export of a timeline of frameCount frames given by its start cells alone, in frame then
// layer order, as LoadProjectStartCells reads them (cells at frameCount or beyond are left out, as
// the rows beyond a clip's end are), with these hotkeys: what korvane-render uses, so that it never
// holds a frame table. Given a clip sound, it is mixed under the track (MixClipSoundUnder).
bool ExportWav(const std::vector<THotkey>& hotkeys, int32_t frameCount, std::span<const TStartCell> starts,
               std::string_view fpsText, const std::string& fileName, const TExportProgress& progress = {},
               TSoundCache* sounds = nullptr, const TExportTuning& tuning = {}, TTrackWatch* watch = nullptr,
               const TClipSoundMix* clipSound = nullptr);

// How playback hears a planned track beyond the export's own rules.
struct TTrackHearing {
  // One sound at a time: a placement starting while the sound kept before it still sounds is left
  // out, as the one-at-a-time player refuses it.
  bool OneAtATime = false;
};

// Receives a mixed track piece by piece, in order; false cancels.
using TTrackSink = std::function<bool(const uint8_t* data, size_t size)>;

// The export's track for a writer of another file than the WAV export's (the film): planned as
// ExportWav plans it, then mixed a piece at a time by the same mixing, so that the pieces are the
// bytes of the WAV file's data chunk. Used on one thread at a time (the mixing threads are its own).
class TTrackMix {
public:
  explicit TTrackMix(const TExportTuning& tuning = {});
  ~TTrackMix();
  TTrackMix(const TTrackMix&) = delete;
  TTrackMix& operator=(const TTrackMix&) = delete;

  // Plans the track of a timeline given by its start cells, as the second ExportWav does: reads
  // the rate, loads each sound once and lays out every placement, with the same refusals
  // (TUserError), before anything is mixed. progress is called with (0, 0) while the sounds load;
  // false from it cancels, and Plan returns false. hotkeys and starts must outlive this object.
  bool Plan(const std::vector<THotkey>& hotkeys, int32_t frameCount, std::span<const TStartCell> starts,
            std::string_view fpsText, const TExportProgress& progress = {}, TSoundCache* sounds = nullptr);
  // The same at an exact rate (playback at the playback box's rate), heard as `hearing` says.
  // Frame f begins at sample round(f x 44100 x Den / Num); at a whole rate the plan is the export's.
  bool Plan(const std::vector<THotkey>& hotkeys, int32_t frameCount, std::span<const TStartCell> starts,
            TFrameRate rate, const TTrackHearing& hearing, const TExportProgress& progress = {},
            TSoundCache* sounds = nullptr);
  // Bytes of the planned track (the WAV file's data chunk; not always whole sample frames).
  uint64_t Bytes() const;
  // Where frame `frame` begins in the planned track, in bytes (its sample frame times 4).
  uint64_t FrameByte(int32_t frame) const;
  // The first sample frame of video frame `frame` at `rate`, as the plan places a sound there.
  static uint64_t FrameSample(int32_t frame, TFrameRate rate);

  // Reading from any place (playback): Seek sets where the next Read begins (an even byte), and
  // each Read mixes the next `bytes` (even) of the track on the calling thread into out, silence
  // past its end. The bytes are the export's bytes at those places, bit for bit. Finding the
  // sounds under way at a place looks only at the placements near it. Throws TUserError when a
  // sound changed since Plan.
  void Seek(uint64_t byte);
  void Read(uint8_t* out, size_t bytes);
  // Mixes the planned track into sink on the calling thread, mixing ahead on threads of its own.
  // Returns false when the sink cancelled. Throws TUserError when a sound changed since Plan.
  bool Mix(const TTrackSink& sink);
  // The same, watched: `watch` sees the plan, then each piece with its saturated stretches.
  bool Mix(const TTrackSink& sink, TTrackWatch& watch);
  // The planned placements, in frame then layer order.
  std::vector<TPlacedSound> PlacedSounds() const;
  // The clip's sound mixed under the planned track by Read and Mix from now on (none: cleared);
  // a watch sees the pieces with it.
  void SetClipSound(const TClipSoundMix& clipSound);

private:
  struct TPlanned;
  TExportTuning Tuning;
  std::shared_ptr<const TClipSoundMix> ClipSound;
  std::unique_ptr<TPlanned> Planned;
};

} // namespace korvane
