// main() of korvane, the editor: makes the main window with its dialogs, shows it, opens a file given on
// the command line, and runs until the window closes.
#include "ui/forms/Editor.h"
#include "ui/forms/MainWindow.h"
#include "ui/shell/ErrorDisplay.h"

int main(int argc, char** argv) {
  using namespace korvane;
  TKorvaneApplication app(argc, argv);
  const std::unique_ptr<TMainWindow> window = CreateEditor();
  window->show();
  RunGuarded([&] { window->OfferRecovery(); });
  // korvane FILE: a project (.krv) or a clip, as the desktop entry passes a file it is asked to open.
  if (argc > 1) RunGuarded([&] { window->OpenGivenFile(argv[1]); });
  return app.exec();
}
