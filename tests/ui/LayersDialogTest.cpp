// The Layers dialog: "Set", "Delete all", "Clear timeline", the letter boxes' removal and the play boxes.
#include "UiTestSupport.h"

#include "model/Timeline.h"
#include "ui/forms/LayersDialog.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/widgets/LetterBox.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace korvane::test {

class LayersDialogTest : public TEditorTest {
  Q_OBJECT

  TLetterBox* Letter(int row) const { return LayersDialog()->findChild<TLetterBox*>(QStringLiteral("Layer%1Letter").arg(row)); }
  QToolButton* Button(const char* name) const { return LayersDialog()->findChild<QToolButton*>(QString::fromLatin1(name)); }
  TTrackBar* Slider() const { return editor->Find<TTrackBar>("FrameSlider"); }
  const TCell& Cell(int frame, int layer) const {
    return MainWindow()->Document.Project().Frames[static_cast<size_t>(frame)][static_cast<size_t>(layer)];
  }
  // As keyboard recording places them: upper case.
  void Place(int frame, char key) { MainWindow()->Document.PlaceLetter(frame, static_cast<char>(std::toupper(key))); }

private slots:
  // A 40-frame clip at 25 fps with hotkeys a and b of one second: each placement covers 26 frames.
  void init() {
    TEditorTest::init();
    const std::string clip = files->Clip("clip.avi", 40);
    MainWindow()->OpenClipFile(clip);
    MainWindow()->Document.AddHotkey(Hotkey('a', files->Wav("a.wav", 44100, 1000), 44100));
    MainWindow()->Document.AddHotkey(Hotkey('b', files->Wav("b.wav", 44100, 2000), 44100));
    Slider()->setValue(10);
    editor->Find<QToolButton>("EditFrameButton")->click();
    QVERIFY(LayersDialog()->isVisible());
  }

  // The title's timecode is the box's rate's: drop-frame at 29.97 and 59.94, and a rate between
  // whole numbers counted in seconds of its rounded rate (12 frames to the second at 12.5).
  void theTitleTimesTheFrameAtTheBoxsRate_data() {
    QTest::addColumn<QString>("fps");
    QTest::addColumn<QString>("title");
    QTest::newRow("25") << "25" << QStringLiteral("Layers at frame 35 \u00B7 00:00:01:10");
    QTest::newRow("29.97") << "29.97" << QStringLiteral("Layers at frame 35 \u00B7 00:00:01;05");
    QTest::newRow("59.94") << "59.94" << QStringLiteral("Layers at frame 35 \u00B7 00:00:00;35");
    QTest::newRow("23.976") << "23.976" << QStringLiteral("Layers at frame 35 \u00B7 00:00:01:11");
    QTest::newRow("12.5") << "12.5" << QStringLiteral("Layers at frame 35 \u00B7 00:00:02:11");
    QTest::newRow("no rate") << "abc" << QStringLiteral("Layers at frame 35");
  }
  void theTitleTimesTheFrameAtTheBoxsRate() {
    QFETCH(QString, fps);
    QFETCH(QString, title);
    editor->Find<QLineEdit>("ClipFpsBox")->setText(fps);
    Slider()->setValue(35);
    QCOMPARE(LayersDialog()->windowTitle(), title);
  }

  void theRowsAreLaidOutWithTheirTags() {
    QCOMPARE(LayersDialog()->windowTitle(), QStringLiteral("Layers at frame 10 \u00B7 00:00:00:10"));
    QCOMPARE(LayersDialog()->size(), QSize(241, 322));
    for (int n = 1; n <= 10; ++n) {
      const QString row = QStringLiteral("Layer %1").arg(n);
      QCOMPARE(Letter(n)->property("Tag").toInt(), n - 1);
      QCOMPARE(Letter(n)->geometry(), QRect(48, 24 * (n - 1), 65, 21));
      QCOMPARE(Letter(n)->accessibleName(), row + QStringLiteral(" letter"));
      auto* play = LayersDialog()->findChild<QCheckBox*>(QStringLiteral("Layer%1Play").arg(n));
      QVERIFY(play->isChecked());
      QCOMPARE(play->accessibleName(), row + QStringLiteral(" play"));
      QCOMPARE(Button(qPrintable(QStringLiteral("Layer%1Special").arg(n)))->accessibleName(), row + QStringLiteral(" Special"));
    }
    const char* buttons[][2] = {{"SetButton", "Set"}, {"DeleteAllButton", "Delete all"},
                                {"ClearTimelineButton", "Clear timeline"}, {"HideButton", "Hide"}};
    for (const auto& [name, caption] : buttons) QCOMPARE(Button(name)->text(), QString::fromLatin1(caption));
    Button("HideButton")->click();
    QVERIFY(!LayersDialog()->isVisible());
  }

  void setHandlesTheRowsOneAfterAnother() {
    Place(5, 'a');  // layer 0 sounds through frame 10 from frame 5
    Letter(1)->SetCharacter('a');
    Letter(3)->SetCharacter('b');
    Button("SetButton")->click();
    // Row 1's 'a' goes to layer 1, row 2 removes it again, row 3's 'b' takes layer 1.
    QCOMPARE(Cell(10, 1).Key, 'b');
    QCOMPARE(Cell(10, 1).Hotkey, 1);
    for (int layer = 2; layer < LayerCount; ++layer) QCOMPARE(Cell(10, layer).Busy, uint8_t{0});
    QCOMPARE(Cell(5, 0).Key, 'A');
    QCOMPARE(Letter(1)->RowCharacter(), 'a');  // the boxes keep what the user typed
    QCOMPARE(editor->Errors, QStringList());
  }

  // "Set" with a letter left as it was keeps that placement's own envelope and switches; the
  // hotkey's defaults are for a placement Set makes anew.
  void setKeepsTheEnvelopesOfAPlacementWhoseLetterStays() {
    SetProjectFixture([](TProject& p) { p.Hotkeys[0].Volume = {{0, 0.5}, {1, 0.5}}; });
    SetProjectFixture([](TProject& p) { p.Hotkeys[0].VolumeOn = 1; });
    Place(10, 'a');
    SetProjectFixture([](TProject& p) { p.Frames[10][0].Volume = {{0, 2}, {1, 2}}; });
    SetProjectFixture([](TProject& p) { p.Frames[10][0].VolumeOn = 0; });
    Slider()->setValue(10);  // opening the fixture started the clip over
    LayersDialog()->ShowLetters(MainWindow()->Document.Project(), 10);
    Button("SetButton")->click();
    QCOMPARE(Cell(10, 0).Key, 'A');
    QVERIFY(Cell(10, 0).Volume == (TEnvelope{{0, 2}, {1, 2}}));
    QCOMPARE(Cell(10, 0).VolumeOn, uint8_t{0});
  }

  void deleteAllKeepsPlacementsThatStartedEarlier() {
    Place(5, 'a');
    Place(10, 'b');
    Place(10, 'a');
    Slider()->setValue(11);
    Slider()->setValue(10);
    QCOMPARE(Letter(2)->RowCharacter(), 'B');
    // Row 1 is taken by A from frame 5: its letter shows greyed, as the placeholder, not "?".
    QCOMPARE(Letter(1)->RowCharacter(), ' ');
    QCOMPARE(Letter(1)->placeholderText(), QStringLiteral("A"));
    QCOMPARE(Letter(4)->placeholderText(), QStringLiteral("?"));
    Button("DeleteAllButton")->click();
    QCOMPARE(Cell(5, 0).Key, 'A');
    QCOMPARE(Cell(10, 0).Busy, uint8_t{1});
    for (int layer = 1; layer < 3; ++layer) QCOMPARE(Cell(10, layer).Busy, uint8_t{0});
    // The rows show what is left: nothing starts here, row 1 is still A's from frame 5.
    for (int row = 2; row <= 3; ++row) {
      QCOMPARE(Letter(row)->RowCharacter(), ' ');
      QCOMPARE(Letter(row)->placeholderText(), QStringLiteral("?"));
    }
    QCOMPARE(Letter(1)->placeholderText(), QStringLiteral("A"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Slider()));
    Button("SetButton")->click();
    QCOMPARE(Cell(10, 1).Key, '\0');
    QCOMPARE(Cell(10, 2).Key, '\0');
  }

  void clearTimelineRemovesEveryPlacementAndRedraws() {
    Place(0, 'a');
    Place(10, 'b');
    Place(39, 'a');
    MainWindow()->DrawTimeline();
    Button("ClearTimelineButton")->click();
    for (int frame = 0; frame < 40; ++frame)
      for (int layer = 0; layer < LayerCount; ++layer) QCOMPARE(Cell(frame, layer).Busy, uint8_t{0});
    const QImage picture = TimelineImage();
    for (int x = 12; x < picture.width() - 12; x += 7)
      if (x != Slider()->ValueX(10)) QCOMPARE(picture.pixel(x, 5), qRgb(255, 255, 255));
  }

  // "Set", "Delete all", a row's removal and "Clear timeline" on all ten layers, at the clip's first
  // and last frame (where a placement's run is cut at the table's end).
  void theButtonsWorkOnEveryLayerAtTheEdges_data() {
    QTest::addColumn<int>("frame");
    QTest::newRow("first frame") << 0;
    QTest::newRow("last frame") << 39;
  }
  void theButtonsWorkOnEveryLayerAtTheEdges() {
    QFETCH(int, frame);
    Slider()->setValue(frame);
    const char letters[] = "abababbaba";
    for (int n = 1; n <= LayerCount; ++n) Letter(n)->SetCharacter(letters[n - 1]);
    Button("SetButton")->click();
    for (int layer = 0; layer < LayerCount; ++layer) {
      QCOMPARE(Cell(frame, layer).Key, letters[layer]);
      QCOMPARE(Cell(frame, layer).StartFrame, frame);
      // One second is 26 frames: from 0 through 25; from 39 the run is cut at the table's end.
      QCOMPARE(Cell(std::min(frame + 25, 39), layer).Busy, uint8_t{1});
    }
    Button("DeleteAllButton")->click();
    for (int layer = 0; layer < LayerCount; ++layer) QCOMPARE(Cell(frame, layer).Busy, uint8_t{0});

    // Each row's removal, as the focus moves to it from another letter box (rows 1 and 5 as it leaves).
    Button("SetButton")->click();
    QVERIFY(Activate(LayersDialog()));
    for (int n = 1; n <= LayerCount; ++n) {
      const bool onLeaving = n == 1 || n == 5;
      Letter(n == 1 ? 2 : 1)->setFocus(Qt::MouseFocusReason);
      Letter(n)->setFocus(Qt::MouseFocusReason);
      if (onLeaving) Letter(n == 10 ? 9 : n + 1)->setFocus(Qt::MouseFocusReason);
      QVERIFY2(Cell(frame, n - 1).Busy == 0, qPrintable(QStringLiteral("row %1").arg(n)));
      Button("SetButton")->click();  // every row back for the next one
    }

    Button("ClearTimelineButton")->click();
    for (int f : {0, 20, 39})
      for (int layer = 0; layer < LayerCount; ++layer) QCOMPARE(Cell(f, layer).Busy, uint8_t{0});
  }

  void enteringOrLeavingARowRemovesItsPlacement() {
    Place(10, 'a');
    Place(10, 'b');
    Place(10, 'a');
    for (char key : {'b', 'a', 'b'}) Place(10, key);  // layers 3 to 5
    LayersDialog()->ShowLetters(MainWindow()->Document.Project(), 10);
    QVERIFY(Activate(LayersDialog()));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Letter(1)));  // the first row has the focus
    QTest::mouseClick(Letter(3), Qt::LeftButton);  // row 1 is left, row 3 entered: both remove
    QCOMPARE(Cell(10, 0).Busy, uint8_t{0});
    QCOMPARE(Cell(10, 1).Busy, uint8_t{1});
    QCOMPARE(Cell(10, 2).Busy, uint8_t{0});
    QCOMPARE(Letter(3)->RowCharacter(), 'A');  // the letters stay for "Set"
    Button("SetButton")->click();
    QCOMPARE(Cell(10, 0).Key, 'A');
    QCOMPARE(Cell(10, 2).Key, 'A');
    QTest::mouseClick(Letter(1), Qt::LeftButton);  // row 3 is left and row 1 entered: neither removes
    QCOMPARE(Cell(10, 0).Busy, uint8_t{1});
    QCOMPARE(Cell(10, 2).Busy, uint8_t{1});
    QTest::keyClick(Letter(1), Qt::Key_Tab);  // row 1 is left, row 2 entered
    QCOMPARE(Cell(10, 0).Busy, uint8_t{0});
    QCOMPARE(Cell(10, 1).Busy, uint8_t{0});
    QCOMPARE(Cell(10, 2).Busy, uint8_t{1});
    QTest::mouseClick(Letter(5), Qt::LeftButton);  // row 5, like row 1, removes only on leaving
    QCOMPARE(Cell(10, 4).Busy, uint8_t{1});
    QTest::mouseClick(Letter(6), Qt::LeftButton);
    QCOMPARE(Cell(10, 3).Busy, uint8_t{1});
    QCOMPARE(Cell(10, 4).Busy, uint8_t{0});
    QCOMPARE(Cell(10, 5).Busy, uint8_t{0});
  }

  void thePlayBoxesSilencePlaybackButNotTheExport() {
    Place(11, 'a');
    auto* play = LayersDialog()->findChild<QCheckBox*>(QStringLiteral("Layer1Play"));
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(!play->isChecked());
    QVERIFY(!MainWindow()->LayerPlayEnabled(0));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Slider()));
    // Playback hears the layer no more, in every mode, and the timeline shows it faded; what the
    // stream then holds is the engine's part (PlaybackEngineTest).
    for (const char* mode : {"NoMixButton", "MixButton", "MixEffectsButton"}) {
      editor->Find<QAbstractButton>(mode)->click();
      QVERIFY(!MainWindow()->Hearing().Layers[0]);
      QVERIFY(MainWindow()->Hearing().Layers[1]);
    }
    QVERIFY(!editor->Find<TTimelineWidget>("TimelinePicture")->LayerHeard(0));
    QVERIFY(editor->Find<TTimelineWidget>("TimelinePicture")->LayerHeard(1));
    const std::string target = files->Path("out.wav");
    TDialogAnswer answer(target);
    editor->Find<QAction>("ExportWavAction")->trigger();
    const std::string bytes = ReadText(target);
    const size_t at = 46 + 11 * 176400 / 25;  // frame 11's first sample after the header
    QVERIFY(bytes.size() > at + 2);
    QCOMPARE(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8, 1000);
  }
};

KORVANE_UI_TEST(LayersDialogTest);

} // namespace korvane::test

#include "LayersDialogTest.moc"
