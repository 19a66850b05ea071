// TNewHotkeyDialog: the New hotkey dialog.
#pragma once

#include "ui/shell/FileDialog.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QToolButton;

namespace korvane {

class TLetterBox;
class TMainWindow;

// Binds a letter to a sound file and a hotspot and adds it to the hotkey table. Modeless, kept
// above the other windows; its fields keep their contents between showings. User-interface thread.
class TNewHotkeyDialog : public QDialog {
public:
  // The dialog adds hotkeys to main's document, loading the sound through main's cache; main is its parent.
  explicit TNewHotkeyDialog(TMainWindow& main);

  // Shows the dialog with file in its sound box, the letter box ready for the hotkey's letter.
  void ShowWithSound(const QString& file);
  void LetterChanged();
  void BrowseWavClicked();
  void AddClicked();
  void CloseClicked();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TLetterBox* LetterBox = nullptr;
  QLineEdit* WavPathBox = nullptr;
  QLineEdit* HotspotBox = nullptr;
  QToolButton* BrowseWavButton = nullptr;
  QToolButton* AddButton = nullptr;
  QToolButton* CloseButton = nullptr;
  TMainWindow& Main;
  QLabel* ProblemLabel = nullptr;
  TFileDialog OpenSoundDialog;
};

} // namespace korvane
