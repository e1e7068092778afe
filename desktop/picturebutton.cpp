// picturebutton.cpp - PictureButton: painting and mouse handling.
#include "picturebutton.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

PictureButton::PictureButton(QWidget* parent) : FramedButton(parent) {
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

void PictureButton::SetIndexedFlag(Flag index, bool on) {
  if (index == Flag::Latch)
    latch_ = on;
  else if (index == Flag::Down)
    down_ = on;
  else
    flags_[static_cast<int>(index)] = on;
  if (index == Flag::Highlight) setMouseTracking(on);
  Redraw();
}

void PictureButton::Redraw() {
  redraw();
}

void PictureButton::releaseCapture() {
  if (QWidget::mouseGrabber() == this) releaseMouse();
  captured_ = false;
}

void PictureButton::mousePressEvent(QMouseEvent* event) {
  // Where the press was decides which half of a rocker sinks.
  downAt_ = event->position().toPoint();
  FramedButton::mousePressEvent(event);
}

void PictureButton::pressed() {
  if (dropDownMenu_ != nullptr && Down()) {
    dropDownMenu_->exec(mapToGlobal(QPoint(0, height())));
    down_ = false;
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

void PictureButton::released(QPoint) {
  releaseCapture();
  Redraw();
}

void PictureButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width();
  const int h = height();
  const QColor light = ColorLight();
  const QColor dark = ColorDark();
  FrameColours segment = raisedOrSunk(light, dark, Down());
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
  paintFaceAndFrame(p, segment);

  if (bitmap_.isNull()) return;
  if (Stretch()) {
    // The square follows the height only.
    if (h > 6) p.drawPixmap(QRect(2, 2, h - 6, h - 6), bitmap_);
  } else {
    p.drawPixmap((w - bitmap_.width()) / 2, (h - bitmap_.height()) / 2, bitmap_);
  }
}
