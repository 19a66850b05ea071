// The Sound editor and the Volume/Pan chooser, driven while they are shown modally.
#include "UiTestSupport.h"

#include "ui/DialogHook.h"
#include "ui/EnvelopeChoice.h"
#include "ui/PictureBox.h"
#include "ui/Unit7.h"
#include "ui/UpDown.h"
#include "ui/Waveform.h"
#include "ui/soundu.h"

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

const QRgb Red = qRgb(255, 0, 0);
const QRgb Blue = qRgb(0, 0, 255);

int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

QString Text(double v) { return QString::number(v, 'g', 15); }

} // namespace

class SoundEditorTest : public TEditorTest {
  Q_OBJECT

  std::string sound;

  template <class T>
  static T* Get(const char* name) {
    T* control = soundd->findChild<T*>(QString::fromLatin1(name));
    if (!control) qFatal("no control %s", name);
    return control;
  }
  static QLineEdit* Box(const char* name) { return Get<QLineEdit>(name); }
  static void Press(const char* name) { Get<QAbstractButton>(name)->click(); }
  static TPictureBox* Image() { return Get<TPictureBox>("Image1"); }
  static QPoint Pixel(double x, double y) {
    // The boxes' Min 0 and Max 2: py = round(H - Y H / 2).
    return {Round(Image()->width() * x), Round(Image()->height() - y * Image()->height() / 2)};
  }
  static QRgb At(QPoint p) { return Image()->Picture().pixel(p); }
  static void Click(Qt::MouseButton button, QPoint at) { QTest::mouseClick(Image(), button, Qt::NoModifier, at); }
  // A marker's fill: a pixel below its point, towards the inside of the picture, off the lines of
  // a flat envelope.
  static QRgb MarkerFill(double x, double y) { return At(Pixel(x, y) + QPoint(x < 0.5 ? 1 : -1, 2)); }

  // Runs one pass of the editor on points; body acts while it is shown and closes it with OK or
  // Cancel (it is cancelled if body leaves it open). Returns EditEnvelope's result.
  bool Pass(tpontok& points, uint8_t& enabled, bool volume, const std::function<void()>& body) {
    SetDialogShownHook([&](QDialog* dialog) {
      if (dialog != soundd) return;
      body();
      if (soundd->isVisible()) soundd->reject();
    });
    const bool result = EditEnvelope(sound, points, enabled, volume);
    SetDialogShownHook({});
    return result;
  }
  bool Pass(tpontok& points, const std::function<void()>& body) {
    uint8_t enabled = 0;
    return Pass(points, enabled, true, body);
  }

private slots:
  void init() {
    TEditorTest::init();
    sound = files->Wav("sound.wav", 44100, 8000);
  }
  void cleanup() {
    SetDialogShownHook({});
    TEditorTest::cleanup();
  }

  void theFormsAreLaidOutAndNamedForTheirUsers() {
    QCOMPARE(soundd->windowTitle(), QStringLiteral("Sound"));
    QCOMPARE(Form7->windowTitle(), QStringLiteral("Volume/Pan"));
    QVERIFY(Form7->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(Form7->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(Form7->size(), QSize(113, 75));
    struct TControl {
      const char* name;
      QRect bounds;
      const char* text;  // caption or box text
      const char* accessible;
    };
    const TControl controls[] = {
        {"RadioGroup2", {8, 8, 73, 65}, "Draw", "Draw"},      {"Edit4", {112, 16, 49, 21}, "2", "Max"},
        {"Edit5", {112, 40, 49, 21}, "0", "Min"},             {"CheckBox2", {176, 16, 57, 17}, "Enable", "Enable"},
        {"Edit2", {192, 40, 49, 21}, "0", "X"},               {"Edit3", {264, 40, 49, 21}, "0", "Y"},
        {"Edit1", {256, 16, 41, 21}, "0", "Point"},           {"UpDown1", {297, 16, 16, 21}, nullptr, "Point"},
        {"SpeedButton4", {320, 16, 23, 22}, "+", "+"},        {"SpeedButton5", {343, 16, 23, 22}, "-", "-"},
        {"SpeedButton6", {320, 40, 46, 22}, "mod", "mod"},    {"SpeedButton1", {408, 16, 57, 25}, "Preview", "Preview"},
        {"SpeedButton3", {480, 16, 49, 25}, "Reset", "Reset"}, {"Button1", {376, 48, 75, 25}, "OK", "OK"},
        {"Button2", {456, 48, 75, 25}, "Cancel", "Cancel"},   {"Image1", {0, 0, 538, 265}, nullptr, "Waveform and envelope"}};
    for (const TControl& c : controls) {
      auto* w = Get<QWidget>(c.name);
      QCOMPARE(w->geometry(), c.bounds);
      QCOMPARE(w->accessibleName(), QString::fromLatin1(c.accessible));
      if (!c.text) continue;
      if (auto* box = qobject_cast<QLineEdit*>(w)) QCOMPARE(box->text(), QString::fromLatin1(c.text));
      if (auto* button = qobject_cast<QAbstractButton*>(w)) QCOMPARE(button->text(), QString::fromLatin1(c.text));
    }
    QVERIFY(Get<QCheckBox>("CheckBox2")->isChecked());
    QVERIFY(Get<QPushButton>("Button1")->isDefault());
    QVERIFY(Get<QAbstractButton>("RadioGroup2Item0")->isChecked());
    for (const char* name : {"SpeedButton1", "SpeedButton3", "SpeedButton4", "SpeedButton5", "SpeedButton6"})
      QCOMPARE(Get<QToolButton>(name)->focusPolicy(), Qt::NoFocus);
    const char* labels[][3] = {{"Label3", "Max", "Edit4"}, {"Label4", "Min", "Edit5"}, {"Label1", "X", "Edit2"},
                               {"Label2", "Y", "Edit3"}};
    for (const auto& [label, caption, buddy] : labels) {
      QCOMPARE(Get<QLabel>(label)->text(), QString::fromLatin1(caption));
      QCOMPARE(Get<QLabel>(label)->buddy(), Get<QWidget>(buddy));
    }
    QCOMPARE(Get<QWidget>("Panel1")->height(), 94);
    QCOMPARE(Get<QWidget>("Splitter1")->height(), 3);
    for (const char* name : {"UpDown1Up", "UpDown1Down", "Splitter1", "RadioGroup2Item0", "RadioGroup2Item1"})
      QVERIFY2(!Get<QWidget>(name)->accessibleName().isEmpty(), name);
    const char* chooser[][3] = {{"Button1", "Volume", "0"}, {"Button2", "Pan", "24"}, {"Button3", "Cancel", "48"}};
    for (const auto& [name, caption, top] : chooser) {
      auto* button = Form7->findChild<QPushButton*>(QString::fromLatin1(name));
      QCOMPARE(button->text(), QString::fromLatin1(caption));
      QCOMPARE(button->accessibleName(), QString::fromLatin1(caption));
      QCOMPARE(button->geometry(), QRect(0, QByteArray(top).toInt(), 113, 25));
    }
  }

  void aTwoPointListOpensAsTheDefaultAndOnlyOkStoresIt() {
    const tpontok stored{{0, 0.5}, {1, 0.5}};
    tpontok points = stored;
    uint8_t enabled = 0;
    QVERIFY(!Pass(points, enabled, true, [] {
      QCOMPARE(soundd->EditorPoints, (tpontok{{0, 1}, {1, 1}}));
      Press("Button2");
    }));
    QCOMPARE(points, stored);
    QCOMPARE(enabled, uint8_t{0});
    QVERIFY(Pass(points, enabled, true, [] { Press("Button1"); }));
    QCOMPARE(points, (tpontok{{0, 1}, {1, 1}}));
    QCOMPARE(enabled, uint8_t{1});
    QVERIFY(soundd->WavePicture.isNull());  // released with the pass
    QCOMPARE(editor->Errors, QStringList());
  }

  void aLongerListKeepsItsStoredOrderAndTheSelectorReachesItsEnd() {
    tpontok points{{0.7, 1.5}, {0.2, 0.5}, {1, 1}};
    QVERIFY(Pass(points, [] {
      QCOMPARE(soundd->EditorPoints, (tpontok{{0.7, 1.5}, {0.2, 0.5}, {1, 1}}));
      QCOMPARE(soundd->SelectedPoint, 0);
      auto* selector = Get<TUpDown>("UpDown1");
      QCOMPARE(selector->Max(), 2);
      Box("Edit1")->setText(QStringLiteral("0"));
      for (int i = 0; i < 3; ++i) Press("UpDown1Up");
      QCOMPARE(Box("Edit1")->text(), QStringLiteral("2"));
      QCOMPARE(soundd->SelectedPoint, 2);
      Press("UpDown1Down");
      QCOMPARE(soundd->SelectedPoint, 1);
      QCOMPARE(Box("Edit2")->text(), QStringLiteral("0.2"));
      QCOMPARE(Box("Edit3")->text(), QStringLiteral("0.5"));
      QCOMPARE(MarkerFill(0.2, 0.5), Red);
      QCOMPARE(MarkerFill(0.7, 1.5), Blue);
      Press("Button1");
    }));
    QCOMPARE(points, (tpontok{{0.7, 1.5}, {0.2, 0.5}, {1, 1}}));
  }

  void thePictureIsTheWaveformUnderTheEnvelope() {
    tpontok points;
    QVERIFY(Pass(points, [this] {
      QCOMPARE(Image()->size(), Get<QWidget>("Panel2")->size());
      QCOMPARE(soundd->WavePicture.size(), Image()->size());
      QCOMPARE(Get<QLabel>("Label6")->text(), QStringLiteral("Shape volume"));
      QCOMPARE(Get<QLabel>("Label5")->text(), QString::fromStdString(sound));
      // A constant 8000 rises from the middle row to H - round(8000 H / 32767 + H / 2).
      const int h = Image()->height();
      const int top = h - Round(8000.0 * h / 32767 + h / 2.0);
      QCOMPARE(At({100, top + 1}), WaveLine);
      QCOMPARE(At({100, top - 1}), WaveBackground);
      QCOMPARE(At({100, h / 2 + 2}), WaveBackground);
      // The unity line at Y 1 lies over it, and the first point's marker is red.
      QCOMPARE(At(Pixel(0.5, 1)), Blue);
      QCOMPARE(MarkerFill(0, 1), Red);
      QCOMPARE(MarkerFill(1, 1) , Blue);
      Press("Button1");
    }));
  }

  void leftClicksAddThePointTheBoxesShowOnce() {
    tpontok points;
    QVERIFY(Pass(points, [] {
      Click(Qt::LeftButton, {0, 40});
      QCOMPARE(Box("Edit2")->text(), QStringLiteral("0"));
      QCOMPARE(Box("Edit3")->text(), Text(2.0 * (Image()->height() - 40) / Image()->height()));
      QCOMPARE(soundd->PointCount(), 2);  // a point with X 0 is there already
      const QPoint at(201, 100);
      Click(Qt::LeftButton, at);
      Click(Qt::LeftButton, at + QPoint(0, 50));
      QCOMPARE(soundd->PointCount(), 3);
      const double x = Box("Edit2")->text().toDouble();
      QCOMPARE(soundd->EditorPoints[1].X, x);
      QCOMPARE(Box("Edit2")->text(), Text(201.0 / Image()->width()));
      QCOMPARE(soundd->EditorPoints[1].Y, Text(2.0 * (Image()->height() - 100) / Image()->height()).toDouble());
      // Any other button only shows where it was pressed.
      Click(Qt::MiddleButton, {300, 10});
      QCOMPARE(Box("Edit2")->text(), Text(300.0 / Image()->width()));
      QCOMPARE(soundd->PointCount(), 3);
      Press("Button1");
    }));
    QCOMPARE(points.size(), size_t{3});
  }

  void rightClicksRemoveOnlyMiddlePointsNearInX() {
    tpontok points{{0, 1}, {0.5, 1.5}, {0.998, 0.5}, {1, 1}};
    QVERIFY(Pass(points, [] {
      const int w = Image()->width();
      QVERIFY(w < 1000);  // so that 0.998 and 1 lie within 2 pixels of each other
      const int middle = Round(w * 0.5);
      Click(Qt::RightButton, {middle - 4, 5});
      QCOMPARE(soundd->PointCount(), 4);
      Click(Qt::RightButton, {0, 200});
      Click(Qt::RightButton, {w - 1, 5});  // near 0.99 and 1: the last is found, so nothing goes
      QCOMPARE(soundd->PointCount(), 4);
      Click(Qt::RightButton, {middle - 2, Image()->height() - 1});
      QCOMPARE(soundd->EditorPoints, (tpontok{{0, 1}, {0.998, 0.5}, {1, 1}}));
      QCOMPARE(Get<TUpDown>("UpDown1")->Max(), 2);
      Press("Button1");
    }));
    QCOMPARE(points.size(), size_t{3});
  }

  void plusAddsSortsAndKeepsTheSelectedIndex() {
    tpontok points;
    QVERIFY(Pass(points, [] {
      Get<QAbstractButton>("UpDown1Up")->click();  // select point 1
      QCOMPARE(soundd->SelectedPoint, 1);
      Box("Edit2")->setText(QStringLiteral("0.5"));
      Box("Edit3")->setText(QStringLiteral("1.5"));
      Press("SpeedButton4");
      QCOMPARE(soundd->EditorPoints, (tpontok{{0, 1}, {0.5, 1.5}, {1, 1}}));
      QCOMPARE(MarkerFill(0.5, 1.5), Red);
      QCOMPARE(MarkerFill(1, 1), Blue);
      // A Y that is no number leaves the list as it was, sorted.
      Box("Edit2")->setText(QStringLiteral("0.25"));
      Box("Edit3")->setText(QStringLiteral("high"));
      Press("SpeedButton4");
      QCOMPARE(soundd->EditorPoints, (tpontok{{0, 1}, {0.5, 1.5}, {1, 1}}));
      // "-" removes the red middle point; the next one becomes red.
      Press("SpeedButton5");
      QCOMPARE(soundd->EditorPoints, (tpontok{{0, 1}, {1, 1}}));
      QCOMPARE(MarkerFill(1, 1), Red);
      Press("SpeedButton5");  // the last point stays
      QCOMPARE(soundd->PointCount(), 2);
      Press("Button1");
    }));
    QCOMPARE(editor->Errors, QStringList{QStringLiteral("'high' is not a valid floating point value")});
  }

  void modSetsOnlyYAndNeedsANumberInBothBoxes() {
    tpontok points{{0, 1}, {0.4, 1}, {1, 1}};
    QVERIFY(Pass(points, [] {
      Box("Edit1")->setText(QStringLiteral("1"));
      Press("UpDown1Up");
      QCOMPARE(soundd->SelectedPoint, 2);
      Box("Edit2")->setText(QStringLiteral("0.1"));
      Box("Edit3")->setText(QStringLiteral("0.3"));
      Press("SpeedButton6");
      QCOMPARE(soundd->EditorPoints, (tpontok{{0, 1}, {0.4, 1}, {1, 0.3}}));
      Box("Edit2")->setText(QStringLiteral("left"));
      Box("Edit3")->setText(QStringLiteral("2"));
      Press("SpeedButton6");
      QCOMPARE(soundd->EditorPoints, (tpontok{{0, 1}, {0.4, 1}, {1, 0.3}}));
      Press("Button1");
    }));
    QCOMPARE(points, (tpontok{{0, 1}, {0.4, 1}, {1, 0.3}}));
    QCOMPARE(editor->Errors, QStringList{QStringLiteral("'left' is not a valid floating point value")});
  }

  void resetLeavesASelectionBeyondTheListInert() {
    tpontok points{{0, 1}, {0.2, 1}, {0.4, 1}, {0.6, 1}, {0.8, 1}, {1, 1}};
    QVERIFY(Pass(points, [] {
      Box("Edit1")->setText(QStringLiteral("3"));
      Press("UpDown1Up");
      QCOMPARE(soundd->SelectedPoint, 4);
      Press("SpeedButton3");
      QCOMPARE(soundd->EditorPoints, (tpontok{{0, 1}, {1, 1}}));
      QCOMPARE(soundd->SelectedPoint, 4);
      QCOMPARE(MarkerFill(0, 1), Blue);
      QCOMPARE(MarkerFill(1, 1), Blue);
      Box("Edit3")->setText(QStringLiteral("0.5"));
      Press("SpeedButton5");
      Press("SpeedButton6");
      QCOMPARE(soundd->EditorPoints, (tpontok{{0, 1}, {1, 1}}));
      // The next click brings the selector back into the list.
      Press("UpDown1Up");
      QCOMPARE(soundd->SelectedPoint, 1);
      QCOMPARE(MarkerFill(1, 1), Red);
      Press("Button1");
    }));
    QCOMPARE(editor->Errors, QStringList());
  }

  void theBoxesAndEnableKeepTheirStateBetweenPasses() {
    tpontok volume, pan;
    uint8_t volumeOn = 1, panOn = 1;
    QVERIFY(Pass(volume, volumeOn, true, [] {
      Get<QCheckBox>("CheckBox2")->setChecked(false);
      Box("Edit4")->setText(QStringLiteral("3"));
      Get<QAbstractButton>("RadioGroup2Item1")->click();
      Press("Button1");
    }));
    QCOMPARE(volumeOn, uint8_t{0});
    QVERIFY(!Pass(pan, panOn, false, [] {
      QVERIFY(!Get<QCheckBox>("CheckBox2")->isChecked());  // not set from the caller's flag
      QCOMPARE(Box("Edit4")->text(), QStringLiteral("3"));
      QCOMPARE(Get<QLabel>("Label6")->text(), QStringLiteral("Shape pan"));
      QVERIFY(Get<QAbstractButton>("RadioGroup2Item1")->isChecked());
      Get<QCheckBox>("CheckBox2")->setChecked(true);
      Press("Button2");
    }));
    QCOMPARE(panOn, uint8_t{1});
    QVERIFY(Pass(pan, panOn, false, [] {
      QVERIFY(Get<QCheckBox>("CheckBox2")->isChecked());
      Press("Button1");
    }));
    QCOMPARE(panOn, uint8_t{1});
  }

  void equalMinAndMaxFailEveryRedrawButTheEditorStillOpens() {
    tpontok points{{0, 1}, {0.5, 0.2}, {1, 1}};
    Box("Edit4")->setText(QStringLiteral("1"));
    Box("Edit5")->setText(QStringLiteral("1"));
    QVERIFY(Pass(points, [this] {
      QCOMPARE(editor->Errors, QStringList{QStringLiteral("Floating point division by zero")});
      // The waveform alone: no blue anywhere.
      const QImage picture = Image()->Picture();
      QCOMPARE(picture.size(), Image()->size());
      for (int x = 0; x < picture.width(); x += 7) QVERIFY(picture.pixel(x, picture.height() / 2 - 2) != Blue);
      Press("SpeedButton3");
      QCOMPARE(editor->Errors.size(), 2);
      Box("Edit5")->setText(QStringLiteral("0"));
      Box("Edit4")->setText(QStringLiteral("2"));
      Press("SpeedButton3");
      QCOMPARE(editor->Errors.size(), 2);
      QCOMPARE(MarkerFill(0, 1), Red);
      Press("Button1");
    }));
    QCOMPARE(points, (tpontok{{0, 1}, {1, 1}}));
    Box("Edit5")->setText(QStringLiteral("low"));
    QVERIFY(!Pass(points, [] { Press("Button2"); }));
    QCOMPARE(editor->Errors.last(), QStringLiteral("'low' is not a valid floating point value"));
  }

  void resizingFitsThePictureAndTheSplitterDoesNot() {
    tpontok points;
    QVERIFY(Pass(points, [] {
      soundd->resize(700, 500);
      QTRY_COMPARE(Image()->size(), QSize(700, 403));
      QCOMPARE(Get<QWidget>("Panel2")->size(), QSize(700, 500 - 94 - 3));
      QCOMPARE(Image()->Picture().size(), QSize(700, 403));
      QCOMPARE(soundd->WavePicture.size(), QSize(700, 403));
      QCOMPARE(MarkerFill(1, 1), Blue);
      QCOMPARE(At({650, Pixel(0.5, 1).y()}), Blue);  // the envelope reaches the new width
      auto* splitter = Get<QWidget>("Splitter1");
      QTest::mousePress(splitter, Qt::LeftButton, Qt::NoModifier, {10, 1});
      QTest::mouseMove(splitter, {10, -49});
      QTest::mouseRelease(splitter, Qt::LeftButton, Qt::NoModifier, {10, -49});
      QCOMPARE(Get<QWidget>("Panel1")->height(), 144);
      QCOMPARE(Get<QWidget>("Panel2")->height(), 353);
      QCOMPARE(Image()->size(), QSize(700, 403));
      Press("Button1");
    }));
    QCOMPARE(editor->Errors, QStringList());
  }

  void previewPlaysTheSoundAndAMissingFileNothing() {
    sound = files->Wav("long.wav", 44100 * 20, 8000);
    tpontok points{{0, 0}, {0.5, 2}, {1, 0}};
    QVERIFY(!Pass(points, [] {
      Press("SpeedButton1");
      QCOMPARE(Form1->SoundOutput().LiveVoiceCount(), 1);
      Press("SpeedButton1");
      QCOMPARE(Form1->SoundOutput().LiveVoiceCount(), 2);
    }));
    sound = files->Path("missing.wav");
    QVERIFY(Pass(points, [] {
      const int before = Form1->SoundOutput().LiveVoiceCount();
      Press("SpeedButton1");
      QCOMPARE(Form1->SoundOutput().LiveVoiceCount(), before);
      // Points can still be edited and stored over a black picture.
      QCOMPARE(Image()->Picture().pixel(5, 5), WaveBackground);
      Press("Button1");
    }));
    QCOMPARE(editor->Errors, QStringList());
  }

  void theChooserOpensAtTheCursorAndItsChoiceEditsOnlyThatEnvelope_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("volumeEdited");
    QTest::addColumn<bool>("panEdited");
    QTest::newRow("Volume") << "Button1" << true << false;
    QTest::newRow("Pan") << "Button2" << false << true;
    QTest::newRow("Cancel") << "Button3" << false << false;
  }
  void theChooserOpensAtTheCursorAndItsChoiceEditsOnlyThatEnvelope() {
    QFETCH(QString, button);
    QFETCH(bool, volumeEdited);
    QFETCH(bool, panEdited);
    QCursor::setPos(321, 123);
    QPoint chooserAt;
    QString editedTitle;
    SetDialogShownHook([&](QDialog* dialog) {
      if (dialog == Form7) {
        chooserAt = Form7->pos();
        Form7->findChild<QPushButton*>(button)->click();
      } else if (dialog == soundd) {
        editedTitle = Get<QLabel>("Label6")->text();
        Press("SpeedButton3");
        Press("Button1");
      }
    });
    // Through the callers' protocol, on a hotkey's default envelopes.
    const tpontok stored{{0, 0.5}, {0.5, 0.5}, {1, 0.5}};
    thotkey hotkey;
    hotkey.Volume = hotkey.Pan = stored;
    ChooseAndEditEnvelope(sound, std::function<thotkey*()>([&hotkey] { return &hotkey; }));
    SetDialogShownHook({});
    const TEnvelopeChoice choice = Form7->Choice();
    QCOMPARE(chooserAt, QPoint(321, 123));
    QCOMPARE(choice, volumeEdited ? TEnvelopeChoice::Volume : panEdited ? TEnvelopeChoice::Pan : TEnvelopeChoice::Cancel);
    const tpontok reset{{0, 1}, {1, 1}};
    QCOMPARE(hotkey.Volume, volumeEdited ? reset : stored);
    QCOMPARE(hotkey.VolumeOn, uint8_t(volumeEdited ? 1 : 0));
    QCOMPARE(hotkey.Pan, panEdited ? reset : stored);
    QCOMPARE(hotkey.PanOn, uint8_t(panEdited ? 1 : 0));
    QCOMPARE(editedTitle, volumeEdited ? QStringLiteral("Shape volume") : panEdited ? QStringLiteral("Shape pan") : QString());
  }

  void closingTheChooserChoosesNothing() {
    SetDialogShownHook([](QDialog* dialog) {
      if (dialog == Form7) Form7->close();
    });
    QCOMPARE(Form7->Choose(), TEnvelopeChoice::Cancel);
  }
};

KORVANE_UI_TEST(SoundEditorTest);

} // namespace korvane::test

#include "SoundEditorTest.moc"
