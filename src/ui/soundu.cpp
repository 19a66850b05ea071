// Tsoundd: the Sound editor's window, its layout and resizing, and the editing pass.
#include "ui/soundu.h"

#include "ui/DialogHook.h"
#include "ui/ErrorDisplay.h"
#include "ui/Forms.h"
#include "ui/PictureBox.h"
#include "ui/UpDown.h"
#include "ui/Waveform.h"
#include "ui/Widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>
#include <exception>
#include <functional>

namespace korvane {

namespace {

// Shows a modal window that edits an envelope over the picture of a sound. EditEnvelope passes the
// call to the global window's Edit, which copies the caller's points into EditorPoints, prepares
// the picture, runs the dialog and copies the points back only on OK. The picture is made in two
// steps, first the waveform into WavePicture, then the envelope through RedrawEnvelope.
// HandledSize remembers the window size the picture was last fitted to; Edit and resizeEvent both
// compare against it, so a size that was already handled does not load the sound again.
constexpr int SplitterHeight = 3;
constexpr int SplitterMinSize = 30;  // neither side of the splitter is dragged below this

// Splitter1: the bar between the picture and the controls; dragging it moves their border.
class TSplitterBar : public QWidget {
public:
  explicit TSplitterBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Splitter1"));
    setAccessibleName(QStringLiteral("Border between the picture and the controls"));
    setCursor(Qt::SplitVCursor);
  }
  // Gets the pointer's vertical movement in pixels since the last event, positive downward. While
  // it is empty, dragging does nothing.
  std::function<void(int dy)> OnDrag;

protected:
  // Global coordinates are needed because the bar itself moves during the drag; a position
  // relative to the bar would shift with it and give wrong distances.
  void mousePressEvent(QMouseEvent* event) override { LastY = event->globalPosition().toPoint().y(); }
  void mouseMoveEvent(QMouseEvent* event) override {
    const int y = event->globalPosition().toPoint().y();
    if (OnDrag && y != LastY) OnDrag(y - LastY);
    LastY = y;
  }

private:
  int LastY = 0;
};

} // namespace

Tsoundd::Tsoundd(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Tsoundd"));
  setWindowTitle(QStringLiteral("Sound"));
  setAccessibleName(QStringLiteral("Sound"));
  setGeometry(192, 109, 548, 395);
  // The least height is 2 * 30 + 3 = 63, just enough for both sides of the splitter at their
  // minimum and the bar between them.
  setMinimumSize(160, 2 * SplitterMinSize + SplitterHeight);

  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Image1 = new TPictureBox(Panel2);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setAccessibleName(QStringLiteral("Waveform and envelope"));
  Image1->setGeometry(0, 0, 538, 265);
  Image1->installEventFilter(this);
  auto* splitter = new TSplitterBar(this);
  splitter->OnDrag = [this](int dy) {
    // Dragging down makes the lower panel shorter, hence the minus. In a window 395 high the panel
    // may be 30 to 362 high. The inner max keeps the upper limit from falling below the lower one,
    // which std::clamp requires.
    Panel1Height = std::clamp(Panel1Height - dy, SplitterMinSize, std::max(SplitterMinSize, height() - SplitterHeight - SplitterMinSize));
    LayOut();
  };
  Splitter1 = splitter;
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  BuildPanel1();
  ConnectHandlers();
  // Qt holds back resize events until a window is shown, so the panels get their first places from
  // this direct call.
  LayOut();
}

// Positions are fixed pixels inside Panel1, so the controls move with the panel when LayOut places
// it. Each edit box is made before its label, because the label needs the box as its buddy.
void Tsoundd::BuildPanel1() {
  auto* group = new QGroupBox(QStringLiteral("Draw"), Panel1);
  group->setObjectName(QStringLiteral("RadioGroup2"));
  group->setAccessibleName(QStringLiteral("Draw"));
  group->setGeometry(8, 8, 73, 65);
  RadioGroup2 = new QButtonGroup(group);
  const QString items[] = {QStringLiteral("Slow"), QStringLiteral("Fast")};
  for (int i = 0; i < 2; ++i) {
    auto* radio = new QRadioButton(items[i], group);
    radio->setObjectName(QStringLiteral("RadioGroup2Item") + QString::number(i));
    radio->setAccessibleName(items[i]);
    radio->setGeometry(8, 18 + 20 * i, 60, 17);
    // The ids 0 and 1 are what Renderer reads back through checkedId, so the order of the items
    // must match its cases.
    RadioGroup2->addButton(radio, i);
  }
  RadioGroup2->button(0)->setChecked(true);

  auto buddy = [this](const char* label, const QString& caption, QPoint at, QLineEdit* edit) {
    MakeLabel(Panel1, QString::fromLatin1(label), caption, at)->setBuddy(edit);
  };
  Edit4 = MakeEditBox(Panel1, QStringLiteral("Edit4"), QStringLiteral("2"), QStringLiteral("Max"), {112, 16, 49, 21});
  buddy("Label3", QStringLiteral("Max"), {88, 24}, Edit4);
  Edit5 = MakeEditBox(Panel1, QStringLiteral("Edit5"), QStringLiteral("0"), QStringLiteral("Min"), {112, 40, 49, 21});
  buddy("Label4", QStringLiteral("Min"), {88, 48}, Edit5);
  CheckBox2 = new QCheckBox(QStringLiteral("Enable"), Panel1);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox2->setAccessibleName(QStringLiteral("Enable"));
  CheckBox2->setChecked(true);
  CheckBox2->setGeometry(176, 16, 57, 17);
  Edit2 = MakeEditBox(Panel1, QStringLiteral("Edit2"), QStringLiteral("0"), QStringLiteral("X"), {192, 40, 49, 21});
  buddy("Label1", QStringLiteral("X"), {176, 48}, Edit2);
  Edit3 = MakeEditBox(Panel1, QStringLiteral("Edit3"), QStringLiteral("0"), QStringLiteral("Y"), {264, 40, 49, 21});
  buddy("Label2", QStringLiteral("Y"), {248, 48}, Edit3);
  Edit1 = MakeEditBox(Panel1, QStringLiteral("Edit1"), QStringLiteral("0"), QStringLiteral("Point"), {256, 16, 41, 21});
  UpDown1 = new TUpDown(Panel1, QStringLiteral("UpDown1"), Edit1);
  UpDown1->setAccessibleName(QStringLiteral("Point"));
  UpDown1->SetMin(0);
  // A starting limit only; Edit sets it to the last point's index when it takes over a list of
  // three or more points.
  UpDown1->SetMax(1);
  UpDown1->setGeometry(297, 16, 16, 21);
  SpeedButton4 = MakeSpeedButton(Panel1, QStringLiteral("SpeedButton4"), QStringLiteral("+"), {320, 16, 23, 22});
  SpeedButton4->setAccessibleDescription(QStringLiteral("Add a point at X, Y"));
  SpeedButton5 = MakeSpeedButton(Panel1, QStringLiteral("SpeedButton5"), QStringLiteral("-"), {343, 16, 23, 22});
  SpeedButton5->setAccessibleDescription(QStringLiteral("Delete the selected point"));
  SpeedButton6 = MakeSpeedButton(Panel1, QStringLiteral("SpeedButton6"), QStringLiteral("mod"), {320, 40, 46, 22});
  SpeedButton6->setAccessibleDescription(QStringLiteral("Give the selected point the Y"));
  SpeedButton1 = MakeSpeedButton(Panel1, QStringLiteral("SpeedButton1"), QStringLiteral("Preview"), {408, 16, 57, 25});
  SpeedButton3 = MakeSpeedButton(Panel1, QStringLiteral("SpeedButton3"), QStringLiteral("Reset"), {480, 16, 49, 25});
  Button1 = new QPushButton(QStringLiteral("OK"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setAccessibleName(QStringLiteral("OK"));
  Button1->setDefault(true);
  Button1->setGeometry(376, 48, 75, 25);
  Button2 = new QPushButton(QStringLiteral("Cancel"), Panel1);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setAccessibleName(QStringLiteral("Cancel"));
  // Without this, Cancel would become the default button whenever it has the focus, and Enter
  // would press it instead of OK.
  Button2->setAutoDefault(false);
  Button2->setGeometry(456, 48, 75, 25);
  Label6 = MakeLabel(Panel1, QStringLiteral("Label6"), {}, {8, 80});
  Label5 = MakeLabel(Panel1, QStringLiteral("Label5"), {}, {88, 80});
}

// OnClick sends what a handler throws to ShowError. OK and Cancel go straight to accept and
// reject, which end the exec call in Edit and decide its result.
void Tsoundd::ConnectHandlers() {
  OnClick(SpeedButton4, this, &Tsoundd::SpeedButton4Click);
  OnClick(SpeedButton5, this, &Tsoundd::SpeedButton5Click);
  OnClick(SpeedButton6, this, &Tsoundd::SpeedButton6Click);
  OnClick(SpeedButton1, this, &Tsoundd::SpeedButton1Click);
  OnClick(SpeedButton3, this, &Tsoundd::SpeedButton3Click);
  UpDown1->OnClick = [this](bool) { UpDown1Click(); };
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// The panels as their alignment places them: Panel1 at the bottom at its own height, the
// splitter above it, and Panel2 filling the rest.
void Tsoundd::LayOut() {
  // In a window lower than Panel1Height the panel takes the whole height, the splitter lands above
  // the top edge, and the max below keeps Panel2's height at 0 instead of negative.
  const int bottom = std::min(Panel1Height, height());
  Panel1->setGeometry(0, height() - bottom, width(), bottom);
  Splitter1->setGeometry(0, height() - bottom - SplitterHeight, width(), SplitterHeight);
  Panel2->setGeometry(0, 0, width(), std::max(0, height() - bottom - SplitterHeight));
}

// Takes the size from Panel2, so LayOut must have run for the current window size first.
void Tsoundd::FitImage() {
  Image1->resize(Panel2->size());
  HandledSize = size();
}

TWaveRenderer Tsoundd::Renderer() const {
  switch (RadioGroup2->checkedId()) {
  case 0: return TWaveRenderer::Slow;
  case 1: return TWaveRenderer::Fast;
  // checkedId gives -1 when no button is checked, which ends up here.
  default: return TWaveRenderer::None;
  }
}

void Tsoundd::LoadWavePicture(const std::string& file) {
  // The namespace is spelled out because the member of the same name hides the free function. The
  // picture is made for Panel2's current size, so the panels must be laid out before this.
  korvane::LoadWavePicture(file, WavePicture, Panel2->size(), Renderer());
}

// The waveform and the envelope over it. Whatever fails, the picture shows what could be drawn
// (the waveform alone, black for a sound that cannot be loaded), and the first failure is thrown.
void Tsoundd::RefreshPicture() {
  std::exception_ptr failure;
  try {
    LoadWavePicture(SoundFile);
  } catch (...) {
    // Kept rather than thrown at once, so that the envelope is still drawn when the waveform
    // fails.
    failure = std::current_exception();
  }
  try {
    RedrawEnvelope();
  } catch (...) {
    // A second failure is dropped in favour of the first, which is the likelier cause.
    if (!failure) failure = std::current_exception();
    // The copy cuts or pads the waveform to the size of Image1.
    Image1->SetPicture(WavePicture.copy(0, 0, Image1->width(), Image1->height()));
  }
  if (failure) std::rethrow_exception(failure);
}

// The image is fitted first because drawing uses its size. FitImage also records HandledSize
// before anything can fail, so a sound that cannot be loaded is not tried again for the same
// window size.
void Tsoundd::FormResize() {
  FitImage();
  RefreshPicture();
}

void Tsoundd::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOut();
  // Qt also reports the size at the first showing; only a real change refits the picture.
  if (size() == HandledSize || Resizing) return;
  // Set while the picture is refitted, so that a resize event arriving in the middle of that work
  // lays out the panels but does not start a second refit.
  Resizing = true;
  RunGuarded([this] { FormResize(); });
  Resizing = false;
}

void Tsoundd::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  QueueDialogShownHook(this);
}

bool Tsoundd::eventFilter(QObject* watched, QEvent* event) {
  // Qt reports the second press of a quick pair as a double click, not as a press. Without that
  // case every other click of a fast series would be lost.
  if (watched == Image1 && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const Qt::MouseButton button = mouse->button();
    const QPoint pixel = mouse->position().toPoint();
    RunGuarded([&] { Image1MouseDown(button, pixel); });
    // The press ends here and is not passed on to Image1.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Works on EditorPoints until the dialog closes, so Cancel leaves the caller's points and flag
// untouched. A list of fewer than three points is not taken over; ResetPoints is called instead.
bool Tsoundd::Edit(const std::string& file, tpontok& points, uint8_t& enabled, bool volume) {
  SoundFile = file;
  EditingVolume = volume;
  Label6->setText(volume ? QStringLiteral("Shape volume") : QStringLiteral("Shape pan"));
  Label6->adjustSize();
  Label5->setText(QString::fromStdString(file));
  Label5->adjustSize();
  if (points.size() < 3) {
    ResetPoints();
  } else {
    EditorPoints = points;
    // Points are counted from 0, so five points give a highest index of 4.
    UpDown1->SetMax(PointCount() - 1);
  }
  SelectedPoint = 0;
  // A window resized while hidden, or never shown yet, is fitted now rather than at its showing,
  // so that the sound is read once per pass.
  if (size() != HandledSize) {
    LayOut();
    FitImage();
  }
  // The editor opens whatever fails here: the boxes that make the picture fail are inside it.
  RunGuarded([this] { RefreshPicture(); });
  // Frees the waveform's memory on every way out of Edit, also when exec throws. It comes after
  // the first drawing and stays alive through exec, because resizing the open dialog refreshes the
  // picture.
  struct TReleasePicture {
    QImage& picture;
    ~TReleasePicture() { picture = QImage(); }
  } release{WavePicture};
  if (exec() != QDialog::Accepted) return false;
  enabled = CheckBox2->isChecked() ? 1 : 0;
  points = EditorPoints;
  return true;
}

bool EditEnvelope(const std::string& file, tpontok& points, uint8_t& enabled, bool volume) {
  // Without a global window the result is false, just as for Cancel, and the caller's values stay
  // as they are.
  return soundd && soundd->Edit(file, points, enabled, volume);
}

} // namespace korvane
