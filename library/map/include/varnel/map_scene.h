// varnel/map_scene.h - what a Map window shows, apart from any toolkit: the
// tiles and coastlines of a map, where the view looks (the ground at its
// top-left corner and its scale), the screen box of every tile in view,
// the tile under a pixel and its tooltip, zoom about a point, pan, and
// where the graticule's labels go. The desktop programs only paint what
// this gives them and pass the mouse to it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "varnel/tilemap.h"

namespace varnel::tilemap {

// Pixels from the view's top-left corner, y down.
struct ScreenPoint {
  double x = 0, y = 0;
};

struct ScreenBox {
  double left = 0, top = 0, width = 0, height = 0;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
  bool meets(const ScreenBox& other) const;
};

// A graticule label as placed in the view.
struct ScreenLabel {
  std::string text;  // UTF-8
  ScreenBox box;
};

// Where a view looks: the ground at its top-left corner, pixels per degree
// of longitude, the cos(latitude) that makes a degree of latitude longer,
// and whether it still fits a region (and fits it again when resized).
struct ViewPlace {
  double west = -180, north = 90, scale = 1, shrink = 1;
  bool fitted = true;
};

// What a Map window opens on: the map of a default archive with the owners
// its ledger records and the add-on files named that are not installed
// stacked on it (ArchiveStacks), and the world's coastlines from
// `coastlineFile`, or when it is empty from the file the program carries.
struct MapContent {
  TileMap map;
  std::vector<Polyline> coastlines;
  Status status;        // whether the stacks could be read
  std::string problem;  // why not, in words; empty when they were
  std::string note;     // why there are no coastlines; empty when there are
};
MapContent loadMapContent(const std::string& archive, const std::vector<std::string>& addons,
                          const std::string& coastlineFile);

// A line of a Map window's legend, top to bottom: the owners with their
// colours, the hatching, the count of tiles and of areas named after no
// tile, what went wrong, and how to move the map.
struct LegendLine {
  enum class Swatch { None, Colour, Hatching };
  Swatch swatch = Swatch::None;
  Rgb colour;
  std::string text;  // 8-bit names as the files have them
};
std::vector<LegendLine> legendOf(const MapContent& content);

class MapScene {
 public:
  // A tile is drawn at least this many pixels across, so that a zoomed-out
  // map still shows every tile.
  static constexpr double kSmallestTile = 5;

  // The map to show, fitted to its tiles at the view's size.
  void setMap(TileMap map, std::vector<Polyline> coastlines);
  const TileMap& map() const { return map_; }

  // The view's size in pixels. A view that still fits its region fits it
  // again; one the user moved keeps its top-left corner and scale.
  void resize(double width, double height);
  double width() const { return width_; }
  double height() const { return height_; }

  // Shows a region whole, centred.
  void showRegion(const Region& region);
  Region visibleRegion() const;

  // Screen and ground positions.
  ScreenPoint toScreen(double lon, double lat) const;
  Point toGround(ScreenPoint screen) const;

  // The tile under the pixel at (x, y), or null.
  const Tile* tileAt(int x, int y) const;
  // Its line of text (tileText), empty where there is none.
  std::string tileTextAt(int x, int y) const;

  // Zooms by a factor about a point of the view, which stays on the same
  // ground.
  void zoomAbout(ScreenPoint screen, double factor);
  // The factor of a turn of the mouse wheel, in eighths of a degree (120
  // a notch, as both toolkits count it).
  static double wheelFactor(int eighthsOfADegree);
  // Moves the ground by (dx, dy) pixels, as a drag does.
  void panBy(double dx, double dy);

  ViewPlace place() const;
  // Looks where another view looked, as after a refresh of the map: a
  // fitted one fits this map's tiles at this view's size.
  void setPlace(const ViewPlace& place);

  // The tiles big enough on the screen for a border.
  bool tilesOutlined() const;
  // Each tile that meets the view, with its box on the screen (at least
  // kSmallestTile across), once for every turn of the globe that brings it
  // into the view. Gives how many boxes it gave.
  std::size_t forEachTileBox(const std::function<void(const Tile&, const ScreenBox&)>& draw) const;
  // Each coastline that may meet the view, with the longitude shift (a
  // whole number of turns) that brings it there.
  void forEachCoastline(const std::function<void(const Polyline&, double shift)>& draw) const;

  // The graticule labels along the left and bottom edges, for text of
  // `textHeight` pixels whose width `widthOf` measures: each wholly inside
  // the view and clear of the others. One at a side is moved in from it,
  // and one that would then meet its neighbour is left out.
  std::vector<ScreenLabel> placeLabels(
      const Graticule& graticule, double textHeight,
      const std::function<double(const std::string&)>& widthOf) const;

 private:
  TileMap map_;
  std::vector<Polyline> coastlines_;
  std::vector<Region> coastBounds_;  // of each line
  std::unordered_map<std::string, std::size_t> byArea_;
  double width_ = 640, height_ = 480;
  double west_ = -180, north_ = 90, scale_ = 1, shrink_ = 1;
  bool fitted_ = false;
  Region fittedRegion_;
};

}  // namespace varnel::tilemap
