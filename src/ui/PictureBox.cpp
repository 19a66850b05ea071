// TPictureBox: painting the exposed part of the picture.
#include "ui/PictureBox.h"

#include <QPaintEvent>
#include <QPainter>

namespace korvane {

// Shows a picture unscaled from the widget's top-left corner; SetPicture and Changed resize the
// widget when needed and request a repaint, which draws just the exposed part.
TPictureBox::TPictureBox(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TPictureBox::SetPicture(QImage image) {
  picture = std::move(image);
  Changed();
}

void TPictureBox::Changed() {
  // With autoSize on, a null picture shrinks the widget to 0 by 0.
  if (autoSize && picture.size() != size()) resize(picture.size());
  update();
}

void TPictureBox::paintEvent(QPaintEvent* event) {
  if (picture.isNull()) return;
  QPainter p(this);
  const QRect area = event->rect() & picture.rect();
  if (!area.isEmpty()) p.drawImage(area.topLeft(), picture, area);
}

} // namespace korvane
