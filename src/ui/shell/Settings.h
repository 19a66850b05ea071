// The editor's settings between runs, in the user's config folder (~/.config/korvane/korvane.conf).
#pragma once

#include <QSettings>

#include <memory>

namespace korvane {

// The one settings store of the editor. User-interface thread.
std::unique_ptr<QSettings> EditorSettings();

} // namespace korvane
