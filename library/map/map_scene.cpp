// map_scene.cpp - the Map window's view, apart from any toolkit.
#include "varnel/map_scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "varnel/coastlines.h"
#include "varnel/inspect.h"

namespace varnel::tilemap {

namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

MapContent loadMapContent(const std::string& archive, const std::vector<std::string>& addons,
                          const std::string& coastlineFile) {
  MapContent content;
  ArchiveStacks source;
  content.status = source.load(archive, addons);
  if (!content.status) content.problem = describe(content.status);
  // After a failed load the source holds no stacks, so the map has no tiles; its owners may still
  // name add-ons read before the failure.
  content.map = makeTileMap(source);
  // The whole globe is asked for, so that panning to another place needs no second load.
  CoastlineResult c = loadCoastlines(Region{}, coastlineFile);
  if (c.ok)
    content.coastlines = std::move(c.lines);
  else
    content.note = "No coastlines: " + c.why;
  return content;
}

std::vector<LegendLine> legendOf(const MapContent& content) {
  using Swatch = LegendLine::Swatch;
  std::vector<LegendLine> lines;
  for (const Owner& o : content.map.owners)
    lines.push_back({Swatch::Colour, o.colour, ownerLabel(o)});
  lines.push_back({Swatch::Hatching, {}, "hides a lower layer"});
  const std::size_t tiles = content.map.tiles.size();
  lines.push_back({Swatch::None, {}, tiles == 1 ? "1 tile" : std::to_string(tiles) + " tiles"});
  if (!content.map.unplaced.empty())
    lines.push_back({Swatch::None,
                     {},
                     std::to_string(content.map.unplaced.size()) + " areas named after no tile"});
  if (!content.problem.empty()) lines.push_back({Swatch::None, {}, content.problem});
  if (!content.note.empty()) lines.push_back({Swatch::None, {}, content.note});
  lines.push_back({Swatch::None, {}, "Wheel: zoom. Drag: pan."});
  return lines;
}

// Boxes that only share an edge do not meet: for 0 to 10 beside 10 to 20 the test 10 < 10 fails.
bool ScreenBox::meets(const ScreenBox& o) const {
  return left < o.right() && o.left < right() && top < o.bottom() && o.top < bottom();
}

// byArea_ holds indices into map_.tiles, so map_ is set first and both are replaced together.
// Pointers from an earlier tileAt are not to be used afterwards.
void MapScene::setMap(TileMap map, std::vector<Polyline> coastlines) {
  map_ = std::move(map);
  coastlines_ = std::move(coastlines);
  // A shoreline piece of the data runs through a bin of ten degrees and
  // may start far from where it passes: it is drawn wherever its bounds
  // meet the view.
  coastBounds_.clear();
  coastBounds_.reserve(coastlines_.size());
  for (const Polyline& line : coastlines_) {
    // Starts inside out, so that the first point sets all four sides.
    Region b{90, 180, -90, -180};
    for (const Point& p : line) {
      b.south = std::min(b.south, p.lat), b.north = std::max(b.north, p.lat);
      b.west = std::min(b.west, p.lon), b.east = std::max(b.east, p.lon);
    }
    coastBounds_.push_back(b);
  }
  byArea_.clear();
  for (std::size_t i = 0; i < map_.tiles.size(); ++i) {
    // Tiles are looked up by the name a position gives: lowercase.
    std::string key = map_.tiles[i].area;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Of two names that differ only in letter case, emplace keeps the first.
    byArea_.emplace(key, i);
  }
  showRegion(fitRegion(map_));
}

void MapScene::resize(double width, double height) {
  // At least one pixel each way keeps scale_ above zero; toGround divides by it.
  width_ = std::max(width, 1.0);
  height_ = std::max(height, 1.0);
  // Until the user moves the map, it keeps showing the fitted region.
  if (fitted_) showRegion(fittedRegion_);
}

void MapScene::showRegion(const Region& r) {
  // A region centred on 60 degrees gives 0.5, so a degree of latitude takes twice the pixels of a
  // degree of longitude. The floor of 0.05 keeps that stretch finite near the poles.
  shrink_ = std::max(std::cos((r.south + r.north) / 2 * kPi / 180), 0.05);
  const double lonSpan = std::max(r.east - r.west, 1e-6);
  const double latSpan = std::max(r.north - r.south, 1e-6);
  // The tighter direction decides. The globe in 640 by 480 pixels gives min(1.78, 2.67) = 1.78,
  // and north_ then becomes 135: a view can reach beyond the poles.
  scale_ = std::min(width_ / lonSpan, height_ * shrink_ / latSpan);
  // Centred.
  const double cx = (r.west + r.east) / 2, cy = (r.south + r.north) / 2;
  west_ = cx - width_ / 2 / scale_;
  north_ = cy + height_ / 2 * shrink_ / scale_;
  // Kept for resize and setPlace, which fit the same region again.
  fittedRegion_ = r;
  fitted_ = true;
}

Region MapScene::visibleRegion() const {
  const Point a = toGround({0, 0});
  const Point b = toGround({width_, height_});
  return {b.lat, a.lon, a.lat, b.lon};
}

ScreenPoint MapScene::toScreen(double lon, double lat) const {
  return {(lon - west_) * scale_, (north_ - lat) * scale_ / shrink_};
}

Point MapScene::toGround(ScreenPoint p) const {
  return {west_ + p.x / scale_, north_ - p.y * shrink_ / scale_};
}

const Tile* MapScene::tileAt(int x, int y) const {
  // The middle of the pixel.
  const Point g = toGround({x + 0.5, y + 0.5});
  if (g.lat < -90 || g.lat > 90) return nullptr;
  // fmod keeps the sign, hence the turn added below: 190 becomes -170, and -190 goes by way of -10
  // and 350 to 170.
  double lon = std::fmod(g.lon + 180, 360.0);
  if (lon < 0) lon += 360;
  lon -= 180;
  // The lookup goes by the ground alone. Where forEachTileBox enlarges a small tile, the extra
  // pixels still answer for the ground they cover, not for that tile.
  auto it = byArea_.find(AreaFileName(g.lat, lon));
  return it == byArea_.end() ? nullptr : &map_.tiles[it->second];
}

std::string MapScene::tileTextAt(int x, int y) const {
  const Tile* t = tileAt(x, y);
  return t != nullptr ? tileText(*t) : std::string();
}

// The ground under the point is read before the scale changes; the corner is then moved so that
// this ground lies under the point again. At a limit of the scale the view stays where it is.
void MapScene::zoomAbout(ScreenPoint screen, double factor) {
  fitted_ = false;
  const Point g = toGround(screen);
  scale_ = std::clamp(scale_ * factor, 0.5, 1e6);
  west_ = g.lon - screen.x / scale_;
  north_ = g.lat + screen.y * shrink_ / scale_;
}

// As a power, turns add up: a notch of 120 gives about 1.197, and a notch back undoes it.
double MapScene::wheelFactor(int eighthsOfADegree) {
  return std::pow(1.0015, eighthsOfADegree);
}

// At scale 2 a drag of 100 pixels to the right takes 50 degrees off west_. Longitudes are not
// wrapped here; turnsInto finds the tiles for a view past 180 degrees.
void MapScene::panBy(double dx, double dy) {
  fitted_ = false;
  west_ -= dx / scale_;
  north_ += dy * shrink_ / scale_;
}

ViewPlace MapScene::place() const {
  return {west_, north_, scale_, shrink_, fitted_};
}

// Call it after setMap: a fitted place carries no region of its own and takes the one setMap
// fitted.
void MapScene::setPlace(const ViewPlace& place) {
  if (place.fitted) {
    // It showed the tiles whole: so does this one, at its own size.
    showRegion(fittedRegion_);
    return;
  }
  west_ = place.west;
  north_ = place.north;
  scale_ = place.scale;
  shrink_ = place.shrink;
  fitted_ = false;
}

bool MapScene::tilesOutlined() const {
  // A tile is 0.17578125 degree wide, so borders begin at about 34.1 pixels per degree.
  return scale_ * 0.17578125 >= 6;
}

std::size_t MapScene::forEachTileBox(
    const std::function<void(const Tile&, const ScreenBox&)>& draw) const {
  const Region view = visibleRegion();
  std::size_t drawn = 0;
  for (const Tile& t : map_.tiles) {
    const TileBounds& b = t.bounds;
    if (b.north < view.south || b.south > view.north) continue;
    const Turns turns = turnsInto(b.west, b.east, view);
    for (int turn = turns.first; turn <= turns.last; ++turn) {
      const double shift = 360.0 * turn;
      const ScreenPoint tl = toScreen(b.west + shift, b.north);
      const ScreenPoint br = toScreen(b.east + shift, b.south);
      ScreenBox box{tl.x, tl.y, br.x - tl.x, br.y - tl.y};
      // Grows about the middle, each direction by itself. At 1.78 pixels per degree a tile is 0.31
      // pixels wide and becomes 5, spilling about 2.3 pixels on either side.
      if (box.width < kSmallestTile || box.height < kSmallestTile) {
        const double cx = box.left + box.width / 2, cy = box.top + box.height / 2;
        box.width = std::max(box.width, kSmallestTile);
        box.height = std::max(box.height, kSmallestTile);
        box.left = cx - box.width / 2;
        box.top = cy - box.height / 2;
      }
      draw(t, box);
      ++drawn;
    }
  }
  return drawn;
}

void MapScene::forEachCoastline(
    const std::function<void(const Polyline&, double shift)>& draw) const {
  const Region view = visibleRegion();
  for (std::size_t k = 0; k < coastlines_.size(); ++k) {
    const Polyline& line = coastlines_[k];
    const Region& b = coastBounds_[k];
    // Only the bounds are tested, so a line handed on may still pass outside the view.
    if (line.size() < 2 || b.north < view.south || b.south > view.north) continue;
    // Once for each turn of the globe that brings it into the view: the
    // shores beyond 180 degrees of a view across it.
    const Turns turns = turnsInto(b.west, b.east, view);
    for (int turn = turns.first; turn <= turns.last; ++turn) draw(line, 360.0 * turn);
  }
}

std::vector<ScreenLabel> MapScene::placeLabels(
    const Graticule& g, double h, const std::function<double(const std::string&)>& widthOf) const {
  std::vector<ScreenLabel> labels;
  constexpr double kEdge = 3, kGap = 8;
  const double row = height_ - kEdge - h;  // the top of the longitudes' row
  // Far enough left that the gap test cannot drop the first label.
  double lastRight = -1e9;
  for (double lon : g.longitudes) {
    std::string text = longitudeLabel(lon, g.step);
    const double w = widthOf(text);
    // The inner max keeps the upper limit from falling below the lower one, which clamp does not
    // allow. A label too wide for the view lands at kEdge and is dropped by the next test.
    const double left =
        std::clamp(toScreen(lon, 0).x - w / 2, kEdge, std::max(kEdge, width_ - kEdge - w));
    if (left < lastRight + kGap || left + w > width_ - kEdge + 0.001) continue;
    labels.push_back({std::move(text), {left, row, w, h}});
    lastRight = left + w;
  }
  // Latitudes from the south up, each just above its line, or below it
  // where the line runs along the top.
  double lastTop = row;
  for (double lat : g.latitudes) {
    std::string text = latitudeLabel(lat, g.step);
    const double y = toScreen(0, lat).y;
    double top = y - 2 - h;
    if (top < kEdge) top = std::max(kEdge, y + 2);
    // lastTop starts at the longitudes' row, so the lowest latitude keeps clear of that row too.
    // The test relies on latitudes in rising order, as graticuleFor gives them.
    if (top + h > lastTop - kGap / 2) continue;
    const double w = widthOf(text);
    if (kEdge + w > width_ - kEdge) continue;
    labels.push_back({std::move(text), {kEdge, top, w, h}});
    lastTop = top;
  }
  return labels;
}

}  // namespace varnel::tilemap
