// TPlaybackTimer: its switch, its 16-bit interval, and ticks that never nest.
#include "UiTestSupport.h"

#include "ui/shell/PlaybackTimer.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace korvane::test {

class PlaybackTimerTest : public QObject {
  Q_OBJECT

private slots:
  void anIntervalOfZeroStopsIt() {
    TPlaybackTimer timer;
    QCOMPARE(timer.Interval(), uint16_t{1000});
    QVERIFY(!timer.Enabled());
    timer.SetInterval(1);
    timer.SetEnabled(true);
    QVERIFY(timer.Enabled());
    timer.SetInterval(0);
    QVERIFY(!timer.Enabled());
    timer.SetEnabled(true);  // stays off while the interval is 0
    QVERIFY(!timer.Enabled());
    timer.SetInterval(65535);
    QCOMPARE(timer.Interval(), uint16_t{65535});
  }

  void aTickThatRunsTheEventLoopIsNotEnteredAgain() {
    TPlaybackTimer timer;
    int ticks = 0, depth = 0, deepest = 0;
    timer.OnTimer = [&] {
      ++ticks;
      deepest = std::max(deepest, ++depth);
      if (ticks == 1) {
        // A message box inside a tick runs a nested event loop for a while.
        QEventLoop loop;
        QTimer::singleShot(30, &loop, &QEventLoop::quit);
        loop.exec();
      }
      --depth;
    };
    timer.SetInterval(1);
    timer.SetEnabled(true);
    QTRY_VERIFY(ticks >= 3);
    timer.SetEnabled(false);
    QCOMPARE(deepest, 1);
    const int stopped = ticks;
    QTest::qWait(20);
    QCOMPARE(ticks, stopped);
  }
};

KORVANE_UI_TEST(PlaybackTimerTest);

} // namespace korvane::test

#include "PlaybackTimerTest.moc"
