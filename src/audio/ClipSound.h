// TClipSound: the clip's own sound in the engine format, on the clip's time line, and its mixing under a track.
#pragma once

#include "audio/Export.h"
#include "model/Numbers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// The loudest and the quietest sample (of both channels) of a block of ClipSoundPeakFrames frames.
struct TClipSoundPeak {
  int16_t Low = 0;
  int16_t High = 0;
};
constexpr uint32_t ClipSoundPeakFrames = 256;

// The sound stream of a clip, decoded once, resampled to 16-bit stereo 44100 Hz and laid out so
// that sample frame k sounds k / 44100 s after the clip's frame 0 is shown (silence where the
// stream starts late or leaves a gap, what comes before frame 0 left out). A two-hour sound takes
// 1.3 GB in that format: it is written into a temporary file of its own (unnamed, gone with the
// process) and mapped, so that memory holds only the pages being read, which the system may drop
// again; playback, the lane and the exports read it at any place without decoding again, which
// seeking in a compressed stream cannot do to the sample. Peaks of every block are kept in memory
// for the lane. Immutable once made: any thread may read it.
class TClipSound {
public:
  ~TClipSound();
  TClipSound(const TClipSound&) = delete;
  TClipSound& operator=(const TClipSound&) = delete;

  // Decodes the sound of the clip at clipPath, whose frames run at clipRate, reporting progress as
  // the export does (done of total thousandths of a second of the stream); null when the clip
  // holds no sound, or when progress answered false (then cancelled is set). Sound beyond the end
  // of the clip's clipFrames frames (and a second more) is left out, so that a damaged timestamp
  // far ahead cannot fill the disk with silence. Throws TUserError naming the clip when its sound
  // cannot be decoded or written out.
  static std::shared_ptr<const TClipSound> Decode(const std::string& clipPath, TFrameRate clipRate, int32_t clipFrames,
                                                  const TExportProgress& progress = {}, bool* cancelled = nullptr);
  // Whether the clip names a sound stream at all, from its header (quick); Decode may still find none.
  static bool ClipHasSound(const std::string& clipPath);
  // A sound from interleaved stereo samples already in the engine format (tests, benchmarks).
  static std::shared_ptr<const TClipSound> FromSamples(std::span<const int16_t> samples, TFrameRate clipRate);

  uint64_t Frames() const { return FrameCount; }
  // Interleaved left and right, FrameCount frames.
  const int16_t* Samples() const { return Map; }
  TFrameRate ClipRate() const { return Rate; }
  const std::vector<TClipSoundPeak>& Peaks() const { return BlockPeaks; }

  // The frame of this sound heard at sample frame `sample` of a track timed at trackRate: the
  // same frame when the track runs at the clip's rate; otherwise the sound is stretched with the
  // pictures, which such a track shows at its own rate.
  uint64_t FrameAt(uint64_t sample, TFrameRate trackRate) const;

private:
  TClipSound() = default;
  class TWriter;
  int File = -1;
  const int16_t* Map = nullptr;
  uint64_t FrameCount = 0;
  TFrameRate Rate;
  std::vector<TClipSoundPeak> BlockPeaks;
};

// What to do with the clip's sound in an export.
enum class TClipSoundUse { Keep, Mix, Drop };

// The clip sound as an export or playback mixes it: the sound (null: none) at a gain (a factor).
struct TClipSoundMix {
  std::shared_ptr<const TClipSound> Sound;
  double Gain = 1.0;
};

// The gain factor of a gain in decibels (0 dB is exactly 1).
double ClipSoundGainFactor(double decibels);

// Adds the clip sound, times its gain, under `size` bytes of a track timed at trackRate whose first
// byte is the track's byte firstByte (even): each 16-bit sample becomes the saturated sum of the
// track's and the clip sound's rounded, ties to even. A lone byte at the end is left as it is.
void MixClipSoundUnder(const TClipSoundMix& clip, TFrameRate trackRate, uint64_t firstByte, uint8_t* bytes,
                       size_t size);

// The clip sound alone laid out as a track of `size` bytes from firstByte, for a second sound
// stream beside the track: what MixClipSoundUnder would add to silence at gain 1.
void ClipSoundAsTrack(const TClipSound& sound, TFrameRate trackRate, uint64_t firstByte, uint8_t* bytes, size_t size);

} // namespace korvane
