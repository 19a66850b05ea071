// The editor's file dialogs: nothing read from the files they list, no completion list left behind.
#include "UiTestSupport.h"

#include "ui/shell/FileDialog.h"

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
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
    QCompleter* completer = nullptr;
    bool popupShown = false;
    QTimer::singleShot(0, [&] {
      const bool visible = QTest::qWaitFor([&] { return dialog.Dialog().isVisible(); });
      auto* name = dialog.Dialog().findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      completer = name->completer();
      name->setText(QStringLiteral("song.krv"));  // a dialog accepts only with a name in its box
      // Shown as a typed name would show it; the file system model fills it at its own pace.
      completer->popup()->show();
      popupShown = visible && completer->popup()->isVisible();
      // Queued, so that it reaches the dialog inside its own modal loop.
      QMetaObject::invokeMethod(&dialog.Dialog(), "accept", Qt::QueuedConnection);
    });
    dialog.Execute();
    QVERIFY(popupShown);
    QVERIFY(!completer->popup()->isVisible());
  }
};

KORVANE_UI_TEST(FileDialogTest);

} // namespace korvane::test

#include "FileDialogTest.moc"
