// TFileDialog over QFileDialog.
#include "ui/shell/FileDialog.h"

#include "ui/shell/Settings.h"

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileInfo>
#include <QStyle>

namespace korvane {

namespace {

TFileDialog::TTestAnswer& TestAnswer() {
  static TFileDialog::TTestAnswer answer;
  return answer;
}

// Icons and types from the name and the kind of entry alone. Qt's own provider asks the MIME
// database, which reads a file's first bytes where its name says nothing: a FIFO or a file of
// /proc (kmsg) then blocks the dialog's threads and, through its completer, the editor for good.
class TNameOnlyIconProvider : public QAbstractFileIconProvider {
public:
  QIcon icon(IconType type) const override {
    QStyle* style = QApplication::style();
    switch (type) {
    case Computer: return style->standardIcon(QStyle::SP_ComputerIcon);
    case Desktop: return style->standardIcon(QStyle::SP_DesktopIcon);
    case Trashcan: return style->standardIcon(QStyle::SP_TrashIcon);
    case Network: return style->standardIcon(QStyle::SP_DriveNetIcon);
    case Drive: return style->standardIcon(QStyle::SP_DriveHDIcon);
    case Folder: return style->standardIcon(QStyle::SP_DirIcon);
    case File: break;
    }
    return style->standardIcon(QStyle::SP_FileIcon);
  }
  QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    if (!info.isFile()) return QStringLiteral("Special file");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
  }
};

} // namespace

TFileDialog::TFileDialog(QWidget* parent, const QString& objectName, TKind kind, const QString& defaultSuffix,
                         const QStringList& filters)
    : Parent(parent), Name(objectName), Kind(kind), Suffix(defaultSuffix), Filters(filters) {}

QFileDialog& TFileDialog::Dialog() {
  if (FileBox) return *FileBox;
  FileBox = std::make_unique<QFileDialog>(Parent);
  QFileDialog& box = *FileBox;
  box.setObjectName(Name);
  box.setAcceptMode(Kind == TKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // An open dialog takes a typed name that does not exist (the open then says so); a save replaces
  // an existing file without asking.
  box.setFileMode(QFileDialog::AnyFile);
  box.setOption(QFileDialog::DontConfirmOverwrite, true);
  box.setOption(QFileDialog::ReadOnly, false);
  box.setDefaultSuffix(Suffix);
  box.setOption(QFileDialog::DontUseNativeDialog, true);
  box.setIconProvider(&IconProvider());
  if (!Filters.isEmpty()) box.setNameFilters(Filters);
  return box;
}

namespace {
QString FolderKey(const QString& name) { return QStringLiteral("dialogs/") + name + QStringLiteral("/folder"); }
} // namespace

void TFileDialog::Choose(const QString& file) {
  Chosen = file;
  // The dialog opens in this folder next time, also in the next run.
  EditorSettings()->setValue(FolderKey(Name), QFileInfo(file).absolutePath());
}

bool TFileDialog::Execute() {
  // However it ends, the Qt dialog goes, and with it its watch on the folder it showed.
  struct TDrop {
    std::unique_ptr<QFileDialog>& Box;
    ~TDrop() { Box.reset(); }
  } drop{FileBox};
  if (TestAnswer()) {
    const std::optional<QString> answer = TestAnswer()(*this);
    if (!answer) return false;
    Choose(*answer);
    return true;
  }
  QFileDialog& box = Dialog();
  if (!Chosen.isEmpty()) {
    box.selectFile(Chosen);
  } else {
    const QString folder = EditorSettings()->value(FolderKey(Name)).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) box.setDirectory(folder);
  }
  const int result = box.exec();
  // The name box's completion list would outlive the dialog and swallow the next click.
  for (QCompleter* completer : box.findChildren<QCompleter*>())
    if (completer->popup()) completer->popup()->hide();
  if (result != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
  Choose(box.selectedFiles().front());
  return true;
}

QAbstractFileIconProvider& TFileDialog::IconProvider() {
  static TNameOnlyIconProvider provider;
  return provider;
}

QString TFileDialog::Folder() const { return EditorSettings()->value(FolderKey(Name)).toString(); }

void TFileDialog::SetTestAnswer(TTestAnswer answer) { TestAnswer() = std::move(answer); }

} // namespace korvane
