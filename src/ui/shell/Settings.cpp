// EditorSettings: QSettings in the native format under the editor's own name.
#include "ui/shell/Settings.h"

namespace korvane {

std::unique_ptr<QSettings> EditorSettings() {
  return std::make_unique<QSettings>(QStringLiteral("korvane"), QStringLiteral("korvane"));
}

} // namespace korvane
