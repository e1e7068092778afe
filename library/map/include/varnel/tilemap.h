// varnel/tilemap.h - where areas lie on the ground. An area name is a map
// tile: its bits 13 to 23 give a latitude band of 16,384 m (8192 half-metres
// of the area-name scale) and its bits 1 to 11 a longitude band of
// 0.17578125 degree. This header turns names into tile bounds, gathers who
// holds each tile (the stock content and the add-ons stacked on it), and
// draws them as an SVG map with a graticule, a legend and, when given,
// coastlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/status.h"

namespace varnel {

// A tile in degrees, north and east positive. Western longitudes are
// negative: west lies in [-180, 180) and east = west + 0.17578125.
struct TileBounds {
  double south = 0;
  double north = 0;
  double west = 0;
  double east = 0;
  // Edges included.
  bool contains(double lat, double lon) const;
};

// The area number of a name "%6.6x.gob" as AreaFileName writes it (hex
// digits of either case), or nullopt for any other name, including those
// with bit 0 or bit 12 set, which no position gives.
std::optional<std::uint32_t> areaNumber(std::string_view areaName);
// The ground an area number covers: every position whose AreaFileName is
// that number's name.
TileBounds tileBounds(std::uint32_t areaNumber);
std::optional<TileBounds> tileBounds(std::string_view areaName);

namespace tilemap {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  std::string hex() const;  // "#rrggbb"
};

// One layer of a tile's stack.
struct Layer {
  std::string owner;                     // the add-on's file name; empty for stock
  std::optional<std::uint64_t> objects;  // object records, when known
};

struct Tile {
  std::string area;
  TileBounds bounds;
  std::vector<Layer> stack;  // bottom first; the top one is what is seen
  const Layer& top() const { return stack.back(); }
  // An add-on lies over the stock content or over another add-on here.
  bool hides() const { return stack.size() > 1; }
};

struct Owner {
  std::string name;  // empty for the stock content
  Rgb colour;
};

struct TileMap {
  // The legend: the stock content first, then the add-ons in the order
  // they were stacked (install order).
  std::vector<Owner> owners;
  std::vector<Tile> tiles;            // by area name
  std::vector<std::string> unplaced;  // areas whose names are no tile
  // The owner entry of a name, or null.
  const Owner* owner(const std::string& name) const;
};

// The colour of the stock content, and colour `index` of the add-ons'
// palette: nine distinct colours, then hues a golden angle apart.
Rgb stockColour();
Rgb addonColour(std::size_t index);
// The colours of add-ons named in stacking order (file names, letter case
// ignored): each takes the palette colour its name picks, so that it keeps
// its colour from one map to the next; when an add-on earlier in the order
// has that colour, the next free one.
std::vector<Rgb> addonColours(const std::vector<std::string>& names);

// The file name part of a path (after the last '/' or '\').
std::string fileNameOf(const std::string& path);

// Who holds which tile. A map is made from the stacks of one source.
class StackSource {
 public:
  virtual ~StackSource() = default;
  // The add-ons in stacking order.
  virtual std::vector<std::string> addons() const = 0;
  // Every area with its stack, bottom first.
  virtual std::vector<std::pair<std::string, std::vector<Layer>>> stacks() const = 0;
};

// Stacks from files: the areas of `archive` (none when empty) as the stock
// content, then the areas of each add-on on top, in the order given. Fails
// on the first file that cannot be read.
Status stacksOfFiles(const std::string& archive, const std::vector<std::string>& addons,
                     std::vector<std::string>& addonNames,
                     std::vector<std::pair<std::string, std::vector<Layer>>>& stacks);

// The stacks a map of an archive is drawn from. When the archive has a
// ledger, every area of the archive gets the stack the ledger records (the
// stock content at the bottom, then the installed add-ons in install
// order) and the legend lists the installed add-ons; the add-on files given
// that are not installed are stacked on top of that, in the order given.
// Without a ledger the archive's areas are the stock content, as in
// stacksOfFiles.
class ArchiveStacks : public StackSource {
 public:
  // Fails on the first file that cannot be read, or with the ledger's
  // status when its ledger cannot be opened.
  Status load(const std::string& archive, const std::vector<std::string>& addons);
  std::vector<std::string> addons() const override { return addons_; }
  std::vector<std::pair<std::string, std::vector<Layer>>> stacks() const override {
    return stacks_;
  }

 private:
  std::vector<std::string> addons_;
  std::vector<std::pair<std::string, std::vector<Layer>>> stacks_;
};

TileMap makeTileMap(const StackSource& source);

// A part of the globe, in degrees. Longitudes go round: a region that
// crosses 180 degrees runs on past it, as 170 to 190 holds the ten degrees
// either side of the date line (190 is 170 degrees west).
struct Region {
  double south = -90, west = -180, north = 90, east = 180;
};
// The tiles' extent with a margin around it, taken the short way round:
// tiles on both sides of 180 degrees give a region across it, its middle
// within -180 (excluded) to 180. The whole globe when there are no tiles or
// they lie all round it.
Region fitRegion(const TileMap& map);
// The whole turns k for which longitudes west to east, moved by 360 * k
// degrees, overlap the region: first to last, none when last < first. A
// region wider than a turn meets a tile more than once.
struct Turns {
  int first = 0, last = -1;
};
Turns turnsInto(double west, double east, const Region& region);

// A line of positions in degrees: longitude, latitude.
struct Point {
  double lon = 0, lat = 0;
};
using Polyline = std::vector<Point>;

// The lines of a graticule over a region: about five to ten at a round step,
// no latitude beyond the poles.
struct Graticule {
  double step = 1;
  std::vector<double> latitudes, longitudes;
};
Graticule graticuleFor(const Region& region);
// "35°N", "0.5°W": a label of a graticule line, with as many decimals as the
// step needs. A longitude past 180 degrees goes on round the globe (190 is
// "170°W"), and 180 degrees itself is "180°".
std::string latitudeLabel(double lat, double step);
std::string longitudeLabel(double lon, double step);
// The legend text of an owner: "stock" for the stock content.
std::string ownerLabel(const Owner& owner);
// A tile in one line: "1da62e.gob: stock < harbour.gsl (3 objects)", the
// stack bottom first, the objects of the top layer when known.
std::string tileText(const Tile& tile);

struct SvgOptions {
  std::optional<Region> region;  // default: fitRegion
  const std::vector<Polyline>* coastlines = nullptr;
  std::string note;  // a line under the legend, such as why coastlines are missing
  int width = 1000;  // of the map area, in pixels
};

// The map as an SVG document. The same map and options give the same
// bytes, in any locale.
std::string mapSvg(const TileMap& map, const SvgOptions& options);

// Writes a map document as archives are written: a new file beside the
// target, renamed over it when complete.
Status writeMapFile(const std::string& path, const std::string& text);
// The same for an image: the bytes are written as they are.
Status writeMapImage(const std::string& path, const std::string& bytes);

}  // namespace tilemap
}  // namespace varnel
