// Shared support of the form tests: registration of test classes, the forms under test, fixture files.
#pragma once

#include "TempDir.h"
#include "TestFiles.h"

#include "model/Project.h"
#include "ui/forms/EnvelopeChooser.h"
#include "ui/forms/LayersDialog.h"
#include "ui/forms/MainWindow.h"
#include "ui/forms/NewHotkeyDialog.h"
#include "ui/forms/SoundEditor.h"
#include "ui/shell/ErrorDisplay.h"

#include <QDir>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::test {

using TTestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<std::pair<const char*, TTestFactory>>& TestClasses();

template <class T>
struct TRegister {
  explicit TRegister(const char* name) {
    TestClasses().emplace_back(name, [] { return std::make_unique<T>(); });
  }
};
#define KORVANE_UI_TEST(Class) static ::korvane::test::TRegister<Class> register##Class(#Class)

// The editor as program start makes it, with the main window shown, and every message the error
// display would show collected in Errors. One per test.
class TEditor {
public:
  // Starts from the defaults, the settings of earlier tests cleared, unless keepSettings.
  // Settings cleared unless keepSettings; a window without kept settings opens at its smallest
  // size unless firstRunSize, so that the tests' layouts do not hang on the screen's size.
  explicit TEditor(bool keepSettings = false, bool firstRunSize = false);
  ~TEditor();
  QStringList Errors;
  // The questions asked (unsaved changes, clearing the timeline), answered as the editor acted
  // before it asked: Discard, and Clear timeline. A test that cares sets its own answer.
  QStringList Questions;
  std::unique_ptr<TMainWindow> Window;
  template <class T>
  T* Find(const char* name) const;
};

// The forms of the editor under test. There is one at a time; helpers outside the test classes
// (dialog answers, fixtures) reach its forms here rather than through the test object.
TMainWindow* MainWindow();
TNewHotkeyDialog* NewHotkeyDialog();
TLayersDialog* LayersDialog();
TSoundEditor* SoundEditor();
TEnvelopeChooser* EnvelopeChooser();

// Files of one test in a private folder.
class TFixtureFiles {
public:
  std::string Path(const std::string& name) const { return dir.Path(name); }
  // An MJPEG AVI clip of `frames` frames at num/den frames per second, each frame showing its number.
  std::string Clip(const std::string& name, int frames, int rateNum = 25, int rateDen = 1) const;
  // A PCM WAV of sampleFrames frames (16-bit stereo 44100 Hz unless told), every sample `value`.
  std::string Wav(const std::string& name, int32_t sampleFrames, int16_t value = 1000, int channels = 2,
                  int rate = 44100, int bits = 16) const;

private:
  TTempDir dir{"korvane-ui"};
};

// Base of the test classes that drive the editor: a fresh fixture folder and editor for every test
// function. A class that needs more in init() or cleanup() declares its own and calls these.
class TEditorTest : public QObject {
  Q_OBJECT
protected:
  std::unique_ptr<TFixtureFiles> files;
  std::unique_ptr<TEditor> editor;
protected slots:
  void init();
  void cleanup();
};

// Answers every file dialog with `path` (or Cancel when there is none) while it lives.
struct TDialogAnswer {
  explicit TDialogAnswer(std::optional<std::string> path);
  ~TDialogAnswer();
};

// Changes the editor's project as a project file could hold it, through the document's opening of a
// project's contents (the clip reopened, the history forgotten): for fixtures that the editing
// operations cannot make, such as a start cell without its run.
void SetProjectFixture(const std::function<void(TProject&)>& change);
// Deletes every hotkey through the document.
void ClearHotkeys();

// A hotkey record as the New hotkey dialog makes one.
THotkey Hotkey(char key, const std::string& file, int32_t length, int32_t hotSpot = 0);

// The timeline as it shows on the screen, at device pixels.
QImage TimelineImage();

// Makes window the active one, as a user's click on it would; false when it never became active.
bool Activate(QWidget* window);

} // namespace korvane::test

template <class T>
T* korvane::test::TEditor::Find(const char* name) const {
  return Window->findChild<T*>(QString::fromLatin1(name));
}
