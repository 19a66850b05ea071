// TMainWindow: what the editor remembers between runs (window, splitters, zoom, playback mode) and
// the recent projects of File > "Open recent".
#include "ui/forms/MainWindow.h"

#include "ui/shell/ErrorDisplay.h"
#include "ui/shell/Settings.h"
#include "ui/widgets/TrackBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>
#include <QSplitter>

namespace korvane {

namespace {

// Copies window and playback state between the widgets and the settings store under matching keys,
// with fallbacks so that a first run with an empty store works. RestoreSettings uses the widgets
// and actions directly, so they must be built before it runs. The recent projects follow another
// path: changes to that list are stored at once and the menu is rebuilt from it, so SaveSettings
// leaves it out.
constexpr int RecentCount = 8;
// Each name serves both to find the widget and to form its key, such as "window/PictureSplitter".
// Renaming a splitter in one place loses its saved position.
const char* const SplitterNames[] = {"PictureSplitter", "HotkeySplitter", "TransportSplitter", "TimelineSplitter"};

} // namespace

void TMainWindow::RestoreSettings() {
  const auto settings = EditorSettings();
  // A stored geometry that Qt rejects is treated like a missing one.
  if (!settings->contains(QStringLiteral("window/geometry")) ||
      !restoreGeometry(settings->value(QStringLiteral("window/geometry")).toByteArray()))
    PlaceFirstTime();
  for (const char* name : SplitterNames) {
    const QString key = QStringLiteral("window/") + QString::fromLatin1(name);
    if (auto* splitter = findChild<QSplitter*>(QString::fromLatin1(name)); splitter && settings->contains(key))
      splitter->restoreState(settings->value(key).toByteArray());
  }
  TimeAsFramesAction->setChecked(settings->value(QStringLiteral("view/timeAsFrames"), false).toBool());
  const int zoom = settings->value(QStringLiteral("view/zoom"), ZoomSlider->value()).toInt();
  // The stored number is clamped because the slider's range may differ from the one it was saved
  // under.
  ZoomSlider->setValue(std::clamp(zoom, ZoomSlider->minimum(), ZoomSlider->maximum()));
  // The default of -1 matches no button, so the mode already checked stays. SaveSettings stores
  // the same -1 when no button is checked.
  if (QAbstractButton* mode = PlaybackModeGroup->button(settings->value(QStringLiteral("playback/mode"), -1).toInt()))
    mode->setChecked(true);
  RecentProjects = settings->value(QStringLiteral("recent/projects")).toStringList();
  ScrubSoundAction->setChecked(settings->value(QStringLiteral("playback/scrubSound"), true).toBool());
  SoundOffsetMs = std::clamp(settings->value(QStringLiteral("playback/soundOffsetMs"), 0).toInt(), -MaxSoundOffsetMs,
                             MaxSoundOffsetMs);
  // Comes after RecentProjects is loaded, since the menu is built from that list.
  ShowRecentProjects();
}

// The first run opens at about four fifths of the screen's free area, centred: room for the picture
// and the timeline, never below the window's smallest size.
void TMainWindow::PlaceFirstTime() {
  const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!where) return;
  const QRect free = where->availableGeometry();
  // A free area of 1920 by 1040 gives 1536 by 832; expandedTo then raises either side that is
  // below the minimum.
  const QSize size = QSize(free.width() * 4 / 5, free.height() * 4 / 5).expandedTo(minimumSize());
  resize(size);
  // The free area need not start at 0,0, so the position is taken from its centre: for that
  // example at the origin, 959,519 less 768,416 gives 191,103.
  move(free.center() - QPoint(size.width() / 2, size.height() / 2));
}

void TMainWindow::SaveSettings() const {
  const auto settings = EditorSettings();
  settings->setValue(QStringLiteral("window/geometry"), saveGeometry());
  for (const char* name : SplitterNames)
    if (const auto* splitter = findChild<QSplitter*>(QString::fromLatin1(name)))
      settings->setValue(QStringLiteral("window/") + QString::fromLatin1(name), splitter->saveState());
  settings->setValue(QStringLiteral("view/zoom"), ZoomSlider->value());
  settings->setValue(QStringLiteral("view/timeAsFrames"), TimeAsFramesAction->isChecked());
  // Button ids are what is stored, so changing them changes the meaning of saved settings.
  settings->setValue(QStringLiteral("playback/mode"), PlaybackModeGroup->checkedId());
  settings->setValue(QStringLiteral("playback/scrubSound"), ScrubSoundAction->isChecked());
  settings->setValue(QStringLiteral("playback/soundOffsetMs"), SoundOffsetMs);
}

void TMainWindow::RememberRecentProject(const std::string& fileName) {
  // Made absolute so that one file reached by a relative and by a full path gives the same entry.
  const QString path = QFileInfo(QString::fromStdString(fileName)).absoluteFilePath();
  // Removing before prepending moves a reopened project to the top instead of listing it twice. A
  // ninth project pushes the oldest out.
  RecentProjects.removeAll(path);
  RecentProjects.prepend(path);
  while (RecentProjects.size() > RecentCount) RecentProjects.removeLast();
  EditorSettings()->setValue(QStringLiteral("recent/projects"), RecentProjects);
  ShowRecentProjects();
}

// Newest first; a file gone from the disk is shown greyed, and "Remove missing files" drops them.
void TMainWindow::ShowRecentProjects() {
  // Clearing deletes the menu's own actions and their connections with them, so rebuilding does
  // not pile up handlers.
  RecentMenu->clear();
  bool missing = false;
  for (const QString& path : RecentProjects) {
    QAction* open = RecentMenu->addAction(path);
    const bool exists = QFileInfo(path).isFile();
    open->setEnabled(exists);
    missing = missing || !exists;
    // The path is captured by value, because the list may be reordered or shortened before the
    // item is clicked.
    connect(open, &QAction::triggered, this, Guarded([this, path] {
              if (!ConfirmDiscardChanges()) return;
              OpenProjectFile(path.toStdString());
            }));
  }
  RecentMenu->addSeparator();
  QAction* remove = RecentMenu->addAction(QStringLiteral("Remove missing files"));
  remove->setObjectName(QStringLiteral("RemoveMissingAction"));
  remove->setEnabled(missing);
  connect(remove, &QAction::triggered, this, [this] {
    // The disk is checked again at the click, so the files dropped are those missing now, not
    // those greyed when the menu was built.
    RecentProjects.removeIf([](const QString& path) { return !QFileInfo(path).isFile(); });
    EditorSettings()->setValue(QStringLiteral("recent/projects"), RecentProjects);
    ShowRecentProjects();
  });
  RecentMenu->setEnabled(!RecentProjects.isEmpty());
}

} // namespace korvane
