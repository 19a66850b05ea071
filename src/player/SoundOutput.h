// The sound output: one audio device stream fed by the voice mixer, and the interface players start voices through.
#pragma once

#include "player/PlaybackDevice.h"
#include "player/VoiceMixer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

// Where a player hands a started sound: interleaved 16-bit stereo samples at 44100 Hz, which the
// sink owns from then on. Returns the sound's state. Called on the user-interface thread.
class IVoiceSink {
public:
  virtual ~IVoiceSink() = default;
  virtual std::shared_ptr<TVoiceState> StartVoice(std::vector<int16_t> samples) = 0;
};

// The message shown when no sound output can be opened; the sound library's reason follows it.
inline const char* const PlayingHandleProblem = "Problem creating playing handle";

// The program's one output stream: a 16-bit stereo 44100 Hz device pulling periods of
// PeriodFrames from a TVoiceMixer on the audio library's own thread.
//
// The device is opened by Open or by the first sound. When no device opens (none exists, the
// driver fails, the device refuses), a silent stand-in that still consumes voices in real time
// takes its place, and reportError receives "Problem creating playing handle: <reason>" once for
// that outage. The device is tried again at the next sound, at most once every RetryInterval; a
// device lost while playing is treated the same way. Voices already started go on across the
// change. Where SDL's silent driver was asked for (SDL_AUDIODRIVER=dummy, as in tests and CI), it
// is the device, and nothing is reported.
//
// Open, Service and StartVoice run on the user-interface thread, and reportError is
// called on that thread, synchronously, from inside them; never on the audio thread. Only one
// instance may exist at a time.
class TSoundOutput : public IVoiceSink, public IPlaybackDevice {
public:
  using TErrorReporter = std::function<void(const std::string& message)>;
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr int32_t PeriodFrames = 512;  // 11.6 ms at 44100 Hz
  static constexpr std::chrono::seconds RetryInterval{1};

  // clock paces the retries; steady_clock when empty.
  explicit TSoundOutput(TErrorReporter reportError = {}, TClock clock = {});
  ~TSoundOutput() override;
  TSoundOutput(const TSoundOutput&) = delete;
  TSoundOutput& operator=(const TSoundOutput&) = delete;

  // Opens the device unless that was tried already; never throws.
  void Open();
  std::shared_ptr<TVoiceState> StartVoice(std::vector<int16_t> samples) override;

  // IPlaybackDevice: any thread. Play hands the voice to the mixer whatever plays it (the device
  // or the stand-in); Open, on the user-interface thread, is what opens or retries the device.
  void Play(std::unique_ptr<TVoice> voice) noexcept override;
  TDevicePosition Position() const noexcept override;
  int32_t Period() const noexcept override { return PeriodFrames; }
  // Opens the device, or tries it again after an outage (at most once every RetryInterval), as
  // starting a sound does; user-interface thread.
  void Service();

  // Voices started and not yet released.
  int32_t LiveVoiceCount() const;
  // Sample frames the output has played so far (the mixer's clock); any thread may ask.
  uint64_t RenderedFrames() const;
  // The audio driver playing the voices once open, StandInName for the silent stand-in, empty before.
  std::string DriverName() const;
  static constexpr const char* StandInName = "stand-in";

private:
  void Report(const std::string& problem) const;

  struct TDevice;
  std::unique_ptr<TDevice> Device;
  TErrorReporter ReportError;
};

} // namespace korvane
