// The timeline through the wheel, keys and mouse: zoom around the pointer, scrolling, following the playhead, snapping, the drag's label, the lead-in.
#include "UiTestSupport.h"

#include "ClipMaker.h"
#include "TestFiles.h"
#include "audio/Export.h"
#include "model/Timeline.h"
#include "ui/pictures/TimelineRuler.h"
#include "ui/pictures/TimelineView.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/widgets/TrackBar.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cstring>
#include <set>

namespace korvane::test {

namespace {

// A turn of the wheel at `at` (the widget's pixels), as the window system sends it.
void Wheel(QWidget* widget, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers = {}) {
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

// The pointer moved with the left button held, and the keys held.
void DragMove(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
  QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, modifiers);
  QApplication::sendEvent(widget, &event);
}

} // namespace

class TimelineZoomTest : public TEditorTest {
  Q_OBJECT

  TTrackBar* Slider() const { return editor->Find<TTrackBar>("FrameSlider"); }
  TTrackBar* Zoom() const { return editor->Find<TTrackBar>("ZoomSlider"); }
  TTimelineWidget* Timeline() const { return editor->Find<TTimelineWidget>("TimelinePicture"); }
  QScrollArea* Scroller() const { return editor->Find<QScrollArea>("TimelineScroller"); }
  QScrollBar* Bar() const { return Scroller()->horizontalScrollBar(); }
  // Frame n's column on the screen, relative to the visible part of the timeline.
  int OnScreen(int n) const { return Slider()->x() + Slider()->ValueX(n) - Bar()->value(); }
  bool Shows(int n) const { return OnScreen(n) >= 0 && OnScreen(n) < Scroller()->viewport()->width(); }
  // The middle of frame n's column in the timeline's pixels, in layer `layer`.
  QPoint At(int32_t frame, int layer = 0) const {
    const TTimelineGeometry g = Timeline()->Geometry();
    return {static_cast<int>((g.ColumnX(frame) + g.ColumnX(frame + 1)) / 2), g.RowHeight() * layer + g.RowHeight() / 2};
  }

private slots:
  // Each notch of Ctrl+wheel is a zoom step, and the frame under the pointer stays under it.
  void ctrlWheelKeepsTheFrameUnderThePointer() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 200));
    QWidget* viewport = Scroller()->viewport();
    for (const int notches : {1, 1, 1, 2, 3, -1, -2, 1}) {
      const int x = Timeline()->mapFrom(viewport, QPoint(viewport->width() * 2 / 3, 0)).x();
      const int32_t frame = Timeline()->Geometry().FrameAt(x);
      const QPoint at = At(frame, 4);  // the middle of its column, so that a half pixel cannot tip it
      const QPoint onScreen = Timeline()->mapTo(viewport, at);
      const int zoom = Zoom()->value();
      Wheel(Timeline(), at, {0, 120 * notches}, Qt::ControlModifier);
      QCOMPARE(Zoom()->value(), zoom + notches);
      QCOMPARE(Timeline()->Geometry().FrameAt(Timeline()->mapFrom(viewport, onScreen).x()), frame);
    }
    QVERIFY(Bar()->value() > 0);
  }

  // On a two-hour clip the zoom goes from the whole clip in view to 40 pixels a frame, the zoom
  // slider over the same range; a single frame can then be clicked on the ruler; Ctrl+0 and "-"
  // zoom out again.
  void theZoomReaches40PixelsAFrameOnATwoHourClip() {
    clips::TClipPlan plan;
    plan.Width = plan.Height = 32;
    plan.Frames = 180000;
    for (int n = 1; n + 1 < plan.Frames; ++n)
      if (n % 100 != 0) plan.Skipped.push_back(n);  // a picture every 100 frames: cheap to make
    const std::string clip = files->Path("long.avi");
    const std::string failure = clips::WriteClip(clip, plan);
    QVERIFY2(failure.empty(), failure.c_str());
    MainWindow()->OpenClipFile(clip);
    QCOMPARE(editor->Errors, QStringList());
    QCOMPARE(Slider()->maximum(), 179999);
    QCOMPARE(Zoom()->value(), 0);
    QVERIFY(OnScreen(179999) < Scroller()->viewport()->width());  // the whole clip in view
    for (int turns = 0; turns < 100 && Zoom()->value() < Zoom()->maximum(); ++turns)
      Wheel(Timeline(), QPoint(100, 20), {0, 120}, Qt::ControlModifier);
    QCOMPARE(Zoom()->value(), Zoom()->maximum());
    QVERIFY2(MainWindow()->TimelineFrameWidth() >= 40, qPrintable(QString::number(MainWindow()->TimelineFrameWidth())));
    Wheel(Timeline(), QPoint(100, 20), {0, 120}, Qt::ControlModifier);  // no further
    QCOMPARE(Zoom()->value(), Zoom()->maximum());
    // One step less is less than 40: the slider's range is the zoom's.
    Wheel(Timeline(), QPoint(100, 20), {0, -120}, Qt::ControlModifier);
    QVERIFY(MainWindow()->TimelineFrameWidth() < 40);
    Wheel(Timeline(), QPoint(100, 20), {0, 120}, Qt::ControlModifier);

    // A click in the middle of a frame's column on the ruler goes to that frame.
    auto* ruler = editor->Find<TTimelineRuler>("TimelineRuler");
    const int32_t target = Timeline()->Geometry().FrameAt(Timeline()->visibleRegion().boundingRect().center().x()) + 3;
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(At(target).x(), ruler->height() / 2));
    QCOMPARE(Slider()->value(), target);

    QTest::keyClick(Slider(), Qt::Key_Minus);
    QCOMPARE(Zoom()->value(), Zoom()->maximum() - 3);
    QTest::keyClick(Slider(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(Zoom()->value(), 0);
    QCOMPARE(Slider()->width(), Scroller()->viewport()->width() - 12);
    QTest::keyClick(Slider(), Qt::Key_Plus);
    QCOMPARE(Zoom()->value(), 3);
  }

  // Zoomed in, the wheel scrolls an eighth of the view a notch, down and Shift+wheel later in time.
  void theWheelScrollsInTime() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 200));
    Zoom()->setValue(6);
    Bar()->setValue(0);
    const int eighth = Scroller()->viewport()->width() / 8;
    Wheel(Timeline(), QPoint(50, 20), {0, -120});
    QCOMPARE(Bar()->value(), eighth);
    Wheel(Slider(), QPoint(50, 5), {0, -240});  // over the frame slider too, which keeps its frame
    QCOMPARE(Bar()->value(), 3 * eighth);
    QCOMPARE(Slider()->value(), 0);
    Wheel(Timeline(), QPoint(50, 20), {-120, 0}, Qt::ShiftModifier);  // as Shift+wheel comes, sideways
    QCOMPARE(Bar()->value(), 4 * eighth);
    Wheel(Timeline(), QPoint(50, 20), {0, 360});
    QCOMPARE(Bar()->value(), eighth);
    QCOMPARE(Zoom()->value(), 6);
  }

  // Home, End and a jump bring the playhead into view; a frame already in view leaves the view be.
  void theViewFollowsHomeEndAndJumps() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 200));
    Zoom()->setValue(9);
    Bar()->setValue(0);
    Timeline()->setFocus();
    QTest::keyClick(Timeline(), Qt::Key_End);
    QCOMPARE(Slider()->value(), 199);
    QVERIFY2(Shows(199), qPrintable(QString::number(OnScreen(199))));
    QTest::keyClick(Timeline(), Qt::Key_Home);
    QCOMPARE(Slider()->value(), 0);
    QVERIFY(Shows(0));
    MainWindow()->TimelineFrameRequested(120);
    QVERIFY(Shows(120));
    const int scrolled = Bar()->value();
    QVERIFY(scrolled > 0);
    MainWindow()->TimelineFrameRequested(121);
    QCOMPARE(Bar()->value(), scrolled);
  }

  // A moved placement's frame snaps to the playhead and to markers within 8 pixels; with Shift held
  // it does not. The label beside the drag says how far and where to.
  void movesSnapAndTheLabelSaysWhere() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 200));
    MainWindow()->Document.AddHotkey(Hotkey('A', files->Wav("a.wav", 4410, 8000), 4410));
    Slider()->setValue(50);
    QTest::keyClicks(Slider(), QStringLiteral("a"));
    Slider()->setValue(100);
    MainWindow()->SetTimelineMarkers({{150, QStringLiteral("Door"), QColor(Qt::blue)}});
    const double frameWidth = Timeline()->Geometry().FrameWidth();
    QVERIFY(frameWidth > 1 && frameWidth < 4);  // so that a few frames lie within 8 pixels
    const int within = static_cast<int>(8 / frameWidth);  // frames within 8 pixels
    struct TCase {
      int32_t To;
      Qt::KeyboardModifiers Keys;
      int32_t Lands;
    };
    const TCase cases[] = {
        {100 - within, {}, 100},                  // just within reach of the playhead
        {100 + within, {}, 100},
        {100 - within - 1, {}, 100 - within - 1}, // just beyond it
        {100 - 1, Qt::ShiftModifier, 99},         // Shift: where the pointer is
        {150 + within, {}, 150},                  // the marker
        {62, {}, 62},
    };
    for (const TCase& c : cases) {
      QTest::mousePress(Timeline(), Qt::LeftButton, {}, At(50));
      DragMove(Timeline(), At(55), c.Keys);
      DragMove(Timeline(), At(c.To), c.Keys);
      QVERIFY(Timeline()->Dragging());
      QCOMPARE(Timeline()->DragFrames(), c.Lands - 50);
      QTest::keyClick(Timeline(), Qt::Key_Escape);  // called off
      QTest::mouseRelease(Timeline(), Qt::LeftButton, {}, At(c.To));
    }
    QCOMPARE(Timeline()->DragLabel(), QString());
    // +12 frames is 0.48 s at 25 fps; the placement lands at frame 62, 00:00:02:12.
    QTest::mousePress(Timeline(), Qt::LeftButton, {}, At(50));
    DragMove(Timeline(), At(55));
    DragMove(Timeline(), At(62));
    QCOMPARE(Timeline()->DragLabel(), QStringLiteral("+12 frames \u00B7 +0.48 s  \u2192  00:00:02:12"));
    DragMove(Timeline(), At(49));
    QCOMPARE(Timeline()->DragLabel(), QStringLiteral("-1 frame \u00B7 -0.04 s  \u2192  00:00:01:24"));
    MainWindow()->findChild<QAction*>(QStringLiteral("TimeAsFramesAction"))->setChecked(true);
    DragMove(Timeline(), At(62));
    QCOMPARE(Timeline()->DragLabel(), QStringLiteral("+12 frames \u00B7 +0.48 s  \u2192  62"));
    QTest::mouseRelease(Timeline(), Qt::LeftButton, {}, At(62));
    QCOMPARE(Timeline()->DragLabel(), QString());
    QCOMPARE(MainWindow()->Document.Project().Frames[62][0].Key, 'A');
  }

  // The ruler draws the markers it is given; a double-click on one asks to rename it, a drag to
  // move it, and neither goes to a frame.
  void theRulerHandsMarkersOnForRenamingAndMoving() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 200));
    Zoom()->setValue(6);
    Bar()->setValue(0);
    auto* ruler = editor->Find<TTimelineRuler>("TimelineRuler");
    MainWindow()->SetTimelineMarkers({{20, QStringLiteral("Door"), QColor(Qt::blue)}, {40, QStringLiteral("Bell"), QColor()}});
    QCOMPARE(ruler->Markers().size(), size_t{2});
    QSignalSpy renames(ruler, &TTimelineRuler::MarkerRenameRequested);
    QSignalSpy moves(ruler, &TTimelineRuler::MarkerMoveRequested);
    const int y = ruler->height() / 2;
    QTest::mouseDClick(ruler, Qt::LeftButton, {}, QPoint(At(40).x() - 1, y));
    QCOMPARE(renames.size(), 1);
    QCOMPARE(renames[0][0].toInt(), 1);
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(static_cast<int>(ruler->Geometry().ColumnX(20)), y));
    DragMove(ruler, QPoint(At(30).x(), y));
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(At(30).x(), y));
    QCOMPARE(moves.size(), 1);
    QCOMPARE(moves[0][0].toInt(), 0);
    QCOMPARE(moves[0][1].toInt(), 30);
    QCOMPARE(Slider()->value(), 0);
    // Away from the markers the ruler goes to frames, by a click and by a drag.
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(At(60).x(), y));
    QCOMPARE(Slider()->value(), 60);
    DragMove(ruler, QPoint(At(70).x(), y));
    QCOMPARE(Slider()->value(), 70);
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(At(70).x(), y));
  }

  // The frame slider draws a tick per frame only where ticks stay 4 pixels apart.
  void theFrameSliderDrawsNoTicksWhereTheyWouldMerge() {
    auto tickPixels = [this] {
      const QImage picture = Slider()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      const QRgb ink = Slider()->palette().color(QPalette::WindowText).rgb();
      int count = 0;
      for (int x = 0; x < picture.width(); ++x) count += picture.pixel(x, 24 * picture.devicePixelRatio()) == ink;
      return count;
    };
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 200));  // about 2 pixels a frame
    QVERIFY(Slider()->ValueX(1) - Slider()->ValueX(0) < 4);
    QCOMPARE(tickPixels(), 0);
    Zoom()->setValue(6);  // about 9 pixels a frame: a tick for each frame
    QVERIFY(Slider()->ValueX(1) - Slider()->ValueX(0) >= 4);
    QVERIFY(tickPixels() >= 200);
  }

  // A sound with a 0.6 s hotspot (26,460 sample frames) placed at frame 40 at 25 fps: the export
  // starts it at 40 x 1,764 - 26,460 = 44,100, one second in, so its lead-in is drawn from frame 25
  // on, lighter, up to the bar at frame 40, where the sync tick is.
  void theLeadInStartsWhereTheExportStartsTheSound() {
    TProject project;
    THotkey hotkey = Hotkey('A', files->Wav("a.wav", 44100, 10000), 44100, 26460);
    project.Hotkeys = {hotkey};
    project.SetFrameCount(100);
    QVERIFY(!PlaceHotkey(project, 40, 'A', "25").Empty());
    const std::string track = files->Path("track.wav");
    ExportWav(project, "25", track);
    const TBytes bytes = ReadBytes(track);
    size_t data = 12;
    while (data + 8 <= bytes.size() && std::memcmp(&bytes[data], "data", 4) != 0)
      data += 8 + (bytes[data + 4] | bytes[data + 5] << 8 | bytes[data + 6] << 16 | size_t{bytes[data + 7]} << 24);
    QVERIFY(data + 8 < bytes.size());
    size_t first = 0;
    while (data + 8 + first * 4 + 1 < bytes.size() && bytes[data + 8 + first * 4] == 0 && bytes[data + 9 + first * 4] == 0)
      ++first;
    QCOMPARE(first, size_t{44100});

    const TTimelineLayout layout{24 + 99 * 10, 99, 0};  // 10 pixels a frame, frame f at 10 f + 12
    const QSize size(layout.SliderWidth, 100);
    QImage picture(size, QImage::Format_RGB32);
    PaintTimelineArea(picture, QRect(QPoint(), size), {layout, size, 1}, project, {nullptr, TFrameRate{25, 1}});
    const TSoundSpan span = SoundSpanOf(40, hotkey, {25, 1});
    QCOMPARE(span.First, static_cast<double>(first) / 1764);
    const QRgb white = qRgb(255, 255, 255);
    QCOMPARE(picture.pixel(261, 5), white);  // frame 25 begins at x 262
    // Hotkey 0's black taken halfway and more towards white, twice: 140, then 203.
    for (const int x : {262, 300, 411}) QCOMPARE(picture.pixel(x, 5), qRgb(203, 203, 203));
    QCOMPARE(picture.pixel(300, 15), white);  // in its own row only
    QCOMPARE(picture.pixel(500, 5), qRgb(0, 0, 0));  // the bar itself
    QCOMPARE(picture.pixel(412, 1), white);  // the sync tick at frame 40, white on black

    // A at frame 97 sounds from 82 to 107, past the last frame (99, whose column ends the
    // picture's columns at x 1002): hatched from there to the picture's edge, in its row.
    QVERIFY(!PlaceHotkey(project, 97, 'A', "25").Empty());
    PaintTimelineArea(picture, QRect(QPoint(), size), {layout, size, 1}, project, {nullptr, TFrameRate{25, 1}});
    std::set<QRgb> hatch;
    for (int x = 1002; x < size.width(); ++x)
      for (int y = 1; y < 9; ++y) hatch.insert(picture.pixel(x, y));
    QVERIFY(!hatch.count(white));
    QVERIFY(hatch.size() >= 2);  // the pattern's two colours
    QCOMPARE(picture.pixel(1005, 15), white);
  }
};

KORVANE_UI_TEST(TimelineZoomTest);

} // namespace korvane::test

#include "TimelineZoomTest.moc"
