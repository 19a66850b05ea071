// TPlaybackTimer over a precise QTimer.
#include "ui/shell/PlaybackTimer.h"

namespace korvane {

TPlaybackTimer::TPlaybackTimer(QObject* parent) : QObject(parent) {
  Timer.setTimerType(Qt::PreciseTimer);
  connect(&Timer, &QTimer::timeout, this, [this] { Tick(); });
}

void TPlaybackTimer::SetInterval(uint16_t milliseconds) {
  Milliseconds = milliseconds;
  // A later nonzero interval does not switch the timer on again; that takes SetEnabled(true).
  if (Milliseconds == 0) IsEnabled = false;
  Apply();
}

void TPlaybackTimer::SetEnabled(bool on) {
  IsEnabled = on && Milliseconds > 0;
  Apply();
}

void TPlaybackTimer::Apply() {
  if (!IsEnabled) {
    Timer.stop();
    return;
  }
  // Starting a running QTimer begins its period anew, so an unchanged interval leaves the next
  // tick where it was.
  if (!Timer.isActive() || Timer.interval() != Milliseconds) Timer.start(Milliseconds);
}

void TPlaybackTimer::Tick() {
  if (InTick || !IsEnabled || !OnTimer) return;
  InTick = true;
  // The destructor clears the flag even when OnTimer throws; left set, it would drop every later
  // tick.
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{InTick};
  OnTimer();
}

} // namespace korvane
