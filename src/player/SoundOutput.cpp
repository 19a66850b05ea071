// The sound output over SDL2's audio device: opening, the silent stand-in, retries and lost devices, the clock of what was played, and the audio callback.
#include "player/SoundOutput.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace korvane {

namespace {

void RenderCallback(void* userData, Uint8* stream, int length) {
  auto* mixer = static_cast<TVoiceMixer*>(userData);
  mixer->Render(reinterpret_cast<int16_t*>(stream),
                static_cast<size_t>(length) / (MixerChannels * sizeof(int16_t)));
}

// Plays the mixer into nothing at the real pace, so that voices still finish and are released
// where no device plays them. Not SDL's own dummy driver: closing that waits two periods for a
// drain, which every retry of the device would cost the user-interface thread.
class TStandIn {
public:
  ~TStandIn() { Stop(); }

  void Start(TVoiceMixer& mixer) {
    Stop();
    Stopping = false;
    try {
      Thread = std::thread([this, &mixer] { Run(mixer); });
    } catch (const std::system_error&) {
      // No thread: the voices are then released at once instead.
    }
  }
  void Stop() {
    if (!Thread.joinable()) return;
    {
      std::lock_guard<std::mutex> guard(Lock);
      Stopping = true;
    }
    Wake.notify_all();
    Thread.join();
  }
  bool Running() const { return Thread.joinable(); }

private:
  void Run(TVoiceMixer& mixer) {
    using namespace std::chrono;
    constexpr nanoseconds period{int64_t{TSoundOutput::PeriodFrames} * 1000000000 / EngineSampleRate};
    std::vector<int16_t> buffer(size_t{TSoundOutput::PeriodFrames} * MixerChannels);
    auto next = steady_clock::now();
    std::unique_lock<std::mutex> lock(Lock);
    while (!Stopping) {
      lock.unlock();
      mixer.Render(buffer.data(), TSoundOutput::PeriodFrames);
      lock.lock();
      // After a long stall (a suspended machine) the pace starts afresh rather than catching up.
      next = std::max(next + period, steady_clock::now() - seconds(1));
      Wake.wait_until(lock, next, [this] { return Stopping; });
    }
  }

  std::thread Thread;
  std::mutex Lock;
  std::condition_variable Wake;
  bool Stopping = false;
};

} // namespace

// The device and the mixer it plays. Used on the user-interface thread, except for the mixer's
// Render, which SDL's audio thread or the stand-in's thread calls, never both at once.
struct TSoundOutput::TDevice {
  TVoiceMixer Mixer;  // first, so that it outlives everything that renders it
  TStandIn StandIn;
  TClock Now;
  SDL_AudioDeviceID Id = 0;
  bool AudioInited = false;
  bool Tried = false;  // a first open was attempted
  bool OutageReported = false;
  std::chrono::steady_clock::time_point LastTry{};
  std::string Driver;

  ~TDevice() { Close(); }

  SDL_AudioDeviceID OpenDefault() {
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = EngineSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = MixerChannels;
    wanted.samples = PeriodFrames;
    wanted.callback = RenderCallback;
    wanted.userdata = &Mixer;
    SDL_AudioSpec obtained;
    // No changes allowed: SDL converts if the hardware differs, so the callback always gets our format.
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  }

  // Stops whatever plays the mixer; the mixer keeps its voices for what plays it next. Closing a
  // device waits for its callback to return.
  void Close() {
    StandIn.Stop();
    if (Id != 0) SDL_CloseAudioDevice(Id);
    Id = 0;
    if (AudioInited) SDL_AudioQuit();
    AudioInited = false;
    Driver.clear();
  }

  // Opens the device SDL chooses (SDL_AUDIODRIVER may name one, also its "dummy" driver) and
  // starts it. Returns why it failed, or "".
  std::string OpenWanted() {
    if (SDL_AudioInit(nullptr) != 0) return SDL_GetError();
    AudioInited = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    const std::string driverName = driver ? driver : "";
    // Where the system knows no device at all, trying to open one only makes its sound library
    // print errors on the terminal.
    if (SDL_GetNumAudioDevices(0) == 0) return "no sound output device was found (audio driver " + driverName + ")";
    Id = OpenDefault();
    if (Id == 0) return SDL_GetError();
    Driver = driverName;
    SDL_PauseAudioDevice(Id, 0);
    return {};
  }

  void UseStandIn() {
    Close();
    StandIn.Start(Mixer);
    if (StandIn.Running()) Driver = StandInName;
  }

  // Tries the wanted device, falling back to the stand-in. Returns the message for the user, or
  // "" when there is nothing (new) to tell.
  std::string Try() {
    LastTry = Now();
    Close();
    const std::string problem = OpenWanted();
    if (problem.empty()) {
      OutageReported = false;
      return {};
    }
    UseStandIn();
    if (OutageReported) return {};
    OutageReported = true;
    return std::string(PlayingHandleProblem) + ": " + problem;
  }

  bool Lost() const { return Id != 0 && SDL_GetAudioDeviceStatus(Id) == SDL_AUDIO_STOPPED; }

  // Opens the device at first use, and tries it again after a failure or a loss, at most once
  // every RetryInterval.
  std::string Service() {
    if (!Tried) {
      Tried = true;
      return Try();
    }
    const bool lost = Lost();
    if (Id != 0 && !lost) return {};
    if (Now() - LastTry >= RetryInterval) return Try();
    // Until the next try, the voices are played, and released, by the stand-in.
    if (lost) UseStandIn();
    return {};
  }

  void Hand(std::unique_ptr<TVoice> voice) noexcept {
    if (Id != 0 || StandIn.Running()) {
      Mixer.Start(std::move(voice));
      return;
    }
    // Nothing can play it: released at once rather than kept forever.
    voice->State->Finished.store(true, std::memory_order_release);
  }
};

TSoundOutput::TSoundOutput(TErrorReporter reportError, TClock clock)
    : Device(std::make_unique<TDevice>()), ReportError(std::move(reportError)) {
  Device->Now = clock ? std::move(clock) : TClock([] { return std::chrono::steady_clock::now(); });
}

TSoundOutput::~TSoundOutput() = default;

void TSoundOutput::Report(const std::string& problem) const {
  if (!problem.empty() && ReportError) ReportError(problem);
}

void TSoundOutput::Open() {
  if (!Device->Tried) Report(Device->Service());
}

std::shared_ptr<TVoiceState> TSoundOutput::StartVoice(std::vector<int16_t> samples) {
  Report(Device->Service());
  auto voice = std::make_unique<TVoice>();
  voice->Samples = std::move(samples);
  voice->State = std::make_shared<TVoiceState>();
  std::shared_ptr<TVoiceState> state = voice->State;
  Device->Hand(std::move(voice));
  return state;
}

void TSoundOutput::Play(std::unique_ptr<TVoice> voice) noexcept {
  if (!voice->State) voice->State = std::make_shared<TVoiceState>();
  Device->Mixer.Start(std::move(voice));
}

TDevicePosition TSoundOutput::Position() const noexcept {
  return Device->Mixer.PositionAt(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
}

void TSoundOutput::Service() { Report(Device->Service()); }

int32_t TSoundOutput::LiveVoiceCount() const { return Device->Mixer.LiveVoiceCount(); }

uint64_t TSoundOutput::RenderedFrames() const { return Device->Mixer.Clock(); }

std::string TSoundOutput::DriverName() const { return Device->Driver; }

} // namespace korvane
