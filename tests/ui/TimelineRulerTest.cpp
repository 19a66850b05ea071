// The timeline's ruler: its labels at several zooms and rates, drop-frame included, and that they never meet.
#include "UiTestSupport.h"

#include "ui/pictures/TimelineRuler.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QTest>

namespace korvane::test {

namespace {

// A timeline of `frames` frames whose frames are `frameWidth` pixels wide, columns from x 12.
TTimelineGeometry GeometryOf(int32_t frames, double frameWidth) {
  TTimelineGeometry geometry;
  geometry.Layout = {static_cast<int>(frames * frameWidth) + 24, frames, 0};
  geometry.Size = {geometry.Layout.SliderWidth, 100};
  return geometry;
}

struct TRulerCase {
  const char* Name;
  TFrameRate Rate;
  bool AsFrames;
  int32_t Frames;
  double FrameWidth;
  int32_t From;  // the first frame looked at
  // What the needed room (a label and the gap) must lie within for the steps below to be the only
  // ones that fit: the steps' pixels either side.
  int NeedAbove, NeedAtMost;
  std::vector<std::pair<int64_t, const char*>> Labels;  // the first labelled ticks from From on
};

} // namespace

class TimelineRulerTest : public QObject {
  Q_OBJECT

private slots:
  void theLabelsAreRightAndNeverMeet_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < static_cast<int>(Cases().size()); ++i) QTest::newRow(Cases()[static_cast<size_t>(i)].Name) << i;
  }
  void theLabelsAreRightAndNeverMeet() {
    QFETCH(int, row);
    const TRulerCase& c = Cases()[static_cast<size_t>(row)];
    const QFontMetrics metrics(QFont{});
    const TTimelineGeometry geometry = GeometryOf(c.Frames, c.FrameWidth);
    const int need = metrics.horizontalAdvance(RulerText(c.Frames, c.Rate, c.AsFrames)) + 1 + RulerLabelGap;
    QVERIFY2(need > c.NeedAbove && need <= c.NeedAtMost,
             qPrintable(QStringLiteral("a label needs %1 pixels with its gap: the case assumes %2 to %3")
                            .arg(need).arg(c.NeedAbove + 1).arg(c.NeedAtMost)));
    const double left = geometry.ColumnX(c.From);
    const std::vector<TRulerTick> ticks = RulerTicks(geometry, c.Rate, c.AsFrames, metrics, left, left + 1600);
    std::vector<const TRulerTick*> labelled;
    for (const TRulerTick& tick : ticks)
      if (tick.Major) labelled.push_back(&tick);
    QVERIFY(labelled.size() >= c.Labels.size());
    for (size_t i = 0; i < c.Labels.size(); ++i) {
      QCOMPARE(labelled[i]->Frame, c.Labels[i].first);
      QCOMPARE(labelled[i]->Label, QString::fromLatin1(c.Labels[i].second));
      QCOMPARE(labelled[i]->X, geometry.ColumnX(c.Labels[i].first));
    }
    // Every label ends, with the gap, before the next begins; ticks go left to right, each frame once.
    for (size_t i = 1; i < labelled.size(); ++i)
      QVERIFY2(labelled[i]->X - labelled[i - 1]->X >= metrics.horizontalAdvance(labelled[i - 1]->Label) + RulerLabelGap,
               qPrintable(labelled[i - 1]->Label + QStringLiteral(" meets ") + labelled[i]->Label));
    for (size_t i = 1; i < ticks.size(); ++i) QVERIFY(ticks[i].Frame > ticks[i - 1].Frame);
    for (const TRulerTick& tick : ticks) QCOMPARE(tick.Label.isEmpty(), !tick.Major);
  }

  // Between the labels, ticks at the smaller steps that stay 5 pixels apart: 40 pixels a frame at
  // 25 fps labels every fifth frame and ticks each frame.
  void minorTicksFillTheStepsBetweenLabels() {
    const TTimelineGeometry geometry = GeometryOf(1000, 40);
    const std::vector<TRulerTick> ticks = RulerTicks(geometry, {25, 1}, false, QFontMetrics(QFont{}), 12, 12 + 400);
    QCOMPARE(ticks.size(), size_t{11});  // frames 0 to 10, at x 12 to 412
    for (size_t i = 0; i < ticks.size(); ++i) {
      QCOMPARE(ticks[i].Frame, static_cast<int64_t>(i));
      QCOMPARE(ticks[i].Major, i % 5 == 0);
    }
  }

  // A marker's name is drawn on a chip; a tick's label the chip would cut is left out whole, the
  // next one kept. 50 frames of 40 px: labels every fifth frame at x 12 + 200 k, a marker at 4.
  void aLabelUnderAMarkersNameIsLeftOutWhole() {
    TTimelineRuler ruler;
    const TTimelineGeometry geometry = GeometryOf(50, 40);
    ruler.resize(geometry.Size.width(), ruler.fontMetrics().height() + 8);
    ruler.SetLayout(geometry.Layout);
    ruler.SetRate({25, 1});
    auto inked = [&](const QImage& image, int from, int to) {
      int dark = 0;
      for (int x = from; x < to; ++x)
        for (int y = 1; y < ruler.fontMetrics().height(); ++y) dark += qGray(image.pixel(x, y)) < 100;
      return dark;
    };
    const int label = ruler.fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:05"));
    const int fifth = 212 + 3, tenth = 412 + 3;  // where the labels of frames 5 and 10 begin
    QVERIFY(inked(ruler.grab().toImage(), fifth + label - 20, fifth + label) > 0);
    ruler.SetMarkers({{4, QStringLiteral("Door slam"), QColor()}});
    const QImage marked = ruler.grab().toImage();
    // The chip begins a pixel past the flag (5 px either side of the marker) and is the name and 6 px wide.
    const int chipEnd = 172 + 5 + 2 + ruler.fontMetrics().horizontalAdvance(QStringLiteral("Door slam")) + 6;
    QVERIFY(chipEnd > fifth && chipEnd + 5 < fifth + label);  // the chip starts on the label, and ends inside it
    QCOMPARE(inked(marked, chipEnd + 2, fifth + label), 0);
    QVERIFY(inked(marked, tenth, tenth + label) > 0);
  }

private:
  static const std::vector<TRulerCase>& Cases() {
    // Steps: at 25 fps 1 and 5 frames, then 1, 2, 5, 10, 15, 30 seconds, then minutes; at 30 and
    // 29.97 fps 1, 2, 3, 5, 6, 10 and 15 frames, then seconds. The pixels of a step are its frames
    // times the frame width; the room a label needs decides the first step wide enough.
    static const std::vector<TRulerCase> cases = {
        // 40 px a frame: 1 frame is 40 px, 5 frames 200: every fifth frame.
        {"25 fps, 40 px a frame", {25, 1}, false, 1000, 40, 0, 40, 200,
         {{0, "00:00:00:00"}, {5, "00:00:00:05"}, {10, "00:00:00:10"}, {15, "00:00:00:15"}, {20, "00:00:00:20"},
          {25, "00:00:01:00"}}},
        // 1 px a frame: 2 s are 50 px, 5 s 125: every 5 s.
        {"25 fps, 1 px a frame", {25, 1}, false, 180000, 1, 0, 50, 125,
         {{0, "00:00:00:00"}, {125, "00:00:05:00"}, {250, "00:00:10:00"}}},
        // 0.02 px a frame: 2 minutes are 60 px, 5 minutes 150: every 5 minutes.
        {"25 fps, two hours in view", {25, 1}, false, 180000, 0.02, 0, 60, 150,
         {{0, "00:00:00:00"}, {7500, "00:05:00:00"}, {15000, "00:10:00:00"}, {22500, "00:15:00:00"}}},
        // 100 px a frame: every frame; drop-frame skips ;00 and ;01 at the first minute, not the tenth.
        {"29.97 fps drop-frame, each frame at the minute", {30000, 1001}, false, 20000, 100, 1798, 0, 100,
         {{1798, "00:00:59;28"}, {1799, "00:00:59;29"}, {1800, "00:01:00;02"}, {1801, "00:01:00;03"}}},
        {"59.94 fps drop-frame, each frame at the minute", {60000, 1001}, false, 40000, 100, 3598, 0, 100,
         {{3598, "00:00:59;58"}, {3599, "00:00:59;59"}, {3600, "00:01:00;04"}}},
        {"29.97 fps drop-frame, each frame at the tenth minute", {30000, 1001}, false, 20000, 100, 17981, 0, 100,
         {{17981, "00:09:59;29"}, {17982, "00:10:00;00"}, {17983, "00:10:00;01"}}},
        // 0.5 px a frame: 5 s are 75 px, 10 s 150 (at least 149.8 where a minute drops two labels).
        {"29.97 fps drop-frame, every 10 seconds", {30000, 1001}, false, 20000, 0.5, 1500, 75, 149,
         {{1500, "00:00:50;00"}, {1800, "00:01:00;02"}, {2098, "00:01:10;00"}, {2398, "00:01:20;00"}}},
        {"30 fps, every 10 seconds", {30, 1}, false, 20000, 0.5, 1500, 75, 149,
         {{1500, "00:00:50:00"}, {1800, "00:01:00:00"}, {2100, "00:01:10:00"}, {2400, "00:01:20:00"}}},
        // 6 px a frame at 30 fps: 10 frames are 60 px, 15 frames 90.
        {"30 fps, 6 px a frame", {30, 1}, false, 20000, 6, 0, 60, 90,
         {{0, "00:00:00:00"}, {15, "00:00:00:15"}, {30, "00:00:01:00"}}},
        // Frame numbers of a 1,000-frame clip ("1000"): 20 frames are 20 px, 50 are 50.
        {"frame numbers, 1 px a frame", {25, 1}, true, 1000, 1, 0, 20, 50, {{0, "0"}, {50, "50"}, {100, "100"}}},
    };
    return cases;
  }
};

KORVANE_UI_TEST(TimelineRulerTest);

} // namespace korvane::test

#include "TimelineRulerTest.moc"
