// Work kept: undo and redo through the Edit menu and keys, the title, the unsaved-changes question,
// the Layers dialog's removals, and recovering work after the editor was killed.
#include "UiTestSupport.h"

#include "ClipMaker.h"
#include "WavBytes.h"

#include "model/ProjectFile.h"
#include "ui/forms/LayersDialog.h"
#include "ui/forms/NewHotkeyDialog.h"
#include "ui/shell/DialogHook.h"
#include "ui/shell/FileDialog.h"
#include "ui/shell/Question.h"
#include "ui/widgets/LetterBox.h"
#include "ui/pictures/TimelineRuler.h"
#include "ui/widgets/TrackBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTableWidget>
#include <QUrl>
#include <QTest>
#include <QToolButton>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace korvane::test {

namespace {

std::vector<uint8_t> SavedBytes(const TDocument& document) {
  return ProjectFileBytes(document.Project(), document.ClipPath());
}

} // namespace

class WorkKeptTest : public TEditorTest {
  Q_OBJECT

  TTrackBar* Slider() const { return editor->Find<TTrackBar>("FrameSlider"); }
  QAction* Action(const char* name) const { return editor->Find<QAction>(name); }
  TDocument& Document() const { return MainWindow()->Document; }

  // A 40-frame clip at 25 fps with hotkey a of a tenth of a second (4 frames).
  void OpenClipWithHotkey() {
    MainWindow()->OpenClipFile(files->Clip("clip.avi", 40));
    Document().AddHotkey(Hotkey('a', files->Wav("a.wav", 4410), 4410));
  }
  // Types letters on the frame slider at frames as recording does.
  void Type(std::initializer_list<int> frames) {
    for (int frame : frames) {
      Slider()->setValue(frame);
      Slider()->setFocus();
      QTest::keyClick(Slider(), Qt::Key_A);
    }
  }

private slots:
  void undoAndRedoGoThroughTheEditMenuAndTheKeys() {
    OpenClipWithHotkey();
    const std::vector<uint8_t> before = SavedBytes(Document());
    Type({5});
    const std::vector<uint8_t> placed = SavedBytes(Document());
    QVERIFY(placed != before);
    QCOMPARE(Action("UndoAction")->text(), QStringLiteral("Undo Place A"));
    QVERIFY(!Action("RedoAction")->isEnabled());
    QTest::keyClick(Slider(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(SavedBytes(Document()), before);
    QCOMPARE(Action("RedoAction")->text(), QStringLiteral("Redo Place A"));
    QCOMPARE(Action("UndoAction")->text(), QStringLiteral("Undo Add hotkey a"));
    for (const auto& redo : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}) {
      QTest::keySequence(Slider(), redo);
      QCOMPARE(SavedBytes(Document()), placed);
      Action("UndoAction")->trigger();
      QCOMPARE(SavedBytes(Document()), before);
    }
    // The Layers dialog's letters follow an undo at the current frame.
    Action("RedoAction")->trigger();
    auto* letter = LayersDialog()->findChild<TLetterBox*>(QStringLiteral("Layer1Letter"));
    QCOMPARE(letter->RowCharacter(), 'A');
    Action("UndoAction")->trigger();
    QCOMPARE(letter->RowCharacter(), ' ');
    // Recording: every letter its own step.
    Type({10, 20, 30});
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(Action("UndoAction")->text(), QStringLiteral("Undo Place A"));
      Action("UndoAction")->trigger();
    }
    QCOMPARE(SavedBytes(Document()), before);
    QCOMPARE(editor->Errors, QStringList());
  }

  void theMenusHaveAccessKeysAndShowTheirShortcuts() {
    const std::pair<const char*, const char*> menus[] = {{"FileMenu", "&File"}, {"EditMenu", "&Edit"}, {"ExportMenu", "E&xport"}};
    for (const auto& [name, title] : menus) QCOMPARE(editor->Find<QMenu>(name)->title(), QString::fromLatin1(title));
    const std::pair<const char*, QKeySequence> shortcuts[] = {
        {"NewProjectAction", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"OpenProjectAction", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"SaveProjectAction", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"SaveProjectAsAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"UndoAction", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {"RedoAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}};
    for (const auto& [name, keys] : shortcuts) QCOMPARE(Action(name)->shortcut(), keys);
    QVERIFY(Action("RedoAction")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
  }

  void theEditorRemembersItsWindowAndChoicesBetweenRuns() {
    editor->Find<TTrackBar>("ZoomSlider")->setValue(4);
    Action("TimeAsFramesAction")->setChecked(true);
    editor->Find<QAbstractButton>("MixButton")->click();
    MainWindow()->resize(700, 560);
    auto* splitter = editor->Find<QSplitter>("PictureSplitter");
    splitter->setSizes({260, 440});
    const QList<int> sizes = splitter->sizes();
    {
      TDialogAnswer answer(files->Path("folder/song.krv"));
      Action("SaveProjectAsAction")->trigger();  // fails (no such folder), yet the dialog keeps its folder
    }
    editor->Errors.clear();
    QVERIFY(MainWindow()->close());
    editor.reset();
    editor = std::make_unique<TEditor>(true);
    QCOMPARE(editor->Find<TTrackBar>("ZoomSlider")->value(), 4);
    QVERIFY(Action("TimeAsFramesAction")->isChecked());
    QVERIFY(editor->Find<TTimelineRuler>("TimelineRuler")->ShowsFrames());
    QVERIFY(editor->Find<QAbstractButton>("MixButton")->isChecked());
    QCOMPARE(editor->Find<QSplitter>("PictureSplitter")->sizes(), sizes);
    QCOMPARE(MainWindow()->size(), QSize(700, 560));
    TFileDialog probe(nullptr, QStringLiteral("SaveProjectDialog"), TFileDialog::TKind::Save, QStringLiteral("krv"), {});
    QCOMPARE(probe.Folder(), QString::fromStdString(files->Path("folder")));
    editor.reset();
    editor = std::make_unique<TEditor>();  // and the tests' editors start from the defaults again
    QCOMPARE(editor->Find<TTrackBar>("ZoomSlider")->value(), 0);
  }

  void theRecentProjectsAreListedNewestFirst() {
    OpenClipWithHotkey();
    for (const char* name : {"a.krv", "b.krv"}) {
      TDialogAnswer answer(files->Path(name));
      Action("SaveProjectAsAction")->trigger();
    }
    auto* recent = editor->Find<QMenu>("RecentMenu");
    auto texts = [&] {
      emit recent->aboutToShow();
      QStringList list;
      for (QAction* action : recent->actions())
        if (!action->isSeparator() && action->objectName().isEmpty()) list << action->text() + (action->isEnabled() ? "" : " (greyed)");
      return list;
    };
    const QString a = QString::fromStdString(files->Path("a.krv"));
    const QString b = QString::fromStdString(files->Path("b.krv"));
    QCOMPARE(texts(), (QStringList{b, a}));
    std::filesystem::remove(files->Path("a.krv"));
    QCOMPARE(texts(), (QStringList{b, a + " (greyed)"}));
    editor->Find<QAction>("RemoveMissingAction")->trigger();
    QCOMPARE(texts(), (QStringList{b}));
    Document().NewProject();
    recent->actions().front()->trigger();
    QCOMPARE(Document().FileName(), b.toStdString());
    QCOMPARE(editor->Errors, QStringList());
  }

  void theTitleShowsTheFileAndUnsavedWork() {
    QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("Korvane by Brastel 0.31"));
    OpenClipWithHotkey();
    QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("Korvane by Brastel 0.31*"));
    {
      TDialogAnswer answer(files->Path("song.krv"));
      Action("SaveProjectAsAction")->trigger();
    }
    QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("song.krv \u2014 Korvane by Brastel 0.31"));
    Type({3});
    QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("song.krv* \u2014 Korvane by Brastel 0.31"));
    Action("SaveProjectAction")->trigger();  // to the same file, no dialog
    QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("song.krv \u2014 Korvane by Brastel 0.31"));
    QCOMPARE(ReadBytes(files->Path("song.krv")), SavedBytes(Document()));
    Action("UndoAction")->trigger();
    QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("song.krv* \u2014 Korvane by Brastel 0.31"));
    // The Layers dialog's title names the frame it edits, and when it is at the clip's rate.
    QCOMPARE(LayersDialog()->windowTitle(), QStringLiteral("Layers at frame 3 \u00B7 00:00:00:03"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
    QCOMPARE(editor->Errors, QStringList());
  }

  void unsavedWorkIsAskedAboutBeforeItIsLetGo() {
    OpenClipWithHotkey();
    Type({5});
    QStringList asked;
    TAnswer reply = TAnswer::Cancel;
    SetQuestionAnswer([&](const QString& text, const std::vector<TAnswer>&) {
      asked << text;
      return reply;
    });
    const std::vector<uint8_t> work = SavedBytes(Document());
    // Cancel: the window stays and so does the work, for closing, New and Open alike.
    QVERIFY(!MainWindow()->close());
    Action("NewProjectAction")->trigger();
    {
      TDialogAnswer answer(files->Path("other.krv"));
      Action("OpenProjectAction")->trigger();
    }
    QCOMPARE(asked, QStringList(3, QStringLiteral("Save changes to Untitled?")));
    QCOMPARE(SavedBytes(Document()), work);
    QVERIFY(MainWindow()->isVisible());
    // Save into a file that cannot be written: the message, and the window stays.
    const std::string locked = files->Path("no-such-folder/locked.krv");
    reply = TAnswer::Save;
    {
      TDialogAnswer answer(locked);
      QVERIFY(!MainWindow()->close());
    }
    QCOMPARE(editor->Errors.size(), 1);
    QVERIFY(Document().Modified());
    // Save into a good file: saved, then closed.
    {
      TDialogAnswer answer(files->Path("kept.krv"));
      QVERIFY(MainWindow()->close());
    }
    QCOMPARE(ReadBytes(files->Path("kept.krv")), work);
  }

  // "Save" at the question, then Cancel in the file dialog: nothing is let go, for closing, New
  // and Open alike.
  void aSaveCancelledInItsFileDialogKeepsTheWork() {
    OpenClipWithHotkey();
    Type({5});
    SetQuestionAnswer([](const QString&, const std::vector<TAnswer>&) { return TAnswer::Save; });
    const std::vector<uint8_t> work = SavedBytes(Document());
    {
      TDialogAnswer cancel(std::nullopt);
      QVERIFY(!MainWindow()->close());
      Action("NewProjectAction")->trigger();
      Action("OpenProjectAction")->trigger();
    }
    QCOMPARE(SavedBytes(Document()), work);
    QVERIFY(Document().Modified());
    QVERIFY(MainWindow()->isVisible());
    QCOMPARE(editor->Errors, QStringList());
  }

  // Saved, the work needs no recovery: a copy left behind would offer an older state than the file.
  void savingRemovesTheRecoveryCopy() {
    TMainWindow::SetRecoveryDelay(0);
    OpenClipWithHotkey();
    Type({5});
    QTRY_VERIFY(MainWindow()->Recovery().Exists());
    {
      TDialogAnswer answer(files->Path("saved.krv"));
      Action("SaveProjectAction")->trigger();
    }
    QVERIFY(!Document().Modified());
    QVERIFY(!MainWindow()->Recovery().Exists());
    // An edit after the save makes a copy again; saving again removes it.
    Type({9});
    QTRY_VERIFY(MainWindow()->Recovery().Exists());
    Action("SaveProjectAction")->trigger();
    QVERIFY(!MainWindow()->Recovery().Exists());
    TMainWindow::SetRecoveryDelay(30000);
  }

  void newStartsAnEmptyProjectOnceTheWorkIsLetGo() {
    OpenClipWithHotkey();
    Type({5});
    SetQuestionAnswer([](const QString&, const std::vector<TAnswer>&) { return TAnswer::Discard; });
    QTest::keyClick(Slider(), Qt::Key_N, Qt::ControlModifier);
    QVERIFY(!Document().Modified());
    QVERIFY(!Document().CanUndo());
    QCOMPARE(Document().Project().Hotkeys.size(), size_t{0});
    QCOMPARE(Document().Project().FrameCount(), 0);
    QCOMPARE(editor->Find<QTableWidget>("HotkeyList")->rowCount(), 0);
    QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("Korvane by Brastel 0.31"));
  }

  // A file handed over on the command line: a project by its ending (after the question), else a clip.
  void aGivenFileOpensAsAProjectOrAClip() {
    OpenClipWithHotkey();
    Type({5});
    const std::string project = files->Path("Song.KRV");
    Document().SaveProject(project);
    Document().NewProject();
    Document().AddHotkey(Hotkey('z', "/nowhere/z.wav", 100));
    MainWindow()->OpenGivenFile(project);
    QCOMPARE(editor->Questions, QStringList{QStringLiteral("Save changes to Untitled?")});
    QCOMPARE(Document().FileName(), project);
    QCOMPARE(Document().Project().Frames[5][0].Key, 'A');
    const std::string clip = files->Clip("other.avi", 12);
    MainWindow()->OpenGivenFile(clip);
    QCOMPARE(Document().ClipPath(), clip);
    QCOMPARE(Document().Project().FrameCount(), 12);
    QCOMPARE(editor->Errors, QStringList());
  }

  // Drops: a clip on the window opens, a project opens, a sound on the hotkey list goes to the
  // New hotkey dialog.
  void filesDroppedOnTheWindowOpen() {
    auto drop = [&](const std::string& file, QWidget* over) {
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
      const QPointF at = over->mapTo(MainWindow(), over->rect().center());
      QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(MainWindow(), &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(MainWindow(), &dropped);
    };
    auto* picture = editor->Find<QWidget>("FramePicture")->parentWidget();
    const std::string clip = files->Clip("dropped.avi", 15);
    drop(clip, picture);
    QCOMPARE(Document().ClipPath(), clip);
    const std::string sound = files->Wav("drum.wav", 100);
    drop(sound, editor->Find<QWidget>("HotkeyList"));
    QVERIFY(NewHotkeyDialog()->isVisible());
    QCOMPARE(NewHotkeyDialog()->findChild<QLineEdit*>(QStringLiteral("WavPathBox"))->text(), QString::fromStdString(sound));
    Document().AddHotkey(Hotkey('a', sound, 100));
    const std::string project = files->Path("dropped.krv");
    Document().SaveProject(project);
    Document().NewProject();
    drop(project, picture);
    QCOMPARE(Document().FileName(), project);
    QCOMPARE(Document().Project().Hotkeys.size(), size_t{1});
    QCOMPARE(editor->Errors, QStringList());
  }

  void aPlayBoxOrAButtonInTheLayersDialogRemovesNothing() {
    OpenClipWithHotkey();
    Type({10});
    editor->Find<QToolButton>("EditFrameButton")->click();
    QVERIFY(Activate(LayersDialog()));
    auto* first = LayersDialog()->findChild<TLetterBox*>(QStringLiteral("Layer1Letter"));
    first->setFocus(Qt::MouseFocusReason);
    const std::vector<uint8_t> placed = SavedBytes(Document());
    QTest::mouseClick(LayersDialog()->findChild<QCheckBox*>(QStringLiteral("Layer3Play")), Qt::LeftButton);
    QCOMPARE(SavedBytes(Document()), placed);
    QVERIFY(Activate(LayersDialog()));
    first->setFocus(Qt::MouseFocusReason);
    SetDialogShownHook([](QDialog* dialog) { dialog->reject(); });  // the chooser: Cancel
    QTest::mouseClick(LayersDialog()->findChild<QToolButton*>(QStringLiteral("Layer1Special")), Qt::LeftButton);
    SetDialogShownHook({});
    LayersDialog()->findChild<QCheckBox*>(QStringLiteral("Layer2Play"))->setFocus(Qt::TabFocusReason);
    QCOMPARE(SavedBytes(Document()), placed);
    // A move from the first letter box to another still removes the first row's placement.
    QVERIFY(Activate(LayersDialog()));
    first->setFocus(Qt::MouseFocusReason);
    LayersDialog()->findChild<TLetterBox*>(QStringLiteral("Layer2Letter"))->setFocus(Qt::MouseFocusReason);
    QCOMPARE(Document().Project().Frames[10][0].Key, '\0');
    QCOMPARE(Action("UndoAction")->text(), QStringLiteral("Undo Remove placement"));
  }

  void clearTimelineAsksFirst() {
    OpenClipWithHotkey();
    Type({10, 20});
    editor->Find<QToolButton>("EditFrameButton")->click();
    const std::vector<uint8_t> placed = SavedBytes(Document());
    QStringList asked;
    TAnswer reply = TAnswer::Cancel;
    SetQuestionAnswer([&](const QString& text, const std::vector<TAnswer>& buttons) {
      asked << text;
      return std::find(buttons.begin(), buttons.end(), reply) != buttons.end() ? reply : TAnswer::Cancel;
    });
    auto* clear = LayersDialog()->findChild<QToolButton*>(QStringLiteral("ClearTimelineButton"));
    clear->click();
    QCOMPARE(asked, QStringList{QStringLiteral("Remove every placement from the timeline?")});
    QCOMPARE(SavedBytes(Document()), placed);
    reply = TAnswer::ClearTimeline;
    clear->click();
    QCOMPARE(Document().Project().Frames[20][0].Key, '\0');
    QCOMPARE(Action("UndoAction")->text(), QStringLiteral("Undo Clear timeline"));
    Action("UndoAction")->trigger();
    QCOMPARE(SavedBytes(Document()), placed);
  }

  // Edit, kill the editor with SIGKILL, start again, recover, and save: the bytes of the work.
  void workIsRecoveredAfterTheEditorWasKilled() {
    const std::string state = files->Path("state");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(state));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--recovery-child"), QString::fromStdString(files->Path("child"))});
    QVERIFY(child.waitForStarted());
    QByteArray output;
    QElapsedTimer waiting;  // a guard against a child that never gets ready, not a measure of speed
    waiting.start();
    while (!output.contains("ready") && child.state() == QProcess::Running && waiting.elapsed() < 120000) {
      child.waitForReadyRead(1000);
      output += child.readAllStandardOutput();
    }
    if (!output.contains("ready")) {
      child.kill();
      child.waitForFinished();
    }
    QVERIFY2(output.contains("ready"), output.constData());
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());

    editor.reset();
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    editor = std::make_unique<TEditor>();
    QStringList asked;
    SetQuestionAnswer([&](const QString& text, const std::vector<TAnswer>&) {
      asked << text;
      return TAnswer::Recover;
    });
    MainWindow()->OfferRecovery();
    ::unsetenv("XDG_STATE_HOME");
    // The recovered hotkey b names a sound that is not there: said after the recovery.
    QCOMPARE(asked.size(), 2);
    QVERIFY2(asked[0].startsWith(QStringLiteral("Recover unsaved work from ")), qPrintable(asked[0]));
    QCOMPARE(asked[1], QStringLiteral("1 sound cannot be found: b.wav"));
    QCOMPARE(editor->Errors, QStringList());
    QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("song.krv* \u2014 Korvane by Brastel 0.31"));
    Action("SaveProjectAction")->trigger();
    QCOMPARE(ReadBytes(files->Path("child/song.krv")), ReadBytes(files->Path("child/expected.krv")));
    // The copy went with the recovery; nothing is offered again.
    asked.clear();
    MainWindow()->OfferRecovery();
    QVERIFY(asked.isEmpty());
  }
};

KORVANE_UI_TEST(WorkKeptTest);

// The editor the recovery test kills: a saved project, then unsaved edits, a recovery copy, and the
// bytes the recovered work must save to. Prints "ready" and waits to be killed.
int RunRecoveryChild(const std::string& folder) {
  // Everything in the parent's folder: a killed process removes nothing of its own.
  std::filesystem::create_directories(folder);
  clips::TClipPlan plan;
  if (!clips::WriteClip(folder + "/clip.avi", plan).empty()) return 1;
  WriteBytes(folder + "/a.wav", ConstantWav(4410, 1000));
  TEditor editor;
  TMainWindow::SetRecoveryDelay(0);
  TDocument& document = MainWindow()->Document;
  MainWindow()->OpenClipFile(folder + "/clip.avi");
  document.AddHotkey(Hotkey('a', folder + "/a.wav", 4410));
  document.PlaceLetter(3, 'A');
  document.SaveProject(folder + "/song.krv");
  document.PlaceLetter(12, 'A');
  document.DeleteHotkey(0);
  document.AddHotkey(Hotkey('b', "/nowhere/b.wav", 44100));
  document.PlaceLetter(20, 'B');
  document.SaveCopy(folder + "/expected.krv");
  while (!MainWindow()->Recovery().Exists()) QTest::qWait(10);
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (;;) QTest::qWait(1000);
}

} // namespace korvane::test

#include "WorkKeptTest.moc"
