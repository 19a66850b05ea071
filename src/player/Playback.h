// Playback of sounds: a frame's placements in the chosen mode, single files with or without effects, buffers, and the one-at-a-time player.
#pragma once

#include "audio/MemoryStream.h"
#include "audio/SoundCache.h"
#include "audio/Wave.h"
#include "model/Project.h"
#include "player/SoundOutput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

// Item indexes of the "Playback" choice; any other value plays nothing.
constexpr int32_t PlaybackNoMix = 0;
constexpr int32_t PlaybackMix = 1;
constexpr int32_t PlaybackMixEffects = 2;

// What playback reads from the user interface at every call, so that this module needs no toolkit.
// Called on the user-interface thread.
class IPlaybackHost {
public:
  virtual ~IPlaybackHost() = default;
  // Checked state of the "play" box of layer 0..9.
  virtual bool LayerPlayEnabled(int32_t layer) const = 0;
  // Item index of the "Playback" choice: 0 "No mix", 1 "Mix", 2 "Mix+effects".
  virtual int32_t PlaybackMode() const = 0;
};

// The samples of an engine-format buffer as the voice they make: its bytes read as little-endian
// 16-bit stereo; a trailing partial frame is dropped.
std::vector<int16_t> VoiceSamples(const TMemoryStream& buffer);

// The player of the "No mix" mode and of the hotkey list: it starts a file's sound at once, plays
// nothing (and says nothing) for a file it cannot play, and refuses a new sound while the one it
// started is still sounding. Its sounds are mixed with every other voice of the sink; files come
// through the sound cache. Used on the user-interface thread.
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

// Starts sounds and leaves them to play: every call returns as soon as the sound is handed to the
// sink, which owns its own copy of the samples until it has finished. Every file comes through the
// sound cache, so a file played before is neither read nor converted again while it is unchanged.
// Errors while loading a file are TUserError and reach the caller. Used on the user-interface thread.
class TSoundPlayback {
public:
  TSoundPlayback(IVoiceSink& sink, const IPlaybackHost& host, TSoundCache& sounds)
      : Sink(sink), Host(host), Sounds(sounds), Single(sink, sounds) {}

  // Starts the sounds of the placements that begin at frame, layer by layer, in the host's mode,
  // skipping layers whose "play" box is off, letters without a hotkey and missing files. A load
  // error stops at that layer and propagates. A frame outside the table starts nothing.
  void PlayFrameSounds(const TProject& project, int32_t frame);

  // Plays the file unchanged; a missing file plays nothing.
  void PlayWave(const std::string& fileName);
  // Plays the file with the switched-on envelopes applied; with both off, the same as PlayWave.
  void PlayWaveWithEffects(const std::string& fileName, const TEnvelope& volume, const TEnvelope& pan,
                           bool volumeOn, bool panOn);
  // Plays a copy of the buffer's sound, converted to the engine format when the record describes
  // another (TUserError when it cannot be); the buffer stays the caller's.
  void PlayBuffer(const TMemoryStream& buffer, const TWaveFormatEx& format);

  // The "No mix" player, shared with the hotkey list's double-click.
  TSingleSoundPlayer& SinglePlayer() { return Single; }

private:
  void Start(const TMemoryStream& buffer);

  IVoiceSink& Sink;
  const IPlaybackHost& Host;
  TSoundCache& Sounds;
  TSingleSoundPlayer Single;
};

} // namespace korvane
