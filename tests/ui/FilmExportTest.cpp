// ExportFilmFromEditor: the save dialog's offer, the film written behind the progress window with its note, and Cancel.
#include "UiTestSupport.h"

#include "audio/SoundCache.h"
#include "film/Film.h"
#include "model/Timeline.h"
#include "ui/forms/FilmExport.h"
#include "ui/shell/FileDialog.h"
#include "ui/shell/ProgressRunner.h"
#include "video/ClipSource.h"

#include <QProgressDialog>
#include <QTest>

#include <filesystem>

namespace korvane::test {

// Runs the film export on a generated clip and sound, with the save dialog answered by a function
// and the progress window reached through its start and end hooks. init makes a new fixture folder
// and parent window before each test; Snapshot writes its media into that folder, so it can only
// be called after init. One test lets the export finish and opens the film again, the other
// cancels at both windows and looks at what is left on disk. The sound cache is a plain member, so
// the tests share it.
class FilmExportTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TFixtureFiles> files;
  std::unique_ptr<QWidget> window;
  TSoundCache cache;

  // A project of 20 frames of a 29.97 frames a second clip, timed at 30, one sound at frame 2.
  TTrackSnapshot Snapshot() {
    TProject project;
    // 4410 samples are a tenth of a second at 44100 Hz, which is 3 frames at 30 frames a second,
    // so the sound placed at frame 2 ends well inside the 20 frames.
    project.Hotkeys.push_back(Hotkey('a', files->Wav("a.wav", 4410), 4410));
    project.SetFrameCount(20);
    PlaceHotkey(project, 2, 'A', "30");
    return TakeTrackSnapshot(project, "30", files->Clip("clip.avi", 20, 30000, 1001));
  }

private slots:
  void init() {
    files = std::make_unique<TFixtureFiles>();
    window = std::make_unique<QWidget>();
  }
  void cleanup() {
    // The answer and the hooks are set outside this object and capture locals of the test by
    // reference, so they are emptied here before anything can call them again.
    TFileDialog::SetTestAnswer({});
    SetProgressStartHook({});
    SetProgressEndHook({});
    window.reset();
    files.reset();
  }

  void offersTheFourContainersAndWritesTheFilmWithItsNote() {
    const TTrackSnapshot snapshot = Snapshot();
    const std::string film = files->Path("film.mkv");
    QStringList filters;
    QString suffix, name;
    TFileDialog::SetTestAnswer([&](TFileDialog& dialog) -> std::optional<QString> {
      name = dialog.Dialog().objectName();
      filters = dialog.Dialog().nameFilters();
      suffix = dialog.Dialog().defaultSuffix();
      return QString::fromStdString(film);
    });
    QString shown;
    // The label is read in the end hook because the progress window belongs to the export and
    // cannot be reached from here once the call returns.
    SetProgressEndHook([&](QWidget* dialog) { shown = static_cast<QProgressDialog*>(dialog)->labelText(); });
    QVERIFY(ExportFilmFromEditor(window.get(), snapshot, cache));
    QCOMPARE(name, QStringLiteral("ExportFilmDialog"));
    QCOMPARE(filters, QStringList({"Matroska video (*.mkv)", "MP4 video (*.mp4)", "AVI video (*.avi)",
                                   "QuickTime video (*.mov)"}));
    QCOMPARE(suffix, QStringLiteral("mkv"));
    QCOMPARE(shown, QStringLiteral("The clip runs at 29.97 frames per second; its pictures are timed at 30 to "
                                   "match the sound track."));
    TClipSource source;
    QCOMPARE(source.Open(film), 0);
    QCOMPARE(source.EndFrame(), 20);
    // 30 and not 29.97: the film takes the rate of the snapshot's timing, while its 20 pictures
    // stay 20.
    QCOMPARE(source.FrameRate(), 30.0);
  }

  void cancelInTheDialogOrTheProgressWindowWritesNothing() {
    const TTrackSnapshot snapshot = Snapshot();
    const std::string film = files->Path("film.mp4");
    // An older film under the chosen name shows whether a cancelled export touches the file it was
    // going to replace.
    WriteText(film, "old");
    TFileDialog::SetTestAnswer([](TFileDialog&) -> std::optional<QString> { return std::nullopt; });
    QVERIFY(!ExportFilmFromEditor(window.get(), snapshot, cache));
    TFileDialog::SetTestAnswer([&](TFileDialog&) -> std::optional<QString> { return QString::fromStdString(film); });
    SetProgressStartHook([](QWidget* dialog) { static_cast<QProgressDialog*>(dialog)->cancel(); });
    QVERIFY(!ExportFilmFromEditor(window.get(), snapshot, cache));
    QCOMPARE(ReadText(film), std::string("old"));
    // Counts names that begin with "film", so a partly written file left beside film.mp4 under a
    // similar name would make it 2.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(film).parent_path()))
      entries += entry.path().filename().string().rfind("film", 0) == 0;
    QCOMPARE(entries, 1);
  }
};

KORVANE_UI_TEST(FilmExportTest);

} // namespace korvane::test

#include "FilmExportTest.moc"
