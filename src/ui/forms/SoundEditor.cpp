// TSoundEditor: the Sound editor's window, its layout and resizing, and the editing pass.
#include "ui/forms/SoundEditor.h"

#include "ui/pictures/Waveform.h"
#include "ui/shell/DialogHook.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/ControlMakers.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/UpDown.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QToolButton>

#include <algorithm>
#include <exception>

namespace korvane {

namespace {

// Serves as the handle's real width and as its share in the height sums of the constructor and
// LayOut, which must agree.
constexpr int SplitterHeight = 3;
constexpr int SplitterMinSize = 30;  // neither side of the splitter is dragged below this

} // namespace

// The order matters: ConnectHandlers uses the controls that BuildControlPanel makes, and LayOut
// needs both panels in the splitter. No picture is drawn here; that waits for Edit, which knows
// the sound.
TSoundEditor::TSoundEditor(QWidget* parent, TSoundCache& cache, TPlaybackEngine& playback)
    : QDialog(parent), Sounds(cache), Playback(playback) {
  setObjectName(QStringLiteral("SoundEditor"));
  setWindowTitle(QStringLiteral("Sound"));
  setAccessibleName(QStringLiteral("Sound"));
  setGeometry(192, 109, 548, 395);
  // The least height is 2 * 30 + 3 = 63, both panels at their minimum plus the handle.
  setMinimumSize(160, 2 * SplitterMinSize + SplitterHeight);

  EnvelopeSplitter = new QSplitter(Qt::Vertical, this);
  EnvelopeSplitter->setObjectName(QStringLiteral("EnvelopeSplitter"));
  EnvelopeSplitter->setHandleWidth(SplitterHeight);
  EnvelopeSplitter->setChildrenCollapsible(false);
  // Made without a parent, like the control panel below; addWidget hands both to the splitter,
  // which then owns them.
  EnvelopePanel = new QWidget;
  EnvelopePanel->setObjectName(QStringLiteral("EnvelopePanel"));
  EnvelopePanel->setMinimumHeight(SplitterMinSize);
  EnvelopePicture = new TPictureBox(EnvelopePanel);
  EnvelopePicture->setObjectName(QStringLiteral("EnvelopePicture"));
  EnvelopePicture->setAccessibleName(QStringLiteral("Waveform and envelope"));
  EnvelopePicture->setGeometry(0, 0, 538, 265);
  // The picture's mouse events come to eventFilter, where points are taken, dragged and removed.
  EnvelopePicture->installEventFilter(this);
  ControlPanel = new QWidget;
  ControlPanel->setObjectName(QStringLiteral("ControlPanel"));
  ControlPanel->setMinimumHeight(SplitterMinSize);
  EnvelopeSplitter->addWidget(EnvelopePanel);
  EnvelopeSplitter->addWidget(ControlPanel);
  EnvelopeSplitter->setStretchFactor(0, 1);
  EnvelopeSplitter->setStretchFactor(1, 0);
  // Handle 1 lies between the two panels, so both must have been added; handle 0 exists too, but
  // Qt keeps it hidden.
  QSplitterHandle* handle = EnvelopeSplitter->handle(1);
  handle->setObjectName(QStringLiteral("EnvelopeSplitterHandle"));
  handle->setAccessibleName(QStringLiteral("Border between the picture and the controls"));
  // Qt emits splitterMoved for a drag but not for setSizes, so a height that LayOut squeezes into
  // a small window does not replace the one the user chose.
  connect(EnvelopeSplitter, &QSplitter::splitterMoved, this, [this] { ControlPanelHeight = ControlPanel->height(); });
  BuildControlPanel();
  ConnectHandlers();
  LayOut();
}

void TSoundEditor::BuildControlPanel() {
  auto* group = new QGroupBox(QStringLiteral("Draw"), ControlPanel);
  group->setObjectName(QStringLiteral("DrawGroup"));
  group->setAccessibleName(QStringLiteral("Draw"));
  group->setGeometry(8, 8, 73, 65);
  DrawGroup = new QButtonGroup(group);
  const QString items[] = {QStringLiteral("Slow"), QStringLiteral("Fast")};
  const QString names[] = {QStringLiteral("DrawSlow"), QStringLiteral("DrawFast")};
  for (int i = 0; i < 2; ++i) {
    auto* radio = new QRadioButton(items[i], group);
    radio->setObjectName(names[i]);
    radio->setAccessibleName(items[i]);
    radio->setGeometry(8, 18 + 20 * i, 60, 17);
    // The ids 0 and 1 are the values Renderer switches on.
    DrawGroup->addButton(radio, i);
  }
  // With no button checked, checkedId() would be -1 and Renderer would answer None.
  DrawGroup->button(0)->setChecked(true);

  auto buddy = [this](const char* label, const QString& caption, QPoint at, QLineEdit* edit) {
    MakeLabel(ControlPanel, QString::fromLatin1(label), caption, at)->setBuddy(edit);
  };
  MaxBox = MakeEditBox(ControlPanel, QStringLiteral("MaxBox"), QStringLiteral("2"), QStringLiteral("Max"), {112, 16, 49, 21});
  buddy("MaxLabel", QStringLiteral("Max"), {88, 24}, MaxBox);
  MinBox = MakeEditBox(ControlPanel, QStringLiteral("MinBox"), QStringLiteral("0"), QStringLiteral("Min"), {112, 40, 49, 21});
  buddy("MinLabel", QStringLiteral("Min"), {88, 48}, MinBox);
  EnableBox = new QCheckBox(QStringLiteral("Enable"), ControlPanel);
  EnableBox->setObjectName(QStringLiteral("EnableBox"));
  EnableBox->setAccessibleName(QStringLiteral("Enable"));
  EnableBox->setChecked(true);
  // At least 57 pixels, more where the font or style needs it, so the caption is not cut off.
  EnableBox->setGeometry(176, 16, std::max(57, EnableBox->sizeHint().width()), 17);
  XBox = MakeEditBox(ControlPanel, QStringLiteral("XBox"), QStringLiteral("0"), QStringLiteral("X"), {192, 40, 49, 21});
  buddy("XLabel", QStringLiteral("X"), {176, 48}, XBox);
  YBox = MakeEditBox(ControlPanel, QStringLiteral("YBox"), QStringLiteral("0"), QStringLiteral("Y"), {264, 40, 49, 21});
  buddy("YLabel", QStringLiteral("Y"), {248, 48}, YBox);
  PointBox = MakeEditBox(ControlPanel, QStringLiteral("PointBox"), QStringLiteral("0"), QStringLiteral("Point"), {256, 16, 41, 21});
  PointUpDown = new TUpDown(ControlPanel, QStringLiteral("PointUpDown"), PointBox);
  PointUpDown->setAccessibleName(QStringLiteral("Point"));
  PointUpDown->SetMin(0);
  // Indices 0 and 1 fit the two-point list of ResetPoints. Code that changes the number of points
  // must set the maximum again, to the count less one.
  PointUpDown->SetMax(1);
  PointUpDown->setGeometry(297, 16, 16, 21);
  AddPointButton = MakeFlatButton(ControlPanel, QStringLiteral("AddPointButton"), QStringLiteral("+"), {320, 16, 23, 22});
  AddPointButton->setAccessibleDescription(QStringLiteral("Add a point at X, Y"));
  DeletePointButton = MakeFlatButton(ControlPanel, QStringLiteral("DeletePointButton"), QStringLiteral("-"), {343, 16, 23, 22});
  DeletePointButton->setAccessibleDescription(QStringLiteral("Delete the selected point"));
  ModifyPointButton = MakeFlatButton(ControlPanel, QStringLiteral("ModifyPointButton"), QStringLiteral("mod"), {320, 40, 46, 22});
  ModifyPointButton->setAccessibleDescription(QStringLiteral("Give the selected point the Y"));
  PreviewButton = MakeFlatButton(ControlPanel, QStringLiteral("PreviewButton"), QStringLiteral("Preview"), {408, 16, 57, 25});
  ResetButton = MakeFlatButton(ControlPanel, QStringLiteral("ResetButton"), QStringLiteral("Reset"), {480, 16, 49, 25});
  OkButton = new QPushButton(QStringLiteral("OK"), ControlPanel);
  OkButton->setObjectName(QStringLiteral("OkButton"));
  OkButton->setAccessibleName(QStringLiteral("OK"));
  OkButton->setDefault(true);
  OkButton->setGeometry(376, 48, 75, 25);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), ControlPanel);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setAccessibleName(QStringLiteral("Cancel"));
  // An auto-default button becomes the default while it has the focus; switched off here, so that
  // Enter stays with OK.
  CancelButton->setAutoDefault(false);
  CancelButton->setGeometry(456, 48, 75, 25);
  XUnitLabel = MakeLabel(ControlPanel, QStringLiteral("XUnitLabel"), {}, {192, 63});
  XUnitLabel->setToolTip(QStringLiteral("X as the time into the sound"));
  YUnitLabel = MakeLabel(ControlPanel, QStringLiteral("YUnitLabel"), {}, {264, 63});
  // These labels start empty and are not resized when ShowPointUnits fills them, so they get a
  // fixed width with room for the text now.
  for (QLabel* label : {XUnitLabel, YUnitLabel}) label->resize(70, label->fontMetrics().height());
  ShapeLabel = MakeLabel(ControlPanel, QStringLiteral("ShapeLabel"), {}, {8, 80});
  SoundFileLabel = MakeLabel(ControlPanel, QStringLiteral("SoundFileLabel"), {}, {88, 80});
}

void TSoundEditor::ConnectHandlers() {
  OnClick(AddPointButton, this, &TSoundEditor::AddPointClicked);
  OnClick(DeletePointButton, this, &TSoundEditor::DeletePointClicked);
  OnClick(ModifyPointButton, this, &TSoundEditor::ModifyPointClicked);
  OnClick(PreviewButton, this, &TSoundEditor::PreviewClicked);
  OnClick(ResetButton, this, &TSoundEditor::ResetClicked);
  // The argument is ignored because the handler reads the new position itself.
  PointUpDown->OnClick = [this](bool) { PointUpDownClicked(); };
  // textChanged, unlike textEdited, also fires when code fills the box, so the units follow a
  // dragged or selected point as well as typing.
  connect(XBox, &QLineEdit::textChanged, this, [this] { ShowPointUnits(); });
  connect(YBox, &QLineEdit::textChanged, this, [this] { ShowPointUnits(); });
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// The splitter fills the window: the control panel keeps its height at the bottom and the picture
// panel takes the rest. Set here rather than by a layout, so that it holds at once, also while
// the window is hidden.
void TSoundEditor::LayOut() {
  EnvelopeSplitter->setGeometry(rect());
  // At a height of 395 the controls get 94 and the picture 395 - 94 - 3 = 298. At 80 the controls
  // are cut to 80 and the picture's share is held at 0 instead of going to -3; the splitter then
  // applies the panels' minimum heights.
  const int bottom = std::min(ControlPanelHeight, height());
  EnvelopeSplitter->setSizes({std::max(0, height() - bottom - SplitterHeight), bottom});
}

// Only resizes the picture box and notes the window size as handled; drawing is left to
// RefreshPicture, which has to follow. The noted size lets resizeEvent and Edit skip a fit already
// done.
void TSoundEditor::FitImage() {
  EnvelopePicture->resize(EnvelopePanel->size());
  HandledSize = size();
}

TWaveRenderer TSoundEditor::Renderer() const {
  switch (DrawGroup->checkedId()) {
  case 0: return TWaveRenderer::Slow;
  case 1: return TWaveRenderer::Fast;
  default: return TWaveRenderer::None;
  }
}

void TSoundEditor::LoadWavePicture(const std::string& file) {
  // The namespace is needed: inside the class the plain name finds this method and hides the free
  // function.
  korvane::LoadWavePicture(file, WavePicture, EnvelopePanel->size(), Renderer(), &Sounds);
}

namespace {

// The sound's length in seconds, 0 where it cannot be read (the picture says why).
double SoundLengthSeconds(const std::string& file, TSoundCache& sounds) {
  try {
    const auto sound = LoadEditorSound(file, &sounds);
    // Either zero would be a division by zero below.
    if (!sound || sound->Format.nBlockAlign == 0 || sound->Format.nSamplesPerSec == 0) return 0;
    // Whole blocks over blocks per second: 88200 bytes in blocks of 4 are 22050 blocks, which at
    // 44100 per second last 0.5 s. A partial block at the end is dropped.
    return static_cast<double>(sound->Samples.Size() / sound->Format.nBlockAlign) / sound->Format.nSamplesPerSec;
  } catch (const std::exception&) {
    return 0;
  }
}

} // namespace

// The waveform and the envelope over it. Whatever fails, the picture shows what could be drawn
// (the waveform alone, black for a sound that cannot be loaded), and the first failure is thrown.
void TSoundEditor::RefreshPicture() {
  // The failure is held back so that the envelope is still tried after the waveform has failed.
  std::exception_ptr failure;
  try {
    LoadWavePicture(SoundFile);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    // Throws before drawing anything if Min or Max holds no number or both are equal, for example
    // 2 and 2.
    RedrawEnvelope();
  } catch (...) {
    if (!failure) failure = std::current_exception();
    // Puts the bare waveform in place of the previous picture, whose curve would no longer match.
    EnvelopePicture->SetPicture(WavePicture.copy(0, 0, EnvelopePicture->width(), EnvelopePicture->height()));
  }
  if (failure) std::rethrow_exception(failure);
}

void TSoundEditor::FitToSize() {
  // Must come first: the waveform is made for the panel's size and the envelope for the picture
  // box's.
  FitImage();
  RefreshPicture();
}

void TSoundEditor::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Runs before the early return below, so the panels follow every resize, even one whose picture
  // is not refitted.
  LayOut();
  // Qt also reports the size at the first showing; only a real change refits the picture.
  if (size() == HandledSize || Resizing) return;
  // A resize that arrives while this is set is not refitted. HandledSize then differs from the
  // window's size, so a later resize or the next Edit catches up.
  Resizing = true;
  RunGuarded([this] { FitToSize(); });
  Resizing = false;
}

void TSoundEditor::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  QueueDialogShownHook(this);
}

bool TSoundEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched != EnvelopePicture) return QDialog::eventFilter(watched, event);
  // Only a mouse event is taken as one.
  const auto* mouse = dynamic_cast<const QMouseEvent*>(event);
  if (!mouse) return QDialog::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  // Qt reports the second press of a quick pair as a double click; handled like a press, it is not
  // lost.
  case QEvent::MouseButtonDblClick: {
    const Qt::MouseButton button = mouse->button();
    // The position is relative to the picture box, the same origin PointToPixel and PixelToPoint
    // use.
    const QPoint pixel = mouse->position().toPoint();
    RunGuarded([&] { PictureMousePressed(button, pixel); });
    return true;
  }
  case QEvent::MouseMove: {
    const QPoint pixel = mouse->position().toPoint();
    // Without a held point the pointer merely passes over and nothing is redrawn.
    if (DraggedPoint >= 0) RunGuarded([&] { PictureMouseMoved(pixel); });
    return true;
  }
  case QEvent::MouseButtonRelease:
    // Releasing another button during a drag does not let go of the point.
    if (mouse->button() == Qt::LeftButton) PictureMouseReleased();
    return true;
  default: break;
  }
  return QDialog::eventFilter(watched, event);
}

// Works on EditorPoints throughout, so the caller's points and enabled stay untouched until OK.
// The steps before exec() set up the whole state, since one window serves every pass.
bool TSoundEditor::Edit(const std::string& file, TEnvelope& points, uint8_t& enabled, bool volume) {
  SoundFile = file;
  EditingVolume = volume;
  ShapeLabel->setText(volume ? QStringLiteral("Shape volume") : QStringLiteral("Shape pan"));
  ShapeLabel->adjustSize();
  YUnitLabel->setToolTip(volume ? QStringLiteral("Y as a gain in decibels")
                                : QStringLiteral("Y as the balance between the left and the right channel"));
  SoundFileLabel->setText(QString::fromStdString(file));
  SoundFileLabel->adjustSize();
  if (points.size() < 3) {
    ResetPoints();
  } else {
    EditorPoints = points;
    // The last valid index: five points give 4. ResetPoints sets the maximum itself.
    PointUpDown->SetMax(PointCount() - 1);
  }
  SelectedPoint = 0;
  // Forgets a drag that was still going on when the last pass closed.
  DraggedPoint = -1;
  // Must be known before TakePoint, whose changes to the boxes refresh the time shown beside X.
  SoundSeconds = SoundLengthSeconds(file, Sounds);
  // The boxes show this sound's first point, not what the last pass left in them.
  TakePoint(0);
  // Needed although TakePoint fills the boxes: textChanged stays silent when the text is the same,
  // yet the length or the volume or pan mode may have changed.
  ShowPointUnits();
  // A window resized while hidden, or never shown yet, is fitted now rather than at its showing,
  // so that the sound is read once per pass.
  if (size() != HandledSize) {
    // Sizes the panels first, because FitImage copies the panel's size. It also records the window
    // size, so the resize event of the first showing finds nothing to do.
    LayOut();
    FitImage();
  }
  // The editor opens whatever fails here: the boxes that make the picture fail are inside it.
  RunGuarded([this] { RefreshPicture(); });
  // The destructor frees the waveform however the pass ends: OK, Cancel or an exception out of
  // exec().
  struct TReleasePicture {
    QImage& picture;
    ~TReleasePicture() { picture = QImage(); }
  } release{WavePicture};
  // Blocks until the window closes, with the handlers changing EditorPoints meanwhile. Anything
  // but OK returns before the caller's values are written.
  if (exec() != QDialog::Accepted) return false;
  enabled = EnableBox->isChecked() ? 1 : 0;
  points = EditorPoints;
  return true;
}

} // namespace korvane
