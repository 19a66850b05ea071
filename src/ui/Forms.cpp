// The global instances of the editor's forms, and creating them at program start.
#include "ui/Forms.h"

#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit7.h"
#include "ui/soundu.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace korvane {

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;
TForm3* Form3 = nullptr;
Tsoundd* soundd = nullptr;
TForm7* Form7 = nullptr;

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

void CreateForms() {
  QApplication::setApplicationName(QStringLiteral("Korvane by Brastel"));
  QApplication::setApplicationDisplayName(QStringLiteral("Korvane by Brastel"));
  QApplication::setDesktopFileName(QStringLiteral("korvane"));
  ApplyEditorLook();
  Form1 = new TForm1;
  Form2 = new TForm2(Form1);
  Form3 = new TForm3(Form1);
  soundd = new Tsoundd(Form1);
  Form7 = new TForm7(Form1);
}

void DestroyForms() {
  // The dialogs are the main window's children and go with it.
  TForm1* main = Form1;
  Form7 = nullptr;
  soundd = nullptr;
  Form3 = nullptr;
  Form2 = nullptr;
  Form1 = nullptr;
  delete main;
}

} // namespace korvane
