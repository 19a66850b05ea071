// The mixer of voices behind the sound output: started sounds handed from the user-interface thread to the audio thread and summed there.
#pragma once

#include "model/Numbers.h"
#include "player/SampleRing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvane {

// Channels of every voice and of the output; their rate is EngineSampleRate.
constexpr int32_t MixerChannels = 2;

// What the starter of a sound may still see of it. Written by the audio thread, read by anyone.
struct TVoiceState {
  // Set once the voice has played its last frame (or was dropped with its mixer).
  std::atomic<bool> Finished{false};
  // steady_clock time, in nanoseconds since its epoch, when the voice's first frame was rendered; 0 before.
  std::atomic<int64_t> FirstRenderedNs{0};
  // The mixer frame (see TVoiceMixer::Clock) on which the voice's first frame was played; -1 before.
  std::atomic<int64_t> FirstFrame{-1};
};

// One started sound: its own interleaved 16-bit stereo samples at 44100 Hz and a play position.
// Owned by whoever holds it; the mixer takes it over in Start and deletes it when it has finished.
struct TVoice {
  std::vector<int16_t> Samples;
  size_t Position = 0;  // next sample frame to play
  uint64_t StartFrame = 0;  // mixer frame at which to begin; earlier values mean "as soon as possible"
  std::shared_ptr<TVoiceState> State;
  // A streamed voice (playback's track) plays this ring instead of Samples, until it ends.
  std::shared_ptr<TSampleRing> Stream;
  TVoice* Next = nullptr;

  size_t FrameCount() const { return Samples.size() / MixerChannels; }
};

// Where the device is in what it was handed: the frames handed over so far and, of those, the
// frames still waiting to be played. Handed - Queued is the frame the listener hears now.
struct TDevicePosition {
  uint64_t Handed = 0;
  uint64_t Queued = 0;
};

// Sums any number of voices into 16-bit stereo periods, each output sample saturated once to
// -32768..32767. Start may be called from any thread and never waits (a lock-free hand-off);
// Render is called by one thread at a time (the audio thread) and neither locks nor waits. A voice
// is deleted, its samples freed, in the Render call that plays its last frame.
class TVoiceMixer {
public:
  TVoiceMixer();
  ~TVoiceMixer();
  TVoiceMixer(const TVoiceMixer&) = delete;
  TVoiceMixer& operator=(const TVoiceMixer&) = delete;

  // Hands the voice over; it begins at its StartFrame or, when that has passed, with the next
  // rendered frame. Returns the voice's state (made here when the voice has none).
  std::shared_ptr<TVoiceState> Start(std::unique_ptr<TVoice> voice);

  // Writes frameCount interleaved stereo frames into out and advances the mixer's clock.
  void Render(int16_t* out, size_t frameCount) noexcept;

  // Voices started and not yet deleted (waiting or sounding).
  int32_t LiveVoiceCount() const { return LiveVoices.load(std::memory_order_acquire); }
  // Frames rendered so far: the mixer's clock. Any thread may read it.
  uint64_t Clock() const { return RenderedFrames.load(std::memory_order_acquire); }
  // Where the device is at steady_clock time nowNs, taking each Render call's frames as handed
  // to a device that plays them over the following period: what it last handed, less what of that
  // period has not yet had time to play. Any thread may ask.
  TDevicePosition PositionAt(int64_t nowNs) const;

private:
  void Push(TVoice* first, TVoice* last) noexcept;
  void TakePending() noexcept;
  void MixChunk(int16_t* out, size_t frameCount) noexcept;
  static void Retire(TVoice* voice) noexcept;
  static bool MixStream(TVoice& voice, uint64_t at, size_t frameCount, int32_t* sum) noexcept;

  std::atomic<TVoice*> Pending{nullptr};  // pushed by starters, taken whole by the renderer
  std::atomic<int32_t> LiveVoices{0};
  TVoice* Active = nullptr;  // the renderer's own list; order is irrelevant, sums are exact
  std::atomic<uint64_t> RenderedFrames{0};  // written by the renderer only
  // The end of the last Render call, written by the renderer under a sequence count (odd while
  // it writes), so that readers see the three as one.
  std::atomic<uint32_t> RenderSequence{0};
  std::atomic<uint64_t> LastRenderEnd{0};
  std::atomic<uint64_t> LastRenderFrames{0};
  std::atomic<int64_t> LastRenderNs{0};
  std::vector<int32_t> Sum;  // one chunk of summed samples, sized once
};

} // namespace korvane
