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
#include <algorithm>
#include <cctype>
#include <cmath>

#include "varnel/coastlines.h"
#include "varnel/inspect.h"

namespace vmap = varnel::tilemap;

namespace {

QColor colourOf(const vmap::Rgb& c) {
  return QColor(c.r, c.g, c.b);
}

// Paths reach the library as std::string, so they are put in the encoding Qt uses for file names;
// fromEightBit is the way back for text that is shown.
std::string eightBit(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

QString fromEightBit(const std::string& text) {
  return QFile::decodeName(text.c_str());
}

constexpr double kPi = 3.141592653589793;
// In pixels: paintEvent enlarges a tile's box to this in width and height.
constexpr double kSmallestTile = 5;

}  // namespace

// ------------------------------------------------------------ MapView

MapView::MapView(QWidget* parent) : QWidget(parent) {
  // Without tracking, move events arrive only while a button is held, which is all that dragging
  // needs.
  setMouseTracking(false);
  setMinimumSize(320, 240);
  // Qt no longer clears the widget before a paint, so paintEvent has to cover the whole rectangle
  // itself, as its first fill does.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Rebuilds everything derived from the map. coastBounds_ runs parallel to coastlines_, and byArea_
// holds indices into map_.tiles, so neither vector may change without the other data being rebuilt
// here.
void MapView::setMap(vmap::TileMap map, std::vector<vmap::Polyline> coastlines) {
  map_ = std::move(map);
  coastlines_ = std::move(coastlines);
  // A shoreline piece of the data runs through a bin of ten degrees and
  // may start far from where it passes: it is drawn wherever its bounds
  // meet the view.
  coastBounds_.clear();
  coastBounds_.reserve(coastlines_.size());
  for (const vmap::Polyline& line : coastlines_) {
    // Starts inside out, so that the first point sets all four sides. A line without points keeps
    // these bounds, and paintEvent skips it for its size.
    vmap::Region b{90, 180, -90, -180};
    for (const vmap::Point& p : line) {
      b.south = std::min(b.south, p.lat), b.north = std::max(b.north, p.lat);
      b.west = std::min(b.west, p.lon), b.east = std::max(b.east, p.lon);
    }
    coastBounds_.push_back(b);
  }
  byArea_.clear();
  for (std::size_t i = 0; i < map_.tiles.size(); ++i) {
    // Tiles are looked up by the name a position gives: lowercase.
    std::string key = map_.tiles[i].area;
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // emplace keeps the first tile when two share a name.
    byArea_.emplace(key, i);
  }
  showRegion(vmap::fitRegion(map_));
}

// Fits `r` whole into the widget, centred. scale_ is pixels per degree of longitude; a degree of
// latitude takes scale_ / shrink_ pixels. Around latitude 60 shrink_ is 0.5, so a degree of
// latitude is drawn twice as long as one of longitude. The floor of 0.05 keeps that ratio finite
// near the poles.
void MapView::showRegion(const vmap::Region& r) {
  shrink_ = std::max(std::cos((r.south + r.north) / 2 * kPi / 180), 0.05);
  const double lonSpan = std::max(r.east - r.west, 1e-6);
  const double latSpan = std::max(r.north - r.south, 1e-6);
  // The smaller scale wins, so both spans fit: 10 by 10 degrees around latitude 60 in 600 by 400
  // pixels gives min(60, 20) = 20, and the height is then 10 * 20 / 0.5 = 400.
  scale_ = std::min(width() / lonSpan, height() * shrink_ / latSpan);
  // Centred.
  const double cx = (r.west + r.east) / 2, cy = (r.south + r.north) / 2;
  west_ = cx - width() / 2.0 / scale_;
  north_ = cy + height() / 2.0 * shrink_ / scale_;
  // Kept so that resizeEvent and setPlace can fit the same region again at another widget size.
  pending_ = r;
  fitted_ = true;
  update();
}

// The sides come in the order south, west, north, east. They are not limited to the globe: after a
// pan or zoom, longitudes may lie beyond 180 degrees and latitudes beyond 90.
vmap::Region MapView::visibleRegion() const {
  const QPointF a = toGround(QPointF(0, 0));
  const QPointF b = toGround(QPointF(width(), height()));
  return {b.y(), a.x(), a.y(), b.x()};
}

// Screen y grows downwards while latitude grows upwards, hence north_ - lat. toGround is the exact
// inverse, and the two must change together.
QPointF MapView::toScreen(double lon, double lat) const {
  return {(lon - west_) * scale_, (north_ - lat) * scale_ / shrink_};
}

QPointF MapView::toGround(QPointF p) const {
  return {west_ + p.x() / scale_, north_ - p.y() * shrink_ / scale_};
}

// Looks up by true position, not by the painted box, so the margin of an enlarged small tile does
// not count as that tile. The pointer goes into map_.tiles and is good until the next setMap.
const vmap::Tile* MapView::tileAt(QPoint screen) const {
  const QPointF g = toGround(QPointF(screen) + QPointF(0.5, 0.5));
  if (g.y() < -90 || g.y() > 90) return nullptr;
  // Brings the longitude into -180 up to but not including 180, since the view may lie past the
  // date line: 190 gives fmod(370, 360) = 10 and so -170. fmod keeps the sign, so -190 gives -10,
  // then 350, then 170.
  double lon = std::fmod(g.x() + 180, 360.0);
  if (lon < 0) lon += 360;
  lon -= 180;
  auto it = byArea_.find(varnel::AreaFileName(g.y(), lon));
  return it == byArea_.end() ? nullptr : &map_.tiles[it->second];
}

QString MapView::toolTipAt(QPoint screen) const {
  const vmap::Tile* t = tileAt(screen);
  return t != nullptr ? fromEightBit(vmap::tileText(*t)) : QString();
}

void MapView::zoomAbout(QPointF screen, double factor) {
  fitted_ = false;
  // The ground point under the cursor is read before scale_ changes, then the corner is moved to
  // put it back there. With west_ 0, scale_ 10 and x 100 it is longitude 10; doubling the scale
  // makes west_ 10 - 100 / 20 = 5, and (10 - 5) * 20 is 100 again.
  const QPointF g = toGround(screen);
  scale_ = std::clamp(scale_ * factor, 0.5, 1e6);
  west_ = g.x() - screen.x() / scale_;
  north_ = g.y() + screen.y() * shrink_ / scale_;
  update();
}

void MapView::panBy(QPointF pixels) {
  fitted_ = false;
  // The ground follows the pointer: a drag to the right lowers west_, and a drag downwards raises
  // north_.
  west_ -= pixels.x() / scale_;
  north_ += pixels.y() * shrink_ / scale_;
  update();
}

MapView::Place MapView::place() const {
  return {west_, north_, scale_, shrink_, fitted_};
}

void MapView::setPlace(const Place& place) {
  if (place.fitted) {
    // It showed the tiles whole: so does this one, at its own size.
    showRegion(pending_);
    return;
  }
  // The top left corner and the scale are restored, so a view of another size shows more or less
  // at its right and bottom.
  west_ = place.west;
  north_ = place.north;
  scale_ = place.scale;
  shrink_ = place.shrink;
  fitted_ = false;
  update();
}

void MapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Until the user moves the map, it keeps showing the fitted region.
  if (fitted_) {
    // Fitting starts from the stored region each time, so repeated resizing does not add up
    // rounding or drift.
    const vmap::Region r = pending_;
    showRegion(r);
  }
}

// Paints from the bottom up: ground, graticule, shores, tiles, labels. Later layers cover earlier
// ones, so the order of the blocks matters.
void MapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xee, 0xf4, 0xfa));
  const vmap::Region view = visibleRegion();

  const vmap::Graticule g = vmap::graticuleFor(view);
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
  for (std::size_t k = 0; k < coastlines_.size(); ++k) {
    const vmap::Polyline& line = coastlines_[k];
    const vmap::Region& b = coastBounds_[k];
    // Only latitude is tested here, as it does not wrap; turnsInto deals with longitude.
    if (line.size() < 2 || b.north < view.south || b.south > view.north) continue;
    // Once for each turn of the globe that brings it into the view: the
    // shores beyond 180 degrees of a view across it.
    const vmap::Turns turns = vmap::turnsInto(b.west, b.east, view);
    // A shore at -175 in a view from 170 to 190 is drawn with turn 1, at 185. When first is
    // greater than last, nothing is drawn.
    for (int turn = turns.first; turn <= turns.last; ++turn) {
      const double shift = 360.0 * turn;
      const vmap::Point& f = line.front();
      QPainterPath path(toScreen(f.lon + shift, f.lat));
      for (std::size_t i = 1; i < line.size(); ++i)
        path.lineTo(toScreen(line[i].lon + shift, line[i].lat));
      p.drawPath(path);
    }
  }
  p.setRenderHint(QPainter::Antialiasing, false);

  std::vector<QBrush> fills;
  std::unordered_map<std::string, std::size_t> fillOf;
  for (const vmap::Owner& o : map_.owners) {
    // fills.size() is the index of the brush added on the next line, so the two statements must
    // stay in this order.
    fillOf.emplace(o.name, fills.size());
    fills.emplace_back(colourOf(o.colour));
  }
  const QBrush hatch(QColor(0, 0, 0, 150), Qt::BDiagPattern);
  // True from a scale_ of about 34.1 (6 / 0.17578125). Below that, borders would take up much of
  // the small boxes and hide the owners' colours.
  const bool outline = scale_ * 0.17578125 >= 6;  // tiles big enough for a border
  p.setPen(outline ? QPen(QColor(0x30, 0x30, 0x30), 0) : Qt::NoPen);
  // Counts painted rectangles: a tile in view at two turns of the globe counts twice.
  tilesDrawn_ = 0;
  for (const vmap::Tile& t : map_.tiles) {
    const varnel::TileBounds& b = t.bounds;
    if (b.north < view.south || b.south > view.north) continue;
    const vmap::Turns turns = vmap::turnsInto(b.west, b.east, view);
    for (int turn = turns.first; turn <= turns.last; ++turn) {
      const double shift = 360.0 * turn;
      const QPointF tl = toScreen(b.west + shift, b.north), br = toScreen(b.east + shift, b.south);
      // At least five pixels, so that a zoomed-out map still shows every
      // tile.
      QRectF r(tl, br);
      if (r.width() < kSmallestTile || r.height() < kSmallestTile)
        r = QRectF(r.center() - QPointF(kSmallestTile, kSmallestTile) / 2,
                   QSizeF(std::max(r.width(), kSmallestTile), std::max(r.height(), kSmallestTile)));
      auto it = fillOf.find(t.top().owner);
      // An owner absent from map_.owners is painted black.
      p.setBrush(it != fillOf.end() ? fills[it->second] : QBrush(Qt::black));
      p.drawRect(r);
      if (t.hides()) p.fillRect(r, hatch);
      ++tilesDrawn_;
    }
  }

  // The graticule's labels along the left and bottom edges, on a light
  // ground so that they read over the tiles.
  const QFontMetricsF metrics(p.font());
  // The metrics come from the painter's own font, so the boxes measured here fit the text drawn
  // below.
  placeLabels(g, metrics);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 190));
  for (const MapLabel& l : labels_) p.drawRect(l.box.adjusted(-2, 0, 2, 0));
  p.setPen(Qt::black);
  // drawText takes the baseline, not the top, so the ascent is added to the top of the box.
  for (const MapLabel& l : labels_)
    p.drawText(QPointF(l.box.left(), l.box.top() + metrics.ascent()), l.text);
}

void MapView::placeLabels(const vmap::Graticule& g, const QFontMetricsF& metrics) {
  // Every label lies wholly inside the view and clear of the others: one
  // at a side is moved in from it, and one that would then meet its
  // neighbour is left out.
  labels_.clear();
  constexpr double kEdge = 3, kGap = 8;
  const double h = metrics.height();
  const double row = height() - kEdge - h;  // the top of the longitudes' row
  double lastRight = -1e9;
  for (double lon : g.longitudes) {
    const QString text = QString::fromStdString(vmap::longitudeLabel(lon, g.step));
    const double w = metrics.horizontalAdvance(text);
    // The inner max keeps the upper limit from falling below kEdge in a narrow view; std::clamp is
    // undefined when its limits are reversed.
    const double left =
        std::clamp(toScreen(lon, 0).x() - w / 2, kEdge, std::max(kEdge, width() - kEdge - w));
    // The 0.001 lets a label clamped exactly to the right edge pass despite rounding.
    if (left < lastRight + kGap || left + w > width() - kEdge + 0.001) continue;
    labels_.push_back({text, QRectF(left, row, w, h)});
    lastRight = left + w;
  }
  // Latitudes from the south up, each just above its line, or below it
  // where the line runs along the top.
  double lastTop = row;
  for (double lat : g.latitudes) {
    const QString text = QString::fromStdString(vmap::latitudeLabel(lat, g.step));
    const double y = toScreen(0, lat).y();
    double top = y - 2 - h;
    if (top < kEdge) top = std::max(kEdge, y + 2);
    if (top + h > lastTop - kGap / 2) continue;
    const double w = metrics.horizontalAdvance(text);
    if (kEdge + w > width() - kEdge) continue;
    labels_.push_back({text, QRectF(kEdge, top, w, h)});
    lastTop = top;
  }
}

void MapView::wheelEvent(QWheelEvent* event) {
  // An ordinary wheel notch is 120 units, about 1.2 times. Being a power, an equal turn back gives
  // the inverse factor, so the scale returns unless a limit was hit.
  zoomAbout(event->position(), std::pow(1.0015, event->angleDelta().y()));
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
  // Moving the start along makes each panBy get only the step since the last event, not the whole
  // drag again.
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
  // Closing deletes the window, so it must be created with new, and whoever keeps a pointer to it
  // needs one that notices, such as a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(900, 600);

  vmap::ArchiveStacks source;
  std::vector<std::string> addonPaths;
  for (const QString& a : addons) addonPaths.push_back(eightBit(a));
  // A failed load does not stop the window: the map is made from whatever the source holds, and
  // the reason appears in the legend.
  if (const varnel::Status s = source.load(eightBit(archive), addonPaths); !s)
    problem_ = fromEightBit(varnel::describe(s));
  vmap::TileMap map = vmap::makeTileMap(source);

  QString note;
  std::vector<vmap::Polyline> coast;
  const vmap::CoastlineResult c = vmap::loadCoastlines(vmap::Region{}, eightBit(coastlineFile));
  if (c.ok)
    coast = c.lines;
  else
    note = QStringLiteral("No coastlines: ") + fromEightBit(c.why);

  view_ = new MapView(this);
  legend_ = new QWidget(this);
  auto* legendLayout = new QVBoxLayout(legend_);
  auto addLine = [legendLayout, this](const QBrush& brush, const QString& text) {
    auto* row = new QWidget(legend_);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // A row given Qt::NoBrush gets no swatch, just its text.
    if (brush.style() != Qt::NoBrush) {
      QPixmap swatch(14, 14);
      swatch.fill(Qt::white);
      QPainter sp(&swatch);
      sp.setPen(QColor(0x30, 0x30, 0x30));
      sp.setBrush(brush);
      sp.drawRect(0, 0, 13, 13);
      // The painter must be finished before the pixmap is handed to the label.
      sp.end();
      auto* box = new QLabel(row);
      box->setPixmap(swatch);
      h->addWidget(box);
    }
    auto* label = new QLabel(text, row);
    // legendLines finds the texts by this name; the swatch labels do not carry it.
    label->setObjectName(QStringLiteral("legendText"));
    label->setWordWrap(true);
    h->addWidget(label, 1);
    legendLayout->addWidget(row);
  };
  for (const vmap::Owner& o : map.owners)
    addLine(QBrush(colourOf(o.colour)), fromEightBit(vmap::ownerLabel(o)));
  addLine(QBrush(QColor(0, 0, 0, 150), Qt::BDiagPattern), QStringLiteral("hides a lower layer"));
  addLine(Qt::NoBrush, map.tiles.size() == 1 ? QStringLiteral("1 tile")
                                             : QStringLiteral("%1 tiles").arg(map.tiles.size()));
  if (!map.unplaced.empty())
    addLine(Qt::NoBrush, QStringLiteral("%1 areas named after no tile").arg(map.unplaced.size()));
  if (!problem_.isEmpty()) addLine(Qt::NoBrush, problem_);
  if (!note.isEmpty()) addLine(Qt::NoBrush, note);
  addLine(Qt::NoBrush, QStringLiteral("Wheel: zoom. Drag: pan."));
  legendLayout->addStretch(1);
  legend_->setFixedWidth(220);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addWidget(legend_);
  // Comes last because the legend above still reads `map`, which is moved away here.
  view_->setMap(std::move(map), std::move(coast));
}

QStringList MapWindow::legendLines() const {
  QStringList lines;
  // The search is recursive, which it must be, as the labels sit inside the row widgets and not
  // directly in legend_.
  for (const QLabel* l : legend_->findChildren<QLabel*>(QStringLiteral("legendText")))
    lines << l->text();
  return lines;
}
