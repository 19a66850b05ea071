// TForm3: the Layers dialog, the ten layers of the current frame.
#pragma once

#include "model/Project.h"

#include <QDialog>

#include <array>
#include <cstdint>

class QCheckBox;

namespace korvane {

class TLetterBox;

// Shows and edits the placements that start at the current frame, one row per layer, and holds
// the layers' "play" switches. Modeless; holds no project data: edits go through the timeline
// operations on Form1's project. Row handlers find their layer by the control's "Tag" property.
// Used on the user-interface thread.
class TForm3 : public QDialog {
public:
  explicit TForm3(QWidget* parent = nullptr);

  // Writes each letter box the Key of cell (frame, its layer); blank outside the table.
  void ShowLetters(const TProject& project, int32_t frame);
  bool LayerPlayEnabled(int32_t layer) const;

  void SpeedButton12Click();  // "Set"
  void SpeedButton13Click();  // "Delete all"
  void SpeedButton14Click();  // "Clear timeline"
  void SpeedButton11Click();  // "Hide"
  void MaskEdit1Exit(QObject* box);
  void SpeedButton1Click(QObject* button);  // "Special"
  void CheckBox1Click();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::array<TLetterBox*, LayerCount> LetterBoxes{};
  std::array<QCheckBox*, LayerCount> PlayBoxes{};
};

} // namespace korvane
