// The clip's own sound in the editor: the lane under the timeline, the View and Export controls, and the film dialog's choice.
#include "UiTestSupport.h"

#include "ClipMaker.h"

#include "audio/ClipSound.h"
#include "audio/SoundCache.h"
#include "document/Track.h"
#include "model/Timeline.h"
#include "ui/forms/FilmExport.h"
#include "ui/pictures/ClipSoundLane.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/shell/FileDialog.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTest>

namespace korvane::test {

namespace {

// The columns of a lane picture that show the waveform's colour.
std::vector<int> WaveColumns(const QImage& image) {
  std::vector<int> columns;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixelColor(x, y) == ClipSoundLaneWave) {
        columns.push_back(x);
        break;
      }
  return columns;
}

// A sound of `frames` frames at `rate` with a click on each of the given frames' first sample.
std::shared_ptr<const TClipSound> Clicks(std::initializer_list<int> at, int frames, TFrameRate rate) {
  const auto sample = [&](int f) { return static_cast<size_t>(TTrackMix::FrameSample(f, rate)); };
  std::vector<int16_t> samples(2 * sample(frames), 0);
  for (int f : at) samples[2 * sample(f)] = samples[2 * sample(f) + 1] = 20000;
  return TClipSound::FromSamples(samples, rate);
}

// A fixture clip of 30 frames at 25 a second whose sound clicks on frames 3, 11 and 20.
std::string ClipWithClicks(const TFixtureFiles& files) {
  clips::TClipPlan plan;
  plan.Frames = 30;
  plan.Sound.assign(size_t{1764} * 30 * 2, 0);
  for (size_t f : {3, 11, 20}) plan.Sound[1764 * f * 2] = plan.Sound[1764 * f * 2 + 1] = 20000;
  const std::string path = files.Path("clicks.mkv");
  const std::string failed = clips::WriteClip(path, plan);
  if (!failed.empty()) qWarning("%s", failed.c_str());
  return path;
}

} // namespace

class ClipSoundTest : public TEditorTest {
  Q_OBJECT

  QAction* Action(const char* name) const { return editor->Find<QAction>(name); }

private slots:
  void theLaneDrawsEachSoundInItsFramesColumn() {
    // 25 frames over 500 pixels: frame f's column starts at 20 f + 12, at any clip rate.
    const TTimelineGeometry geometry{{524, 25, 0}, QSize(524, 18), 1};
    for (const TFrameRate rate : {TFrameRate{25, 1}, TFrameRate{50, 1}, TFrameRate{30000, 1001}}) {
      QImage image(524, 18, QImage::Format_RGB32);
      QPainter painter(&image);
      PaintClipSoundLane(painter, image.rect(), image.size(), geometry, *Clicks({3, 11, 20}, 26, rate));
      painter.end();
      QCOMPARE(WaveColumns(image), std::vector<int>({72, 232, 412}));
    }
  }

  void aClipWithSoundGetsTheLaneAndOneWithoutKeepsTheTimelineAsItWas() {
    auto* picture = editor->Find<TTimelineWidget>("TimelinePicture");
    auto* lane = editor->Find<TClipSoundLane>("ClipSoundLane");
    QVERIFY(lane);
    MainWindow()->OpenClipFile(files->Clip("silent.avi", 30));
    const QRect silentGeometry = picture->geometry();
    QVERIFY(!lane->isVisible());
    MainWindow()->OpenClipFile(ClipWithClicks(*files));
    // Read once the opening has reached every view.
    QTRY_VERIFY(lane->HasSound());
    QVERIFY(editor->Errors.isEmpty());
    QVERIFY(lane->isVisible());
    // Under the ten layers, as wide as they are, the rows giving up the lane's height.
    QCOMPARE(lane->geometry().top(), picture->geometry().bottom() + 1);
    QCOMPARE(lane->width(), picture->width());
    QCOMPARE(picture->height() + lane->height(), silentGeometry.height());
    QVERIFY(!lane->toolTip().isEmpty());
    // The clicks in their frames' columns of the timeline.
    const TTimelineGeometry geometry = picture->Geometry();
    const QImage shown = lane->grab().toImage();
    std::vector<int> expected;
    for (int f : {3, 11, 20}) expected.push_back(static_cast<int>(RoundTiesEven(geometry.ColumnX(f))));
    const std::vector<int> drawn = WaveColumns(shown);
    QCOMPARE(drawn, expected);
    MainWindow()->OpenClipFile(files->Clip("silent.avi", 30));
    QVERIFY(!lane->isVisible());
    QCOMPARE(picture->geometry(), silentGeometry);
  }

  void theControlsAreNamedExplainedAndRemembered() {
    for (const char* name : {"ClipSoundAction", "ClipSoundGainAction", "ExportWavClipSoundAction"}) {
      QAction* action = Action(name);
      QVERIFY2(action, name);
      QVERIFY2(!action->toolTip().isEmpty() && action->toolTip() != action->text(), name);
    }
    QCOMPARE(Action("ClipSoundAction")->text(), QStringLiteral("Clip sound"));
    QVERIFY(Action("ClipSoundAction")->isChecked());
    QVERIFY(!Action("ExportWavClipSoundAction")->isChecked());
    Action("ClipSoundAction")->setChecked(false);
    Action("ExportWavClipSoundAction")->setChecked(true);
    editor.reset();
    editor = std::make_unique<TEditor>(true);
    QVERIFY(!Action("ClipSoundAction")->isChecked());
    QVERIFY(Action("ExportWavClipSoundAction")->isChecked());
  }

  void exportWavMixesTheClipSoundOnlyWhenAsked() {
    MainWindow()->OpenClipFile(ClipWithClicks(*files));
    QTRY_VERIFY(editor->Find<TClipSoundLane>("ClipSoundLane")->HasSound());
    const std::string plain = files->Path("plain.wav"), mixed = files->Path("mixed.wav");
    {
      TDialogAnswer answer(plain);
      MainWindow()->ExportWavClicked();
    }
    Action("ExportWavClipSoundAction")->setChecked(true);
    {
      TDialogAnswer answer(mixed);
      MainWindow()->ExportWavClicked();
    }
    QVERIFY(editor->Errors.isEmpty());
    const TBytes without = ReadBytes(plain), with = ReadBytes(mixed);
    QCOMPARE(with.size(), without.size());
    std::vector<size_t> differing;
    for (size_t i = 46; i + 1 < with.size(); i += 2)
      if (with[i] != without[i] || with[i + 1] != without[i + 1]) differing.push_back((i - 46) / 4);
    QCOMPARE(differing, std::vector<size_t>({5292, 5292, 19404, 19404, 35280, 35280}));
  }

  void theFilmDialogAsksWhatToDoWithTheClipSoundAndRemembersIt() {
    const std::string clip = ClipWithClicks(*files);
    TProject project;
    project.SetFrameCount(30);
    const TTrackSnapshot snapshot = TakeTrackSnapshot(project, "25", clip);
    TFilmClipSound clipSound{OpenClipSound(clip), TClipSoundUse::Keep, 1.0};
    TSoundCache cache;
    QWidget parent;
    const std::string film = files->Path("film.mkv");
    int offered = -1;
    QStringList items;
    TFileDialog::SetTestAnswer([&](TFileDialog& dialog) -> std::optional<QString> {
      auto* box = dialog.Dialog().findChild<QComboBox*>(QStringLiteral("FilmClipSoundBox"));
      if (!box) return std::nullopt;
      offered = box->currentIndex();
      items.clear();
      for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
      box->setCurrentIndex(1);
      return QString::fromStdString(film);
    });
    QVERIFY(ExportFilmFromEditor(&parent, snapshot, cache, nullptr, &clipSound));
    QCOMPARE(offered, 0);
    QCOMPARE(items, QStringList({"Keep as a second sound stream", "Mix under the track", "Leave out"}));
    QCOMPARE(clipSound.Use, TClipSoundUse::Mix);  // told to the window, for the report of the film
    // Mixed: the film's one sound is the clicks, on their frames.
    const auto mixed = OpenClipSound(film);
    QVERIFY(mixed);
    std::vector<uint64_t> sounding;
    for (uint64_t i = 0; i < mixed->Frames(); ++i)
      if (mixed->Samples()[2 * i] != 0) sounding.push_back(i);
    QCOMPARE(sounding, std::vector<uint64_t>({5292, 19404, 35280}));
    QVERIFY(ExportFilmFromEditor(&parent, snapshot, cache, nullptr, &clipSound));
    QCOMPARE(offered, 1);
    // A clip without sound: no such choice.
    TFileDialog::SetTestAnswer([&](TFileDialog& dialog) -> std::optional<QString> {
      offered = dialog.Dialog().findChild<QComboBox*>(QStringLiteral("FilmClipSoundBox")) ? 1 : 0;
      return std::nullopt;
    });
    QVERIFY(!ExportFilmFromEditor(&parent, snapshot, cache));
    QCOMPARE(offered, 0);
    TFileDialog::SetTestAnswer({});
  }
};

KORVANE_UI_TEST(ClipSoundTest);

} // namespace korvane::test

#include "ClipSoundTest.moc"
