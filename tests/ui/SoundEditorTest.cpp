// The Sound editor and the Volume/Pan chooser, driven while they are shown modally.
#include "UiTestSupport.h"

#include "ui/forms/EnvelopeChooser.h"
#include "ui/forms/EnvelopeEditing.h"
#include "ui/forms/SoundEditor.h"
#include "ui/pictures/Waveform.h"
#include "ui/shell/DialogHook.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/UpDown.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <functional>

namespace korvane::test {

namespace {

// The selected point's marker is expected in Red, the other markers and the envelope's line in
// Blue, so a colour read from the picture tells which point the editor holds selected.
const QRgb Red = qRgb(255, 0, 0);
const QRgb Blue = qRgb(0, 0, 255);

// In the default rounding mode nearbyint takes a tie to the even neighbour: at a height of 265, Y
// 1 lies at 132.5 and becomes row 132. The expected rows below depend on this.
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

// Fifteen significant digits, the form in which the tests expect the X and Y boxes to show a
// number; 201.0 / 538 is compared as such a text, not as a double.
QString Text(double v) { return QString::number(v, 'g', 15); }

} // namespace

// Each test hands Pass a body that runs inside the shown Sound editor: it presses the controls by
// name, reads the boxes, EditorPoints and the picture's pixels, and ends with OK or Cancel. What
// Pass returns, and what the caller's points and flag hold afterwards, shows whether the edit was
// stored. Failures the editor reports are collected in editor->Errors, which many tests compare as
// a whole list.
class SoundEditorTest : public TEditorTest {
  Q_OBJECT

  std::string sound;

  // Looks the control up by object name below the Sound editor on each call. A wrong name or type
  // ends the program through qFatal, so callers may use the result without a null check; T may be
  // a base such as QWidget.
  template <class T>
  static T* Get(const char* name) {
    T* control = SoundEditor()->findChild<T*>(QString::fromLatin1(name));
    if (!control) qFatal("no control %s", name);
    return control;
  }
  static QLineEdit* Box(const char* name) { return Get<QLineEdit>(name); }
  static void Press(const char* name) { Get<QAbstractButton>(name)->click(); }
  static TPictureBox* Image() { return Get<TPictureBox>("EnvelopePicture"); }
  // Where a point of the envelope lies in the picture. At 538 by 265, (0.5, 1.5) gives x 269 and
  // row 66. X 1 gives the width and Y 0 the height, each one past the last pixel, so such a result
  // needs an offset before it is read with At. It no longer fits once a test changes the Min or
  // Max box.
  static QPoint Pixel(double x, double y) {
    // The boxes' Min 0 and Max 2: py = round(H - Y H / 2).
    return {Round(Image()->width() * x), Round(Image()->height() - y * Image()->height() / 2)};
  }
  // p must lie inside the picture, as QImage::pixel has no defined result for a position outside
  // it.
  static QRgb At(QPoint p) { return Image()->Picture().pixel(p); }
  static void Click(Qt::MouseButton button, QPoint at) { QTest::mouseClick(Image(), button, Qt::NoModifier, at); }
  // A marker's fill: a pixel below its point, towards the inside of the picture, off the lines of
  // a flat envelope.
  static QRgb MarkerFill(double x, double y) { return At(Pixel(x, y) + QPoint(x < 0.5 ? 1 : -1, 2)); }

  // Runs one pass of the editor on points; body acts while it is shown and closes it with OK or
  // Cancel (it is cancelled if body leaves it open). Returns Edit's result.
  bool Pass(TEnvelope& points, uint8_t& enabled, bool volume, const std::function<void()>& body) {
    // The hook has to be in place before Edit, which returns only when the modal editor has
    // closed. It is called for other dialogs too, so those are passed over.
    SetDialogShownHook([&](QDialog* dialog) {
      if (dialog != SoundEditor()) return;
      body();
      // A QVERIFY or QCOMPARE that fails returns from body at once, before its OK or Cancel is
      // reached. Rejecting here lets Edit come back instead of waiting for a user; a test may also
      // rely on it in place of pressing Cancel.
      if (SoundEditor()->isVisible()) SoundEditor()->reject();
    });
    const bool result = SoundEditor()->Edit(sound, points, enabled, volume);
    // The hook refers to body, which lives no longer than this call, so it must not stay
    // installed.
    SetDialogShownHook({});
    return result;
  }
  // For tests that don't look at the enabled flag: a volume pass whose flag is dropped at the end.
  bool Pass(TEnvelope& points, const std::function<void()>& body) {
    uint8_t enabled = 0;
    return Pass(points, enabled, true, body);
  }

private slots:
  // Hides the base class's slot, so the base is called by hand, and first: files, used on the next
  // line, comes from there. The sound is one second of the constant sample 8000.
  void init() {
    TEditorTest::init();
    sound = files->Wav("sound.wav", 44100, 8000);
  }
  // A failed check leaves a test before it can clear its own hook, and that hook may hold
  // references to the test's locals. It is therefore removed before the base takes the editor
  // down.
  void cleanup() {
    SetDialogShownHook({});
    TEditorTest::cleanup();
  }

  void theFormsAreLaidOutAndNamedForTheirUsers() {
    QCOMPARE(SoundEditor()->windowTitle(), QStringLiteral("Sound"));
    QCOMPARE(EnvelopeChooser()->windowTitle(), QStringLiteral("Volume/Pan"));
    QVERIFY(EnvelopeChooser()->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(EnvelopeChooser()->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(EnvelopeChooser()->size(), QSize(113, 75));
    struct TControl {
      const char* name;
      QRect bounds;
      const char* text;  // caption or box text
      const char* accessible;
    };
    // Bounds are x, y, width and height within the control's parent. A null text skips the caption
    // check. The width of EnableBox is at least 57 but grows with its size hint, since the
    // caption's width depends on the font and style in use.
    const TControl controls[] = {
        {"DrawGroup", {8, 8, 73, 65}, "Draw", "Draw"},      {"MaxBox", {112, 16, 49, 21}, "2", "Max"},
        {"MinBox", {112, 40, 49, 21}, "0", "Min"},             {"EnableBox", {176, 16, std::max(57, Get<QCheckBox>("EnableBox")->sizeHint().width()), 17}, "Enable", "Enable"},
        {"XBox", {192, 40, 49, 21}, "0", "X"},               {"YBox", {264, 40, 49, 21}, "0", "Y"},
        {"PointBox", {256, 16, 41, 21}, "0", "Point"},           {"PointUpDown", {297, 16, 16, 21}, nullptr, "Point"},
        {"AddPointButton", {320, 16, 23, 22}, "+", "+"},        {"DeletePointButton", {343, 16, 23, 22}, "-", "-"},
        {"ModifyPointButton", {320, 40, 46, 22}, "mod", "mod"},    {"PreviewButton", {408, 16, 57, 25}, "Preview", "Preview"},
        {"ResetButton", {480, 16, 49, 25}, "Reset", "Reset"}, {"OkButton", {376, 48, 75, 25}, "OK", "OK"},
        {"CancelButton", {456, 48, 75, 25}, "Cancel", "Cancel"},   {"EnvelopePicture", {0, 0, 538, 265}, nullptr, "Waveform and envelope"}};
    for (const TControl& c : controls) {
      auto* w = Get<QWidget>(c.name);
      QCOMPARE(w->geometry(), c.bounds);
      QCOMPARE(w->accessibleName(), QString::fromLatin1(c.accessible));
      if (!c.text) continue;
      if (auto* box = qobject_cast<QLineEdit*>(w)) QCOMPARE(box->text(), QString::fromLatin1(c.text));
      if (auto* button = qobject_cast<QAbstractButton*>(w)) QCOMPARE(button->text(), QString::fromLatin1(c.text));
    }
    QVERIFY(Get<QCheckBox>("EnableBox")->isChecked());
    QVERIFY(Get<QPushButton>("OkButton")->isDefault());
    QVERIFY(Get<QAbstractButton>("DrawSlow")->isChecked());
    // A button with NoFocus leaves the keyboard focus where it was, so pressing it does not take
    // the focus out of the box being typed in.
    for (const char* name : {"PreviewButton", "ResetButton", "AddPointButton", "DeletePointButton", "ModifyPointButton"})
      QCOMPARE(Get<QToolButton>(name)->focusPolicy(), Qt::NoFocus);
    const char* labels[][3] = {{"MaxLabel", "Max", "MaxBox"}, {"MinLabel", "Min", "MinBox"}, {"XLabel", "X", "XBox"},
                               {"YLabel", "Y", "YBox"}};
    for (const auto& [label, caption, buddy] : labels) {
      QCOMPARE(Get<QLabel>(label)->text(), QString::fromLatin1(caption));
      QCOMPARE(Get<QLabel>(label)->buddy(), Get<QWidget>(buddy));
    }
    QCOMPARE(Get<QWidget>("ControlPanel")->height(), 94);
    QCOMPARE(Get<QWidget>("EnvelopeSplitterHandle")->height(), 3);
    for (const char* name : {"PointUpDownUp", "PointUpDownDown", "EnvelopeSplitterHandle", "DrawSlow", "DrawFast"})
      QVERIFY2(!Get<QWidget>(name)->accessibleName().isEmpty(), name);
    // The third string is the button's top, kept as text to fit the array and converted below.
    // Tops lie 24 apart while the buttons are 25 high, so neighbours share one row of pixels.
    const char* chooser[][3] = {{"VolumeButton", "Volume", "0"}, {"PanButton", "Pan", "24"}, {"CancelButton", "Cancel", "48"}};
    for (const auto& [name, caption, top] : chooser) {
      auto* button = EnvelopeChooser()->findChild<QPushButton*>(QString::fromLatin1(name));
      QCOMPARE(button->text(), QString::fromLatin1(caption));
      QCOMPARE(button->accessibleName(), QString::fromLatin1(caption));
      QCOMPARE(button->geometry(), QRect(0, QByteArray(top).toInt(), 113, 25));
    }
  }

  // The stored Y of 0.5 tells the two lists apart: the editor shows Y 1 at both ends, Cancel
  // leaves 0.5 and flag 0 with the caller, and OK writes the default list and the state of the
  // Enable box, which is checked although the caller passed 0.
  void aTwoPointListOpensAsTheDefaultAndOnlyOkStoresIt() {
    const TEnvelope stored{{0, 0.5}, {1, 0.5}};
    TEnvelope points = stored;
    uint8_t enabled = 0;
    QVERIFY(!Pass(points, enabled, true, [] {
      QCOMPARE(SoundEditor()->EditorPoints, (TEnvelope{{0, 1}, {1, 1}}));
      Press("CancelButton");
    }));
    QCOMPARE(points, stored);
    QCOMPARE(enabled, uint8_t{0});
    QVERIFY(Pass(points, enabled, true, [] { Press("OkButton"); }));
    QCOMPARE(points, (TEnvelope{{0, 1}, {1, 1}}));
    QCOMPARE(enabled, uint8_t{1});
    QVERIFY(SoundEditor()->WavePicture.isNull());  // released with the pass
    QCOMPARE(editor->Errors, QStringList());
  }

  // The list is deliberately out of order in X. Opening and storing must not sort it, so index 0
  // remains the point at 0.7 and index 1 the one at 0.2.
  void aLongerListKeepsItsStoredOrderAndTheSelectorReachesItsEnd() {
    TEnvelope points{{0.7, 1.5}, {0.2, 0.5}, {1, 1}};
    QVERIFY(Pass(points, [] {
      QCOMPARE(SoundEditor()->EditorPoints, (TEnvelope{{0.7, 1.5}, {0.2, 0.5}, {1, 1}}));
      QCOMPARE(SoundEditor()->SelectedPoint, 0);
      auto* selector = Get<TUpDown>("PointUpDown");
      QCOMPARE(selector->Max(), 2);
      Box("PointBox")->setText(QStringLiteral("0"));
      // The highest index is 2, one less than the number of points, so the third press finds the
      // selector at its end and changes nothing.
      for (int i = 0; i < 3; ++i) Press("PointUpDownUp");
      QCOMPARE(Box("PointBox")->text(), QStringLiteral("2"));
      QCOMPARE(SoundEditor()->SelectedPoint, 2);
      Press("PointUpDownDown");
      QCOMPARE(SoundEditor()->SelectedPoint, 1);
      QCOMPARE(Box("XBox")->text(), QStringLiteral("0.2"));
      QCOMPARE(Box("YBox")->text(), QStringLiteral("0.5"));
      QCOMPARE(MarkerFill(0.2, 0.5), Red);
      QCOMPARE(MarkerFill(0.7, 1.5), Blue);
      Press("OkButton");
    }));
    QCOMPARE(points, (TEnvelope{{0.7, 1.5}, {0.2, 0.5}, {1, 1}}));
  }

  void thePictureIsTheWaveformUnderTheEnvelope() {
    TEnvelope points;
    QVERIFY(Pass(points, [this] {
      QCOMPARE(Image()->size(), Get<QWidget>("EnvelopePanel")->size());
      QCOMPARE(SoundEditor()->WavePicture.size(), Image()->size());
      QCOMPARE(Get<QLabel>("ShapeLabel")->text(), QStringLiteral("Shape volume"));
      QCOMPARE(Get<QLabel>("SoundFileLabel")->text(), QString::fromStdString(sound));
      // A constant 8000 rises from the middle row to H - round(8000 H / 32767 + H / 2).
      const int h = Image()->height();
      // At a height of 265: 8000 * 265 / 32767 is 64.7, plus 132.5 makes 197.2, rounded to 197, so
      // top is row 68. The checks look one row to each side of it, which leaves the edge itself
      // open.
      const int top = h - Round(8000.0 * h / 32767 + h / 2.0);
      QCOMPARE(At({100, top + 1}), WaveLine);
      QCOMPARE(At({100, top - 1}), WaveBackground);
      // The samples are positive, so nothing is drawn below the middle. Two rows down, row 134,
      // also keeps clear of the envelope's line at Y 1.
      QCOMPARE(At({100, h / 2 + 2}), WaveBackground);
      // The unity line at Y 1 lies over it, and the first point's marker is red.
      QCOMPARE(At(Pixel(0.5, 1)), Blue);
      QCOMPARE(MarkerFill(0, 1), Red);
      QCOMPARE(MarkerFill(1, 1) , Blue);
      Press("OkButton");
    }));
  }

  void leftClicksAddThePointTheBoxesShowOnce() {
    TEnvelope points;
    QVERIFY(Pass(points, [] {
      // Column 0 is X 0, which the first point already has. The boxes still take the clicked
      // position, but no second point with the same X is added.
      Click(Qt::LeftButton, {0, 40});
      QCOMPARE(Box("XBox")->text(), QStringLiteral("0"));
      QCOMPARE(Box("YBox")->text(), Text(2.0 * (Image()->height() - 40) / Image()->height()));
      QCOMPARE(SoundEditor()->PointCount(), 2);  // a point with X 0 is there already
      const QPoint at(201, 100);
      Click(Qt::LeftButton, at);
      // Same column, 50 rows lower: the X is taken by now, so the count stays at 3 and the new
      // point keeps the Y of the first click, as the check against row 100 shows.
      Click(Qt::LeftButton, at + QPoint(0, 50));
      QCOMPARE(SoundEditor()->PointCount(), 3);
      const double x = Box("XBox")->text().toDouble();
      QCOMPARE(SoundEditor()->EditorPoints[1].X, x);
      QCOMPARE(Box("XBox")->text(), Text(201.0 / Image()->width()));
      // The expected Y goes through its 15-digit text and back, so it is the number the box would
      // show: at a height of 265, 2 * 165 / 265 becomes 1.24528301886792.
      QCOMPARE(SoundEditor()->EditorPoints[1].Y, Text(2.0 * (Image()->height() - 100) / Image()->height()).toDouble());
      // Any other button only shows where it was pressed.
      Click(Qt::MiddleButton, {300, 10});
      QCOMPARE(Box("XBox")->text(), Text(300.0 / Image()->width()));
      QCOMPARE(SoundEditor()->PointCount(), 3);
      // Long numbers show from their beginning, which reads as the number they are.
      QVERIFY(Box("XBox")->text().size() > 8);
      QCOMPARE(Box("XBox")->cursorPosition(), 0);
      QCOMPARE(Box("YBox")->cursorPosition(), 0);
      Press("OkButton");
    }));
    QCOMPARE(points.size(), size_t{3});
  }

  void aPressTakesThePointUnderItAndADragMovesIt() {
    TEnvelope points{{0, 1}, {0.5, 1.5}, {1, 1}};
    QVERIFY(Pass(points, [] {
      const int w = Image()->width(), h = Image()->height();
      auto press = [](QPoint at) { QTest::mousePress(Image(), Qt::LeftButton, Qt::NoModifier, at); };
      auto move = [](QPoint at) { QTest::mouseMove(Image(), at); };
      auto release = [](QPoint at) { QTest::mouseRelease(Image(), Qt::LeftButton, Qt::NoModifier, at); };
      // Within the marker's radius of the middle point: taken, not a new point beside it.
      press(Pixel(0.5, 1.5) + QPoint(2, -2));
      QCOMPARE(SoundEditor()->PointCount(), 3);
      QCOMPARE(SoundEditor()->SelectedPoint, 1);
      QCOMPARE(Box("PointBox")->text(), QStringLiteral("1"));
      QCOMPARE(Box("XBox")->text(), QStringLiteral("0.5"));
      QCOMPARE(Box("YBox")->text(), QStringLiteral("1.5"));
      QCOMPARE(MarkerFill(0.5, 1.5), Red);
      // It follows the pointer: X = px / W, Y = 2 (H - py) / H.
      move({100, 60});
      QCOMPARE(SoundEditor()->EditorPoints[1], (TEnvelopePoint{100.0 / w, 2.0 * (h - 60) / h}));
      QCOMPARE(Box("XBox")->text(), Text(100.0 / w));
      // Not past its neighbours in X, not past Max in Y.
      move({w + 40, -30});
      QCOMPARE(SoundEditor()->EditorPoints[1], (TEnvelopePoint{1, 2}));
      release({w + 40, -30});
      // With the button released the pointer no longer drags, so the point must stay at (1, 2).
      move({100, 60});
      QCOMPARE(SoundEditor()->EditorPoints[1], (TEnvelopePoint{1, 2}));
      // The first point keeps its X and its Y stays above Min.
      press(Pixel(0, 1));
      QCOMPARE(SoundEditor()->SelectedPoint, 0);
      move({200, h + 30});
      QCOMPARE(SoundEditor()->EditorPoints[0], (TEnvelopePoint{0, 0}));
      release({200, h + 30});
      // A press where no point is adds one there and takes it.
      press({300, 100});
      // X is 300 / 538, about 0.56, between the first point at 0 and the dragged one now at 1. The
      // new point is put in X order, so it gets index 1 and is the one the following move drags.
      QCOMPARE(SoundEditor()->PointCount(), 4);
      QCOMPARE(SoundEditor()->SelectedPoint, 1);
      QCOMPARE(Box("PointBox")->text(), QStringLiteral("1"));
      move({310, 120});
      release({310, 120});
      QCOMPARE(SoundEditor()->EditorPoints[1], (TEnvelopePoint{310.0 / w, 2.0 * (h - 120) / h}));
      Press("OkButton");
    }));
    QCOMPARE(points.size(), size_t{4});
  }

  void theValuesAreAlsoShownAsTimeAndGainOrBalance() {
    // Volume is 20 log10(Y) in decibels: 1.25 gives 1.9, and 0 or less shows minus infinity.
    // Balance is the distance from 1 in percent, L above and R below: 1.25 gives L 25 %, and -1
    // gives R 200 %, as the value is not held to 100.
    struct Case { double y; const char* volume; const char* balance; } cases[] = {
        {1, "0.0 dB", "Centre"}, {0.5, "\u22126.0 dB", "R 50 %"}, {2, "6.0 dB", "L 100 %"},
        {0, "\u2212\u221E dB", "R 100 %"}, {1.25, "1.9 dB", "L 25 %"}, {-1, "\u2212\u221E dB", "R 200 %"}};
    for (const auto& c : cases) {
      QCOMPARE(VolumeText(c.y), QString::fromUtf8(c.volume));
      QCOMPARE(BalanceText(c.y), QString::fromUtf8(c.balance));
    }
    QCOMPARE(PointTimeText(0.25, 2), QStringLiteral("0.500 s"));
    // The 1-second sound: the boxes' X 0.75 is 0.750 s; a volume Y of 0.5 is -6.0 dB, a pan Y its balance.
    TEnvelope points;
    uint8_t enabled = 1;
    QVERIFY(Pass(points, enabled, true, [] {
      Box("XBox")->setText(QStringLiteral("0.75"));
      Box("YBox")->setText(QStringLiteral("0.5"));
      QCOMPARE(Get<QLabel>("XUnitLabel")->text(), QStringLiteral("0.750 s"));
      QCOMPARE(Get<QLabel>("YUnitLabel")->text(), QString::fromUtf8("\u22126.0 dB"));
      // Text that is no number empties the label, so no value from the earlier text is left
      // standing beside it.
      Box("YBox")->setText(QStringLiteral("x"));
      QCOMPARE(Get<QLabel>("YUnitLabel")->text(), QString());
      Press("OkButton");
    }));
    // The pan picture names its sides: L where Y is Max, at the top, and R at the bottom.
    auto lettersIn = [](QRect area) {
      // Counts grey pixels, with red, green and blue equal, that are brighter than 100. These
      // stand for a letter's strokes; the blue line and the red and blue markers are not grey and
      // don't count.
      int light = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
          const QRgb p = At({x, y});
          if (qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) > 100) ++light;
        }
      return light;
    };
    // Two squares of 14 pixels at the left edge. The list has its first point at Y 1, halfway up
    // the picture, so its marker touches neither square.
    const QRect top(4, 2, 14, 14), bottom(4, Image()->height() - 16, 14, 14);
    QVERIFY(Pass(points, enabled, false, [&] {
      Box("YBox")->setText(QStringLiteral("1.5"));
      QCOMPARE(Get<QLabel>("YUnitLabel")->text(), QStringLiteral("L 50 %"));
      QVERIFY(lettersIn(top) > 0);
      QVERIFY(lettersIn(bottom) > 0);
      Press("OkButton");
    }));
    QVERIFY(Pass(points, enabled, true, [&] {
      QCOMPARE(lettersIn(top), 0);
      Press("OkButton");
    }));
  }

  void eachPassStartsTheBoxesOnItsFirstPoint() {
    TEnvelope first{{0, 0.25}, {0.5, 1}, {1, 1}}, second{{0, 0.5}, {0.4, 1}, {1, 1}};
    QVERIFY(!Pass(first, [] {
      // Leaves the selector on point 1 and foreign numbers in the boxes. The second pass must show
      // its own point 0, with X 0 and Y 0.5, not what was left here.
      Press("PointUpDownUp");
      Box("XBox")->setText(QStringLiteral("0.3"));
      Box("YBox")->setText(QStringLiteral("1.7"));
      Press("CancelButton");
    }));
    QVERIFY(!Pass(second, [] {
      QCOMPARE(Box("PointBox")->text(), QStringLiteral("0"));
      QCOMPARE(Box("XBox")->text(), QStringLiteral("0"));
      QCOMPARE(Box("YBox")->text(), QStringLiteral("0.5"));
      Press("CancelButton");
    }));
  }

  void rightClicksRemoveOnlyMiddlePointsNearInX() {
    TEnvelope points{{0, 1}, {0.5, 1.5}, {0.998, 0.5}, {1, 1}};
    QVERIFY(Pass(points, [] {
      const int w = Image()->width();
      QVERIFY(w < 1000);  // so that 0.998 and 1 lie within 2 pixels of each other
      const int middle = Round(w * 0.5);
      // The points at 0.5 and 1 map to columns 269 and 538 in a picture 538 wide. Four pixels off,
      // at 265, is too far to remove the middle point; two pixels off, at 267, removes it further
      // down.
      Click(Qt::RightButton, {middle - 4, 5});
      QCOMPARE(SoundEditor()->PointCount(), 4);
      // Right on the first point's X, yet it stays: the two end points can't be removed this way.
      Click(Qt::RightButton, {0, 200});
      Click(Qt::RightButton, {w - 1, 5});  // near 0.99 and 1: the last is found, so nothing goes
      QCOMPARE(SoundEditor()->PointCount(), 4);
      // The point lies at Y 1.5, near the top, and the click is on the bottom row. It is removed
      // all the same, since only the distance in X counts.
      Click(Qt::RightButton, {middle - 2, Image()->height() - 1});
      QCOMPARE(SoundEditor()->EditorPoints, (TEnvelope{{0, 1}, {0.998, 0.5}, {1, 1}}));
      QCOMPARE(Get<TUpDown>("PointUpDown")->Max(), 2);
      Press("OkButton");
    }));
    QCOMPARE(points.size(), size_t{3});
  }

  void plusAddsSortsAndKeepsTheSelectedIndex() {
    TEnvelope points;
    QVERIFY(Pass(points, [] {
      Get<QAbstractButton>("PointUpDownUp")->click();  // select point 1
      QCOMPARE(SoundEditor()->SelectedPoint, 1);
      Box("XBox")->setText(QStringLiteral("0.5"));
      Box("YBox")->setText(QStringLiteral("1.5"));
      Press("AddPointButton");
      QCOMPARE(SoundEditor()->EditorPoints, (TEnvelope{{0, 1}, {0.5, 1.5}, {1, 1}}));
      // The selection is an index, not a point. Index 1 was the point at X 1; after sorting it is
      // the new one at 0.5, so that marker turns red and the old one, now at index 2, blue.
      QCOMPARE(MarkerFill(0.5, 1.5), Red);
      QCOMPARE(MarkerFill(1, 1), Blue);
      // A Y that is no number leaves the list as it was, sorted.
      Box("XBox")->setText(QStringLiteral("0.25"));
      Box("YBox")->setText(QStringLiteral("high"));
      Press("AddPointButton");
      QCOMPARE(SoundEditor()->EditorPoints, (TEnvelope{{0, 1}, {0.5, 1.5}, {1, 1}}));
      // "-" removes the red middle point; the next one becomes red.
      Press("DeletePointButton");
      QCOMPARE(SoundEditor()->EditorPoints, (TEnvelope{{0, 1}, {1, 1}}));
      QCOMPARE(MarkerFill(1, 1), Red);
      Press("DeletePointButton");  // the last point stays
      QCOMPARE(SoundEditor()->PointCount(), 2);
      Press("OkButton");
    }));
    // The list holds this one message, so the refused removal of the last point reported nothing.
    QCOMPARE(editor->Errors, QStringList{QStringLiteral("'high' is not a valid floating point value")});
  }

  void modSetsOnlyYAndNeedsANumberInBothBoxes() {
    TEnvelope points{{0, 1}, {0.4, 1}, {1, 1}};
    QVERIFY(Pass(points, [] {
      // The selector steps from the number in its box, not from the selected point: 1 typed here
      // and one press up selects 2.
      Box("PointBox")->setText(QStringLiteral("1"));
      Press("PointUpDownUp");
      QCOMPARE(SoundEditor()->SelectedPoint, 2);
      Box("XBox")->setText(QStringLiteral("0.1"));
      Box("YBox")->setText(QStringLiteral("0.3"));
      Press("ModifyPointButton");
      QCOMPARE(SoundEditor()->EditorPoints, (TEnvelope{{0, 1}, {0.4, 1}, {1, 0.3}}));
      // Y is a valid 2 here, and X is not used by this button, yet a bad X stops the change: point
      // 2 keeps 0.3.
      Box("XBox")->setText(QStringLiteral("left"));
      Box("YBox")->setText(QStringLiteral("2"));
      Press("ModifyPointButton");
      QCOMPARE(SoundEditor()->EditorPoints, (TEnvelope{{0, 1}, {0.4, 1}, {1, 0.3}}));
      Press("OkButton");
    }));
    QCOMPARE(points, (TEnvelope{{0, 1}, {0.4, 1}, {1, 0.3}}));
    QCOMPARE(editor->Errors, QStringList{QStringLiteral("'left' is not a valid floating point value")});
  }

  // Reset shortens the list to two points but leaves SelectedPoint at 4. With no such index no
  // marker is red, and removing or modifying must neither change a point nor report an error. The
  // 0.5 in the Y box would show up if a point were modified after all.
  void resetLeavesASelectionBeyondTheListInert() {
    TEnvelope points{{0, 1}, {0.2, 1}, {0.4, 1}, {0.6, 1}, {0.8, 1}, {1, 1}};
    QVERIFY(Pass(points, [] {
      Box("PointBox")->setText(QStringLiteral("3"));
      Press("PointUpDownUp");
      QCOMPARE(SoundEditor()->SelectedPoint, 4);
      Press("ResetButton");
      QCOMPARE(SoundEditor()->EditorPoints, (TEnvelope{{0, 1}, {1, 1}}));
      QCOMPARE(SoundEditor()->SelectedPoint, 4);
      QCOMPARE(MarkerFill(0, 1), Blue);
      QCOMPARE(MarkerFill(1, 1), Blue);
      Box("YBox")->setText(QStringLiteral("0.5"));
      Press("DeletePointButton");
      Press("ModifyPointButton");
      QCOMPARE(SoundEditor()->EditorPoints, (TEnvelope{{0, 1}, {1, 1}}));
      // The next click brings the selector back into the list.
      Press("PointUpDownUp");
      // Stepping up from 4 is held to the new highest index, 1.
      QCOMPARE(SoundEditor()->SelectedPoint, 1);
      QCOMPARE(MarkerFill(1, 1), Red);
      Press("OkButton");
    }));
    QCOMPARE(editor->Errors, QStringList());
  }

  // The Enable box, Max and the Draw choice belong to the form, not to a pass. Cancel keeps the
  // caller's flag from being written but does not undo the controls, so the third pass finds the
  // box checked by the cancelled second one.
  void theBoxesAndEnableKeepTheirStateBetweenPasses() {
    TEnvelope volume, pan;
    uint8_t volumeOn = 1, panOn = 1;
    QVERIFY(Pass(volume, volumeOn, true, [] {
      Get<QCheckBox>("EnableBox")->setChecked(false);
      Box("MaxBox")->setText(QStringLiteral("3"));
      Get<QAbstractButton>("DrawFast")->click();
      Press("OkButton");
    }));
    QCOMPARE(volumeOn, uint8_t{0});
    QVERIFY(!Pass(pan, panOn, false, [] {
      QVERIFY(!Get<QCheckBox>("EnableBox")->isChecked());  // not set from the caller's flag
      QCOMPARE(Box("MaxBox")->text(), QStringLiteral("3"));
      QCOMPARE(Get<QLabel>("ShapeLabel")->text(), QStringLiteral("Shape pan"));
      QVERIFY(Get<QAbstractButton>("DrawFast")->isChecked());
      Get<QCheckBox>("EnableBox")->setChecked(true);
      Press("CancelButton");
    }));
    QCOMPARE(panOn, uint8_t{1});
    QVERIFY(Pass(pan, panOn, false, [] {
      QVERIFY(Get<QCheckBox>("EnableBox")->isChecked());
      Press("OkButton");
    }));
    QCOMPARE(panOn, uint8_t{1});
  }

  void equalMinAndMaxFailEveryRedrawButTheEditorStillOpens() {
    TEnvelope points{{0, 1}, {0.5, 0.2}, {1, 1}};
    // Drawing scales Y by Max minus Min, which is 0 here. The boxes are set before the pass, so
    // the drawing done on opening already fails and reports the one error expected first.
    Box("MaxBox")->setText(QStringLiteral("1"));
    Box("MinBox")->setText(QStringLiteral("1"));
    QVERIFY(Pass(points, [this] {
      QCOMPARE(editor->Errors, QStringList{QStringLiteral("Floating point division by zero")});
      // The waveform alone: no blue anywhere.
      const QImage picture = Image()->Picture();
      QCOMPARE(picture.size(), Image()->size());
      // Samples each seventh column two rows above the middle, in the body of the waveform, for
      // the blue an envelope would bring.
      for (int x = 0; x < picture.width(); x += 7) QVERIFY(picture.pixel(x, picture.height() / 2 - 2) != Blue);
      // The points are reset although the redraw fails, which adds the second error. Once Min and
      // Max differ again, the same button draws without a third.
      Press("ResetButton");
      QCOMPARE(editor->Errors.size(), 2);
      Box("MinBox")->setText(QStringLiteral("0"));
      Box("MaxBox")->setText(QStringLiteral("2"));
      Press("ResetButton");
      QCOMPARE(editor->Errors.size(), 2);
      QCOMPARE(MarkerFill(0, 1), Red);
      Press("OkButton");
    }));
    QCOMPARE(points, (TEnvelope{{0, 1}, {1, 1}}));
    Box("MinBox")->setText(QStringLiteral("low"));
    QVERIFY(!Pass(points, [] { Press("CancelButton"); }));
    QCOMPARE(editor->Errors.last(), QStringLiteral("'low' is not a valid floating point value"));
  }

  void resizingFitsThePictureAndTheSplitterDoesNot() {
    TEnvelope points;
    QVERIFY(Pass(points, [] {
      SoundEditor()->resize(700, 500);
      // Of the 500 rows the control panel keeps 94 and the splitter 3, which leaves 403. The check
      // is repeated for a while because the layout may follow the resize only after events have
      // run.
      QTRY_COMPARE(Image()->size(), QSize(700, 403));
      QCOMPARE(Get<QWidget>("EnvelopePanel")->size(), QSize(700, 500 - 94 - 3));
      QCOMPARE(Image()->Picture().size(), QSize(700, 403));
      QCOMPARE(SoundEditor()->WavePicture.size(), QSize(700, 403));
      QCOMPARE(MarkerFill(1, 1), Blue);
      QCOMPARE(At({650, Pixel(0.5, 1).y()}), Blue);  // the envelope reaches the new width
      auto* splitter = Get<QWidget>("EnvelopeSplitterHandle");
      QTest::mousePress(splitter, Qt::LeftButton, Qt::NoModifier, {10, 1});
      QTest::mouseMove(splitter, {10, -49});
      QTest::mouseRelease(splitter, Qt::LeftButton, Qt::NoModifier, {10, -49});
      // The border follows the pointer up by 50 pixels (give or take the handle's one-pixel grab
      // margin), and the control panel takes what the picture gives up.
      const int pictureHeight = Get<QWidget>("EnvelopePanel")->height();
      QVERIFY2(qAbs(pictureHeight - 353) <= 1, qPrintable(QString::number(pictureHeight)));
      QCOMPARE(Get<QWidget>("ControlPanel")->height(), 500 - 3 - pictureHeight);
      // The panel gave up some 50 rows, but the picture keeps its size: it was fitted to the
      // resized form and is not scaled again by the splitter.
      QCOMPARE(Image()->size(), QSize(700, 403));
      Press("OkButton");
    }));
    QCOMPARE(editor->Errors, QStringList());
  }

  void previewPlaysTheSoundAndAMissingFileNothing() {
    // Twenty seconds long, so that the first preview is still sounding when the second starts and
    // both are counted. The body closes nothing, so Pass cancels the editor and returns false.
    sound = files->Wav("long.wav", 44100 * 20, 8000);
    TEnvelope points{{0, 0}, {0.5, 2}, {1, 0}};
    QVERIFY(!Pass(points, [] {
      // Mixed on playback's worker, then handed to the output.
      Press("PreviewButton");
      QTRY_COMPARE(MainWindow()->SoundOutput().LiveVoiceCount(), 1);
      Press("PreviewButton");
      QTRY_COMPARE(MainWindow()->SoundOutput().LiveVoiceCount(), 2);
    }));
    sound = files->Path("missing.wav");
    QVERIFY(Pass(points, [] {
      // Taken afresh rather than assumed to be 0, as the voices of the first pass may still be
      // live.
      const int before = MainWindow()->SoundOutput().LiveVoiceCount();
      Press("PreviewButton");
      // Without this wait the count could be compared before the worker had got to the preview,
      // and the check would pass whatever came of it.
      MainWindow()->PlaybackEngine().WaitUntilIdle();
      QCOMPARE(MainWindow()->SoundOutput().LiveVoiceCount(), before);
      // Points can still be edited and stored over a black picture.
      QCOMPARE(Image()->Picture().pixel(5, 5), WaveBackground);
      Press("OkButton");
    }));
    QCOMPARE(editor->Errors, QStringList());
  }

  // Qt Test calls this first and runs the test of the same name once for each row. The column
  // names must match those given to QFETCH.
  void theChooserOpensAtTheCursorAndItsChoiceEditsOnlyThatEnvelope_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("volumeEdited");
    QTest::addColumn<bool>("panEdited");
    QTest::newRow("Volume") << "VolumeButton" << true << false;
    QTest::newRow("Pan") << "PanButton" << false << true;
    QTest::newRow("Cancel") << "CancelButton" << false << false;
  }
  void theChooserOpensAtTheCursorAndItsChoiceEditsOnlyThatEnvelope() {
    QFETCH(QString, button);
    QFETCH(bool, volumeEdited);
    QFETCH(bool, panEdited);
    QCursor::setPos(321, 123);
    QPoint chooserAt;
    QString editedTitle;
    // One hook serves both dialogs in turn: it presses the row's button in the chooser, then
    // resets and accepts in the editor if that opens. In the Cancel row it never does, so
    // editedTitle stays empty.
    SetDialogShownHook([&](QDialog* dialog) {
      if (dialog == EnvelopeChooser()) {
        chooserAt = EnvelopeChooser()->pos();
        EnvelopeChooser()->findChild<QPushButton*>(button)->click();
      } else if (dialog == SoundEditor()) {
        editedTitle = Get<QLabel>("ShapeLabel")->text();
        Press("ResetButton");
        Press("OkButton");
      }
    });
    // Through the callers' protocol, on a hotkey's default envelopes.
    const TEnvelope stored{{0, 0.5}, {0.5, 0.5}, {1, 0.5}};
    THotkey hotkey;
    hotkey.Volume = hotkey.Pan = stored;
    const std::optional<TEnvelopeEdit> edit = ChooseAndEditEnvelope(*EnvelopeChooser(), *SoundEditor(), sound, hotkey);
    // No value means nothing is to be stored, and the hotkey keeps both envelopes and flags.
    // Otherwise Volume tells which of the two the points and the flag belong to.
    if (edit) {
      (edit->Volume ? hotkey.Volume : hotkey.Pan) = edit->Points;
      (edit->Volume ? hotkey.VolumeOn : hotkey.PanOn) = edit->Enabled;
    }
    SetDialogShownHook({});
    const TEnvelopeChoice choice = EnvelopeChooser()->Choice();
    QCOMPARE(chooserAt, QPoint(321, 123));
    QCOMPARE(choice, volumeEdited ? TEnvelopeChoice::Volume : panEdited ? TEnvelopeChoice::Pan : TEnvelopeChoice::Cancel);
    const TEnvelope reset{{0, 1}, {1, 1}};
    QCOMPARE(hotkey.Volume, volumeEdited ? reset : stored);
    QCOMPARE(hotkey.VolumeOn, uint8_t(volumeEdited ? 1 : 0));
    QCOMPARE(hotkey.Pan, panEdited ? reset : stored);
    QCOMPARE(hotkey.PanOn, uint8_t(panEdited ? 1 : 0));
    QCOMPARE(editedTitle, volumeEdited ? QStringLiteral("Shape volume") : panEdited ? QStringLiteral("Shape pan") : QString());
  }

  void closingTheChooserChoosesNothing() {
    // Closing the window presses none of the three buttons and must still end Choose with Cancel.
    // The hook stays set on return and is removed by cleanup.
    SetDialogShownHook([](QDialog* dialog) {
      if (dialog == EnvelopeChooser()) EnvelopeChooser()->close();
    });
    QCOMPARE(EnvelopeChooser()->Choose(), TEnvelopeChoice::Cancel);
  }
};

KORVANE_UI_TEST(SoundEditorTest);

} // namespace korvane::test

#include "SoundEditorTest.moc"
