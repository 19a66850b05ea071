// idle_bench: how much of a core the idle editor takes before any file dialog and for a span after each of them.
//
// The editor is made as program start makes it (CreateEditor, the window shown) with a clip, a
// hotkey and a saved project, so that every dialog has something to act on. Each file dialog is
// brought up by the user's own click (a button or a menu action) and runs its real modal loop;
// a timer waits until it has listed a folder of a few thousand files, has it visit a second such
// folder, and cancels it. The event loop then idles for the span (30 s) while the process's CPU
// time (every thread's, from getrusage) is read at both ends; a first span before any dialog is
// the baseline. Meanwhile a child process changes both folders, as a build would, so that a watch
// left on them costs what it would cost a user. The busiest threads of each span come from
// /proc/self/task; wakeups are the process's voluntary context switches.
//
// Run it as the editor runs, on an X display: xvfb-run -a build/idle_bench (or with
// QT_QPA_PLATFORM=offscreen). KORVANE_IDLE_BENCH_SECONDS (default 30) sets the span;
// KORVANE_IDLE_BENCH_ONLY keeps the dialogs whose name holds that text; KORVANE_IDLE_BENCH_CHURN=0
// leaves the listed folders still (a child process changes them by default). Settings, recent files and
// recovery copies go to a private folder, never the user's. Exits 1 when a dialog could not be
// driven.
#include "ClipMaker.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "WavBytes.h"

#include "model/Project.h"
#include "ui/forms/Editor.h"
#include "ui/forms/MainWindow.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/shell/Settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTableWidget>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvane;
namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

namespace {

constexpr double GoalPercent = 1.0;
constexpr int FilesPerEnding = 600;  // of each ending below, so that every dialog's filter shows as many
constexpr int SubFolders = 24;
const char* const Endings[] = {"avi", "krv", "wav", "mkv", "csv", "txt"};
constexpr auto GiveUpAfter = std::chrono::seconds(60);

double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }

int EnvInt(const char* name, int fallback, int lo, int hi) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::clamp(std::atoi(text), lo, hi);
}

// ---- CPU time of the process and of its threads

struct TCpuSample {
  TClock::time_point Wall;
  double Cpu = 0;               // user + system seconds of every thread, those ended included
  long Switches = 0;            // voluntary context switches: how often a thread went to sleep
  std::map<std::string, double> Threads;  // "tid name" -> user + system seconds
};

double Of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Fields 14 and 15 of /proc/self/task/<tid>/stat, after the name in parentheses (which may hold spaces).
std::map<std::string, double> ThreadTimes() {
  std::map<std::string, double> times;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 13; ++i) rest >> field;
    double user = 0, system = 0;
    rest >> user >> system;
    const std::string tid = task.path().filename().string();
    const std::string name = tid == std::to_string(getpid()) ? "main" : line.substr(open + 1, close - open - 1);
    times[tid + " " + name] = (user + system) / tick;
  }
  return times;
}

TCpuSample SampleCpu() {
  TCpuSample sample;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  sample.Wall = TClock::now();
  sample.Cpu = Of(usage.ru_utime) + Of(usage.ru_stime);
  sample.Switches = usage.ru_nvcsw;
  sample.Threads = ThreadTimes();
  return sample;
}

struct TIdleFigure {
  double Percent = 0;         // of one core
  double WakeupsPerSecond = 0;
  std::vector<std::pair<double, std::string>> Busiest;  // percent of a core, thread
  size_t ThreadCount = 0;
};

// Lets the event loop run with nothing to do for the span, as an editor left alone does.
TIdleFigure IdleFor(int seconds) {
  const TCpuSample start = SampleCpu();
  QEventLoop loop;
  QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
  loop.exec();
  const TCpuSample end = SampleCpu();
  const double wall = Seconds(end.Wall - start.Wall);
  TIdleFigure figure;
  figure.Percent = 100 * (end.Cpu - start.Cpu) / wall;
  figure.WakeupsPerSecond = static_cast<double>(end.Switches - start.Switches) / wall;
  figure.ThreadCount = end.Threads.size();
  for (const auto& [thread, cpu] : end.Threads) {
    const auto before = start.Threads.find(thread);
    const double used = 100 * (cpu - (before == start.Threads.end() ? 0 : before->second)) / wall;
    if (used >= 0.05) figure.Busiest.emplace_back(used, thread);
  }
  std::sort(figure.Busiest.rbegin(), figure.Busiest.rend());
  if (figure.Busiest.size() > 3) figure.Busiest.resize(3);
  return figure;
}

// ---- The folders the dialogs list

// Empty files of every ending the dialogs filter for, and folders, in root and in root/more.
void FillFolder(const fs::path& folder) {
  fs::create_directories(folder);
  for (const char* ending : Endings)
    for (int i = 0; i < FilesPerEnding; ++i) std::ofstream(folder / ("take " + std::to_string(i) + "." + ending));
  for (int i = 0; i < SubFolders; ++i) fs::create_directories(folder / ("scene " + std::to_string(i)));
}

// A build's worth of changes in both folders, ten a second each, from a child process (whose time
// is not the editor's), so that a folder still watched after its dialog shows in the figures.
// Started before Qt makes any thread; it ends with the run.
pid_t StartChurn(const fs::path& root) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child != 0) return child;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::string names[] = {(root / "build.o").string(), (root / "more" / "build.o").string()};
  for (unsigned n = 0; getppid() == parent; ++n) {
    for (const std::string& name : names) {
      if (n % 2 == 0) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::close(fd);
      } else {
        ::unlink(name.c_str());
      }
    }
    const timespec pause{0, 100'000'000};
    nanosleep(&pause, nullptr);
  }
  _exit(0);
}

// The fewest rows any dialog's filter shows of such a folder: one ending's files and the folders.
constexpr int ListedRows = FilesPerEnding + SubFolders;

// ---- Driving one file dialog as a user would

template <class T>
T& Child(QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  if (!child) throw std::runtime_error(std::string("no control named ") + name);
  return *child;
}

QFileDialog* ShownFileDialog() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QFileDialog*>(window); box && box->isVisible()) return box;
  return nullptr;
}

// Whether the dialog's list holds the rows of the folder it shows (the model fills it from a
// thread of its own, in batches).
bool Listed(QFileDialog& box) {
  auto* model = box.findChild<QFileSystemModel*>();
  if (!model) return false;
  return model->rowCount(model->index(box.directory().absolutePath())) >= ListedRows;
}

// The button of a modal dialog that brings up a file dialog: "..." of the Edit hotkey dialog, or
// "Locate..." of the question about missing sounds.
QAbstractButton* ButtonToFileDialog(QWidget& modal) {
  if (auto* browse = modal.findChild<QAbstractButton*>(QStringLiteral("BrowseWavButton"))) return browse;
  for (QAbstractButton* button : modal.findChildren<QAbstractButton*>())
    if (button->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Locate"))) return button;
  return nullptr;
}

// Watches for the file dialog the next click brings up: once it has listed its folder, sends it
// to `second`, and once that is listed too, cancels it. A modal dialog in front of it (the Edit
// hotkey dialog, a question) has its button to the file dialog pressed first and is cancelled
// after. Polls on a timer, as the dialog's modal loop runs inside the click.
class TDialogDriver {
public:
  explicit TDialogDriver(fs::path second) : Second(std::move(second)) {
    Poll.setInterval(20);
    QObject::connect(&Poll, &QTimer::timeout, [this] { Step(); });
    Poll.start();
    Started = TClock::now();
  }
  bool Finished() const { return Stage == TStage::Done; }
  bool GaveUp = false;  // the dialog did not list its folders in time (or never came up)
  double ListedAfter = 0;  // seconds from the click to the first folder listed

private:
  enum class TStage { Waiting, First, Second, Done };
  void Step() {
    QFileDialog* box = ShownFileDialog();
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog that never lists its folder is closed all the same, and the use counts as failed.
    if (Stage != TStage::Done && TClock::now() - Started > GiveUpAfter) {
      GaveUp = true;
      Stage = TStage::Done;
      if (box) QTimer::singleShot(0, box, &QDialog::reject);
      return;
    }
    if (Stage == TStage::Waiting && !box && !Browsed && modal && !qobject_cast<QFileDialog*>(modal)) {
      if (QAbstractButton* button = ButtonToFileDialog(*modal)) {
        Browsed = true;
        QTimer::singleShot(0, button, &QAbstractButton::click);
        return;
      }
    }
    if (Stage == TStage::Done) {
      if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && !box) QTimer::singleShot(0, dialog, &QDialog::reject);
      return;
    }
    if (!box) return;
    if (Stage == TStage::Waiting) Stage = TStage::First;
    if (!Listed(*box)) return;
    if (Stage == TStage::First) {
      ListedAfter = Seconds(TClock::now() - Started);
      Stage = TStage::Second;
      box->setDirectory(QString::fromStdString(Second.string()));
      return;
    }
    Stage = TStage::Done;
    QTimer::singleShot(0, box, &QDialog::reject);
  }

  const fs::path Second;
  QTimer Poll;
  TStage Stage = TStage::Waiting;
  bool Browsed = false;
  TClock::time_point Started;
};

// One file dialog of the editor: what the user clicks to bring it up, and what closes what that opened.
struct TDialogUse {
  const char* Name;
  std::function<void(TMainWindow&)> Open;
  std::function<void(TMainWindow&)> After = [](TMainWindow&) {};
};

void Trigger(TMainWindow& window, const char* action) { Child<QAction>(window, action).trigger(); }
void Click(QObject& parent, const char* button) { Child<QAbstractButton>(parent, button).click(); }

std::vector<TDialogUse> DialogUses(const fs::path& root) {
  return {
      {"open clip (\"...\" of the clip)", [](TMainWindow& w) { Click(w, "BrowseClipButton"); }},
      {"open project (File > Open)", [](TMainWindow& w) { Trigger(w, "OpenProjectAction"); }},
      {"save project (File > Save as)", [](TMainWindow& w) { Trigger(w, "SaveProjectAsAction"); }},
      {"open hotkey set (hotkeys' Open)", [](TMainWindow& w) { Click(w, "OpenHotkeysButton"); }},
      {"save hotkey set (hotkeys' Save)", [](TMainWindow& w) { Click(w, "SaveHotkeysButton"); }},
      {"sound of New hotkey (+, then ...)",
       [](TMainWindow& w) {
         Click(w, "AddHotkeyButton");
         Click(Child<QDialog>(w, "NewHotkeyDialog"), "BrowseWavButton");
       },
       [](TMainWindow& w) { Click(Child<QDialog>(w, "NewHotkeyDialog"), "CloseButton"); }},
      {"sound of Edit hotkey (F2, then ...)",
       [](TMainWindow& w) {
         Child<QTableWidget>(w, "HotkeyList").selectRow(0);
         Trigger(w, "EditHotkeyAction");
       }},
      {"export WAV (Export > Wav)", [](TMainWindow& w) { Trigger(w, "ExportWavAction"); }},
      {"export video (Export > Video with sound)", [](TMainWindow& w) { Trigger(w, "ExportFilmAction"); }},
      {"export stems (Export > Stems)", [](TMainWindow& w) { Trigger(w, "ExportStemsAction"); }},
      {"export markers (File > Export markers)", [](TMainWindow& w) { Trigger(w, "ExportMarkersAction"); }},
      // Last: a project whose sound is gone, dropped on the window, asks to locate it; the usual
      // project comes back after.
      {"locate a missing sound (Locate...)",
       [root](TMainWindow& w) { w.OpenGivenFile((root / "missing.krv").string()); },
       [root](TMainWindow& w) { w.OpenGivenFile((root / "scene.krv").string()); }},
  };
}

// Clicks, lets the driver list and cancel the dialog, and waits until every dialog the click
// opened is gone. Throws when no file dialog came up.
double UseDialog(TMainWindow& window, const TDialogUse& use, const fs::path& second) {
  TDialogDriver driver(second);
  use.Open(window);
  const auto deadline = TClock::now() + 2 * GiveUpAfter;
  while ((!driver.Finished() || QApplication::activeModalWidget()) && TClock::now() < deadline)
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  if (!driver.Finished() || driver.GaveUp)
    throw std::runtime_error(std::string("no file dialog listed its folder: ") + use.Name);
  use.After(window);
  QApplication::processEvents();
  return driver.ListedAfter;
}

// ---- The run

// Settings, state and the runtime folder in the run's own folder, before Qt reads any of them.
void KeepToFolder(const test::TTempDir& folder) {
  for (const char* name : {"config", "state", "runtime"}) fs::create_directories(folder.Path(name));
  ::chmod(folder.Path("runtime").c_str(), 0700);
  setenv("XDG_CONFIG_HOME", folder.Path("config").c_str(), 1);
  setenv("XDG_STATE_HOME", folder.Path("state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", folder.Path("runtime").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// A clip, a hotkey of a sound and the project saved, so that every dialog has its usual company.
void PrepareProject(TMainWindow& window, const fs::path& root) {
  clips::TClipPlan plan;
  plan.Width = 320;
  plan.Height = 240;
  plan.Frames = 250;
  const std::string clip = (root / "scene.avi").string();
  const std::string failure = clips::WriteClip(clip, plan);
  if (!failure.empty()) throw std::runtime_error("cannot write the clip: " + failure);
  const std::string sound = (root / "door.wav").string();
  test::WriteBytes(sound, test::PcmWav(std::vector<int16_t>(2 * 22050, 800)));
  window.OpenGivenFile(clip);
  THotkey hotkey;
  hotkey.Key = 'D';
  hotkey.Name = "door";
  hotkey.FileName = sound;
  hotkey.Length = 22050;
  window.Document.AddHotkey(hotkey);
  window.Document.AddMarker(100);
  // The same project with its sound gone, for the dialog that locates it.
  const std::string gone = (root / "gone.wav").string();
  fs::copy_file(sound, gone);
  hotkey.Key = 'G';
  hotkey.FileName = gone;
  window.Document.AddHotkey(hotkey);
  window.Document.SaveProject((root / "missing.krv").string());
  fs::remove(gone);
  window.Document.DeleteHotkey(1);
  window.Document.SaveProject((root / "scene.krv").string());
}

void Print(const char* name, const TIdleFigure& figure, double baseline, double listedAfter) {
  std::printf("%-42s %6.2f %%  %6.1f x  %7.1f /s  %3zu", name, figure.Percent,
              baseline > 0 ? figure.Percent / baseline : 0.0, figure.WakeupsPerSecond, figure.ThreadCount);
  if (listedAfter > 0) std::printf("  %5.2f s", listedAfter);
  std::printf("  %s", figure.Percent < GoalPercent ? "ok" : "OVER");
  for (const auto& [percent, thread] : figure.Busiest) std::printf("  [%s %.2f %%]", thread.c_str(), percent);
  std::printf("\n");
  std::fflush(stdout);
}

int Run(int argc, char** argv) {
  const test::TTempDir folder("korvane-idle-bench");
  KeepToFolder(folder);
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    throw std::runtime_error("no display: run it as xvfb-run -a idle_bench, or with QT_QPA_PLATFORM=offscreen");
  const int seconds = EnvInt("KORVANE_IDLE_BENCH_SECONDS", 30, 1, 3600);
  const char* only = std::getenv("KORVANE_IDLE_BENCH_ONLY");
  const fs::path root = folder.Path("takes");
  FillFolder(root);
  FillFolder(root / "more");
  const bool churn = EnvInt("KORVANE_IDLE_BENCH_CHURN", 1, 0, 1) == 1;
  const pid_t churner = churn ? StartChurn(root) : 0;
  struct TStopChurn {
    pid_t Child;
    ~TStopChurn() {
      if (Child <= 0) return;
      kill(Child, SIGKILL);
      waitpid(Child, nullptr, 0);
    }
  } stopChurn{churner};

  TKorvaneApplication app(argc, argv);
  {
    // Every dialog opens in the folder of many files, as it would in the folder last used.
    const auto settings = EditorSettings();
    for (const char* name : {"OpenClipDialog", "SaveProjectDialog", "OpenProjectDialog", "ExportWavDialog",
                             "OpenSoundDialog", "EditSoundDialog", "ExportFilmDialog", "ExportStemsDialog",
                             "ExportMarkersDialog", "LocateSoundDialog"})
      settings->setValue(QStringLiteral("dialogs/%1/folder").arg(QString::fromLatin1(name)),
                         QString::fromStdString(root.string()));
  }
  const std::unique_ptr<TMainWindow> window = CreateEditor();
  window->show();
  RunGuarded([&] { PrepareProject(*window, root); });
  QApplication::processEvents();

  std::printf("idle_bench: platform %s, %d s idle per figure, folders of %d files and %d folders%s\n",
              qPrintable(QApplication::platformName()), seconds,
              FilesPerEnding * static_cast<int>(std::size(Endings)), SubFolders,
              churn ? ", both changing 10 times a second" : "");
  std::printf("%-42s %8s  %6s  %9s  %3s  %7s\n", "after", "CPU", "/ base", "wakeups", "thr", "listed");
  const TIdleFigure baseline = IdleFor(seconds);
  Print("nothing yet (baseline)", baseline, baseline.Percent, 0);
  int failed = 0;
  for (const TDialogUse& use : DialogUses(root)) {
    if (only && std::string(use.Name).find(only) == std::string::npos) continue;
    try {
      const double listedAfter = UseDialog(*window, use, root / "more");
      Print(use.Name, IdleFor(seconds), baseline.Percent, listedAfter);
    } catch (const std::exception& e) {
      std::printf("%-42s failed: %s\n", use.Name, e.what());
      ++failed;
    }
  }
  if (!only || std::string("playback").find(only) != std::string::npos) {
    // Not a file dialog: two seconds of playback, so that a refresh timer or a worker left going
    // after Stop shows as well.
    Click(*window, "PlayPauseButton");
    if (!window->Playing()) throw std::runtime_error("Play did not start playback");
    QEventLoop playing;
    QTimer::singleShot(std::chrono::seconds(2), &playing, &QEventLoop::quit);
    playing.exec();
    Click(*window, "PlayPauseButton");
    Print("playback (Play, 2 s, Stop)", IdleFor(seconds), baseline.Percent, 0);
  }
  std::printf("goal: under %.0f %% of a core in every span; CPU is every thread's user + system time over the span\n",
              GoalPercent);
  return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "idle_bench: %s\n", e.what());
    return 1;
  }
}
