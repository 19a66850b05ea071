// The one-at-a-time player of the hotkey list, the playback mode choice, and voices from engine-format buffers.
#pragma once

#include "audio/MemoryStream.h"
#include "audio/SoundCache.h"
#include "player/SoundOutput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

// Item indexes of the "Playback" choice.
constexpr int32_t PlaybackNoMix = 0;
constexpr int32_t PlaybackMix = 1;
constexpr int32_t PlaybackMixEffects = 2;

// The samples of an engine-format buffer as the voice they make: its bytes read as little-endian
// 16-bit stereo; a trailing partial frame is dropped.
std::vector<int16_t> VoiceSamples(const TMemoryStream& buffer);

// The player of the hotkey list's double-click: it starts a file's sound at once, plays nothing
// (and says nothing) for a file it cannot play, and refuses a new sound while the one it started
// is still sounding. Its sounds are mixed with every other voice of the sink; files come through
// the sound cache, so a file played before is neither read nor converted again while it is
// unchanged. Used on the user-interface thread.
class TSingleSoundPlayer {
public:
  TSingleSoundPlayer(IVoiceSink& sink, TSoundCache& sounds) : Sink(sink), Sounds(sounds) {}
  // True when the sound was started.
  bool Play(const std::string& fileName);
  bool IsSounding() const;

private:
  IVoiceSink& Sink;
  TSoundCache& Sounds;
  std::shared_ptr<TVoiceState> Current;
};

} // namespace korvane
