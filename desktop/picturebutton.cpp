// picturebutton.cpp - PictureButton: painting and mouse handling.
#include "picturebutton.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A line from `from` toward `to`, the end point left out, as a pen that
// walks a frame draws it: each pixel of the frame belongs to one segment.
void lineTo(QPainter& p, QPoint from, QPoint to, const QColor& color) {
  if (from == to) return;
  const QPoint step((to.x() > from.x()) - (to.x() < from.x()),
                    (to.y() > from.y()) - (to.y() < from.y()));
  p.setPen(QPen(color, 1));
  p.drawLine(from, to - step);
}

}  // namespace

PictureButton::PictureButton(QWidget* parent) : QWidget(parent) {
  // Hot tracking needs moves without a button held.
  setMouseTracking(true);
}

void PictureButton::setBitmap(const QPixmap& bitmap) {
  bitmap_ = bitmap;
  Redraw();
}

QColor PictureButton::ColorDark() const {
  return colorDark_.value_or(palette().color(QPalette::Shadow));
}
void PictureButton::setColorDark(const QColor& c) {
  colorDark_ = c;
  Redraw();
}
QColor PictureButton::ColorLight() const {
  return colorLight_.value_or(palette().color(QPalette::Midlight));
}
void PictureButton::setColorLight(const QColor& c) {
  colorLight_ = c;
  Redraw();
}
QColor PictureButton::Color() const {
  return color_.value_or(palette().color(QPalette::Window));
}
void PictureButton::setColor(const QColor& c) {
  color_ = c;
  Redraw();
}

void PictureButton::SetIndexedFlag(Flag index, bool on) {
  flags_[static_cast<int>(index)] = on;
  if (index == Flag::Highlight) setMouseTracking(on);
  Redraw();
}

void PictureButton::Redraw() {
  if (isVisible()) repaint();
}

void PictureButton::releaseCapture() {
  if (QWidget::mouseGrabber() == this) releaseMouse();
  captured_ = false;
}

void PictureButton::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  emit mouseDown(event->button(), pos);
  downAt_ = pos;
  if (event->button() == Qt::RightButton) return;
  pressedInside_ = event->button() == Qt::LeftButton;
  flags_[static_cast<int>(Flag::Down)] = Latch() ? !Down() : true;
  Redraw();
  if (dropDownMenu_ != nullptr && Down()) {
    dropDownMenu_->exec(mapToGlobal(QPoint(0, height())));
    flags_[static_cast<int>(Flag::Down)] = false;
    releaseCapture();
    Redraw();
  }
}

void PictureButton::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (!Highlight()) {
    emit mouseMove(pos);
    return;
  }
  // A capture lost elsewhere (the window hidden, say) is taken again.
  if (!captured_ || QWidget::mouseGrabber() != this) {
    // Captured so that the move that leaves the button still arrives here.
    grabMouse();
    captured_ = true;
    hot_ = true;
    Redraw();
    hot_ = false;
  }
  if (pos.x() < 0 || pos.y() < 0 || pos.x() > width() || pos.y() > height()) {
    releaseCapture();
    Redraw();
    return;
  }
  emit mouseMove(pos);
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::LeftButton && pressedInside_) {
    pressedInside_ = false;
    if (rect().contains(pos)) emit clicked();
  }
  emit mouseUp(event->button(), pos);
  if (event->button() == Qt::RightButton) return;
  if (!Latch()) flags_[static_cast<int>(Flag::Down)] = false;
  releaseCapture();
  Redraw();
}

void PictureButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width();
  const int h = height();
  p.fillRect(rect(), Color());

  // Eight half edges, walked from the bottom of the left edge clockwise.
  const QColor light = ColorLight();
  const QColor dark = ColorDark();
  std::array<QColor, 8> segment;
  for (int i = 0; i < 8; ++i) segment[i] = (i < 4) != Down() ? light : dark;
  if (Down() && RockerLR()) {
    // Only the pressed half sinks.
    clickLeft_ = downAt_.x() < w / 2;
    if (clickLeft_) {
      segment[3] = light;
      segment[4] = segment[5] = segment[6] = dark;
    } else {
      segment[0] = segment[1] = segment[2] = light;
      segment[7] = dark;
    }
  }
  if (!Border() && !hot_ && !Down()) segment.fill(Color());

  const QPoint walk[9] = {{0, h - 1},     {0, h / 2},     {0, 0},         {w / 2, 0}, {w - 1, 0},
                          {w - 1, h / 2}, {w - 1, h - 1}, {w / 2, h - 1}, {0, h - 1}};
  for (int i = 0; i < 8; ++i) lineTo(p, walk[i], walk[i + 1], segment[i]);

  if (bitmap_.isNull()) return;
  if (Stretch()) {
    // The square follows the height only.
    if (h > 6) p.drawPixmap(QRect(2, 2, h - 6, h - 6), bitmap_);
  } else {
    p.drawPixmap((w - bitmap_.width()) / 2, (h - bitmap_.height()) / 2, bitmap_);
  }
}
