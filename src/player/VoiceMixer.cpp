// The mixer of voices: lock-free hand-off of started voices and their exact summing per period.
#include "player/VoiceMixer.h"

#include <algorithm>
#include <chrono>

namespace korvane {

namespace {

// Frames summed per pass; a longer Render call is done in several passes.
constexpr size_t ChunkFrames = 1024;

// Clamps before narrowing, so a sum of 40000 becomes 32767 rather than wrapping round to a
// negative sample.
int16_t Saturate(int32_t sum) {
  return static_cast<int16_t>(std::clamp<int32_t>(sum, -32768, 32767));
}

// PositionAt subtracts these stamps from its caller's time, so both must be steady_clock
// nanoseconds since that clock's epoch.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

// Sum gets its full size here so that rendering never has to allocate; in return, MixChunk must
// not be given more than ChunkFrames frames.
TVoiceMixer::TVoiceMixer() : Sum(ChunkFrames * MixerChannels) {}

// Pending voices are taken in first, so that those never rendered are also finished and freed.
// Nothing may still be rendering or starting voices at this point.
TVoiceMixer::~TVoiceMixer() {
  TakePending();
  while (Active) {
    TVoice* next = Active->Next;
    Retire(Active);
    LiveVoices.fetch_sub(1, std::memory_order_acq_rel);
    Active = next;
  }
}

std::shared_ptr<TVoiceState> TVoiceMixer::Start(std::unique_ptr<TVoice> voice) {
  if (!voice->State) voice->State = std::make_shared<TVoiceState>();
  // Copied before Push, because the rendering thread may play and delete the voice as soon as it
  // is linked. The live count is raised before Push for the same reason: the matching decrement
  // can then never come first.
  std::shared_ptr<TVoiceState> state = voice->State;
  LiveVoices.fetch_add(1, std::memory_order_acq_rel);
  TVoice* node = voice.release();
  Push(node, node);
  return state;
}

// Links the chain first..last in front of the pending list with one exchange.
void TVoiceMixer::Push(TVoice* first, TVoice* last) noexcept {
  last->Next = Pending.load(std::memory_order_relaxed);
  // A failed exchange writes the current head into last->Next, so the loop needs no body. The
  // release order makes the voice's fields visible to TakePending's acquire.
  while (!Pending.compare_exchange_weak(last->Next, first, std::memory_order_release,
                                        std::memory_order_relaxed)) {
  }
}

void TVoiceMixer::TakePending() noexcept {
  // The whole list is taken at once, so a node is never popped while another thread reads it.
  TVoice* taken = Pending.exchange(nullptr, std::memory_order_acquire);
  while (taken) {
    TVoice* next = taken->Next;
    // Pending holds the newest voice first; moving nodes one by one to the front of Active turns a
    // batch back into the order it was pushed in.
    taken->Next = Active;
    Active = taken;
    taken = next;
  }
}

// Adds what the stream has for these frames; true once the stream has ended.
bool TVoiceMixer::MixStream(TVoice& voice, uint64_t at, size_t frameCount, int32_t* sum) noexcept {
  TSampleRing& ring = *voice.Stream;
  if (ring.Ended()) return true;
  const size_t taken = ring.AddInto(sum, frameCount);
  // Set only once, by the first pass that really got frames, so a stream that starts out empty is
  // dated from its first audible frame.
  if (taken > 0 && ring.FirstMixerFrame.load(std::memory_order_relaxed) < 0) {
    ring.FirstMixerFrame.store(static_cast<int64_t>(at), std::memory_order_release);
    voice.State->FirstFrame.store(static_cast<int64_t>(at), std::memory_order_release);
    voice.State->FirstRenderedNs.store(NowNs(), std::memory_order_release);
  }
  // Frames the stream had nothing for once it had begun: the picture must not run ahead of them.
  if (taken < frameCount && !ring.IsClosed() && ring.FirstMixerFrame.load(std::memory_order_relaxed) >= 0)
    ring.MissedFrames.fetch_add(frameCount - taken, std::memory_order_acq_rel);
  // Asked again after mixing, so a closed ring that was drained by this very pass is retired now
  // and not one pass later.
  return ring.Ended();
}

// Finished is set before the delete because State is reached through the voice. Callers read Next
// beforehand and lower LiveVoices themselves.
void TVoiceMixer::Retire(TVoice* voice) noexcept {
  voice->State->Finished.store(true, std::memory_order_release);
  delete voice;
}

void TVoiceMixer::Render(int16_t* out, size_t frameCount) noexcept {
  TakePending();
  const size_t total = frameCount;
  while (frameCount > 0) {
    size_t n = std::min(frameCount, ChunkFrames);
    MixChunk(out, n);
    out += n * MixerChannels;
    frameCount -= n;
  }
  // The sequence is odd while the three values below are being replaced and even once they belong
  // together, which lets PositionAt read a matching set without a lock.
  const uint32_t sequence = RenderSequence.load(std::memory_order_relaxed);
  RenderSequence.store(sequence + 1, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_release);
  LastRenderEnd.store(RenderedFrames.load(std::memory_order_relaxed), std::memory_order_relaxed);
  LastRenderFrames.store(total, std::memory_order_relaxed);
  LastRenderNs.store(NowNs(), std::memory_order_relaxed);
  RenderSequence.store(sequence + 2, std::memory_order_release);
}

TDevicePosition TVoiceMixer::PositionAt(int64_t nowNs) const {
  uint64_t end = 0, frames = 0;
  int64_t at = 0;
  for (;;) {
    const uint32_t before = RenderSequence.load(std::memory_order_acquire);
    end = LastRenderEnd.load(std::memory_order_relaxed);
    frames = LastRenderFrames.load(std::memory_order_relaxed);
    at = LastRenderNs.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // An odd or changed sequence means a render was storing its values meanwhile, so the read is
    // repeated.
    if ((before & 1) == 0 && before == RenderSequence.load(std::memory_order_relaxed)) break;
  }
  // A render may end after the caller took nowNs; the negative difference then counts as no time
  // passed.
  const int64_t elapsedNs = std::max<int64_t>(0, nowNs - at);
  // The cap of 2^40 ns, about 18 minutes, keeps the multiplication by the sample rate within 64
  // bits.
  const uint64_t played =
      static_cast<uint64_t>(std::min<int64_t>(elapsedNs, int64_t{1} << 40) * EngineSampleRate / 1000000000);
  // The queue is estimated from elapsed time: 5 ms after a 512-frame render, 220 frames at 44100
  // Hz have played and 292 remain. It stops at 0 when the next render is late.
  return {end, frames > played ? frames - played : 0};
}

void TVoiceMixer::MixChunk(int16_t* out, size_t frameCount) noexcept {
  std::fill_n(Sum.begin(), frameCount * MixerChannels, 0);
  const uint64_t chunkStart = RenderedFrames.load(std::memory_order_relaxed);
  // link points at whichever pointer leads to the current voice, so the head and later voices are
  // unlinked the same way.
  TVoice** link = &Active;
  while (TVoice* voice = *link) {
    // A voice whose start has passed begins at the chunk's first frame.
    uint64_t lead = voice->StartFrame > chunkStart ? voice->StartFrame - chunkStart : 0;
    if (voice->Stream) {
      if (lead < frameCount && MixStream(*voice, chunkStart + lead, frameCount - lead, Sum.data() + lead * MixerChannels)) {
        *link = voice->Next;
        Retire(voice);
        LiveVoices.fetch_sub(1, std::memory_order_acq_rel);
      } else {
        link = &voice->Next;
      }
      continue;
    }
    // A voice starting beyond this chunk waits untouched. With a chunk at 1024 and StartFrame
    // 1500, lead is 476, so 1024 frames leave room for 548.
    if (lead < frameCount) {
      if (voice->Position == 0 && voice->State->FirstFrame.load(std::memory_order_relaxed) < 0) {
        voice->State->FirstFrame.store(static_cast<int64_t>(chunkStart + lead), std::memory_order_release);
        voice->State->FirstRenderedNs.store(NowNs(), std::memory_order_release);
      }
      size_t count = std::min(frameCount - lead, voice->FrameCount() - voice->Position);
      const int16_t* from = voice->Samples.data() + voice->Position * MixerChannels;
      int32_t* to = Sum.data() + lead * MixerChannels;
      for (size_t i = 0; i < count * MixerChannels; ++i) to[i] += from[i];
      voice->Position += count;
    }
    // Also true at once for a voice without samples, which is retired on its first pass.
    if (voice->Position >= voice->FrameCount()) {
      *link = voice->Next;
      Retire(voice);
      LiveVoices.fetch_sub(1, std::memory_order_acq_rel);
    } else {
      link = &voice->Next;
    }
  }
  // Clamped only after every voice is added: 30000 + 10000 - 15000 gives the exact 25000, whatever
  // the order.
  for (size_t i = 0; i < frameCount * MixerChannels; ++i) out[i] = Saturate(Sum[i]);
  RenderedFrames.store(chunkStart + frameCount, std::memory_order_release);
}

} // namespace korvane
