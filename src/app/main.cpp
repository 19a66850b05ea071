// main() of korvane, the editor: creates the forms, shows the main window and runs until it closes.
#include "ui/ErrorDisplay.h"
#include "ui/Forms.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
  using namespace korvane;
  TKorvaneApplication app(argc, argv);
  CreateForms();
  Form1->show();
  const int status = app.exec();
  DestroyForms();
  return status;
}
