// TFileDialog over QFileDialog.
#include "ui/shell/FileDialog.h"

namespace korvane {

namespace {
TFileDialog::TTestAnswer& TestAnswer() {
  static TFileDialog::TTestAnswer answer;
  return answer;
}
} // namespace

TFileDialog::TFileDialog(QWidget* parent, const QString& objectName, TKind kind, const QString& defaultSuffix,
                         const QStringList& filters)
    : FileBox(parent) {
  FileBox.setObjectName(objectName);
  FileBox.setAcceptMode(kind == TKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // An open dialog takes a typed name that does not exist (the open then says so); a save replaces
  // an existing file without asking.
  FileBox.setFileMode(QFileDialog::AnyFile);
  FileBox.setOption(QFileDialog::DontConfirmOverwrite, true);
  FileBox.setOption(QFileDialog::ReadOnly, false);
  FileBox.setDefaultSuffix(defaultSuffix);
  if (!filters.isEmpty()) FileBox.setNameFilters(filters);
}

bool TFileDialog::Execute() {
  if (TestAnswer()) {
    const std::optional<QString> answer = TestAnswer()(*this);
    if (!answer) return false;
    Chosen = *answer;
    return true;
  }
  if (!Chosen.isEmpty()) FileBox.selectFile(Chosen);
  if (FileBox.exec() != QDialog::Accepted || FileBox.selectedFiles().isEmpty()) return false;
  Chosen = FileBox.selectedFiles().front();
  return true;
}

void TFileDialog::SetTestAnswer(TTestAnswer answer) { TestAnswer() = std::move(answer); }

} // namespace korvane
