// mapwindow.cpp - the Map window.
#include "mapwindow.h"

#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <string>
#include <unordered_map>

#include "varnel/coastlines.h"

namespace vmap = varnel::tilemap;

namespace {

QColor colourOf(const vmap::Rgb& c) {
  return QColor(c.r, c.g, c.b);
}

std::string eightBit(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

QString fromEightBit(const std::string& text) {
  return QFile::decodeName(text.c_str());
}

}  // namespace

// ------------------------------------------------------------ MapView

MapView::MapView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(false);
  setMinimumSize(320, 240);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void MapView::setMap(vmap::TileMap map, std::vector<vmap::Polyline> coastlines) {
  scene_.resize(width(), height());
  scene_.setMap(std::move(map), std::move(coastlines));
  update();
}

void MapView::showRegion(const vmap::Region& r) {
  scene_.showRegion(r);
  update();
}

vmap::Region MapView::visibleRegion() const {
  return scene_.visibleRegion();
}

QPointF MapView::toScreen(double lon, double lat) const {
  const vmap::ScreenPoint p = scene_.toScreen(lon, lat);
  return {p.x, p.y};
}

QPointF MapView::toGround(QPointF p) const {
  const vmap::Point g = scene_.toGround({p.x(), p.y()});
  return {g.lon, g.lat};
}

const vmap::Tile* MapView::tileAt(QPoint screen) const {
  return scene_.tileAt(screen.x(), screen.y());
}

QString MapView::toolTipAt(QPoint screen) const {
  return fromEightBit(scene_.tileTextAt(screen.x(), screen.y()));
}

void MapView::zoomAbout(QPointF screen, double factor) {
  scene_.zoomAbout({screen.x(), screen.y()}, factor);
  update();
}

void MapView::panBy(QPointF pixels) {
  scene_.panBy(pixels.x(), pixels.y());
  update();
}

MapView::Place MapView::place() const {
  return scene_.place();
}

void MapView::setPlace(const Place& place) {
  scene_.setPlace(place);
  update();
}

void MapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scene_.resize(width(), height());
}

void MapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xee, 0xf4, 0xfa));
  const vmap::Graticule g = vmap::graticuleFor(scene_.visibleRegion());
  p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 1));
  for (double lat : g.latitudes) {
    const double y = toScreen(0, lat).y();
    p.drawLine(QPointF(0, y), QPointF(width(), y));
  }
  for (double lon : g.longitudes) {
    const double x = toScreen(lon, 0).x();
    p.drawLine(QPointF(x, 0), QPointF(x, height()));
  }

  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(0x3b, 0x5b, 0x7b), 1));
  scene_.forEachCoastline([&](const vmap::Polyline& line, double shift) {
    const vmap::Point& f = line.front();
    QPainterPath path(toScreen(f.lon + shift, f.lat));
    for (std::size_t i = 1; i < line.size(); ++i)
      path.lineTo(toScreen(line[i].lon + shift, line[i].lat));
    p.drawPath(path);
  });
  p.setRenderHint(QPainter::Antialiasing, false);

  std::vector<QBrush> fills;
  std::unordered_map<std::string, std::size_t> fillOf;
  for (const vmap::Owner& o : scene_.map().owners) {
    fillOf.emplace(o.name, fills.size());
    fills.emplace_back(colourOf(o.colour));
  }
  const QBrush hatch(QColor(0, 0, 0, 150), Qt::BDiagPattern);
  p.setPen(scene_.tilesOutlined() ? QPen(QColor(0x30, 0x30, 0x30), 0) : Qt::NoPen);
  tilesDrawn_ = scene_.forEachTileBox([&](const vmap::Tile& t, const vmap::ScreenBox& b) {
    const QRectF r(b.left, b.top, b.width, b.height);
    auto it = fillOf.find(t.top().owner);
    p.setBrush(it != fillOf.end() ? fills[it->second] : QBrush(Qt::black));
    p.drawRect(r);
    if (t.hides()) p.fillRect(r, hatch);
  });

  // The graticule's labels along the left and bottom edges, on a light
  // ground so that they read over the tiles.
  const QFontMetricsF metrics(p.font());
  labels_.clear();
  for (const vmap::ScreenLabel& l :
       scene_.placeLabels(g, metrics.height(), [&metrics](const std::string& text) {
         return metrics.horizontalAdvance(QString::fromStdString(text));
       }))
    labels_.push_back(
        {QString::fromStdString(l.text), QRectF(l.box.left, l.box.top, l.box.width, l.box.height)});
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 190));
  for (const MapLabel& l : labels_) p.drawRect(l.box.adjusted(-2, 0, 2, 0));
  p.setPen(Qt::black);
  for (const MapLabel& l : labels_)
    p.drawText(QPointF(l.box.left(), l.box.top() + metrics.ascent()), l.text);
}

void MapView::wheelEvent(QWheelEvent* event) {
  zoomAbout(event->position(), vmap::MapScene::wheelFactor(event->angleDelta().y()));
  event->accept();
}

void MapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    dragFrom_ = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
  }
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const QPoint now = event->position().toPoint();
  panBy(now - dragFrom_);
  dragFrom_ = now;
}

void MapView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = false;
    unsetCursor();
  }
}

bool MapView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = toolTipAt(help->pos());
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), text, this);
    return true;
  }
  return QWidget::event(event);
}

// ------------------------------------------------------------ MapWindow

MapWindow::MapWindow(const QString& archive, const QStringList& addons,
                     const QString& coastlineFile, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Varnel Map"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(900, 600);

  std::vector<std::string> addonPaths;
  for (const QString& a : addons) addonPaths.push_back(eightBit(a));
  vmap::MapContent content =
      vmap::loadMapContent(eightBit(archive), addonPaths, eightBit(coastlineFile));
  problem_ = fromEightBit(content.problem);

  view_ = new MapView(this);
  legend_ = new QWidget(this);
  auto* legendLayout = new QVBoxLayout(legend_);
  auto addLine = [legendLayout, this](const QBrush& brush, const QString& text) {
    auto* row = new QWidget(legend_);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    if (brush.style() != Qt::NoBrush) {
      QPixmap swatch(14, 14);
      swatch.fill(Qt::white);
      QPainter sp(&swatch);
      sp.setPen(QColor(0x30, 0x30, 0x30));
      sp.setBrush(brush);
      sp.drawRect(0, 0, 13, 13);
      sp.end();
      auto* box = new QLabel(row);
      box->setPixmap(swatch);
      h->addWidget(box);
    }
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("legendText"));
    label->setWordWrap(true);
    h->addWidget(label, 1);
    legendLayout->addWidget(row);
  };
  for (const vmap::LegendLine& line : vmap::legendOf(content)) {
    switch (line.swatch) {
      case vmap::LegendLine::Swatch::Colour:
        addLine(QBrush(colourOf(line.colour)), fromEightBit(line.text));
        break;
      case vmap::LegendLine::Swatch::Hatching:
        addLine(QBrush(QColor(0, 0, 0, 150), Qt::BDiagPattern), fromEightBit(line.text));
        break;
      case vmap::LegendLine::Swatch::None:
        addLine(Qt::NoBrush, fromEightBit(line.text));
        break;
    }
  }
  legendLayout->addStretch(1);
  legend_->setFixedWidth(220);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addWidget(legend_);
  view_->setMap(std::move(content.map), std::move(content.coastlines));
}

QStringList MapWindow::legendLines() const {
  QStringList lines;
  for (const QLabel* l : legend_->findChildren<QLabel*>(QStringLiteral("legendText")))
    lines << l->text();
  return lines;
}
