// TEditHotkeyDialog: the Edit hotkey dialog, which gives a hotkey another sound, hotspot or name.
#pragma once

#include "ui/shell/FileDialog.h"

#include <QDialog>

#include <cstddef>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace korvane {

class TMainWindow;

// Modal: opened on one hotkey of main's document, it asks the document to change that hotkey when
// OK is pressed, and stays open with the reason where the document refuses (a longer sound whose
// placements would meet other sounds). Made when first needed. User-interface thread.
class TEditHotkeyDialog : public QDialog {
public:
  explicit TEditHotkeyDialog(TMainWindow& main);

  // Shows the dialog on hotkey index until it is closed; true when the hotkey was changed.
  bool Edit(size_t index);

  void BrowseWavClicked();
  void OkClicked();

protected:
  void showEvent(QShowEvent* event) override;

private:
  TMainWindow& Main;
  size_t Index = 0;
  QString ShownHotspot;  // the hotspot box's text as opened: unchanged, the exact samples stay
  QLabel* KeyLabel = nullptr;
  QLineEdit* NameBox = nullptr;
  QLineEdit* WavPathBox = nullptr;
  QToolButton* BrowseWavButton = nullptr;
  QLineEdit* HotspotBox = nullptr;
  QLabel* ProblemLabel = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
  TFileDialog OpenSoundDialog;
};

} // namespace korvane
