// The editor end to end, and the two ways into the envelope editor: the hotkey list and "Special".
#include "UiTestSupport.h"

#include "model/Timeline.h"
#include "ui/forms/EnvelopeChooser.h"
#include "ui/forms/LayersDialog.h"
#include "ui/forms/NewHotkeyDialog.h"
#include "ui/forms/SoundEditor.h"
#include "ui/shell/DialogHook.h"
#include "ui/widgets/LetterBox.h"
#include "ui/widgets/TrackBar.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace korvane::test {

namespace {

// While it lives, answers the chooser with `choice` ("VolumeButton" Volume, "PanButton" Pan, "CancelButton"
// Cancel) and runs `edit` in the Sound editor, then presses its OK; counts the chooser's showings.
struct TEnvelopeAnswer {
  int chooserShown = 0;
  TEnvelopeAnswer(const char* choice, std::function<void()> edit) {
    SetDialogShownHook([this, choice, edit](QDialog* dialog) {
      if (dialog == EnvelopeChooser()) {
        ++chooserShown;
        EnvelopeChooser()->findChild<QPushButton*>(QString::fromLatin1(choice))->click();
      } else if (dialog == SoundEditor()) {
        edit();
        SoundEditor()->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
      }
    });
  }
  ~TEnvelopeAnswer() { SetDialogShownHook({}); }
};

// In the Sound editor: "Reset", then a point at (x, y) through the boxes and "+", and "Enable" ticked.
void AddPoint(double x, double y) {
  SoundEditor()->findChild<QToolButton*>(QStringLiteral("ResetButton"))->click();
  SoundEditor()->findChild<QLineEdit*>(QStringLiteral("XBox"))->setText(QString::number(x));
  SoundEditor()->findChild<QLineEdit*>(QStringLiteral("YBox"))->setText(QString::number(y));
  SoundEditor()->findChild<QToolButton*>(QStringLiteral("AddPointButton"))->click();
  SoundEditor()->findChild<QCheckBox*>(QStringLiteral("EnableBox"))->setChecked(true);
}

} // namespace

class EditorFlowTest : public TEditorTest {
  Q_OBJECT

  TTrackBar* Slider() const { return editor->Find<TTrackBar>("FrameSlider"); }

private slots:
  void aRightPressOnTheListShapesThatHotkeysDefaults() {
    const std::string wav = files->Wav("a.wav", 4410);
    for (char key : {'a', 'b'}) MainWindow()->Document.AddHotkey(Hotkey(key, wav, 4410));
    auto* list = editor->Find<QTableWidget>("HotkeyList");
    const QPoint rowB = list->visualItemRect(list->item(1, 1)).center();
    {
      TEnvelopeAnswer cancel("CancelButton", [] {});
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowB);  // a left press never asks
      QCOMPARE(cancel.chooserShown, 0);
      QTest::mousePress(list->viewport(), Qt::RightButton, {}, rowB);
      QCOMPARE(cancel.chooserShown, 1);
    }
    QVERIFY(MainWindow()->Document.Project().Hotkeys[1].Pan.empty());
    {
      TEnvelopeAnswer pan("PanButton", [] { AddPoint(0.5, 0.25); });
      QTest::mousePress(list->viewport(), Qt::RightButton, {}, rowB);
    }
    QCOMPARE(MainWindow()->Document.Project().Hotkeys[1].Pan, (TEnvelope{{0, 1}, {0.5, 0.25}, {1, 1}}));
    QCOMPARE(MainWindow()->Document.Project().Hotkeys[1].PanOn, uint8_t{1});
    QVERIFY(MainWindow()->Document.Project().Hotkeys[1].Volume.empty());
    QVERIFY(MainWindow()->Document.Project().Hotkeys[0].Pan.empty());
    QCOMPARE(editor->Errors, QStringList());
  }

  void specialOfRowSevenShapesTheStartCellOfLayerSix() {
    OpenClipFile();
    const std::string wav = files->Wav("a.wav", 44100);
    MainWindow()->Document.AddHotkey(Hotkey('a', wav, 44100));
    for (int n = 0; n < 7; ++n) MainWindow()->Document.PlaceLetter(4, 'A');  // layers 0..6 from frame 4
    Slider()->setValue(9);  // a frame the placements sound through
    editor->Find<QToolButton>("EditFrameButton")->click();
    {
      TEnvelopeAnswer volume("VolumeButton", [] { AddPoint(0.5, 0.5); });
      LayersDialog()->findChild<QToolButton*>(QStringLiteral("Layer7Special"))->click();
      QCOMPARE(volume.chooserShown, 1);
      LayersDialog()->findChild<QToolButton*>(QStringLiteral("Layer8Special"))->click();  // layer 7 is idle here
      QCOMPARE(volume.chooserShown, 1);
    }
    const TCell& start = MainWindow()->Document.Project().Frames[4][6];
    QCOMPARE(start.Volume, (TEnvelope{{0, 1}, {0.5, 0.5}, {1, 1}}));
    QCOMPARE(start.VolumeOn, uint8_t{1});
    QVERIFY(MainWindow()->Document.Project().Frames[4][5].Volume.empty());
    QVERIFY(MainWindow()->Document.Project().Frames[9][6].Volume.empty());
    QCOMPARE(editor->Errors, QStringList());
  }

  // A double-click on a placement's bar anywhere along its run opens that placement's envelope, as
  // "Special" does. On the 20-frame clip frame 9's column starts at 9 x 472 / 19 + 12, rounded.
  void aDoubleClickOnABarShapesThatPlacement() {
    OpenClipFile();
    const std::string wav = files->Wav("a.wav", 44100);
    MainWindow()->Document.AddHotkey(Hotkey('a', wav, 44100));
    for (int n = 0; n < 2; ++n) MainWindow()->Document.PlaceLetter(4, 'A');  // layers 0 and 1 from frame 4
    auto* timeline = editor->Find<QWidget>("TimelinePicture");
    const QPoint frame9Layer1(static_cast<int>(std::nearbyint(9 * 472.0 / 19 + 12)) + 5, 15);
    {
      TEnvelopeAnswer volume("VolumeButton", [] { AddPoint(0.5, 0.25); });
      QTest::mouseDClick(timeline, Qt::LeftButton, {}, frame9Layer1);
      QCOMPARE(volume.chooserShown, 1);
      QTest::mouseDClick(timeline, Qt::LeftButton, {}, QPoint(frame9Layer1.x(), 25));  // layer 2 is empty
      QCOMPARE(volume.chooserShown, 1);
    }
    const TCell& start = MainWindow()->Document.Project().Frames[4][1];
    QCOMPARE(start.Volume, (TEnvelope{{0, 1}, {0.5, 0.25}, {1, 1}}));
    QCOMPARE(start.VolumeOn, uint8_t{1});
    QVERIFY(MainWindow()->Document.Project().Frames[4][0].Volume.empty());
    QCOMPARE(MainWindow()->Document.UndoName(), "Volume of placement A");
    QCOMPARE(editor->Errors, QStringList());
  }

  // Open a clip, add two hotkeys, record while the tick advances, shape an envelope, save, reopen
  // and export: the file equals what korvane-render makes of the saved project.
  void theWholeEditorAgreesWithTheRenderer() {
    OpenClipFile();
    const std::string kick = files->Wav("kick.wav", 6000, 9000);
    const std::string hat = files->Wav("hat.wav", 3000, -7000, 1, 22050);
    NewHotkeyDialog()->show();
    AddHotkey('k', kick, "0");
    AddHotkey('h', hat, "10");
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{2});

    Slider()->setFocus();
    const char* typed = "k.h.kh..k";
    for (const char* c = typed; *c; ++c) {
      if (*c != '.') QTest::keyClick(Slider(), *c);
      QTest::keyClick(Slider(), Qt::Key_Right);  // stepped, as the user places sounds frame by frame
    }
    QCOMPARE(MainWindow()->Document.Project().Frames[0][0].Key, 'K');
    QCOMPARE(MainWindow()->Document.Project().Frames[2][1].Key, 'H');  // the kick covers frames 0 to 3 of layer 0

    Slider()->setValue(2);
    editor->Find<QToolButton>("EditFrameButton")->click();
    {
      TEnvelopeAnswer pan("PanButton", [] { AddPoint(0.3, 1.8); });
      LayersDialog()->findChild<QToolButton*>(QStringLiteral("Layer2Special"))->click();
    }
    QCOMPARE(MainWindow()->Document.Project().Frames[2][1].PanOn, uint8_t{1});

    const std::string project = files->Path("song.krv");
    {
      TDialogAnswer answer(project);
      editor->Find<QAction>("SaveProjectAsAction")->trigger();
    }
    MainWindow()->Document.NewProject();
    {
      TDialogAnswer answer(project);
      editor->Find<QAction>("OpenProjectAction")->trigger();
    }
    const std::string exported = files->Path("editor.wav");
    {
      TDialogAnswer answer(exported);
      editor->Find<QAction>("ExportWavAction")->trigger();
    }
    QCOMPARE(editor->Errors, QStringList());

    const std::string rendered = files->Path("render.wav");
    const std::string command = std::string(KORVANE_RENDER) + " '" + project + "' '" + rendered + "'";
    QCOMPARE(std::system(command.c_str()), 0);
    const std::string bytes = ReadText(exported);
    QVERIFY(bytes.size() > 46 + 9 * 176400 / 25);
    QCOMPARE(static_cast<uint8_t>(bytes[46]) | static_cast<uint8_t>(bytes[47]) << 8, 9000);  // the kick at frame 0
    QVERIFY(bytes == ReadText(rendered));
  }

private:
  void OpenClipFile() {
    TDialogAnswer answer(files->Clip("clip.avi", 20));
    editor->Find<QToolButton>("BrowseClipButton")->click();
    QCOMPARE(editor->Errors, QStringList());
  }
  void AddHotkey(char key, const std::string& path, const char* hotspot) {
    NewHotkeyDialog()->findChild<TLetterBox*>(QStringLiteral("LetterBox"))->SetCharacter(key);
    NewHotkeyDialog()->findChild<QLineEdit*>(QStringLiteral("WavPathBox"))->setText(QString::fromStdString(path));
    NewHotkeyDialog()->findChild<QLineEdit*>(QStringLiteral("HotspotBox"))->setText(QString::fromLatin1(hotspot));
    NewHotkeyDialog()->findChild<QToolButton*>(QStringLiteral("AddButton"))->click();
  }
};

KORVANE_UI_TEST(EditorFlowTest);

} // namespace korvane::test

#include "EditorFlowTest.moc"
