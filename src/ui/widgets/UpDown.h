// TUpDown: a pair of arrow buttons that step a whole number shown in an edit box beside them.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QLineEdit;
class QToolButton;

namespace korvane {

// The box's text is the position's display: a click (or the Up and Down keys in the box) reads
// the box's number if it holds one, steps it by one within Min..Max without wrapping, writes it
// back and then calls OnClick, also when the position stayed at a bound. Setting the range does
// not move the position; the next click brings it into the range. User-interface thread.
class TUpDown : public QWidget {
public:
  // name is the objectName; the arrows are name + "Up" and name + "Down".
  TUpDown(QWidget* parent, const QString& name, QLineEdit* associate);

  int32_t Min() const { return Minimum; }
  int32_t Max() const { return Maximum; }
  int32_t Position() const { return Current; }
  void SetMin(int32_t value) { Minimum = value; }
  void SetMax(int32_t value) { Maximum = value; }
  // Moves the position and its display without a click.
  void SetPosition(int32_t value);

  // Steps as a click on the up (true) or the down arrow does.
  void Click(bool up);
  std::function<void(bool up)> OnClick;

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QLineEdit* Associate;
  QToolButton* UpButton;
  QToolButton* DownButton;
  int32_t Minimum = 0;
  int32_t Maximum = 100;
  int32_t Current = 0;
};

} // namespace korvane
