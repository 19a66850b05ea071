// TPlaybackTimer: the screen refresh of playback, a precise periodic timer whose ticks run on the user-interface thread.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace korvane {

// A periodic timer with a millisecond interval held as an unsigned 16-bit number. Ticks are
// delivered on the user-interface thread one at a time: a tick that arrives while the previous
// handler still runs (a message box inside it, say) is dropped, never nested. Setting Interval to
// 0 also disables the timer. Lives on the user-interface thread.
class TPlaybackTimer : public QObject {
public:
  explicit TPlaybackTimer(QObject* parent = nullptr);

  uint16_t Interval() const { return Milliseconds; }
  void SetInterval(uint16_t milliseconds);
  bool Enabled() const { return IsEnabled; }
  void SetEnabled(bool on);

  std::function<void()> OnTimer;

private:
  void Tick();
  void Apply();

  QTimer Timer;
  uint16_t Milliseconds = 1000;
  bool IsEnabled = false;
  bool InTick = false;
};

} // namespace korvane
