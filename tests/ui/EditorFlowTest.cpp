// The editor end to end, and the two ways into the envelope editor: the hotkey list and "Special".
#include "UiTestSupport.h"

#include "model/Timeline.h"
#include "ui/DialogHook.h"
#include "ui/LetterBox.h"
#include "ui/TrackBar.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit7.h"
#include "ui/soundu.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>

namespace korvane::test {

namespace {

// While it lives, answers the chooser with `choice` ("Button1" Volume, "Button2" Pan, "Button3"
// Cancel) and runs `edit` in the Sound editor, then presses its OK; counts the chooser's showings.
struct TEnvelopeAnswer {
  int chooserShown = 0;
  TEnvelopeAnswer(const char* choice, std::function<void()> edit) {
    SetDialogShownHook([this, choice, edit](QDialog* dialog) {
      if (dialog == Form7) {
        ++chooserShown;
        Form7->findChild<QPushButton*>(QString::fromLatin1(choice))->click();
      } else if (dialog == soundd) {
        edit();
        soundd->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
      }
    });
  }
  ~TEnvelopeAnswer() { SetDialogShownHook({}); }
};

// In the Sound editor: "Reset", then a point at (x, y) through the boxes and "+", and "Enable" ticked.
void AddPoint(double x, double y) {
  soundd->findChild<QToolButton*>(QStringLiteral("SpeedButton3"))->click();
  soundd->findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QString::number(x));
  soundd->findChild<QLineEdit*>(QStringLiteral("Edit3"))->setText(QString::number(y));
  soundd->findChild<QToolButton*>(QStringLiteral("SpeedButton4"))->click();
  soundd->findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->setChecked(true);
}

} // namespace

class EditorFlowTest : public TEditorTest {
  Q_OBJECT

  TTrackBar* Slider() const { return editor->Find<TTrackBar>("TrackBar1"); }

private slots:
  void aRightPressOnTheListShapesThatHotkeysDefaults() {
    const std::string wav = files->Wav("a.wav", 4410);
    for (char key : {'a', 'b'}) Form1->Project.Hotkeys.push_back(Hotkey(key, wav, 4410));
    Form1->ProjectChanged(TProjectChange::Hotkeys());
    auto* list = editor->Find<QTableWidget>("lv1");
    const QPoint rowB = list->visualItemRect(list->item(1, 1)).center();
    {
      TEnvelopeAnswer cancel("Button3", [] {});
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowB);  // a left press never asks
      QCOMPARE(cancel.chooserShown, 0);
      QTest::mousePress(list->viewport(), Qt::RightButton, {}, rowB);
      QCOMPARE(cancel.chooserShown, 1);
    }
    QVERIFY(Form1->Project.Hotkeys[1].Pan.empty());
    {
      TEnvelopeAnswer pan("Button2", [] { AddPoint(0.5, 0.25); });
      QTest::mousePress(list->viewport(), Qt::RightButton, {}, rowB);
    }
    QCOMPARE(Form1->Project.Hotkeys[1].Pan, (tpontok{{0, 1}, {0.5, 0.25}, {1, 1}}));
    QCOMPARE(Form1->Project.Hotkeys[1].PanOn, uint8_t{1});
    QVERIFY(Form1->Project.Hotkeys[1].Volume.empty());
    QVERIFY(Form1->Project.Hotkeys[0].Pan.empty());
    QCOMPARE(editor->Errors, QStringList());
  }

  void specialOfRowSevenShapesTheStartCellOfLayerSix() {
    OpenClipFile();
    const std::string wav = files->Wav("a.wav", 44100);
    Form1->Project.Hotkeys.push_back(Hotkey('a', wav, 44100));
    for (int n = 0; n < 7; ++n) PlaceHotkey(Form1->Project, 4, 'A', "25");  // layers 0..6 from frame 4
    Slider()->setValue(9);  // a frame the placements sound through
    editor->Find<QToolButton>("SpeedButton6")->click();
    {
      TEnvelopeAnswer volume("Button1", [] { AddPoint(0.5, 0.5); });
      Form3->findChild<QToolButton*>(QStringLiteral("SpeedButton7"))->click();
      QCOMPARE(volume.chooserShown, 1);
      Form3->findChild<QToolButton*>(QStringLiteral("SpeedButton8"))->click();  // layer 7 is idle here
      QCOMPARE(volume.chooserShown, 1);
    }
    const treteg& start = Form1->Project.Frames[4][6];
    QCOMPARE(start.Volume, (tpontok{{0, 1}, {0.5, 0.5}, {1, 1}}));
    QCOMPARE(start.VolumeOn, uint8_t{1});
    QVERIFY(Form1->Project.Frames[4][5].Volume.empty());
    QVERIFY(Form1->Project.Frames[9][6].Volume.empty());
    QCOMPARE(editor->Errors, QStringList());
  }

  // Open a clip, add two hotkeys, record while the tick advances, shape an envelope, save, reopen
  // and export: the file equals what korvane-render makes of the saved project.
  void theWholeEditorAgreesWithTheRenderer() {
    OpenClipFile();
    const std::string kick = files->Wav("kick.wav", 6000, 9000);
    const std::string hat = files->Wav("hat.wav", 3000, -7000, 1, 22050);
    Form2->show();
    AddHotkey('k', kick, "0");
    AddHotkey('h', hat, "10");
    QCOMPARE(Form1->Project.Hotkeys.size(), size_t{2});

    Slider()->setFocus();
    const char* typed = "k.h.kh..k";
    for (const char* c = typed; *c; ++c) {
      if (*c != '.') QTest::keyClick(Slider(), *c);
      Form1->Timer13Timer();
    }
    QCOMPARE(Form1->Project.Frames[0][0].Key, 'K');
    QCOMPARE(Form1->Project.Frames[2][1].Key, 'H');  // the kick covers frames 0 to 3 of layer 0

    Slider()->setValue(2);
    editor->Find<QToolButton>("SpeedButton6")->click();
    {
      TEnvelopeAnswer pan("Button2", [] { AddPoint(0.3, 1.8); });
      Form3->findChild<QToolButton*>(QStringLiteral("SpeedButton2"))->click();
    }
    QCOMPARE(Form1->Project.Frames[2][1].PanOn, uint8_t{1});

    const std::string project = files->Path("song.krv");
    {
      TDialogAnswer answer(project);
      editor->Find<QAction>("Saveas1")->trigger();
    }
    Form1->Project.Hotkeys.clear();
    Form1->Project.SetFrameCount(0);
    {
      TDialogAnswer answer(project);
      editor->Find<QAction>("Open1")->trigger();
    }
    const std::string exported = files->Path("editor.wav");
    {
      TDialogAnswer answer(exported);
      editor->Find<QAction>("Wav1")->trigger();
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
    editor->Find<QToolButton>("SpeedButton1")->click();
    QCOMPARE(editor->Errors, QStringList());
  }
  void AddHotkey(char key, const std::string& path, const char* hotspot) {
    Form2->findChild<TLetterBox*>(QStringLiteral("MaskEdit1"))->SetCharacter(key);
    Form2->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QString::fromStdString(path));
    Form2->findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QString::fromLatin1(hotspot));
    Form2->findChild<QToolButton*>(QStringLiteral("SpeedButton2"))->click();
  }
};

KORVANE_UI_TEST(EditorFlowTest);

} // namespace korvane::test

#include "EditorFlowTest.moc"
