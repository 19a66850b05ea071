// Speed of the editor's playback tick and of the timeline picture for a two-hour clip.
#include "BenchProjects.h"
#include "ClipMaker.h"
#include "TempDir.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"
#include "ui/forms/Editor.h"
#include "ui/forms/MainWindow.h"
#include "ui/pictures/TimelineView.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"

#include <QApplication>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

constexpr int32_t TwoHours = 180000;  // frames at 25 fps
constexpr int ClipFrames = 48;

// The editor with a 720p MPEG-4 clip open and the two-hour timeline under it.
struct TEditorFixture {
  test::TTempDir folder{"korvane-ui-bench"};
  TTrackBar* slider = nullptr;
  std::unique_ptr<TMainWindow> window;
  TEditorFixture() {
    clips::TClipPlan plan;
    plan.Width = 1280;
    plan.Height = 720;
    plan.Textured = true;
    plan.Codec = "mpeg4";
    plan.Frames = ClipFrames;
    plan.Gop = 12;
    const std::string failure = clips::WriteClip(folder.Path("clip.avi"), plan);
    if (!failure.empty()) throw std::runtime_error(failure);
    SetErrorDisplay([](const QString& message) { throw std::runtime_error(message.toStdString()); });
    window = CreateEditor();
    window->show();
    QApplication::processEvents();
    TProject project;
    bench::FillTwoHourTimeline(project);
    TProjectFileContents contents;
    contents.Hotkeys = std::move(project.Hotkeys);
    contents.Frames = std::move(project.Frames);
    contents.AviPath = folder.Path("clip.avi");
    window->Document.OpenProjectContents(std::move(contents), {}, false);
    slider = window->findChild<TTrackBar*>(QStringLiteral("FrameSlider"));
    slider->SetPositionQuietly(0);
    slider->setMaximum(TwoHours - 1);
  }
  void Zoom(int z) { window->findChild<TTrackBar*>(QStringLiteral("ZoomSlider"))->setValue(z); }
};

std::unique_ptr<TEditorFixture> editorFixture;

// Made on first use, destroyed before the application.
TEditorFixture& Editor() {
  if (!editorFixture) editorFixture = std::make_unique<TEditorFixture>();
  return *editorFixture;
}

// One tick as playback runs it: the scroll, the next frame decoded and shown, the letters, the
// timeline, the frame's sounds; then the event loop paints. The clip is stepped through in order.
void BM_Tick(benchmark::State& state) {
  TEditorFixture& editor = Editor();
  editor.Zoom(static_cast<int>(state.range(0)));
  int frame = 0;
  for (auto _ : state) {
    editor.slider->SetPositionQuietly(frame);
    editor.window->PlaybackTick();
    QApplication::processEvents();
    frame = (frame + 1) % (ClipFrames - 1);
  }
}
BENCHMARK(BM_Tick)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(2);

// DrawTimeline on the form, for the two-hour timeline at zoom 1 and 10, with the paint of the part
// of the timeline the scroll area shows (the widget paints what is exposed, never its whole width).
void BM_DrawTimeline(benchmark::State& state) {
  TEditorFixture& editor = Editor();
  editor.Zoom(static_cast<int>(state.range(0)));
  auto* timeline = editor.window->findChild<QWidget*>(QStringLiteral("TimelinePicture"));
  const QRect visible = timeline->visibleRegion().boundingRect();
  QImage screen(visible.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    editor.window->DrawTimeline();
    timeline->render(&screen, QPoint(), QRegion(visible), QWidget::DrawChildren);
  }
  state.counters["width"] = timeline->width();
  state.counters["visible"] = visible.width();
}
BENCHMARK(BM_DrawTimeline)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Baseline: filling a picture of the visible part's size with one colour, the least any repaint costs.
void BM_FillBaseline(benchmark::State& state) {
  TEditorFixture& editor = Editor();
  editor.Zoom(static_cast<int>(state.range(0)));
  QImage picture(editor.window->findChild<QWidget*>(QStringLiteral("TimelinePicture"))->visibleRegion().boundingRect().size(),
                 QImage::Format_RGB32);
  for (auto _ : state) {
    picture.fill(Qt::white);
    benchmark::DoNotOptimize(picture.bits());
  }
}
BENCHMARK(BM_FillBaseline)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// File > Open of a two-hour project with 30,000 placements, its clip two hours long too (one
// picture, every other frame an empty chunk, so that the clip is cheap to make): from the dialog's
// answer until the window has redrawn. Against the core's reading of the same file.
struct TOpenFixture {
  test::TTempDir folder{"korvane-ui-open-bench"};
  std::string project = folder.Path("long.krv");
  std::unique_ptr<TMainWindow> window;
  TOpenFixture() {
    clips::TClipPlan plan;
    plan.Width = 32;
    plan.Height = 32;
    plan.Frames = TwoHours;
    for (int n = 1; n < TwoHours; ++n) plan.Skipped.push_back(n);
    const std::string clip = folder.Path("long.avi");
    const std::string failure = clips::WriteClip(clip, plan);
    if (!failure.empty()) throw std::runtime_error(failure);
    TProject p;
    for (int i = 0; i < 20; ++i) {
      THotkey h;
      h.Key = static_cast<char>('A' + i);
      h.FileName = "/nowhere/" + std::to_string(i) + ".wav";
      h.Length = 4410 * (1 + i % 5);
      p.Hotkeys.push_back(h);
    }
    p.SetFrameCount(TwoHours);
    std::mt19937 random(3);
    int placed = 0;
    while (placed < 30000)
      placed += !PlaceHotkey(p, static_cast<int32_t>(random() % TwoHours), static_cast<char>('A' + random() % 20), "25").Empty();
    SaveProjectFile(project, p, clip);
    window = CreateEditor();
    window->show();
    QApplication::processEvents();
  }
};

std::unique_ptr<TOpenFixture> openFixture;

// Made on first use, destroyed before the application.
TOpenFixture& OpenFixture() {
  if (!openFixture) openFixture = std::make_unique<TOpenFixture>();
  return *openFixture;
}

// Goal: at most 3 x BM_LoadProjectFile.
void BM_OpenProjectInTheWindow(benchmark::State& state) {
  TOpenFixture& fixture = OpenFixture();
  for (auto _ : state) {
    fixture.window->Document.OpenProject(fixture.project);
    QApplication::processEvents();  // the redraw
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(fixture.project)) / 1e6;
}
BENCHMARK(BM_OpenProjectInTheWindow)->Unit(benchmark::kMillisecond);

void BM_LoadProjectFile(benchmark::State& state) {
  TOpenFixture& fixture = OpenFixture();
  for (auto _ : state) benchmark::DoNotOptimize(LoadProjectFile(fixture.project));
}
BENCHMARK(BM_LoadProjectFile)->Unit(benchmark::kMillisecond);

} // namespace

void ReleaseFullHdFixtures();
void ReleaseTimelineBenchFixture();  // TimelineBench.cpp
void ReleaseTimelineZoomBenchFixture();  // TimelineZoomBench.cpp

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("SDL_AUDIODRIVER", "dummy");
  TKorvaneApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  editorFixture.reset();
  openFixture.reset();
  ReleaseFullHdFixtures();
  ReleaseTimelineBenchFixture();
  ReleaseTimelineZoomBenchFixture();
  return 0;
}
