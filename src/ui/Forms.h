// The editor's five forms, each reached through one global instance that main() and test fixtures set.
#pragma once

namespace korvane {

class TForm1;
class TForm2;
class TForm3;
class Tsoundd;
class TForm7;

// Set by whoever creates the forms (main(), a test fixture); null before and after.
extern TForm1* Form1;
extern TForm2* Form2;
extern TForm3* Form3;
extern Tsoundd* soundd;
extern TForm7* Form7;

} // namespace korvane

namespace korvane {

// Program start: names the application, sets the editor's look, and creates the five forms hidden,
// in the order main window, New hotkey, Layers, Sound editor, Volume/Pan chooser, setting the
// globals. DestroyForms deletes them and clears the globals. User-interface thread only.
void CreateForms();
void DestroyForms();

} // namespace korvane
