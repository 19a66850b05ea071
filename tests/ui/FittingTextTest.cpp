// Every form at its default size shows each caption, label, header and item whole in the desktop's
// font, and no two controls overlap. The same class runs again with QT_SCALE_FACTOR=2.
#include "UiTestSupport.h"

#include "ui/widgets/PictureBox.h"
#include "video/ClipSource.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QScreen>
#include <QTest>
#include <QToolButton>

namespace korvane::test {

namespace {

QString Plain(QString text) { return text.remove(QLatin1Char('&')); }

// Room a button's caption needs: the text and the style's own margin around it.
QSize ButtonNeeds(const QAbstractButton* button) {
  const QFontMetrics metrics = button->fontMetrics();
  const QSize text(metrics.horizontalAdvance(Plain(button->text())), metrics.height());
  if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))
    return {button->sizeHint().width(), metrics.height()};  // the indicator, its spacing and the text
  // Push and flat buttons: the caption inside the button's frame, at least a pixel each side.
  return text + QSize(4, 2);
}

bool Shown(const QWidget* w) { return w->isVisibleTo(w->window()) && w->width() > 0 && w->height() > 0; }

bool IsControl(const QWidget* w) {
  return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
         qobject_cast<const QGroupBox*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

// What does not fit on form: one line per control, empty when all is well.
QStringList Cramped(QWidget* form) {
  QStringList problems;
  auto name = [](const QWidget* w) { return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(); };
  for (QWidget* w : form->findChildren<QWidget*>()) {
    if (!Shown(w) || w->window() != form) continue;  // the dialogs are the main window's children
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty() && !label->wordWrap()) {
      const QFontMetrics metrics = label->fontMetrics();
      const QRect room = label->contentsRect();
      const int needs = metrics.horizontalAdvance(Plain(label->text()));
      if (needs > room.width() || metrics.height() > room.height())
        problems << QStringLiteral("label %1 \"%2\": needs %3 x %4, has %5 x %6")
                        .arg(name(w), label->text()).arg(needs).arg(metrics.height()).arg(room.width()).arg(room.height());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
      const QSize needs = ButtonNeeds(button);
      if (needs.width() > button->width() || needs.height() > button->height())
        problems << QStringLiteral("button %1 \"%2\": needs %3 x %4, has %5 x %6")
                        .arg(name(w), button->text()).arg(needs.width()).arg(needs.height()).arg(button->width()).arg(button->height());
    }
    if (auto* group = qobject_cast<QGroupBox*>(w); group && !group->title().isEmpty()) {
      const int needs = group->fontMetrics().horizontalAdvance(Plain(group->title())) + 8;
      if (needs > group->width())
        problems << QStringLiteral("group %1 \"%2\": needs %3, has %4").arg(name(w), group->title()).arg(needs).arg(group->width());
      for (QWidget* inside : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (Shown(inside) && !group->contentsRect().contains(inside->geometry()))
          problems << QStringLiteral("%1 sticks out of group %2").arg(name(inside), name(w));
    }
    if (auto* header = qobject_cast<QHeaderView*>(w)) {
      for (int i = 0; i < header->count(); ++i) {
        const QString text = header->model()->headerData(i, header->orientation()).toString();
        const int needs = header->fontMetrics().horizontalAdvance(text) + 6;
        if (!header->isSectionHidden(i) && needs > header->sectionSize(i))
          problems << QStringLiteral("header %1 \"%2\": needs %3, has %4").arg(name(w), text).arg(needs).arg(header->sectionSize(i));
      }
      if (header->height() < header->fontMetrics().height())
        problems << QStringLiteral("header %1 is %2 high").arg(name(w)).arg(header->height());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->height() < edit->fontMetrics().height() + 2)
      problems << QStringLiteral("edit box %1 is %2 high").arg(name(w)).arg(edit->height());
    if (auto* table = qobject_cast<QTableWidget*>(w))
      for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount() - 1; ++c)  // the last column runs on past the edge
          if (const QTableWidgetItem* item = table->item(r, c)) {
            const int needs = table->fontMetrics().horizontalAdvance(item->text()) + 6;
            if (needs > table->columnWidth(c) || table->fontMetrics().height() > table->rowHeight(r))
              problems << QStringLiteral("item %1,%2 \"%3\" of %4: needs %5, has %6")
                              .arg(r).arg(c).arg(item->text(), name(w)).arg(needs).arg(table->columnWidth(c));
          }
    // Controls side by side must not cover each other.
    QList<QWidget*> controls;
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (Shown(child) && IsControl(child)) controls << child;
    for (int i = 0; i < controls.size(); ++i)
      for (int j = i + 1; j < controls.size(); ++j)
        if (controls[i]->geometry().intersects(controls[j]->geometry()))
          problems << QStringLiteral("%1 and %2 overlap in %3 (%4,%5 %6x%7)")
                          .arg(name(controls[i]), name(controls[j]), name(w))
                          .arg(controls[i]->x()).arg(controls[i]->y()).arg(controls[i]->width()).arg(controls[i]->height());
  }
  return problems;
}

} // namespace

class FittingTextTest : public TEditorTest {
  Q_OBJECT

private slots:
  void theMainWindowShowsEveryTextWhole() {
    // With a hotkey in the list, so that its items are measured too.
    const std::string wav = files->Wav("a rather long sound name.wav", 44100);
    MainWindow()->Document.AddHotkey(Hotkey('A', wav, 44100, 22050));
    QTest::qWait(1);
    const QStringList problems = Cramped(MainWindow());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
  }

  // The first run takes four fifths of the screen's free area, centred; never less than the
  // window's smallest size, which holds every text.
  void theMainWindowOpensFirstAtFourFifthsOfTheScreenCentred() {
    QVERIFY(MainWindow()->minimumSize().width() >= 608);
    editor.reset();
    editor = std::make_unique<TEditor>(false, true);
    const QRect free = MainWindow()->screen()->availableGeometry();
    const QSize expected = QSize(free.width() * 4 / 5, free.height() * 4 / 5).expandedTo(MainWindow()->minimumSize());
    QCOMPARE(MainWindow()->size(), expected);
    const QPoint centre = MainWindow()->geometry().center();
    QVERIFY(std::abs(centre.x() - free.center().x()) <= 1);
    QVERIFY(std::abs(centre.y() - free.center().y()) <= 1);
  }

  // On a high-density screen the frame is decoded at the screen's pixels, not blown up.
  void theFrameIsDrawnAtTheScreensPixels() {
    MainWindow()->Document.OpenClip(files->Clip("clip.avi", 10));  // 96 x 64
    auto* frame = editor->Find<TPictureBox>("FramePicture");
    const qreal ratio = frame->devicePixelRatioF();
    const TPictureSize expected = FitPicture(96, 64, 1, 1, static_cast<int>(frame->width() * ratio),
                                             static_cast<int>(frame->height() * ratio));
    QCOMPARE(MainWindow()->FramePixels.Width(), expected.Width);
    QCOMPARE(MainWindow()->FramePixels.Height(), expected.Height);
    QCOMPARE(frame->Picture().devicePixelRatio(), ratio);
    QCOMPARE(frame->PictureRect().size(), QSizeF(expected.Width / ratio, expected.Height / ratio).toSize());
  }

  void everyDialogShowsEveryTextWhole_data() {
    QTest::addColumn<QString>("dialog");
    for (const char* name : {"NewHotkeyDialog", "LayersDialog", "SoundEditor", "EnvelopeChooser"}) QTest::newRow(name) << name;
  }
  void everyDialogShowsEveryTextWhole() {
    QFETCH(QString, dialog);
    QWidget* form = MainWindow()->findChild<QWidget*>(dialog);
    QVERIFY(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QStringList problems = Cramped(form);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    form->hide();
  }
};

KORVANE_UI_TEST(FittingTextTest);

} // namespace korvane::test

#include "FittingTextTest.moc"
