// TPlaybackEngine: playback that is the export, heard: the track streamed live from any frame, scrub slices and single sounds.
#pragma once

#include "audio/ClipSound.h"
#include "audio/TrackSnapshot.h"
#include "model/Numbers.h"
#include "player/PlaybackDevice.h"
#include "transport/PlaybackClock.h"
#include "transport/TrackHearing.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvane {

class TSoundCache;

// Where and how playback starts.
struct TPlaybackStart {
  int32_t Frame = 0;       // the first frame heard and shown
  int32_t FirstFrame = 0;  // the frames played: a loop goes back to FirstFrame after LastFrame
  int32_t LastFrame = 0;
  bool Loop = false;
  TFrameRate Rate;         // the playback clock: frame k at k / Rate seconds
};

// What the device is playing now, as the picture must show it.
struct TPlaybackPosition {
  int32_t Frame = 0;       // the frame at the time the device plays now
  bool Sounding = false;   // the stream's first sample has reached the device
  bool Ended = false;      // the stream has played to its end (never with a loop)
};

// The scrub slice of a track: 1/fps of the track from a frame's first sample, faded in and out
// over FadeFrames so that it does not click.
constexpr int32_t ScrubFadeFrames = 220;  // 5 ms at 44100 Hz, rounded to even

// Fades the first and last `fade` frames of interleaved stereo samples linearly, in place.
void FadeEnds(std::vector<int16_t>& samples, int32_t fade);

// Playback on the sound's clock. A worker mixes the track ahead through the export's own mixing
// (TTrackMix), from the snapshot given by SetTrack, into a ring the device's mixer plays; the
// picture asks Position for the frame the device is playing. The worker also mixes scrub slices
// and single sounds and hands them to the device as voices. Errors of the worker (a sound that
// cannot be loaded) stop the stream and wait in TakeError. Every member is called on one thread
// (the user-interface thread); the worker is the engine's own.
class TPlaybackEngine {
public:
  // Frames the worker keeps mixed ahead of the device: about 93 ms, so that an edit is heard soon.
  static constexpr size_t AheadFrames = 4096;

  TPlaybackEngine(IPlaybackDevice& device, TSoundCache& sounds);
  ~TPlaybackEngine();
  TPlaybackEngine(const TPlaybackEngine&) = delete;
  TPlaybackEngine& operator=(const TPlaybackEngine&) = delete;

  // The track as playback hears it; while playing, what is not yet mixed is mixed from it.
  void SetTrack(std::shared_ptr<const TTrackSnapshot> track, const THearing& hearing);
  // The clip's own sound heard under the track, sample for sample on the stream's clock (and in
  // scrub slices); without a Sound, none. While playing, what is not yet mixed has it.
  void SetClipSound(const TClipSoundMix& clipSound);
  // Starts the stream at start.Frame (stopping one that plays); its first sample is the track's
  // sample of that frame at start.Rate, sounds already under way heard from where they are.
  void Start(const TPlaybackStart& start);
  void Stop();
  bool Playing() const { return IsPlaying; }
  // The frame the device is playing, with offsetFrames added to the device's own delay.
  TPlaybackPosition Position(int64_t offsetFrames = 0) const;
  // Frames the stream had nothing for since it began (a worker that fell behind).
  uint64_t MissedFrames() const;

  // Plays frame's slice of the track at the clip rate (from its FpsText): at most one slice per
  // slice length, the latest frame asked winning.
  void Scrub(int32_t frame);
  // Plays a sound alone, at once: the file as the export mixes one placement of it whose start
  // cell carries these envelopes and switches.
  void PlaySound(const std::string& fileName, const TCell& envelopes);

  // The worker's last error message, once; empty when there was none.
  std::string TakeError();
  // Waits until the worker has done everything asked so far (tests).
  void WaitUntilIdle();

private:
  struct TWorker;
  std::unique_ptr<TWorker> Work;
  bool IsPlaying = false;
};

} // namespace korvane
