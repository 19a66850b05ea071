// TForm2: the New hotkey dialog.
#pragma once

#include "ui/FileDialog.h"

#include <QDialog>

class QLineEdit;
class QToolButton;

namespace korvane {

class TLetterBox;

// Binds a letter to a sound file and a hotspot and adds it to the hotkey table. Modeless, kept
// above the other windows; its fields keep their contents between showings. User-interface thread.
class TForm2 : public QDialog {
public:
  explicit TForm2(QWidget* parent = nullptr);

  void MaskEdit1Change();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TLetterBox* MaskEdit1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QToolButton* SpeedButton3 = nullptr;
  TFileDialog OpenDialog1;
};

} // namespace korvane
