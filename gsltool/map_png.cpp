// map_png.cpp - a map document drawn as PNG through Qt's SVG renderer, on
// the offscreen platform: no display is needed.
#include "map_png.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <memory>

namespace gsltool {

bool canDrawPng() {
  return true;
}

namespace {

// Qt's notes about its runtime setting (such as a missing XDG_RUNTIME_DIR)
// say nothing about the map: only errors reach the terminal.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "gsltool: %s\n", message.toLocal8Bit().constData());
}

}  // namespace

std::string pngOfSvg(const std::string& svg, std::string& why) {
  const QtMessageHandler previous = qInstallMessageHandler(quietMessages);
  struct Restore {
    QtMessageHandler handler;
    ~Restore() { qInstallMessageHandler(handler); }
  } restore{previous};
  // Text needs the fonts of a GUI application; an offscreen one is made for
  // this drawing only.
  std::unique_ptr<QGuiApplication> app;
  static char name[] = "gsltool";
  static char option[] = "-platform";
  static char platform[] = "offscreen";
  static char* argv[] = {name, option, platform, nullptr};
  static int argc = 3;
  if (QCoreApplication::instance() == nullptr) app = std::make_unique<QGuiApplication>(argc, argv);

  QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
  const QSize size = renderer.defaultSize();
  if (!renderer.isValid() || size.isEmpty()) {
    why = "the map could not be drawn as an image";
    return {};
  }
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  renderer.render(&painter);
  painter.end();

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    why = "the map image could not be encoded as PNG";
    return {};
  }
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace gsltool
