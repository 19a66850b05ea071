// The main window at any size: the picture and the timeline fill it, the hotkey list keeps its
// width, the current frame stays in view, and the status line says where the user is.
#include "UiTestSupport.h"

#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

namespace korvane::test {

class WindowSizeTest : public TEditorTest {
  Q_OBJECT

  TTrackBar* Slider() const { return editor->Find<TTrackBar>("FrameSlider"); }
  QScrollArea* Scroller() const { return editor->Find<QScrollArea>("TimelineScroller"); }
  void Resize(int width, int height) {
    MainWindow()->resize(width, height);
    QTest::qWait(20);  // the layouts settle through posted events
  }
  // Where frame n's tick is on the screen, relative to the visible part of the timeline.
  int OnScreen(int n) const { return Slider()->x() + Slider()->ValueX(n) - Scroller()->horizontalScrollBar()->value(); }

private slots:
  void thePictureAndTheTimelineFillALargerWindow() {
    MainWindow()->Document.OpenClip(files->Clip("clip.avi", 101));  // 96 x 64: a 3:2 picture
    const QSize smallest = MainWindow()->size();
    const int stripBefore = editor->Find<QWidget>("BottomStrip")->height();
    const int listBefore = editor->Find<QWidget>("HotkeyList")->height();
    const int rowsBefore = editor->Find<QWidget>("TimelinePicture")->height();
    Resize(1600, 1000);

    // The frame: one side fills its area, the other keeps the 3:2 shape, centred.
    auto* frame = editor->Find<TPictureBox>("FramePicture");
    const QRect shown = frame->PictureRect();
    const QSize area = frame->size();
    QVERIFY2(shown.width() == area.width() || shown.height() == area.height(), "no side fills the area");
    QVERIFY(shown.width() <= area.width() && shown.height() <= area.height());
    QVERIFY(std::abs(shown.width() * 2 - shown.height() * 3) <= 3);
    QVERIFY(std::abs(shown.center().x() - area.width() / 2) <= 1);
    QVERIFY(std::abs(shown.center().y() - area.height() / 2) <= 1);
    QVERIFY(shown.width() > 96 * 4);  // scaled up, not shown at the clip's size

    // The timeline fills the visible width at zoom 1 and takes two fifths of the extra height.
    QCOMPARE(Slider()->width(), Scroller()->viewport()->width() - 12);
    QCOMPARE(editor->Find<QWidget>("BottomStrip")->height(), stripBefore + (1000 - smallest.height()) * 2 / 5);
    auto* timeline = editor->Find<QWidget>("TimelinePicture");
    QVERIFY(timeline->height() > rowsBefore);
    QCOMPARE(TimelineImage().size(), timeline->size() * timeline->devicePixelRatioF());

    // The hotkey list keeps its width and grows in height.
    QCOMPARE(editor->Find<QWidget>("LeftColumn")->width(), 209);
    QVERIFY(editor->Find<QWidget>("HotkeyList")->height() > listBefore);
  }

  void theTimelinesSplitterStillMovesTheBorder() {
    MainWindow()->Document.OpenClip(files->Clip("clip.avi", 101));
    Resize(1000, 800);
    auto* split = editor->Find<QSplitter>("TimelineSplitter");
    const QList<int> sizes = split->sizes();
    split->setSizes({sizes[0] + 30, sizes[1] - 30});
    QTest::qWait(20);
    auto* timeline = editor->Find<QWidget>("TimelinePicture");
    const int ruler = editor->Find<QWidget>("TimelineRuler")->height();
    QCOMPARE(timeline->height(), sizes[1] - 30 - 2 - ruler);
    QCOMPARE(TimelineImage().height(), static_cast<int>((sizes[1] - 32 - ruler) * timeline->devicePixelRatioF()));
  }

  void theWindowIsNeverSmallerThanItOpens() {
    const QSize smallest = MainWindow()->size();
    QCOMPARE(MainWindow()->minimumSize(), smallest);
    Resize(300, 200);
    QCOMPARE(MainWindow()->size(), smallest);
  }

  void theCurrentFrameStaysWhereItWasWhenTheWindowWidens() {
    MainWindow()->Document.OpenClip(files->Clip("clip.avi", 101));
    editor->Find<TTrackBar>("ZoomSlider")->setValue(9);  // eight times the whole clip
    Slider()->setValue(70);
    QScrollBar* bar = Scroller()->horizontalScrollBar();
    bar->setValue(Slider()->x() + Slider()->ValueX(70) - 100);  // frame 70 100 pixels into the view
    QCOMPARE(OnScreen(70), 100);
    Resize(1400, 700);
    QCOMPARE(Slider()->width(), (Scroller()->viewport()->width() - 10) * 8 - 2);
    QVERIFY2(std::abs(OnScreen(70) - 100) <= 1, qPrintable(QString::number(OnScreen(70))));
  }

  void theStatusLineSaysWhichFrameAndWhen() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* status = editor->Find<QLabel>("StatusLine");
    QCOMPARE(status->text(), QStringLiteral("No clip"));
    MainWindow()->Document.OpenClip(files->Clip("long.avi", 1300));
    QCOMPARE(status->text(), QStringLiteral("Frame 0 of 1,300 \u00B7 00:00.00"));
    Slider()->setValue(1234);  // 1234 / 25 = 49.36 seconds
    QCOMPARE(status->text(), QStringLiteral("Frame 1,234 of 1,300 \u00B7 00:49.36"));
    // While playing, the rate reached joins it.
    editor->Find<QLineEdit>("PlaybackFpsBox")->setText(QStringLiteral("50"));
    editor->Find<QToolButton>("PlayPauseButton")->click();
    QTRY_VERIFY(status->text().contains(QStringLiteral(" \u00B7 playing at ")));
    QVERIFY(status->text().endsWith(QStringLiteral(" fps")));
    editor->Find<QToolButton>("PlayPauseButton")->click();
    QVERIFY(!status->text().contains(QStringLiteral("playing")));
    QLocale::setDefault(QLocale::c());
  }

  void longClipsShowHoursMinutesAndSeconds() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    MainWindow()->Document.OpenClip(files->Clip("slow.avi", 40, 1, 100));  // a frame every 100 s
    Slider()->setValue(37);  // 3700 s
    QCOMPARE(editor->Find<QLabel>("StatusLine")->text(), QStringLiteral("Frame 37 of 40 \u00B7 1:01:40.00"));
    QLocale::setDefault(QLocale::c());
  }
};

KORVANE_UI_TEST(WindowSizeTest);

} // namespace korvane::test

#include "WindowSizeTest.moc"
