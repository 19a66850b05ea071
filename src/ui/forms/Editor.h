// Program start of the editor: the application's names and look, and its main window.
#pragma once

#include <memory>

namespace korvane {

class TMainWindow;

// Names the application and sets the editor's look, then makes the main window, which makes its
// four dialogs hidden, in the order New hotkey, Layers, Sound editor, Volume/Pan chooser. The
// window is not shown yet. User-interface thread only.
std::unique_ptr<TMainWindow> CreateEditor();

} // namespace korvane
