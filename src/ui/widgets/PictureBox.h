// TPictureBox: a widget that shows one picture at its own size, for the frame and the timeline.
#pragma once

#include <QImage>
#include <QWidget>

namespace korvane {

// Shows Picture() at (0, 0), clipped by the widget; with AutoSize it takes the picture's size.
// Painting copies only the exposed part, so a timeline many screens wide costs what is seen.
// Used on the user-interface thread.
class TPictureBox : public QWidget {
public:
  explicit TPictureBox(QWidget* parent = nullptr);

  const QImage& Picture() const { return Image; }
  // The picture to draw into; call Changed() when done.
  QImage& EditPicture() { return Image; }
  void SetPicture(QImage image);
  void Changed();
  void SetAutoSize(bool on) { AutoSizing = on; }
  // Centred: the picture is shown in the middle of the widget, at its device pixel ratio, the
  // rest left to the background (a letterbox).
  void SetCentred(bool on) { Centring = on; }
  // Where the picture shows, in the widget's coordinates.
  QRect PictureRect() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QImage Image;
  bool AutoSizing = false;
  bool Centring = false;
};

} // namespace korvane
