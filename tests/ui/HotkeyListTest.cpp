// The hotkey list and the New hotkey dialog: adding, refusing, deleting and playing hotkeys.
#include "UiTestSupport.h"

#include "model/ProjectFile.h"
#include "ui/forms/NewHotkeyDialog.h"
#include "ui/shell/DialogHook.h"
#include "ui/shell/FileDialog.h"
#include "ui/shell/PopupMenu.h"
#include "ui/shell/Question.h"
#include "ui/widgets/LetterBox.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace korvane::test {

// Drives the hotkey list and its dialogs with clicks, keys and filled boxes, then compares the
// document's hotkeys with the table's rows and with the refusals, which arrive either in the
// dialog's ProblemLabel or in editor->Errors. init opens the New hotkey dialog before each test,
// and Add fills and submits it. Tests about deleting, editing and playing put hotkeys straight
// into the document instead, and PlaceThreeAs adds a clip with placements for those that need
// them. Questions, file dialogs and modal dialogs are answered by functions that must be set
// before the click that opens them.
class HotkeyListTest : public TEditorTest {
  Q_OBJECT

  QTableWidget* List() const { return editor->Find<QTableWidget>("HotkeyList"); }
  template <class T>
  T* Dialog(const char* name) const {
    // Looks only inside the New hotkey dialog, since the Edit hotkey dialog has boxes of the same
    // names. A wrong name or type gives null, which the callers do not check.
    return NewHotkeyDialog()->findChild<T*>(QString::fromLatin1(name));
  }
  // The row must exist with an item in each of its four columns, as the items are used without a
  // check.
  QStringList Row(int row) const {
    QStringList cells;
    for (int column = 0; column < 4; ++column) cells << List()->item(row, column)->text();
    return cells;
  }
  // Fills the dialog's fields as a user would and presses "Add".
  void Add(char letter, const std::string& path, const QString& hotspot) {
    auto* box = Dialog<TLetterBox>("LetterBox");
    // The dialog keeps its fields after an addition, so the letter of an earlier Add has to go
    // first.
    box->clear();
    // A space stands for no letter: the box stays empty and the dialog is submitted that way.
    if (letter != ' ') QTest::keyClick(box, letter);
    Dialog<QLineEdit>("WavPathBox")->setText(QString::fromStdString(path));
    Dialog<QLineEdit>("HotspotBox")->setText(hotspot);
    Dialog<QToolButton>("AddButton")->click();
  }

private slots:
  void init() {
    // This init hides the base class's, so it has to call it, and call it first: the next line
    // already uses the editor.
    TEditorTest::init();
    editor->Find<QToolButton>("AddHotkeyButton")->click();
    // The dialog must be the active window, or the key clicks and focus checks in the tests would
    // not reach its boxes.
    QVERIFY(Activate(NewHotkeyDialog()));
  }

  void theDialogIsLaidOutAndTypingALetterMovesOn() {
    QCOMPARE(NewHotkeyDialog()->windowTitle(), QStringLiteral("New hotkey"));
    QCOMPARE(NewHotkeyDialog()->size(), QSize(214, 141));
    QCOMPARE(Dialog<QLineEdit>("HotspotBox")->text(), QStringLiteral("0"));
    auto* box = Dialog<TLetterBox>("LetterBox");
    box->setFocus();
    QTest::keyClick(box, 'q');
    QCOMPARE(box->RowCharacter(), 'q');
    QCOMPARE(QApplication::focusWidget(), Dialog<QLineEdit>("WavPathBox"));
    // The letter typed above moved the focus on to the path box, so it is brought back before the
    // next key.
    box->setFocus();
    QTest::keyClick(box, '7');  // the next letter replaces the first
    QCOMPARE(box->text(), QStringLiteral("7"));
    // A character that cannot be a hotkey is dropped by the box as it is typed, and the 7 stays.
    QTest::keyClick(box, '#');
    QCOMPARE(box->text(), QStringLiteral("7"));
    // Looked up as plain QWidget because the names cover both edit boxes and tool buttons.
    for (const char* name : {"LetterBox", "WavPathBox", "HotspotBox", "BrowseWavButton", "AddButton", "CloseButton"})
      QVERIFY2(!Dialog<QWidget>(name)->accessibleName().isEmpty(), name);
  }

  // One file under two letters, typed in either case (a letter in both cases is one hotkey: the
  // second is refused, see aLetterAlreadyBoundIsRefusedSayingToWhat).
  void addingTheSameFileUnderTwoLetters() {
    const std::string wav = files->Wav("drum.wav", 4410);
    Add('a', wav, "0");
    Add('B', wav, "100");
    QCOMPARE(editor->Errors, QStringList());
    QCOMPARE(List()->rowCount(), 2);
    // The letter is shown in the case it was typed in, and the hotspot in the milliseconds that
    // were entered.
    QCOMPARE(Row(0), (QStringList{"a", "drum.wav", "0 ms", QString::fromStdString(wav)}));
    QCOMPARE(Row(1), (QStringList{"B", "drum.wav", "100 ms", QString::fromStdString(wav)}));
    // The tooltip gives the same hotspot in samples: 100 ms x 44.1 = 4410. The number is grouped
    // in the way of the current locale, so the expected text is built with QLocale too.
    QCOMPARE(List()->item(1, 2)->toolTip(), QStringLiteral("%1 samples at 44100 Hz").arg(QLocale().toString(4410)));
    const THotkey& added = MainWindow()->Document.Project().Hotkeys[1];
    QCOMPARE(added.Length, 4410);
    // A hotkey added through the dialog starts with no volume or pan curve, and with both switched
    // off.
    QVERIFY(added.Volume.empty() && added.Pan.empty());
    QCOMPARE(added.VolumeOn + added.PanOn, 0);
    QVERIFY(NewHotkeyDialog()->isVisible());  // stays open with its fields for the next hotkey
    QCOMPARE(Dialog<QLineEdit>("HotspotBox")->text(), QStringLiteral("100"));
    Dialog<QToolButton>("CloseButton")->click();
    QVERIFY(!NewHotkeyDialog()->isVisible());
  }

  // At 44.1 samples a millisecond these values fall exactly on a half, where ways of rounding
  // differ. 220.5 must give 220, which rules out rounding halves up; 661.5 must give 662, which
  // rules out cutting the fraction off; -220.5 must give -220, so the sign changes nothing.
  void theHotspotRoundsHalvesToEvenAndTheLengthComesThroughConversion_data() {
    QTest::addColumn<QString>("milliseconds");
    QTest::addColumn<int>("hotspot");
    QTest::newRow("5 ms is 220.5") << "5" << 220;
    QTest::newRow("15 ms is 661.5") << "15" << 662;
    QTest::newRow("-5 ms") << "-5" << -220;
  }
  void theHotspotRoundsHalvesToEvenAndTheLengthComesThroughConversion() {
    QFETCH(QString, milliseconds);
    QFETCH(int, hotspot);
    // 1000 frames of 8-bit mono at 22050 Hz become 2000 frames of the engine's 44100 Hz.
    Add('k', files->Wav("low.wav", 1000, 128, 1, 22050, 8), milliseconds);
    QCOMPARE(editor->Errors, QStringList());
    // The hotspot is counted at 44100 Hz even though the file runs at 22050 Hz; counted at the
    // file's rate, 5 ms would be about 110.
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.at(0).HotSpot, hotspot);
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.at(0).Length, 2000);
  }

  // Each row expects its refusal in just one of two places: "problem" is the text in the dialog's
  // own label, "message" the one that reaches editor->Errors. The other is empty and is compared
  // as well, so a refusal reported twice fails.
  void addRefusesSayingWhyInTheDialog_data() {
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("hotspot");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank letter") << "" << "drum.wav" << "0" << "Type a letter or digit for the hotkey." << "";
    QTest::newRow("a question mark") << "?" << "drum.wav" << "0"
                                     << "\"?\" cannot be a hotkey: type a letter (A to Z) or a digit." << "";
    // A letter by Unicode's rules, but outside A to Z, so it is refused like a punctuation mark.
    QTest::newRow("accented letter") << "\u00e9" << "drum.wav" << "0"
                                     << "\"\u00e9\" cannot be a hotkey: type a letter (A to Z) or a digit." << "";
    QTest::newRow("no such file") << "a" << "missing.wav" << "0" << "There is no file \"missing.wav\"." << "";
    QTest::newRow("a folder") << "a" << "folder" << "0" << "\"folder\" is a folder, not a sound file." << "";
    // A hotspot that is not a whole number is the case that goes to editor->Errors and leaves the
    // label empty.
    QTest::newRow("hotspot with a point") << "a" << "drum.wav" << "1.5" << "" << "'1.5' is not a valid integer value";
    QTest::newRow("empty hotspot") << "a" << "drum.wav" << "" << "" << "'' is not a valid integer value";
  }
  void addRefusesSayingWhyInTheDialog() {
    QFETCH(QString, letter);
    QFETCH(QString, path);
    QFETCH(QString, hotspot);
    QFETCH(QString, problem);
    QFETCH(QString, message);
    // The sound and the folder exist in each run, so that a row fails only for the one thing it is
    // about.
    files->Wav("drum.wav", 100);
    std::filesystem::create_directories(files->Path("folder"));
    auto* box = Dialog<TLetterBox>("LetterBox");
    // Set directly and not typed, because the box drops some keys by itself; this way the
    // character surely stands there when "Add" is pressed and the dialog's own check has to refuse
    // it.
    box->setText(letter);
    // The box holds the full path while the expected texts name only its last part.
    const QString fullPath = QString::fromStdString(files->Path(path.toStdString()));
    Dialog<QLineEdit>("WavPathBox")->setText(fullPath);
    Dialog<QLineEdit>("HotspotBox")->setText(hotspot);
    Dialog<QToolButton>("AddButton")->click();
    QCOMPARE(editor->Errors, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(Dialog<QLabel>("ProblemLabel")->text(), problem);
    // A refusal must leave both the document and the list empty, not just show its text.
    QVERIFY(MainWindow()->Document.Project().Hotkeys.empty());
    QCOMPARE(List()->rowCount(), 0);
    // The fields keep what the user typed, to be mended.
    QCOMPARE(box->text(), letter);
    QCOMPARE(Dialog<QLineEdit>("WavPathBox")->text(), fullPath);
  }

  // A letter already bound is refused with the reason, in either case; the list stays as it was.
  void aLetterAlreadyBoundIsRefusedSayingToWhat() {
    // Bound in lower case, yet the refusal below names the hotkey as A for either case typed.
    Add('a', files->Wav("drum.wav", 100), "0");
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{1});
    for (char letter : {'a', 'A'}) {
      // A different file from the bound one, so the message can be seen to name drum.wav, the
      // sound that holds the letter, and not the file being offered.
      Add(letter, files->Wav("snare.wav", 100), "0");
      QCOMPARE(Dialog<QLabel>("ProblemLabel")->text(), QStringLiteral("A is already bound to drum.wav."));
      QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{1});
    }
    QCOMPARE(editor->Errors, QStringList());
  }

  void enterInABoxPressesAddAndASuccessClearsTheProblem() {
    // Leaves a refusal in the label and good values in the path and hotspot boxes, so that only
    // the letter is wanting for the next try.
    Add(' ', files->Wav("drum.wav", 100), "0");
    QVERIFY(!Dialog<QLabel>("ProblemLabel")->text().isEmpty());
    auto* box = Dialog<TLetterBox>("LetterBox");
    box->setText(QStringLiteral("d"));
    Dialog<QLineEdit>("HotspotBox")->setFocus();
    // Return is pressed in the hotspot box and not on the button; the new hotkey shows that it did
    // the button's work.
    QTest::keyClick(Dialog<QLineEdit>("HotspotBox"), Qt::Key_Return);
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{1});
    QCOMPARE(Dialog<QLabel>("ProblemLabel")->text(), QString());
    QCOMPARE(editor->Errors, QStringList());
  }

  void browsingFillsThePathAndMovesToTheHotspot() {
    const std::string wav = files->Wav("snare.wav", 10);
    {
      // The block ends this answer's life after the one click, before the next answer is made.
      TDialogAnswer answer(wav);
      Dialog<QToolButton>("BrowseWavButton")->click();
    }
    QCOMPARE(Dialog<QLineEdit>("WavPathBox")->text(), QString::fromStdString(wav));
    QCOMPARE(QApplication::focusWidget(), Dialog<QLineEdit>("HotspotBox"));
    {
      // No path stands for Cancel, which must leave the path chosen before in the box.
      TDialogAnswer cancel(std::nullopt);
      Dialog<QToolButton>("BrowseWavButton")->click();
    }
    QCOMPARE(Dialog<QLineEdit>("WavPathBox")->text(), QString::fromStdString(wav));
  }

  void deletingTheMiddleHotkeyKeepsTheOthersWhole() {
    auto* minus = editor->Find<QToolButton>("DeleteHotkeyButton");
    minus->click();  // an empty list: nothing to delete
    QCOMPARE(editor->Errors, QStringList());
    // The files need not exist: these hotkeys are listed and deleted but not played.
    for (char key : {'a', 'b', 'c'}) MainWindow()->Document.AddHotkey(Hotkey(key, "/nowhere/" + std::string(1, key), 10));
    // Gives the last hotkey a volume curve and a pan switch of its own, so that a deletion that
    // moved up only some of its fields would show in the comparison below.
    SetProjectFixture([](TProject& p) { p.Hotkeys[2].Volume = {{0, 0.5}, {0.5, 2}, {1, 0.25}}; });
    SetProjectFixture([](TProject& p) { p.Hotkeys[2].PanOn = 1; });
    // A copy, not a reference: the deletion changes the vector it is taken from.
    const THotkey third = MainWindow()->Document.Project().Hotkeys[2];
    // Rows stand in the order of the document's hotkeys, so row 1 is b, and c moves from index 2
    // to 1 when it goes.
    List()->selectRow(1);
    minus->click();
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{2});
    QCOMPARE(MainWindow()->Document.Project().Hotkeys[0].Key, 'a');
    QVERIFY(MainWindow()->Document.Project().Hotkeys[1] == third);
    QCOMPARE(List()->rowCount(), 2);
    // Had the selection stayed on row 1, it would now be on c, and the next press would delete
    // that one too.
    QVERIFY(List()->selectedItems().isEmpty());
    minus->click();  // nothing selected
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{2});
    // Deletes the last row and then the first, so both ends of the list are tried and the list is
    // emptied.
    List()->selectRow(1);
    minus->click();
    List()->selectRow(0);
    minus->click();
    QVERIFY(MainWindow()->Document.Project().Hotkeys.empty());
    QCOMPARE(List()->rowCount(), 0);
  }

  // However the row was chosen, "-" leaves none selected, and a second "-" deletes nothing.
  void noRowStaysSelectedAfterADeletion_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("left click") << "click";
    QTest::newRow("arrow keys") << "keys";
    QTest::newRow("right press") << "right";
  }
  void noRowStaysSelectedAfterADeletion() {
    QFETCH(QString, how);
    for (char key : {'a', 'b', 'c', 'd'}) MainWindow()->Document.AddHotkey(Hotkey(key, "/nowhere/" + std::string(1, key), 10));
    QVERIFY(Activate(MainWindow()));
    // Taken before any input, as the target for both the left click and the right press: row 1,
    // which holds b.
    const QRect second = List()->visualItemRect(List()->item(1, 1));
    if (how == QStringLiteral("click")) {
      QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, second.center());
    } else if (how == QStringLiteral("keys")) {
      // Where the first Down lands depends on whether the list already has a current row after
      // taking the focus. From none, two presses reach row 1; from row 0 they reach row 2, and the
      // Up below goes back.
      List()->setFocus(Qt::TabFocusReason);
      QTest::keyClick(List(), Qt::Key_Down);
      QTest::keyClick(List(), Qt::Key_Down);
      if (List()->selectedItems().isEmpty() || List()->selectedItems().front()->row() != 1)
        QTest::keyClick(List(), Qt::Key_Up);
    } else {
      // The right press opens a dialog, so its answer must be in place beforehand. It is taken
      // away straight after, so that it does not reject a dialog opened later.
      SetDialogShownHook([](QDialog* dialog) { dialog->reject(); });  // the Volume/Pan chooser: Cancel
      QTest::mousePress(List()->viewport(), Qt::RightButton, {}, second.center());
      SetDialogShownHook({});
    }
    // Whichever way was taken, row 1 must be selected here, or the deletion below would prove
    // nothing about it.
    QCOMPARE(List()->selectedItems().front()->row(), 1);
    auto* minus = editor->Find<QToolButton>("DeleteHotkeyButton");
    minus->click();
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{3});
    QVERIFY(List()->selectedItems().isEmpty());
    // The current index is checked apart from the selection, since Qt keeps the two separately: a
    // row can be current without being selected, and the arrow keys go on from it.
    QVERIFY(!List()->currentIndex().isValid());
    minus->click();
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{3});
    if (how == QStringLiteral("keys")) {
      QTest::keyClick(List(), Qt::Key_Down);  // the keys choose anew from the top
      minus->click();
      QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{2});
    }
  }

  // A clip of 60 frames at 25 fps with A placed at 10, 20 and 30 (4 frames each) and B nowhere.
  void PlaceThreeAs(const std::string& aSound) {
    // At 25 frames a second a frame lasts 44100 / 25 = 1764 samples, so A is 7056 samples long.
    // Its placements start 10 frames apart and leave 6 frames between them, room that the edit
    // test uses for a longer sound. The clip is opened first, so that the frames exist before
    // letters are placed on them.
    MainWindow()->Document.OpenClip(files->Clip("clip.avi", 60));
    MainWindow()->Document.AddHotkey(Hotkey('A', aSound, 44100 / 25 * 4));
    MainWindow()->Document.AddHotkey(Hotkey('B', aSound, 44100 / 25 * 2));
    for (int32_t frame : {10, 20, 30}) MainWindow()->Document.PlaceLetter(frame, 'A');
    QVERIFY(Activate(MainWindow()));
  }
  void SelectRow(int row) {
    // The click goes to the viewport, because that is the widget of a Qt item view that takes the
    // mouse and the one visualItemRect measures in.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(List()->item(row, 1)).center());
  }

  // A sound that cannot be found is marked in its row; the file column takes the rest of the width.
  void theListMarksMissingSoundsAndFillsItsWidth() {
    const std::string wav = files->Wav("drum.wav", 4410);
    MainWindow()->Document.AddHotkey(Hotkey('a', wav, 4410));
    MainWindow()->Document.AddHotkey(Hotkey('b', "/nowhere/gone.wav", 4410));
    QCOMPARE(List()->item(0, 3)->text(), QString::fromStdString(wav));
    // The mark is put before the path in the text itself, while the tooltip says the same in
    // words.
    QCOMPARE(List()->item(1, 3)->text(), QStringLiteral("\u26A0 /nowhere/gone.wav"));
    QCOMPARE(List()->item(1, 3)->toolTip(), QStringLiteral("Cannot be found: /nowhere/gone.wav"));
    // The letter's cell is compared, so the colour has to mark more of the row than the path.
    QVERIFY(List()->item(1, 0)->foreground().color() != List()->item(0, 0)->foreground().color());
    auto* header = List()->horizontalHeader();
    // The last column must end exactly at the viewport's right edge, with neither a gap nor a part
    // out of sight.
    QCOMPARE(header->sectionPosition(3) + header->sectionSize(3), List()->viewport()->width());
  }

  // A hotkey set without B leaves B's placements without a hotkey: the status line counts them.
  void aHotkeySetThatLeavesPlacementsWithoutAHotkeySaysHowMany() {
    const std::string wav = files->Wav("knock.wav", 44100 / 25 * 4);
    PlaceThreeAs(wav);
    // Two placements of B against three of A, so that a message counting the wrong ones, or all
    // five, would show a different number.
    for (int32_t frame : {40, 50}) MainWindow()->Document.PlaceLetter(frame, 'B');
    const std::string set = files->Path("only-a.krv");
    // The set holds A alone: the three placements of A still have their hotkey, and only the two
    // of B lose theirs.
    SaveHotkeySetFile(set, {Hotkey('A', wav, 44100 / 25 * 4)});
    TFileDialog::SetTestAnswer([&](TFileDialog&) -> std::optional<QString> { return QString::fromStdString(set); });
    editor->Find<QToolButton>("OpenHotkeysButton")->click();
    // The answer refers to a local of this test and must not outlast it.
    TFileDialog::SetTestAnswer({});
    QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), size_t{1});
    QCOMPARE(MainWindow()->statusBar()->currentMessage(), QStringLiteral("2 placements have no hotkey in this set."));
  }

  void deletingAHotkeyThatPlacementsUseAsksFirst() {
    // For each answer, how many hotkeys are left and how many of the three placements still start:
    // Cancel keeps everything, KeepThem removes only the hotkey, DeleteThem removes both.
    struct TCase {
      TAnswer Answer;
      size_t Hotkeys;
      size_t PlacementsLeft;
    } cases[] = {{TAnswer::Cancel, 2, 3}, {TAnswer::KeepThem, 1, 3}, {TAnswer::DeleteThem, 1, 0}};
    const std::string wav = files->Wav("knock.wav", 44100 / 25 * 4);
    for (const TCase& c : cases) {
      // Each case begins with an empty project, as the one before may have deleted hotkeys and
      // placements.
      MainWindow()->Document.NewProject();
      PlaceThreeAs(wav);
      editor->Questions.clear();
      SetQuestionAnswer([&](const QString& text, const std::vector<TAnswer>& buttons) {
        editor->Questions << text;
        // Other buttons than these three, in this order, are answered with Cancel. Nothing is then
        // deleted, and the counts fail in the two cases that expect a deletion.
        if (buttons != std::vector<TAnswer>{TAnswer::DeleteThem, TAnswer::KeepThem, TAnswer::Cancel})
          return TAnswer::Cancel;
        return c.Answer;
      });
      SelectRow(0);
      editor->Find<QToolButton>("DeleteHotkeyButton")->click();
      QCOMPARE(editor->Questions, QStringList{QStringLiteral("3 placements use A. Delete them too?")});
      // The number left also tells B's row for the second deletion: row 1 while A is still there,
      // row 0 once it is gone.
      QCOMPARE(MainWindow()->Document.Project().Hotkeys.size(), c.Hotkeys);
      size_t starts = 0;
      // A comparison counts as 1 or 0, so this adds up the starting frames that still carry A on
      // their first layer.
      for (int32_t frame : {10, 20, 30}) starts += MainWindow()->Document.Project().Frames[frame][0].Key == 'A';
      QCOMPARE(starts, c.PlacementsLeft);
      // B plays nowhere: it goes without a question.
      SelectRow(static_cast<int>(c.Hotkeys) - 1);
      // Forgets the question about A, so that the list shows only what deleting B asks.
      editor->Questions.clear();
      editor->Find<QToolButton>("DeleteHotkeyButton")->click();
      QCOMPARE(editor->Questions, QStringList());
    }
    // The last answer refers to the loop's case, which no longer exists here.
    SetQuestionAnswer({});
  }

  // F2 and the list's context menu open the Edit hotkey dialog; a sound too long for the
  // placements' layers is refused with the reason, a fitting one is taken and they keep their frames.
  void editHotkeyChangesItsSoundHotspotAndName() {
    // Sounds of 4, 12 and 8 frames for placements 10 frames apart. From frame 10 the long one
    // would reach frame 21 and run into the A at 20; the fitting one ends before it.
    const std::string wav = files->Wav("knock.wav", 44100 / 25 * 4);
    const std::string tooLong = files->Wav("long.wav", 44100 / 25 * 12);
    const std::string fitting = files->Wav("door.wav", 44100 / 25 * 8);
    // init left this dialog open and active; it is put away so that the main window can take F2.
    NewHotkeyDialog()->hide();
    PlaceThreeAs(wav);
    QStringList problems;
    int shown = 0;
    // Runs for each dialog shown and acts only on the Edit hotkey dialog. The first time it tries
    // the long sound, is refused, and then accepts the fitting one; the second time it only looks
    // at the path and cancels. The count tells the two apart and proves that both ways of opening
    // it work.
    SetDialogShownHook([&](QDialog* dialog) {
      if (dialog->objectName() != QStringLiteral("EditHotkeyDialog")) return;
      ++shown;
      auto* path = dialog->findChild<QLineEdit*>(QStringLiteral("WavPathBox"));
      // On the second opening the box must hold the new file, so the edit is seen to have reached
      // the document.
      QCOMPARE(path->text(), QString::fromStdString(shown == 1 ? wav : fitting));
      QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("KeyLabel"))->text(), QStringLiteral("A"));
      if (shown == 2) return dialog->reject();
      path->setText(QString::fromStdString(tooLong));
      dialog->findChild<QLineEdit*>(QStringLiteral("NameBox"))->setText(QStringLiteral("door"));
      dialog->findChild<QLineEdit*>(QStringLiteral("HotspotBox"))->setText(QStringLiteral("50"));
      auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("OkButton"));
      ok->click();
      // Read before the second try. The refusal has to leave the dialog open, or there would be
      // nothing left to mend.
      problems << dialog->findChild<QLabel*>(QStringLiteral("ProblemLabel"))->text();
      QVERIFY(dialog->isVisible());
      path->setText(QString::fromStdString(fitting));
      ok->click();
    });
    SelectRow(0);
    QTest::keyClick(MainWindow(), Qt::Key_F2);
    QCOMPARE(shown, 1);
    // The refusal names the first placement that does not fit, with its frame and layer.
    QCOMPARE(problems, QStringList{QStringLiteral("The new sound is longer: A at frame 10 would run into another sound on layer 1.")});
    const THotkey& a = MainWindow()->Document.Project().Hotkeys[0];
    QCOMPARE(a.FileName, fitting);
    QCOMPARE(a.Name, std::string("door"));
    // 50 x 44.1 = 2205 samples. The refused try had the same hotspot and name, so what is checked
    // here came in with the second one.
    QCOMPARE(a.HotSpot, 2205);  // 50 ms
    QCOMPARE(a.Length, 44100 / 25 * 8);
    for (int32_t frame : {10, 20, 30}) QCOMPARE(MainWindow()->Document.Project().Frames[frame][0].Key, 'A');
    // Frame 18 lies eight frames past the first A, out of reach of the old four-frame sound; being
    // busy now, it shows that the layer was laid out again for the new length.
    QVERIFY(MainWindow()->Document.Project().Frames[18][0].Busy);
    QCOMPARE(MainWindow()->Document.UndoName(), std::string("Edit hotkey A"));
    // The context menu's "Edit hotkey..." opens it too.
    SetPopupMenuAnswer([](QMenu& menu) { return menu.findChild<QAction*>(QStringLiteral("EditHotkeyMenuAction")); });
    QTest::mousePress(List()->viewport(), Qt::RightButton, {}, List()->visualItemRect(List()->item(0, 1)).center());
    QCOMPARE(shown, 2);
    SetDialogShownHook({});
    // Focus may return to the slider only after further events are handled, so this waits for it
    // instead of comparing once.
    QTRY_COMPARE(QApplication::focusWidget(), editor->Find<QWidget>("FrameSlider"));
  }

  void aDoubleClickPlaysOneSoundAtATime() {
    // Twenty seconds long, so the first playing is still going when the second double click comes;
    // with a short sound a count of 1 could just mean that the first had ended.
    const std::string wav = files->Wav("long.wav", 44100 * 20);
    MainWindow()->Document.AddHotkey(Hotkey('a', wav, 44100 * 20));
    // Called directly, as a real double click on a row would also select it. With no row chosen it
    // must start no voice and report no error.
    MainWindow()->HotkeyListDoubleClicked();  // no row selected
    QCOMPARE(MainWindow()->SoundOutput().LiveVoiceCount(), 0);
    const QRect cell = List()->visualItemRect(List()->item(0, 1));
    // The first click selects the row, and the double click after it plays the sound.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(MainWindow()->SoundOutput().LiveVoiceCount(), 1);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, cell.center());
    // Still one voice, not two: the new playing takes the place of the one before.
    QCOMPARE(MainWindow()->SoundOutput().LiveVoiceCount(), 1);
    QCOMPARE(editor->Errors, QStringList());
  }
};

KORVANE_UI_TEST(HotkeyListTest);

} // namespace korvane::test

#include "HotkeyListTest.moc"
