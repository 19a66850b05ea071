// The editor's file dialogs: nothing read from the files they list, no completion list left behind.
#include "UiTestSupport.h"

#include "ui/shell/FileDialog.h"

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <future>
#include <thread>

#include <sys/stat.h>

namespace korvane::test {

class FileDialogTest : public TEditorTest {
  Q_OBJECT

private slots:
  // A file whose reading blocks (a FIFO, the kernel's message log) is shown by its name: the
  // provider of icons and types answers at once, from a thread of its own as Qt asks it.
  void specialFilesAreListedByNameWithoutBeingRead() {
    const std::string fifo = files->Path("pipe");
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<QString> paths{QString::fromStdString(fifo)};
    if (QFileInfo::exists(QStringLiteral("/proc/kmsg"))) paths.push_back(QStringLiteral("/proc/kmsg"));
    for (const QString& path : paths) {
      auto answered = std::make_shared<std::promise<QString>>();
      std::future<QString> type = answered->get_future();
      // Detached: were it to block in a read, the test fails instead of hanging with it.
      std::thread([answered, path] {
        QAbstractFileIconProvider& provider = TFileDialog::IconProvider();
        provider.icon(QFileInfo(path));
        answered->set_value(provider.type(QFileInfo(path)));
      }).detach();
      QVERIFY2(type.wait_for(std::chrono::seconds(20)) == std::future_status::ready, qPrintable(path));
      QCOMPARE(type.get(), path.endsWith(QStringLiteral("kmsg")) ? QStringLiteral("File") : QStringLiteral("Special file"));
    }
    TFileDialog dialog(MainWindow(), QStringLiteral("Probe"), TFileDialog::TKind::Open, QStringLiteral("krv"), {});
    QCOMPARE(dialog.Dialog().iconProvider(), &TFileDialog::IconProvider());
  }

  // A completion list still up when the dialog is accepted (a typed name that exists) goes with it.
  void theCompletionListGoesWithTheDialog() {
    TFileDialog dialog(MainWindow(), QStringLiteral("Probe"), TFileDialog::TKind::Open, QStringLiteral("krv"), {});
    QPointer<QWidget> popup;
    bool popupShown = false;
    QTimer::singleShot(0, [&] {
      const bool visible = QTest::qWaitFor([&] { return dialog.Dialog().isVisible(); });
      auto* name = dialog.Dialog().findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QCompleter* completer = name->completer();
      name->setText(QStringLiteral("song.krv"));  // a dialog accepts only with a name in its box
      // Shown as a typed name would show it; the file system model fills it at its own pace.
      popup = completer->popup();
      popup->show();
      popupShown = visible && popup->isVisible();
      // Queued, so that it reaches the dialog inside its own modal loop.
      QMetaObject::invokeMethod(&dialog.Dialog(), "accept", Qt::QueuedConnection);
    });
    dialog.Execute();
    QVERIFY(popupShown);
    QVERIFY(!popup || !popup->isVisible());
  }

  // No file dialog stays once it has been answered, nor is one made before it is needed: a file
  // dialog watches the folder it shows, and changes there would cost the window's thread time.
  void fileDialogsLiveOnlyWhileTheyAreOpen() {
    QVERIFY(MainWindow()->findChildren<QFileDialog*>().isEmpty());
    TFileDialog dialog(MainWindow(), QStringLiteral("Probe"), TFileDialog::TKind::Open, QStringLiteral("krv"), {});
    QVERIFY(MainWindow()->findChildren<QFileDialog*>().isEmpty());
    bool shown = false;
    QTimer::singleShot(0, [&] {
      shown = QTest::qWaitFor([&] { return dialog.Dialog().isVisible(); });
      QMetaObject::invokeMethod(&dialog.Dialog(), "reject", Qt::QueuedConnection);
    });
    QVERIFY(!dialog.Execute());
    QVERIFY(shown);
    QVERIFY(MainWindow()->findChildren<QFileDialog*>().isEmpty());
  }
};

KORVANE_UI_TEST(FileDialogTest);

} // namespace korvane::test

#include "FileDialogTest.moc"
