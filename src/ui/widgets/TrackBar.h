// TTrackBar: the editor's slider, whose value positions match the timeline's columns pixel for pixel.
#pragma once

#include <QSlider>

namespace korvane {

// A horizontal slider whose range is laid out over its width less 12 pixels at either end: value
// v sits at round((v - minimum) x (width - 24) / (maximum - minimum)) + 12, ties to even, the same
// formula as the timeline's columns, so ticks and columns line up. Typed characters are not used
// by the slider: they go to CharacterTyped (keyboard recording). setValue() raises valueChanged;
// the form uses SetPositionQuietly where a program move must not count as the user's.
// Used on the user-interface thread.
class TTrackBar : public QSlider {
  Q_OBJECT
public:
  explicit TTrackBar(QWidget* parent = nullptr);

  // Pixel x of value v's tick, or 12 when the range is empty.
  int ValueX(int v) const;
  void SetPositionQuietly(int v);
  void SetThumbLength(int pixels);
  void SetTicksShown(bool shown) { TicksShown = shown; update(); }

signals:
  // A printable character typed while the slider has the focus (8-bit, as typed).
  void CharacterTyped(char ch);

protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  int ValueAt(int x) const;
  QRect ThumbRect() const;

  int ThumbLength = 20;
  bool TicksShown = true;
  bool Dragging = false;
};

} // namespace korvane
