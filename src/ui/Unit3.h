// TForm3: the Layers dialog, the ten layers of the current frame.
#pragma once

#include "model/Project.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

#include <array>
#include <cstdint>

namespace korvane {

// Shows and edits the placements that start at the current frame, one row per layer, and holds
// the layers' "play" switches. Modeless. Used on the user-interface thread.
class TForm3 : public QDialog {
public:
  explicit TForm3(QWidget* parent = nullptr);

  // Writes each letter box the Key of cell (frame, its layer); blank outside the table.
  void ShowLetters(const TProject& project, int32_t frame);
  bool LayerPlayEnabled(int32_t layer) const;

private:
  std::array<QLineEdit*, LayerCount> letterBoxes{};
  std::array<QCheckBox*, LayerCount> playBoxes{};
};

} // namespace korvane
