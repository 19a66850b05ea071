// What the sound device receives while the editor plays, caught by SDL's disk driver: the export's samples from the frame played on.
#include "UiTestSupport.h"

#include "ClipMaker.h"
#include "TestFiles.h"
#include "WavBytes.h"

#include "audio/Export.h"
#include "ui/forms/MainWindow.h"
#include "ui/pictures/ClipSoundLane.h"
#include "ui/widgets/TrackBar.h"

#include <QAction>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvane::test {

class PlaybackSoundTest : public QObject {
  Q_OBJECT
  std::unique_ptr<TEditor> editor;
  std::unique_ptr<TFixtureFiles> files;

  TMainWindow* Window() { return MainWindow(); }
  TTrackBar* Slider() { return editor->Find<TTrackBar>("FrameSlider"); }

  // A sound different on every sample, so that a shift by one sample never matches.
  std::string SignalWav(const std::string& name, size_t frames) {
    std::vector<int16_t> samples(frames * 2);
    uint32_t x = 12345;
    for (int16_t& s : samples) {
      x = x * 1664525u + 1013904223u;
      s = static_cast<int16_t>(static_cast<int32_t>(x >> 16) - 32768);
    }
    const std::string path = files->Path(name);
    WriteBytes(path, PcmWav(samples));
    return path;
  }

  static std::vector<int16_t> DeviceReceived() {
    return AsSamples(ReadBytes(std::getenv("SDL_DISKAUDIOFILE")));
  }

  // The samples of the WAV export of the project.
  std::vector<int16_t> Exported(const TProject& project) {
    const std::string exported = files->Path("export.wav");
    ExportWav(project, "25", exported);
    const TBytes file = ReadBytes(exported);
    return AsSamples(TBytes(file.begin() + 46, file.end()));
  }

  // Whether the device received `expected` whole, starting on a sample frame at or a few frames
  // before the first sound it got (a faded slice begins with silence).
  static bool Received(const std::vector<int16_t>& expected) {
    const std::vector<int16_t> heard = DeviceReceived();
    const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; });
    if (first == heard.end()) return false;
    const size_t firstFrame = static_cast<size_t>(first - heard.begin()) / 2;
    for (size_t back = 0; back <= std::min<size_t>(firstFrame, 8); ++back) {
      const size_t begin = (firstFrame - back) * 2;
      if (heard.size() >= begin + expected.size() &&
          std::equal(expected.begin(), expected.end(), heard.begin() + static_cast<ptrdiff_t>(begin)))
        return true;
    }
    return false;
  }

private slots:
  void init() {
    if (std::string(std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "") != "disk")
      QSKIP("needs SDL's disk driver (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE)");
    editor = std::make_unique<TEditor>();
    files = std::make_unique<TFixtureFiles>();
    editor->Find<QAction>("ScrubSoundAction")->setChecked(false);  // only the stream reaches the device
  }
  void cleanup() {
    editor.reset();
    files.reset();
  }

  // Started inside a placement whose hotspot puts it before its frame, with a pan envelope: the
  // device gets the WAV export's samples from the start frame's sample on, bit for bit.
  void playbackFromInsideAPlacementIsTheExport() {
    QVERIFY(Window()->SoundOutput().DriverName() == "disk");
    Window()->OpenClipFile(files->Clip("clip.avi", 50));
    Window()->Document.AddHotkey(Hotkey('a', SignalWav("a.wav", 44100), 44100, 4410));
    SetProjectFixture([](TProject& p) {
      TCell& cell = p.Frames[3][0];
      cell.Key = 'A';
      cell.Pan = {{0, 2}, {1, 0}};
      cell.PanOn = 1;
    });
    Slider()->SetPositionQuietly(6);
    editor->Find<QToolButton>("PlayPauseButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(Slider()->value() >= 20, 10000);
    editor->Find<QToolButton>("PlayPauseButton")->click();

    const std::string exported = files->Path("export.wav");
    ExportWav(Window()->Document.Project(), "25", exported);
    const TBytes file = ReadBytes(exported);
    const std::vector<int16_t> track = AsSamples(TBytes(file.begin() + 46, file.end()));
    const std::vector<int16_t> heard = DeviceReceived();
    // Silence until the stream began, on a whole sample frame.
    const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; });
    QVERIFY(first != heard.end());
    const size_t begin = static_cast<size_t>(first - heard.begin()) / 2 * 2;
    const size_t count = size_t{1764} * 2 * 10;  // frames 6 to 15
    QVERIFY(heard.size() >= begin + count);
    const size_t from = size_t{1764} * 6 * 2;
    QVERIFY(std::equal(track.begin() + from, track.begin() + from + count, heard.begin() + begin));
  }

  // Typed while stopped, a letter's sound is heard at once with its hotkey's default envelopes,
  // as the export mixes that placement.
  void aTypedLetterSoundsAtOnce() {
    Window()->OpenClipFile(files->Clip("clip.avi", 50));
    THotkey hotkey = Hotkey('a', SignalWav("a.wav", 8820), 8820);
    hotkey.Pan = {{0, 0.5}, {1, 1.5}};
    hotkey.PanOn = 1;
    Window()->Document.AddHotkey(hotkey);
    Slider()->SetPositionQuietly(7);
    Slider()->setFocus();
    QTest::keyClick(Slider(), 'a');
    QCOMPARE(Window()->Document.Project().Frames[7][0].Key, 'A');
    // The same placement alone at frame 0 of a track is what must be heard.
    TProject alone = Window()->Document.Project();
    for (auto& row : alone.Frames) row = TFrameRow{};
    alone.Frames[0][0] = Window()->Document.Project().Frames[7][0];
    const std::vector<int16_t> track = Exported(alone);
    const std::vector<int16_t> expected(track.begin(), track.begin() + 8820 * 2);
    QTRY_VERIFY_WITH_TIMEOUT(Received(expected), 5000);
  }

  // A step plays the new frame's slice of the mix: 1/fps of the export from its first sample,
  // faded in and out over 220 frames.
  void aStepPlaysItsFramesSlice() {
    Window()->OpenClipFile(files->Clip("clip.avi", 50));
    Window()->Document.AddHotkey(Hotkey('a', SignalWav("a.wav", 44100), 44100));
    SetProjectFixture([](TProject& p) { p.Frames[3][0].Key = 'A'; });
    editor->Find<QAction>("ScrubSoundAction")->setChecked(true);
    Slider()->SetPositionQuietly(4);
    Slider()->setFocus();
    QTest::keyClick(Slider(), Qt::Key_Right);
    QCOMPARE(Slider()->value(), 5);
    const std::vector<int16_t> track = Exported(Window()->Document.Project());
    std::vector<int16_t> expected(track.begin() + 1764 * 5 * 2, track.begin() + 1764 * 6 * 2);
    for (size_t i = 0; i < 220; ++i)
      for (size_t at : {i, size_t{1763} - i})
        for (size_t c = 0; c < 2; ++c)
          expected[at * 2 + c] =
              static_cast<int16_t>(std::nearbyint(expected[at * 2 + c] * (static_cast<double>(i) / 220)));
    QTRY_VERIFY_WITH_TIMEOUT(Received(expected), 5000);
  }

  // A clip whose own sound differs on every sample: playing from frame 6 with View > "Clip sound"
  // on, the device gets that sound from frame 6's sample on (no placements, 0 dB); switched off,
  // nothing at all.
  void theClipsOwnSoundIsHeardFromThePlayedFrameOnOnlyWhenSwitchedOn() {
    clips::TClipPlan plan;
    plan.Frames = 50;
    plan.Sound.resize(size_t{1764} * 50 * 2);
    uint32_t x = 777;
    for (int16_t& sample : plan.Sound) {
      x = x * 1664525u + 1013904223u;
      sample = static_cast<int16_t>((static_cast<int32_t>(x >> 16) & 0x3fff) + 1);
    }
    const std::string clip = files->Path("clip.mkv");
    QCOMPARE(clips::WriteClip(clip, plan), std::string());
    Window()->OpenClipFile(clip);
    QTRY_VERIFY(editor->Find<TClipSoundLane>("ClipSoundLane")->HasSound());
    auto* heard = editor->Find<QAction>("ClipSoundAction");
    QVERIFY(heard->isChecked());
    Slider()->SetPositionQuietly(6);
    editor->Find<QToolButton>("PlayPauseButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(Slider()->value() >= 20, 10000);
    editor->Find<QToolButton>("PlayPauseButton")->click();
    const std::vector<int16_t> expected(plan.Sound.begin() + 1764 * 6 * 2, plan.Sound.begin() + 1764 * 16 * 2);
    QVERIFY(Received(expected));

    heard->setChecked(false);
    const size_t before = DeviceReceived().size();
    Slider()->SetPositionQuietly(6);
    editor->Find<QToolButton>("PlayPauseButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(Slider()->value() >= 20, 10000);
    editor->Find<QToolButton>("PlayPauseButton")->click();
    // What the device still had of the first run may trail in; frame 6's sound must not come again.
    const std::vector<int16_t> after = DeviceReceived();
    QVERIFY(after.size() > before);
    const auto again = std::search(after.begin() + static_cast<ptrdiff_t>(before), after.end(), expected.begin(),
                                   expected.begin() + 200);
    QVERIFY(again == after.end());
  }
};

KORVANE_UI_TEST(PlaybackSoundTest);

} // namespace korvane::test

#include "PlaybackSoundTest.moc"
