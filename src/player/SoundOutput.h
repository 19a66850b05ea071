// The sound output: one audio device stream fed by the voice mixer, and the interface players start voices through.
#pragma once

#include "player/VoiceMixer.h"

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

// The message shown once when the device cannot be opened; the system's reason follows it.
inline const char* const PlayingHandleProblem = "Problem creating playing handle";

// The program's one output stream: a 16-bit stereo 44100 Hz device pulling periods of
// PeriodFrames from a TVoiceMixer on the audio library's own thread. The device is opened on first
// use. Where the machine has no sound device, a silent stand-in that still consumes voices in real
// time is used without a word; where a device exists but will not open, reportError receives
// "Problem creating playing handle: <reason>" once and the silent stand-in is used. Only one
// instance may exist at a time. Opening and starting happen on the user-interface thread.
class TSoundOutput : public IVoiceSink {
public:
  using TErrorReporter = std::function<void(const std::string& message)>;

  static constexpr int32_t PeriodFrames = 512;  // 11.6 ms at 44100 Hz

  explicit TSoundOutput(TErrorReporter reportError = {});
  ~TSoundOutput() override;
  TSoundOutput(const TSoundOutput&) = delete;
  TSoundOutput& operator=(const TSoundOutput&) = delete;

  // Opens the device unless it is open already; never throws.
  void Open();
  std::shared_ptr<TVoiceState> StartVoice(std::vector<int16_t> samples) override;

  // Voices started and not yet released.
  int32_t LiveVoiceCount() const;
  // The audio driver in use once open ("dummy" for the silent stand-in), empty before.
  std::string DriverName() const;

private:
  struct TDevice;
  std::unique_ptr<TDevice> Device;
  TErrorReporter ReportError;
};

} // namespace korvane
