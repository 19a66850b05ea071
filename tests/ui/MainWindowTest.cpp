// The main window: program start, opening a clip, stepping, recording, playback, files and export.
#include "UiTestSupport.h"

#include "ClipMaker.h"
#include "model/ProjectFile.h"
#include "ui/FileDialog.h"
#include "ui/LetterBox.h"
#include "ui/PictureBox.h"
#include "ui/ProgressRunner.h"
#include "ui/TrackBar.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit7.h"
#include "ui/soundu.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <optional>

namespace korvane::test {


class MainWindowTest : public TEditorTest {
  Q_OBJECT

  TTrackBar* Slider() const { return editor->Find<TTrackBar>("TrackBar1"); }
  QLineEdit* Box(const char* name) const { return editor->Find<QLineEdit>(name); }
  QToolButton* Button(const char* name) const { return editor->Find<QToolButton>(name); }
  void OpenClip(const std::string& path) {
    Box("Edit1")->setText(QString::fromStdString(path));
    Form1->OpenAvi(path);
  }

private slots:
  void startsWithItsFormsHiddenBehindTheMainWindow() {
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Korvane by Brastel"));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Korvane by Brastel 0.31"));
    QVERIFY(Form1->isVisible());
    const QWidget* dialogs[] = {Form2, Form3, soundd, Form7};
    for (const QWidget* dialog : dialogs) {
      QVERIFY(dialog);
      QVERIFY(!dialog->isVisible());
    }
    QCOMPARE(Form2->windowTitle(), QStringLiteral("New hotkey"));
    QCOMPARE(Form3->windowTitle(), QStringLiteral("Layers"));
    QCOMPARE(Box("Edit1")->text(), QString());
    QCOMPARE(Box("Edit2")->text(), QStringLiteral("25"));
    QCOMPARE(Box("Edit3")->text(), QStringLiteral("25"));
    QCOMPARE(Slider()->maximum(), 0);
    auto* zoom = editor->Find<TTrackBar>("TrackBar2");
    QCOMPARE(zoom->minimum(), 1);
    QCOMPARE(zoom->maximum(), 10);
    QCOMPARE(zoom->value(), 1);
    QCOMPARE(Form1->PlaybackMode(), 2);
    QVERIFY(!editor->Find<QCheckBox>("CheckBox1")->isChecked());
    QCOMPARE(Slider()->pageStep(), 25);
    QCOMPARE(Slider()->geometry(), QRect(1, 1, 496, 32));
    QCOMPARE(editor->Find<QWidget>("Image2")->geometry(), QRect(1, 1, 496, 100));
    QCOMPARE(editor->Find<QWidget>("Panel1")->height(), 152);
    QCOMPARE(editor->Find<QWidget>("Panel2")->width(), 209);
    const char* captions[][2] = {{"SpeedButton1", "..."}, {"SpeedButton2", "+"},      {"SpeedButton3", "-"},
                                 {"SpeedButton4", ">/||"}, {"SpeedButton5", "<<"},   {"SpeedButton6", "Edit frame"},
                                 {"SpeedButton7", "Save"}, {"SpeedButton8", "Open"}};
    for (const auto& [name, caption] : captions) {
      QToolButton* button = Button(name);
      QVERIFY2(button, name);
      QCOMPARE(button->text(), QString::fromLatin1(caption));
      QCOMPARE(button->accessibleName(), QString::fromLatin1(caption));
      QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }
    const char* accessible[][2] = {{"Edit1", "AVI:"},   {"Edit3", "fps:"},        {"Edit2", "Playback fps"},
                                   {"TrackBar1", "Frame"}, {"TrackBar2", "Zoom"}, {"Image2", "Timeline"},
                                   {"Image1", "Frame picture"}, {"lv1", "Hotkeys"}};
    for (const auto& [name, text] : accessible)
      QCOMPARE(editor->Find<QWidget>(name)->accessibleName(), QString::fromLatin1(text));
    for (const char* action : {"Open1", "Saveas1", "Exit1", "Wav1"}) QVERIFY2(editor->Find<QAction>(action), action);
  }

  void openingAClipSizesTheBoxesTheSliderAndTheTable_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("rateNum");
    QTest::addColumn<int>("rateDen");
    QTest::addColumn<QString>("fps");
    QTest::newRow("25 fps") << 40 << 25 << 1 << "25";
    QTest::newRow("12.5 fps goes to the even 12") << 10 << 25 << 2 << "12";
    QTest::newRow("29.97 fps") << 10 << 30000 << 1001 << "30";
  }
  void openingAClipSizesTheBoxesTheSliderAndTheTable() {
    QFETCH(int, frames);
    QFETCH(int, rateNum);
    QFETCH(int, rateDen);
    QFETCH(QString, fps);
    Box("Edit2")->setText(QStringLiteral("7"));
    TDialogAnswer answer(files->Clip("clip.avi", frames, rateNum, rateDen));
    Button("SpeedButton1")->click();
    QCOMPARE(editor->Errors, QStringList());
    QCOMPARE(Box("Edit1")->text(), QString::fromStdString(files->Path("clip.avi")));
    QCOMPARE(Box("Edit3")->text(), fps);
    QCOMPARE(Box("Edit2")->text(), fps);
    QCOMPARE(Slider()->maximum(), frames - 1);
    QCOMPARE(Form1->Project.FrameCount(), frames);
    QCOMPARE(Form1->AviSource.Status(), 0);
    // Opening neither shows a frame nor draws the timeline.
    QVERIFY(editor->Find<TPictureBox>("Image1")->Picture().isNull());
    QVERIFY(editor->Find<TPictureBox>("Image2")->Picture().isNull());
  }

  void aShorterClipPullsThePositionDownQuietly() {
    OpenClip(files->Clip("long.avi", 40));
    Slider()->setValue(30);
    const QImage before = editor->Find<TPictureBox>("Image1")->Picture();
    OpenClip(files->Clip("short.avi", 10));
    QCOMPARE(Slider()->maximum(), 9);
    QCOMPARE(Slider()->value(), 9);
    QCOMPARE(editor->Find<TPictureBox>("Image1")->Picture(), before);
  }

  void cancellingOrFailingToOpenChangesNothing() {
    OpenClip(files->Clip("clip.avi", 40));
    Form1->Project.Frames[5][0].Busy = 1;
    {
      TDialogAnswer cancel(std::nullopt);
      Button("SpeedButton1")->click();
    }
    QCOMPARE(Box("Edit1")->text(), QString::fromStdString(files->Path("clip.avi")));
    QCOMPARE(Form1->AviSource.Status(), 0);
    Box("Edit3")->setText(QStringLiteral("30"));
    TDialogAnswer broken(files->Wav("not-a-clip.avi", 10));
    Button("SpeedButton1")->click();
    QCOMPARE(editor->Errors.size(), 1);
    QVERIFY2(editor->Errors[0].contains(QString::fromStdString(files->Path("not-a-clip.avi"))),
             qPrintable(editor->Errors[0]));
    QCOMPARE(Box("Edit3")->text(), QStringLiteral("30"));
    QCOMPARE(Slider()->maximum(), 39);
    QCOMPARE(Form1->Project.FrameCount(), 40);
    QCOMPARE(Form1->Project.Frames[5][0].Busy, uint8_t{1});
  }

  void steppingShowsEachFrameAndItsLetters() {
    OpenClip(files->Clip("clip.avi", 40));
    Form1->Project.Frames[1][3].Key = 'Q';
    Slider()->setFocus();
    QTest::keyClick(Slider(), Qt::Key_Right);
    QCOMPARE(Slider()->value(), 1);
    QCOMPARE(clips::ReadFrameNumber(Form1->FrameBitmap), 1);
    QCOMPARE(editor->Find<TPictureBox>("Image1")->size(), QSize(96, 64));
    QCOMPARE(Form3->findChild<TLetterBox*>(QStringLiteral("MaskEdit4"))->RowCharacter(), 'Q');
    QCOMPARE(Form3->findChild<TLetterBox*>(QStringLiteral("MaskEdit1"))->RowCharacter(), ' ');
    QTest::keyClick(Slider(), Qt::Key_PageUp);
    QCOMPARE(Slider()->value(), 26);
    QCOMPARE(clips::ReadFrameNumber(Form1->FrameBitmap), 26);
    QCOMPARE(Form3->findChild<TLetterBox*>(QStringLiteral("MaskEdit4"))->RowCharacter(), ' ');
    QTest::keyClick(Slider(), Qt::Key_Left);
    QCOMPARE(clips::ReadFrameNumber(Form1->FrameBitmap), 25);
    Button("SpeedButton5")->click();
    QCOMPARE(Slider()->value(), 0);
    QCOMPARE(clips::ReadFrameNumber(Form1->FrameBitmap), 25);  // "<<" leaves the picture to the next move
  }

  void typingALetterPlacesItsHotkeyUpperCase() {
    OpenClip(files->Clip("clip.avi", 40));
    Form1->Project.Hotkeys.push_back(Hotkey('x', "/nowhere/x.wav", 44100));
    Form1->Project.Hotkeys.push_back(Hotkey('a', "/nowhere/a.wav", 44100));
    Slider()->setValue(3);
    QTest::keyClicks(Slider(), QStringLiteral("a"));
    const treteg& start = Form1->Project.Frames[3][0];
    QCOMPARE(start.Key, 'A');
    QCOMPARE(start.Hotkey, 1);
    QCOMPARE(Form1->Project.Frames[28][0].Busy, uint8_t{1});  // 25 fps x 1 s + 1 frames
    QCOMPARE(Form1->Project.Frames[29][0].Busy, uint8_t{0});
    QCOMPARE(Form3->findChild<TLetterBox*>(QStringLiteral("MaskEdit1"))->RowCharacter(), 'A');
    // The timeline shows it at once in hotkey 1's colour (128, 0, 0): at s = 472 / 39 frame 3's
    // column runs from x 48 to 59.
    const QImage& picture = editor->Find<TPictureBox>("Image2")->Picture();
    QCOMPARE(picture.pixel(48, 5), 0xFF7FFFFFu);  // inverted by the current-frame line
    QCOMPARE(picture.pixel(49, 5), qRgb(128, 0, 0));
    QCOMPARE(picture.pixel(59, 5), qRgb(128, 0, 0));
    QCOMPARE(picture.pixel(47, 5), qRgb(255, 255, 255));

    // The zoom slider records at the frame slider's position, into the next free layer.
    auto* zoom = editor->Find<TTrackBar>("TrackBar2");
    zoom->setFocus();
    QTest::keyClicks(zoom, QStringLiteral("a"));
    QCOMPARE(Form1->Project.Frames[3][1].Key, 'A');
    QCOMPARE(zoom->value(), 1);
    QTest::keyClicks(Slider(), QStringLiteral("b"));  // no hotkey: nothing placed
    QCOMPARE(Form1->Project.Frames[3][2].Key, '\0');
    QCOMPARE(editor->Errors, QStringList());
  }

  void aBadClipRateStopsTheKeyWithItsMessage() {
    OpenClip(files->Clip("clip.avi", 10));
    Form1->Project.Hotkeys.push_back(Hotkey('a', "/nowhere/a.wav", 44100));
    Box("Edit3")->setText(QStringLiteral("x1"));
    QTest::keyClicks(Slider(), QStringLiteral("a"));
    QCOMPARE(editor->Errors, QStringList{QStringLiteral("'x1' is not a valid integer value")});
    QCOMPARE(Form1->Project.Frames[0][0].Key, '\0');
  }

  void thePlayButtonRefusesRatesItCannotPlay_data() {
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
    Slider()->setValue(9);
    Box("Edit2")->setText(rate);
    Button("SpeedButton4")->click();
    QCOMPARE(editor->Errors.size(), 1);
    QVERIFY2(editor->Errors[0].startsWith(message), qPrintable(editor->Errors[0]));
    QVERIFY(!Form1->Playing());
    QCOMPARE(Slider()->value(), 9);
  }

  void thePlayButtonAndTheSpaceBarToggle() {
    OpenClip(files->Clip("clip.avi", 10));
    Slider()->setValue(9);
    Button("SpeedButton4")->click();
    QVERIFY(Form1->Playing());
    QCOMPARE(Slider()->value(), 0);  // from the last frame playing starts over
    QTest::keyClick(Slider(), Qt::Key_Space);
    QVERIFY(!Form1->Playing());
    Slider()->setValue(9);
    QTest::keyClick(Slider(), Qt::Key_Space);
    QVERIFY(Form1->Playing());
    QCOMPARE(Slider()->value(), 0);
    Button("SpeedButton4")->click();
    QVERIFY(!Form1->Playing());
    QCOMPARE(editor->Errors, QStringList());
  }

  void aOneFrameClipNeitherPlaysNorOpensTheLayers() {
    OpenClip(files->Clip("one.avi", 1));
    QCOMPARE(Slider()->maximum(), 0);
    Button("SpeedButton4")->click();
    QVERIFY(!Form1->Playing());
    Button("SpeedButton6")->click();
    QVERIFY(!Form3->isVisible());
    editor->Find<QCheckBox>("CheckBox1")->setChecked(true);
    Form1->Timer13Timer();  // no division by a zero maximum
    QCOMPARE(Slider()->value(), 0);
    QCOMPARE(editor->Errors, QStringList());
  }

  void theTickAdvancesAndStartsTheNewFramesSounds() {
    OpenClip(files->Clip("clip.avi", 10));
    Form1->Project.Hotkeys.push_back(Hotkey('a', files->Wav("a.wav", 44100 * 20), 4410));
    Form1->Project.Hotkeys.push_back(Hotkey('b', files->Wav("b.wav", 44100 * 20), 4410));
    Form1->Project.Frames[0][0].Key = 'A';  // the frame playback starts from is never started
    Form1->Project.Frames[1][2].Key = 'B';
    Form1->Timer13Timer();
    QCOMPARE(Slider()->value(), 1);
    QCOMPARE(clips::ReadFrameNumber(Form1->FrameBitmap), 1);
    QCOMPARE(Form3->findChild<TLetterBox*>(QStringLiteral("MaskEdit3"))->RowCharacter(), 'B');
    QCOMPARE(Form1->SoundOutput().LiveVoiceCount(), 1);
    Form1->Timer13Timer();
    QCOMPARE(Slider()->value(), 2);
    QCOMPARE(Form1->SoundOutput().LiveVoiceCount(), 1);
  }

  void theTickAtTheLastFrameStopsOrLoops_data() {
    QTest::addColumn<bool>("loop");
    QTest::newRow("without Loop it stops") << false;
    QTest::newRow("with Loop it only goes back to 0") << true;
  }
  void theTickAtTheLastFrameStopsOrLoops() {
    QFETCH(bool, loop);
    OpenClip(files->Clip("clip.avi", 10));
    editor->Find<QCheckBox>("CheckBox1")->setChecked(loop);
    Slider()->setValue(8);
    Button("SpeedButton4")->click();
    QVERIFY(Form1->Playing());
    Form1->Timer13Timer();
    QCOMPARE(Slider()->value(), 9);
    QCOMPARE(clips::ReadFrameNumber(Form1->FrameBitmap), 9);
    Form1->Timer13Timer();
    QCOMPARE(Slider()->value(), loop ? 0 : 9);
    QCOMPARE(Form1->Playing(), loop);
    QCOMPARE(clips::ReadFrameNumber(Form1->FrameBitmap), 9);  // the picture waits for the next tick
    if (loop) {
      Form1->Timer13Timer();
      QCOMPARE(Slider()->value(), 1);
      QCOMPARE(clips::ReadFrameNumber(Form1->FrameBitmap), 1);
    } else {
      Button("SpeedButton4")->click();  // pressed again at the end: starts over from 0
      QVERIFY(Form1->Playing());
      QCOMPARE(Slider()->value(), 0);
    }
  }

  void theTickFollowsWithTheScrollBox() {
    OpenClip(files->Clip("clip.avi", 200));
    auto* zoom = editor->Find<TTrackBar>("TrackBar2");
    zoom->setValue(4);
    auto* box = editor->Find<QScrollArea>("ScrollBox1");
    Slider()->setValue(120);
    Form1->Timer13Timer();
    // (120 - 20) / 199 x width x 4, rounded ties to even, clamped to the scroll range.
    const double x = 100.0 / 199 * box->width() * 4;
    const int expected = std::min(static_cast<int>(std::nearbyint(x)), box->horizontalScrollBar()->maximum());
    QCOMPARE(box->horizontalScrollBar()->value(), expected);
    Slider()->setValue(3);
    Form1->Timer13Timer();
    QCOMPARE(box->horizontalScrollBar()->value(), 0);
  }

  void anErrorInATickStopsPlaybackAndIsShownOnce() {
    OpenClip(files->Clip("clip.avi", 10));
    const std::string bad = files->Path("bad.wav");
    std::ofstream(bad, std::ios::binary) << "RIFF\x04\x00\x00\x00WAVEjunk";
    Form1->Project.Hotkeys.push_back(Hotkey('a', bad, 100));
    for (int f = 0; f < 10; ++f) Form1->Project.Frames[static_cast<size_t>(f)][0].Key = 'A';
    Box("Edit2")->setText(QStringLiteral("500"));
    Button("SpeedButton4")->click();
    QVERIFY(Form1->Playing());
    QTRY_VERIFY(!Form1->Playing());
    QTest::qWait(20);
    QCOMPARE(editor->Errors.size(), 1);
    QCOMPARE(Slider()->value(), 1);
  }

  void theZoomWidensTheSliderAndThePictureTogether() {
    OpenClip(files->Clip("clip.avi", 101));
    auto* box = editor->Find<QScrollArea>("ScrollBox1");
    editor->Find<TTrackBar>("TrackBar2")->setValue(3);
    const int width = (box->width() - 10) * 3;
    QCOMPARE(editor->Find<QWidget>("Panel4")->width(), width);
    QCOMPARE(Slider()->width(), width);
    QCOMPARE(editor->Find<TPictureBox>("Image2")->width(), width);
    QCOMPARE(editor->Find<TPictureBox>("Image2")->Picture().width(), width);
  }

  void theTimelineOfTheFormIsLaidOutUnderTheSlider() {
    OpenClip(files->Clip("clip.avi", 101));
    Slider()->setValue(50);
    const QImage& picture = editor->Find<TPictureBox>("Image2")->Picture();
    QCOMPARE(picture.size(), QSize(496, 100));
    for (int y : {0, 50, 99}) QCOMPARE(picture.pixel(248, y), qRgb(0, 0, 0));
    QCOMPARE(picture.pixel(247, 50), qRgb(255, 255, 255));
    QCOMPARE(Slider()->ValueX(50), 248);
    QCOMPARE(Slider()->ValueX(1), 17);
  }

  void projectsAndHotkeySetsGoThroughTheirDialogs() {
    const std::string clip = files->Clip("clip.avi", 40);
    OpenClip(clip);
    Form1->Project.Hotkeys.push_back(Hotkey('a', "/nowhere/a.wav", 44100));
    Form1->Project.Frames[2][4].Key = 'A';
    {
      TDialogAnswer answer(files->Path("p.krv"));
      editor->Find<QAction>("Saveas1")->trigger();
    }
    {
      TDialogAnswer answer(files->Path("set.krv"));
      Button("SpeedButton7")->click();
    }
    Form1->Project.Hotkeys.clear();
    Form1->Project.SetFrameCount(0);
    Box("Edit1")->clear();
    Box("Edit3")->setText(QStringLiteral("99"));
    {
      TDialogAnswer answer(files->Path("p.krv"));
      editor->Find<QAction>("Open1")->trigger();
    }
    QCOMPARE(editor->Errors, QStringList());
    QCOMPARE(Box("Edit1")->text(), QString::fromStdString(clip));
    QCOMPARE(Box("Edit3")->text(), QStringLiteral("25"));
    QCOMPARE(Form1->Project.FrameCount(), 40);
    QCOMPARE(Form1->Project.Frames[2][4].Key, 'A');
    auto* list = editor->Find<QTableWidget>("lv1");
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->item(0, 0)->text(), QStringLiteral("a"));
    QCOMPARE(list->item(0, 1)->text(), QStringLiteral("a.wav"));
    QCOMPARE(list->item(0, 2)->text(), QStringLiteral("0"));
    QCOMPARE(list->item(0, 3)->text(), QStringLiteral("/nowhere/a.wav"));

    Form1->Project.Hotkeys.clear();
    {
      TDialogAnswer answer(files->Path("set.krv"));
      Button("SpeedButton8")->click();
    }
    QCOMPARE(Form1->Project.Hotkeys.size(), size_t{1});
    QCOMPARE(list->rowCount(), 1);
    {
      TDialogAnswer answer(files->Path("missing.krv"));
      Button("SpeedButton8")->click();
    }
    QCOMPARE(editor->Errors.size(), 1);
    QVERIFY2(editor->Errors[0].startsWith(QStringLiteral("Cannot open file")), qPrintable(editor->Errors[0]));
    QCOMPARE(Form1->Project.Hotkeys.size(), size_t{1});
  }

  void exportWritesTheTrackAndCancelLeavesTheOldFile() {
    OpenClip(files->Clip("clip.avi", 40));
    Form1->Project.Hotkeys.push_back(Hotkey('a', files->Wav("a.wav", 100), 100));
    Form1->Project.Frames[1][0].Key = 'A';
    const std::string target = files->Path("out.wav");
    TDialogAnswer answer(target);
    editor->Find<QAction>("Wav1")->trigger();
    QCOMPARE(editor->Errors, QStringList());
    QCOMPARE(std::filesystem::file_size(target), uintmax_t{44 + 2 + 40 * 176400 / 25});

    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old";
    SetProgressStartHook([](QWidget* dialog) { static_cast<QProgressDialog*>(dialog)->cancel(); });
    editor->Find<QAction>("Wav1")->trigger();
    SetProgressStartHook({});
    QCOMPARE(editor->Errors, QStringList());
    QCOMPARE(ReadText(target), std::string("old"));
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(target).parent_path()))
      QVERIFY2(entry.path().filename().string().rfind("out.wav", 0) != 0 || entry.path() == target,
               entry.path().c_str());
  }
};

KORVANE_UI_TEST(MainWindowTest);

} // namespace korvane::test

#include "MainWindowTest.moc"
