// The mixer of voices: lock-free hand-off of started voices and their exact summing per period.
#include "player/VoiceMixer.h"

#include <algorithm>
#include <chrono>

namespace korvane {

namespace {

// Frames summed per pass; a longer Render call is done in several passes.
constexpr size_t ChunkFrames = 1024;

int16_t Saturate(int32_t sum) {
  return static_cast<int16_t>(std::clamp<int32_t>(sum, -32768, 32767));
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

TVoiceMixer::TVoiceMixer() : Sum(ChunkFrames * MixerChannels) {}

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
  std::shared_ptr<TVoiceState> state = voice->State;
  LiveVoices.fetch_add(1, std::memory_order_acq_rel);
  TVoice* node = voice.release();
  Push(node, node);
  return state;
}

void TVoiceMixer::StartTogether(std::vector<std::unique_ptr<TVoice>> voices) noexcept {
  if (voices.empty()) return;
  LiveVoices.fetch_add(static_cast<int32_t>(voices.size()), std::memory_order_acq_rel);
  TVoice* first = nullptr;
  TVoice* last = nullptr;
  for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
    TVoice* node = it->release();
    node->Next = first;
    first = node;
    if (!last) last = node;
  }
  Push(first, last);
}

// Links the chain first..last in front of the pending list with one exchange.
void TVoiceMixer::Push(TVoice* first, TVoice* last) noexcept {
  last->Next = Pending.load(std::memory_order_relaxed);
  while (!Pending.compare_exchange_weak(last->Next, first, std::memory_order_release,
                                        std::memory_order_relaxed)) {
  }
}

void TVoiceMixer::TakePending() noexcept {
  // The whole list is taken at once, so a node is never popped while another thread reads it.
  TVoice* taken = Pending.exchange(nullptr, std::memory_order_acquire);
  while (taken) {
    TVoice* next = taken->Next;
    taken->Next = Active;
    Active = taken;
    taken = next;
  }
}

void TVoiceMixer::Retire(TVoice* voice) noexcept {
  voice->State->Finished.store(true, std::memory_order_release);
  delete voice;
}

void TVoiceMixer::Render(int16_t* out, size_t frameCount) noexcept {
  TakePending();
  while (frameCount > 0) {
    size_t n = std::min(frameCount, ChunkFrames);
    MixChunk(out, n);
    out += n * MixerChannels;
    frameCount -= n;
  }
}

void TVoiceMixer::MixChunk(int16_t* out, size_t frameCount) noexcept {
  std::fill_n(Sum.begin(), frameCount * MixerChannels, 0);
  const uint64_t chunkStart = RenderedFrames.load(std::memory_order_relaxed);
  TVoice** link = &Active;
  while (TVoice* voice = *link) {
    // A voice whose start has passed begins at the chunk's first frame.
    uint64_t lead = voice->StartFrame > chunkStart ? voice->StartFrame - chunkStart : 0;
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
    if (voice->Position >= voice->FrameCount()) {
      *link = voice->Next;
      Retire(voice);
      LiveVoices.fetch_sub(1, std::memory_order_acq_rel);
    } else {
      link = &voice->Next;
    }
  }
  for (size_t i = 0; i < frameCount * MixerChannels; ++i) out[i] = Saturate(Sum[i]);
  RenderedFrames.store(chunkStart + frameCount, std::memory_order_release);
}

} // namespace korvane
