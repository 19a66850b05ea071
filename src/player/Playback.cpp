// The one-at-a-time player and the voices of engine-format buffers.
#include "player/Playback.h"

#include <bit>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

namespace korvane {

namespace {

bool FileExists(const std::string& fileName) {
  std::error_code error;
  // The error_code overload reports a failed lookup as false instead of throwing, which matters
  // because Play calls this outside its try block.
  return !fileName.empty() && std::filesystem::is_regular_file(fileName, error);
}

} // namespace

std::vector<int16_t> VoiceSamples(const TMemoryStream& buffer) {
  constexpr size_t frameBytes = MixerChannels * sizeof(int16_t);
  // Counts samples in whole frames, not bytes: with two channels, 10 bytes hold 2 frames, so count
  // is 4 and the last 2 bytes are left out.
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
  // Current is empty until a first sound starts. The acquire load pairs with the release store of
  // Finished made when the mixer retires the voice.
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

} // namespace korvane
