// TSoundEditor: the Sound editor, which shapes one volume or pan envelope over a sound's waveform.
#pragma once

#include "model/Project.h"

#include <QDialog>
#include <QImage>
#include <QPoint>

#include <cstdint>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QToolButton;

namespace korvane {

class TPictureBox;
class TSoundCache;
class TPlaybackEngine;
class TUpDown;
enum class TWaveRenderer;

// Half the size of a point marker, and the half-width of the right button's hit zone, in pixels.
constexpr int MarkerRadius = 3;

// The picture's mapping, W x H pixels for X 0..1 and Y Min..Max, rounding ties to even:
// px = round(W X), py = round(H - (Y - Min) H / (Max - Min)); Y = Max is row 0, Y = Min row H.
// Max equal to Min throws "Floating point division by zero". Far-off points are held within
// +-10^7 pixels, which draws the same.
QPoint PointToPixel(const TEnvelopePoint& point, int width, int height, double min, double max);
// The inverse, unrounded: X = px / W, Y = Min + (Max - Min) (H - py) / H.
TEnvelopePoint PixelToPoint(QPoint pixel, int width, int height, double min, double max);

// What a point's values mean to the ear: X as seconds into a sound of `seconds` ("1.250 s"), a
// volume Y as decibels ("-6.0 dB", "-inf dB" for silence) and a pan Y as the balance it gives, the
// left channel being scaled by Y and the right by 2 - Y ("L 50 %", "Centre", "R 100 %").
QString PointTimeText(double x, double seconds);
QString VolumeText(double y);
QString BalanceText(double y);

// The editor's window. Its state lives as long as the process; each Edit call is one pass over it. The "Enable" box, the texts of Min and Max and the
// "Draw" choice keep what the user left in them from one pass to the next; the point selector and
// the X and Y boxes start each pass on the first point. User-interface thread.
class TSoundEditor : public QDialog {
public:
  // Sounds come from cache; "Preview" plays through playback.
  TSoundEditor(QWidget* parent, TSoundCache& cache, TPlaybackEngine& playback);

  // One editing pass: opens the editor modally on a copy of points, titled for a volume or a pan
  // envelope, over the waveform of file. Only when the user closes it with OK are points and
  // enabled replaced (by the edited list and the "Enable" box); returns whether that happened.
  bool Edit(const std::string& file, TEnvelope& points, uint8_t& enabled, bool volume);

  // The editor state.
  TEnvelope EditorPoints;      // the working list
  int32_t SelectedPoint = 0; // drawn red; may lie beyond the list after "Reset" or a deletion
  int32_t DraggedPoint = -1; // the point the left button holds, or -1
  double SoundSeconds = 0;   // the sound's length, to show X as a time
  std::string SoundFile;
  bool EditingVolume = true;
  QImage WavePicture;        // the waveform, made during a pass and released at its end
  int32_t PointCount() const { return static_cast<int32_t>(EditorPoints.size()); }

  // Operations of the state.
  void ResetPoints();
  void SortPoints();
  void DeletePoint(int32_t index);
  // The last index whose X lies within x - tolerance .. x + tolerance; -1 when none does.
  int32_t FindPointNearX(double x, double tolerance) const;
  void DeletePointAtPixel(QPoint pixel, int width, int height, double min, double max);
  void LoadWavePicture(const std::string& file);
  void RedrawEnvelope();
  void DrawEnvelope(int width, int height, double min, double max);

  // Handlers.
  void PointUpDownClicked();
  void AddPointClicked();
  void DeletePointClicked();
  void ModifyPointClicked();
  void PreviewClicked();
  void ResetClicked();
  void PictureMousePressed(Qt::MouseButton button, QPoint pixel);
  void PictureMouseMoved(QPoint pixel);
  void PictureMouseReleased();
  void FitToSize();
  // The point whose marker covers pixel (the nearest within the marker's radius and a pixel more), or -1.
  int32_t PointAtPixel(QPoint pixel) const;
  // Makes point index the selected one, shown in the point, X and Y boxes.
  void TakePoint(int32_t index);

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildControlPanel();
  void ConnectHandlers();
  void LayOut();
  void FitImage();
  void RefreshPicture();
  TWaveRenderer Renderer() const;
  double Min() const;
  double Max() const;
  void ShowPointBoxes(const TEnvelopePoint& point);
  void ShowPointUnits();

  // Controls, named as their objectNames.
  QWidget* ControlPanel = nullptr;
  QWidget* EnvelopePanel = nullptr;
  QSplitter* EnvelopeSplitter = nullptr;
  TPictureBox* EnvelopePicture = nullptr;
  QButtonGroup* DrawGroup = nullptr;
  QLineEdit* PointBox = nullptr;
  QLineEdit* XBox = nullptr;
  QLineEdit* YBox = nullptr;
  QLineEdit* MaxBox = nullptr;
  QLineEdit* MinBox = nullptr;
  TUpDown* PointUpDown = nullptr;
  QCheckBox* EnableBox = nullptr;
  QToolButton* PreviewButton = nullptr;
  QToolButton* ResetButton = nullptr;
  QToolButton* AddPointButton = nullptr;
  QToolButton* DeletePointButton = nullptr;
  QToolButton* ModifyPointButton = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QLabel* SoundFileLabel = nullptr;
  QLabel* ShapeLabel = nullptr;
  QLabel* XUnitLabel = nullptr;  // X as seconds into the sound
  QLabel* YUnitLabel = nullptr;  // Y as decibels, or as a left/right balance for pan

  TSoundCache& Sounds;
  TPlaybackEngine& Playback;
  int ControlPanelHeight = 94;  // kept when the window is resized; dragging the splitter changes it
  QSize HandledSize;       // the window size the picture was last fitted to; none before the first pass
  bool Resizing = false;   // a resize's error message is open: later resizes wait for it
};

} // namespace korvane
