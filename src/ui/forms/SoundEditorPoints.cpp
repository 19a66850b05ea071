// TSoundEditor: the points of the envelope, drawing them over the waveform, and the editor's handlers.
#include "ui/forms/SoundEditor.h"

#include "audio/Envelopes.h"
#include "model/Errors.h"
#include "model/Numbers.h"
#include "transport/PlaybackEngine.h"
#include "ui/pictures/Waveform.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/ControlMakers.h"
#include "ui/widgets/UpDown.h"

#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvane {

namespace {

// Far enough outside any picture that a line towards it keeps its visible pixels, near enough for
// the painter's fixed-point coordinates.
constexpr double FarPixel = 1e7;

int PixelCoordinate(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(RoundTiesEven(std::clamp(value, -FarPixel, FarPixel)));
}

double BoxNumber(const QLineEdit* box) { return StrToFloat(box->text().toStdString(), LocaleDecimalSeparator()); }

void ShowNumber(QLineEdit* box, double value) { ShowTextFromStart(box, QString::fromStdString(FloatToStr(value))); }

const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);

} // namespace

QPoint PointToPixel(const TEnvelopePoint& point, int width, int height, double min, double max) {
  if (max == min) throw TUserError("Floating point division by zero");
  const double px = width * point.X;
  const double py = height - (point.Y - min) * height / (max - min);
  return {PixelCoordinate(px), PixelCoordinate(py)};
}

TEnvelopePoint PixelToPoint(QPoint pixel, int width, int height, double min, double max) {
  return {static_cast<double>(pixel.x()) / width, min + (max - min) * (height - pixel.y()) / height};
}

QString PointTimeText(double x, double seconds) {
  return QStringLiteral("%1 s").arg(QString::number(x * seconds, 'f', 3));
}

QString VolumeText(double y) {
  if (!(y > 0)) return QStringLiteral("\u2212\u221E dB");
  QString db = QString::number(20 * std::log10(y), 'f', 1);
  if (db == QStringLiteral("-0.0")) db = QStringLiteral("0.0");
  return db.replace(QLatin1Char('-'), QChar(0x2212)) + QStringLiteral(" dB");
}

QString BalanceText(double y) {
  const long percent = std::lround(std::abs(y - 1) * 100);
  if (percent == 0) return QStringLiteral("Centre");
  return QStringLiteral("%1 %2 %").arg(y > 1 ? QStringLiteral("L") : QStringLiteral("R")).arg(percent);
}

void TSoundEditor::ShowPointBoxes(const TEnvelopePoint& point) {
  ShowNumber(XBox, point.X);
  ShowNumber(YBox, point.Y);
}

// Beside whatever the boxes hold, typed or shown; blank while a box holds no number.
void TSoundEditor::ShowPointUnits() {
  try {
    XUnitLabel->setText(PointTimeText(BoxNumber(XBox), SoundSeconds));
  } catch (const TUserError&) {
    XUnitLabel->clear();
  }
  try {
    const double y = BoxNumber(YBox);
    YUnitLabel->setText(EditingVolume ? VolumeText(y) : BalanceText(y));
  } catch (const TUserError&) {
    YUnitLabel->clear();
  }
}

double TSoundEditor::Min() const { return BoxNumber(MinBox); }
double TSoundEditor::Max() const { return BoxNumber(MaxBox); }

void TSoundEditor::ResetPoints() {
  EditorPoints = TEnvelope{{0.0, 1.0}, {1.0, 1.0}};
  PointUpDown->SetMax(1);
}

// Selection sort, as the stored lists were always sorted: points of equal X keep the order this
// gives them.
void TSoundEditor::SortPoints() {
  const int32_t count = PointCount();
  for (int32_t i = 0; i + 1 < count; ++i) {
    int32_t m = i;
    for (int32_t j = i + 1; j < count; ++j)
      if (EditorPoints[size_t(j)].X < EditorPoints[size_t(m)].X) m = j;
    if (m != i) std::swap(EditorPoints[size_t(i)], EditorPoints[size_t(m)]);
  }
}

void TSoundEditor::DeletePoint(int32_t index) {
  EditorPoints.erase(size_t(index));
  PointUpDown->SetMax(PointCount() - 1);
}

int32_t TSoundEditor::FindPointNearX(double x, double tolerance) const {
  int32_t found = -1;
  for (int32_t i = 0; i < PointCount(); ++i) {
    const double px = EditorPoints[size_t(i)].X;
    if (x - tolerance <= px && px <= x + tolerance) found = i;
  }
  return found;
}

// Only the X of the press counts; the first and the last point are never removed.
void TSoundEditor::DeletePointAtPixel(QPoint pixel, int width, int height, double min, double max) {
  const double x = static_cast<double>(pixel.x()) / width;
  const int32_t i = FindPointNearX(x, static_cast<double>(MarkerRadius) / width);
  if (i > 0 && i < PointCount() - 1) DeletePoint(i);
  DrawEnvelope(width, height, min, max);
}

void TSoundEditor::RedrawEnvelope() {
  const double min = Min();
  const double max = Max();
  DrawEnvelope(EnvelopePicture->width(), EnvelopePicture->height(), min, max);
}

// A fresh picture: the waveform unscaled, the unity line, then each point's marker (red for the
// selected one) and the segment to the next point, so that a segment lies over its first marker
// and under its second. The picture changes only once all of it is drawn.
void TSoundEditor::DrawEnvelope(int width, int height, double min, double max) {
  const QPoint unityFrom = PointToPixel({0, 1}, width, height, min, max);
  const QPoint unityTo = PointToPixel({1, 1}, width, height, min, max);
  if (width <= 0 || height <= 0) {
    EnvelopePicture->SetPicture(QImage());
    return;
  }
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(WaveBackground);
  QPainter painter(&picture);
  painter.drawImage(0, 0, WavePicture);
  painter.setPen(QPen(Blue, 1));
  painter.drawLine(unityFrom, unityTo);
  for (int32_t i = 0; i < PointCount(); ++i) {
    const QPoint at = PointToPixel(EditorPoints[size_t(i)], width, height, min, max);
    painter.setBrush(i == SelectedPoint ? Red : Blue);
    painter.drawEllipse(QRect(at.x() - MarkerRadius, at.y() - MarkerRadius, 2 * MarkerRadius, 2 * MarkerRadius));
    if (i + 1 < PointCount()) painter.drawLine(at, PointToPixel(EditorPoints[size_t(i + 1)], width, height, min, max));
  }
  if (!EditingVolume) {
    // Which side of the picture is which ear: Y above 1 favours the left channel.
    painter.setPen(QColor(200, 200, 200));
    const QRect corner(4, 2, 16, painter.fontMetrics().height());
    const bool leftOnTop = max > min;
    painter.drawText(corner, Qt::AlignLeft | Qt::AlignTop, leftOnTop ? QStringLiteral("L") : QStringLiteral("R"));
    painter.drawText(QRect(4, height - corner.height() - 2, 16, corner.height()), Qt::AlignLeft | Qt::AlignBottom,
                     leftOnTop ? QStringLiteral("R") : QStringLiteral("L"));
  }
  painter.end();
  EnvelopePicture->SetPicture(std::move(picture));
}

void TSoundEditor::PointUpDownClicked() {
  SelectedPoint = PointUpDown->Position();
  if (SelectedPoint >= 0 && SelectedPoint < PointCount()) ShowPointBoxes(EditorPoints[size_t(SelectedPoint)]);
  RedrawEnvelope();
}

void TSoundEditor::TakePoint(int32_t index) {
  SelectedPoint = index;
  PointUpDown->SetPosition(index);
  ShowPointBoxes(EditorPoints[size_t(index)]);
}

int32_t TSoundEditor::PointAtPixel(QPoint pixel) const {
  const int width = EnvelopePicture->width(), height = EnvelopePicture->height();
  const double min = Min(), max = Max();
  int32_t found = -1;
  int best = (MarkerRadius + 1) * (MarkerRadius + 1);
  for (int32_t i = 0; i < PointCount(); ++i) {
    const QPoint d = PointToPixel(EditorPoints[size_t(i)], width, height, min, max) - pixel;
    const int distance = d.x() * d.x() + d.y() * d.y();
    if (distance <= best) {
      best = distance;
      found = i;
    }
  }
  return found;
}

// "+": both boxes are read before the list changes, so a bad Y leaves it as it was. A point with
// exactly this X already there adds nothing. The selection keeps its index.
void TSoundEditor::AddPointClicked() {
  const double x = BoxNumber(XBox);
  if (FindPointNearX(x, 0) >= 0) return;
  const double y = BoxNumber(YBox);
  EditorPoints.push_back({x, y});
  PointUpDown->SetMax(PointCount() - 1);
  SortPoints();
  RedrawEnvelope();
}

// "-": the selected point, unless it is the first or the last (or none).
void TSoundEditor::DeletePointClicked() {
  if (SelectedPoint <= 0 || SelectedPoint >= PointCount() - 1) return;
  DeletePoint(SelectedPoint);
  RedrawEnvelope();
}

// "mod": gives the selected point the Y box's number. The X box must hold a number too, but its
// value is not applied.
void TSoundEditor::ModifyPointClicked() {
  if (SelectedPoint < 0 || SelectedPoint >= PointCount()) return;
  BoxNumber(XBox);
  const double y = BoxNumber(YBox);
  EditorPoints[size_t(SelectedPoint)].Y = y;
  SortPoints();
  RedrawEnvelope();
}

// "Preview": the sound with the edited list as its volume or pan envelope, the other one neutral,
// whatever the "Enable" box shows, mixed by playback as the export mixes a placement, so that it
// sounds as it will be delivered. Plays on by itself; every press starts another playback.
void TSoundEditor::PreviewClicked() {
  TCell cell;
  if (EditingVolume) {
    cell.Volume = EditorPoints;
    cell.VolumeOn = 1;
  } else {
    cell.Pan = EditorPoints;
    cell.PanOn = 1;
  }
  Playback.PlaySound(SoundFile, cell);
}

// The held point follows the pointer: the first and the last keep their X, a middle one stays
// between its neighbours (so the list stays sorted), and Y stays within Min..Max.
void TSoundEditor::PictureMouseMoved(QPoint pixel) {
  if (DraggedPoint < 0 || DraggedPoint >= PointCount()) return;
  const double min = Min(), max = Max();
  TEnvelopePoint to = PixelToPoint(pixel, EnvelopePicture->width(), EnvelopePicture->height(), min, max);
  TEnvelopePoint& point = EditorPoints[size_t(DraggedPoint)];
  if (DraggedPoint == 0 || DraggedPoint == PointCount() - 1) {
    to.X = point.X;
  } else {
    to.X = std::clamp(to.X, EditorPoints[size_t(DraggedPoint - 1)].X, EditorPoints[size_t(DraggedPoint + 1)].X);
  }
  to.Y = std::clamp(to.Y, std::min(min, max), std::max(min, max));
  point = to;
  ShowPointBoxes(point);
  RedrawEnvelope();
}

void TSoundEditor::PictureMouseReleased() { DraggedPoint = -1; }

void TSoundEditor::ResetClicked() {
  ResetPoints();
  RedrawEnvelope();
}

// The left button takes the point under it, or adds one there and takes that, to drag it; the
// right one removes the middle point nearest in X within the marker's radius; every button shows
// where it was pressed in the X and Y boxes.
void TSoundEditor::PictureMousePressed(Qt::MouseButton button, QPoint pixel) {
  const int width = EnvelopePicture->width();
  const int height = EnvelopePicture->height();
  const double min = Min();
  const double max = Max();
  const TEnvelopePoint point = PixelToPoint(pixel, width, height, min, max);
  if (button == Qt::LeftButton) {
    if (const int32_t taken = PointAtPixel(pixel); taken >= 0) {
      TakePoint(taken);
      DraggedPoint = taken;
      RedrawEnvelope();
      return;
    }
    ShowPointBoxes(point);
    const int32_t before = PointCount();
    AddPointClicked();
    // A point already at this X keeps it: nothing was added, nothing is taken.
    if (const int32_t added = FindPointNearX(BoxNumber(XBox), 0); added >= 0 && PointCount() > before) {
      TakePoint(added);
      DraggedPoint = added;
      RedrawEnvelope();
    }
    return;
  }
  ShowPointBoxes(point);
  if (button == Qt::RightButton) {
    const double minAgain = Min();
    const double maxAgain = Max();
    DeletePointAtPixel(pixel, width, height, minAgain, maxAgain);
  }
}

} // namespace korvane
