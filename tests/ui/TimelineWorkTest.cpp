// The timeline worked with the mouse and keys: going to frames, selecting, deleting, moving, copying, the bars' waveforms.
#include "UiTestSupport.h"

#include "audio/Export.h"
#include "model/Numbers.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"
#include "ui/forms/LayersDialog.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/shell/Question.h"
#include "ui/widgets/TrackBar.h"

#include <QAction>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolTip>

namespace korvane::test {

namespace {

// A 40-frame clip under a 496-pixel slider: frame i's column starts at i x 472 / 39 + 12 and is 12
// or 13 pixels wide; the rows are 10 pixels high at the timeline's default height of 100.
int ColumnLeft(int frame) { return static_cast<int>(RoundTiesEven(frame * 472.0 / 39 + 12)); }
QPoint At(int frame, int layer) { return {ColumnLeft(frame) + 5, 10 * layer + 5}; }

// A: 7,056 sample frames, a span of 4 frames at 25 fps (cells f..f+4); B: 3,528, a span of 2.
constexpr int32_t LengthA = 7056;
constexpr int32_t LengthB = 3528;

// Where KORVANE_SCREENSHOTS names a folder, the picture is kept there to be looked at.
void SaveScreenshot(const QImage& picture, const char* name) {
  const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOTS");
  if (!folder.isEmpty()) picture.save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

bool IsRefusalRed(QRgb pixel) { return qRed(pixel) >= 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60; }

} // namespace

class TimelineWorkTest : public TEditorTest {
  Q_OBJECT

  TTrackBar* Slider() const { return editor->Find<TTrackBar>("FrameSlider"); }
  TTimelineWidget* Timeline() const { return editor->Find<TTimelineWidget>("TimelinePicture"); }
  const TProject& Project() const { return MainWindow()->Document.Project(); }
  const TCell& Cell(int frame, int layer) const { return Project().Frames[static_cast<size_t>(frame)][static_cast<size_t>(layer)]; }
  QString UndoText() const { return MainWindow()->findChild<QAction*>(QStringLiteral("UndoAction"))->text(); }
  std::vector<uint8_t> Saved() const { return ProjectFileBytes(Project(), MainWindow()->Document.ClipPath()); }
  std::vector<uint8_t> Exported(const std::string& name) const {
    const std::string file = files->Path(name);
    ExportWav(Project(), "25", file);
    return ReadBytes(file);
  }
  void Type(int frame, const char* letters) {
    Slider()->setValue(frame);
    QTest::keyClicks(Slider(), QString::fromLatin1(letters));
  }
  using TSelection = std::vector<TPlacementAt>;

  // A at 10 and 30 in layer 0, B at 12 in layer 1 (layer 0 is busy there), typed at the slider.
  void Arrange() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 40));
    MainWindow()->Document.AddHotkey(Hotkey('A', files->Wav("a.wav", LengthA, 20000), LengthA));
    MainWindow()->Document.AddHotkey(Hotkey('B', files->Wav("b.wav", LengthB, -20000), LengthB));
    Type(10, "a");
    Type(12, "b");
    Type(30, "a");
    QCOMPARE(Cell(12, 1).Key, 'B');
    SizeTimeline();
  }

  // The window sized and the timeline's splitter set so that the timeline is 496 x 100, which
  // ColumnLeft and At assume, whatever room the desktop's font gives it by default.
  void SizeTimeline() {
    MainWindow()->resize(MainWindow()->width() + 496 - Timeline()->width(), MainWindow()->height());
    QTest::qWait(20);
    auto* split = editor->Find<QSplitter>("TimelineSplitter");
    const int total = split->sizes()[0] + split->sizes()[1];
    const int ruler = editor->Find<QWidget>("TimelineRuler")->height();
    split->setSizes({total - 102 - ruler, 102 + ruler});
    QTest::qWait(20);
    QCOMPARE(Timeline()->size(), QSize(496, 100));
  }

  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mousePress(Timeline(), Qt::LeftButton, modifiers, from);
    QTest::mouseMove(Timeline(), (from + to) / 2);
    QTest::mouseMove(Timeline(), to);
  }

private slots:
  void clicksAndKeysGoToFrames() {
    Arrange();
    QTest::mouseClick(Timeline(), Qt::LeftButton, {}, At(20, 5));
    QCOMPARE(Slider()->value(), 20);
    QTest::mouseClick(Timeline(), Qt::LeftButton, {}, QPoint(3, 95));  // the labels' margin: the first frame
    QCOMPARE(Slider()->value(), 0);
    // Dragging on empty space scrubs: the slider follows the pointer.
    QTest::mousePress(Timeline(), Qt::LeftButton, {}, At(5, 6));
    QTest::mouseMove(Timeline(), At(25, 6));
    QCOMPARE(Slider()->value(), 25);
    QTest::mouseMove(Timeline(), At(33, 6));
    QCOMPARE(Slider()->value(), 33);
    QTest::mouseRelease(Timeline(), Qt::LeftButton, {}, At(33, 6));
    QCOMPARE(Slider()->value(), 33);
    QTest::keyClick(Timeline(), Qt::Key_End);
    QCOMPARE(Slider()->value(), 39);
    QTest::keyClick(Timeline(), Qt::Key_Home);
    QCOMPARE(Slider()->value(), 0);
    // Letters typed on the timeline record at the current frame, as on the slider.
    QTest::keyClick(Timeline(), Qt::Key_End);
    QTest::keyClicks(Timeline(), QStringLiteral("b"));
    QCOMPARE(Cell(39, 0).Key, 'B');
    QVERIFY(Timeline()->Selection().empty());
  }

  void clicksCtrlClicksAndTheBandSelect() {
    Arrange();
    // The selected bar's white inner line reads on its black.
    auto innerLineWhite = [&] {
      const QImage picture = TimelineImage();
      return picture.pixel(ColumnLeft(10) + 2, 5) == qRgb(255, 255, 255) || picture.pixel(ColumnLeft(10) + 3, 5) == qRgb(255, 255, 255);
    };
    QVERIFY(!innerLineWhite());
    QTest::mouseClick(Timeline(), Qt::LeftButton, {}, At(11, 0));  // inside A's run, not its start
    QCOMPARE(Timeline()->Selection(), (TSelection{{10, 0}}));
    QCOMPARE(Slider()->value(), 30);  // selecting does not move the frame
    QVERIFY(innerLineWhite());
    QTest::mouseClick(Timeline(), Qt::LeftButton, Qt::ControlModifier, At(13, 1));
    QCOMPARE(Timeline()->Selection(), (TSelection{{10, 0}, {12, 1}}));
    QTest::mouseClick(Timeline(), Qt::LeftButton, Qt::ControlModifier, At(10, 0));
    QCOMPARE(Timeline()->Selection(), (TSelection{{12, 1}}));
    QVERIFY(!innerLineWhite());
    // The band from empty space adds what it touches: A at 30 through its first column.
    QTest::mousePress(Timeline(), Qt::LeftButton, Qt::ShiftModifier, At(25, 0));
    QTest::mouseMove(Timeline(), At(28, 2));
    QCOMPARE(Timeline()->Selection(), (TSelection{{12, 1}}));
    QTest::mouseMove(Timeline(), At(30, 2));
    QTest::mouseRelease(Timeline(), Qt::LeftButton, Qt::ShiftModifier, At(30, 2));
    QCOMPARE(Timeline()->Selection(), (TSelection{{12, 1}, {30, 0}}));
    QCOMPARE(Slider()->value(), 30);
    // A band over the end of a run takes its placement too: A at 10 covers frames 10 to 14.
    QTest::keyClick(Timeline(), Qt::Key_Escape);
    QTest::mousePress(Timeline(), Qt::LeftButton, Qt::ShiftModifier, At(18, 0));
    QTest::mouseMove(Timeline(), At(16, 0));
    QTest::mouseMove(Timeline(), At(14, 0));
    QTest::mouseRelease(Timeline(), Qt::LeftButton, Qt::ShiftModifier, At(14, 0));
    QCOMPARE(Timeline()->Selection(), (TSelection{{10, 0}}));
    // A placement typed since the last band is found by the next one.
    QTest::keyClick(Timeline(), Qt::Key_Escape);
    Type(20, "b");
    QTest::mousePress(Timeline(), Qt::LeftButton, Qt::ShiftModifier, At(23, 0));
    QTest::mouseMove(Timeline(), At(21, 0));
    QTest::mouseRelease(Timeline(), Qt::LeftButton, Qt::ShiftModifier, At(21, 0));
    QCOMPARE(Timeline()->Selection(), (TSelection{{20, 0}}));
    MainWindow()->Document.Undo();
    QTest::keyClick(Timeline(), Qt::Key_Escape);
    QTest::mouseClick(Timeline(), Qt::LeftButton, Qt::ControlModifier, At(12, 1));
    QTest::mouseClick(Timeline(), Qt::LeftButton, Qt::ControlModifier, At(30, 0));
    QCOMPARE(Timeline()->Selection(), (TSelection{{12, 1}, {30, 0}}));
    // A plain click on one of several keeps that one alone.
    QTest::mouseClick(Timeline(), Qt::LeftButton, {}, At(31, 0));
    QCOMPARE(Timeline()->Selection(), (TSelection{{30, 0}}));
    QTest::mouseClick(Timeline(), Qt::LeftButton, Qt::ControlModifier, At(10, 0));
    QTest::keyClick(Timeline(), Qt::Key_Escape);
    QVERIFY(Timeline()->Selection().empty());
  }

  // Each hotkey of the palette's 21 colours placed once (a 1-cell run), all selected by a band:
  // every bar has the dark outer line and the white inner one, one of which stands out on it.
  void theOutlineReadsOnEveryColourOfThePalette() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 40));
    SizeTimeline();
    const std::string wav = files->Wav("short.wav", 441, 20000);  // a span of 0 frames at 25 fps
    for (int k = 0; k < 21; ++k) {
      MainWindow()->Document.AddHotkey(Hotkey(static_cast<char>('A' + k), wav, 441));
      MainWindow()->Document.PlaceLetter(k + 2, static_cast<char>('A' + k));
    }
    QTest::mousePress(Timeline(), Qt::LeftButton, Qt::ShiftModifier, At(1, 3));
    QTest::mouseMove(Timeline(), At(24, 0));
    QTest::mouseRelease(Timeline(), Qt::LeftButton, Qt::ShiftModifier, At(24, 0));
    QCOMPARE(Timeline()->Selection().size(), size_t{21});
    const QImage picture = TimelineImage();
    SaveScreenshot(picture, "timeline-palette-selected");
    for (int k = 0; k < 21; ++k) {
      const int x0 = ColumnLeft(k + 2);
      QCOMPARE(picture.pixel(x0, 5), qRgb(0, 0, 0));
      QCOMPARE(picture.pixel(x0 + 1, 5), qRgb(0, 0, 0));
      QCOMPARE(picture.pixel(x0 + 2, 5), qRgb(255, 255, 255));
      QCOMPARE(picture.pixel(x0 + 5, 2), qRgb(255, 255, 255));
    }
  }

  void deleteRemovesTheSelectionInOneUndoableEdit() {
    Arrange();
    const std::vector<uint8_t> before = Saved();
    QTest::mouseClick(Timeline(), Qt::LeftButton, {}, At(10, 0));
    QTest::mouseClick(Timeline(), Qt::LeftButton, Qt::ControlModifier, At(12, 1));
    QTest::keyClick(Timeline(), Qt::Key_Delete);
    for (int frame = 10; frame <= 14; ++frame) QCOMPARE(Cell(frame, 0).Busy, uint8_t{0});
    QCOMPARE(Cell(12, 1).Key, '\0');
    QCOMPARE(Cell(30, 0).Key, 'A');
    QCOMPARE(UndoText(), QStringLiteral("Undo Delete 2 placements"));
    QVERIFY(Timeline()->Selection().empty());
    const std::vector<uint8_t> after = Saved();
    MainWindow()->UndoClicked();
    QVERIFY(Saved() == before);
    QVERIFY(Timeline()->Selection().empty());
    MainWindow()->RedoClicked();
    QVERIFY(Saved() == after);
  }

  // A drag moves by whole frames; the result is what removing the placement and typing its letter
  // at the new frame gives, in the project file and in the exported track alike.
  void dragMovesAsTypingAtTheNewFrameWould() {
    Arrange();
    const std::vector<uint8_t> before = Saved();
    Drag(At(10, 0), At(15, 0));
    QVERIFY(Timeline()->Dragging());
    QCOMPARE(Timeline()->DragFrames(), 5);
    QCOMPARE(Timeline()->DragLayers(), 0);
    QVERIFY(Timeline()->DragFits());
    QCOMPARE(TimelineImage().pixel(ColumnLeft(17) + 5, 5) == qRgb(255, 255, 255), false);  // the bar follows
    QCOMPARE(Cell(10, 0).Key, 'A');  // nothing changes before the drop
    QTest::mouseRelease(Timeline(), Qt::LeftButton, {}, At(15, 0));
    QCOMPARE(Cell(15, 0).Key, 'A');
    QCOMPARE(Cell(19, 0).Busy, uint8_t{1});
    QCOMPARE(Cell(10, 0).Key, '\0');
    QCOMPARE(Timeline()->Selection(), (TSelection{{15, 0}}));
    QCOMPARE(UndoText(), QStringLiteral("Undo Move 1 placement"));
    QCOMPARE(Slider()->value(), 30);
    const std::vector<uint8_t> moved = Saved();
    const std::vector<uint8_t> movedTrack = Exported("moved.wav");

    MainWindow()->UndoClicked();
    QVERIFY(Saved() == before);
    QVERIFY(Timeline()->Selection().empty());  // the moved placement is gone again
    MainWindow()->Document.RemovePlacementAt(10, 0);  // the Layers dialog's removal
    Type(15, "a");
    QVERIFY(Saved() == moved);
    QVERIFY(Exported("typed.wav") == movedTrack);
  }

  // Zoomed in, a drag held at the visible part's right edge scrolls the timeline and carries the
  // bars along, so a placement can be taken further than one screen.
  void aDragHeldAtTheEdgeScrollsTheTimeline() {
    Arrange();
    editor->Find<TTrackBar>("ZoomSlider")->setValue(6);  // four times the whole clip
    QScrollBar* bar = editor->Find<QScrollArea>("TimelineScroller")->horizontalScrollBar();
    bar->setValue(0);
    const QRect seen = Timeline()->visibleRegion().boundingRect();
    const TTimelineGeometry geometry = Timeline()->Geometry();
    const QPoint from(static_cast<int>(geometry.ColumnX(10)) + 5, 5);  // on A
    const QPoint edge(seen.right() - 2, 5);
    const int32_t withoutScrolling = geometry.FrameAt(edge.x()) - 10;
    QTest::mousePress(Timeline(), Qt::LeftButton, {}, from);
    QTest::mouseMove(Timeline(), edge);
    QCOMPARE(Timeline()->DragFrames(), withoutScrolling);
    QTRY_VERIFY(Timeline()->DragFrames() > withoutScrolling + 2);
    QVERIFY(bar->value() > 0);
    // Back into the middle, the scrolling stops and the drop lands under the pointer.
    const QRect now = Timeline()->visibleRegion().boundingRect();
    const QPoint middle(now.center().x(), 5);
    QTest::mouseMove(Timeline(), middle);
    const int stopped = bar->value();
    QTest::qWait(100);
    QCOMPARE(bar->value(), stopped);
    const int32_t frames = Timeline()->DragFrames();
    QCOMPARE(frames, Timeline()->Geometry().FrameAt(middle.x()) - 10);
    const bool fits = Timeline()->DragFits();
    QTest::mouseRelease(Timeline(), Qt::LeftButton, {}, middle);
    QCOMPARE(Cell(10 + frames, 0).Key, fits ? 'A' : '\0');
    QCOMPARE(Cell(10, 0).Key, fits ? '\0' : 'A');
  }

  // Zoomed in and scrolled, the layer headers stay beside their rows; a header's switch and the
  // Layers dialog's "play" box are one switch, and a row left out is dimmed.
  void theLayerHeadersSitBesideTheRowsAndSwitchWithTheLayersDialog() {
    Arrange();
    editor->Find<TTrackBar>("ZoomSlider")->setValue(7);
    QScrollBar* bar = editor->Find<QScrollArea>("TimelineScroller")->horizontalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QTest::qWait(20);
    const int rowHeight = Timeline()->Geometry().RowHeight();
    for (int layer = 0; layer < LayerCount; ++layer) {
      const QWidget* header = editor->Find<QWidget>(qPrintable(QStringLiteral("Layer%1PlaySwitch").arg(layer + 1)));
      QVERIFY(header->isVisible());
      QCOMPARE(header->mapToGlobal(QPoint(0, 0)).y(), Timeline()->mapToGlobal(QPoint(0, rowHeight * layer)).y());
      QCOMPARE(header->height(), rowHeight);
    }
    auto* header = editor->Find<QAbstractButton>("Layer3PlaySwitch");
    auto* box = LayersDialog()->findChild<QCheckBox*>(QStringLiteral("Layer3Play"));
    QTest::mouseClick(header, Qt::LeftButton);
    QVERIFY(!header->isChecked());
    QVERIFY(!box->isChecked());
    QVERIFY(!MainWindow()->LayerPlayEnabled(2));
    QVERIFY(MainWindow()->LayerPlayEnabled(1));
    QVERIFY(!Timeline()->LayerHeard(2));
    box->click();
    QVERIFY(box->isChecked());
    QVERIFY(header->isChecked());
    QVERIFY(MainWindow()->LayerPlayEnabled(2));
    QVERIFY(Timeline()->LayerHeard(2));
  }

  void dragToAnotherLayerAndCtrlDragCopies() {
    Arrange();
    Drag(At(12, 1), At(12, 3));
    QCOMPARE(Timeline()->DragLayers(), 2);
    QTest::mouseRelease(Timeline(), Qt::LeftButton, {}, At(12, 3));
    QCOMPARE(Cell(12, 3).Key, 'B');
    QCOMPARE(Cell(12, 1).Busy, uint8_t{0});
    QCOMPARE(Timeline()->Selection(), (TSelection{{12, 3}}));
    const std::vector<uint8_t> before = Saved();
    Drag(At(10, 0), At(20, 0), Qt::ControlModifier);
    QTest::mouseRelease(Timeline(), Qt::LeftButton, Qt::ControlModifier, At(20, 0));
    QCOMPARE(Cell(10, 0).Key, 'A');
    QCOMPARE(Cell(20, 0).Key, 'A');
    QCOMPARE(Cell(24, 0).Busy, uint8_t{1});
    QCOMPARE(Cell(12, 3).Key, 'B');  // the Ctrl press added A to the selection; both are copied
    QCOMPARE(Cell(22, 3).Key, 'B');
    QCOMPARE(Timeline()->Selection(), (TSelection{{20, 0}, {22, 3}}));
    QCOMPARE(UndoText(), QStringLiteral("Undo Copy 2 placements"));
    MainWindow()->UndoClicked();
    QVERIFY(Saved() == before);
    QVERIFY(Timeline()->Selection().empty());  // the copies vanished with the undo
  }

  void aMoveThatDoesNotFitIsRefusedAndTheBarsReturn() {
    Arrange();
    const std::vector<uint8_t> before = Saved();
    Drag(At(10, 0), At(28, 0));  // onto A at 30
    QVERIFY(Timeline()->Dragging());
    QVERIFY(!Timeline()->DragFits());
    QImage picture = TimelineImage();
    SaveScreenshot(picture, "timeline-refused-drag");
    bool red = false;
    for (int x = ColumnLeft(28); x < ColumnLeft(33); ++x) red = red || IsRefusalRed(picture.pixel(x, 0)) || IsRefusalRed(picture.pixel(x, 1));
    QVERIFY2(red, "a red outline while it does not fit");
    QTest::mouseMove(Timeline(), At(20, 0));  // free there: no longer red
    QVERIFY(Timeline()->DragFits());
    QTest::mouseMove(Timeline(), At(28, 0));
    QTest::mouseRelease(Timeline(), Qt::LeftButton, {}, At(28, 0));
    QVERIFY(Saved() == before);
    QCOMPARE(UndoText(), QStringLiteral("Undo Place A"));
    QVERIFY(Timeline()->ShowsRefusal());
    QVERIFY(!Timeline()->Dragging());
    QCOMPARE(Timeline()->Selection(), (TSelection{{10, 0}}));
    picture = TimelineImage();
    QCOMPARE(picture.pixel(ColumnLeft(27) + 5, 5), qRgb(255, 255, 255));  // the bar went back
    QCOMPARE(editor->Errors, QStringList());
    QTRY_VERIFY(!Timeline()->ShowsRefusal());
  }

  void altArrowsMoveTheSelectionByOne() {
    Arrange();
    QTest::mouseClick(Timeline(), Qt::LeftButton, {}, At(30, 0));
    struct TStep {
      Qt::Key Key;
      TPlacementAt Landed;
    };
    const TStep steps[] = {{Qt::Key_Right, {31, 0}}, {Qt::Key_Down, {31, 1}}, {Qt::Key_Left, {30, 1}}, {Qt::Key_Up, {30, 0}}};
    for (const TStep& step : steps) {
      QTest::keyClick(Timeline(), step.Key, Qt::AltModifier);
      QCOMPARE(Timeline()->Selection(), (TSelection{step.Landed}));
      QCOMPARE(Cell(step.Landed.Frame, step.Landed.Layer).Key, 'A');
      QCOMPARE(UndoText(), QStringLiteral("Undo Move 1 placement"));
    }
    QCOMPARE(Slider()->value(), 30);
    // A at 10 down into B's frames in layer 1: refused, nothing changes.
    QTest::mouseClick(Timeline(), Qt::LeftButton, {}, At(10, 0));
    const std::vector<uint8_t> before = Saved();
    QTest::keyClick(Timeline(), Qt::Key_Down, Qt::AltModifier);
    QVERIFY(Saved() == before);
    QVERIFY(Timeline()->ShowsRefusal());
    QTest::keyClick(Timeline(), Qt::Key_Up, Qt::AltModifier);  // above the first layer
    QVERIFY(Saved() == before);
    MainWindow()->UndoClicked();
    QCOMPARE(Cell(30, 1).Key, 'A');
  }

  void hoveringTellsWhatAPlacementIs() {
    Arrange();
    auto tip = [&](QPoint at) {
      QHelpEvent help(QEvent::ToolTip, at, Timeline()->mapToGlobal(at));
      QApplication::sendEvent(Timeline(), &help);
      return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tip(At(33, 0)), QStringLiteral("A \u2014 a.wav\nStarts at frame 30, layer 1\nLength 4 frames, 0.16 s"));
    QCOMPARE(tip(At(14, 1)), QStringLiteral("B \u2014 b.wav\nStarts at frame 12, layer 2\nLength 2 frames, 0.08 s"));
    tip(At(20, 0));  // empty space: the tip goes
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  // A placement whose hotkey was deleted (its placements kept) is hatched grey over its run and
  // says why it is silent.
  void aPlacementWithoutAHotkeyIsHatchedAndSaysSo() {
    Arrange();
    SetQuestionAnswer([](const QString&, const std::vector<TAnswer>&) { return TAnswer::KeepThem; });
    MainWindow()->Document.DeleteHotkey(1);
    SetQuestionAnswer({});
    QCOMPARE(Cell(12, 1).Key, 'B');
    MainWindow()->DrawTimeline();
    QHelpEvent help(QEvent::ToolTip, At(13, 1), Timeline()->mapToGlobal(At(13, 1)));
    QApplication::sendEvent(Timeline(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("No hotkey B"));
    const QImage picture = TimelineImage();
    int hatch = 0, fill = 0;
    for (int x = ColumnLeft(12) + 2; x < ColumnLeft(14) - 2; ++x)
      for (int y = At(12, 1).y() - 3; y <= At(12, 1).y() + 3; ++y) {
        hatch += picture.pixel(x, y) == qRgb(120, 120, 120);
        fill += picture.pixel(x, y) == qRgb(230, 230, 230);
      }
    QVERIFY2(hatch > 0 && fill > 0, qPrintable(QStringLiteral("hatch %1, fill %2").arg(hatch).arg(fill)));
  }

  // Taller rows with the waveforms of the placements' sounds after their envelopes, in the hotkey's
  // colour over a lighter shade. Rows of 20 pixels: the middle row 10 pixels down, 9 pixels of
  // reach; the sounds' level of 20,000 is a peak of 156 out of 255, so 6 rows each side.
  void theBarsShowTheirSoundsWaveforms() {
    Arrange();
    Timeline()->resize(496, 200);
    TWavePeaks* peaks = Timeline()->Peaks();
    QTRY_COMPARE(peaks->Count(), size_t{2});
    QImage picture = TimelineImage();
    SaveScreenshot(picture, "timeline-waves");
    const int xA = ColumnLeft(11) + 5, xB = ColumnLeft(13) + 5;
    QCOMPARE(picture.pixel(xA, 10), qRgb(0, 0, 0));  // A: black on (140, 140, 140)
    QCOMPARE(picture.pixel(xA, 4), qRgb(0, 0, 0));
    QCOMPARE(picture.pixel(xA, 3), qRgb(140, 140, 140));
    QCOMPARE(picture.pixel(xA, 16), qRgb(0, 0, 0));
    QCOMPARE(picture.pixel(xA, 17), qRgb(140, 140, 140));
    QCOMPARE(picture.pixel(xB, 30), qRgb(128, 0, 0));  // B: dark red on (197, 140, 140)
    QCOMPARE(picture.pixel(xB, 21), qRgb(197, 140, 140));

    // A volume rising from 0 to 1 over A at 10: its waveform grows along the bar.
    MainWindow()->Document.SetPlacementEnvelope(10, 0, true, TEnvelope{{0, 0}, {1, 1}}, 1);
    QTRY_COMPARE(peaks->Count(), size_t{3});
    picture = TimelineImage();
    SaveScreenshot(picture, "timeline-envelope");
    auto waveRows = [&](int x) {
      int rows = 0;
      for (int y = 0; y < 20; ++y) rows += picture.pixel(x, y) == qRgb(0, 0, 0);
      return rows;
    };
    // (Frame 10's first pixels hold the bar's letter.)
    QVERIFY(waveRows(ColumnLeft(11) + 3) < waveRows(ColumnLeft(12) + 3));
    QVERIFY(waveRows(ColumnLeft(12) + 3) < waveRows(ColumnLeft(13) + 8));
    QCOMPARE(waveRows(ColumnLeft(31) + 5), 13);  // A at 30 keeps its own, unshaped
  }

  // The waves are timed at the box's rate: A's 7056 sample frames fill frames 10 to 13 at 25, and
  // at 29.97 (4.795 frames) four fifths of frame 14 as well; a box without a rate shows no waves,
  // only the bars in their colour (A's black, all 20 rows).
  void theWavesFollowTheBoxsRate() {
    Arrange();
    Timeline()->resize(496, 200);
    QTRY_COMPARE(Timeline()->Peaks()->Count(), size_t{2});
    auto blackRows = [&](const char* fps, int x) {
      editor->Find<QLineEdit>("ClipFpsBox")->setText(QString::fromLatin1(fps));
      const QImage picture = TimelineImage();
      int rows = 0;
      for (int y = 0; y < 20; ++y) rows += picture.pixel(x, y) == qRgb(0, 0, 0);
      return rows;
    };
    QCOMPARE(blackRows("25", ColumnLeft(13) + 5), 13);
    QCOMPARE(blackRows("25", ColumnLeft(14) + 3), 0);
    QCOMPARE(blackRows("29.97", ColumnLeft(14) + 3), 13);
    QCOMPARE(blackRows("29.97", ColumnLeft(14) + 11), 0);
    QCOMPARE(blackRows("abc", ColumnLeft(11) + 5), 20);
  }
};

KORVANE_UI_TEST(TimelineWorkTest);

} // namespace korvane::test

#include "TimelineWorkTest.moc"
