// Speed of the timeline widget: painting what is visible with the bars' waveforms, and a drag's feedback.
#include "TempDir.h"
#include "TestFiles.h"
#include "BenchProjects.h"
#include "WavBytes.h"

#include "document/Document.h"
#include "model/Errors.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"
#include "ui/pictures/TimelineWidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

using namespace korvane;

namespace {

constexpr int32_t TwoHours = 180000;  // frames at 25 fps
constexpr int Visible = 1600;         // pixels of the timeline on the screen
constexpr int Height = 100;

// A two-hour timeline with 2,000 placements of 20 hotkeys of 1 to 3 s, each placement with a
// volume envelope of its own (so that every placement has peaks of its own: the most memory), in
// a 16,000-pixel widget (zoom 10) of which 1,600 show in a scroll area.
struct TTimelineFixture {
  test::TTempDir folder{"korvane-timeline-bench"};
  TDocument document;
  TSoundCache sounds;
  QScrollArea scroller;
  TTimelineWidget* timeline = new TTimelineWidget;
  std::vector<TPlacementAt> starts;

  TTimelineFixture() {
    TProjectFileContents contents;
    for (int i = 0; i < 20; ++i) {
      THotkey h;
      h.Key = static_cast<char>('A' + i);
      h.FileName = folder.Path(std::to_string(i) + ".wav");
      h.Name = std::to_string(i) + ".wav";
      h.Length = 44100 * (1 + i % 3);
      test::WriteBytes(h.FileName, bench::DecayingTone(1 + i % 3, 110 + 20 * i));
      contents.Hotkeys.push_back(h);
    }
    TProject project;
    project.Hotkeys = contents.Hotkeys;
    project.SetFrameCount(TwoHours);
    std::mt19937 random(7);
    while (starts.size() < 2000) {
      const auto frame = static_cast<int32_t>(random() % TwoHours);
      if (PlaceHotkey(project, frame, static_cast<char>('A' + random() % 20), "25").Empty()) continue;
      for (int layer = 0; layer < LayerCount; ++layer) {
        TCell& cell = project.Frames[static_cast<size_t>(frame)][static_cast<size_t>(layer)];
        if (cell.Key != 0 && cell.VolumeOn == 0) {
          cell.Volume = {{0, 1}, {1, static_cast<double>(starts.size()) / 2000}};
          cell.VolumeOn = 1;
          starts.push_back({frame, layer});
          break;
        }
      }
    }
    contents.Frames = std::move(project.Frames);
    try {
      document.OpenProjectContents(std::move(contents), {}, false);
    } catch (const TUserError&) {
      // No clip: the timeline stands alone.
    }
    timeline->SetDocument(document, sounds);
    scroller.setWidget(timeline);
    scroller.setFrameShape(QFrame::NoFrame);
    scroller.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller.resize(Visible, Height);
    scroller.show();
    QApplication::processEvents();
  }

  // Lays the timeline out `width` pixels wide, shown from pixel `left`, and waits for the peaks
  // of what shows there.
  void Show(int width, int left) {
    timeline->resize(width, Height);
    timeline->SetLayout({width, TwoHours - 1, TwoHours / 2});
    scroller.horizontalScrollBar()->setValue(left);
    Paint();
    timeline->Peaks()->WaitForWorker();
  }
  // The paint the screen would get: the widget's visible part, rendered as the scroll area shows it.
  void Paint() {
    const QRect visible(-timeline->x(), 0, Visible, Height);
    timeline->render(&screen, QPoint(), QRegion(visible), QWidget::DrawChildren);
  }
  QImage screen{Visible, Height, QImage::Format_RGB32};
  int FrameLeft(int32_t frame, int width) const {
    return static_cast<int>(std::lround(frame * (width - 24.0) / (TwoHours - 1) + 12));
  }
};

std::unique_ptr<TTimelineFixture> fixture;

TTimelineFixture& Fixture() {
  if (!fixture) fixture = std::make_unique<TTimelineFixture>();
  return *fixture;
}

// Painting the visible 1,600 pixels of the timeline. Arg 10: zoom 10, 16,000 pixels wide, frames
// of 0.09 pixel (too narrow for waveforms); arg 4000: 4 pixels a frame (720,000 pixels wide), where
// every bar shows its waveform, scrolled to the busiest stretch. Goal: at most 5 ms.
void BM_PaintVisibleTimeline(benchmark::State& state) {
  TTimelineFixture& f = Fixture();
  const int perFrame = static_cast<int>(state.range(0));
  const int width = perFrame == 10 ? Visible * 10 : (TwoHours - 1) * 4 + 24;
  int left = width / 2;
  if (perFrame != 10) {
    // The 400 frames with the most placement cells.
    const TProject& project = f.document.Project();
    std::vector<int> busy(TwoHours + 1);
    for (int32_t i = 0; i < TwoHours; ++i) {
      int cells = 0;
      for (const TCell& cell : project.Frames[static_cast<size_t>(i)]) cells += cell.Busy;
      busy[static_cast<size_t>(i) + 1] = busy[static_cast<size_t>(i)] + cells;
    }
    int32_t best = 0;
    for (int32_t i = 0; i + 400 <= TwoHours; ++i)
      if (busy[i + 400] - busy[i] > busy[best + 400] - busy[best]) best = i;
    left = f.FrameLeft(best, width);
    state.counters["cells"] = busy[best + 400] - busy[best];
  }
  f.Show(width, left);
  for (auto _ : state) f.Paint();
  const QString shots = qEnvironmentVariable("KORVANE_SCREENSHOTS");
  if (!shots.isEmpty()) f.screen.save(shots + QStringLiteral("/bench-timeline-%1.png").arg(perFrame));
  state.counters["peaksKiB"] = static_cast<double>(f.timeline->Peaks()->Bytes()) / 1024;
}
BENCHMARK(BM_PaintVisibleTimeline)->Arg(10)->Arg(4000)->Unit(benchmark::kMillisecond);

// The worst stretch for waveforms: every one of the ten layers busy from edge to edge of the 1,600
// visible pixels at 4 pixels a frame, the placements back to back (the two-hour timeline never
// stacks more than a few). Goal: at most 5 ms, as above.
void BM_PaintDenseWaveforms(benchmark::State& state) {
  TTimelineFixture& f = Fixture();
  TProjectFileContents contents;
  contents.Hotkeys = f.document.Project().Hotkeys;
  TProject project;
  project.Hotkeys = contents.Hotkeys;
  constexpr int32_t Frames = 2000;
  project.SetFrameCount(Frames);
  for (int layer = 0; layer < LayerCount; ++layer)
    for (int32_t frame = layer * 7, n = layer; frame < Frames; ++n) {
      const TFrameRange run = PlaceHotkey(project, frame, static_cast<char>('A' + n % 20), "25");
      frame = run.Last + 1;
    }
  contents.Frames = std::move(project.Frames);
  TDocument document;
  try {
    document.OpenProjectContents(std::move(contents), {}, false);
  } catch (const TUserError&) {
  }
  QScrollArea scroller;
  auto* timeline = new TTimelineWidget;
  timeline->SetDocument(document, f.sounds);
  scroller.setWidget(timeline);
  scroller.setFrameShape(QFrame::NoFrame);
  scroller.resize(Visible, Height);
  scroller.show();
  const int width = (Frames - 1) * 4 + 24;
  timeline->resize(width, Height);
  timeline->SetLayout({width, Frames - 1, 0});
  const QRect visible(800, 0, Visible, Height);
  QImage screen(Visible, Height, QImage::Format_RGB32);
  timeline->render(&screen, QPoint(), QRegion(visible), QWidget::DrawChildren);
  timeline->Peaks()->WaitForWorker();
  for (auto _ : state) timeline->render(&screen, QPoint(), QRegion(visible), QWidget::DrawChildren);
  const QString shots = qEnvironmentVariable("KORVANE_SCREENSHOTS");
  if (!shots.isEmpty()) screen.save(shots + QStringLiteral("/bench-timeline-dense.png"));
  timeline->StopWork();
}
BENCHMARK(BM_PaintDenseWaveforms)->Unit(benchmark::kMillisecond);

// Baseline: filling a picture of the visible size with one colour, the least a repaint costs.
void BM_FillVisibleBaseline(benchmark::State& state) {
  QImage picture(Visible, Height, QImage::Format_RGB32);
  for (auto _ : state) {
    picture.fill(Qt::white);
    benchmark::DoNotOptimize(picture.bits());
  }
}
BENCHMARK(BM_FillVisibleBaseline)->Unit(benchmark::kMillisecond);

// The peaks of all 2,000 placements, each shaped by an envelope of its own: computed once and kept.
// Goal: at most 16 MiB.
void BM_PeaksOfEveryPlacement(benchmark::State& state) {
  TTimelineFixture& f = Fixture();
  const TProject& project = f.document.Project();
  for (auto _ : state) {
    f.timeline->Peaks()->Clear();
    for (const TPlacementAt& at : f.starts) {
      const TCell& cell = project.Frames[static_cast<size_t>(at.Frame)][static_cast<size_t>(at.Layer)];
      f.timeline->Peaks()->Find(project.Hotkeys[static_cast<size_t>(FindHotkey(project, cell.Key))].FileName, cell);
    }
    f.timeline->Peaks()->WaitForWorker();
  }
  state.counters["kept"] = static_cast<double>(f.timeline->Peaks()->Count());
  state.counters["MiB"] = static_cast<double>(f.timeline->Peaks()->Bytes()) / (1 << 20);
}
BENCHMARK(BM_PeaksOfEveryPlacement)->Unit(benchmark::kMillisecond)->Iterations(1);

// One mouse move of a drag of 200 selected placements: the check that they fit where they would
// land and the repaint of the visible timeline with the bars at their new place. Arg: the zoom
// (1: the whole timeline in view, every selected bar and its moved copy drawn). Goal: at most 8 ms.
void BM_DragFeedback(benchmark::State& state) {
  TTimelineFixture& f = Fixture();
  const int zoom = static_cast<int>(state.range(0));
  const int width = Visible * zoom;
  f.Show(width, 0);
  // The pointer's path, and the moves it asks for: every selected placement fits at each of
  // them, so that every move checks all 200 to the end.
  std::vector<QPoint> path;
  for (int step = 0; step < 15; ++step) path.push_back({20 + 7 * (step % 5), 10 * (step % 3)});
  const TTimelineGeometry geometry = f.timeline->Geometry();
  const TProject& project = f.document.Project();
  QPoint press;
  auto fitsEverywhere = [&](TPlacementAt at) {
    for (const QPoint& offset : path) {
      const int32_t frames = geometry.FrameAt(press.x() + offset.x()) - geometry.FrameAt(press.x());
      if (!CanMovePlacements(project, {at}, frames, offset.y() / 10, false, "25")) return false;
    }
    return true;
  };
  TPlacementAt hit;
  bool found = false;
  for (int x = 20; x < Visible && !found; ++x)
    for (int layer = 0; layer + 2 < LayerCount && !found; ++layer) {
      press = {x, 10 * layer + 5};
      found = f.timeline->PlacementAtPoint(press, hit) && fitsEverywhere(hit);
    }
  if (!found) return state.SkipWithError("no placement to drag under the visible part");
  std::vector<TPlacementAt> selection{hit};
  for (size_t i = 0; selection.size() < 200 && i < f.starts.size(); ++i)
    if (!(f.starts[i] == hit) && fitsEverywhere(f.starts[i])) selection.push_back(f.starts[i]);
  f.timeline->SetSelection(selection);
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, f.timeline->mapToGlobal(at), Qt::LeftButton, buttons, {});
    QApplication::sendEvent(f.timeline, &event);
  };
  send(QEvent::MouseButtonPress, press, Qt::LeftButton);
  int step = 0;
  for (auto _ : state) {
    ++step;
    send(QEvent::MouseMove, press + path[static_cast<size_t>(step % 15)], Qt::LeftButton);
    f.Paint();
  }
  state.counters["fitting"] = f.timeline->DragFits();
  state.counters["selected"] = static_cast<double>(f.timeline->Selection().size());
  send(QEvent::MouseButtonRelease, press, Qt::NoButton);  // back where it was: nothing moves
  f.timeline->SetSelection({});
}
BENCHMARK(BM_DragFeedback)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// One mouse move of a band (Shift+drag from empty space) over the whole two-hour timeline at zoom
// 1, touching all 2,000 placements; without the repaint. The first band after a change reads the
// cells once (counted apart, at the press). Goal: at most 2 ms a move.
void BM_BandMove(benchmark::State& state) {
  TTimelineFixture& f = Fixture();
  f.Show(Visible, 0);
  QPoint press;
  TPlacementAt hit;
  for (int x = 14; x < 40; ++x)
    if (!f.timeline->PlacementAtPoint({x, 95}, hit) && !f.timeline->PlacementAtPoint({x, 5}, hit)) {
      press = {x, 1};
      break;
    }
  if (press.isNull()) return state.SkipWithError("no empty space to start a band at");
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, f.timeline->mapToGlobal(at), Qt::LeftButton, buttons, Qt::ShiftModifier);
    QApplication::sendEvent(f.timeline, &event);
  };
  send(QEvent::MouseButtonPress, press, Qt::LeftButton);
  int step = 0;
  for (auto _ : state) {
    // Back and forth over the last few pixels: every move spans nearly all of the timeline.
    send(QEvent::MouseMove, {Visible - 2 - step++ % 8, Height - 2}, Qt::LeftButton);
  }
  state.counters["selected"] = static_cast<double>(f.timeline->Selection().size());
  send(QEvent::MouseButtonRelease, press, Qt::NoButton);
  f.timeline->SetSelection({});
}
BENCHMARK(BM_BandMove)->Unit(benchmark::kMillisecond);

} // namespace

// Destroyed before the application, from EditorBench's main().
void ReleaseTimelineBenchFixture() { fixture.reset(); }
