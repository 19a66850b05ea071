// TFileDialog: an open or save dialog that remembers the file chosen last, with a seam for tests.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

// One dialog object of a form. Execute() starts at the file chosen last in it (or, in a new run, in
// the folder of the last one, kept in the settings under the dialog's objectName) and returns
// whether the user chose a file; FileName() is then that file. The Qt dialog itself is made when
// it is first needed and goes after each Execute: a file dialog keeps watching the folder it shows,
// and every change there (a build in the folder the editor was started from) would cost the
// window's thread time while nobody looks at it. Used on the user-interface thread.
class TFileDialog {
public:
  enum class TKind { Open, Save };
  TFileDialog(QWidget* parent, const QString& objectName, TKind kind, const QString& defaultSuffix,
              const QStringList& filters);

  bool Execute();
  const QString& FileName() const { return Chosen; }
  // The Qt dialog, made now if it is not there, as the next Execute shows it.
  QFileDialog& Dialog();

  // The icon provider of every file dialog: it never reads a file to show or filter it, so that
  // special files (FIFOs, devices, /proc) are listed by name only.
  static QAbstractFileIconProvider& IconProvider();

  // Tests answer the dialog here instead of a user: return the chosen path, or nothing for Cancel.
  using TTestAnswer = std::function<std::optional<QString>(TFileDialog& dialog)>;
  static void SetTestAnswer(TTestAnswer answer);

  // The folder the dialog opens in, from the last file chosen in it (this run or an earlier one).
  QString Folder() const;

private:
  void Choose(const QString& file);

  QWidget* const Parent;
  const QString Name;
  const TKind Kind;
  const QString Suffix;
  const QStringList Filters;
  std::unique_ptr<QFileDialog> FileBox;
  QString Chosen;
};

} // namespace korvane
