// The timeline picture: geometry, colours, the inverted line, and the fast drawing against a plain one.
#include "UiTestSupport.h"

#include "model/Numbers.h"
#include "model/Timeline.h"
#include "ui/pictures/TimelineView.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/widgets/PictureBox.h"

#include <QPainter>
#include <QTest>

#include <random>

namespace korvane::test {

namespace {

// Paints hand-made projects with the timeline's drawing functions and reads single pixels back, so
// that columns, rows, colours and the position line are pinned to exact values. Most pictures come
// from PaintTimeline, which draws the whole timeline; PaintTimelineArea draws a part of one, or
// one at a higher device pixel ratio. Random projects are also drawn by the slow PlainTimeline and
// compared pixel by pixel. The tests share no state: each builds its own project and picture.
const QRgb White = qRgb(255, 255, 255);
const QRgb Black = qRgb(0, 0, 0);

// The order of the keys sets the colours, since a hotkey's index picks its palette entry: with
// {'a', 'b'}, 'a' is 0 (black) and 'b' is 1 (dark red). A key may be given twice.
TProject ProjectOf(int32_t frames, std::initializer_list<char> keys) {
  TProject project;
  for (char key : keys) {
    THotkey h;
    h.Key = key;
    project.Hotkeys.push_back(h);
  }
  project.SetFrameCount(frames);
  return project;
}

// The picture as the plain algorithm draws it: every frame's rectangle, every cell, one by one.
QImage PlainTimeline(QSize size, const TProject& project, const TTimelineLayout& layout) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QImage labels;
  // The label strip is taken from PaintTimeline itself, drawn for a project without frames, so
  // comparing with this picture does not test the labels' own look. Position 0 puts the line at x
  // 12, just outside the 12 columns copied.
  PaintTimeline(labels, size, ProjectOf(0, {}), {layout.SliderWidth, 0, 0});
  QPainter p(&image);
  p.drawImage(QRect(0, 0, 12, 100), labels, QRect(0, 0, 12, 100));  // left of its line at x 12
  // 12 pixels are kept free at either end, hence the 24. Maximum must be above zero, as it
  // divides.
  auto x = [&](int i) { return static_cast<int>(RoundTiesEven(i * (double(layout.SliderWidth - 24) / layout.Maximum) + 12)); };
  for (int i = 0; i < layout.Maximum && i < project.FrameCount(); ++i)
    for (int layer = 0; layer < LayerCount; ++layer) {
      const TCell& cell = project.Frames[static_cast<size_t>(i)][static_cast<size_t>(layer)];
      // A frame whose successor rounds to the same x has no column. With 5000 frames on 472 pixels
      // about ten frames share a pixel, and only the last of them, where x moves on, is drawn.
      if (x(i + 1) <= x(i)) continue;
      const QRect rect(QPoint(x(i), 10 * layer), QPoint(x(i + 1) - 1, 10 * layer + 9));
      if (cell.Busy) p.fillRect(rect, QColor(HotkeyColour(cell.Hotkey)));
      const int32_t h = FindHotkey(project, cell.Key);
      // Filled after the Busy colour and over it, so a known start key wins over the cell's Hotkey
      // index. An unknown key gives a negative index and leaves the Busy colour standing.
      if (h >= 0) p.fillRect(rect, QColor(HotkeyColour(h)));
    }
  p.end();
  const int lineX = x(layout.Position);
  // Inverting the pixel also clears its alpha byte, so the OR sets it opaque again; otherwise the
  // value would not match in the comparison. The line is 100 pixels high at most, even in a taller
  // picture.
  for (int y = 0; y < 100 && y < image.height(); ++y) image.setPixel(lineX, y, ~image.pixel(lineX, y) | 0xFF000000u);
  return image;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one of the same name, which then runs once a row.
class TimelineViewTest : public QObject {
  Q_OBJECT

private slots:
  void columnsStartWhereTheSliderTicksAre_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("edges");
    QTest::newRow("496 wide, s = 4.72") << 496 << QList<int>{12, 17, 21, 26, 31};
    // 250 pixels over 100 frames are 2.5 each: frame 1 falls on 14.5 and goes to 14, frame 3 on
    // 19.5 and goes to 20. Rounding halves up would give 15 for the first.
    QTest::newRow("274 wide, s = 2.5, halves to even") << 274 << QList<int>{12, 14, 17, 20, 22};
  }
  void columnsStartWhereTheSliderTicksAre() {
    QFETCH(int, width);
    QFETCH(QList<int>, edges);
    for (int i = 0; i < edges.size(); ++i) QCOMPARE(TimelineColumnX({width, 100, 0}, i), edges[i]);
  }

  void thePaletteHasTwentyOneEntries_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("colour");
    QTest::newRow("0 is black") << 0 << uint(qRgb(0, 0, 0));
    QTest::newRow("16 repeats 7") << 16 << uint(qRgb(128, 128, 128));
    QTest::newRow("19") << 19 << uint(qRgb(255, 251, 240));
    QTest::newRow("20") << 20 << uint(qRgb(160, 160, 164));
    QTest::newRow("21 wraps to 0") << 21 << uint(qRgb(0, 0, 0));
    QTest::newRow("23 is dark green") << 23 << uint(qRgb(0, 128, 0));
    QTest::newRow("-1 is the remainder 20") << -1 << uint(qRgb(160, 160, 164));
  }
  void thePaletteHasTwentyOneEntries() {
    QFETCH(int, index);
    QFETCH(uint, colour);
    QCOMPARE(HotkeyColour(index), QRgb(colour));
  }

  void theLineInvertsWhatItCrosses() {
    TProject project = ProjectOf(101, {'a'});
    for (int layer = 0; layer < 3; ++layer) project.Frames[50][static_cast<size_t>(layer)].Busy = 1;  // index 0: black
    QImage picture;
    // Frame 50 starts at 50 x 4.72 + 12 = 248 and its column runs to 252, so x 249 is still the
    // black cell and shows that the line is one pixel wide.
    PaintTimeline(picture, {496, 100}, project, {496, 100, 50});
    QCOMPARE(picture.size(), QSize(496, 100));
    QCOMPARE(picture.pixel(248, 5), White);   // on a black cell
    QCOMPARE(picture.pixel(249, 5), Black);
    QCOMPARE(picture.pixel(248, 50), Black);  // on white
    QCOMPARE(picture.pixel(248, 99), Black);
    PaintTimeline(picture, {496, 100}, project, {496, 100, 100});
    QCOMPARE(picture.pixel(484, 40), Black);  // the last frame's line at width - 12
  }

  void cellsTakeTheColourOfTheirHotkey() {
    TProject project = ProjectOf(101, {'a', 'b'});
    TCell& covered = project.Frames[10][0];
    covered.Busy = 1;
    covered.Hotkey = 23;
    project.Frames[20][1].Key = 'B';  // a start cell that is not Busy is filled all the same
    project.Frames[30][2].Busy = 1;   // covered cell of a deleted hotkey 5, start letter now unknown
    project.Frames[30][2].Hotkey = 5;
    project.Frames[30][2].Key = 'z';
    project.Frames[100][3].Busy = 1;  // the last frame has no column
    QImage picture;
    PaintTimeline(picture, {496, 100}, project, {496, 100, 0});
    const int x10 = TimelineColumnX({496, 100, 0}, 10), x20 = TimelineColumnX({496, 100, 0}, 20),
              x30 = TimelineColumnX({496, 100, 0}, 30);
    QCOMPARE(picture.pixel(x10, 5), qRgb(0, 128, 0));
    QCOMPARE(picture.pixel(x20, 15), qRgb(128, 0, 0));
    QCOMPARE(picture.pixel(x30, 25), qRgb(128, 0, 128));
    // Frame 100 would start at 484, where the right margin begins; its Busy cell in the fourth row
    // must leave no trace there.
    for (int x = 484; x < 496; ++x) QCOMPARE(picture.pixel(x, 35), White);
    // The labels are black text in the first columns of each row.
    for (int layer = 0; layer < LayerCount; ++layer) {
      bool ink = false;
      for (int y = 10 * layer; y < 10 * layer + 10; ++y)
        for (int x = 0; x < 12; ++x) ink = ink || qGray(picture.pixel(x, y)) < 128;
      QVERIFY2(ink, qPrintable(QStringLiteral("label %1").arg(layer + 1)));
    }
  }

  void theFastPictureEqualsThePlainOne_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("wider than the frames") << 60 << 496 << 100;
    QTest::newRow("more frames than pixels") << 5000 << 496 << 102;
    QTest::newRow("zoomed far in") << 300 << 4960 << 100;
    // 20 - 24 leaves -4 pixels for the columns, so x falls as the frame number grows and no cell
    // is drawn. Only the labels and the line, at x 11, remain.
    QTest::newRow("a slider too narrow for its margins") << 50 << 20 << 100;
  }
  void theFastPictureEqualsThePlainOne() {
    QFETCH(int, frames);
    QFETCH(int, width);
    QFETCH(int, height);
    TProject project = ProjectOf(frames + 1, {'a', 'b', 'c', 'a'});
    // A fixed seed gives the same cells on each run, so a failure can be repeated.
    std::mt19937 random(frames);
    for (int i = 0; i <= frames; ++i)
      for (int layer = 0; layer < LayerCount; ++layer) {
        TCell& cell = project.Frames[static_cast<size_t>(i)][static_cast<size_t>(layer)];
        const unsigned r = random() % 16;
        cell.Busy = r < 6;
        cell.Hotkey = static_cast<int32_t>(random() % 30);
        // Keys fall only on Busy cells here, as r is below 6 for them: 'A' and 'c' test the lookup
        // in either case, 'q' is no hotkey and must fall back to the Hotkey index. Those indexes
        // go up to 29, past the 21 palette entries, so wrapping is tested too.
        cell.Key = r == 0 ? 'A' : r == 1 ? 'c' : r == 2 ? 'q' : 0;
      }
    const TTimelineLayout layout{width, frames, frames / 3};
    QImage picture;
    PaintTimeline(picture, {width, height}, project, layout);
    const QImage plain = PlainTimeline({width, height}, project, layout);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (picture.pixel(x, y) != plain.pixel(x, y))
          QFAIL(qPrintable(QStringLiteral("(%1, %2): %3 against %4").arg(x).arg(y).arg(picture.pixel(x, y), 0, 16).arg(plain.pixel(x, y), 0, 16)));
  }

  // Zoomed in, only the visible part is painted: it equals that part of the whole picture.
  void anAreaEqualsThatPartOfTheWholePicture_data() {
    QTest::addColumn<QRect>("area");
    QTest::newRow("the left edge with the labels") << QRect(0, 0, 300, 100);
    // x 2001 cuts through the column of frame 241, which starts at 1995, and the line at 2069 lies
    // inside the area.
    QTest::newRow("the middle") << QRect(2001, 0, 517, 100);
    QTest::newRow("the right end") << QRect(4700, 0, 260, 100);
    QTest::newRow("a few rows") << QRect(1203, 37, 90, 41);
  }
  void anAreaEqualsThatPartOfTheWholePicture() {
    QFETCH(QRect, area);
    TProject project = ProjectOf(601, {'a', 'b', 'c'});
    std::mt19937 random(5);
    for (int i = 0; i <= 600; ++i)
      for (int layer = 0; layer < LayerCount; ++layer) {
        TCell& cell = project.Frames[static_cast<size_t>(i)][static_cast<size_t>(layer)];
        cell.Busy = random() % 3 == 0;
        cell.Hotkey = static_cast<int32_t>(random() % 30);
        cell.Key = random() % 9 == 0 ? 'B' : 0;
      }
    const TTimelineLayout layout{4960, 600, 250};
    QImage whole;
    PaintTimeline(whole, {4960, 100}, project, layout);
    // The image starts with undefined pixels, so the equality holds only if the area's white
    // background is painted as well. Its format counts in the comparison too.
    QImage part(area.size(), QImage::Format_RGB32);
    PaintTimelineArea(part, area, {layout, {4960, 100}, 1}, project);
    QCOMPARE(part, whole.copy(area));
  }

  // At two device pixels a pixel the columns fall on device pixels of their own (frame 1 from
  // round(2 x 16.72) = 33, not 2 x 17), the rows are 20 device pixels and the line 2 wide.
  void thePictureIsDrawnAtDevicePixels() {
    TProject project = ProjectOf(101, {});
    project.Frames[1][0].Busy = 1;
    project.Frames[1][0].Hotkey = 9;  // red
    project.Frames[2][0].Busy = 1;
    project.Frames[2][0].Hotkey = 12;  // blue
    QImage picture(992, 200, QImage::Format_RGB32);
    picture.setDevicePixelRatio(2);
    // Frame 2 starts at round(2 x 21.44) = 43 and frame 3 at round(2 x 26.16) = 52, so red covers
    // 33 to 42 and blue 43 to 51. The line of frame 50 covers 496 and 497. pixel() counts in
    // device pixels whatever the ratio.
    PaintTimelineArea(picture, {0, 0, 496, 100}, {{496, 100, 50}, {496, 100}, 2}, project);
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    QCOMPARE(picture.pixel(32, 5), White);
    QCOMPARE(picture.pixel(33, 5), red);
    QCOMPARE(picture.pixel(42, 19), red);
    QCOMPARE(picture.pixel(33, 20), White);
    QCOMPARE(picture.pixel(43, 0), blue);
    QCOMPARE(picture.pixel(51, 5), blue);
    QCOMPARE(picture.pixel(52, 5), White);
    QCOMPARE(picture.pixel(495, 100), White);
    QCOMPARE(picture.pixel(496, 100), Black);
    QCOMPARE(picture.pixel(497, 199), Black);
    QCOMPARE(picture.pixel(498, 100), White);
  }

  // The rows share the picture's height, and the labels are set in a font their rows can show:
  // at least 6 pixels of ink (the old 6-pixel font gave 4 or 5), inside the row.
  void theRowsShareTheHeightAndTheirLabelsAreReadable_data() {
    QTest::addColumn<int>("height");
    QTest::newRow("the default 100: rows of 10") << 100;
    QTest::newRow("200: rows of 20") << 200;
  }
  void theRowsShareTheHeightAndTheirLabelsAreReadable() {
    QFETCH(int, height);
    const int row = height / 10;
    TProject project = ProjectOf(101, {});
    for (int layer = 0; layer < LayerCount; ++layer) project.Frames[3][static_cast<size_t>(layer)].Busy = 1;
    QImage picture;
    PaintTimeline(picture, {496, height}, project, {496, 100, 0});
    const int x3 = TimelineColumnX({496, 100, 0}, 3);
    for (int layer = 0; layer < LayerCount; ++layer) {
      QCOMPARE(picture.pixel(x3, row * layer), Black);
      QCOMPARE(picture.pixel(x3, row * layer + row - 1), Black);
      // These starting values make a row without ink come out as a negative height, which fails
      // the check below. The line stands at x 12 and is not counted as ink.
      int top = height, bottom = -1;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < 12; ++x)
          if (qGray(picture.pixel(x, y)) < 128 && y / row == layer) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
      QVERIFY2(bottom - top + 1 >= 6, qPrintable(QStringLiteral("label %1: %2 rows of ink").arg(layer + 1).arg(bottom - top + 1)));
    }
    // Setting the variable to a folder keeps the pictures for looking at; a failed check above
    // returns first, so then nothing is saved.
    const QString shots = qEnvironmentVariable("KORVANE_SCREENSHOTS");
    if (!shots.isEmpty()) picture.save(shots + QStringLiteral("/labels-%1.png").arg(height));
  }

  // DrawTimeline is called outright with no clip opened, and the widget must still report that it
  // shows nothing.
  void withoutAClipTheFormLeavesThePictureAlone() {
    TEditor editor;
    MainWindow()->DrawTimeline();
    QVERIFY(!editor.Find<TTimelineWidget>("TimelinePicture")->Showing());
  }
};

KORVANE_UI_TEST(TimelineViewTest);

} // namespace korvane::test

#include "TimelineViewTest.moc"
