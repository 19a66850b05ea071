// TFileDialog over QFileDialog.
#include "ui/FileDialog.h"

namespace korvane {

namespace {
TFileDialog::TTestAnswer& TestAnswer() {
  static TFileDialog::TTestAnswer answer;
  return answer;
}
} // namespace

TFileDialog::TFileDialog(QWidget* parent, const QString& objectName, TKind kind, const QString& defaultSuffix,
                         const QStringList& filters)
    : dialog(parent) {
  dialog.setObjectName(objectName);
  dialog.setAcceptMode(kind == TKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // An open dialog takes a typed name that does not exist (the open then says so); a save replaces
  // an existing file without asking.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setDefaultSuffix(defaultSuffix);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
}

bool TFileDialog::Execute() {
  if (TestAnswer()) {
    const std::optional<QString> answer = TestAnswer()(*this);
    if (!answer) return false;
    fileName = *answer;
    return true;
  }
  if (!fileName.isEmpty()) dialog.selectFile(fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName = dialog.selectedFiles().front();
  return true;
}

void TFileDialog::SetTestAnswer(TTestAnswer answer) { TestAnswer() = std::move(answer); }

} // namespace korvane
