// The playback engine: its worker, which mixes the stream ahead, the slices and the single sounds, and the clock's reading.
#include "transport/PlaybackEngine.h"

#include "audio/Export.h"
#include "audio/SoundCache.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <exception>

namespace korvane {

namespace {

// The most FillStream mixes in one step; a ring of AheadFrames (4096) takes at least four steps to
// fill.
constexpr size_t ChunkFrames = 1024;
constexpr size_t FrameBytes = 4;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Little-endian 16-bit bytes as samples.
std::vector<int16_t> SamplesOf(const std::vector<uint8_t>& bytes) {
  // Halving the size drops an odd last byte.
  std::vector<int16_t> samples(bytes.size() / 2);
  if constexpr (std::endian::native == std::endian::little) {
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  } else {
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

void PlaySamples(IPlaybackDevice& device, std::vector<int16_t> samples) {
  // Less than one stereo frame makes no voice.
  if (samples.size() < 2) return;
  auto voice = std::make_unique<TVoice>();
  voice->Samples = std::move(samples);
  device.Play(std::move(voice));
}

} // namespace

void FadeEnds(std::vector<int16_t>& samples, int32_t fade) {
  const size_t frames = samples.size() / 2;
  // Capped at half the frames so that the two fades never overlap: 100 frames with a fade of 220
  // fade over 50 at each end. A negative fade counts as 0 and changes nothing.
  const size_t length = std::min(static_cast<size_t>(std::max(fade, 0)), frames / 2);
  for (size_t i = 0; i < length; ++i) {
    const double gain = static_cast<double>(i) / static_cast<double>(length);
    // Frame i and its mirror from the end get the same gain: with a length of 220, the first and
    // last frames become silent and the 111th from either end is halved.
    for (size_t at : {i, frames - 1 - i})
      for (size_t c = 0; c < 2; ++c)
        samples[at * 2 + c] = static_cast<int16_t>(RoundTiesEven(samples[at * 2 + c] * gain));
  }
}

// A track planned for mixing, with what the plan refers to.
struct TPlannedTrack {
  std::shared_ptr<const TTrackSnapshot> Track;
  std::vector<TStartCell> Starts;
  // Declared after Track and Starts, so it is destroyed before the data its plan refers to.
  std::unique_ptr<TTrackMix> Mix;
  uint64_t Version = 0;
  TFrameRate Rate;

  void Plan(std::shared_ptr<const TTrackSnapshot> track, const THearing& hearing, uint64_t version, TFrameRate rate,
            TSoundCache& sounds, const TClipSoundMix& clipSound) {
    // The old mix goes first, because the next two lines replace the data it refers to.
    Mix.reset();
    Track = std::move(track);
    Starts = HeardStarts(*Track, hearing);
    Version = version;
    Rate = rate;
    auto mix = std::make_unique<TTrackMix>();
    mix->Plan(Track->Hotkeys, Track->FrameCount, Starts, rate, {hearing.Mode == TPlaybackMode::NoMix}, {}, &sounds);
    mix->SetClipSound(clipSound);
    // Set only once planning has succeeded: if it throws, Mix stays null, and MixSlice takes that
    // as a reason to plan again.
    Mix = std::move(mix);
  }
};

// The engine's methods leave requests in the fields guarded by Lock and call Ask; Run takes them
// on the worker's thread and does the mixing with Lock released, so a caller does not wait for a
// mix. The plans and write positions belong to that thread alone and need no lock.
struct TPlaybackEngine::TWorker {
  TWorker(IPlaybackDevice& device, TSoundCache& sounds) : Device(device), Sounds(sounds) {
    // Started in the constructor's body, when the members Run uses have been initialised.
    Thread = std::thread([this] { Run(); });
  }
  ~TWorker() {
    {
      std::lock_guard<std::mutex> guard(Lock);
      Quit = true;
      if (Ring) Ring->Stop();
    }
    Wake.notify_all();
    // Run looks at Quit only between passes, so this waits for the pass under way. The members
    // must outlive the thread, which still uses them.
    Thread.join();
  }

  IPlaybackDevice& Device;
  TSoundCache& Sounds;

  std::mutex Lock;
  std::condition_variable Wake;
  std::condition_variable Idle;
  // Asked by the user-interface thread, guarded by Lock.
  std::shared_ptr<const TTrackSnapshot> Track;
  THearing Hearing;
  TClipSoundMix ClipSound;
  uint64_t TrackVersion = 0;
  std::optional<TPlaybackStart> StartAsked;
  bool StopAsked = false;
  // One slot, not a queue: a newer frame overwrites one still waiting.
  std::optional<int32_t> ScrubAsked;
  std::deque<std::pair<std::string, TCell>> SoundsAsked;
  bool Quit = false;
  // Asked counts requests, and Done is the count up to which they have been answered;
  // WaitUntilIdle compares the two.
  uint64_t Asked = 0;
  uint64_t Done = 0;
  bool Filled = true;  // the stream, if any, holds all it can
  std::string Error;
  // The stream as the clock reads it, guarded by Lock.
  std::shared_ptr<TSampleRing> Ring;
  std::vector<TStreamSegment> Segments;
  TPlaybackStart Playing;

  // The worker's own.
  TPlannedTrack StreamPlan;
  TPlannedTrack SlicePlan;
  // Byte offsets into the track's samples: the next byte to mix, and the end of the current pass
  // through the frames.
  uint64_t WriteByte = 0;
  uint64_t EndByte = 0;
  uint64_t StreamFrames = 0;  // frames written into the ring
  int64_t NextSliceNs = 0;
  std::vector<uint8_t> Chunk = std::vector<uint8_t>(ChunkFrames * FrameBytes);
  std::vector<int16_t> ChunkSamples = std::vector<int16_t>(ChunkFrames * 2);
  std::thread Thread;

  // The caller must hold Lock.
  void Ask() {
    ++Asked;
    Filled = false;
    Wake.notify_all();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(Lock);
    while (!Quit) {
      const bool sliceDue = ScrubAsked && NowNs() >= NextSliceNs;
      // The track, hearing or clip sound has changed since the stream was planned.
      const bool renew = Ring && TrackVersion != StreamPlan.Version;
      // A request not yet answered is work too, also when it asks nothing the worker must do.
      if (!(Asked > Done || StartAsked || StopAsked || !SoundsAsked.empty() || sliceDue || renew ||
            (Ring && !Filled))) {
        // The device takes a period each 11.6 ms: a short nap keeps the ring full without spinning.
        // A scrub held back until its slice is due is woken for on time. With neither, only a
        // request (which notifies) brings work: an idle editor must not wake 500 times a second.
        int64_t napNs = 2000000;
        if (ScrubAsked) napNs = std::clamp<int64_t>(NextSliceNs - NowNs(), 0, napNs);
        if (Ring || ScrubAsked)
          Wake.wait_for(lock, std::chrono::nanoseconds(napNs));
        else
          Wake.wait(lock);
        // The device may have taken frames during the nap, so the next pass tries to fill the ring
        // again.
        if (Ring) Filled = false;
        continue;
      }
      // Noted before the work starts: a request that arrives during the pass raises Asked above
      // this value and so gets a pass of its own.
      const uint64_t asked = Asked;
      std::optional<TPlaybackStart> start = std::exchange(StartAsked, std::nullopt);
      const bool stop = std::exchange(StopAsked, false);
      std::optional<int32_t> scrub;
      if (sliceDue) scrub = std::exchange(ScrubAsked, std::nullopt);
      std::deque<std::pair<std::string, TCell>> sounds = std::move(SoundsAsked);
      // A moved-from deque is not guaranteed to be empty, and leftovers would play twice.
      SoundsAsked.clear();
      const std::shared_ptr<const TTrackSnapshot> track = Track;
      const THearing hearing = Hearing;
      const TClipSoundMix clipSound = ClipSound;
      const uint64_t version = TrackVersion;
      // BeginStream, EndStream and FillStream take Lock themselves, and std::mutex is not
      // recursive, so it must be free before they are called.
      lock.unlock();
      std::string failure;
      try {
        if (stop || start) EndStream();
        if (start && track) BeginStream(*start, track, hearing, clipSound, version);
        // A start in this pass has already planned from the same snapshot. Otherwise the new plan
        // goes on at WriteByte, and the frames already in the ring, at most 4096, are still heard
        // from the old one.
        if (renew && !start && track && StreamPlan.Mix) {
          StreamPlan.Plan(track, hearing, version, StreamPlan.Rate, Sounds, clipSound);
          StreamPlan.Mix->Seek(WriteByte);
        }
        for (const auto& [fileName, cell] : sounds) MixSound(fileName, cell);
        if (scrub && track) MixSlice(*scrub, track, hearing, clipSound, version);
        const bool full = FillStream();
        lock.lock();
        // This may overwrite the false set by an Ask during the pass; Asked is then above Done,
        // which brings the next pass anyway.
        Filled = full;
      } catch (const std::exception& e) {
        failure = e.what();
        EndStream();
        lock.lock();
        // With the stream gone there is nothing left to fill, and WaitUntilIdle would otherwise
        // not see the worker as idle.
        Filled = true;
      }
      if (!failure.empty()) Error = failure;
      Done = std::max(Done, asked);
      Idle.notify_all();
    }
  }

  void BeginStream(const TPlaybackStart& start, const std::shared_ptr<const TTrackSnapshot>& track,
                   const THearing& hearing, const TClipSoundMix& clipSound, uint64_t version) {
    StreamPlan.Plan(track, hearing, version, start.Rate, Sounds, clipSound);
    WriteByte = StreamPlan.Mix->FrameByte(start.Frame);
    // The end is the first byte after LastFrame: frames 10 to 19 run up to the start of frame 20.
    EndByte = StreamPlan.Mix->FrameByte(start.LastFrame + 1);
    StreamFrames = 0;
    StreamPlan.Mix->Seek(WriteByte);
    auto ring = std::make_shared<TSampleRing>(AheadFrames);
    {
      // Replaced together under Lock, so that Position cannot read the new ring with the old
      // stream's segments.
      std::lock_guard<std::mutex> guard(Lock);
      Ring = ring;
      Playing = start;
      Segments = {{0, WriteByte / FrameBytes}};
    }
    // The first period is mixed before the device is given the stream, so that it starts whole.
    FillStream();
    auto voice = std::make_unique<TVoice>();
    voice->Stream = ring;
    Device.Play(std::move(voice));
  }

  void EndStream() {
    std::shared_ptr<TSampleRing> ring;
    {
      std::lock_guard<std::mutex> guard(Lock);
      ring = std::move(Ring);
      Ring.reset();
    }
    // The ring may have been stopped already by TPlaybackEngine::Stop; the voice holds its own
    // reference to it.
    if (ring) ring->Stop();
    StreamPlan.Mix.reset();
  }

  // Mixes into the ring what fits; true when it is full or the stream is complete.
  bool FillStream() {
    std::shared_ptr<TSampleRing> ring;
    {
      std::lock_guard<std::mutex> guard(Lock);
      ring = Ring;
    }
    if (!ring || !StreamPlan.Mix) return true;
    for (;;) {
      if (WriteByte >= EndByte) {
        // Playing is read without Lock here because only this thread writes it. An empty loop
        // range is closed like a stream without a loop, as it could never supply a frame.
        if (!Playing.Loop || Playing.LastFrame < Playing.FirstFrame) {
          ring->Close();
          return true;
        }
        // A loop goes back to FirstFrame, not to the frame it started from. At 25 fps, a start at
        // frame 10 in the range 5 to 20 plays 19404 frames first, and then the segment {19404,
        // 8820} is added.
        WriteByte = StreamPlan.Mix->FrameByte(Playing.FirstFrame);
        StreamPlan.Mix->Seek(WriteByte);
        std::lock_guard<std::mutex> guard(Lock);
        Segments.push_back({StreamFrames, WriteByte / FrameBytes});
      }
      const uint64_t left = (EndByte - WriteByte) / FrameBytes;
      if (left == 0) {
        WriteByte = EndByte;  // a tail under one frame ends the pass
        continue;
      }
      // With 4096 frames free and 1500 left in the pass, the steps are 1024 and then 476.
      const size_t frames = std::min<uint64_t>({ring->FreeFrames(), ChunkFrames, left});
      if (frames == 0) return true;
      StreamPlan.Mix->Read(Chunk.data(), frames * FrameBytes);
      std::memcpy(ChunkSamples.data(), Chunk.data(), frames * FrameBytes);
      ring->Write(ChunkSamples.data(), frames);
      WriteByte += frames * FrameBytes;
      StreamFrames += frames;
    }
  }

  void MixSlice(int32_t frame, const std::shared_ptr<const TTrackSnapshot>& track, const THearing& hearing,
                const TClipSoundMix& clipSound, uint64_t version) {
    const TFrameRate rate = StrToFrameRate(track->FpsText);
    if (frame < 0 || frame >= track->FrameCount) return;
    // The plan is kept between slices, so scrubbing over an unchanged track plans once. It is
    // separate from StreamPlan, whose read position a slice must not move.
    if (!SlicePlan.Mix || SlicePlan.Version != version || !(SlicePlan.Rate == rate))
      SlicePlan.Plan(track, hearing, version, rate, Sounds, clipSound);
    const uint64_t begin = SlicePlan.Mix->FrameByte(frame);
    const uint64_t end = SlicePlan.Mix->FrameByte(frame + 1);
    std::vector<uint8_t> bytes(end - begin);
    SlicePlan.Mix->Seek(begin);
    SlicePlan.Mix->Read(bytes.data(), bytes.size());
    std::vector<int16_t> samples = SamplesOf(bytes);
    FadeEnds(samples, ScrubFadeFrames);
    PlaySamples(Device, std::move(samples));
    // The next slice waits for the length of this one: 1764 frames give 40000000 ns, or 40 ms.
    NextSliceNs = NowNs() + static_cast<int64_t>((end - begin) / FrameBytes) * 1000000000 / EngineSampleRate;
  }

  void MixSound(const std::string& fileName, const TCell& envelopes) {
    // One placement of the file at the start of a track too short to hold more than the sound.
    const std::vector<THotkey> hotkeys{THotkey{'A', {}, fileName, 0, 0, {}, {}, 0, 0}};
    std::vector<TStartCell> starts{{0, 0, envelopes}};
    // The given cell's own key is replaced so that it refers to the single hotkey above.
    starts[0].Cell.Key = 'A';
    TTrackMix mix;
    // At 2^30 frames per second the track's one frame lasts about 0.00004 of a sample.
    mix.Plan(hotkeys, 1, starts, TFrameRate{int64_t{1} << 30, 1}, {}, {}, &Sounds);
    std::vector<uint8_t> bytes(mix.Bytes() / FrameBytes * FrameBytes);
    if (bytes.empty()) return;
    mix.Seek(0);
    mix.Read(bytes.data(), bytes.size());
    PlaySamples(Device, SamplesOf(bytes));
  }
};

TPlaybackEngine::TPlaybackEngine(IPlaybackDevice& device, TSoundCache& sounds)
    : Work(std::make_unique<TWorker>(device, sounds)) {}

// Defined here because unique_ptr needs the complete TWorker to delete it.
TPlaybackEngine::~TPlaybackEngine() = default;

void TPlaybackEngine::SetTrack(std::shared_ptr<const TTrackSnapshot> track, const THearing& hearing) {
  std::lock_guard<std::mutex> guard(Work->Lock);
  Work->Track = std::move(track);
  Work->Hearing = hearing;
  // The new version is what makes the stream's and the slices' plans out of date.
  ++Work->TrackVersion;
  Work->Ask();
}

void TPlaybackEngine::SetClipSound(const TClipSoundMix& clipSound) {
  std::lock_guard<std::mutex> guard(Work->Lock);
  Work->ClipSound = clipSound;
  ++Work->TrackVersion;  // planned again, as for an edit
  Work->Ask();
}

void TPlaybackEngine::Start(const TPlaybackStart& start) {
  std::lock_guard<std::mutex> guard(Work->Lock);
  Work->StartAsked = start;
  // A waiting stop is not needed any more: the worker ends the old stream before it begins the new
  // one.
  Work->StopAsked = false;
  Work->Ask();
  // Changed only by Start and Stop; a stream that ends by itself or fails leaves it true, and the
  // end shows in Position's Ended.
  IsPlaying = true;
}

void TPlaybackEngine::Stop() {
  std::lock_guard<std::mutex> guard(Work->Lock);
  // Silent at once, whatever the worker is doing.
  if (Work->Ring) Work->Ring->Stop();
  // A start the worker has not yet taken is dropped, or it would sound after the stop.
  Work->StartAsked.reset();
  Work->StopAsked = true;
  Work->Ask();
  IsPlaying = false;
}

TPlaybackPosition TPlaybackEngine::Position(int64_t offsetFrames) const {
  std::lock_guard<std::mutex> guard(Work->Lock);
  const TPlaybackStart& playing = Work->StartAsked ? *Work->StartAsked : Work->Playing;
  TPlaybackPosition position{playing.Frame, false, false};
  const std::shared_ptr<TSampleRing>& ring = Work->Ring;
  // While a start waits, the ring may still be the previous stream's, so the answer is the start
  // frame asked for, as it is until the first frame is rendered.
  if (Work->StartAsked || !ring || ring->FirstMixerFrame.load(std::memory_order_acquire) < 0) return position;
  const TDevicePosition device = Work->Device.Position();
  const int64_t heard = HeardMixerFrame(device.Handed, device.Queued, offsetFrames);
  const uint64_t streamFrame = ring->StreamFrameAt(heard);
  const uint64_t sample = TrackSampleAt(Work->Segments, streamFrame);
  // At the very end the sample is already the first of LastFrame + 1, and the clamp holds the
  // picture on LastFrame. The inner max keeps the upper bound from falling below the lower, which
  // std::clamp does not allow.
  position.Frame = std::clamp(FrameAtSample(sample, playing.Rate), playing.FirstFrame, std::max(playing.FirstFrame, playing.LastFrame));
  position.Sounding = heard > ring->FirstMixerFrame.load(std::memory_order_acquire);
  // The ring's end is not enough: its last frames may still be queued in the device, so the
  // listener must have reached PlayedFrames too.
  position.Ended = ring->Ended() && streamFrame >= ring->PlayedFrames.load(std::memory_order_acquire);
  return position;
}

uint64_t TPlaybackEngine::MissedFrames() const {
  std::lock_guard<std::mutex> guard(Work->Lock);
  return Work->Ring ? Work->Ring->MissedFrames.load(std::memory_order_acquire) : 0;
}

void TPlaybackEngine::Scrub(int32_t frame) {
  std::lock_guard<std::mutex> guard(Work->Lock);
  Work->ScrubAsked = frame;
  Work->Ask();
}

void TPlaybackEngine::PlaySound(const std::string& fileName, const TCell& envelopes) {
  std::lock_guard<std::mutex> guard(Work->Lock);
  Work->SoundsAsked.emplace_back(fileName, envelopes);
  Work->Ask();
}

std::string TPlaybackEngine::TakeError() {
  std::lock_guard<std::mutex> guard(Work->Lock);
  return std::exchange(Work->Error, std::string());
}

void TPlaybackEngine::WaitUntilIdle() {
  std::unique_lock<std::mutex> lock(Work->Lock);
  Work->Ask();  // a fill of the ring too, whatever the device took since the last one
  const uint64_t asked = Work->Asked;
  // Waiting releases Lock, so the worker can go on. A scrub held back until its slice is due
  // prolongs the wait; a full ring does not have to be played out.
  Work->Idle.wait(lock, [&] { return Work->Done >= asked && Work->Filled && !Work->ScrubAsked; });
}

} // namespace korvane
