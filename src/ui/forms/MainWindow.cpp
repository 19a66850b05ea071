// TMainWindow: building the main window's regions and controls, and program-wide wiring.
#include "ui/forms/MainWindow.h"

#include "ui/forms/ClipSoundControls.h"
#include "ui/forms/EnvelopeChooser.h"
#include "ui/forms/HotkeySound.h"
#include "ui/forms/LayersDialog.h"
#include "ui/forms/NewHotkeyDialog.h"
#include "ui/forms/SoundEditor.h"
#include "ui/pictures/LayerHeaders.h"
#include "ui/pictures/TimelineRuler.h"
#include "ui/forms/ToolTips.h"
#include "ui/pictures/TimelineWidget.h"
#include "ui/shell/ErrorDisplay.h"
#include "ui/widgets/ControlMakers.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/TrackBar.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QWindow>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMetaObject>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane {

namespace {

// Builds the editor's main window and connects its controls to their handlers. The constructor
// makes the menu and the regions first, takes the smallest window size from their layouts, then
// makes the child dialogs, and only then observes the document, connects the handlers and restores
// the settings. The Build methods leave their controls in members that later steps read, so their
// order matters. The frame slider itself holds the current frame and the clip's range, and the
// other methods ask it for them. Closing goes through closeEvent, which may refuse; the destructor
// stops whatever is still running.
const QStringList ProjectFilters = {QStringLiteral("Korvane files (*.krv)"), QStringLiteral("All files (*)")};

QWidget* Panel(const QString& name, QWidget* parent = nullptr) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  return panel;
}

// Made without a parent: the layout or splitter it is added to takes ownership. Panes cannot be
// collapsed, so dragging a handle never makes one vanish.
QSplitter* Splitter(const QString& name, Qt::Orientation orientation) {
  auto* splitter = new QSplitter(orientation);
  splitter->setObjectName(name);
  splitter->setHandleWidth(3);
  splitter->setChildrenCollapsible(false);
  return splitter;
}

// Layouts start with margins and gaps chosen by the desktop's style; nested panels would otherwise
// show them as bands between the regions.
void NoMargins(QLayout* layout) {
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

} // namespace

TMainWindow::TMainWindow(QWidget* parent)
    : QMainWindow(parent),
      PlaybackTimer(this),
      OpenClipDialog(this, QStringLiteral("OpenClipDialog"), TFileDialog::TKind::Open, QStringLiteral("avi"),
                  {QStringLiteral("Video files (*.avi *.mp4 *.m4v *.mkv *.mov *.webm *.mpg *.mpeg *.ts *.m2ts *.mts "
                                  "*.wmv *.flv *.ogv *.3gp *.dv *.mxf)"),
                   QStringLiteral("All files (*)")}),
      SaveProjectDialog(this, QStringLiteral("SaveProjectDialog"), TFileDialog::TKind::Save, QStringLiteral("krv"), ProjectFilters),
      OpenProjectDialog(this, QStringLiteral("OpenProjectDialog"), TFileDialog::TKind::Open, QStringLiteral("krv"), ProjectFilters),
      ExportWavDialog(this, QStringLiteral("ExportWavDialog"), TFileDialog::TKind::Save, QStringLiteral("wav"), {}),
      LocateSoundDialog(this, QStringLiteral("LocateSoundDialog"), TFileDialog::TKind::Open, QStringLiteral("wav"),
                        SoundFileFilters()),
      // The device's complaint is shown after whatever handler is running, never inside a tick.
      Output([this](const std::string& message) {
        // The message is captured by copy because the reference may be gone when the queued call
        // runs. With the window as context, a call still waiting when the window is destroyed is
        // dropped.
        QMetaObject::invokeMethod(
            this, [message] { ShowError(QString::fromStdString(message)); }, Qt::QueuedConnection);
      }) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(EditorCaption());
  move(197, 129);
  setAcceptDrops(true);
  BuildMenu();

  auto* central = Panel(QStringLiteral("Client"));
  auto* layout = new QVBoxLayout(central);
  NoMargins(layout);
  auto* pictureSplitter = Splitter(QStringLiteral("PictureSplitter"), Qt::Horizontal);
  pictureSplitter->addWidget(BuildLeftColumn());
  auto* picturePanel = Panel(QStringLiteral("PicturePanel"));
  auto* pictureLayout = new QVBoxLayout(picturePanel);
  NoMargins(pictureLayout);
  // The frame fills its area at the clip's shape, centred, at the screen's own pixels.
  FramePicture = new TPictureBox;
  FramePicture->setObjectName(QStringLiteral("FramePicture"));
  FramePicture->setAccessibleName(QStringLiteral("Frame picture"));
  FramePicture->SetCentred(true);
  // An explicit minimum overrides the size hint, so the picture never keeps the window or the
  // splitter from shrinking.
  FramePicture->setMinimumSize(1, 1);
  FramePicture->installEventFilter(this);
  pictureLayout->addWidget(FramePicture);
  pictureSplitter->addWidget(picturePanel);
  pictureSplitter->setStretchFactor(0, 0);
  // Extra width goes to the picture; the left column keeps its own until the handle is dragged.
  pictureSplitter->setStretchFactor(1, 1);
  pictureSplitter->setSizes({209, 396});
  // Only this row stretches. The bottom strip has a fixed height, so a taller window means a
  // taller picture.
  layout->addWidget(pictureSplitter, 1);
  layout->addWidget(BuildBottomStrip());
  setCentralWidget(central);
  // Has to come before the size is worked out below, so that the status line is counted in the
  // minimum.
  BuildStatusLine();

  // The window's arrangement at the size it opens with is its smallest: larger only where the
  // desktop's font needs more room than the layout gives.
  const QSize defaultSize = QSize(608, 502).expandedTo(minimumSizeHint());
  // expandedTo takes the larger value of each dimension by itself: a hint of 640 x 480 gives 640 x
  // 502.
  resize(defaultSize);
  setMinimumSize(defaultSize);

  // Made after the window, in this order, hidden; the window is their parent, so they go with it.
  NewHotkey = new TNewHotkeyDialog(*this);
  Layers = new TLayersDialog(*this);
  Sound = new TSoundEditor(this, Cache, Engine);
  Chooser = new TEnvelopeChooser(this);
  // Needs TimelinePicturePanel, which exists only once BuildBottomStrip has run. The callback fits
  // the pictures to their panels before drawing, so that the drawing uses the new sizes.
  ClipSoundUi = std::make_unique<TClipSoundControls>(this, Document, Engine, TimelinePicturePanel, [this] {
    FitToPanels();
    DrawTimeline();
  });
  // The menus are found by the object names BuildMenu gave them; a name changed there alone would
  // make these lookups return null.
  ClipSoundUi->AddActions(findChild<QMenu*>(QStringLiteral("ViewMenu")), findChild<QMenu*>(QStringLiteral("ExportMenu")));
  // Done once the window's controls and these four dialogs exist, so that one pass reaches them
  // all.
  for (QWidget* form : std::initializer_list<QWidget*>{this, NewHotkey, Layers, Sound, Chooser}) GiveToolTips(form);
  // Typed letters place sounds: the keyboard starts on the frame slider, and comes back to it
  // whenever a dialog or message of the editor hands the window back (Qt would give it to the
  // box that had it, the clip path mostly, where a letter is text).
  FrameSlider->setFocus(Qt::OtherFocusReason);
  // BackFromDialog carries one fact from one focus change to the next. A dialog taking the focus
  // sets it; when this window gets the focus back, the flag is cleared and the keyboard goes to
  // the slider.
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
    // No window has the focus when the user turns to another program. The flag is left as it was,
    // so a dialog still open then is not forgotten.
    if (!window) return;
    if (window != windowHandle()) {
      const QWidget* top = QApplication::activeWindow();
      // Only a real dialog counts. Another kind of window, such as an open menu, clears the flag,
      // and the focus then stays with the control that had it.
      BackFromDialog = top && top != this && qobject_cast<const QDialog*>(top);
      return;
    }
    if (!BackFromDialog) return;
    BackFromDialog = false;
    // The timeline keeps the keyboard if it has it; from any other control it is moved to the
    // slider.
    if (QApplication::focusWidget() != TimelinePicture) FrameSlider->setFocus(Qt::OtherFocusReason);
  });

  // Registered only now because DocumentChanged may touch any of the controls built above.
  Document.AddObserver([this](const TDocumentChange& change) { DocumentChanged(change); });
  // Handlers are connected before the settings are restored, so a control that RestoreSettings
  // changes also runs its handler.
  ConnectHandlers();
  StartUp();
  RestoreSettings();
}

// Runs while the child widgets and the members are still alive; Qt deletes the children only
// later, in the base class destructor. No tick can then reach a deleted control.
TMainWindow::~TMainWindow() { ShutDown(); }

// Object names matter here beyond identification: the constructor looks up the View and Export
// menus by theirs to add more actions.
void TMainWindow::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  // Returns the action so that a shortcut can be set on it directly. A null handler leaves it
  // unconnected, as for Exit, which gets its own connection below, and Scrub sound, which is a
  // check mark.
  auto item = [this](QMenu* menu, const QString& name, const QString& caption, void (TMainWindow::*handler)()) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    if (handler) connect(action, &QAction::triggered, this, Guarded([this, handler] { (this->*handler)(); }));
    return action;
  };
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("FileMenu"));
  item(file, QStringLiteral("NewProjectAction"), QStringLiteral("New"), &TMainWindow::NewProjectClicked)
      ->setShortcut(QKeySequence::New);
  item(file, QStringLiteral("OpenProjectAction"), QStringLiteral("Open"), &TMainWindow::OpenProjectClicked)
      ->setShortcut(QKeySequence::Open);
  RecentMenu = file->addMenu(QStringLiteral("Open recent"));
  RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
  // Files may have gone since: greyed when the menu opens.
  connect(RecentMenu, &QMenu::aboutToShow, this, [this] { ShowRecentProjects(); });
  item(file, QStringLiteral("SaveProjectAction"), QStringLiteral("Save"), &TMainWindow::SaveProjectClicked)
      ->setShortcut(QKeySequence::Save);
  item(file, QStringLiteral("SaveProjectAsAction"), QStringLiteral("Save as"), &TMainWindow::SaveProjectAsClicked)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  file->addSeparator()->setObjectName(QStringLiteral("FileMenuSeparator"));
  QAction* exit = item(file, QStringLiteral("ExitAction"), QStringLiteral("Exit"), nullptr);
  // Goes through close(), so Exit asks about unsaved changes in closeEvent just as the window's
  // own close button does.
  connect(exit, &QAction::triggered, this, &QWidget::close);
  QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("EditMenu"));
  UndoAction = item(edit, QStringLiteral("UndoAction"), QStringLiteral("Undo"), &TMainWindow::UndoClicked);
  UndoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  RedoAction = item(edit, QStringLiteral("RedoAction"), QStringLiteral("Redo"), &TMainWindow::RedoClicked);
  // Both common redo shortcuts work, Ctrl+Shift+Z and Ctrl+Y, whatever the desktop's own choice
  // is.
  RedoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  edit->addSeparator();
  item(edit, QStringLiteral("EditHotkeyAction"), QStringLiteral("Edit hotkey..."), &TMainWindow::EditHotkeyClicked)
      ->setShortcut(QKeySequence(Qt::Key_F2));
  QMenu* exportMenu = bar->addMenu(QStringLiteral("E&xport"));
  exportMenu->setObjectName(QStringLiteral("ExportMenu"));
  item(exportMenu, QStringLiteral("ExportWavAction"), QStringLiteral("Wav"), &TMainWindow::ExportWavClicked);
  item(exportMenu, QStringLiteral("ExportFilmAction"), QStringLiteral("Video with sound..."), &TMainWindow::ExportFilmClicked);
  item(exportMenu, QStringLiteral("ExportStemsAction"), QStringLiteral("Stems…"), &TMainWindow::ExportStemsClicked);
  item(exportMenu, QStringLiteral("CheckLoudnessAction"), QStringLiteral("Check loudness"), &TMainWindow::CheckLoudnessClicked);
  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("ViewMenu"));
  ScrubSoundAction = item(view, QStringLiteral("ScrubSoundAction"), QStringLiteral("Scrub sound"), nullptr);
  ScrubSoundAction->setCheckable(true);
  ScrubSoundAction->setChecked(true);
  item(view, QStringLiteral("SoundOffsetAction"), QStringLiteral("Sound offset (ms)..."), &TMainWindow::SoundOffsetClicked);
  BuildTimelineMenu(view);
  BuildMarkerMenuItems(file, view);
}

// Stacks the clip panel above the hotkey table in a splitter. The returned panel has no parent
// until the caller adds it to the picture splitter.
QWidget* TMainWindow::BuildLeftColumn() {
  auto* leftColumn = Panel(QStringLiteral("LeftColumn"));
  auto* layout = new QVBoxLayout(leftColumn);
  NoMargins(layout);
  auto* hotkeySplitter = Splitter(QStringLiteral("HotkeySplitter"), Qt::Vertical);
  layout->addWidget(hotkeySplitter);

  // Laid out by the font, so that no caption is cut whatever font the desktop gives; the
  // arrangement is the same at any size: path, rate, then the hotkey buttons at the bottom.
  auto* clipPanel = Panel(QStringLiteral("ClipPanel"));
  clipPanel->setMinimumHeight(104);
  auto* grid = new QGridLayout(clipPanel);
  grid->setContentsMargins(4, 2, 2, 2);
  grid->setHorizontalSpacing(3);
  grid->setVerticalSpacing(3);
  auto* clipPathLabel = MakeLabel(clipPanel, QStringLiteral("ClipPathLabel"), QStringLiteral("Clip:"), {0, 0});
  ClipPathBox = MakeEditBox(clipPanel, QStringLiteral("ClipPathBox"), {}, QStringLiteral("Clip:"), {});
  clipPathLabel->setBuddy(ClipPathBox);
  BrowseClipButton = MakeFlatButton(clipPanel, QStringLiteral("BrowseClipButton"), QStringLiteral("..."), {});
  auto* clipFpsLabel = MakeLabel(clipPanel, QStringLiteral("ClipFpsLabel"), QStringLiteral("fps:"), {0, 0});
  ClipFpsBox = MakeEditBox(clipPanel, QStringLiteral("ClipFpsBox"), QStringLiteral("25"), QStringLiteral("fps:"), {});
  // Wide enough for a rate such as 23.976 in the current font, and never under 33 pixels: a text
  // width of 42 gives 52, one of 20 gives 33.
  ClipFpsBox->setFixedWidth(std::max(33, ClipFpsBox->fontMetrics().horizontalAdvance(QStringLiteral("00.000")) + 10));
  clipFpsLabel->setBuddy(ClipFpsBox);
  grid->addWidget(clipPathLabel, 0, 0);
  grid->addWidget(ClipPathBox, 0, 1);
  grid->addWidget(BrowseClipButton, 0, 2);
  grid->addWidget(clipFpsLabel, 1, 0);
  grid->addWidget(ClipFpsBox, 1, 1, Qt::AlignLeft);
  // The empty row 2 takes all the spare height and so pushes the hotkey buttons in row 3 to the
  // bottom.
  grid->setRowStretch(2, 1);
  auto* hotkeyButtons = new QHBoxLayout;
  hotkeyButtons->setSpacing(1);
  AddHotkeyButton = MakeFlatButton(clipPanel, QStringLiteral("AddHotkeyButton"), QStringLiteral("+"), {});
  DeleteHotkeyButton = MakeFlatButton(clipPanel, QStringLiteral("DeleteHotkeyButton"), QStringLiteral("-"), {});
  SaveHotkeysButton = MakeFlatButton(clipPanel, QStringLiteral("SaveHotkeysButton"), QStringLiteral("Save"), {});
  OpenHotkeysButton = MakeFlatButton(clipPanel, QStringLiteral("OpenHotkeysButton"), QStringLiteral("Open"), {});
  hotkeyButtons->addWidget(AddHotkeyButton);
  hotkeyButtons->addWidget(DeleteHotkeyButton);
  hotkeyButtons->addStretch(1);
  hotkeyButtons->addWidget(SaveHotkeysButton);
  hotkeyButtons->addWidget(OpenHotkeysButton);
  grid->addLayout(hotkeyButtons, 3, 0, 1, 3);
  for (QToolButton* button : {BrowseClipButton, AddHotkeyButton, DeleteHotkeyButton})
    button->setMinimumSize(23, 22);
  for (QToolButton* button : {SaveHotkeysButton, OpenHotkeysButton}) button->setMinimumSize(55, 22);
  hotkeySplitter->addWidget(clipPanel);

  HotkeyList = new QTableWidget(0, 4);
  HotkeyList->setObjectName(QStringLiteral("HotkeyList"));
  HotkeyList->setAccessibleName(QStringLiteral("Hotkeys"));
  HotkeyList->setHorizontalHeaderLabels(
      {QStringLiteral("HotKey"), QStringLiteral("Name"), QStringLiteral("HotSpot"), QStringLiteral("File")});
  HotkeyList->verticalHeader()->hide();
  // The row height follows the font with 4 pixels to spare: a font height of 20 gives 24, one of
  // 12 gives the minimum of 17.
  HotkeyList->verticalHeader()->setDefaultSectionSize(std::max(17, HotkeyList->fontMetrics().height() + 4));
  HotkeyList->horizontalHeader()->setSectionsClickable(false);
  HotkeyList->horizontalHeader()->setHighlightSections(false);
  // Every column at least as wide as its caption needs.
  const int widths[] = {20, 90, 35, 200};
  // The header's hint is the width its caption needs, so the first column grows past 20 pixels if
  // "HotKey" needs more.
  for (int c = 0; c < 4; ++c)
    HotkeyList->setColumnWidth(c, std::max(widths[c], HotkeyList->horizontalHeader()->sectionSizeHint(c)));
  HotkeyList->setShowGrid(true);
  HotkeyList->setSelectionBehavior(QAbstractItemView::SelectRows);
  HotkeyList->setSelectionMode(QAbstractItemView::SingleSelection);
  HotkeyList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  HotkeyList->setWordWrap(false);
  // A long file entry loses its middle, so its beginning and the name at its end stay readable.
  HotkeyList->setTextElideMode(Qt::ElideMiddle);
  // The last column fills what the other three leave, so the 200 set above is only a starting
  // width.
  HotkeyList->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  hotkeySplitter->addWidget(HotkeyList);
  hotkeySplitter->setStretchFactor(0, 0);
  hotkeySplitter->setStretchFactor(1, 1);
  // Asked only after the panel's layout is complete; earlier the hint would miss some of the
  // controls. A hint of 120 gives 120, one of 90 gives 104.
  const int clipHeight = std::max(104, clipPanel->minimumSizeHint().height());
  hotkeySplitter->setSizes({clipHeight, 300});
  leftColumn->resize(209, leftColumn->height());
  return leftColumn;
}

// Puts the transport column and the timeline side by side, and works out the strip's height from
// both once they are built.
QWidget* TMainWindow::BuildBottomStrip() {
  auto* bottomStrip = BottomStrip = Panel(QStringLiteral("BottomStrip"));
  auto* layout = new QHBoxLayout(bottomStrip);
  NoMargins(layout);
  auto* transportSplitter = Splitter(QStringLiteral("TransportSplitter"), Qt::Horizontal);
  layout->addWidget(transportSplitter);

  // The transport column, laid out by the font: zoom on top, then play and its rate, loop,
  // rewind and the Layers dialog, and the playback mode at the bottom.
  auto* transportPanel = Panel(QStringLiteral("TransportPanel"));
  auto* column = new QVBoxLayout(transportPanel);
  column->setContentsMargins(3, 0, 2, 2);
  column->setSpacing(2);
  ZoomSlider = new TTrackBar;
  ZoomSlider->setObjectName(QStringLiteral("ZoomSlider"));
  ZoomSlider->setAccessibleName(QStringLiteral("Zoom"));
  ZoomSlider->setRange(0, 12);  // refitted to the clip's length once one is open
  ZoomSlider->setValue(0);
  ZoomSlider->setPageStep(3);
  ZoomSlider->SetThumbLength(12);
  ZoomSlider->setFixedHeight(24);
  column->addWidget(ZoomSlider);
  // Each call adds one more indented line below the last, so the order of the calls is the order
  // of the rows on screen.
  auto row = [column] {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(8, 0, 0, 0);
    line->setSpacing(2);
    column->addLayout(line);
    return line;
  };
  QHBoxLayout* playRow = row();
  PlayPauseButton = MakeFlatButton(transportPanel, QStringLiteral("PlayPauseButton"), QStringLiteral(">/||"), {});
  PlaybackFpsBox = MakeEditBox(transportPanel, QStringLiteral("PlaybackFpsBox"), QStringLiteral("25"), QStringLiteral("Playback fps"), {});
  // Room for the clip's rate that opening a clip writes here, "23.976" as much as "25".
  PlaybackFpsBox->setFixedWidth(std::max(41, PlaybackFpsBox->fontMetrics().horizontalAdvance(QStringLiteral("00.000")) + 10));
  auto* playbackFpsLabel = MakeLabel(transportPanel, QStringLiteral("PlaybackFpsLabel"), QStringLiteral("fps"), {});
  playbackFpsLabel->setBuddy(PlaybackFpsBox);
  playRow->addWidget(PlayPauseButton);
  playRow->addWidget(PlaybackFpsBox);
  playRow->addWidget(playbackFpsLabel);
  playRow->addStretch(1);
  LoopBox = new QCheckBox(QStringLiteral("Loop"), transportPanel);
  LoopBox->setObjectName(QStringLiteral("LoopBox"));
  LoopBox->setAccessibleName(QStringLiteral("Loop"));
  row()->addWidget(LoopBox);
  QHBoxLayout* frameRow = row();
  RewindButton = MakeFlatButton(transportPanel, QStringLiteral("RewindButton"), QStringLiteral("<<"), {});
  EditFrameButton = MakeFlatButton(transportPanel, QStringLiteral("EditFrameButton"), QStringLiteral("Edit frame"), {});
  frameRow->addWidget(RewindButton);
  frameRow->addWidget(EditFrameButton);
  frameRow->addStretch(1);
  for (QToolButton* button : {PlayPauseButton, RewindButton, EditFrameButton}) button->setMinimumSize(23, 22);

  auto* group = new QGroupBox(QStringLiteral("Playback"), transportPanel);
  group->setObjectName(QStringLiteral("PlaybackModeGroup"));
  group->setAccessibleName(QStringLiteral("Playback"));
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->setContentsMargins(6, 2, 4, 2);
  groupLayout->setSpacing(0);
  PlaybackModeGroup = new QButtonGroup(group);
  const QString items[] = {QStringLiteral("No mix"), QStringLiteral("Mix"), QStringLiteral("Mix+effects")};
  const QString names[] = {QStringLiteral("NoMixButton"), QStringLiteral("MixButton"), QStringLiteral("MixEffectsButton")};
  // The loop index becomes the button's id and so the number PlaybackMode returns: 0 for No mix, 1
  // for Mix, 2 for Mix+effects. Reordering the two arrays would change what those numbers mean.
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(items[i], group);
    radio->setObjectName(names[i]);
    radio->setAccessibleName(items[i]);
    groupLayout->addWidget(radio);
    PlaybackModeGroup->addButton(radio, i);
  }
  // Checked before ConnectHandlers connects the group, so choosing the starting mode does not call
  // HearingChanged.
  PlaybackModeGroup->button(2)->setChecked(true);
  column->addStretch(1);
  column->addWidget(group);
  transportSplitter->addWidget(transportPanel);

  TimelineScroller = new QScrollArea;
  TimelineScroller->setObjectName(QStringLiteral("TimelineScroller"));
  // The panel keeps the size it is given instead of the viewport's; that is what lets a zoomed
  // timeline be wider than the visible part and scroll.
  TimelineScroller->setWidgetResizable(false);
  TimelineScroller->setFrameShape(QFrame::NoFrame);
  TimelineScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always shown, so that the viewport's height does not jump when the timeline starts or stops
  // fitting.
  TimelineScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // BuildTimelinePanel also sets TimelineRuler, whose height is needed at the end of this method.
  TimelineScroller->setWidget(BuildTimelinePanel());
  // A new width or height refits the timeline to what is visible.
  TimelineScroller->viewport()->installEventFilter(this);
  // The layer headers stay at the left while the timeline scrolls beside them.
  auto* timelineArea = Panel(QStringLiteral("TimelineArea"));
  auto* areaLayout = new QHBoxLayout(timelineArea);
  NoMargins(areaLayout);
  LayerHeaders = new TLayerHeaders(Switches);
  LayerHeaders->setFixedWidth(LayerHeaders->sizeHint().width());
  areaLayout->addWidget(LayerHeaders);
  areaLayout->addWidget(TimelineScroller, 1);
  transportSplitter->addWidget(timelineArea);
  transportSplitter->setStretchFactor(0, 0);
  transportSplitter->setStretchFactor(1, 1);
  // Taken from the finished column, so a larger font widens it beyond 97 pixels rather than
  // cutting its captions.
  const int transportWidth = std::max(97, transportPanel->minimumSizeHint().width());
  transportSplitter->setSizes({transportWidth, 508});
  // The larger of what the timeline and the transport column need: a ruler 18 high gives 170, but
  // a column that needs 190 makes the strip 190.
  DefaultBottomHeight = std::max(152 + TimelineRuler->sizeHint().height(), transportPanel->minimumSizeHint().height());
  bottomStrip->setFixedHeight(DefaultBottomHeight);
  return bottomStrip;
}

// Stacks the frame slider above the ruler and the timeline picture. The slider and the picture sit
// in no layout, so the geometry given here holds only until the event filter fits them to their
// panels.
QWidget* TMainWindow::BuildTimelinePanel() {
  TimelinePanel = Panel(QStringLiteral("TimelinePanel"));
  TimelinePanel->resize(500, 146);
  auto* layout = new QVBoxLayout(TimelinePanel);
  NoMargins(layout);
  auto* timelineSplitter = Splitter(QStringLiteral("TimelineSplitter"), Qt::Vertical);
  layout->addWidget(timelineSplitter);
  FrameSliderPanel = Panel(QStringLiteral("FrameSliderPanel"));
  // Lower than the slider's 41-pixel strip of old, so that all ten layers show above the scroll bar.
  FrameSliderPanel->setMinimumHeight(34);
  FrameSlider = new TTrackBar(FrameSliderPanel);
  FrameSlider->setObjectName(QStringLiteral("FrameSlider"));
  FrameSlider->setAccessibleName(QStringLiteral("Frame"));
  // Until a clip gives it a range, 0 is the only frame, and FirstFrame, CurrentFrame and LastFrame
  // all return 0.
  FrameSlider->setRange(0, 0);
  FrameSlider->setSingleStep(1);
  FrameSlider->setPageStep(25);
  FrameSlider->setGeometry(1, 1, 496, 32);
  timelineSplitter->addWidget(FrameSliderPanel);
  TimelinePicturePanel = Panel(QStringLiteral("TimelinePicturePanel"));
  TimelineRuler = new TTimelineRuler(TimelinePicturePanel);
  TimelineRuler->setObjectName(QStringLiteral("TimelineRuler"));
  TimelineRuler->setAccessibleName(QStringLiteral("Time"));
  TimelinePicture = new TTimelineWidget(TimelinePicturePanel);
  TimelinePicture->setObjectName(QStringLiteral("TimelinePicture"));
  TimelinePicture->setAccessibleName(QStringLiteral("Timeline"));
  TimelinePicture->setGeometry(1, 1, 496, 100);
  timelineSplitter->addWidget(TimelinePicturePanel);
  timelineSplitter->setStretchFactor(0, 0);
  timelineSplitter->setStretchFactor(1, 1);
  // The ruler's height is added to the lower share, so that the ruler does not take room from the
  // layers.
  timelineSplitter->setSizes({34, 109 + TimelineRuler->sizeHint().height()});
  // The slider and the picture follow their panels, so the splitter between them still works.
  FrameSliderPanel->installEventFilter(this);
  TimelinePicturePanel->installEventFilter(this);
  return TimelinePanel;
}

// Runs after all the controls are built, so the starting values set on them there call none of
// these handlers.
void TMainWindow::ConnectHandlers() {
  OnClick(BrowseClipButton, this, &TMainWindow::BrowseClipClicked);
  OnClick(AddHotkeyButton, this, &TMainWindow::AddHotkeyClicked);
  OnClick(DeleteHotkeyButton, this, &TMainWindow::DeleteHotkeyClicked);
  OnClick(PlayPauseButton, this, &TMainWindow::PlayPauseClicked);
  OnClick(RewindButton, this, &TMainWindow::RewindClicked);
  OnClick(EditFrameButton, this, &TMainWindow::EditFrameClicked);
  OnClick(SaveHotkeysButton, this, &TMainWindow::SaveHotkeysClicked);
  OnClick(OpenHotkeysButton, this, &TMainWindow::OpenHotkeysClicked);
  connect(HotkeyList, &QTableWidget::cellDoubleClicked, this, Guarded([this] { HotkeyListDoubleClicked(); }));
  // In an item view, mouse and drop events go to the viewport, not to the table, so a filter on
  // the table itself would miss them.
  HotkeyList->viewport()->installEventFilter(this);
  // Enter in the path box opens the clip it names.
  connect(ClipPathBox, &QLineEdit::returnPressed, this,
          Guarded([this] { OpenClipFile(ClipPathBox->text().toStdString()); }));
  // textChanged fires for text set by the program as well as for typing, so either way the
  // document gets the new rate.
  connect(ClipFpsBox, &QLineEdit::textChanged, this, [this](const QString& text) {
    Document.SetClipFpsText(text.toStdString());
    ShowMarkers();  // their timecodes count at the new rate
  });
  // Fires whenever the value really changes, by hand or by code; setting the slider to the frame
  // it already shows does nothing.
  connect(FrameSlider, &QSlider::valueChanged, this, Guarded([this](int) { FrameSliderChanged(); }));
  connect(ZoomSlider, &QSlider::valueChanged, this, Guarded([this](int) { ZoomSliderChanged(); }));
  // Both sliders send typed characters to the same handler, so a hotkey letter still works after
  // the user has touched the zoom.
  for (TTrackBar* slider : {FrameSlider, ZoomSlider})
    connect(slider, &TTrackBar::CharacterTyped, this, Guarded([this](char key) { FrameSliderKeyPressed(key); }));
  ConnectTimeline();
  Switches.AddObserver([this] { HearingChanged(); });
  // A change of mode toggles two buttons, one off and one on. From Mix+effects to No mix, the
  // signal comes for 2 with false and for 0 with true; the test lets only the second through.
  connect(PlaybackModeGroup, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) HearingChanged();
  });
  FrameSlider->installEventFilter(this);
  ZoomSlider->installEventFilter(this);
  // An error inside a tick stops playback first, so that it is shown once, not every tick.
  PlaybackTimer.OnTimer = [this] {
    RunGuarded([this] {
      try {
        PlaybackTick();
      } catch (...) {
        StopPlayback();
        // Thrown on so that RunGuarded still handles the error; ending it here would stop playback
        // without a word.
        throw;
      }
    });
  };
}

// Starts from an empty frame picture and opens the sound output. A complaint from the device at
// this point is queued, so it appears only once the event loop runs.
void TMainWindow::StartUp() {
  FramePicture->SetPicture(QImage());
  FramePixels = TRgbPicture();
  Output.Open();
  // Each start of the timer leads to one recovery copy at most; it has to be started again for the
  // next.
  RecoveryTimer.setSingleShot(true);
  connect(&RecoveryTimer, &QTimer::timeout, this, [this] { KeepRecoveryCopy(); });
  ShowTitle();
  ShowHistory();
}

// The timer goes first, so that no further tick can drive the engine after it has been stopped.
void TMainWindow::ShutDown() {
  PlaybackTimer.SetEnabled(false);
  Engine.Stop();
  TimelinePicture->StopWork();
  RecoveryTimer.stop();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // Stopped before the question, so that no tick runs while the user is deciding.
  PlaybackTimer.SetEnabled(false);
  // False until the question is answered, so an error inside ConfirmDiscardChanges keeps the
  // window open instead of losing the work.
  bool mayClose = false;
  RunGuarded([&] { mayClose = ConfirmDiscardChanges(); });
  if (!mayClose) {
    event->ignore();
    return;
  }
  // A clean exit leaves no recovery copy behind, and remembers the window for the next run.
  RecoveryTimer.stop();
  RecoveryCopy.Remove();
  SaveSettings();
  event->accept();
  // Ends the program even if another window, such as a modeless report, is still open.
  QApplication::quit();
}

bool TMainWindow::LayerPlayEnabled(int32_t layer) const { return Switches.On(layer); }

// The group is exclusive and has a checked button from the start, so this is 0, 1 or 2 and not the
// -1 that Qt returns when none is checked.
int32_t TMainWindow::PlaybackMode() const { return PlaybackModeGroup->checkedId(); }

// The slider is the only place these three read from, so there is no second frame number to keep
// in step with it.
int32_t TMainWindow::CurrentFrame() const { return FrameSlider->value(); }
int32_t TMainWindow::FirstFrame() const { return FrameSlider->minimum(); }
int32_t TMainWindow::LastFrame() const { return FrameSlider->maximum(); }

// The window is activated first because a focused control receives keys only while its window is
// the active one.
void TMainWindow::FocusFrameSlider() {
  activateWindow();
  FrameSlider->setFocus(Qt::OtherFocusReason);
}

} // namespace korvane
