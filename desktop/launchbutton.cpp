// launchbutton.cpp - LaunchButton: layout, painting, mouse handling and launch.
#include "launchbutton.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "desktop_platform.h"

LaunchButton::LaunchButton(QWidget* parent) : FramedButton(parent) {}

void LaunchButton::setIcon(const QIcon& icon) {
  icon_ = icon;
  largeIcon_ = icon.pixmap(32, 32);
  smallIcon_ = largeIcon_.isNull()
                   ? QPixmap()
                   : largeIcon_.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  redraw();
}

void LaunchButton::setFileName(const QString& fileName) {
  if (fileName == fileName_) return;
  fileName_ = fileName;
  const QFileInfo info(fileName);
  const QString suffix = info.suffix();
  fileExt_ = suffix.isEmpty() && !info.fileName().endsWith(QLatin1Char('.'))
                 ? QString()
                 : QLatin1Char('.') + suffix.toUpper();
  setIcon(QFileIconProvider().icon(info));
  caption_ = info.completeBaseName();
  filePath_ = fileName.left(fileName.size() - info.fileName().size());
  UpdateLayout();
}

void LaunchButton::setCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  UpdateLayout();
}

void LaunchButton::setLatch(bool on) {
  latch_ = on;
  UpdateLayout();
}

void LaunchButton::SetIndexedFlag(Flag index, bool on) {
  if (index == Flag::Down)
    down_ = on;
  else
    flags_[static_cast<int>(index)] = on;
  UpdateLayout();
}

void LaunchButton::UpdateLayout() {
  if (Auto()) {
    const int h = iconSize() + 8;
    int w = h;
    if (ShowLabel()) {
      w += kLabelWidth;
      if (!ShowIcon()) w -= iconSize();
    }
    resize(w, h);
  }
  redraw();
}

void LaunchButton::layoutCaption(QString& text, QPoint& at) const {
  const QFontMetrics metrics(font());
  const int available = width() - 8 - (ShowIcon() ? iconSize() : 0);
  text = caption_;
  int textWidth = metrics.horizontalAdvance(text);
  const int y = (height() - metrics.height()) / 2;
  const int x = std::max(0, (available - textWidth) / 2);
  while (x + textWidth > available && !text.isEmpty()) {
    text.chop(1);
    if (text.size() > 4) text.replace(text.size() - 2, 2, QStringLiteral(".."));
    textWidth = metrics.horizontalAdvance(text);
  }
  at = QPoint(x + (ShowIcon() ? iconSize() : 0) + 4, y);
}

QString LaunchButton::shownCaption() const {
  QString text;
  QPoint at;
  layoutCaption(text, at);
  return text;
}

QPoint LaunchButton::labelPosition() const {
  QString text;
  QPoint at;
  layoutCaption(text, at);
  return at;
}

void LaunchButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  // Without a frame, its edges take the face's colour.
  FramedButton::FrameColours frame;
  frame.fill(Color());
  if (Border() || Down())
    frame = raisedOrSunk(palette().color(QPalette::Midlight), palette().color(QPalette::Shadow),
                         Down());
  paintFaceAndFrame(p, frame);
  if (ShowLabel() && !caption_.isEmpty()) {
    QString text;
    QPoint at;
    layoutCaption(text, at);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(at.x(), at.y() + QFontMetrics(font()).ascent(), text);
  }
  if (ShowIcon()) {
    const QPixmap& pixmap = LargeIcon() ? largeIcon_ : smallIcon_;
    if (!pixmap.isNull()) p.drawPixmap(QRect(kIconAt, QSize(iconSize(), iconSize())), pixmap);
  }
}

void LaunchButton::released(QPoint pos) {
  redraw();
  if (AutoRun() && pos.x() > 0 && pos.x() < width() && pos.y() > 0 && pos.y() < height()) Launch();
}

void LaunchButton::Launch() {
  using namespace varnel::desktop;
  if (fileExt_ != QLatin1String(".LNK")) {
    openDocument(fileName_, filePath_);
    return;
  }
  if (const auto target = resolveShortcut(fileName_, this))
    openDocument(target->path, target->workingFolder);
}
