// IPlaybackDevice: what playback's engine needs of the sound output, from any thread.
#pragma once

#include "player/VoiceMixer.h"

#include <memory>

namespace korvane {

// The sound output as playback's worker uses it: voices handed over without waiting, and where
// the device is in what it was handed. Both may be called from any thread, and neither locks.
class IPlaybackDevice {
public:
  virtual ~IPlaybackDevice() = default;
  // Hands the voice (samples, or a stream) to the mixer; it begins with the next period.
  virtual void Play(std::unique_ptr<TVoice> voice) noexcept = 0;
  // The frames handed to the device and, of those, the ones still queued in it.
  virtual TDevicePosition Position() const noexcept = 0;
  // The frames the device takes at a time (its period).
  virtual int32_t Period() const noexcept = 0;
};

} // namespace korvane
