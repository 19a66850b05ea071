// TPictureBox: painting the exposed part of the picture.
#include "ui/widgets/PictureBox.h"

#include <QPaintEvent>
#include <QPainter>

namespace korvane {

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

void TPictureBox::paintEvent(QPaintEvent* event) {
  if (Image.isNull()) return;
  QPainter p(this);
  const QRect area = event->rect() & Image.rect();
  if (!area.isEmpty()) p.drawImage(area.topLeft(), Image, area);
}

} // namespace korvane
