// TSuperTimer over a precise QTimer.
#include "ui/SuperTimer.h"

namespace korvane {

TSuperTimer::TSuperTimer(QObject* parent) : QObject(parent) {
  timer.setTimerType(Qt::PreciseTimer);
  connect(&timer, &QTimer::timeout, this, [this] { Tick(); });
}

void TSuperTimer::SetInterval(uint16_t milliseconds) {
  interval = milliseconds;
  if (interval == 0) enabled = false;
  Apply();
}

void TSuperTimer::SetEnabled(bool on) {
  enabled = on && interval > 0;
  Apply();
}

void TSuperTimer::Apply() {
  if (!enabled) {
    timer.stop();
    return;
  }
  if (!timer.isActive() || timer.interval() != interval) timer.start(interval);
}

void TSuperTimer::Tick() {
  if (inTick || !enabled || !OnTimer) return;
  inTick = true;
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{inTick};
  OnTimer();
}

} // namespace korvane
