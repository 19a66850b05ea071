// TLoudnessReportDialog: figures in a grid, the target's distance, the stretches in a table.
#include "ui/forms/LoudnessReport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Lays out a finished loudness report as a dialog and turns a chosen clipped stretch into a jump
// to its first frame. The constructor builds all the controls from the report once; after that
// only the distance label changes, through ShowDistance, when another target is picked. Table
// clicks, activated cells and the button all end in GoToStretch, which uses the table row as an
// index into the dialog's own copy of the report. ShowLoudnessReport is the way in that leaves the
// dialog's lifetime to Qt.
QLabel* Figure(QWidget* parent, const QString& name, const std::string& text, const QString& about) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setObjectName(name);
  label->setAccessibleName(about);
  label->setToolTip(about);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Layers count from 0 in the data and from 1 on screen: key "a" at frame 120 on layer 0 reads "a
// (frame 120, layer 1)". An empty list gives "-", so the cell is not mistaken for one left
// unfilled.
QString SoundingText(const std::vector<TSoundingPlacement>& sounding) {
  QStringList parts;
  for (const TSoundingPlacement& p : sounding)
    parts << QStringLiteral("%1 (frame %2, layer %3)").arg(QChar::fromLatin1(p.Key)).arg(p.Frame).arg(p.Layer + 1);
  return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

} // namespace

// The controls are filled from the parameter, but the connected lambdas capture only this and read
// the Report member, so the caller's report need not outlive the call.
TLoudnessReportDialog::TLoudnessReportDialog(QWidget* parent, const TLoudnessReport& report,
                                             std::function<void(int32_t)> goToFrame)
    : QDialog(parent), Report(report), GoToFrame(std::move(goToFrame)) {
  setObjectName(QStringLiteral("LoudnessReportDialog"));
  setWindowTitle(QStringLiteral("Loudness and clipping"));
  auto* layout = new QVBoxLayout(this);
  auto* figures = new QFormLayout;
  layout->addLayout(figures);
  figures->addRow(QStringLiteral("Integrated loudness:"),
                  Figure(this, QStringLiteral("IntegratedLabel"), LoudnessText(report.IntegratedLufs, "LUFS"),
                         QStringLiteral("Integrated loudness")));
  figures->addRow(QStringLiteral("Loudness range:"), Figure(this, QStringLiteral("RangeLabel"),
                                                           LoudnessText(report.RangeLu, "LU"),
                                                           QStringLiteral("Loudness range")));
  figures->addRow(QStringLiteral("True peak:"), Figure(this, QStringLiteral("TruePeakLabel"),
                                                      LoudnessText(report.TruePeakDbtp, "dBTP"),
                                                      QStringLiteral("True peak")));
  figures->addRow(QStringLiteral("Sample peak:"), Figure(this, QStringLiteral("SamplePeakLabel"),
                                                        LoudnessText(report.SamplePeakDbfs, "dBFS"),
                                                        QStringLiteral("Sample peak")));
  TargetBox = new QComboBox(this);
  TargetBox->setObjectName(QStringLiteral("TargetBox"));
  TargetBox->setAccessibleName(QStringLiteral("Target"));
  TargetBox->setToolTip(QStringLiteral("The loudness the mix is to be delivered at"));
  // Each item carries its target's enum value as data, so ShowDistance depends on neither the
  // caption nor the order of the list.
  for (const TLoudnessTargetInfo& target : LoudnessTargets())
    TargetBox->addItem(QString::fromLatin1(target.Caption), static_cast<int>(target.Target));
  figures->addRow(QStringLiteral("Target:"), TargetBox);
  DistanceLabel = Figure(this, QStringLiteral("DistanceLabel"), {}, QStringLiteral("Distance from the target"));
  figures->addRow(QString(), DistanceLabel);
  // With 300 clamped samples in one stretch this reads "300 sample frames in 1 stretch"; with
  // three stretches it ends "in 3 stretches".
  const QString clipped =
      report.Clipped.empty()
          ? QStringLiteral("The mix never saturated.")
          : QStringLiteral("The mix saturated on %1 sample frames in %2; click one to go to its frame.")
                .arg(report.ClampedSamples)
                .arg(report.Clipped.size() == 1 ? QStringLiteral("1 stretch")
                                                : QStringLiteral("%1 stretches").arg(report.Clipped.size()));
  auto* clippedLabel = Figure(this, QStringLiteral("ClippedLabel"), clipped.toStdString(), QStringLiteral("Clipping"));
  clippedLabel->setWordWrap(true);
  layout->addWidget(clippedLabel);

  // Row n shows Clipped[n]. Sorting is left off, and must stay off while GoToStretch uses the row
  // as the index.
  StretchTable = new QTableWidget(static_cast<int>(report.Clipped.size()), 5, this);
  StretchTable->setObjectName(QStringLiteral("StretchTable"));
  StretchTable->setAccessibleName(QStringLiteral("Clipped stretches"));
  StretchTable->setToolTip(QStringLiteral("Where the mix saturated; click a stretch to go to its frame"));
  StretchTable->setHorizontalHeaderLabels(
      {QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Frames"), QStringLiteral("Samples"),
       QStringLiteral("Placements sounding")});
  StretchTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StretchTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  StretchTable->setSelectionMode(QAbstractItemView::SingleSelection);
  StretchTable->verticalHeader()->setVisible(false);
  StretchTable->horizontalHeader()->setStretchLastSection(true);
  for (int row = 0; row < StretchTable->rowCount(); ++row) {
    const TClippedStretch& s = report.Clipped[static_cast<size_t>(row)];
    // The frame cell shrinks to one number when the stretch stays within a frame: 10 to 10 gives
    // "10", 10 to 14 gives "10-14".
    const QStringList cells = {QString::fromStdString(SampleTimeText(s.FirstSample)),
                               QString::fromStdString(SampleTimeText(s.EndSample)),
                               s.FirstFrame == s.LastFrame ? QString::number(s.FirstFrame)
                                                           : QStringLiteral("%1-%2").arg(s.FirstFrame).arg(s.LastFrame),
                               QString::number(s.ClampedSamples), SoundingText(s.Sounding)};
    for (int column = 0; column < cells.size(); ++column)
      StretchTable->setItem(row, column, new QTableWidgetItem(cells[column]));
  }
  // Widths are measured from the contents, so this has to follow the filling of the cells.
  StretchTable->resizeColumnsToContents();
  StretchTable->setVisible(!report.Clipped.empty());
  layout->addWidget(StretchTable, 1);
  // A hidden table takes no room in the layout; this spacer takes the spare height instead and
  // keeps the figures together at the top.
  if (report.Clipped.empty()) layout->addStretch(1);
  connect(StretchTable, &QTableWidget::cellClicked, this, [this](int row, int) { GoToStretch(row); });
  // Activation covers Enter, and on some desktops a click or double click too, so goToFrame may be
  // asked for the same frame twice.
  connect(StretchTable, &QTableWidget::cellActivated, this, [this](int row, int) { GoToStretch(row); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setObjectName(QStringLiteral("ReportButtons"));
  // A button with the action role does not close the dialog, so the user can go from stretch to
  // stretch.
  QPushButton* goButton = buttons->addButton(QStringLiteral("Go to frame"), QDialogButtonBox::ActionRole);
  goButton->setObjectName(QStringLiteral("GoToFrameButton"));
  goButton->setAccessibleName(QStringLiteral("Go to frame"));
  goButton->setToolTip(QStringLiteral("Show the first frame of the chosen stretch on the timeline"));
  goButton->setEnabled(!report.Clipped.empty());
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setObjectName(QStringLiteral("CloseButton"));
  close->setAccessibleName(QStringLiteral("Close"));
  close->setToolTip(QStringLiteral("Close the report"));
  // currentRow is -1 while no row is chosen; GoToStretch ignores it.
  connect(goButton, &QPushButton::clicked, this, [this] { GoToStretch(StretchTable->currentRow()); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Connected only after the box is filled: the first addItem already changes the index, from -1
  // to 0. The direct call below then shows the distance for that first target.
  connect(TargetBox, &QComboBox::currentIndexChanged, this, [this] { ShowDistance(); });
  ShowDistance();
  resize(report.Clipped.empty() ? QSize(420, 260) : QSize(640, 420));
}

void TLoudnessReportDialog::ShowDistance() {
  const auto target = static_cast<TLoudnessTarget>(TargetBox->currentData().toInt());
  DistanceLabel->setText(QString::fromStdString(TargetDistanceText(Report, target)));
}

// Rows outside the report are ignored, and so is every row when no callback was given, since
// calling an empty std::function throws.
void TLoudnessReportDialog::GoToStretch(int row) {
  if (row < 0 || row >= static_cast<int>(Report.Clipped.size()) || !GoToFrame) return;
  GoToFrame(Report.Clipped[static_cast<size_t>(row)].FirstFrame);
}

// Returns while the dialog is still open, so whatever goToFrame captures must live until the
// dialog is closed or deleted with its parent.
void ShowLoudnessReport(QWidget* parent, const TLoudnessReport& report, std::function<void(int32_t)> goToFrame) {
  auto* dialog = new TLoudnessReportDialog(parent, report, std::move(goToFrame));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

} // namespace korvane
