// picture_sync_bench: how far each picture the playing window shows lies from its sound, over a minute of a 1080p clip, with the device caught by SDL's disk driver.
//
// The window plays a 1920 x 1080, 25 fps clip (written once into a cache folder) under a project
// of noise sounds placed across the minute. Every picture change of the "FramePicture" widget is
// timed when the window's repaint that painted it ends (its backing store flushed), and its number
// read from the picture itself. Where the device is comes from the disk driver's file, watched
// with inotify: each write tells when the file grew, so the sound's clock is read beside the
// engine rather than from it. The C library holds one period back (the file grows two periods at a
// time); the mixer's count of rendered frames at each write only tells how much. The file's
// content, matched against the WAV export of the same project, gives where the stream begins in
// it, and so the moment each frame's sound began: frame n's at stream sample n x 1764.
//
// KORVANE_SYNC_BENCH_SECONDS (default 60) shortens the run; KORVANE_SYNC_BENCH_CACHE names the
// clip cache (default /var/tmp/korvane-bench-clips); KORVANE_SYNC_BENCH_CSV names a file for the
// figures of every frame.
#include "ClipMaker.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "WavBytes.h"

#include "audio/Export.h"
#include "model/Project.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"
#include "player/SoundOutput.h"
#include "ui/forms/Editor.h"
#include "ui/forms/MainWindow.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/TrackBar.h"
#include "video/ClipSource.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QSplitter>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace korvane;
namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int Fps = 25;
constexpr int64_t SamplesPerFrame = 44100 / Fps;  // 1764: frame n's sound begins at stream sample n x 1764
constexpr int64_t Period = TSoundOutput::PeriodFrames;
constexpr double PeriodMs = 1000.0 * Period / 44100;
constexpr double RefreshMs = 4;  // the window's playback refresh
const QSize PictureArea(1280, 720);

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int EnvInt(const char* name, int fallback, int lo, int hi) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::clamp(std::atoi(text), lo, hi);
}

std::string EnvText(const char* name, const std::string& fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::string(text) : fallback;
}

// The 1080p clip, long enough that playback never reaches its end within the run (the disk
// driver's clock may run a little fast), written once and then reused from the cache.
std::string CachedClip(int frames) {
  const fs::path folder = EnvText("KORVANE_SYNC_BENCH_CACHE", "/var/tmp/korvane-bench-clips");
  fs::create_directories(folder);
  const fs::path clip = folder / ("sync-1920x1080-25fps-textured-mpeg4-" + std::to_string(frames) + ".avi");
  std::error_code error;
  if (fs::file_size(clip, error) > 0 && !error) return clip.string();
  clips::TClipPlan plan;
  plan.Width = 1920;
  plan.Height = 1080;
  plan.Textured = true;
  plan.Codec = "mpeg4";
  plan.Frames = frames;
  plan.Gop = 12;
  std::printf("writing %s once (%d frames) ...\n", clip.c_str(), frames);
  std::fflush(stdout);
  const auto start = TClock::now();
  // Written beside and renamed, so that a run stopped half-way never leaves a short clip to reuse.
  const fs::path part = clip.string() + ".part-" + std::to_string(getpid()) + ".avi";
  const std::string failure = clips::WriteClip(part.string(), plan);
  if (!failure.empty()) {
    fs::remove(part, error);
    throw std::runtime_error("cannot write the clip: " + failure);
  }
  fs::rename(part, clip);
  std::printf("  written in %.1f s\n", Ms(TClock::now() - start) / 1000);
  return clip.string();
}

// A sound different on every sample, so that a shift by one sample never matches the export.
std::string NoiseWav(const test::TTempDir& folder, int index, size_t frames) {
  std::vector<int16_t> samples(frames * 2);
  uint32_t x = 2024u + static_cast<uint32_t>(index) * 7919u;
  for (int16_t& s : samples) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int32_t>(x >> 16) % 24001 - 12000);
  }
  const std::string path = folder.Path("noise" + std::to_string(index) + ".wav");
  test::WriteBytes(path, test::PcmWav(samples));
  return path;
}

// Four hotkeys of 1 to 3 seconds, one placed at frame 0 and then one every 1.6 s to the clip's
// end, so that they overlap on several layers and the stream is never long without sound.
TProjectFileContents SyncProject(const test::TTempDir& folder, const std::string& clip, int frames) {
  TProject project;
  const size_t lengths[] = {44100, 75000, 101000, 136000};
  for (int i = 0; i < 4; ++i) {
    THotkey h;
    h.Key = static_cast<char>('A' + i);
    h.Name = "noise " + std::to_string(i);
    h.FileName = NoiseWav(folder, i, lengths[i]);
    h.Length = static_cast<int32_t>(lengths[i]);
    project.Hotkeys.push_back(h);
  }
  project.SetFrameCount(frames);
  for (int f = 0, k = 0; f < frames; f += 40, ++k) PlaceHotkey(project, f, static_cast<char>('A' + k % 4), "25");
  TProjectFileContents contents;
  contents.Hotkeys = std::move(project.Hotkeys);
  contents.Frames = std::move(project.Frames);
  contents.AviPath = clip;
  return contents;
}

// The samples of a 16-bit WAV file's data chunk.
std::vector<int16_t> WavData(const std::string& path) {
  const test::TBytes bytes = test::ReadBytes(path);
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | static_cast<uint32_t>(bytes[at + 7]) << 24;
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      const size_t end = std::min(bytes.size(), at + 8 + size);
      return test::AsSamples(test::TBytes(bytes.begin() + static_cast<ptrdiff_t>(at + 8), bytes.begin() + static_cast<ptrdiff_t>(end)));
    }
    at += 8 + size + (size & 1);
  }
  throw std::runtime_error("no data chunk in " + path);
}

// One growth of the disk driver's file: when the watcher saw it, the file's size then, and the
// frames the mixer had rendered by then (only to learn how much the C library holds back).
struct TWrite {
  TClock::time_point At;
  int64_t Bytes = 0;
  int64_t Rendered = 0;
};

// Watches the disk driver's file with inotify on a thread of its own and notes every growth, with
// the time taken as soon as the write woke it. It asks for a real-time priority so that its
// timestamps do not wait behind the decoder; refused, it runs as it is. Started and stopped on the
// user-interface thread; Writes is read only after Stop.
class TFileWatcher {
public:
  TFileWatcher(const std::string& path, const TSoundOutput& output) : Output(output) {
    File = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    Quit = eventfd(0, EFD_CLOEXEC);
    if (File < 0 || Notify < 0 || Quit < 0 || inotify_add_watch(Notify, path.c_str(), IN_MODIFY) < 0)
      throw std::runtime_error("cannot watch " + path);
    Writes.reserve(1 << 16);
    Thread = std::thread([this] { Run(); });
  }
  ~TFileWatcher() {
    Stop();
    close(File);
    close(Notify);
    close(Quit);
  }
  void Stop() {
    if (!Thread.joinable()) return;
    const uint64_t one = 1;
    if (write(Quit, &one, sizeof one) < 0) std::perror("eventfd");
    Thread.join();
  }
  int64_t Bytes() const {
    struct stat s {};
    return fstat(File, &s) == 0 ? s.st_size : -1;
  }
  std::vector<TWrite> Writes;
  std::atomic<bool> RealTime{false};

private:
  void Run() {
    sched_param priority{};
    priority.sched_priority = 1;
    RealTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    int64_t last = -1;
    alignas(inotify_event) char events[4096];
    for (;;) {
      pollfd fds[2] = {{Notify, POLLIN, 0}, {Quit, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      const auto at = TClock::now();
      if (fds[1].revents) return;
      while (read(Notify, events, sizeof events) > 0) {}
      const int64_t bytes = Bytes();
      if (bytes != last) Writes.push_back({at, bytes, static_cast<int64_t>(Output.RenderedFrames())});
      last = bytes;
    }
  }
  const TSoundOutput& Output;
  int File = -1, Notify = -1, Quit = -1;
  std::thread Thread;
};

// One picture change as the window showed it.
struct TShown {
  TClock::time_point Taken;    // the end of the event in which the window took the frame's pixels (its refresh)
  TClock::time_point Painted;  // the frame widget painted
  TClock::time_point Visible;  // the window's repaint around it ended, so the screen had it
  int Frame = -1;              // read from the picture
  int32_t EngineFrame = 0;     // what the engine said the device played then
  int64_t MixerHeard = 0;      // the mixer's own estimate of the frame playing then (handed less queued)
};

// Notes when the window takes new pixels for its frame (FramePixels' buffer is swapped for one
// decoded ahead) and each paint of the frame picture; the paint is settled as a picture change once
// the event that caused it is over (the window's backing store flushed), and only then is the
// picture's number read, so that reading it never delays what is measured. Installed on the
// "FramePicture" widget; user-interface thread.
class TPaintClock : public QObject {
public:
  explicit TPaintClock(TMainWindow& window) : Window(window) { Shown.reserve(1 << 14); }
  bool Recording = false;
  int Last = -2;
  std::vector<TShown> Shown;
  double ReadingMs = 0;  // spent reading numbers: the measurement's own cost on the thread

  // Called when an outermost event has been handled.
  void AfterEvent(TClock::time_point visible) {
    if (Window.FramePixels.Bits() != Bits) {
      Bits = Window.FramePixels.Bits();
      Taken = visible;
    }
    if (!Pending) return;
    Pending = false;
    const int frame = clips::ReadFrameNumber(Window.FramePixels);
    if (frame != Last) {
      Painting.Visible = visible;
      Painting.Taken = Taken;
      Painting.Frame = frame;
      Shown.push_back(Painting);
    }
    Last = frame;
    ReadingMs += Ms(TClock::now() - visible);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !Recording) return false;
    // Painted first, so that the time taken is when the picture is in the backing store.
    watched->event(event);
    Painting.Painted = TClock::now();
    const TDevicePosition device = Window.SoundOutput().Position();
    Painting.EngineFrame = Window.PlaybackEngine().Position(int64_t{Window.SoundOffset()} * 441 / 10).Frame;
    Painting.MixerHeard = static_cast<int64_t>(device.Handed - std::min(device.Queued, device.Handed));
    Pending = true;
    return true;
  }

private:
  TMainWindow& Window;
  TShown Painting;
  bool Pending = false;
  const uint8_t* Bits = nullptr;
  TClock::time_point Taken;
};

// The editor's application with every outermost event timed, so that the user-interface thread's
// time can be shared out by event type and its long stalls named; it also settles the paint
// clock's paints. User-interface thread.
class TTimedApplication : public TKorvaneApplication {
public:
  using TKorvaneApplication::TKorvaneApplication;
  struct TStall {
    TClock::time_point At;
    double Ms = 0;
    std::string What;
  };
  struct TSpent {
    int64_t Count = 0;
    double Ms = 0;
    double Worst = 0;
  };
  bool Recording = false;
  TPaintClock* Paints = nullptr;
  std::vector<TStall> Stalls;
  std::map<int, TSpent> ByType;
  std::map<std::string, TSpent> PaintsByWidget;  // paint events at any depth, by the widget's name or class

  bool notify(QObject* receiver, QEvent* event) override {
    if (!Recording) return TKorvaneApplication::notify(receiver, event);
    if (Depth > 0) {
      if (event->type() != QEvent::Paint) return TKorvaneApplication::notify(receiver, event);
      const auto start = TClock::now();
      const bool handled = TKorvaneApplication::notify(receiver, event);
      const double spent = Ms(TClock::now() - start);
      const QString name = receiver->objectName();
      TSpent& byWidget = PaintsByWidget[name.isEmpty() ? receiver->metaObject()->className() : name.toStdString()];
      ++byWidget.Count;
      byWidget.Ms += spent;
      byWidget.Worst = std::max(byWidget.Worst, spent);
      return handled;
    }
    ++Depth;
    const auto start = TClock::now();
    const int type = event->type();  // read now: the event may be gone once handled
    const bool handled = TKorvaneApplication::notify(receiver, event);
    const auto end = TClock::now();
    --Depth;
    const double spent = Ms(end - start);
    TSpent& byType = ByType[type];
    ++byType.Count;
    byType.Ms += spent;
    byType.Worst = std::max(byType.Worst, spent);
    if (spent > PeriodMs / 2)
      Stalls.push_back({start, spent, std::string(receiver->metaObject()->className()) + " \"" +
                                          receiver->objectName().toStdString() + "\" event " + std::to_string(type)});
    if (Paints) Paints->AfterEvent(end);
    return handled;
  }

private:
  int Depth = 0;
};

// How long the clip's frames take to decode and scale to the picture, as the frames-ahead worker
// makes them, on this thread with nothing else running: the budget the decoder has against it.
std::vector<double> DecodeBaseline(const std::string& clip, int frames, int width, int height) {
  TClipSource source;
  if (source.Open(clip) != 0) throw std::runtime_error("cannot open " + clip);
  TRgbPicture picture;
  std::vector<double> times;
  for (int n = 0; n < frames; ++n) {
    const auto start = TClock::now();
    source.GetFrame(n, picture, width, height);
    times.push_back(Ms(TClock::now() - start));
  }
  return times;
}

// The window sized and split so that the picture area is 1280 x 720, as on a large screen.
void Arrange(TMainWindow& window) {
  auto* picture = window.findChild<QWidget*>(QStringLiteral("FramePicture"));
  auto* split = window.findChild<QSplitter*>(QStringLiteral("PictureSplitter"));
  // The timeline takes part of each added pixel of height, so a few rounds close in on the size.
  for (int round = 0; round < 12 && picture->size() != PictureArea; ++round) {
    window.resize(std::max(window.width(), 2200), window.height() + PictureArea.height() - picture->height());
    QApplication::processEvents();
    split->setSizes({split->width() - split->handleWidth() - PictureArea.width(), PictureArea.width()});
    QApplication::processEvents();
  }
}

// The q-quantile by nearest rank (q = 0 the least, 1 the greatest).
double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(q * static_cast<double>(values.size()));
  return values[static_cast<size_t>(std::clamp(rank - 1, 0.0, static_cast<double>(values.size() - 1)))];
}

// The first file frame from which the file's samples are the export's, comparing `frames` frames;
// -1 when none is.
int64_t StreamOffset(const std::vector<int16_t>& file, const std::vector<int16_t>& track, size_t frames) {
  const size_t n = std::min(frames, track.size() / 2) * 2;
  for (size_t at = 0; at + n <= file.size(); at += 2)
    if (std::equal(track.begin(), track.begin() + static_cast<ptrdiff_t>(n), file.begin() + static_cast<ptrdiff_t>(at)))
      return static_cast<int64_t>(at / 2);
  return -1;
}

// Figures over a set of picture-minus-sound differences, in ms.
struct TSpread {
  size_t Count = 0;
  double Median = NAN, P5 = NAN, P95 = NAN, AbsP95 = NAN, Late = NAN, Early = NAN;
  int64_t Outside = 0;  // beyond one output period either way
};

TSpread SpreadOf(const std::vector<double>& values) {
  TSpread s;
  s.Count = values.size();
  if (values.empty()) return s;
  std::vector<double> magnitude;
  for (double v : values) {
    magnitude.push_back(std::abs(v));
    s.Outside += std::abs(v) > PeriodMs;
  }
  s.Median = Quantile(values, 0.5);
  s.P5 = Quantile(values, 0.05);
  s.P95 = Quantile(values, 0.95);
  s.AbsP95 = Quantile(magnitude, 0.95);
  s.Late = Quantile(values, 1);
  s.Early = Quantile(values, 0);
  return s;
}

void PrintSpread(const char* title, const TSpread& s) {
  std::printf("%s (%zu frames)\n", title, s.Count);
  if (s.Count == 0) return;
  std::printf("  median               %+.2f ms (%.2f refreshes, %.2f output periods)\n", s.Median, s.Median / RefreshMs,
              s.Median / PeriodMs);
  std::printf("  p5 .. p95            %+.2f .. %+.2f ms; p95 of |difference| %.2f ms (%.2f output periods)\n", s.P5, s.P95,
              s.AbsP95, s.AbsP95 / PeriodMs);
  std::printf("  worst late           %+.2f ms (%.2f output periods)\n", s.Late, s.Late / PeriodMs);
  std::printf("  worst early          %+.2f ms (%.2f output periods)\n", s.Early, s.Early / PeriodMs);
  std::printf("  beyond one period    %lld frames (%.2f %%; |difference| > %.1f ms)\n", static_cast<long long>(s.Outside),
              100.0 * static_cast<double>(s.Outside) / static_cast<double>(s.Count), PeriodMs);
}

const char* EventName(int type) {
  switch (type) {
    case QEvent::UpdateRequest: return "UpdateRequest (window repaint)";
    case QEvent::Timer: return "Timer";
    case QEvent::MetaCall: return "MetaCall (queued call)";
    case QEvent::Paint: return "Paint";
    case QEvent::LayoutRequest: return "LayoutRequest";
    default: return "other";
  }
}

int Run(int argc, char** argv) {
  const int seconds = EnvInt("KORVANE_SYNC_BENCH_SECONDS", 60, 1, 600);
  // 15 % more clip than the run plays, for a fast device; one length up to a minute, so that short
  // runs reuse the minute's clip.
  const int clipFrames = std::max(seconds, 60) * Fps * 115 / 100;
  const std::string clip = CachedClip(clipFrames);
  // KORVANE_SYNC_BENCH_CSV names a file for every frame shown (ms after Play, frame, the engine's
  // frame, picture minus sound and its parts), with the user-interface thread's long events beside
  // it (<name>.stalls.csv). Named before the run leaves the folder it was started in.
  const std::string listPath = std::getenv("KORVANE_SYNC_BENCH_CSV") && *std::getenv("KORVANE_SYNC_BENCH_CSV")
                                   ? fs::absolute(std::getenv("KORVANE_SYNC_BENCH_CSV")).string()
                                   : std::string();
  test::TTempDir folder("korvane-sync-bench");
  // The window's hidden file dialogs watch the working folder: an empty one of the run's own keeps
  // whatever changes where the program was started (a build folder) off the user-interface thread.
  // The device's file, growing all the time, has a folder of its own too.
  fs::create_directories(folder.Path("work"));
  fs::create_directories(folder.Path("device"));
  fs::current_path(folder.Path("work"));
  const std::string deviceFile = folder.Path("device/device.raw");
  // Created before the device opens it ("wb" truncates the same file), so that it can be watched
  // from its first write.
  test::WriteBytes(deviceFile, {});
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", deviceFile.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_STATE_HOME", folder.Path("state").c_str(), 1);
  setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);

  TTimedApplication app(argc, argv);
  std::vector<std::string> errors;
  SetErrorDisplay([&](const QString& message) { errors.push_back(message.toStdString()); });
  std::unique_ptr<TMainWindow> window = CreateEditor();
  TFileWatcher watcher(deviceFile, window->SoundOutput());
  window->show();
  QApplication::processEvents();
  window->Document.OpenProjectContents(SyncProject(folder, clip, clipFrames), {}, true);
  Arrange(*window);
  window->findChild<QAction*>(QStringLiteral("ScrubSoundAction"))->setChecked(false);  // only the stream reaches the device
  window->findChild<QLineEdit*>(QStringLiteral("PlaybackFpsBox"))->setText(QStringLiteral("25"));
  window->findChild<TTrackBar*>(QStringLiteral("FrameSlider"))->SetPositionQuietly(0);
  window->FrameSliderChanged();
  QApplication::processEvents();

  QWidget* picture = window->findChild<QWidget*>(QStringLiteral("FramePicture"));
  const std::vector<double> decode = DecodeBaseline(clip, 4 * 12, window->FramePixels.Width(), window->FramePixels.Height());
  std::printf("clip %s, %d frames; picture area %dx%d, frames scaled to %dx%d; %d s of playback\n", clip.c_str(), clipFrames,
              picture->width(), picture->height(), window->FramePixels.Width(), window->FramePixels.Height(), seconds);
  std::fflush(stdout);

  TPaintClock paints(*window);
  picture->installEventFilter(&paints);
  app.Paints = &paints;

  const int shownAtPlay = clips::ReadFrameNumber(window->FramePixels);
  paints.Last = shownAtPlay;
  paints.Recording = true;
  app.Recording = true;
  const auto played = TClock::now();
  window->PlayPauseClicked();
  const double playCallMs = Ms(TClock::now() - played);
  const std::string driver = window->SoundOutput().DriverName();
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
  const auto stopped = TClock::now();
  const int64_t stopBytes = watcher.Bytes();
  const bool stillPlaying = window->Playing();
  const uint64_t missed = window->PlaybackEngine().MissedFrames();
  const int64_t windowSkipped = window->SkippedFrames();
  paints.Recording = false;
  app.Recording = false;
  if (stillPlaying) window->PlayPauseClicked();
  QApplication::processEvents();
  watcher.Stop();

  std::printf("\naudio driver: %s; file watcher at real-time priority: %s\n", driver.c_str(), watcher.RealTime ? "yes" : "no (refused)");
  for (const std::string& e : errors) std::printf("error shown: %s\n", e.c_str());
  if (driver != "disk") {
    std::printf("the disk driver did not open: nothing measured\n");
    return 1;
  }

  // The export of the same project, and what the device was handed up to Stop.
  const std::string exported = folder.Path("export.wav");
  ExportWav(window->Document.Project(), window->Document.ClipFpsText(), exported);
  const std::vector<int16_t> track = WavData(exported);
  std::vector<int16_t> file = test::AsSamples(test::ReadBytes(deviceFile));
  file.resize(std::min(file.size(), static_cast<size_t>(stopBytes / 2)));
  const int64_t offset = StreamOffset(file, track, 44100);
  if (offset < 0) {
    std::printf("the export's first second is nowhere in the device's file: nothing measured\n");
    return 1;
  }

  // How much the C library holds back at each write, from the mixer's count against the file's
  // size: one value throughout when the file's size tells the device's place.
  const std::vector<TWrite>& writes = watcher.Writes;
  std::vector<double> held, grew, between;
  for (const TWrite& w : writes) held.push_back(static_cast<double>(w.Rendered - w.Bytes / 4));
  for (size_t i = 1; i < writes.size(); ++i) {
    grew.push_back(static_cast<double>(writes[i].Bytes - writes[i - 1].Bytes) / 4);
    between.push_back(Ms(writes[i].At - writes[i - 1].At));
  }
  const int64_t buffered = static_cast<int64_t>(Quantile(held, 0.5));
  // The frame playing at a write is the first of the newest period: handed, less that period.
  auto heardAt = [&](const TWrite& w) { return w.Bytes / 4 + buffered - Period; };
  // When file frame f began to play: between the two writes around it, at the pace they show.
  auto playedAt = [&](int64_t f) -> std::optional<TClock::time_point> {
    const auto after = std::upper_bound(writes.begin(), writes.end(), f, [&](int64_t v, const TWrite& w) { return v < heardAt(w); });
    if (after == writes.begin() || after == writes.end()) return std::nullopt;
    const TWrite& a = *(after - 1);
    const TWrite& b = *after;
    const double share = static_cast<double>(f - heardAt(a)) / static_cast<double>(heardAt(b) - heardAt(a));
    return a.At + std::chrono::duration_cast<TClock::duration>((b.At - a.At) * share);
  };
  // The file frame playing at time t, the same way.
  auto heardThen = [&](TClock::time_point t) -> std::optional<double> {
    const auto after = std::upper_bound(writes.begin(), writes.end(), t, [](TClock::time_point v, const TWrite& w) { return v < w.At; });
    if (after == writes.begin() || after == writes.end()) return std::nullopt;
    const TWrite& a = *(after - 1);
    const TWrite& b = *after;
    return static_cast<double>(heardAt(a)) + static_cast<double>(heardAt(b) - heardAt(a)) * Ms(t - a.At) / Ms(b.At - a.At);
  };
  const double pace = writes.size() > 1 ? static_cast<double>(heardAt(writes.back()) - heardAt(writes.front())) /
                                              (Ms(writes.back().At - writes.front().At) / 1000) / 44100
                                        : NAN;
  const auto firstSound = playedAt(offset);

  // Each frame shown after Play against the moment its sound began.
  std::FILE* list = listPath.empty() ? nullptr : std::fopen(listPath.c_str(), "w");
  if (list) std::fprintf(list, "ms_after_play,frame,engine_frame,picture_minus_sound_ms,sound_to_refresh_ms,refresh_to_paint_ms,paint_to_visible_ms\n");
  std::vector<double> all, steady, clockGap, soundToTaken, takenToPainted, paintToVisible;
  double firstFrame = NAN;
  int firstShown = -1;
  int64_t gapsSeen = 0, backwards = 0, unreadable = 0, engineMovedOn = 0, unmatched = 0;
  int previous = shownAtPlay;
  for (const TShown& s : paints.Shown) {
    if (s.Frame < 0) {
      ++unreadable;
      continue;
    }
    if (previous >= 0 && s.Frame > previous) gapsSeen += s.Frame - previous - 1;
    if (previous >= 0 && s.Frame < previous) ++backwards;
    previous = s.Frame;
    if (s.EngineFrame != s.Frame) ++engineMovedOn;
    const auto sound = playedAt(offset + s.Frame * SamplesPerFrame);
    if (!sound) {
      ++unmatched;
      continue;
    }
    const double difference = Ms(s.Visible - *sound);
    all.push_back(difference);
    if (std::isnan(firstFrame)) {
      firstFrame = difference;
      firstShown = s.Frame;
    }
    if (*sound - played >= std::chrono::seconds(1)) steady.push_back(difference);
    soundToTaken.push_back(Ms(s.Taken - *sound));
    takenToPainted.push_back(Ms(s.Painted - s.Taken));
    paintToVisible.push_back(Ms(s.Visible - s.Painted));
    if (const auto heard = heardThen(s.Painted)) clockGap.push_back((static_cast<double>(s.MixerHeard) - *heard) * 1000 / 44100);
    if (list)
      std::fprintf(list, "%.3f,%d,%d,%.3f,%.3f,%.3f,%.3f\n", Ms(s.Visible - played), s.Frame, s.EngineFrame, difference,
                   soundToTaken.back(), takenToPainted.back(), paintToVisible.back());
  }
  if (list) std::fclose(list);

  // The stream as the device got it against the export, from the stream's first sample to Stop.
  const size_t streamSamples = std::min(file.size() - static_cast<size_t>(offset) * 2, track.size());
  const auto differ = std::mismatch(track.begin(), track.begin() + static_cast<ptrdiff_t>(streamSamples), file.begin() + offset * 2);
  const bool same = differ.first == track.begin() + static_cast<ptrdiff_t>(streamSamples);
  const double runMs = Ms(stopped - played);

  std::printf("\nbaseline: decoding and scaling a frame of the clip here, nothing else running (%zu frames)\n", decode.size());
  std::printf("  median %.2f ms, p95 %.2f ms, max %.2f ms: %.2f, %.2f, %.2f of a frame's time at the device's pace\n",
              Quantile(decode, 0.5), Quantile(decode, 0.95), Quantile(decode, 1), Quantile(decode, 0.5) * pace * Fps / 1000,
              Quantile(decode, 0.95) * pace * Fps / 1000, Quantile(decode, 1) * pace * Fps / 1000);

  std::printf("\nthe device, from the file's writes\n");
  std::printf("  writes seen          %zu, each %.0f frames (median; min %.0f, max %.0f)\n", writes.size(), Quantile(grew, 0.5),
              Quantile(grew, 0), Quantile(grew, 1));
  std::printf("  between writes       median %.3f ms (%.3f output periods), p99 %.3f ms, max %.3f ms\n", Quantile(between, 0.5),
              Quantile(between, 0.5) / PeriodMs, Quantile(between, 0.99), Quantile(between, 1));
  std::printf("  held by the C library %lld frames at each write (min %.0f, max %.0f)\n", static_cast<long long>(buffered),
              Quantile(held, 0), Quantile(held, 1));
  std::printf("  pace                 %.4f x 44100 Hz of real time\n", pace);
  std::printf("  stream begins        at file frame %lld; its first sound %.1f ms after Play (the Play call took %.1f ms)\n",
              static_cast<long long>(offset), firstSound ? Ms(*firstSound - played) : NAN, playCallMs);
  std::printf("  the mixer's clock minus the file's at the paints: median %+.2f ms, p5 .. p95 %+.2f .. %+.2f ms, range %+.2f .. %+.2f ms\n",
              Quantile(clockGap, 0.5), Quantile(clockGap, 0.05), Quantile(clockGap, 0.95), Quantile(clockGap, 0), Quantile(clockGap, 1));

  std::printf("\npictures over %.1f s\n", runMs / 1000);
  std::printf("  frames shown         %zu (frames %d to %d)\n", all.size(), shownAtPlay + 1, previous);
  std::printf("  frames skipped       %lld by the window's count, %lld gaps in the numbers painted\n",
              static_cast<long long>(windowSkipped), static_cast<long long>(gapsSeen));
  std::printf("  gone backwards       %lld; unreadable %lld; after the last write seen %lld\n", static_cast<long long>(backwards),
              static_cast<long long>(unreadable), static_cast<long long>(unmatched));
  std::printf("  engine past it       %lld paints (the engine already on another frame as the picture painted)\n",
              static_cast<long long>(engineMovedOn));
  std::printf("  sound to refresh     median %+.2f ms, max %+.2f ms (from the frame's sound to the refresh that took its pixels)\n",
              Quantile(soundToTaken, 0.5), Quantile(soundToTaken, 1));
  std::printf("  refresh to paint     median %.2f ms, max %.2f ms (until the frame widget had painted them)\n",
              Quantile(takenToPainted, 0.5), Quantile(takenToPainted, 1));
  std::printf("  paint to visible     median %.2f ms, max %.2f ms (the rest of the window's repaint)\n", Quantile(paintToVisible, 0.5),
              Quantile(paintToVisible, 1));
  std::printf("  first after Play     frame %d, %+.2f ms from its sound\n", firstShown, firstFrame);

  std::printf("\n");
  PrintSpread("picture minus sound, positive when the picture is late: every frame", SpreadOf(all));
  PrintSpread("the same from the first second on", SpreadOf(steady));

  std::printf("\nthe user-interface thread over the run (the measurement's own number reading: %.2f %% of it)\n",
              100 * paints.ReadingMs / runMs);
  std::vector<std::pair<int, TTimedApplication::TSpent>> spent(app.ByType.begin(), app.ByType.end());
  std::sort(spent.begin(), spent.end(), [](const auto& a, const auto& b) { return a.second.Ms > b.second.Ms; });
  for (size_t i = 0; i < std::min<size_t>(spent.size(), 4); ++i)
    std::printf("  %5.1f %% in %6lld events of type %3d %-31s mean %.2f ms, worst %.2f ms\n", 100 * spent[i].second.Ms / runMs,
                static_cast<long long>(spent[i].second.Count), spent[i].first, EventName(spent[i].first),
                spent[i].second.Ms / static_cast<double>(spent[i].second.Count), spent[i].second.Worst);
  std::vector<std::pair<std::string, TTimedApplication::TSpent>> painted(app.PaintsByWidget.begin(), app.PaintsByWidget.end());
  std::sort(painted.begin(), painted.end(), [](const auto& a, const auto& b) { return a.second.Ms > b.second.Ms; });
  std::printf("  of the repaints, the widgets' own paints:\n");
  for (size_t i = 0; i < std::min<size_t>(painted.size(), 5); ++i)
    std::printf("  %5.1f %% in %6lld paints of %-24s mean %.2f ms, worst %.2f ms\n", 100 * painted[i].second.Ms / runMs,
                static_cast<long long>(painted[i].second.Count), painted[i].first.c_str(),
                painted[i].second.Ms / static_cast<double>(painted[i].second.Count), painted[i].second.Worst);
  std::vector<TTimedApplication::TStall> stalls = app.Stalls;
  std::printf("  %zu events took over half an output period (%.1f ms); the longest:\n", stalls.size(), PeriodMs / 2);
  std::sort(stalls.begin(), stalls.end(), [](const auto& a, const auto& b) { return a.Ms > b.Ms; });
  for (size_t i = 0; i < std::min<size_t>(stalls.size(), 4); ++i)
    std::printf("  %7.1f ms at %8.1f ms after Play: %s\n", stalls[i].Ms, Ms(stalls[i].At - played), stalls[i].What.c_str());
  if (!listPath.empty())
    if (std::FILE* out = std::fopen((listPath + ".stalls.csv").c_str(), "w")) {
      std::fprintf(out, "ms_after_play,ms,what\n");
      for (const auto& stall : app.Stalls) std::fprintf(out, "%.3f,%.3f,%s\n", Ms(stall.At - played), stall.Ms, stall.What.c_str());
      std::fclose(out);
    }

  std::printf("\nsound\n");
  std::printf("  missed frames        %llu (the engine's count)\n", static_cast<unsigned long long>(missed));
  std::printf("  device vs export     %s over %zu frames, from the stream's first sample to Stop", same ? "bit for bit" : "DIFFERENT",
              streamSamples / 2);
  if (!same) std::printf(" (first difference at stream frame %lld)", static_cast<long long>((differ.first - track.begin()) / 2));
  std::printf("\n  gap in the sound     %s\n", missed == 0 && same ? "none" : "YES");
  if (!stillPlaying) std::printf("  playback had stopped before the end of the run\n");
  window.reset();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "picture_sync_bench: %s\n", e.what());
    return 1;
  }
}
