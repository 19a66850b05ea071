// main() of korvane, the editor: makes the main window with its dialogs, shows it and runs until it closes.
#include "ui/forms/Editor.h"
#include "ui/forms/MainWindow.h"
#include "ui/shell/ErrorDisplay.h"

int main(int argc, char** argv) {
  using namespace korvane;
  TKorvaneApplication app(argc, argv);
  const std::unique_ptr<TMainWindow> window = CreateEditor();
  window->show();
  RunGuarded([&] { window->OfferRecovery(); });
  return app.exec();
}
