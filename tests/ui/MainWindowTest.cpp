// The main window: program start, opening a clip, stepping, recording, playback, files and export.
#include "UiTestSupport.h"

#include "ClipMaker.h"
#include "TestFiles.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"
#include "ui/forms/EnvelopeChooser.h"
#include "ui/forms/LayersDialog.h"
#include "ui/forms/NewHotkeyDialog.h"
#include "ui/forms/SoundEditor.h"
#include "ui/shell/FileDialog.h"
#include "ui/shell/ProgressRunner.h"
#include "ui/shell/Question.h"
#include "ui/widgets/LetterBox.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QLocale>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace korvane::test {


// Plays the user at the main window: sets boxes, clicks buttons, presses keys and triggers menu
// actions, then compares the widgets, the document and the pictures that result. Most tests open a
// generated clip first, because the slider range and the frame table take their length from it.
// The clip's frames carry their own number in the pixels, so a check can tell which frame is
// really displayed, whatever the slider says. File dialogs, questions and progress are answered by
// hooks instead of a person, and messages collect in the editor's error list, where tests count or
// compare them.
class MainWindowTest : public TEditorTest {
  Q_OBJECT

  TTrackBar* Slider() const { return editor->Find<TTrackBar>("FrameSlider"); }
  QLineEdit* Box(const char* name) const { return editor->Find<QLineEdit>(name); }
  QToolButton* Button(const char* name) const { return editor->Find<QToolButton>(name); }
  // Opens directly, without the file dialog, and fills the path box as well, since tests compare
  // that box with the open clip's path afterwards.
  void OpenClip(const std::string& path) {
    Box("ClipPathBox")->setText(QString::fromStdString(path));
    MainWindow()->OpenClipFile(path);
  }

private slots:
  // Saves a picture of a filled window to the path in the SHOT environment variable and compares
  // nothing.
  void zzShot() {
    // The old editor goes first: assigning the new one alone would build it while the old one
    // still existed.
    editor.reset();
    editor = std::make_unique<TEditor>(false, true);
    const QByteArray size = qgetenv("SHOTSIZE");
    // SHOTSIZE is width and height joined by an x: 1280x800 gives 1280 by 800 pixels.
    if (!size.isEmpty()) MainWindow()->resize(size.split('x')[0].toInt(), size.split('x')[1].toInt());
    MainWindow()->Document.OpenClip(files->Clip("clip.avi", 300));
    const std::string a = files->Wav("door knock.wav", 44100 * 2, 9000), b = files->Wav("bell.wav", 44100 / 2, 12000);
    MainWindow()->Document.AddHotkey(Hotkey('A', a, 44100 * 2, 4410));
    MainWindow()->Document.AddHotkey(Hotkey('B', b, 44100 / 2));
    MainWindow()->Document.AddHotkey(Hotkey('C', "/nowhere/gone.wav", 44100));
    for (int f : {10, 12, 40, 90}) MainWindow()->Document.PlaceLetter(f, 'A');
    for (int f : {20, 60, 61, 62}) MainWindow()->Document.PlaceLetter(f, 'B');
    MainWindow()->Document.PlaceLetter(100, 'C');
    // Index 2 is the third hotkey added, C, removed after its letter was placed at frame 100.
    MainWindow()->Document.DeleteHotkey(2);
    QTest::qWait(200);
    MainWindow()->grab().save(QString::fromLocal8Bit(qgetenv("SHOT")));
  }

  // A letter typed after a clip opened or a dialog closed places a sound: the keyboard is on the
  // frame slider, not in the clip path box the user typed in before.
  void theKeyboardComesBackToTheFrameSlider() {
    auto* slider = editor->Find<QWidget>("FrameSlider");
    auto* path = editor->Find<QLineEdit>("ClipPathBox");
    // Qt reports a focus widget only while one of its windows is active, hence the activation here
    // and again after the dialog.
    QVERIFY(Activate(MainWindow()));
    QCOMPARE(QApplication::focusWidget(), slider);
    path->setFocus(Qt::MouseFocusReason);
    path->setText(QString::fromStdString(files->Clip("clip.avi", 20)));
    QTest::keyClick(path, Qt::Key_Return);
    // Polled, because the focus may return only once queued events have run.
    QTRY_COMPARE(QApplication::focusWidget(), slider);
    path->setFocus(Qt::MouseFocusReason);
    editor->Find<QToolButton>("AddHotkeyButton")->click();
    QVERIFY(Activate(NewHotkeyDialog()));
    NewHotkeyDialog()->findChild<QToolButton*>(QStringLiteral("CloseButton"))->click();
    QVERIFY(Activate(MainWindow()));
    QTRY_COMPARE(QApplication::focusWidget(), slider);
  }

  // A project whose sounds were moved: opening it names them, "Locate..." rebinds each file's
  // hotkeys (a second one found in the folder chosen for the first), and an export with a played
  // sound missing asks first.
  void missingSoundsAreNamedAndCanBeLocated() {
    const std::string knock = files->Path("new/knock.wav"), door = files->Path("new/door.wav");
    std::filesystem::create_directories(files->Path("new"));
    files->Wav("new/knock.wav", 4410);
    files->Wav("new/door.wav", 8820);
    TProject moved;
    // Three hotkeys share two files that are not there, so the question counts 2 sounds and not 3.
    moved.Hotkeys = {Hotkey('K', files->Path("old/knock.wav"), 4410), Hotkey('D', files->Path("old/door.wav"), 8820),
                     Hotkey('E', files->Path("old/knock.wav"), 4410)};
    moved.SetFrameCount(40);
    // The table has its 40 frames by now, so frame 5 exists. K is the only hotkey placed, which
    // matters to the export below.
    PlaceHotkey(moved, 5, 'K', "25");
    const std::string project = files->Path("moved.krv");
    WriteBytes(project, ProjectFileBytes(moved, ""));
    QStringList questions, dialogs;
    TAnswer answer = TAnswer::Locate;
    // Both hooks hold references to locals. Changing the answer later therefore changes the reply,
    // and the hooks have to be cleared before the function returns.
    SetQuestionAnswer([&](const QString& text, const std::vector<TAnswer>&) {
      questions << text;
      return answer;
    });
    TFileDialog::SetTestAnswer([&](TFileDialog& dialog) -> std::optional<QString> {
      dialogs << dialog.Dialog().objectName() + QStringLiteral(" ") + dialog.Dialog().windowTitle();
      if (dialog.Dialog().objectName() == QStringLiteral("OpenProjectDialog")) return QString::fromStdString(project);
      // Every dialog other than the open dialog gets knock's new path, the export dialog at the
      // end included.
      return QString::fromStdString(knock);
    });
    editor->Find<QAction>("OpenProjectAction")->trigger();
    QCOMPARE(questions, QStringList{QStringLiteral("2 sounds cannot be found: knock.wav, door.wav")});
    QCOMPARE(dialogs, (QStringList{QStringLiteral("OpenProjectDialog Open"), QStringLiteral("LocateSoundDialog Locate knock.wav")}));
    // A reference into the document's project, so the same variable shows the old names again
    // after Undo.
    const std::vector<THotkey>& hotkeys = MainWindow()->Document.Project().Hotkeys;
    QCOMPARE(hotkeys[0].FileName, knock);
    QCOMPARE(hotkeys[1].FileName, door);
    QCOMPARE(hotkeys[2].FileName, knock);
    // Each file is an undo step of its own, door.wav's the latest, so it takes two undos to get
    // knock.wav's old path back.
    QCOMPARE(MainWindow()->Document.UndoName(), std::string("Locate door.wav"));
    MainWindow()->Document.Undo();
    MainWindow()->Document.Undo();
    QCOMPARE(hotkeys[0].FileName, files->Path("old/knock.wav"));
    // K is played and missing again: the export asks, and Cancel exports nothing; E is not played.
    questions.clear();
    dialogs.clear();
    answer = TAnswer::Cancel;
    editor->Find<QAction>("ExportWavAction")->trigger();
    // door.wav is missing again as well, but D has no placement, so the count is 1.
    QCOMPARE(questions, QStringList{QStringLiteral("1 sound cannot be found: knock.wav. Export without it?")});
    QCOMPARE(dialogs, QStringList());
    answer = TAnswer::ExportAnyway;
    editor->Find<QAction>("ExportWavAction")->trigger();
    // Going ahead leads on to the export's file dialog, which Cancel never reached.
    QCOMPARE(dialogs.size(), qsizetype{1});
    QVERIFY(dialogs[0].startsWith(QStringLiteral("ExportWavDialog")));
    SetQuestionAnswer({});
    TFileDialog::SetTestAnswer({});
  }

  // Every control of the forms says what it does when the pointer rests on it, and the
  // playback modes say how they play.
  void everyControlHasATooltip() {
    // Offenders are gathered first, so that one failure names all of them with their forms.
    QStringList missing;
    for (QWidget* form : std::initializer_list<QWidget*>{MainWindow(), NewHotkeyDialog(), LayersDialog(), SoundEditor()})
      for (QWidget* control : form->findChildren<QWidget*>()) {
        const QString name = control->objectName();
        // qobject_cast would demand Q_OBJECT in the target class; dynamic_cast does not.
        const bool interactive = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                                 qobject_cast<QAbstractSlider*>(control) || qobject_cast<QTableWidget*>(control) ||
                                 dynamic_cast<TTimelineWidget*>(control) || dynamic_cast<TPictureBox*>(control);
        // Names beginning with qt_ belong to Qt's internal children. A control without a name is
        // skipped too, so a new one comes under this check only once it is named.
        if (!interactive || name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) continue;
        // QScrollBar derives from QAbstractSlider and so counted as interactive above.
        if (qobject_cast<QScrollBar*>(control)) continue;  // a scroll bar says what it is by its look
        if (control->toolTip().isEmpty()) missing << form->objectName() + QStringLiteral(" ") + name;
      }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    QCOMPARE(editor->Find<QWidget>("NoMixButton")->toolTip(), QStringLiteral("No mix: one sound at a time"));
  }

  void startsWithItsFormsHiddenBehindTheMainWindow() {
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Korvane by Brastel"));
    QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("Korvane by Brastel 0.31"));
    QVERIFY(MainWindow()->isVisible());
    // The forms have to exist from the start, hidden, and not be made on first use.
    const QWidget* dialogs[] = {NewHotkeyDialog(), LayersDialog(), SoundEditor(), EnvelopeChooser()};
    for (const QWidget* dialog : dialogs) {
      QVERIFY(dialog);
      QVERIFY(!dialog->isVisible());
    }
    QCOMPARE(NewHotkeyDialog()->windowTitle(), QStringLiteral("New hotkey"));
    QCOMPARE(LayersDialog()->windowTitle(), QStringLiteral("Layers"));
    QCOMPARE(Box("ClipPathBox")->text(), QString());
    QCOMPARE(Box("PlaybackFpsBox")->text(), QStringLiteral("25"));
    QCOMPARE(Box("ClipFpsBox")->text(), QStringLiteral("25"));
    // Without a clip there is a single position, 0.
    QCOMPARE(Slider()->maximum(), 0);
    auto* zoom = editor->Find<TTrackBar>("ZoomSlider");
    QCOMPARE(zoom->minimum(), 0);  // the whole clip
    QCOMPARE(zoom->maximum(), 12);
    QCOMPARE(zoom->value(), 0);
    QCOMPARE(MainWindow()->PlaybackMode(), 2);
    QVERIFY(!editor->Find<QCheckBox>("LoopBox")->isChecked());
    QCOMPARE(Slider()->pageStep(), 25);
    // The slider and the timeline fill the visible width (less the zoom's margin) inside their
    // panels' one-pixel border; the strip is at least the layout's 152 high.
    const int visible = editor->Find<QScrollArea>("TimelineScroller")->viewport()->width();
    // Position 1, 1 is just inside the border. A viewport 600 wide gives a slider of 588.
    QCOMPARE(Slider()->geometry(), QRect(1, 1, visible - 12, 32));
    // The ruler above the layers, as wide.
    const QWidget* picturePanel = editor->Find<QWidget>("TimelinePicturePanel");
    const int ruler = editor->Find<QWidget>("TimelineRuler")->height();
    QCOMPARE(editor->Find<QWidget>("TimelineRuler")->geometry(), QRect(1, 1, visible - 12, ruler));
    // The picture takes the height that the two border pixels and the ruler leave: a panel of 150
    // with a ruler of 20 gives 128.
    QCOMPARE(editor->Find<QWidget>("TimelinePicture")->geometry(),
             QRect(1, 1 + ruler, visible - 12, picturePanel->height() - 2 - ruler));
    QVERIFY(editor->Find<QWidget>("TimelinePicture")->height() >= 100);
    QVERIFY(editor->Find<QWidget>("BottomStrip")->height() >= 152);
    QCOMPARE(editor->Find<QWidget>("LeftColumn")->width(), 209);
    const char* captions[][2] = {{"BrowseClipButton", "..."}, {"AddHotkeyButton", "+"},      {"DeleteHotkeyButton", "-"},
                                 {"PlayPauseButton", ">/||"}, {"RewindButton", "<<"},   {"EditFrameButton", "Edit frame"},
                                 {"SaveHotkeysButton", "Save"}, {"OpenHotkeysButton", "Open"}};
    for (const auto& [name, caption] : captions) {
      QToolButton* button = Button(name);
      QVERIFY2(button, name);
      QCOMPARE(button->text(), QString::fromLatin1(caption));
      QCOMPARE(button->accessibleName(), QString::fromLatin1(caption));
      // Buttons must not take the focus: a click would otherwise draw the keyboard away from the
      // slider, where letters place sounds.
      QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }
    const char* accessible[][2] = {{"ClipPathBox", "Clip:"},   {"ClipFpsBox", "fps:"},        {"PlaybackFpsBox", "Playback fps"},
                                   {"FrameSlider", "Frame"}, {"ZoomSlider", "Zoom"}, {"TimelinePicture", "Timeline"},
                                   {"FramePicture", "Frame picture"}, {"HotkeyList", "Hotkeys"}};
    for (const auto& [name, text] : accessible)
      QCOMPARE(editor->Find<QWidget>(name)->accessibleName(), QString::fromLatin1(text));
    // The status line reaches a screen reader by what it says.
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(editor->Find<QWidget>("StatusLine"));
    // This interface is what an accessibility client gets for the widget; its name has to be the
    // label's current text and not a fixed caption.
    QVERIFY(status);
    QCOMPARE(status->text(QAccessible::Name), editor->Find<QLabel>("StatusLine")->text());
    for (const char* action : {"OpenProjectAction", "SaveProjectAsAction", "ExitAction", "ExportWavAction"}) QVERIFY2(editor->Find<QAction>(action), action);
  }

  void openingAClipSizesTheBoxesTheSliderAndTheTable_data() {
    // Rows pair the clip's rate, as a fraction, with the text expected in both rate boxes.
    // 30000/1001 is 29.97003 and 24000/1001 is 23.97602, which three decimals without trailing
    // zeros write as 29.97 and 23.976.
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("rateNum");
    QTest::addColumn<int>("rateDen");
    QTest::addColumn<QString>("fps");
    QTest::newRow("25 fps") << 40 << 25 << 1 << "25";
    QTest::newRow("12.5 fps as it is") << 10 << 25 << 2 << "12.5";
    QTest::newRow("30000/1001 as 29.97") << 10 << 30000 << 1001 << "29.97";
    QTest::newRow("24000/1001 as 23.976") << 10 << 24000 << 1001 << "23.976";
    QTest::newRow("60000/1001 as 59.94") << 10 << 60000 << 1001 << "59.94";
  }
  void openingAClipSizesTheBoxesTheSliderAndTheTable() {
    QFETCH(int, frames);
    QFETCH(int, rateNum);
    QFETCH(int, rateDen);
    QFETCH(QString, fps);
    // The box starts at 25, so the first row would pass even if opening left it alone; 7 makes
    // sure that the text came from the clip.
    Box("PlaybackFpsBox")->setText(QStringLiteral("7"));
    TDialogAnswer answer(files->Clip("clip.avi", frames, rateNum, rateDen));
    Button("BrowseClipButton")->click();
    QCOMPARE(editor->Errors, QStringList());
    QCOMPARE(Box("ClipPathBox")->text(), QString::fromStdString(files->Path("clip.avi")));
    QCOMPARE(Box("ClipFpsBox")->text(), fps);
    QCOMPARE(Box("PlaybackFpsBox")->text(), fps);
    // Positions count from 0: 40 frames run from 0 to 39.
    QCOMPARE(Slider()->maximum(), frames - 1);
    QCOMPARE(MainWindow()->Document.Project().FrameCount(), frames);
    QVERIFY(MainWindow()->Document.ClipOpen());
    // Opening shows the first frame and the timeline of the clip's length at once.
    QCOMPARE(Slider()->value(), 0);
    QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), 0);
    QVERIFY(!editor->Find<TPictureBox>("FramePicture")->Picture().isNull());
    QVERIFY(editor->Find<TTimelineWidget>("TimelinePicture")->Showing());
  }

  void anotherClipStartsAtItsFirstFrame() {
    OpenClip(files->Clip("long.avi", 40));
    // Frame 30 does not exist in the 10-frame clip. A mere cut to the new range would leave the
    // slider at 9, so 0 shows a real return to the start.
    Slider()->setValue(30);
    QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), 30);
    OpenClip(files->Clip("short.avi", 10));
    QCOMPARE(Slider()->maximum(), 9);
    QCOMPARE(Slider()->value(), 0);
    QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), 0);
  }

  void cancellingOrFailingToOpenChangesNothing() {
    OpenClip(files->Clip("clip.avi", 40));
    // A mark in the table: if a failed open rebuilt the project, this cell would be clear again.
    SetProjectFixture([](TProject& p) { p.Frames[5][0].Busy = 1; });
    {
      // An empty optional is a dialog dismissed without a choice.
      TDialogAnswer cancel(std::nullopt);
      Button("BrowseClipButton")->click();
    }
    QCOMPARE(Box("ClipPathBox")->text(), QString::fromStdString(files->Path("clip.avi")));
    QVERIFY(MainWindow()->Document.ClipOpen());
    // 30 differs from the clip's 25, so a rate written by the failed open would show.
    Box("ClipFpsBox")->setText(QStringLiteral("30"));
    // A sound file under a clip's name: it exists, but holds no video.
    TDialogAnswer broken(files->Wav("not-a-clip.avi", 10));
    Button("BrowseClipButton")->click();
    QCOMPARE(editor->Errors.size(), 1);
    QVERIFY2(editor->Errors[0].contains(QString::fromStdString(files->Path("not-a-clip.avi"))),
             qPrintable(editor->Errors[0]));
    QCOMPARE(Box("ClipFpsBox")->text(), QStringLiteral("30"));
    QCOMPARE(Slider()->maximum(), 39);
    QCOMPARE(MainWindow()->Document.Project().FrameCount(), 40);
    QCOMPARE(MainWindow()->Document.Project().Frames[5][0].Busy, uint8_t{1});
    // The clip open before stays open, with its path, its pictures and its place in a save.
    QVERIFY(MainWindow()->Document.ClipOpen());
    QCOMPARE(Box("ClipPathBox")->text(), QString::fromStdString(files->Path("clip.avi")));
    // Stepping makes the old clip deliver another picture, which proves that it can still be read
    // and is not only still named.
    Slider()->setValue(7);
    QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), 7);
    QCOMPARE(MainWindow()->Document.ClipPath(), files->Path("clip.avi"));
  }

  void steppingShowsEachFrameAndItsLetters() {
    OpenClip(files->Clip("clip.avi", 40));
    // Layer index 3 is row 4 of the dialog, whose rows count from 1.
    SetProjectFixture([](TProject& p) { p.Frames[1][3].Key = 'Q'; });
    Slider()->setFocus();
    QTest::keyClick(Slider(), Qt::Key_Right);
    QCOMPARE(Slider()->value(), 1);
    QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), 1);
    // The 96 x 64 frame fills its area at its 3:2 shape.
    const QSize area = editor->Find<TPictureBox>("FramePicture")->size();
    // Fits 3:2 into the area by its tighter side. For 400 x 300 the width is min(400, 450) = 400
    // and the height min(300, 266) = 266; the one-pixel slack below allows for rounding.
    const QSize shown(std::min(area.width(), area.height() * 3 / 2), std::min(area.height(), area.width() * 2 / 3));
    QVERIFY(std::abs(MainWindow()->FramePixels.Width() - shown.width()) <= 1);
    QVERIFY(std::abs(MainWindow()->FramePixels.Height() - shown.height()) <= 1);
    QCOMPARE(LayersDialog()->findChild<TLetterBox*>(QStringLiteral("Layer4Letter"))->RowCharacter(), 'Q');
    QCOMPARE(LayersDialog()->findChild<TLetterBox*>(QStringLiteral("Layer1Letter"))->RowCharacter(), ' ');
    QTest::keyClick(Slider(), Qt::Key_PageDown);
    // One page is 25 frames: 1 + 25.
    QCOMPARE(Slider()->value(), 26);
    QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), 26);
    // Q was set on frame 1 alone, so the row has to empty when the slider leaves it.
    QCOMPARE(LayersDialog()->findChild<TLetterBox*>(QStringLiteral("Layer4Letter"))->RowCharacter(), ' ');
    QTest::keyClick(Slider(), Qt::Key_Left);
    QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), 25);
    Button("RewindButton")->click();
    QCOMPARE(Slider()->value(), 0);
    QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), 0);  // "<<" shows the first frame at once
  }

  void typingALetterPlacesItsHotkeyUpperCase() {
    OpenClip(files->Clip("clip.avi", 40));
    // Neither sound exists: placing a letter goes by the hotkey's stored length and does not need
    // the file. With x added first, a is hotkey 1.
    MainWindow()->Document.AddHotkey(Hotkey('x', "/nowhere/x.wav", 44100));
    MainWindow()->Document.AddHotkey(Hotkey('a', "/nowhere/a.wav", 44100));
    Slider()->setValue(3);
    QTest::keyClicks(Slider(), QStringLiteral("a"));
    const TCell& start = MainWindow()->Document.Project().Frames[3][0];
    QCOMPARE(start.Key, 'A');
    QCOMPARE(start.Hotkey, 1);
    // Starting at 3, the run of 26 frames ends at 28, and 29 is free.
    QCOMPARE(MainWindow()->Document.Project().Frames[28][0].Busy, uint8_t{1});  // 25 fps x 1 s + 1 frames
    QCOMPARE(MainWindow()->Document.Project().Frames[29][0].Busy, uint8_t{0});
    QCOMPARE(LayersDialog()->findChild<TLetterBox*>(QStringLiteral("Layer1Letter"))->RowCharacter(), 'A');
    // The timeline shows it at once in hotkey 1's colour (128, 0, 0) from frame 3's column, with
    // the current-frame line inverting its first column.
    const QImage picture = TimelineImage();
    const TTimelineGeometry geometry = editor->Find<TTimelineWidget>("TimelinePicture")->Geometry();
    const int left = geometry.DeviceX(3);
    // The pixel before belongs to frame 2, where nothing sounds.
    QCOMPARE(picture.pixel(left - 1, 5), qRgb(255, 255, 255));
    QVERIFY(picture.pixel(left, 5) != qRgb(128, 0, 0));
    QCOMPARE(picture.pixel(geometry.DeviceX(20), 5), qRgb(128, 0, 0));
    QCOMPARE(picture.pixel(geometry.DeviceX(28), 5), qRgb(128, 0, 0));
    QCOMPARE(picture.pixel(geometry.DeviceX(30), 5), qRgb(255, 255, 255));

    // The zoom slider records at the frame slider's position, into the next free layer.
    auto* zoom = editor->Find<TTrackBar>("ZoomSlider");
    zoom->setFocus();
    // The frame slider still stands at 3, where layer 0 is taken, so this letter lands in layer 1.
    QTest::keyClicks(zoom, QStringLiteral("a"));
    QCOMPARE(MainWindow()->Document.Project().Frames[3][1].Key, 'A');
    // The letter was recorded and did not move the zoom.
    QCOMPARE(zoom->value(), 0);
    QTest::keyClicks(Slider(), QStringLiteral("b"));  // no hotkey: nothing placed
    QCOMPARE(MainWindow()->Document.Project().Frames[3][2].Key, '\0');
    QCOMPARE(editor->Errors, QStringList());
  }

  void aBadClipRateStopsTheKeyWithItsMessage() {
    OpenClip(files->Clip("clip.avi", 10));
    MainWindow()->Document.AddHotkey(Hotkey('a', "/nowhere/a.wav", 44100));
    // The clip's rate decides how many frames a placement covers. With an unreadable rate the
    // letter is refused as a whole, and the cell stays empty.
    Box("ClipFpsBox")->setText(QStringLiteral("x1"));
    QTest::keyClicks(Slider(), QStringLiteral("a"));
    QCOMPARE(editor->Errors, QStringList{QStringLiteral("'x1' is not a valid frame rate")});
    QCOMPARE(MainWindow()->Document.Project().Frames[0][0].Key, '\0');
  }

  void thePlayButtonRefusesRatesItCannotPlay_data() {
    // Text, zero and rates out of range are told apart by their messages. 2000 is refused, while
    // 500 still plays in anErrorInATickStopsPlaybackAndIsShownOnce.
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a number") << "fast" << "'fast' is not a valid floating point value";
    QTest::newRow("zero") << "0" << "Floating point division by zero";
    QTest::newRow("too fast") << "2000" << "'2000' frames per second cannot be played";
    QTest::newRow("too slow") << "0.01" << "'0.01' frames per second cannot be played";
    QTest::newRow("negative") << "-25" << "'-25' frames per second cannot be played";
  }
  void thePlayButtonRefusesRatesItCannotPlay() {
    QFETCH(QString, rate);
    QFETCH(QString, message);
    OpenClip(files->Clip("clip.avi", 10));
    // Playing from the last frame would start over at 0. The slider still at 9 afterwards shows
    // that the rate is checked before anything moves.
    Slider()->setValue(9);
    Box("PlaybackFpsBox")->setText(rate);
    Button("PlayPauseButton")->click();
    QCOMPARE(editor->Errors.size(), 1);
    // Only the beginning is compared; the message may go on after it.
    QVERIFY2(editor->Errors[0].startsWith(message), qPrintable(editor->Errors[0]));
    QVERIFY(!MainWindow()->Playing());
    QCOMPARE(Slider()->value(), 9);
  }

  void thePlayButtonAndTheSpaceBarToggle() {
    OpenClip(files->Clip("clip.avi", 10));
    Slider()->setValue(9);
    Button("PlayPauseButton")->click();
    QVERIFY(MainWindow()->Playing());
    QCOMPARE(Slider()->value(), 0);  // from the last frame playing starts over
    // Space stops what the button started, and further down the button stops what Space started:
    // both act on one playing state.
    QTest::keyClick(Slider(), Qt::Key_Space);
    QVERIFY(!MainWindow()->Playing());
    Slider()->setValue(9);
    QTest::keyClick(Slider(), Qt::Key_Space);
    QVERIFY(MainWindow()->Playing());
    QCOMPARE(Slider()->value(), 0);
    Button("PlayPauseButton")->click();
    QVERIFY(!MainWindow()->Playing());
    QCOMPARE(editor->Errors, QStringList());
  }

  // Stopping never reads the playback rate box: only starting does.
  void playbackStopsWhateverTheRateBoxHolds() {
    OpenClip(files->Clip("clip.avi", 10));
    // Each text is tried twice, stopping once with the button and once with Space. The box goes
    // back to 25 before each start, because starting does read it.
    for (const char* text : {"abc", "0", "5000", ""}) {
      Box("PlaybackFpsBox")->setText(QStringLiteral("25"));
      Button("PlayPauseButton")->click();
      QVERIFY(MainWindow()->Playing());
      Box("PlaybackFpsBox")->setText(QString::fromLatin1(text));
      Button("PlayPauseButton")->click();
      QVERIFY2(!MainWindow()->Playing(), text);
      Box("PlaybackFpsBox")->setText(QStringLiteral("25"));
      Button("PlayPauseButton")->click();
      Box("PlaybackFpsBox")->setText(QString::fromLatin1(text));
      QTest::keyClick(Slider(), Qt::Key_Space);
      QVERIFY2(!MainWindow()->Playing(), text);
    }
    QCOMPARE(editor->Errors, QStringList());
  }

  // The playback rate box takes the user's decimal separator, and "." as well.
  void theRateBoxReadsTheLocalesDecimalSeparator() {
    // The default locale is shared by the whole process and would reach later tests, so the
    // present one is kept.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    OpenClip(files->Clip("clip.avi", 10));
    for (const char* rate : {"25,5", "25.5"}) {
      Box("PlaybackFpsBox")->setText(QString::fromLatin1(rate));
      Button("PlayPauseButton")->click();
      QVERIFY2(MainWindow()->Playing(), rate);
      Button("PlayPauseButton")->click();
    }
    // A second comma fits neither notation, so this text is refused and named in the message as it
    // was typed.
    Box("PlaybackFpsBox")->setText(QStringLiteral("25,5,1"));
    Button("PlayPauseButton")->click();
    // Put back before the last comparison, which leaves the function when it fails.
    QLocale::setDefault(before);
    QCOMPARE(editor->Errors, QStringList{QStringLiteral("'25,5,1' is not a valid floating point value")});
  }

  // As track bars go: Right, Down and Page Down forward; Left, Up and Page Up back; on both sliders.
  void theSlidersKeysRunForwardAndBack_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("key");
    // Signed: 1 is a single step and 2 stands for a page, while a minus goes back.
    QTest::addColumn<int>("steps");
    for (const char* slider : {"FrameSlider", "ZoomSlider"}) {
      const QByteArray name(slider);
      QTest::newRow(name + " Right") << slider << int(Qt::Key_Right) << 1;
      // Up, Down and the page keys run opposite to a plain QSlider, where Up and Page Up raise the
      // value.
      QTest::newRow(name + " Down") << slider << int(Qt::Key_Down) << 1;
      QTest::newRow(name + " PageDown") << slider << int(Qt::Key_PageDown) << 2;
      QTest::newRow(name + " Left") << slider << int(Qt::Key_Left) << -1;
      QTest::newRow(name + " Up") << slider << int(Qt::Key_Up) << -1;
      QTest::newRow(name + " PageUp") << slider << int(Qt::Key_PageUp) << -2;
    }
  }
  void theSlidersKeysRunForwardAndBack() {
    QFETCH(QString, slider);
    QFETCH(int, key);
    QFETCH(int, steps);
    OpenClip(files->Clip("clip.avi", 100));
    auto* bar = editor->Find<TTrackBar>(qPrintable(slider));
    // Both starts leave room for a page either way, so no result is cut at an end: 25 to 75 within
    // 0 to 99, and 2 to 8 within 0 to 12.
    const int start = slider == QStringLiteral("FrameSlider") ? 50 : 5;
    bar->setValue(start);
    bar->setFocus();
    QTest::keyClick(bar, static_cast<Qt::Key>(key));
    // A step is 1 on both; a page 25 frames, or 3 zoom steps (a doubling).
    const int page = slider == QStringLiteral("FrameSlider") ? 25 : 3;
    // Page Up on the frame slider gives 50 + 25 * -2 / 2 = 25, Page Down on the zoom 5 + 3 * 2 / 2
    // = 8; single steps are added as they are.
    QCOMPARE(bar->value(), start + (std::abs(steps) == 2 ? page * steps / 2 : steps));
  }

  void aOneFrameClipNeitherPlaysNorOpensTheLayers() {
    OpenClip(files->Clip("one.avi", 1));
    // A single frame leaves the slider the range 0 to 0, the same as with no clip at all.
    QCOMPARE(Slider()->maximum(), 0);
    Button("PlayPauseButton")->click();
    QVERIFY(!MainWindow()->Playing());
    Button("EditFrameButton")->click();
    QVERIFY(!LayersDialog()->isVisible());
    editor->Find<QCheckBox>("LoopBox")->setChecked(true);
    // The tick is called by hand, since playback never starts on this clip and no timer would
    // bring one.
    MainWindow()->PlaybackTick();  // no division by a zero maximum
    QCOMPARE(Slider()->value(), 0);
    QCOMPARE(editor->Errors, QStringList());
  }

  void playbackStartsAtTheFrameShownAndItsSoundsAlreadyUnderWay() {
    OpenClip(files->Clip("clip.avi", 10));
    // 20 seconds of sound against 10 frames, which are 0.4 seconds at 25 fps: it is still going at
    // each frame of the clip.
    MainWindow()->Document.AddHotkey(Hotkey('a', files->Wav("a.wav", 44100 * 20), 0));
    SetProjectFixture([](TProject& p) { p.Frames[0][0].Key = 'A'; });  // sounding from frame 0 on
    // Frame 2 is 80 ms after the placement, so playback has to join the sound midway.
    Slider()->SetPositionQuietly(2);
    Button("PlayPauseButton")->click();
    QVERIFY(MainWindow()->Playing());
    // The stream itself is one voice of the output: the sound of frame 0, heard from frame 2's sample.
    QTRY_COMPARE(MainWindow()->SoundOutput().LiveVoiceCount(), 1);
    QTRY_VERIFY(Slider()->value() > 2);
    Button("PlayPauseButton")->click();
    QVERIFY(!MainWindow()->Playing());
    // Where playback stopped depends on timing, so picture and slider are compared with each other
    // and not with a fixed frame.
    QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), Slider()->value());
    QTRY_COMPARE(MainWindow()->SoundOutput().LiveVoiceCount(), 0);  // silent at once
  }

  void theTickAtTheLastFrameStopsOrLoops_data() {
    QTest::addColumn<bool>("loop");
    QTest::newRow("without Loop it stops") << false;
    QTest::newRow("with Loop it only goes back to 0") << true;
  }
  void theTickAtTheLastFrameStopsOrLoops() {
    QFETCH(bool, loop);
    OpenClip(files->Clip("clip.avi", 10));
    editor->Find<QCheckBox>("LoopBox")->setChecked(loop);
    // One frame short of the end, so that the last frame is reached by a tick and not by the test.
    Slider()->setValue(8);
    Button("PlayPauseButton")->click();
    QVERIFY(MainWindow()->Playing());
    QTRY_COMPARE(Slider()->value(), 9);
    // Playback began at 8, so with Loop a value under 8 can only come from going round. Asking for
    // exactly 0 could miss it, as the ticks go on while the test polls.
    if (loop) {
      // Back to the first frame after the last, still playing.
      QTRY_VERIFY(Slider()->value() < 8);
      QVERIFY(MainWindow()->Playing());
      Button("PlayPauseButton")->click();
    } else {
      QTRY_VERIFY(!MainWindow()->Playing());
      QCOMPARE(Slider()->value(), 9);
      QCOMPARE(clips::ReadFrameNumber(MainWindow()->FramePixels), 9);
      Button("PlayPauseButton")->click();  // pressed again at the end: starts over from 0
      QVERIFY(MainWindow()->Playing());
      QCOMPARE(Slider()->value(), 0);
      Button("PlayPauseButton")->click();
    }
  }


  void theTickScrollsTheTimelineToFollow() {
    OpenClip(files->Clip("clip.avi", 200));
    auto* zoom = editor->Find<TTrackBar>("ZoomSlider");
    // Three steps double the width, so 6 make it 2 * 2 = 4 times.
    zoom->setValue(6);  // four times the whole clip
    auto* box = editor->Find<QScrollArea>("TimelineScroller");
    Slider()->setValue(120);
    Button("PlayPauseButton")->click();
    QTRY_VERIFY(Slider()->value() > 120);
    Button("PlayPauseButton")->click();
    // The frame's column 20 frames (or a fifth of the visible width, the less) from the left edge,
    // rounded ties to even, clamped to the scroll range.
    const double frameWidth = (Slider()->width() - 24) / 199.0;
    // The 24 is a 12-pixel margin at each end, and 200 frames have 199 gaps. With a slider 2358
    // wide a column is 2334 / 199 = 11.73 pixels; 20 of them are 235, more than a fifth of a
    // 600-pixel viewport, so the lead is 120.
    const double lead = std::min(20 * frameWidth, box->viewport()->width() / 5.0);
    // With those figures frame 121 lies at 1 + 12 + 121 * 11.73 = 1432, and less the lead the view
    // scrolls to 1312. Playback was stopped first, so the slider does not move on between here and
    // the comparison.
    const double x = Slider()->x() + 12 + Slider()->value() * frameWidth - lead;
    const int expected = std::min(static_cast<int>(std::nearbyint(x)), box->horizontalScrollBar()->maximum());
    QCOMPARE(box->horizontalScrollBar()->value(), expected);
    Slider()->setValue(3);
    Button("PlayPauseButton")->click();
    QTRY_VERIFY(Slider()->value() > 3);
    Button("PlayPauseButton")->click();
    // Near the start the column less the lead is negative, and the scroll bar stays at its
    // minimum.
    QCOMPARE(box->horizontalScrollBar()->value(), 0);
  }

  void anErrorInATickStopsPlaybackAndIsShownOnce() {
    OpenClip(files->Clip("clip.avi", 10));
    const std::string bad = files->Path("bad.wav");
    std::ofstream(bad, std::ios::binary) << "RIFF\x04\x00\x00\x00WAVEjunk";
    MainWindow()->Document.AddHotkey(Hotkey('a', bad, 100));
    SetProjectFixture([](TProject& p) {
      for (int f = 0; f < 10; ++f) p.Frames[static_cast<size_t>(f)][0].Key = 'A';
    });
    // At 500 fps a tick is due every 2 ms, so the wait of 20 ms below would bring about ten more
    // ticks, and more messages with them, if the timer ran on.
    Box("PlaybackFpsBox")->setText(QStringLiteral("500"));
    Button("PlayPauseButton")->click();
    QVERIFY(MainWindow()->Playing());
    QTRY_VERIFY(!MainWindow()->Playing());
    QTest::qWait(20);
    QCOMPARE(editor->Errors.size(), 1);
    QCOMPARE(Slider()->value(), 0);  // the stream never began
  }

  void theZoomWidensTheSliderAndThePictureTogether() {
    OpenClip(files->Clip("clip.avi", 101));
    auto* box = editor->Find<QScrollArea>("TimelineScroller");
    editor->Find<TTrackBar>("ZoomSlider")->setValue(3);  // a doubling
    // Unzoomed, the panel is the viewport less 10; three steps double that, and the border takes 2
    // from what lies inside. A viewport of 600 gives a panel of 1180 and a slider of 1178.
    const int width = (box->viewport()->width() - 10) * 2;
    QCOMPARE(editor->Find<QWidget>("TimelinePanel")->width(), width);
    QCOMPARE(Slider()->width(), width - 2);
    QCOMPARE(editor->Find<QWidget>("TimelinePicture")->width(), width - 2);
    QCOMPARE(TimelineImage().width(), width - 2);
  }

  void theTimelineOfTheFormIsLaidOutUnderTheSlider() {
    OpenClip(files->Clip("clip.avi", 101));
    // 101 frames have 100 gaps, so frame 50 lies exactly halfway: at a width of 588 its column is
    // 564 * 0.5 + 12 = 294.
    Slider()->setValue(50);
    const QImage picture = TimelineImage();
    const int width = Slider()->width();
    QCOMPARE(picture.width(), width);
    // Frame i's column starts at i x (width - 24) / 100 + 12, under the slider's tick of frame i.
    const int x50 = static_cast<int>(std::nearbyint((width - 24) * 0.5 + 12));
    // Black at three heights is the current-frame line; the white pixel to its left shows that it
    // begins exactly at this column.
    for (int y : {0, 50, 99}) QCOMPARE(picture.pixel(x50, y), qRgb(0, 0, 0));
    QCOMPARE(picture.pixel(x50 - 1, 50), qRgb(255, 255, 255));
    // The slider's own mapping has to agree with the picture's, or a tick would stand beside its
    // column.
    QCOMPARE(Slider()->ValueX(50), x50);
    QCOMPARE(Slider()->ValueX(1), static_cast<int>(std::nearbyint((width - 24) / 100.0 + 12)));
  }

  void projectsAndHotkeySetsGoThroughTheirDialogs() {
    const std::string clip = files->Clip("clip.avi", 40);
    OpenClip(clip);
    MainWindow()->Document.AddHotkey(Hotkey('a', "/nowhere/a.wav", 44100));
    SetProjectFixture([](TProject& p) { p.Frames[2][4].Key = 'A'; });
    {
      // Each answer lives in a block of its own, so that it is gone before the next dialog gets
      // another.
      TDialogAnswer answer(files->Path("p.krv"));
      editor->Find<QAction>("SaveProjectAsAction")->trigger();
    }
    {
      TDialogAnswer answer(files->Path("set.krv"));
      Button("SaveHotkeysButton")->click();
    }
    // Project and path are emptied and the rate is set to a wrong 99, so that what is compared
    // after opening can only come from the file.
    MainWindow()->Document.NewProject();
    Box("ClipPathBox")->clear();
    Box("ClipFpsBox")->setText(QStringLiteral("99"));
    {
      TDialogAnswer answer(files->Path("p.krv"));
      editor->Find<QAction>("OpenProjectAction")->trigger();
    }
    QCOMPARE(editor->Errors, QStringList());
    QCOMPARE(Box("ClipPathBox")->text(), QString::fromStdString(clip));
    QCOMPARE(Box("ClipFpsBox")->text(), QStringLiteral("25"));
    QCOMPARE(MainWindow()->Document.Project().FrameCount(), 40);
    QCOMPARE(MainWindow()->Document.Project().Frames[2][4].Key, 'A');
    auto* list = editor->Find<QTableWidget>("HotkeyList");
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->item(0, 0)->text(), QStringLiteral("a"));
    QCOMPARE(list->item(0, 1)->text(), QStringLiteral("a.wav"));
    QCOMPARE(list->item(0, 2)->text(), QStringLiteral("0 ms"));
    // The sound file does not exist, so its path is shown behind a warning sign.
    QCOMPARE(list->item(0, 3)->text(), QStringLiteral("\u26A0 /nowhere/a.wav"));

    // Emptied, so that the count of 1 below must come from the opened set.
    ClearHotkeys();
    {
      TDialogAnswer answer(files->Path("set.krv"));
      Button("OpenHotkeysButton")->click();
    }
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{1});
    QCOMPARE(list->rowCount(), 1);
    {
      TDialogAnswer answer(files->Path("missing.krv"));
      Button("OpenHotkeysButton")->click();
    }
    QCOMPARE(editor->Errors.size(), 1);
    QVERIFY2(editor->Errors[0].startsWith(QStringLiteral("Cannot open file")), qPrintable(editor->Errors[0]));
    // A set that cannot be opened leaves the hotkeys loaded before it in place.
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{1});
  }

  void exportWritesTheTrackAndCancelLeavesTheOldFile() {
    OpenClip(files->Clip("clip.avi", 40));
    MainWindow()->Document.AddHotkey(Hotkey('a', files->Wav("a.wav", 100), 100));
    SetProjectFixture([](TProject& p) { p.Frames[1][0].Key = 'A'; });
    const std::string target = files->Path("out.wav");
    TDialogAnswer answer(target);
    editor->Find<QAction>("ExportWavAction")->trigger();
    QCOMPARE(editor->Errors, QStringList());
    // 176400 bytes a second are 44100 samples of 2 channels at 2 bytes each, so 40 frames at 25
    // fps take 282240 bytes; with the 46 ahead of them the file has 282286. The sound itself is
    // only 100 samples long: the track's length follows the clip.
    QCOMPARE(std::filesystem::file_size(target), uintmax_t{44 + 2 + 40 * 176400 / 25});

    // The target now holds known text, which tells an untouched file from a rewritten one.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old";
    // Cancels as soon as the progress dialog starts. The cast holds only while the hook is handed
    // a QProgressDialog.
    SetProgressStartHook([](QWidget* dialog) { static_cast<QProgressDialog*>(dialog)->cancel(); });
    editor->Find<QAction>("ExportWavAction")->trigger();
    // Removed at once, so that later exports are not cancelled too.
    SetProgressStartHook({});
    QCOMPARE(editor->Errors, QStringList());
    QCOMPARE(ReadText(target), std::string("old"));
    // rfind from position 0 tests for a leading out.wav. Another file so named beside the target
    // would be a partial export left behind by the cancelled run.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(target).parent_path()))
      QVERIFY2(entry.path().filename().string().rfind("out.wav", 0) != 0 || entry.path() == target,
               entry.path().c_str());
  }
};

KORVANE_UI_TEST(MainWindowTest);

} // namespace korvane::test

#include "MainWindowTest.moc"
