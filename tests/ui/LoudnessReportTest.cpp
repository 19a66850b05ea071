// The loudness report in the editor: Check loudness and the WAV export show it, a clipped stretch leads to its frame, the target choice.
#include "UiTestSupport.h"

#include "model/Timeline.h"
#include "ui/forms/LoudnessReport.h"
#include "ui/shell/FileDialog.h"
#include "ui/widgets/TrackBar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QStatusBar>
#include <QTest>

#include <filesystem>

namespace korvane::test {

// Drives the editor through its menu actions and reads the loudness report back from the dialog
// that opens. The shared project makes two short clipped stretches; the check, the WAV export and
// the stem export each start from it and wait for the report by polling, since it need not be up
// when the action returns. The target test builds a dialog of its own from made-up figures and
// needs neither clip nor project. Tests that open the report through the editor close it at the
// end, so that a later lookup by name does not meet an old one.
class LoudnessReportTest : public TEditorTest {
  Q_OBJECT

  // A 100-frame clip at 25 fps; 'A' (441 frames at 20000) twice at frames 10 and 60 saturates there.
  void MakeClippingProject() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 100));
    const std::string sound = files->Wav("a.wav", 441, 20000);
    // Both placements of a pair start on the same frame and so land on layers 1 and 2, where their
    // samples add up: 20000 + 20000 = 40000, past the 16-bit limit of 32767. 441 samples at 44100
    // Hz last 10 ms, so each pair clips within its own frame.
    SetProjectFixture([&](TProject& p) {
      p.Hotkeys = {Hotkey('A', sound, 441)};
      for (const int32_t frame : {10, 10, 60, 60}) PlaceHotkey(p, frame, 'A', "25");
    });
  }

  // The cast rests on the object name alone, so that name must stay unique to this dialog class. A
  // null result means no visible report yet, and callers retry until there is one.
  TLoudnessReportDialog* ShownReport() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == QStringLiteral("LoudnessReportDialog") && widget->isVisible())
        return static_cast<TLoudnessReportDialog*>(widget);
    return nullptr;
  }

  void Trigger(const char* action) { editor->Find<QAction>(action)->trigger(); }

private slots:
  void checkLoudnessListsTheStretchesAndEachLeadsToItsFrame() {
    MakeClippingProject();
    Trigger("CheckLoudnessAction");
    TLoudnessReportDialog* report = nullptr;
    QTRY_VERIFY((report = ShownReport()) != nullptr);
    QTableWidget* table = report->findChild<QTableWidget*>(QStringLiteral("StretchTable"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("10"));
    // Frame 60 at 25 fps is 60 / 25 = 2.4 seconds.
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("00:02.400"));
    QCOMPARE(table->item(1, 4)->text(), QStringLiteral("A (frame 60, layer 1), A (frame 60, layer 2)"));
    QCOMPARE(report->findChild<QLabel*>(QStringLiteral("SamplePeakLabel"))->text(), QStringLiteral("-0.0 dBFS"));

    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(1, 0)).center());
    QCOMPARE(MainWindow()->CurrentFrame(), 60);
    // The other route to a frame: a selected row and the button.
    table->setCurrentCell(0, 0);
    QTest::mouseClick(report->findChild<QPushButton*>(QStringLiteral("GoToFrameButton")), Qt::LeftButton);
    QCOMPARE(MainWindow()->CurrentFrame(), 10);
    report->close();
  }

  void theTargetChoiceSaysHowFarTheMixIs() {
    TLoudnessReport figures;
    figures.IntegratedLufs = -16.0;
    TLoudnessReportDialog report(nullptr, figures, {});
    auto* target = report.findChild<QComboBox*>(QStringLiteral("TargetBox"));
    auto* distance = report.findChild<QLabel*>(QStringLiteral("DistanceLabel"));
    QCOMPARE(target->count(), 3);
    // At -16 the mix is 7 louder than the target chosen first, which is therefore -23 LUFS;
    // against -14 the same mix is 2 too quiet.
    QCOMPARE(distance->text(), QStringLiteral("7.0 LU louder than the target"));
    target->setCurrentIndex(2);
    QCOMPARE(target->currentText(), QStringLiteral("-14 LUFS (streaming)"));
    QCOMPARE(distance->text(), QStringLiteral("2.0 LU quieter than the target"));
    // No clipped stretch was filled in, so there is no frame to go to.
    QVERIFY(!report.findChild<QPushButton*>(QStringLiteral("GoToFrameButton"))->isEnabled());
    for (QWidget* control : report.findChildren<QWidget*>())
      if (qobject_cast<QComboBox*>(control) || qobject_cast<QPushButton*>(control) || qobject_cast<QTableWidget*>(control)) {
        QVERIFY2(!control->objectName().isEmpty(), qPrintable(control->metaObject()->className()));
        QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
      }
  }

  void theWavExportShowsTheReportOfWhatItWrote() {
    MakeClippingProject();
    const std::string wav = files->Path("out.wav");
    {
      TDialogAnswer answer(wav);
      Trigger("ExportWavAction");
    }
    TLoudnessReportDialog* report = nullptr;
    QTRY_VERIFY((report = ShownReport()) != nullptr);
    QVERIFY(std::filesystem::exists(wav));
    QCOMPARE(report->findChild<QTableWidget*>(QStringLiteral("StretchTable"))->rowCount(), 2);
    // The status line says what was written: 100 frames at 25 fps, its highest sample at full scale.
    QCOMPARE(MainWindow()->statusBar()->currentMessage(), QStringLiteral("Exported out.wav \u00B7 0:04 \u00B7 peak \u22120.0 dBFS"));
    report->close();
  }

  void stemsAreWrittenAndTheReportFollows() {
    MakeClippingProject();
    {
      TDialogAnswer answer(files->Path("mix.wav"));
      Trigger("ExportStemsAction");
    }
    TLoudnessReportDialog* report = nullptr;
    QTRY_VERIFY((report = ShownReport()) != nullptr);
    QVERIFY(std::filesystem::exists(files->Path("mix-layer01.wav")));
    QVERIFY(std::filesystem::exists(files->Path("mix-layer02.wav")));
    // Only the two layers the project uses get a file. The chosen name is the base for theirs, and
    // no file of that very name is written.
    QVERIFY(!std::filesystem::exists(files->Path("mix-layer03.wav")));
    QVERIFY(!std::filesystem::exists(files->Path("mix.wav")));
    QCOMPARE(MainWindow()->statusBar()->currentMessage(), QStringLiteral("Exported 2 stems \u00B7 0:04 \u00B7 peak \u22120.0 dBFS"));
    report->close();
  }
};

KORVANE_UI_TEST(LoudnessReportTest);

} // namespace korvane::test

#include "LoudnessReportTest.moc"
