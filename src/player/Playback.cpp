// Playback of sounds: starting a frame's placements, files, buffers, and the one-at-a-time player.
#include "player/Playback.h"

#include "audio/Envelopes.h"
#include "audio/WaveConvert.h"
#include "model/Timeline.h"

#include <bit>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

namespace korvane {

namespace {

bool FileExists(const std::string& fileName) {
  std::error_code error;
  return !fileName.empty() && std::filesystem::is_regular_file(fileName, error);
}

// The record as the 18 bytes of a "fmt " chunk, for the engine's conversion.
TMemoryStream FormatChunk(const TWaveFormatEx& format) {
  TMemoryStream chunk;
  const auto bytes = FormatBytes(format);
  chunk.Write(bytes.data(), bytes.size());
  return chunk;
}

} // namespace

std::vector<int16_t> VoiceSamples(const TMemoryStream& buffer) {
  constexpr size_t frameBytes = MixerChannels * sizeof(int16_t);
  const size_t count = buffer.Size() / frameBytes * MixerChannels;
  std::vector<int16_t> samples(count);
  if constexpr (std::endian::native == std::endian::little) {
    if (count > 0) std::memcpy(samples.data(), buffer.Bytes.data(), count * sizeof(int16_t));
  } else {
    for (size_t i = 0; i < count; ++i)
      samples[i] = static_cast<int16_t>(buffer.Bytes[2 * i] | (buffer.Bytes[2 * i + 1] << 8));
  }
  return samples;
}

bool TSingleSoundPlayer::IsSounding() const {
  return Current && !Current->Finished.load(std::memory_order_acquire);
}

bool TSingleSoundPlayer::Play(const std::string& fileName) {
  if (IsSounding() || !FileExists(fileName)) return false;
  std::shared_ptr<const TCachedSound> sound;
  try {
    sound = Sounds.Get(fileName);
  } catch (const std::exception&) {
    // A file this player cannot play is simply not heard.
    return false;
  }
  if (!sound) return false;
  std::vector<int16_t> samples = VoiceSamples(sound->Samples);
  if (samples.empty()) return false;
  Current = Sink.StartVoice(std::move(samples));
  return true;
}

void TSoundPlayback::Start(const TMemoryStream& buffer) {
  std::vector<int16_t> samples = VoiceSamples(buffer);
  if (!samples.empty()) Sink.StartVoice(std::move(samples));
}

void TSoundPlayback::PlayWave(const std::string& fileName) {
  if (const std::shared_ptr<const TCachedSound> sound = Sounds.Get(fileName)) Start(sound->Samples);
}

void TSoundPlayback::PlayWaveWithEffects(const std::string& fileName, const TEnvelope& volume,
                                         const TEnvelope& pan, bool volumeOn, bool panOn) {
  const std::shared_ptr<const TCachedSound> sound = Sounds.Get(fileName);
  if (!sound) return;
  if (!volumeOn && !panOn) {
    Start(sound->Samples);
    return;
  }
  // The kept sound stays as loaded: the envelopes shape a copy.
  TMemoryStream shaped;
  shaped.Bytes = sound->Samples.Bytes;
  ApplyEnvelopes(shaped, sound->Format, volume, pan, volumeOn, panOn);
  Start(shaped);
}

void TSoundPlayback::PlayBuffer(const TMemoryStream& buffer, const TWaveFormatEx& format) {
  if (buffer.Size() == 0) return;  // nothing to hear, whatever the record says
  // Buffers from LoadWave are in the engine format already; any other is converted the same way.
  const TSampleLayout layout = SampleLayoutOf(format, FormatChunk(format), "the sound being previewed");
  if (IsEngineLayout(layout)) {
    Start(buffer);
    return;
  }
  TMemoryStream converted;
  converted.Bytes = ConvertToEngineFormat(buffer.Bytes.data(), buffer.Size(), layout, "the sound being previewed");
  Start(converted);
}

void TSoundPlayback::PlayFrameSounds(const TProject& project, int32_t frame) {
  if (frame < 0 || frame >= project.FrameCount()) return;
  const int32_t mode = Host.PlaybackMode();
  // The sounds of one frame begin on the same output sample, also those started before a failure.
  TVoiceBatch batch(Sink);
  for (int32_t layer = 0; layer < LayerCount; ++layer) {
    const TCell& cell = project.Frames[frame][layer];
    // Only a placement's start cell holds a letter; the others hold 0, which finds no hotkey.
    const int32_t index = FindHotkey(project, cell.Key);
    const std::string& fileName = index >= 0 ? project.Hotkeys[index].FileName : std::string();
    if (!FileExists(fileName) || !Host.LayerPlayEnabled(layer)) continue;
    switch (mode) {
    case PlaybackNoMix: Single.Play(fileName); break;
    case PlaybackMix: PlayWave(fileName); break;
    case PlaybackMixEffects:
      PlayWaveWithEffects(fileName, cell.Volume, cell.Pan, cell.VolumeOn != 0, cell.PanOn != 0);
      break;
    default: break;
    }
  }
}

} // namespace korvane
