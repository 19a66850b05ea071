// The sound output over SDL2's audio device: opening with a quiet silent fallback, and the audio callback.
#include "player/SoundOutput.h"

#include <SDL.h>

#include <cstring>

namespace korvane {

namespace {

void RenderCallback(void* userData, Uint8* stream, int length) {
  auto* mixer = static_cast<TVoiceMixer*>(userData);
  mixer->Render(reinterpret_cast<int16_t*>(stream),
                static_cast<size_t>(length) / (MixerChannels * sizeof(int16_t)));
}

} // namespace

struct TSoundOutput::TDevice {
  TVoiceMixer Mixer;
  SDL_AudioDeviceID Id = 0;
  bool Opened = false;  // Open ran, whatever its outcome
  bool SubsystemInited = false;
  bool DummyInited = false;
  std::string Driver;

  SDL_AudioDeviceID OpenDefault() {
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = MixerSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = MixerChannels;
    wanted.samples = PeriodFrames;
    wanted.callback = RenderCallback;
    wanted.userdata = &Mixer;
    SDL_AudioSpec obtained;
    // No changes allowed: SDL converts if the hardware differs, so the callback always gets our format.
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  }

  // Returns the failure's text for the user, or an empty string.
  std::string OpenWithFallback() {
    std::string problem;
    SubsystemInited = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    // A machine without any sound device (a server, CI) gets the stand-in quietly; trying to open
    // a device there only makes the system's sound library print errors.
    if (SubsystemInited && SDL_GetNumAudioDevices(0) != 0) {
      Id = OpenDefault();
      if (Id != 0) return {};
      problem = std::string(PlayingHandleProblem) + ": " + SDL_GetError();
    }
    SDL_AudioQuit();
    if (SDL_AudioInit("dummy") == 0) {
      DummyInited = true;
      Id = OpenDefault();
    }
    if (Id == 0 && problem.empty())
      problem = std::string(PlayingHandleProblem) + ": " + SDL_GetError();
    return problem;
  }

  ~TDevice() {
    // Closing waits for the callback to return, so the mixer outlives every Render.
    if (Id != 0) SDL_CloseAudioDevice(Id);
    if (SubsystemInited)
      SDL_QuitSubSystem(SDL_INIT_AUDIO);  // also ends the stand-in driver
    else if (DummyInited)
      SDL_AudioQuit();
  }
};

TSoundOutput::TSoundOutput(TErrorReporter reportError)
    : Device(std::make_unique<TDevice>()), ReportError(std::move(reportError)) {}

TSoundOutput::~TSoundOutput() = default;

void TSoundOutput::Open() {
  if (Device->Opened) return;
  Device->Opened = true;
  std::string problem = Device->OpenWithFallback();
  if (Device->Id != 0) {
    const char* driver = SDL_GetCurrentAudioDriver();
    Device->Driver = driver ? driver : "";
    SDL_PauseAudioDevice(Device->Id, 0);
  }
  if (!problem.empty() && ReportError) ReportError(problem);
}

std::shared_ptr<TVoiceState> TSoundOutput::StartVoice(std::vector<int16_t> samples) {
  Open();
  auto voice = std::make_unique<TVoice>();
  voice->Samples = std::move(samples);
  if (Device->Id == 0) {
    // Nothing can play it: release it at once rather than keep it forever.
    auto state = std::make_shared<TVoiceState>();
    state->Finished.store(true);
    return state;
  }
  return Device->Mixer.Start(std::move(voice));
}

int32_t TSoundOutput::LiveVoiceCount() const { return Device->Mixer.LiveVoiceCount(); }

std::string TSoundOutput::DriverName() const { return Device->Driver; }

} // namespace korvane
