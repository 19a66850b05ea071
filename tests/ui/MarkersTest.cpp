// Markers through the window's real key events and the Markers list, Go to, and the CSV export.
#include "UiTestSupport.h"

#include "ui/forms/GoToDialog.h"
#include "ui/forms/MainWindow.h"
#include "ui/forms/MarkersDialog.h"
#include "ui/pictures/TimelineRuler.h"
#include "ui/widgets/TrackBar.h"

#include <QAction>
#include <QInputDialog>
#include <QMouseEvent>
#include <QTimer>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace korvane::test {

using TMarkers = std::vector<TMarker>;

// Drives the window by key, mouse and action, then checks that the document's markers, the ruler,
// the list and the status line agree. Tests start with OpenClip, which supplies the frame range
// and puts the keyboard focus on the slider. Because the class has Q_OBJECT and lives in a .cpp,
// the .moc include at the bottom is needed for it to build.
class MarkersTest : public TEditorTest {
  Q_OBJECT

  TTrackBar* Slider() const { return editor->Find<TTrackBar>("FrameSlider"); }
  TDocument& Document() const { return MainWindow()->Document; }
  const TMarkers& Markers() const { return Document().Project().Markers; }
  // A clip of n frames has the last frame n - 1, which the end-of-clip checks rely on. The window
  // is activated before the slider takes focus, since focus only takes effect in an active window.
  void OpenClip(int frames) {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", frames));
    QVERIFY(Activate(MainWindow()));
    Slider()->setFocus();
  }
  static void Ctrl(QWidget* widget, Qt::Key key) { QTest::keyClick(widget, key, Qt::ControlModifier); }
  // Null while the window has no such child, so a test checks the pointer before its first use.
  // InGoTo and Rows dereference without a check and need the dialog to exist already.
  TGoToDialog* GoTo() const { return MainWindow()->findChild<TGoToDialog*>(QStringLiteral("GoToDialog")); }
  template <class T>
  T* InGoTo(const char* name) const { return GoTo()->findChild<T*>(QString::fromLatin1(name)); }
  TMarkersDialog* List() const { return MainWindow()->findChild<TMarkersDialog*>(QStringLiteral("MarkersDialog")); }
  QTableWidget* Rows() const { return List()->findChild<QTableWidget*>(QStringLiteral("MarkerList")); }
  QStringList Row(int row) const {
    QStringList texts;
    for (int c = 0; c < 3; ++c) texts << (Rows()->item(row, c) ? Rows()->item(row, c)->text() : QStringLiteral("<none>"));
    return texts;
  }
  // visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to
  // the table itself. The cell must hold an item.
  void ClickRow(int row, int column = 0) {
    const QRect cell = Rows()->visualItemRect(Rows()->item(row, column));
    QTest::mouseClick(Rows()->viewport(), Qt::LeftButton, {}, cell.center());
  }

private slots:
  // A marker dragged along the ruler moves as one undoable edit; a double-click renames it.
  void aMarkerIsMovedAndRenamedOnTheRuler() {
    OpenClip(60);
    Document().AddMarker(20);
    auto* ruler = editor->Find<TTimelineRuler>("TimelineRuler");
    QCOMPARE(ruler->Markers().size(), size_t{1});
    const int y = ruler->height() / 2;
    // Asks the ruler's own geometry for the column on each call, so the test holds for any ruler
    // width.
    auto x = [&](int32_t frame) { return static_cast<int>(ruler->Geometry().ColumnX(frame)); };
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(x(20), y));
    // Two moves make the drag pass through 25 on its way to 30. The events are built by hand so
    // that they carry the left button as held down.
    for (const int32_t frame : {25, 30}) {
      QMouseEvent move(QEvent::MouseMove, QPoint(x(frame), y), ruler->mapToGlobal(QPoint(x(frame), y)), Qt::NoButton,
                       Qt::LeftButton, {});
      QApplication::sendEvent(ruler, &move);
    }
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(x(30), y));
    QCOMPARE(Markers().size(), size_t{1});
    QCOMPARE(Markers()[0].Frame, 30);
    // One undo must lead back to 20, not to 25: the moves in between may not become steps of their
    // own.
    Document().Undo();
    QCOMPARE(Markers()[0].Frame, 20);
    // Queued before the double-click, because the name prompt is modal and the double-click does
    // not return until it closes. The timer fires inside the prompt's event loop, fills in the
    // name and accepts.
    QTimer::singleShot(0, [] {
      auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      QVERIFY(input);
      input->setTextValue(QStringLiteral("Door slam"));
      input->accept();
    });
    QTest::mouseDClick(ruler, Qt::LeftButton, {}, QPoint(x(20), y));
    QCOMPARE(Markers()[0].Name, std::string("Door slam"));
  }

  // Stepped with the arrow keys, typed at once after a step, and while playing: always the frame
  // on screen when the key went down, named in turn.
  void mAddsAMarkerAtTheFrameOnScreen() {
    OpenClip(200);
    QTest::keyClick(Slider(), Qt::Key_Right);
    QTest::keyClick(Slider(), Qt::Key_Right);
    QTest::keyClick(Slider(), 'm');
    // Two steps gave frame 2 for the first marker; five more give frame 7 for the second.
    for (int i = 0; i < 5; ++i) QTest::keyClick(Slider(), Qt::Key_Right);
    QTest::keyClick(Slider(), 'M', Qt::ShiftModifier);
    QCOMPARE(Markers(), (TMarkers{{2, "Marker 1"}, {7, "Marker 2"}}));
    const std::vector<TTimelineMarker>& onRuler = MainWindow()->Ruler()->Markers();
    QCOMPARE(onRuler.size(), size_t{2});
    QCOMPARE(onRuler[1].Frame, 7);
    QCOMPARE(onRuler[1].Name, QStringLiteral("Marker 2"));
    QVERIFY(editor->Find<QStatusBar>("StatusBar")->currentMessage().contains(QLatin1String("Marker 2 added at frame 7")));
    QTest::keyClick(Slider(), ' ');
    QVERIFY(MainWindow()->Playing());
    // Playback starts at 7, so a value above 12 shows that it is really running. It also makes the
    // next marker the last in frame order, at index 2.
    QTRY_VERIFY(Slider()->value() > 12);
    // Read right before the key with no wait between, so the marker must have exactly this frame
    // although the clip is still playing.
    const int32_t onScreen = Slider()->value();
    QTest::keyClick(Slider(), 'm');
    QTest::keyClick(Slider(), ' ');
    QVERIFY(!MainWindow()->Playing());
    QCOMPARE(Markers().size(), size_t{3});
    QCOMPARE(Markers()[2], (TMarker{onScreen, "Marker 3"}));
    QCOMPARE(editor->Find<QAction>("UndoAction")->text(), QStringLiteral("Undo Add marker"));
    Ctrl(Slider(), Qt::Key_Z);
    QCOMPARE(Markers().size(), size_t{2});
    QCOMPARE(MainWindow()->Ruler()->Markers().size(), size_t{2});
    QVERIFY(editor->Errors.isEmpty());
  }

  // A hotkey bound to M places its sound, as J, K and L do; Ctrl+M adds the marker all the same.
  void aHotkeyOnMPlacesItsSoundAndCtrlMStillAddsAMarker() {
    OpenClip(100);
    Document().AddHotkey(Hotkey('m', files->Wav("m.wav", 4410), 4410));
    Slider()->SetPositionQuietly(30);
    QTest::keyClick(Slider(), 'm');
    // The hotkey was bound with a small 'm', but the frame stores the capital. The sound lands on
    // frame 30, where the slider stands, and no marker may appear beside it.
    QCOMPARE(Document().Project().Frames[30][0].Key, 'M');
    QVERIFY(Markers().empty());
    Ctrl(Slider(), Qt::Key_M);
    QCOMPARE(Markers(), (TMarkers{{30, "Marker 1"}}));
  }

  // Between markers at 20, 50 (two) and 80 of a 100-frame clip, and past the last one either way;
  // a marker past the clip's end (the clip was shorter once) is not gone to.
  void ctrlLeftAndRightGoToThePreviousAndNextMarker() {
    OpenClip(100);
    // Added out of order: 80 becomes "Marker 1", 20 "Marker 2", and the two at 50 "Marker 3" and
    // "Marker 4". Names follow the order of adding, while the list is kept by frame.
    for (int32_t frame : {80, 20, 50, 50}) Document().AddMarker(frame);
    Slider()->setValue(30);
    // From 30 the path is 50, 80, 80, 50, 20, 20, 50. Two markers at 50 count as one stop, and a
    // jump with nothing further on that side leaves the slider where it is.
    struct Step { Qt::Key key; int32_t frame; } steps[] = {
        {Qt::Key_Right, 50}, {Qt::Key_Right, 80}, {Qt::Key_Right, 80}, {Qt::Key_Left, 50}, {Qt::Key_Left, 20},
        {Qt::Key_Left, 20}, {Qt::Key_Right, 50}};
    for (const Step& step : steps) {
      Ctrl(Slider(), step.key);
      QCOMPARE(Slider()->value(), step.frame);
    }
    // Said in the status line, by the name of the last marker at the frame.
    QCOMPARE(editor->Find<QStatusBar>("StatusBar")->currentMessage(), QStringLiteral("Marker 4 \u00B7 frame 50"));
    QVERIFY(editor->Errors.isEmpty());
    // Playing, a jump plays on from the marker: the clock follows it, not the moment it left.
    Ctrl(Slider(), Qt::Key_Left);
    QCOMPARE(Slider()->value(), 20);
    QTest::keyClick(Slider(), ' ');
    QVERIFY(MainWindow()->Playing());
    Ctrl(Slider(), Qt::Key_Right);
    QCOMPARE(Slider()->value(), 50);
    // Waits for the first frame change after the jump. A clock still counting from 20 would pull
    // the slider back below 50, which the next check would catch.
    QTRY_VERIFY(Slider()->value() != 50);
    QVERIFY2(Slider()->value() > 50, qPrintable(QString::number(Slider()->value())));
    QVERIFY(MainWindow()->Playing());
    QTest::keyClick(Slider(), ' ');
    MainWindow()->OpenClipFile(files->Clip("short.avi", 60));
    // The markers outlive the change of clip. With 60 frames the last one is 59, so 80 stays in
    // the document but the third jump below remains at 50.
    QCOMPARE(Markers().back().Frame, 80);
    for (int32_t frame : {20, 50, 50}) {
      Ctrl(Slider(), Qt::Key_Right);
      QCOMPARE(Slider()->value(), frame);
    }
    // The timeline takes plain arrows for steps; with Ctrl they are the window's.
    auto* timeline = editor->Find<QWidget>("TimelinePicture");
    timeline->setFocus();
    Ctrl(timeline, Qt::Key_Left);
    QCOMPARE(Slider()->value(), 20);
  }

  // Walks one dialog through refused and accepted entries. A refusal keeps it open with a message
  // and leaves the slider alone; an accepted entry moves the slider and closes it.
  void ctrlGGoesToATypedFrameOrTimecode() {
    OpenClip(100);
    Slider()->setValue(12);
    Ctrl(Slider(), Qt::Key_G);
    QVERIFY(GoTo() && GoTo()->isVisible());
    // This pointer is used again after the dialog has closed and reopened, so the test relies on
    // the same dialog being kept.
    QLineEdit* box = InGoTo<QLineEdit>("PositionBox");
    QCOMPARE(box->text(), QStringLiteral("12"));
    // At 25 fps frame 99 is 3 seconds and 24 frames, as 3 * 25 + 24 = 99.
    QCOMPARE(InGoTo<QLabel>("HintLabel")->text(), QStringLiteral("Frames 0 to 99, timecode 00:00:00:00 to 00:00:03:24"));
    // The refusals come first, so their expected frame is still the starting 12. "00:00:02:05" is
    // 2 * 25 + 5 = 55, and spaces around a number are ignored.
    struct Entry { const char* typed; int32_t frame; const char* refusal; } entries[] = {
        {"abc", 12, "'abc' is neither a frame number nor a timecode at 25 fps (HH:MM:SS:FF, frames 00 to 24)."},
        {"100", 12, "'100' is past the end of the clip: its last frame is 99 (00:00:03:24)."},
        {"", 12, "Type a frame number or a timecode (HH:MM:SS:FF)."},
        {"00:00:02:05", 55, nullptr},
        {" 7 ", 7, nullptr},
    };
    for (const Entry& entry : entries) {
      // Only an accepted entry has closed the dialog; after a refusal the next text goes into the
      // one still open.
      if (!GoTo()->isVisible()) Ctrl(Slider(), Qt::Key_G);
      QVERIFY(GoTo()->isVisible());
      box->selectAll();
      // Clears the box by key, so that the empty entry, which types nothing, really submits an
      // empty text.
      QTest::keyClick(box, Qt::Key_Backspace);
      QTest::keyClicks(box, QString::fromLatin1(entry.typed));
      QTest::keyClick(box, Qt::Key_Return);
      QCOMPARE(Slider()->value(), entry.frame);
      QLabel* error = InGoTo<QLabel>("ErrorLabel");
      if (entry.refusal) {
        QVERIFY2(GoTo()->isVisible(), entry.typed);
        // isHidden asks for the label's own state, whether or not the dialog around it is showing.
        QVERIFY(!error->isHidden());
        QCOMPARE(error->text(), QString::fromLatin1(entry.refusal));
      } else {
        QVERIFY2(!GoTo()->isVisible(), entry.typed);
      }
    }
    Ctrl(Slider(), Qt::Key_G);
    QVERIFY(InGoTo<QLabel>("ErrorLabel")->isHidden());  // a new start says nothing of the last one
    QTest::keyClicks(box, QStringLiteral("3"));
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(!GoTo()->isVisible());
    // The typed 3 is dropped by Escape, and the slider keeps the 7 of the last accepted entry.
    QCOMPARE(Slider()->value(), 7);
    QVERIFY(editor->Errors.isEmpty());
  }

  // Uses the table as a user would and checks after each step that document, rows and slider still
  // match, also when the change comes from undo or from the rate box.
  void theListGoesOnAClickRemovesOnDeleteAndRenamesInPlace() {
    OpenClip(100);
    for (int32_t frame : {20, 50, 80}) Document().AddMarker(frame);
    // Index 1 is the marker at 50. The comma and quotes must show unchanged in the table; only the
    // CSV export escapes them.
    Document().RenameMarker(1, "Door, \"slam\"");
    editor->Find<QAction>("MarkersAction")->trigger();
    QVERIFY(List() && List()->isVisible());
    QCOMPARE(Rows()->rowCount(), 3);
    QCOMPARE(Row(1), (QStringList{"50", "00:00:02:00", "Door, \"slam\""}));
    QVERIFY(List()->findChild<QLabel*>(QStringLiteral("EmptyLabel"))->isHidden());

    ClickRow(2);
    QCOMPARE(Slider()->value(), 80);
    Rows()->setCurrentCell(0, 0);
    QTest::keyClick(Rows(), Qt::Key_Return);
    QCOMPARE(Slider()->value(), 20);
    // A click in the name column goes to the marker too, and makes row 1 current for the Delete
    // below.
    ClickRow(1, 2);
    QCOMPARE(Slider()->value(), 50);
    QTest::keyClick(Rows(), Qt::Key_Delete);
    // The remaining markers keep their names: "Marker 3" is not renumbered when the one before it
    // goes.
    QCOMPARE(Markers(), (TMarkers{{20, "Marker 1"}, {80, "Marker 3"}}));
    QCOMPARE(Rows()->rowCount(), 2);
    QCOMPARE(Row(1), (QStringList{"80", "00:00:03:05", "Marker 3"}));
    QCOMPARE(Rows()->currentRow(), 1);  // Delete again takes the next one
    Document().Undo();
    QCOMPARE(Rows()->rowCount(), 3);
    QCOMPARE(Row(1)[2], QStringLiteral("Door, \"slam\""));

    // The rate box's text counts the timecodes.
    auto* rateBox = editor->Find<QLineEdit>("ClipFpsBox");
    rateBox->setText(QStringLiteral("30"));
    // Frame 50 at 30 fps is 1 second and 20 frames. At 29.97 the digits stay the same, since
    // drop-frame counting skips no numbers within the first minute; only the separator turns into
    // a semicolon.
    QCOMPARE(Row(1)[1], QStringLiteral("00:00:01:20"));
    rateBox->setText(QStringLiteral("29.97"));
    QCOMPARE(Row(1)[1], QStringLiteral("00:00:01;20"));
    rateBox->setText(QStringLiteral("2x"));  // not a rate (yet): no timecodes, and no complaint
    QCOMPARE(Row(1)[1], QString());
    QVERIFY(editor->Errors.isEmpty());
    rateBox->setText(QStringLiteral("30"));

    // Renamed where it stands: F2, a new name, Enter; an empty name is refused and put back.
    const struct { const char* typed; const char* name; const char* error; } renames[] = {
        {"Intro \xC3\xBC", "Intro \xC3\xBC", nullptr}, {"", "Intro \xC3\xBC", "A marker needs a name."}};
    for (const auto& rename : renames) {
      Rows()->setCurrentCell(0, TMarkersDialog::NameColumn);
      QTest::keyClick(Rows(), Qt::Key_F2);
      // The view creates this line edit for the cell being edited, so it is looked up afresh after
      // each F2.
      auto* editorBox = Rows()->viewport()->findChild<QLineEdit*>();
      QVERIFY(editorBox);
      editorBox->selectAll();
      QTest::keyClick(editorBox, Qt::Key_Backspace);
      editorBox->insert(QString::fromUtf8(rename.typed));  // QTest types Latin-1 only
      QTest::keyClick(editorBox, Qt::Key_Return);  // the item view commits on its next turn
      // For the refused name this wait is what proves the commit has run: the name already has its
      // expected value, so the checks below would pass at once.
      if (rename.error) QTRY_COMPARE(editor->Errors, QStringList{QString::fromLatin1(rename.error)});
      QTRY_COMPARE(QString::fromStdString(Markers()[0].Name), QString::fromUtf8(rename.name));
      QTRY_COMPARE(Row(0)[2], QString::fromUtf8(rename.name));
    }
    QCOMPARE(editor->Find<QAction>("UndoAction")->text(), QStringLiteral("Undo Rename marker"));

    // Acts on the current row, 0, and takes the three markers down to two.
    List()->findChild<QToolButton*>(QStringLiteral("RemoveButton"))->click();
    QCOMPARE(Markers().size(), size_t{2});
    List()->findChild<QToolButton*>(QStringLiteral("CloseButton"))->click();
    QVERIFY(!List()->isVisible());
  }

  // The ruler's requests, as the timeline will make them.
  void theRulersMoveAndRenameAreEdits() {
    OpenClip(100);
    for (int32_t frame : {20, 50}) Document().AddMarker(frame);
    MainWindow()->MoveMarkerRequested(0, 70);
    // Moving 20 to 70 passes the marker at 50, so the two swap places. The same marker is
    // therefore index 1 in the next request.
    QCOMPARE(Markers(), (TMarkers{{50, "Marker 2"}, {70, "Marker 1"}}));
    MainWindow()->MoveMarkerRequested(1, 500);  // dragged past the end: to the last frame
    QCOMPARE(Markers()[1].Frame, 99);
    QCOMPARE(editor->Find<QAction>("UndoAction")->text(), QStringLiteral("Undo Move marker"));
  }

  // Covers the menu place, the refusal of an empty list, and the exact bytes of a file with a name
  // that needs quoting.
  void exportWritesTheMarkersAsCsv() {
    OpenClip(100);
    QAction* exportAction = editor->Find<QAction>("ExportMarkersAction");
    QCOMPARE(exportAction->text(), QStringLiteral("Export markers\u2026"));
    // With the saves, just above the separator before "Exit".
    const QList<QAction*> fileItems = editor->Find<QMenu>("FileMenu")->actions();
    const qsizetype at = fileItems.indexOf(exportAction);
    // The second half guards the access to the item after this one.
    QVERIFY(at > 0 && at + 1 < fileItems.size());
    QCOMPARE(fileItems[at + 1]->objectName(), QStringLiteral("FileMenuSeparator"));
    exportAction->trigger();
    QCOMPARE(editor->Errors,
             QStringList{"There are no markers to export: press M while the clip plays or is stepped to add one."});
    // Drops the expected refusal, so that the later check sees only errors of the real export.
    editor->Errors.clear();
    for (int32_t frame : {0, 30, 99}) Document().AddMarker(frame);
    Document().RenameMarker(1, "Hit, \"hard\"\nthen fall");
    const std::string path = files->Path("markers.csv");
    {
      // The answer for the file dialog lives only in this block, around the one trigger that needs
      // it.
      TDialogAnswer answer(path);
      exportAction->trigger();
    }
    QVERIFY2(editor->Errors.isEmpty(), qPrintable(editor->Errors.join('\n')));
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // Compared byte for byte, so line ends count too: rows end in CR LF, while the line break
    // inside the name stays a bare LF. The name is quoted and its quotes doubled. Seconds are
    // frame / 25 with three decimals: 30 gives 1.200 and 99 gives 3.960.
    QCOMPARE(std::string(bytes.begin(), bytes.end()),
             std::string("Frame,Timecode,Seconds,Name\r\n"
                         "0,00:00:00:00,0.000,Marker 1\r\n"
                         "30,00:00:01:05,1.200,\"Hit, \"\"hard\"\"\nthen fall\"\r\n"
                         "99,00:00:03:24,3.960,Marker 3\r\n"));
  }
};

KORVANE_UI_TEST(MarkersTest);

} // namespace korvane::test

#include "MarkersTest.moc"
