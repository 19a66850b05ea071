// TPictureBox: painting the exposed part of the picture.
#include "ui/widgets/PictureBox.h"

#include <QPaintEvent>
#include <QPainter>

namespace korvane {

// Holds one QImage and paints it at the widget's corner or centred. Code that draws through
// EditPicture must call Changed afterwards, which fits the widget if asked and requests the
// repaint.
TPictureBox::TPictureBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TPictureBox::SetPicture(QImage image) {
  Image = std::move(image);
  Changed();
}

void TPictureBox::Changed() {
  if (AutoSizing && Image.size() != size()) resize(Image.size());
  update();
}

QRect TPictureBox::PictureRect() const {
  if (Image.isNull()) return {};
  const QSize shown = Image.deviceIndependentSize().toSize();
  if (!Centring) return {QPoint(0, 0), shown};
  // A picture 100 wide in a widget 300 wide starts at x = 100; a wider one starts left of 0 and is
  // clipped.
  return {QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown};
}

void TPictureBox::paintEvent(QPaintEvent* event) {
  if (Image.isNull()) return;
  QPainter p(this);
  if (Centring) {
    p.drawImage(PictureRect().topLeft(), Image);
    return;
  }
  const QRect area = event->rect() & Image.rect();
  if (!area.isEmpty()) p.drawImage(area.topLeft(), Image, area);
}

} // namespace korvane
