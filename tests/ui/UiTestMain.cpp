// main() of ui_tests: runs the test class named by the first argument (all of them without one).
#include "UiTestSupport.h"

#include "ui/shell/ErrorDisplay.h"

#include <QFile>
#include <QTemporaryFile>
#include <QMenu>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace korvane::test {
int RunRecoveryChild(const std::string& folder);
}

namespace {

// The test functions (and rows of data) a class went through, from Qt Test's TAP log of its run:
// every result but those of initTestCase and cleanupTestCase, and but skipped ones. A class can run
// none and still pass: its functions declared where Qt Test does not look for them (public slots),
// or skipped as a whole.
int TestsRun(const QString& tapLog) {
  QFile file(tapLog);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
  int run = 0;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    if (!line.startsWith("ok ") && !line.startsWith("not ok ")) continue;
    const QByteArray what = line.mid(line.indexOf(" - ") + 3);
    if (what.startsWith("initTestCase(") || what.startsWith("cleanupTestCase(") || what.contains("# SKIP")) continue;
    ++run;
  }
  return run;
}

} // namespace

// A run that tests nothing fails, as a run with a failed test does: a class name CTest passes that
// names no class, or a class that runs no test, must not pass for a green one.
int main(int argc, char** argv) {
  korvane::TKorvaneApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--recovery-child") == 0) return korvane::test::RunRecoveryChild(argv[2]);
  const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
  const char* slash = std::strrchr(argv[0], '/');
  const char* program = slash ? slash + 1 : argv[0];
  int failed = 0;
  int classes = 0;
  for (const auto& [name, make] : korvane::test::TestClasses()) {
    if (only && std::strcmp(only, name) != 0) continue;
    ++classes;
    QTemporaryFile tapLog;
    if (!tapLog.open()) {
      std::fprintf(stderr, "%s: cannot make a file for the log of %s\n", program, name);
      return 1;
    }
    auto object = make();
    failed += QTest::qExec(object.get(), {QString::fromLocal8Bit(argv[0]), QStringLiteral("-o"), QStringLiteral("-,txt"),
                                          QStringLiteral("-o"), tapLog.fileName() + QStringLiteral(",tap")});
    if (TestsRun(tapLog.fileName()) == 0) {
      std::fprintf(stderr, "%s: %s ran no test\n", program, name);
      ++failed;
    }
  }
  if (classes == 0) {
    std::fprintf(stderr, "%s: no test class is named %s\n", program, only ? only : "(none registered)");
    return 1;
  }
  return failed == 0 ? 0 : 1;
}

// ---- shared support ----
#include "ClipMaker.h"
#include "WavBytes.h"
#include "ui/forms/Editor.h"
#include "model/Errors.h"
#include "model/ProjectFile.h"
#include "ui/shell/FileDialog.h"
#include "ui/shell/PopupMenu.h"
#include "ui/shell/Question.h"
#include "ui/shell/Settings.h"

#include <algorithm>

#include <QTest>

#include <stdexcept>

namespace korvane::test {

std::vector<std::pair<const char*, TTestFactory>>& TestClasses() {
  static std::vector<std::pair<const char*, TTestFactory>> classes;
  return classes;
}

namespace {
TEditor* EditorUnderTest = nullptr;
} // namespace

TEditor::TEditor(bool keepSettings, bool firstRunSize) {
  if (!keepSettings) EditorSettings()->clear();
  SetErrorDisplay([this](const QString& message) { Errors << message; });
  SetQuestionAnswer([this](const QString& text, const std::vector<TAnswer>& buttons) {
    Questions << text;
    for (TAnswer answer : {TAnswer::Discard, TAnswer::ClearTimeline})
      if (std::find(buttons.begin(), buttons.end(), answer) != buttons.end()) return answer;
    return TAnswer::Cancel;
  });
  // A context menu's first item, as a user would mostly take it; a test may choose another.
  SetPopupMenuAnswer([](QMenu& menu) { return menu.actions().value(0); });
  Window = CreateEditor();
  EditorUnderTest = this;
  if (!keepSettings && !firstRunSize) Window->resize(Window->minimumSize());
  Window->show();
  // Wait until the main window is active, so that no late activation takes a dialog's focus away.
  if (!QTest::qWaitForWindowActive(Window.get())) throw std::runtime_error("the main window never became active");
}

TEditor::~TEditor() {
  EditorUnderTest = nullptr;
  Window.reset();
  SetQuestionAnswer({});
  SetPopupMenuAnswer({});
  SetErrorDisplay({});
}

void SetProjectFixture(const std::function<void(TProject&)>& change) {
  TDocument& document = MainWindow()->Document;
  TProject project;
  project.Hotkeys = document.Project().Hotkeys;
  project.Frames = document.Project().Frames;
  change(project);
  TProjectFileContents contents;
  contents.Hotkeys = std::move(project.Hotkeys);
  contents.Frames = std::move(project.Frames);
  contents.AviPath = document.ClipPath();
  try {
    document.OpenProjectContents(std::move(contents), document.FileName());
  } catch (const TUserError&) {
    if (!document.ClipPath().empty()) throw;  // without a clip there is none to open
  }
}

void ClearHotkeys() {
  TDocument& document = MainWindow()->Document;
  while (!document.Project().Hotkeys.empty()) document.DeleteHotkey(0);
}

TMainWindow* MainWindow() { return EditorUnderTest ? EditorUnderTest->Window.get() : nullptr; }
TNewHotkeyDialog* NewHotkeyDialog() { return &MainWindow()->NewHotkeyDialog(); }
TLayersDialog* LayersDialog() { return &MainWindow()->LayersDialog(); }
TSoundEditor* SoundEditor() { return &MainWindow()->SoundEditor(); }
TEnvelopeChooser* EnvelopeChooser() { return &MainWindow()->EnvelopeChooser(); }

std::string TFixtureFiles::Clip(const std::string& name, int frames, int rateNum, int rateDen) const {
  clips::TClipPlan plan;
  plan.Frames = frames;
  plan.RateNum = rateNum;
  plan.RateDen = rateDen;
  const std::string path = Path(name);
  const std::string problem = clips::WriteClip(path, plan);
  if (!problem.empty()) throw std::runtime_error("cannot write the fixture clip: " + problem);
  return path;
}

std::string TFixtureFiles::Wav(const std::string& name, int32_t sampleFrames, int16_t value, int channels, int rate,
                              int bits) const {
  const std::string path = Path(name);
  WriteBytes(path, ConstantWav(static_cast<size_t>(sampleFrames), value, static_cast<uint16_t>(channels),
                               static_cast<uint32_t>(rate), static_cast<uint16_t>(bits)));
  return path;
}

void TEditorTest::init() {
  files = std::make_unique<TFixtureFiles>();
  editor = std::make_unique<TEditor>();
}

void TEditorTest::cleanup() {
  editor.reset();
  files.reset();
}

TDialogAnswer::TDialogAnswer(std::optional<std::string> path) {
  TFileDialog::SetTestAnswer([path](TFileDialog&) -> std::optional<QString> {
    if (!path) return std::nullopt;
    return QString::fromStdString(*path);
  });
}

TDialogAnswer::~TDialogAnswer() { TFileDialog::SetTestAnswer({}); }

THotkey Hotkey(char key, const std::string& file, int32_t length, int32_t hotSpot) {
  THotkey h;
  h.Key = key;
  h.Name = file.substr(file.rfind('/') + 1);
  h.FileName = file;
  h.HotSpot = hotSpot;
  h.Length = length;
  return h;
}

QImage TimelineImage() {
  auto* timeline = MainWindow()->findChild<QWidget*>(QStringLiteral("TimelinePicture"));
  return timeline->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool Activate(QWidget* window) {
  window->activateWindow();
  QApplication::setActiveWindow(window);
  return QTest::qWaitForWindowActive(window) && QApplication::activeWindow() == window;
}

} // namespace korvane::test
