// framedbutton.h - FramedButton: what the picture button and the launch
// button share. Each fills itself with its colour and walks a frame of
// eight half edges, raised or sunk; each goes down on a press (a latching
// one toggles instead) and up again on the release, and the right mouse
// button changes neither.
#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>
#include <array>
#include <optional>

class QPainter;

class FramedButton : public QWidget {
  Q_OBJECT

 public:
  // The colours of the frame's half edges, walked clockwise from the lower
  // half of the left edge: left lower, left upper, top left, top right,
  // right upper, right lower, bottom right, bottom left.
  using FrameColours = std::array<QColor, 8>;
  // Lit on the top and left and shaded on the right and bottom, or the
  // other way round when down.
  static FrameColours raisedOrSunk(const QColor& light, const QColor& dark, bool down);

  explicit FramedButton(QWidget* parent = nullptr);

  // Unset, the parent's background.
  QColor Color() const;
  void setColor(const QColor& c);

 signals:
  void clicked();
  void mouseDown(Qt::MouseButton button, QPoint pos);
  void mouseUp(Qt::MouseButton button, QPoint pos);

 protected:
  // The whole button in Color(), then the frame, each segment leaving out
  // its end point as a pen that walks the frame draws it.
  void paintFaceAndFrame(QPainter& p, const FrameColours& frame) const;
  // Paints at once when shown, rather than when the event loop comes round.
  void redraw();

  // A press of any button but the right one has set down_ and repainted.
  virtual void pressed() {}
  // The same for a release; by default, repaints.
  virtual void released(QPoint pos);

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  bool down_ = false;
  bool latch_ = false;

 private:
  std::optional<QColor> color_;
  bool pressedInside_ = false;
};
