// framedbutton.cpp - FramedButton: face, frame, press and release.
#include "framedbutton.h"

#include <QMouseEvent>
#include <QPainter>

FramedButton::FrameColours FramedButton::raisedOrSunk(const QColor& light, const QColor& dark,
                                                      bool down) {
  FrameColours colours;
  for (int i = 0; i < 8; ++i) colours[i] = (i < 4) != down ? light : dark;
  return colours;
}

FramedButton::FramedButton(QWidget* parent) : QWidget(parent) {}

QColor FramedButton::Color() const {
  return color_.value_or(palette().color(QPalette::Window));
}

void FramedButton::setColor(const QColor& c) {
  color_ = c;
  redraw();
}

void FramedButton::paintFaceAndFrame(QPainter& p, const FrameColours& frame) const {
  const int w = width();
  const int h = height();
  p.fillRect(rect(), Color());
  const QPoint walk[9] = {{0, h - 1},     {0, h / 2},     {0, 0},         {w / 2, 0}, {w - 1, 0},
                          {w - 1, h / 2}, {w - 1, h - 1}, {w / 2, h - 1}, {0, h - 1}};
  for (int i = 0; i < 8; ++i) {
    const QPoint from = walk[i], to = walk[i + 1];
    if (from == to) continue;
    const QPoint step((to.x() > from.x()) - (to.x() < from.x()),
                      (to.y() > from.y()) - (to.y() < from.y()));
    p.setPen(QPen(frame[i], 1));
    p.drawLine(from, to - step);
  }
}

void FramedButton::redraw() {
  if (isVisible()) repaint();
}

void FramedButton::released(QPoint) {
  redraw();
}

void FramedButton::mousePressEvent(QMouseEvent* event) {
  emit mouseDown(event->button(), event->position().toPoint());
  if (event->button() == Qt::RightButton) return;
  pressedInside_ = event->button() == Qt::LeftButton;
  down_ = latch_ ? !down_ : true;
  redraw();
  pressed();
}

void FramedButton::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::LeftButton && pressedInside_) {
    pressedInside_ = false;
    if (rect().contains(pos)) emit clicked();
  }
  emit mouseUp(event->button(), pos);
  if (event->button() == Qt::RightButton) return;
  if (!latch_) down_ = false;
  released(pos);
}
