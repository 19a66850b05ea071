// Speed of the waveform pictures and of opening the Sound editor on 60 s of sound, against reading the file and copying its samples.
#include "TempDir.h"
#include "WavBytes.h"

#include "audio/SampleIO.h"
#include "audio/Wave.h"
#include "ui/forms/Editor.h"
#include "ui/forms/MainWindow.h"
#include "ui/forms/SoundEditor.h"
#include "ui/pictures/Waveform.h"
#include "ui/shell/DialogHook.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

using namespace korvane;

namespace {

constexpr int Seconds = 60;
constexpr size_t Frames = size_t(Seconds) * EngineSampleRate;
const QSize PictureSize(1000, 265);

// A 60-second engine-format WAV file in a private folder, made once: a tone under noise, so that
// every column spans many rows.
const std::string& WaveFile() {
  static const test::TTempDir dir("korvane-ui-bench");
  static const std::string path = [] {
    std::vector<int16_t> samples(2 * Frames);
    std::mt19937 random(1);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    for (size_t i = 0; i < Frames; ++i) {
      const int tone = int(12000 * std::sin(2 * M_PI * 220 * double(i) / 44100));
      samples[2 * i] = int16_t(tone + noise(random));
      samples[2 * i + 1] = int16_t(tone - noise(random));
    }
    const std::string file = dir.Path("sixty.wav");
    test::WriteBytes(file, test::PcmWav(samples));
    return file;
  }();
  return path;
}

const TMemoryStream& Sound() {
  static const TMemoryStream samples = LoadEditorSound(WaveFile())->Samples;
  return samples;
}

// Baseline: the file's bytes read whole.
void BM_ReadFile(benchmark::State& state) {
  for (auto _ : state) {
    std::FILE* f = std::fopen(WaveFile().c_str(), "rb");
    std::vector<uint8_t> bytes(44 + 4 * Frames);
    benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

// Baseline: copying the sound's samples once.
void BM_CopySamples(benchmark::State& state) {
  const TMemoryStream& from = Sound();
  std::vector<uint8_t> to(from.Size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.Bytes.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopySamples)->Unit(benchmark::kMillisecond);

void BM_LoadEditorSound(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LoadEditorSound(WaveFile()));
}
BENCHMARK(BM_LoadEditorSound)->Unit(benchmark::kMillisecond);

// Goal: at most 30 ms.
void BM_DrawWaveSlow(benchmark::State& state) {
  QImage picture(PictureSize, QImage::Format_RGB32);
  for (auto _ : state) DrawWaveSlow(Sound(), picture);
}
BENCHMARK(BM_DrawWaveSlow)->Unit(benchmark::kMillisecond);

// Goal: at most 5 ms.
void BM_DrawWaveFast(benchmark::State& state) {
  QImage picture(PictureSize, QImage::Format_RGB32);
  for (auto _ : state) DrawWaveFast(Sound(), picture);
}
BENCHMARK(BM_DrawWaveFast)->Unit(benchmark::kMillisecond);

// Reference: "Slow" as first described, one painter line per frame, for the same pixels.
void BM_DrawWaveSlowLinePerFrame(benchmark::State& state) {
  QImage picture(PictureSize, QImage::Format_RGB32);
  const int w = PictureSize.width(), h = PictureSize.height();
  const uint8_t* bytes = Sound().Bytes.data();
  for (auto _ : state) {
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setPen(QColor(255, 255, 0));
    const size_t perColumn = Frames / size_t(w);
    for (size_t i = 0; i < Frames; ++i) {
      const int s = (ReadSample16(bytes + 4 * i) + ReadSample16(bytes + 4 * i + 2)) / 2;
      const int y = h - int(std::nearbyint(double(s) * h / 32767 + h / 2.0));
      painter.drawLine(int(i / perColumn), h / 2, int(i / perColumn), y);
    }
  }
}
BENCHMARK(BM_DrawWaveSlowLinePerFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

// The editor whose Sound editor the benchmarks open, made on first use and kept, as the program keeps it.
TMainWindow& Editor() {
  static const std::unique_ptr<TMainWindow> window = CreateEditor();
  return *window;
}

// One pass of the editor from the call until it has been shown and painted, then closed at once.
double OpenEditorOnce(TSoundEditor& editor, int renderer) {
  editor.findChild<QAbstractButton*>(renderer == 0 ? QStringLiteral("DrawSlow") : QStringLiteral("DrawFast"))->click();
  TEnvelope points{{0, 1}, {0.25, 0.5}, {0.5, 1.5}, {1, 1}};
  uint8_t enabled = 1;
  SetDialogShownHook([](QDialog* dialog) {
    QApplication::processEvents();  // the first paint
    dialog->reject();
  });
  const auto begin = std::chrono::steady_clock::now();
  editor.Edit(WaveFile(), points, enabled, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  SetDialogShownHook({});
  return seconds;
}

void SizeEditorForThePicture(TSoundEditor& editor) {
  // The control panel is 94 high and the splitter 3: the picture gets 1000 x 265.
  editor.resize(PictureSize.width(), PictureSize.height() + 97);
}

// Goal: at most 100 ms. Arg: 0 "Slow", 1 "Fast". The forms stay; the window exists already.
void BM_OpenEditor(benchmark::State& state) {
  TSoundEditor& editor = Editor().SoundEditor();
  SizeEditorForThePicture(editor);
  for (auto _ : state) state.SetIterationTime(OpenEditorOnce(editor, int(state.range(0))));
}
BENCHMARK(BM_OpenEditor)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same on a window made anew each time, so that every opening is the window's first showing.
void BM_OpenEditorFirstTime(benchmark::State& state) {
  TMainWindow& window = Editor();
  for (auto _ : state) {
    TSoundEditor fresh(nullptr, window.Sounds(), window.PlaybackEngine());
    SizeEditorForThePicture(fresh);
    state.SetIterationTime(OpenEditorOnce(fresh, 0));
  }
}
BENCHMARK(BM_OpenEditorFirstTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
