// TLayersDialog: the Layers dialog, the ten layers of the current frame.
#pragma once

#include "model/Project.h"

#include <QDialog>

#include <array>
#include <cstdint>

class QCheckBox;

namespace korvane {

class TLetterBox;
class TMainWindow;

// Shows and edits the placements that start at the current frame, one row per layer, and shows
// and sets the layers' "play" switches (the window's). Modeless; holds no project data: edits are asked of the main
// window's document, naming this dialog as their origin, so that its letter boxes keep what the
// user typed. Row handlers find their layer by the control's "Tag" property. Used on the
// user-interface thread.
class TLayersDialog : public QDialog {
public:
  // Edits main's document at its current frame; main is its parent.
  explicit TLayersDialog(TMainWindow& main);

  // Writes each letter box the Key of cell (frame, its layer); blank outside the table.
  void ShowLetters(const TProject& project, int32_t frame);

  void SetClicked();  // "Set"
  void DeleteAllClicked();  // "Delete all"
  void ClearTimelineClicked();  // "Clear timeline"
  void HideClicked();  // "Hide"
  void LetterBoxLeft(QObject* box);
  void SpecialClicked(QObject* button);  // "Special"
  // A "play" box clicked: the window's switch of its layer follows it.
  void PlayBoxClicked(QObject* box);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool IsLetterBox(const QObject* widget) const;
  void ShowPlaySwitches();

  TMainWindow& Main;
  bool MovingBetweenBoxes = false;  // the focus left a letter box for another one
  std::array<TLetterBox*, LayerCount> LetterBoxes{};
  std::array<QCheckBox*, LayerCount> PlayBoxes{};
};

} // namespace korvane
