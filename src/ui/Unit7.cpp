// TForm7: the Volume/Pan chooser's buttons and its placing at the mouse cursor.
#include "ui/Unit7.h"

#include "ui/DialogHook.h"
#include "ui/ErrorDisplay.h"

#include <QCursor>
#include <QPushButton>

namespace korvane {

TForm7::TForm7(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("TForm7"));
  setWindowTitle(QStringLiteral("Volume/Pan"));
  setAccessibleName(QStringLiteral("Volume/Pan"));
  setFixedSize(113, 75);
  auto button = [this](const QString& name, const QString& caption, int top, TEnvelopeChoice chosen) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    b->setGeometry(0, top, 113, 25);
    connect(b, &QPushButton::clicked, this, Guarded([this, chosen] { Close(chosen); }));
    return b;
  };
  Button1 = button(QStringLiteral("Button1"), QStringLiteral("Volume"), 0, TEnvelopeChoice::Volume);
  Button2 = button(QStringLiteral("Button2"), QStringLiteral("Pan"), 24, TEnvelopeChoice::Pan);
  Button3 = button(QStringLiteral("Button3"), QStringLiteral("Cancel"), 48, TEnvelopeChoice::Cancel);
}

TEnvelopeChoice TForm7::Choose() {
  Answer = TEnvelopeChoice::Cancel;
  exec();
  return Answer;
}

void TForm7::Close(TEnvelopeChoice chosen) {
  Answer = chosen;
  done(chosen == TEnvelopeChoice::Cancel ? QDialog::Rejected : QDialog::Accepted);
}

void TForm7::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
  QueueDialogShownHook(this);
}

// The top-left corner goes to the cursor even near a screen edge, where part of the box may then
// lie off the screen.
void TForm7::FormShow() { move(QCursor::pos()); }

} // namespace korvane
