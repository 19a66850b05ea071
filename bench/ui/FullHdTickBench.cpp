// The playback tick of a large window: a 1920 x 1080 clip shown in a 1280 x 720 picture area, a
// 180,000-frame timeline at zoom 10 with 1,600 pixels visible. Goal: median tick at most 10 ms.
// Beside it, the frame's scaling two ways for the same pixels: swscale converting and scaling in
// one pass (what the editor does) against the clip's size converted, then Qt's smooth transform.
#include "BenchProjects.h"
#include "ClipMaker.h"
#include "TempDir.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"
#include "ui/forms/Editor.h"
#include "ui/forms/MainWindow.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"
#include "video/ClipSource.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QSplitter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace korvane;

namespace {

constexpr int ClipFrames = 48;
const QSize PictureArea(1280, 720);
constexpr int VisibleTimeline = 1600;

std::string FullHdClip(const test::TTempDir& folder, const std::string& codec) {
  clips::TClipPlan plan;
  plan.Width = 1920;
  plan.Height = 1080;
  plan.Textured = true;
  plan.Codec = codec;
  plan.Frames = ClipFrames;
  plan.Gop = 12;
  const std::string path = folder.Path(codec + ".avi");
  const std::string failure = clips::WriteClip(path, plan);
  if (!failure.empty()) throw std::runtime_error(failure);
  return path;
}

struct TLargeWindow {
  test::TTempDir folder{"korvane-fullhd-bench"};
  std::unique_ptr<TMainWindow> window;
  TTrackBar* slider = nullptr;
  std::string opened;

  TLargeWindow() {
    SetErrorDisplay([](const QString& message) { throw std::runtime_error(message.toStdString()); });
    window = CreateEditor();
    window->show();
    QApplication::processEvents();
    slider = window->findChild<TTrackBar*>(QStringLiteral("FrameSlider"));
  }

  void Open(const std::string& codec) {
    if (opened == codec) return;
    TProject project;
    bench::FillTwoHourTimeline(project);
    TProjectFileContents contents;
    contents.Hotkeys = std::move(project.Hotkeys);
    contents.Frames = std::move(project.Frames);
    contents.AviPath = FullHdClip(folder, codec);
    window->Document.OpenProjectContents(std::move(contents), {}, false);
    opened = codec;
    Arrange();
  }

  // The window sized and split so that the picture area and the visible timeline are as asked.
  void Arrange() {
    auto* picture = window->findChild<QWidget*>(QStringLiteral("FramePicture"));
    auto* scroller = window->findChild<QScrollArea*>(QStringLiteral("TimelineScroller"));
    auto* split = window->findChild<QSplitter*>(QStringLiteral("PictureSplitter"));
    // The timeline takes part of each added pixel of height, so a few rounds close in on the size.
    for (int round = 0; round < 12 && (picture->size() != PictureArea || scroller->viewport()->width() != VisibleTimeline + 10); ++round) {
      const int width = window->width() + VisibleTimeline + 10 - scroller->viewport()->width();
      const int height = window->height() + PictureArea.height() - picture->height();
      window->resize(width, height);
      QApplication::processEvents();
      const int left = split->width() - split->handleWidth() - PictureArea.width();
      split->setSizes({left, PictureArea.width()});
      QApplication::processEvents();
    }
    window->findChild<TTrackBar*>(QStringLiteral("ZoomSlider"))->setValue(10);
    QApplication::processEvents();
  }
};

std::unique_ptr<TLargeWindow> largeWindow;

TLargeWindow& LargeWindow() {
  if (!largeWindow) largeWindow = std::make_unique<TLargeWindow>();
  return *largeWindow;
}

// One tick as playback runs it, then the repaint of the window, in clip order, paced at 25 frames
// a second as playback is (the wait between ticks is not counted): the frames decoded ahead have
// the time between ticks, as they have when the user plays the clip.
void Tick(benchmark::State& state, const std::string& codec) {
  TLargeWindow& large = LargeWindow();
  large.Open(codec);
  std::vector<double> times;
  int frame = 0;
  large.window->findChild<QLineEdit*>(QStringLiteral("PlaybackFpsBox"))->setText(QStringLiteral("25"));
  large.slider->SetPositionQuietly(0);
  large.window->PlayPauseClicked();  // playing, so that the frames are decoded ahead
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (large.slider->value() >= ClipFrames - 2) large.slider->SetPositionQuietly(0);
    large.window->PlaybackTick();
    large.window->repaint();  // painted here: the event loop would also run the playback timer's own ticks
    const auto spent = std::chrono::steady_clock::now() - start;
    times.push_back(std::chrono::duration<double, std::milli>(spent).count());
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(40) - spent);
    state.ResumeTiming();
    ++frame;
  }
  large.window->PlayPauseClicked();
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p90_ms"] = times[times.size() * 9 / 10];
  const QWidget* picture = large.window->findChild<QWidget*>(QStringLiteral("FramePicture"));
  const QWidget* scroller = large.window->findChild<QScrollArea*>(QStringLiteral("TimelineScroller"))->viewport();
  state.counters["area_w"] = picture->width();
  state.counters["area_h"] = picture->height();
  state.counters["timeline_w"] = scroller->width();
}

void BM_TickFullHd(benchmark::State& state, const char* codec) { Tick(state, codec); }
BENCHMARK_CAPTURE(BM_TickFullHd, Mjpeg, "mjpeg")->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_TickFullHd, Mpeg4, "mpeg4")->Unit(benchmark::kMillisecond)->MinTime(3);

// The 1080p MJPEG clip opened in a clip source of its own.
struct TFullHdSource {
  test::TTempDir folder{"korvane-scale-bench"};
  TClipSource source;
  TFullHdSource() {
    if (source.Open(FullHdClip(folder, "mjpeg")) != 0) throw std::runtime_error("cannot open the clip");
  }
};

// The frame made 1280 x 720 from the 1080p clip, swscale in one pass.
void BM_ScaleSwscale(benchmark::State& state) {
  TFullHdSource clip;
  TClipSource& source = clip.source;
  TRgbPicture picture;
  // The same frame every time: the source keeps it decoded, so only the conversion is measured.
  const int frame = 5;
  for (auto _ : state) {
    source.GetFrame(frame, picture, PictureArea.width(), PictureArea.height());
    benchmark::DoNotOptimize(picture.Bits());
  }
}
BENCHMARK(BM_ScaleSwscale)->Unit(benchmark::kMillisecond);

// The same pixels: the clip's size converted, then Qt's smooth transform into the area.
void BM_ScaleQtSmooth(benchmark::State& state) {
  TFullHdSource clip;
  TClipSource& source = clip.source;
  TRgbPicture picture;
  // The same frame every time: the source keeps it decoded, so only the conversion is measured.
  const int frame = 5;
  for (auto _ : state) {
    source.GetFrame(frame, picture);
    const QImage full(picture.Bits(), picture.Width(), picture.Height(), picture.Stride(), QImage::Format_RGB888);
    const QImage scaled = full.scaled(PictureArea, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
}
BENCHMARK(BM_ScaleQtSmooth)->Unit(benchmark::kMillisecond);

// What no scaling can save: decoding the clip's frames in order and converting them at their size.
void BM_DecodeFullHd(benchmark::State& state) {
  TFullHdSource clip;
  TClipSource& source = clip.source;
  TRgbPicture picture;
  int frame = 0;
  for (auto _ : state) {
    source.GetFrame(frame, picture);
    benchmark::DoNotOptimize(picture.Bits());
    frame = (frame + 1) % ClipFrames;
  }
}
BENCHMARK(BM_DecodeFullHd)->Unit(benchmark::kMillisecond);

} // namespace

void ReleaseFullHdFixtures() { largeWindow.reset(); }
