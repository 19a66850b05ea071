// Speed of the timeline in the window at every zoom: painting the ruler and the bars, and one zoom step by the wheel.
#include "ClipMaker.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "BenchProjects.h"
#include "WavBytes.h"

#include "model/Errors.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"
#include "ui/forms/Editor.h"
#include "ui/forms/MainWindow.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/TrackBar.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>

using namespace korvane;

namespace {

constexpr int32_t TwoHours = 180000;  // frames at 25 fps
constexpr int Visible = 1600;         // pixels of the timeline on the screen

// The window with a two-hour clip (a picture every 100 frames, the rest empty chunks) and a
// two-hour timeline of 2,000 placements of 20 sounds of 1 to 3 s with hotspots, sized so that
// 1,600 pixels of the timeline show.
struct TWindowFixture {
  test::TTempDir folder{"korvane-timeline-zoom-bench"};
  std::unique_ptr<TMainWindow> window;
  TTrackBar* zoom = nullptr;
  TTimelineWidget* timeline = nullptr;
  QScrollArea* scroller = nullptr;

  TWindowFixture() {
    clips::TClipPlan plan;
    plan.Width = plan.Height = 32;
    plan.Frames = TwoHours;
    for (int n = 1; n + 1 < TwoHours; ++n)
      if (n % 100 != 0) plan.Skipped.push_back(n);
    const std::string clip = folder.Path("long.avi");
    if (const std::string failure = clips::WriteClip(clip, plan); !failure.empty()) throw std::runtime_error(failure);
    TProject project;
    for (int i = 0; i < 20; ++i) {
      THotkey h;
      h.Key = static_cast<char>('A' + i);
      h.FileName = folder.Path(std::to_string(i) + ".wav");
      h.Name = "Sound " + std::to_string(i);
      h.Length = 44100 * (1 + i % 3);
      h.HotSpot = 4410 * (i % 4);
      test::WriteBytes(h.FileName, bench::DecayingTone(1 + i % 3, 110 + 20 * i));
      project.Hotkeys.push_back(h);
    }
    project.SetFrameCount(TwoHours);
    std::mt19937 random(7);
    for (int placed = 0; placed < 2000;)
      placed += !PlaceHotkey(project, static_cast<int32_t>(random() % TwoHours), static_cast<char>('A' + random() % 20), "25")
                     .Empty();
    SetErrorDisplay([](const QString& message) { throw std::runtime_error(message.toStdString()); });
    window = CreateEditor();
    window->resize(1920, 1080);
    window->show();
    QApplication::processEvents();
    TProjectFileContents contents;
    contents.Hotkeys = std::move(project.Hotkeys);
    contents.Frames = std::move(project.Frames);
    contents.AviPath = clip;
    window->Document.OpenProjectContents(std::move(contents), {}, false);
    zoom = window->findChild<TTrackBar*>(QStringLiteral("ZoomSlider"));
    timeline = window->findChild<TTimelineWidget*>(QStringLiteral("TimelinePicture"));
    scroller = window->findChild<QScrollArea*>(QStringLiteral("TimelineScroller"));
    window->resize(window->width() + Visible - scroller->viewport()->width(), 1080);
    QApplication::processEvents();
  }
  // The zoom step, the view on the middle of the timeline, its waveforms computed.
  void ZoomTo(int step) {
    window->ZoomBy(step - zoom->value(), Visible / 2.0);
    QScrollBar* bar = scroller->horizontalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    timeline->Peaks()->WaitForWorker();
    QApplication::processEvents();
  }
};

std::unique_ptr<TWindowFixture> windowFixture;

TWindowFixture& Window() {
  if (!windowFixture) windowFixture = std::make_unique<TWindowFixture>();
  return *windowFixture;
}

// The zoom steps measured: the whole clip, every doubling, and the last (at least 40 px a frame).
void ZoomSteps(benchmark::internal::Benchmark* b) {
  for (int step = 0; step <= 36; step += 6) b->Arg(step);
  b->Arg(-1);  // the widest
}
int StepOf(const benchmark::State& state, const TWindowFixture& f) {
  return state.range(0) < 0 ? f.zoom->maximum() : static_cast<int>(state.range(0));
}

// Painting the 1,600 visible pixels of the ruler and the layers, with the bars' borders, names,
// lead-ins and waveforms, as the screen gets them. Goal: at most 5 ms at every zoom.
void BM_PaintRulerAndLayers(benchmark::State& state) {
  TWindowFixture& f = Window();
  f.ZoomTo(StepOf(state, f));
  QWidget* panel = f.timeline->parentWidget();  // the ruler and the layers
  const QRect seen = f.timeline->visibleRegion().boundingRect();
  const QRect visible(seen.left() + f.timeline->x(), 0, seen.width(), panel->height());
  QImage screen(visible.size(), QImage::Format_RGB32);
  for (auto _ : state) panel->render(&screen, QPoint(), QRegion(visible), QWidget::DrawChildren);
  state.counters["pxPerFrame"] = f.window->TimelineFrameWidth();
  state.counters["visible"] = visible.width();
}
BENCHMARK(BM_PaintRulerAndLayers)->Apply(ZoomSteps)->Unit(benchmark::kMillisecond);

// One step of Ctrl+wheel over the layers, in and out in turn, until the window has repainted.
// Goal: at most 16 ms.
void BM_WheelZoomStep(benchmark::State& state) {
  TWindowFixture& f = Window();
  const int step = std::min(StepOf(state, f), f.zoom->maximum() - 1);
  f.ZoomTo(step);
  const QPoint at(Visible / 2, f.timeline->height() / 2);
  int turn = 120;
  for (auto _ : state) {
    const QPoint onTimeline = f.timeline->mapFrom(f.scroller->viewport(), at);
    QWheelEvent event(onTimeline, f.timeline->mapToGlobal(onTimeline), QPoint(), QPoint(0, turn), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.timeline, &event);
    QApplication::processEvents();  // the repaint
    turn = -turn;
  }
  state.counters["pxPerFrame"] = f.window->TimelineFrameWidth();
}
BENCHMARK(BM_WheelZoomStep)->Apply(ZoomSteps)->Unit(benchmark::kMillisecond);

} // namespace

// Destroyed before the application, from EditorBench's main().
void ReleaseTimelineZoomBenchFixture() { windowFixture.reset(); }
