// Program start of the editor: the application's names and look, and its main window.
#include "ui/forms/Editor.h"

#include "ui/forms/MainWindow.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace korvane {

namespace {

// The forms are laid out in pixels for a small sans-serif face 11 pixels high; Liberation Sans
// has the narrow metrics those sizes were made for, DejaVu Sans is the fallback.
void ApplyEditorLook() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFont font(QStringLiteral("Liberation Sans"));
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  QApplication::setFont(font);
}

} // namespace

std::unique_ptr<TMainWindow> CreateEditor() {
  QApplication::setApplicationName(QStringLiteral("Korvane by Brastel"));
  QApplication::setDesktopFileName(QStringLiteral("korvane"));
  ApplyEditorLook();
  return std::make_unique<TMainWindow>();
}

} // namespace korvane
