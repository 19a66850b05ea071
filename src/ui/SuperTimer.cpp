// TSuperTimer over a precise QTimer.
#include "ui/SuperTimer.h"

namespace korvane {

// Calls OnTimer from a precise Qt timer, with Apply turning the stored interval and enabled state
// into a start or stop.
TSuperTimer::TSuperTimer(QObject* parent) : QObject(parent) {
  Timer.setTimerType(Qt::PreciseTimer);
  connect(&Timer, &QTimer::timeout, this, [this] { Tick(); });
}

void TSuperTimer::SetInterval(uint16_t milliseconds) {
  Milliseconds = milliseconds;
  if (Milliseconds == 0) IsEnabled = false;
  Apply();
}

void TSuperTimer::SetEnabled(bool on) {
  IsEnabled = on && Milliseconds > 0;
  Apply();
}

void TSuperTimer::Apply() {
  if (!IsEnabled) {
    Timer.stop();
    return;
  }
  // Restarting an unchanged timer would begin its current period anew.
  if (!Timer.isActive() || Timer.interval() != Milliseconds) Timer.start(Milliseconds);
}

void TSuperTimer::Tick() {
  if (InTick || !IsEnabled || !OnTimer) return;
  // Drops ticks that arrive while OnTimer runs an event loop; TReset clears the flag even after an
  // exception.
  InTick = true;
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{InTick};
  OnTimer();
}

} // namespace korvane
