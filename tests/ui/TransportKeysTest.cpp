// Transport through the window: the J, K and L shuttle, pictures skipped when they cannot keep up, "<<", the clip path box, New, the clock without a device.
#include "UiTestSupport.h"

#include "ClipMaker.h"
#include "ui/forms/MainWindow.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

namespace korvane::test {

class TransportKeysTest : public TEditorTest {
  Q_OBJECT

  TTrackBar* Slider() const { return editor->Find<TTrackBar>("FrameSlider"); }
  QString Status() const { return editor->Find<QLabel>("StatusLine")->text(); }
  void OpenClip(int frames) { MainWindow()->OpenClipFile(files->Clip("clip.avi", frames)); }

private slots:
  void lPlaysForwardFasterEachTimeAndKStops() {
    OpenClip(400);
    Slider()->setFocus();
    struct Step { char key; const char* says; } steps[] = {
        {'l', "playing at 25 fps"}, {'l', "playing at 50 fps"}, {'l', "playing at 100 fps"}, {'l', "playing at 100 fps"}};
    for (const Step& step : steps) {
      QTest::keyClick(Slider(), step.key);
      QVERIFY(MainWindow()->Playing());
      QVERIFY2(Status().contains(QLatin1String(step.says)), qPrintable(Status()));
    }
    const int before = Slider()->value();
    QTRY_VERIFY(Slider()->value() > before);
    QTest::keyClick(Slider(), 'k');
    QVERIFY(!MainWindow()->Playing());
    QVERIFY(!Status().contains(QLatin1String("playing")));
  }

  void jPlaysBackwardWithoutSound() {
    OpenClip(100);
    Slider()->SetPositionQuietly(80);
    Slider()->setFocus();
    QTest::keyClick(Slider(), 'j');
    QVERIFY(MainWindow()->Playing());
    QVERIFY2(Status().contains(QLatin1String("playing backward at 25 fps")), qPrintable(Status()));
    QTest::keyClick(Slider(), 'j');
    QVERIFY2(Status().contains(QLatin1String("playing backward at 50 fps")), qPrintable(Status()));
    QTRY_VERIFY(Slider()->value() < 75);
    QCOMPARE(MainWindow()->SoundOutput().LiveVoiceCount(), 0);  // no stream, no slices
    QTest::keyClick(Slider(), 'k');
    QVERIFY(!MainWindow()->Playing());
  }

  void kHeldWithJOrLStepsAFrame() {
    OpenClip(100);
    Slider()->SetPositionQuietly(50);
    Slider()->setFocus();
    QTest::keyPress(Slider(), Qt::Key_K);
    QTest::keyClick(Slider(), 'l');
    QCOMPARE(Slider()->value(), 51);
    QTest::keyClick(Slider(), 'j');
    QTest::keyClick(Slider(), 'j');
    QCOMPARE(Slider()->value(), 49);
    QVERIFY(!MainWindow()->Playing());
    QTest::keyRelease(Slider(), Qt::Key_K);
    QTest::keyClick(Slider(), 'l');  // released: plays again
    QVERIFY(MainWindow()->Playing());
    QTest::keyClick(Slider(), 'k');
  }

  void aLetterBoundToAHotkeyIsPlacedNotAShuttleKey() {
    OpenClip(100);
    MainWindow()->Document.AddHotkey(Hotkey('l', files->Wav("l.wav", 4410), 4410));
    Slider()->SetPositionQuietly(10);
    Slider()->setFocus();
    QTest::keyClick(Slider(), 'l');
    QVERIFY(!MainWindow()->Playing());
    QCOMPARE(MainWindow()->Document.Project().Frames[10][0].Key, 'L');
  }

  // At 250 frames a second the screen, refreshed every 4 ms, cannot show every picture: those
  // passed are skipped and counted, and the clock still reaches the last frame on time.
  void picturesThatCannotKeepUpAreSkipped() {
    OpenClip(200);
    editor->Find<QLineEdit>("PlaybackFpsBox")->setText(QStringLiteral("250"));
    editor->Find<QToolButton>("PlayPauseButton")->click();
    QTRY_VERIFY(MainWindow()->SkippedFrames() > 0);
    QTRY_VERIFY2(Status().contains(QLatin1String("frames skipped")) || !MainWindow()->Playing(), qPrintable(Status()));
    QTRY_VERIFY(!MainWindow()->Playing());
    QCOMPARE(Slider()->value(), 199);
    QCOMPARE(editor->Errors, QStringList());
  }
};

// "<<", Enter in the clip path box and File > New show what they did at once.
class TransportButtonsTest : public TEditorTest {
  Q_OBJECT

  TTrackBar* Slider() const { return editor->Find<TTrackBar>("FrameSlider"); }
  QString Status() const { return editor->Find<QLabel>("StatusLine")->text(); }

private slots:
  void rewindShowsTheFirstFrameAtOnce() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 40));
    Slider()->setValue(7);
    QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), 7);
    editor->Find<QToolButton>("RewindButton")->click();
    QCOMPARE(Slider()->value(), 0);
    QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), 0);
    QVERIFY2(Status().startsWith(QStringLiteral("Frame 0 of 40")), qPrintable(Status()));
    // Playing, it starts over from the first frame and goes on playing.
    Slider()->setValue(20);
    editor->Find<QToolButton>("PlayPauseButton")->click();
    editor->Find<QToolButton>("RewindButton")->click();
    QVERIFY(MainWindow()->Playing());
    QVERIFY(Slider()->value() < 5);
    editor->Find<QToolButton>("PlayPauseButton")->click();
  }

  void enterInThePathBoxOpensTheClip() {
    const std::string clip = files->Clip("typed.avi", 12);
    auto* box = editor->Find<QLineEdit>("ClipPathBox");
    box->setFocus();
    box->setText(QString::fromStdString(clip));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(MainWindow()->Document.ClipPath(), clip);
    QCOMPARE(Slider()->maximum(), 11);
  }

  // A letter that finds no free layer over its sound's length says so, instead of nothing.
  void aLetterOnAFullFrameSaysSo() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 40));
    MainWindow()->Document.AddHotkey(Hotkey('a', files->Wav("a.wav", 4410), 4410));
    Slider()->setValue(5);
    Slider()->setFocus();
    for (int layer = 0; layer < LayerCount; ++layer) QTest::keyClick(Slider(), 'a');
    QCOMPARE(MainWindow()->Document.Project().Frames[5][LayerCount - 1].Key, 'A');
    QVERIFY(MainWindow()->statusBar()->currentMessage().isEmpty());
    QTest::keyClick(Slider(), 'a');
    QCOMPARE(MainWindow()->statusBar()->currentMessage(), QStringLiteral("All 10 layers are busy at frame 5"));
  }

  // A letter no hotkey has, and a letter typed with no clip open, say why nothing was placed.
  void aLetterThatPlacesNothingSaysWhy() {
    MainWindow()->Document.AddHotkey(Hotkey('a', files->Wav("a.wav", 4410), 4410));
    Slider()->setFocus();
    QTest::keyClick(Slider(), 'a');
    QCOMPARE(MainWindow()->statusBar()->currentMessage(), QStringLiteral("Open a clip to place sounds on its frames"));
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 40));
    QTest::keyClick(Slider(), 'q');
    QCOMPARE(MainWindow()->statusBar()->currentMessage(), QStringLiteral("No hotkey Q: add one with \"+\" to place its sound"));
    MainWindow()->statusBar()->clearMessage();
    QTest::keyClick(Slider(), 'j');  // the shuttle's keys are not refused letters
    QVERIFY(MainWindow()->statusBar()->currentMessage().isEmpty());
  }

  void newClearsThePicture() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 40));
    Slider()->setValue(7);
    QVERIFY(!MainWindow()->FramePixels.Empty());
    editor->Find<QAction>("NewProjectAction")->trigger();
    QVERIFY(MainWindow()->FramePixels.Empty());
    QVERIFY(editor->Find<TPictureBox>("FramePicture")->Picture().isNull());
    QCOMPARE(Slider()->maximum(), 0);
    QCOMPARE(Status(), QStringLiteral("No clip"));
  }
};

// Where no device can be opened, the silent stand-in plays the stream at the real pace, and the
// picture follows it all the same. Run with an audio driver that does not exist.
class StandInPlaybackTest : public TEditorTest {
  Q_OBJECT

private slots:
  void theClockRunsWithoutADevice() {
    QVERIFY(MainWindow()->SoundOutput().DriverName() == TSoundOutput::StandInName);
    QTRY_COMPARE(editor->Errors.size(), 1);
    QVERIFY2(editor->Errors[0].startsWith(QLatin1String("Problem creating playing handle")), qPrintable(editor->Errors[0]));
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 20));
    editor->Find<QToolButton>("PlayPauseButton")->click();
    QVERIFY(MainWindow()->Playing());
    QTRY_VERIFY(editor->Find<TTrackBar>("FrameSlider")->value() > 5);
    QTRY_VERIFY(!MainWindow()->Playing());
    QCOMPARE(editor->Find<TTrackBar>("FrameSlider")->value(), 19);
    QCOMPARE(editor->Errors.size(), 1);  // told once
  }
};

KORVANE_UI_TEST(TransportKeysTest);
KORVANE_UI_TEST(TransportButtonsTest);
KORVANE_UI_TEST(StandInPlaybackTest);

} // namespace korvane::test

#include "TransportKeysTest.moc"
