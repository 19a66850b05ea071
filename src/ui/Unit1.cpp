// TForm1: building the main window's regions and controls, and program-wide wiring.
#include "ui/Unit1.h"

#include "ui/ErrorDisplay.h"
#include "ui/Forms.h"
#include "ui/PictureBox.h"
#include "ui/TrackBar.h"
#include "ui/Unit3.h"
#include "ui/Widgets.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMetaObject>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Builds the main window from nested splitters: the hotkey column beside the frame picture, and
// below them the transport beside the scrolling timeline. The constructor has the Build methods
// create the controls, then ConnectHandlers ties their signals to the handlers, and FormCreate
// opens the sound output last. Controls in the small panels stand at fixed pixel positions, while
// splitters and layouts share out the remaining space. Closing the window stops the timer and
// quits the application; the destructor stops the timer too and closes an open clip.
const QStringList ProjectFilters = {QStringLiteral("Korvane files (*.krv)"), QStringLiteral("All files (*)")};

QWidget* Panel(const QString& name, QWidget* parent = nullptr) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  return panel;
}

// Children cannot be dragged down to nothing, so no region can disappear behind a handle.
QSplitter* Splitter(const QString& name, Qt::Orientation orientation) {
  auto* splitter = new QSplitter(orientation);
  splitter->setObjectName(name);
  splitter->setHandleWidth(3);
  splitter->setChildrenCollapsible(false);
  return splitter;
}

void NoMargins(QLayout* layout) {
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

} // namespace

// Members are built in the order the class declares them, so Cache and Output exist before Players
// receives them, and they are destroyed in reverse, Players first. Players also receives this
// window as its host before any control exists: PlaybackMode reads RadioGroup1 and must not be
// called until BuildBottomStrip has run.
TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent),
      Timer1(this),
      OpenDialog1(this, QStringLiteral("OpenDialog1"), TFileDialog::TKind::Open, QStringLiteral("avi"),
                  {QStringLiteral("AVI File (*.avi)"), QStringLiteral("All files (*)")}),
      SaveDialog1(this, QStringLiteral("SaveDialog1"), TFileDialog::TKind::Save, QStringLiteral("krv"), ProjectFilters),
      OpenDialog2(this, QStringLiteral("OpenDialog2"), TFileDialog::TKind::Open, QStringLiteral("krv"), ProjectFilters),
      SaveDialog2(this, QStringLiteral("SaveDialog2"), TFileDialog::TKind::Save, QStringLiteral("wav"), {}),
      // The device's complaint is shown after whatever handler is running, never inside a tick.
      Output([this](const std::string& message) {
        // The lambda owns a copy of the message because it runs after the callback has returned.
        // With this window as context, Qt discards the pending call if the window is destroyed
        // first.
        QMetaObject::invokeMethod(
            this, [message] { ShowError(QString::fromStdString(message)); }, Qt::QueuedConnection);
      }),
      Players(Output, *this, Cache) {
  setObjectName(QStringLiteral("TForm1"));
  setWindowTitle(QStringLiteral("Korvane by Brastel 0.31"));
  setGeometry(197, 129, 608, 502);
  BuildMenu();

  auto* central = Panel(QStringLiteral("Client"));
  auto* layout = new QVBoxLayout(central);
  NoMargins(layout);
  auto* Splitter2 = Splitter(QStringLiteral("Splitter2"), Qt::Horizontal);
  Splitter2->addWidget(BuildLeftColumn());
  auto* Panel5 = Panel(QStringLiteral("Panel5"));
  Image1 = new TPictureBox(Panel5);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setAccessibleName(QStringLiteral("Frame picture"));
  // Panel5 has no layout, so the picture box sets its own size from the picture it is given; until
  // then it takes no space.
  Image1->SetAutoSize(true);
  Image1->resize(0, 0);
  Splitter2->addWidget(Panel5);
  Splitter2->setStretchFactor(1, 1);
  // 209 + 396 plus the 3-pixel handle fills the window's 608 pixels.
  Splitter2->setSizes({209, 396});
  layout->addWidget(Splitter2, 1);
  layout->addWidget(BuildBottomStrip());
  setCentralWidget(central);

  // Connecting needs the controls to exist, and doing it after the builders means that the ranges
  // and values they set do not run handlers on a half-built window.
  ConnectHandlers();
  FormCreate();
}

// FormDestroy runs in the destructor body, while Timer1 and AviSource are still alive.
TForm1::~TForm1() { FormDestroy(); }

void TForm1::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  // Adds one entry and, unless the handler is null, connects it through Guarded. The handler is
  // captured by value because the lambda outlives this call.
  auto item = [this](QMenu* menu, const QString& name, const QString& caption, void (TForm1::*handler)()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    if (handler) connect(action, &QAction::triggered, this, Guarded([this, handler] { (this->*handler)(); }));
    return action;
  };
  QMenu* file = bar->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("File1"));
  item(file, QStringLiteral("Open1"), QStringLiteral("Open"), &TForm1::Open1Click);
  item(file, QStringLiteral("Saveas1"), QStringLiteral("Save as"), &TForm1::Saveas1Click);
  file->addSeparator()->setObjectName(QStringLiteral("N1"));
  QAction* exit = item(file, QStringLiteral("Exit1"), QStringLiteral("Exit"), nullptr);
  // Exit takes the same route as the window's close button, so closeEvent stops playback in both
  // cases.
  connect(exit, &QAction::triggered, this, &QWidget::close);
  QMenu* exportMenu = bar->addMenu(QStringLiteral("Export"));
  exportMenu->setObjectName(QStringLiteral("Export1"));
  item(exportMenu, QStringLiteral("Wav1"), QStringLiteral("Wav"), &TForm1::Wav1Click);
}

QWidget* TForm1::BuildLeftColumn() {
  auto* Panel2 = Panel(QStringLiteral("Panel2"));
  auto* layout = new QVBoxLayout(Panel2);
  NoMargins(layout);
  auto* Splitter4 = Splitter(QStringLiteral("Splitter4"), Qt::Vertical);
  layout->addWidget(Splitter4);

  auto* Panel7 = Panel(QStringLiteral("Panel7"));
  // The lowest buttons end at 80 + 22 = 102, so at this minimum height the splitter cannot cover
  // them.
  Panel7->setMinimumHeight(104);
  auto* Label1 = MakeLabel(Panel7, QStringLiteral("Label1"), QStringLiteral("AVI:"), {0, 8});
  Edit1 = MakeEditBox(Panel7, QStringLiteral("Edit1"), {}, QStringLiteral("AVI:"), {24, 0, 137, 21});
  Label1->setBuddy(Edit1);
  SpeedButton1 = MakeSpeedButton(Panel7, QStringLiteral("SpeedButton1"), QStringLiteral("..."), {160, 0, 23, 22});
  auto* Label3 = MakeLabel(Panel7, QStringLiteral("Label3"), QStringLiteral("fps:"), {0, 32});
  Edit3 = MakeEditBox(Panel7, QStringLiteral("Edit3"), QStringLiteral("25"), QStringLiteral("fps:"), {24, 24, 33, 21});
  Label3->setBuddy(Edit3);
  SpeedButton2 = MakeSpeedButton(Panel7, QStringLiteral("SpeedButton2"), QStringLiteral("+"), {0, 80, 23, 22});
  SpeedButton3 = MakeSpeedButton(Panel7, QStringLiteral("SpeedButton3"), QStringLiteral("-"), {24, 80, 23, 22});
  SpeedButton7 = MakeSpeedButton(Panel7, QStringLiteral("SpeedButton7"), QStringLiteral("Save"), {80, 80, 57, 22});
  SpeedButton8 = MakeSpeedButton(Panel7, QStringLiteral("SpeedButton8"), QStringLiteral("Open"), {144, 80, 55, 22});
  Splitter4->addWidget(Panel7);

  // Rows follow the order of Project.Hotkeys, and the handlers use a row number directly as an
  // index into it. Sorting the table by itself would make them act on the wrong hotkey.
  lv1 = new QTableWidget(0, 4);
  lv1->setObjectName(QStringLiteral("lv1"));
  lv1->setAccessibleName(QStringLiteral("Hotkeys"));
  lv1->setHorizontalHeaderLabels(
      {QStringLiteral("HotKey"), QStringLiteral("Name"), QStringLiteral("HotSpot"), QStringLiteral("File")});
  const int widths[] = {20, 90, 35, 200};
  // Together the columns take 345 pixels, more than the 209 the left column starts with, so the
  // end of the File column is reached by scrolling.
  for (int c = 0; c < 4; ++c) lv1->setColumnWidth(c, widths[c]);
  lv1->verticalHeader()->hide();
  lv1->verticalHeader()->setDefaultSectionSize(17);
  lv1->horizontalHeader()->setSectionsClickable(false);
  lv1->horizontalHeader()->setHighlightSections(false);
  lv1->horizontalHeader()->setFixedHeight(19);
  lv1->setShowGrid(true);
  lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
  // SelectedRow takes the row of the first selected cell, which is unambiguous only while a single
  // row can be selected.
  lv1->setSelectionMode(QAbstractItemView::SingleSelection);
  // A double click plays the hotkey's sound, so it must not open a cell editor.
  lv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv1->setWordWrap(false);
  Splitter4->addWidget(lv1);
  Splitter4->setStretchFactor(1, 1);
  Splitter4->setSizes({104, 300});
  Panel2->resize(209, Panel2->height());
  return Panel2;
}

QWidget* TForm1::BuildBottomStrip() {
  auto* Panel1 = Panel(QStringLiteral("Panel1"));
  // The playback group is the lowest control and ends at 96 + 49 = 145, inside this fixed height.
  Panel1->setFixedHeight(152);
  auto* layout = new QHBoxLayout(Panel1);
  NoMargins(layout);
  auto* Splitter1 = Splitter(QStringLiteral("Splitter1"), Qt::Horizontal);
  layout->addWidget(Splitter1);

  auto* Panel3 = Panel(QStringLiteral("Panel3"));
  auto* top = new QVBoxLayout(Panel3);
  NoMargins(top);
  TrackBar2 = new TTrackBar;
  TrackBar2->setObjectName(QStringLiteral("TrackBar2"));
  TrackBar2->setAccessibleName(QStringLiteral("Zoom"));
  TrackBar2->setRange(1, 10);
  TrackBar2->setValue(1);
  TrackBar2->setPageStep(2);
  TrackBar2->SetThumbLength(12);
  TrackBar2->setFixedHeight(24);
  top->addWidget(TrackBar2);
  // The stretch holds the zoom slider at the top; the controls created after it are placed by
  // coordinates and are not part of the layout.
  top->addStretch(1);
  SpeedButton4 = MakeSpeedButton(Panel3, QStringLiteral("SpeedButton4"), QStringLiteral(">/||"), {8, 32, 23, 22});
  Edit2 = MakeEditBox(Panel3, QStringLiteral("Edit2"), QStringLiteral("25"), QStringLiteral("Playback fps"), {32, 32, 41, 21});
  auto* Label2 = MakeLabel(Panel3, QStringLiteral("Label2"), QStringLiteral("fps"), {80, 36});
  Label2->setBuddy(Edit2);
  CheckBox1 = new QCheckBox(QStringLiteral("Loop"), Panel3);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setAccessibleName(QStringLiteral("Loop"));
  CheckBox1->setGeometry(8, 56, 57, 17);
  SpeedButton5 = MakeSpeedButton(Panel3, QStringLiteral("SpeedButton5"), QStringLiteral("<<"), {8, 72, 23, 22});
  SpeedButton6 = MakeSpeedButton(Panel3, QStringLiteral("SpeedButton6"), QStringLiteral("Edit frame"), {40, 72, 55, 22});

  auto* group = new QGroupBox(QStringLiteral("Playback"), Panel3);
  group->setObjectName(QStringLiteral("RadioGroup1"));
  group->setAccessibleName(QStringLiteral("Playback"));
  group->setGeometry(0, 96, 89, 49);
  RadioGroup1 = new QButtonGroup(group);
  const QString items[] = {QStringLiteral("No mix"), QStringLiteral("Mix"), QStringLiteral("Mix+effects")};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(items[i], group);
    radio->setObjectName(QStringLiteral("RadioGroup1Item") + QString::number(i));
    radio->setAccessibleName(items[i]);
    // The tops fall at 14, 25 and 36, so the last button ends at 48, just within the group's
    // height of 49.
    radio->setGeometry(6, 14 + 11 * i, 82, 12);
    // The id given here is what PlaybackMode returns: 0 for "No mix", 1 for "Mix", 2 for
    // "Mix+effects". Reordering the captions changes what each number selects.
    RadioGroup1->addButton(radio, i);
  }
  // A button is checked from the start, as checkedId would otherwise return -1.
  RadioGroup1->button(2)->setChecked(true);
  Splitter1->addWidget(Panel3);

  ScrollBox1 = new QScrollArea;
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  // The panel must keep its own width, because TrackBar2Change zooms the timeline by making Panel4
  // wider than the visible area.
  ScrollBox1->setWidgetResizable(false);
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A permanent scroll bar keeps the visible height the same at each zoom level.
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ScrollBox1->setWidget(BuildTimelinePanel());
  Splitter1->addWidget(ScrollBox1);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({97, 508});
  return Panel1;
}

// Panel8 and Panel6 have no layouts, so the slider and the timeline picture keep the sizes given
// here until TrackBar2Change resizes them by hand.
QWidget* TForm1::BuildTimelinePanel() {
  Panel4 = Panel(QStringLiteral("Panel4"));
  Panel4->resize(500, 146);
  auto* layout = new QVBoxLayout(Panel4);
  NoMargins(layout);
  auto* Splitter3 = Splitter(QStringLiteral("Splitter3"), Qt::Vertical);
  layout->addWidget(Splitter3);
  Panel8 = Panel(QStringLiteral("Panel8"));
  // Lower than the slider's 41-pixel strip of old, so that all ten layers show above the scroll bar.
  Panel8->setMinimumHeight(34);
  TrackBar1 = new TTrackBar(Panel8);
  TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
  TrackBar1->setAccessibleName(QStringLiteral("Frame"));
  // An empty range stands for no playable clip: SpeedButton4Click and SpeedButton6Click return at
  // once while the maximum is 0. OpenAvi sets the real maximum.
  TrackBar1->setRange(0, 0);
  TrackBar1->setSingleStep(1);
  TrackBar1->setPageStep(25);
  TrackBar1->setGeometry(1, 1, 496, 32);
  Splitter3->addWidget(Panel8);
  Panel6 = Panel(QStringLiteral("Panel6"));
  Image2 = new TPictureBox(Panel6);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setAccessibleName(QStringLiteral("Timeline"));
  Image2->setGeometry(1, 1, 496, 100);
  Splitter3->addWidget(Panel6);
  Splitter3->setStretchFactor(1, 1);
  // 34 + 109 plus the 3-pixel handle makes up Panel4's height of 146.
  Splitter3->setSizes({34, 109});
  return Panel4;
}

// Call once, after the builders: it dereferences the controls, and a second call would connect the
// handlers twice.
void TForm1::ConnectHandlers() {
  OnClick(SpeedButton1, this, &TForm1::SpeedButton1Click);
  OnClick(SpeedButton2, this, &TForm1::SpeedButton2Click);
  OnClick(SpeedButton3, this, &TForm1::SpeedButton3Click);
  OnClick(SpeedButton4, this, &TForm1::SpeedButton4Click);
  OnClick(SpeedButton5, this, &TForm1::SpeedButton5Click);
  OnClick(SpeedButton6, this, &TForm1::SpeedButton6Click);
  OnClick(SpeedButton7, this, &TForm1::SpeedButton7Click);
  OnClick(SpeedButton8, this, &TForm1::SpeedButton8Click);
  connect(lv1, &QTableWidget::cellDoubleClicked, this, Guarded([this] { lv1DblClick(); }));
  // Mouse presses inside a table go to its viewport, not to the table itself, so that is where
  // eventFilter has to listen for right clicks.
  lv1->viewport()->installEventFilter(this);
  // Timer13Timer moves the slider with SetPositionQuietly and calls TrackBar1Change itself, so
  // this connection serves the other moves, such as dragging.
  connect(TrackBar1, &QSlider::valueChanged, this, Guarded([this](int) { TrackBar1Change(); }));
  connect(TrackBar2, &QSlider::valueChanged, this, Guarded([this](int) { TrackBar2Change(); }));
  // Listening to both sliders lets a typed letter record a hotkey whichever of them has the focus.
  for (TTrackBar* slider : {TrackBar1, TrackBar2})
    connect(slider, &TTrackBar::CharacterTyped, this, Guarded([this](char key) { TrackBar1KeyPress(key); }));
  // An error inside a tick stops playback first, so that it is shown once, not every tick.
  Timer1.OnTimer = [this] {
    RunGuarded([this] {
      try {
        Timer13Timer();
      } catch (...) {
        // The timer is stopped before the exception travels on to RunGuarded, so no further tick
        // can fire while the error is being handled.
        Timer1.SetEnabled(false);
        throw;
      }
    });
  };
}

void TForm1::FormCreate() {
  Image1->SetPicture(QImage());
  FrameBitmap = TRgbPicture();
  Output.Open();
}

// Stopping the timer first keeps a tick from reading a clip that is being closed. Status 0 is the
// same test that TrackBar1Change and DrawTimeline make before they use the clip.
void TForm1::FormDestroy() {
  Timer1.SetEnabled(false);
  if (AviSource.Status() == 0) AviSource.Close();
}

// Quitting explicitly ends the program even when one of the dialogs is still open.
void TForm1::closeEvent(QCloseEvent* event) {
  Timer1.SetEnabled(false);
  event->accept();
  QApplication::quit();
}

// While there is no Layers dialog to ask, each layer counts as enabled.
bool TForm1::LayerPlayEnabled(int32_t layer) const { return Form3 ? Form3->LayerPlayEnabled(layer) : true; }

int32_t TForm1::PlaybackMode() const { return RadioGroup1->checkedId(); }

int32_t TForm1::CurrentFrame() const { return TrackBar1->value(); }
int32_t TForm1::FirstFrame() const { return TrackBar1->minimum(); }
int32_t TForm1::LastFrame() const { return TrackBar1->maximum(); }

std::string TForm1::ClipFpsText() const { return Edit3->text().toStdString(); }

// Keyboard focus takes effect only in the active window, so the window is activated before the
// slider asks for it.
void TForm1::FocusFrameSlider() {
  activateWindow();
  TrackBar1->setFocus(Qt::OtherFocusReason);
}

} // namespace korvane
