// TUpDown: stepping, the display text and the arrow keys of the box.
#include "ui/widgets/UpDown.h"

#include "model/Errors.h"
#include "model/Numbers.h"
#include "ui/shell/ErrorDisplay.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace korvane {

// Keeps Current and the edit box's text in step. The arrow buttons and the box's Up and Down keys
// both end in Click, which steps and clamps the typed number, then stores it through SetPosition
// before OnClick runs.
TUpDown::TUpDown(QWidget* parent, const QString& name, QLineEdit* associate) : QWidget(parent), Associate(associate) {
  setObjectName(name);
  auto arrow = [this, &name](const QString& suffix, Qt::ArrowType type, const QString& accessible, bool up) {
    auto* b = new QToolButton(this);
    b->setObjectName(name + suffix);
    b->setArrowType(type);
    b->setAccessibleName(accessible);
    // Focus stays in the box, so its arrow keys still reach eventFilter after a mouse click.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    connect(b, &QToolButton::clicked, this, Guarded([this, up] { Click(up); }));
    return b;
  };
  UpButton = arrow(QStringLiteral("Up"), Qt::UpArrow, QStringLiteral("Next"), true);
  DownButton = arrow(QStringLiteral("Down"), Qt::DownArrow, QStringLiteral("Previous"), false);
  associate->installEventFilter(this);
  SetPosition(0);
}

void TUpDown::SetPosition(int32_t value) {
  Current = value;
  Associate->setText(QString::number(value));
}

void TUpDown::Click(bool up) {
  int32_t from = Current;
  try {
    from = StrToInt(Associate->text().toStdString());
  } catch (const TUserError&) {
    // A box that holds no number steps from the position it showed last.
  }
  // The 64-bit sum keeps a step up from INT32_MAX from overflowing.
  const int64_t next = int64_t(from) + (up ? 1 : -1);
  // The inner max keeps the bounds ordered, as std::clamp requires, if Maximum is below Minimum.
  // With 0..100, a typed 250 steps to 251 and lands on 100.
  SetPosition(static_cast<int32_t>(std::clamp<int64_t>(next, Minimum, std::max(Minimum, Maximum))));
  if (OnClick) OnClick(up);
}

void TUpDown::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  UpButton->setGeometry(0, 0, width(), half);
  // An odd pixel goes to the lower button: height 25 splits into 12 and 13.
  DownButton->setGeometry(0, half, width(), height() - half);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Associate && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      RunGuarded([&] { Click(key == Qt::Key_Up); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

} // namespace korvane
