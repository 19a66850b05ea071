// TEnvelopeChooser: the Volume/Pan chooser's buttons and its placing at the mouse cursor.
#include "ui/forms/EnvelopeChooser.h"

#include "ui/shell/DialogHook.h"
#include "ui/shell/ErrorDisplay.h"

#include <QCursor>
#include <QPushButton>

namespace korvane {

TEnvelopeChooser::TEnvelopeChooser(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("EnvelopeChooser"));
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
  VolumeButton = button(QStringLiteral("VolumeButton"), QStringLiteral("Volume"), 0, TEnvelopeChoice::Volume);
  PanButton = button(QStringLiteral("PanButton"), QStringLiteral("Pan"), 24, TEnvelopeChoice::Pan);
  CancelButton = button(QStringLiteral("CancelButton"), QStringLiteral("Cancel"), 48, TEnvelopeChoice::Cancel);
}

TEnvelopeChoice TEnvelopeChooser::Choose() {
  Answer = TEnvelopeChoice::Cancel;
  exec();
  return Answer;
}

void TEnvelopeChooser::Close(TEnvelopeChoice chosen) {
  Answer = chosen;
  done(chosen == TEnvelopeChoice::Cancel ? QDialog::Rejected : QDialog::Accepted);
}

void TEnvelopeChooser::showEvent(QShowEvent* event) {
  PlaceAtCursor();
  QDialog::showEvent(event);
  QueueDialogShownHook(this);
}

// The top-left corner goes to the cursor even near a screen edge, where part of the box may then
// lie off the screen.
void TEnvelopeChooser::PlaceAtCursor() { move(QCursor::pos()); }

} // namespace korvane
