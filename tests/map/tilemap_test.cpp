// tilemap_test.cpp - tile bounds as the inverse of the area name of a
// position, the stacks and colours of a map, the graticule, and the SVG
// document's invariants.
#include "varnel/tilemap.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "text_fixtures.h"
#include "varnel/inspect.h"

namespace varnel {
namespace {

namespace vmap = tilemap;

constexpr double kLonBand = 0.17578125;
constexpr double kHalfMetresPerDegree = 1800 * 30.869598;

TEST(TileBounds, EveryRandomPositionLiesInTheTileOfItsAreaName) {
  std::mt19937_64 rng(20);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180);
  for (int i = 0; i < 200000; ++i) {
    const double a = lat(rng), o = lon(rng);
    const std::string name = AreaFileName(a, o);
    const auto b = tileBounds(name);
    ASSERT_TRUE(b) << name;
    ASSERT_TRUE(b->contains(a, o)) << a << "," << o << " " << name << " [" << b->south << ","
                                   << b->north << "] [" << b->west << "," << b->east << "]";
  }
}

TEST(TileBounds, TheTileIsExactlyTheSetOfPositionsOfThatName) {
  // Just inside every edge the name is the tile's; just outside it is not.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> lat(-89, 89), lon(-179.5, 179.5);
  constexpr double kIn = 1e-7, kOut = 1e-7;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = AreaFileName(lat(rng), lon(rng));
    const TileBounds b = *tileBounds(name);
    const double midLat = (b.south + b.north) / 2, midLon = (b.west + b.east) / 2;
    ASSERT_EQ(AreaFileName(midLat, midLon), name);
    EXPECT_EQ(AreaFileName(b.north - kIn, midLon), name);
    EXPECT_EQ(AreaFileName(b.south + kIn, midLon), name);
    EXPECT_EQ(AreaFileName(midLat, b.west + kIn), name);
    EXPECT_EQ(AreaFileName(midLat, b.east - kIn), name);
    EXPECT_NE(AreaFileName(b.north + kOut, midLon), name);
    EXPECT_NE(AreaFileName(b.south - kOut, midLon), name);
    EXPECT_NE(AreaFileName(midLat, b.west - kOut), name);
    EXPECT_NE(AreaFileName(midLat, b.east + kOut), name);
    EXPECT_NEAR(b.east - b.west, kLonBand, 1e-12);
    // 8192 half-metres; the band at the equator holds the half-metre
    // south of it too, where the half-metres truncate to 0.
    const bool equator = (*areaNumber(name) & 0xFFE000u) == 0;
    EXPECT_NEAR((b.north - b.south) * kHalfMetresPerDegree, equator ? 8193 : 8192, 1e-6);
  }
}

TEST(TileBounds, KnownTiles) {
  struct Case {
    const char* name;
    double south, north, west, east;  // in half-metres and degrees
  };
  const Case cases[] = {
      // Band 0 reaches one half-metre south of the equator (truncation).
      {"000000.gob", -1, 8192, 0, kLonBand},
      {"ffeffe.gob", -8193, -1, -kLonBand, 0},
      {"1da62c.gob", 0x1da000, 0x1da000 + 8192, 0x62c / 2 * kLonBand,
       0x62c / 2 * kLonBand + kLonBand},
      // South of the equator: 0xe34000 is -0x1cc000 half-metres.
      {"e346b8.gob", -0x1cc000 - 1, -0x1cc000 + 8191, 0x6b8 / 2 * kLonBand,
       0x6b8 / 2 * kLonBand + kLonBand},
      // Longitude band 1024 is the first west of 180.
      {"000800.gob", -1, 8192, -180, -180 + kLonBand},
      {"0007fe.gob", -1, 8192, 180 - kLonBand, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto b = tileBounds(c.name);
    ASSERT_TRUE(b);
    EXPECT_DOUBLE_EQ(b->south * kHalfMetresPerDegree, c.south);
    EXPECT_DOUBLE_EQ(b->north * kHalfMetresPerDegree, c.north);
    EXPECT_DOUBLE_EQ(b->west, c.west);
    EXPECT_DOUBLE_EQ(b->east, c.east);
  }
  EXPECT_TRUE(tileBounds("1da62c.gob")->contains(35.0, 139.0));
  EXPECT_TRUE(tileBounds("e346b8.gob")->contains(-33.9, 151.2));
  EXPECT_TRUE(tileBounds("2baffe.gob")->contains(51.5, -0.1));
  EXPECT_TRUE(tileBounds("ffeffe.gob")->contains(-0.0001, -0.0001));
  // 180 degrees east is named like 180 degrees west.
  EXPECT_EQ(AreaFileName(10, 180), AreaFileName(10, -180));
  EXPECT_TRUE(tileBounds(AreaFileName(10, 180))->contains(10, 180));
}

TEST(TileBounds, OnlyNamesThatAPositionGivesAreTiles) {
  EXPECT_EQ(areaNumber("1da62c.gob"), 0x1da62cu);
  EXPECT_EQ(areaNumber("1DA62C.GOB"), 0x1da62cu);
  for (const char* bad : {"1da62d.gob",  // bit 0
                          "1db62c.gob",  // bit 12
                          "1da62c.go", "1da62c.gobx", "1da62cxgob", "1dz62c.gob", "-da62c.gob", "",
                          "harbour.gob", "1da62c.lay"})
    EXPECT_FALSE(areaNumber(bad)) << bad;
}

// --------------------------------------------------------------- the map

class Stacks : public vmap::StackSource {
 public:
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::vector<vmap::Layer>>> all;
  std::vector<std::string> addons() const override { return names; }
  std::vector<std::pair<std::string, std::vector<vmap::Layer>>> stacks() const override {
    return all;
  }
};

TEST(TileMap, StacksBecomeTilesWithTheirOwnersInStackingOrder) {
  Stacks s;
  s.names = {"harbour.gsl", "airfield.gsl"};
  s.all = {{"1e2636.gob", {{"", 3}, {"harbour.gsl", 1}, {"airfield.gsl", 2}}},
           {"1da62c.gob", {{"harbour.gsl", 4}}},
           {"readme.gob", {{"", 0}}},
           {"000000.gob", {}}};
  const vmap::TileMap map = vmap::makeTileMap(s);
  ASSERT_EQ(map.owners.size(), 3u);
  EXPECT_EQ(map.owners[0].name, "");
  EXPECT_EQ(map.owners[0].colour.hex(), vmap::stockColour().hex());
  EXPECT_EQ(map.owners[1].name, "harbour.gsl");
  EXPECT_EQ(map.owners[2].colour.hex(),
            vmap::addonColours({"harbour.gsl", "airfield.gsl"})[1].hex());
  ASSERT_EQ(map.tiles.size(), 2u);  // sorted; the empty stack is no tile
  EXPECT_EQ(map.tiles[0].area, "1da62c.gob");
  EXPECT_FALSE(map.tiles[0].hides());
  EXPECT_EQ(map.tiles[1].top().owner, "airfield.gsl");
  EXPECT_TRUE(map.tiles[1].hides());
  EXPECT_EQ(map.unplaced, std::vector<std::string>{"readme.gob"});
  EXPECT_EQ(map.owner("airfield.gsl"), &map.owners[2]);
  EXPECT_EQ(map.owner("other.gsl"), nullptr);
}

// An add-on's colour comes from its name, whatever else is on the map;
// two names that pick one colour share it out in stacking order.
TEST(TileMap, AnAddonKeepsItsColourFromMapToMap) {
  const auto alone = [](const std::string& name) { return vmap::addonColours({name})[0].hex(); };
  EXPECT_EQ(vmap::addonColours({"airfield.gsl", "harbour.gsl"})[1].hex(), alone("harbour.gsl"));
  EXPECT_EQ(vmap::addonColours({"HARBOUR.GSL"})[0].hex(), alone("harbour.gsl"));
  // harbour.gsl and b.gsl pick the same colour: the later takes the next.
  ASSERT_EQ(alone("b.gsl"), alone("harbour.gsl"));
  const auto hb = vmap::addonColours({"harbour.gsl", "b.gsl"});
  const auto bh = vmap::addonColours({"b.gsl", "harbour.gsl"});
  EXPECT_EQ(hb[0].hex(), alone("harbour.gsl"));
  EXPECT_NE(hb[1].hex(), hb[0].hex());
  EXPECT_EQ(bh[1].hex(), hb[1].hex());
  // More add-ons than the palette holds: all still differ.
  std::vector<std::string> many;
  for (int i = 0; i < 30; ++i) many.push_back("addon" + std::to_string(i) + ".gsl");
  std::set<std::string> seen{vmap::stockColour().hex()};
  for (const vmap::Rgb& c : vmap::addonColours(many)) EXPECT_TRUE(seen.insert(c.hex()).second);
}

TEST(TileMap, ColoursDifferForManyAddons) {
  std::set<std::string> seen{vmap::stockColour().hex()};
  for (std::size_t i = 0; i < 40; ++i)
    EXPECT_TRUE(seen.insert(vmap::addonColour(i).hex()).second) << i;
}

TEST(TileMap, StacksOfFilesPutEachAddonOnTheLayersBeforeIt) {
  vt::TempDir dir;
  auto rec = [](const std::string& name) {
    vt::Bytes b{static_cast<std::uint8_t>(name.size()), 0};
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), 36, 0x11);
    return b;
  };
  vt::Bytes two = rec("a");
  const vt::Bytes one = rec("b");
  two.insert(two.end(), one.begin(), one.end());
  vt::writeFile(dir.file("cfs2.gsl"), vt::buildArchive({{"1da62c.gob", two}, {"1e2636.gob", one}}));
  vt::writeFile(dir.file("harbour.gsl"), vt::buildArchive({{"1e2636.gob", two}}));
  vt::writeFile(dir.file("bad.gsl"), vt::bytesOf("not an archive at all, no"));
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::vector<vmap::Layer>>> stacks;
  ASSERT_TRUE(vmap::stacksOfFiles(dir.file("cfs2.gsl"), {dir.file("harbour.gsl")}, names, stacks));
  EXPECT_EQ(names, std::vector<std::string>{"harbour.gsl"});
  ASSERT_EQ(stacks.size(), 2u);
  EXPECT_EQ(stacks[0].first, "1da62c.gob");
  ASSERT_EQ(stacks[0].second.size(), 1u);
  EXPECT_EQ(stacks[0].second[0].objects, 2u);
  ASSERT_EQ(stacks[1].second.size(), 2u);
  EXPECT_EQ(stacks[1].second[0].owner, "");
  EXPECT_EQ(stacks[1].second[0].objects, 1u);
  EXPECT_EQ(stacks[1].second[1].owner, "harbour.gsl");
  EXPECT_EQ(stacks[1].second[1].objects, 2u);

  const Status s = vmap::stacksOfFiles(dir.file("cfs2.gsl"), {dir.file("bad.gsl")}, names, stacks);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.path, dir.file("bad.gsl"));
}

TEST(Graticule, RoundStepsAndLabels) {
  struct Case {
    vmap::Region region;
    double step;
    std::vector<std::string> lat, lon;
  };
  const std::vector<Case> cases = {
      {{33, 138, 36.5, 141},
       0.5,
       {"33°N", "33.5°N", "34°N", "34.5°N", "35°N", "35.5°N", "36°N", "36.5°N"},
       {"138°E", "138.5°E", "139°E", "139.5°E", "140°E", "140.5°E", "141°E"}},
      {{-90, -180, 90, 180},
       45,
       {"90°S", "45°S", "0°", "45°N", "90°N"},
       {"180°", "135°W", "90°W", "45°W", "0°", "45°E", "90°E", "135°E", "180°"}},
      // Across the date line: east up to 180 degrees, then west.
      {{-17.5, 177, -15.5, 183},
       1,
       {"17°S", "16°S"},
       {"177°E", "178°E", "179°E", "180°", "179°W", "178°W", "177°W"}},
      {{-17.5, -183, -15.5, -177},
       1,
       {"17°S", "16°S"},
       {"177°E", "178°E", "179°E", "180°", "179°W", "178°W", "177°W"}},
      // A view zoomed out past the poles has no latitudes beyond them.
      {{-200, -100, 200, 300}, 90, {"90°S", "0°", "90°N"}, {"90°W", "0°", "90°E", "180°", "90°W"}},
      {{-0.3, -0.3, 0.3, 0.3},
       0.1,
       {"0.3°S", "0.2°S", "0.1°S", "0°", "0.1°N", "0.2°N", "0.3°N"},
       {"0.3°W", "0.2°W", "0.1°W", "0°", "0.1°E", "0.2°E", "0.3°E"}},
      {{10, 20, 10.9, 20.5},
       0.2,
       {"10°N", "10.2°N", "10.4°N", "10.6°N", "10.8°N"},
       {"20°E", "20.2°E", "20.4°E"}},
  };
  // Past 180 degrees the labels go on around the globe.
  EXPECT_EQ(vmap::longitudeLabel(195, 15), "165°W");
  EXPECT_EQ(vmap::longitudeLabel(-200, 10), "160°E");
  EXPECT_EQ(vmap::longitudeLabel(540, 90), "180°");
  EXPECT_EQ(vmap::longitudeLabel(-179.96, 0.1), "180°");
  EXPECT_EQ(vmap::longitudeLabel(-179.9, 0.1), "179.9°W");
  EXPECT_EQ(vmap::longitudeLabel(-180.1, 0.1), "179.9°E");
  for (const Case& c : cases) {
    const vmap::Graticule g = vmap::graticuleFor(c.region);
    EXPECT_EQ(g.step, c.step);
    std::vector<std::string> lat, lon;
    for (double v : g.latitudes) lat.push_back(vmap::latitudeLabel(v, g.step));
    for (double v : g.longitudes) lon.push_back(vmap::longitudeLabel(v, g.step));
    EXPECT_EQ(lat, c.lat);
    EXPECT_EQ(lon, c.lon);
  }
}

TEST(FitRegion, HoldsEveryTileWithAMargin) {
  Stacks s;
  s.all = {{"1da62c.gob", {{"", 1}}}, {"e346b8.gob", {{"", 1}}}};
  const vmap::TileMap map = vmap::makeTileMap(s);
  const vmap::Region r = vmap::fitRegion(map);
  for (const vmap::Tile& t : map.tiles) {
    EXPECT_LT(r.south, t.bounds.south);
    EXPECT_GT(r.north, t.bounds.north);
    EXPECT_LT(r.west, t.bounds.west);
    EXPECT_GT(r.east, t.bounds.east);
  }
  EXPECT_GE(r.south, -90);
  const vmap::Region world = vmap::fitRegion(vmap::makeTileMap(Stacks{}));
  EXPECT_EQ(world.south, -90);
  EXPECT_EQ(world.east, 180);
}

// The shortest stretch of longitude that holds every tile, across 180
// degrees where that is shorter, with the margin all round, its middle in
// (-180, 180].
TEST(FitRegion, TakesTheShortWayRoundTheGlobe) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> positions;  // lat, lon
    std::size_t westmost, eastmost;                    // of the positions
  };
  const std::vector<Case> cases = {
      {"east of 180 only", {{-16.8, 179.9}, {-16.8, 179.6}}, 1, 0},
      {"either side of 180", {{-16.8, 179.9}, {-16.8, -179.9}}, 0, 1},
      {"the Pacific", {{35, 139.5}, {21.3, -157.9}, {-16.8, 179.9}}, 0, 1},
      {"west of 180, far apart", {{10, -179.9}, {10, -20.1}}, 0, 1},
      {"across 0", {{51.5, -0.1}, {51.5, 0.1}}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stacks s;
    double south = 90, north = -90;
    for (const auto& [lat, lon] : c.positions) {
      s.all.push_back({AreaFileName(lat, lon), {{"", 1}}});
      south = std::min(south, tileBounds(AreaFileName(lat, lon))->south);
      north = std::max(north, tileBounds(AreaFileName(lat, lon))->north);
    }
    auto bounds = [&c](std::size_t i) {
      return *tileBounds(AreaFileName(c.positions[i].first, c.positions[i].second));
    };
    const double west = bounds(c.westmost).west;
    double east = bounds(c.eastmost).east;
    if (east <= west) east += 360;
    const double margin = std::max({(north - south) * 0.1, (east - west) * 0.1, 0.25});
    const vmap::TileMap map = vmap::makeTileMap(s);
    const vmap::Region r = vmap::fitRegion(map);
    // The same stretch, maybe a whole turn away.
    const double turn = std::round((r.west - west) / 360) * 360;
    EXPECT_NEAR(r.west, west - margin + turn, 1e-9) << r.west << " " << r.east;
    EXPECT_NEAR(r.east, east + margin + turn, 1e-9) << r.west << " " << r.east;
    EXPECT_GT((r.west + r.east) / 2, -180);
    EXPECT_LE((r.west + r.east) / 2, 180);
    // Every tile shows, once.
    for (const vmap::Tile& t : map.tiles) {
      const vmap::Turns k = vmap::turnsInto(t.bounds.west, t.bounds.east, r);
      EXPECT_EQ(k.first, k.last) << t.area;
    }
  }
  // Tiles all round the globe: the whole of it.
  Stacks round;
  for (int lon = -170; lon < 180; lon += 30) round.all.push_back({AreaFileName(0, lon), {{"", 1}}});
  const vmap::Region world = vmap::fitRegion(vmap::makeTileMap(round));
  EXPECT_EQ(world.west, -180);
  EXPECT_EQ(world.east, 180);
}

TEST(TurnsInto, TheTurnsThatBringLongitudesIntoARegion) {
  struct Case {
    double west, east;
    vmap::Region region;
    int first, last;
  };
  const Case cases[] = {
      {139, 139.2, {30, 130, 40, 145}, 0, 0},
      {139, 139.2, {30, 140, 40, 145}, 0, -1},         // outside
      {-179.8, -179.6, {-20, 179, -15, 181}, 1, 1},    // west of 180, seen past it
      {179.6, 179.8, {-20, -181, -15, -179}, -1, -1},  // east of 180, seen before it
      {179.6, 179.8, {-20, 179, -15, 181}, 0, 0},      // as it is
      {10, 10.2, {-90, -500, 90, 500}, -1, 1},         // a view wider than the globe
      {-180, -179.8, {-90, -180, 90, 180}, 0, 0},      // the edge of the globe: once
      {179.8, 180, {-90, -180, 90, 180}, 0, 0},
  };
  for (const Case& c : cases) {
    const vmap::Turns t = vmap::turnsInto(c.west, c.east, c.region);
    if (c.last < c.first) {
      EXPECT_LT(t.last, t.first) << c.west;
      continue;
    }
    EXPECT_EQ(t.first, c.first) << c.west;
    EXPECT_EQ(t.last, c.last) << c.west;
  }
}

TEST(MapSvg, DrawsEachTileInItsRegionOnceWithItsOwnersColour) {
  Stacks s;
  s.names = {"a&b.gsl"};
  s.all = {{"1da62c.gob", {{"", 1}, {"a&b.gsl", 2}}}, {"e346b8.gob", {{"", 5}}}};
  const vmap::TileMap map = vmap::makeTileMap(s);
  vmap::SvgOptions o;
  o.region = vmap::Region{30, 130, 40, 145};  // only the first tile
  o.note = "no \xff coastlines";
  const std::string svg = vmap::mapSvg(map, o);
  auto count = [&svg](const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = svg.find(part); at != std::string::npos; at = svg.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<title>"), 1u);
  EXPECT_EQ(count("<title>1da62c.gob: stock &lt; a&amp;b.gsl (2 objects)</title>"), 1u);
  EXPECT_EQ(count("fill=\"" + vmap::addonColours({"a&b.gsl"})[0].hex() + "\"><title>"), 1u);
  // The hiding tile's hatch: one group of strokes, one path.
  EXPECT_EQ(count("<g fill=\"none\" stroke=\"#000000\" stroke-opacity=\"0.6\""), 1u);
  EXPECT_EQ(count("<path d=\"M"), 1u);
  EXPECT_EQ(count("no \xef\xbf\xbd coastlines"), 1u);
  EXPECT_EQ(count("1 tile<"), 1u);
  // The same in a comma locale.
  std::string again;
  {
    textfx::CommaLocale german;
    ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is needed (scripts/setup.sh makes it)";
    again = vmap::mapSvg(map, o);
  }
  EXPECT_EQ(again, svg);
}

// Tiles, hatches and coastlines that reach past the frame are cut to it in
// the document itself: renderers that know no clip paths draw the same.
TEST(MapSvg, EverythingOnTheMapIsCutToItsFrame) {
  Stacks s;
  s.names = {"a.gsl"};
  // 1da62e.gob spans 139.04 to 139.22 E: the region ends inside it.
  s.all = {{"1da62c.gob", {{"", 1}}}, {"1da62e.gob", {{"", 1}, {"a.gsl", 2}}}};
  const vmap::TileMap map = vmap::makeTileMap(s);
  const std::vector<vmap::Polyline> coast = {
      {{138.0, 35.0}, {139.1, 35.05}, {141.0, 35.0}},  // leaves the region eastward
      {{150.0, 35.0}, {151.0, 35.0}},                  // wholly outside
  };
  vmap::SvgOptions o;
  o.region = vmap::Region{34.9, 138.8, 35.2, 139.1};
  o.coastlines = &coast;
  const std::string svg = vmap::mapSvg(map, o);
  EXPECT_EQ(svg.find("clip-path"), std::string::npos);
  EXPECT_EQ(svg.find("url(#"), std::string::npos);
  std::smatch frame;
  ASSERT_TRUE(
      std::regex_search(svg, frame,
                        std::regex("<rect x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"([0-9.]+)\" "
                                   "height=\"([0-9.]+)\" fill=\"#eef4fa\"/>")));
  const double left = std::stod(frame[1]), top = std::stod(frame[2]);
  const double right = left + std::stod(frame[3]), bottom = top + std::stod(frame[4]);
  auto inside = [&](double x, double y) {
    return x >= left - 0.01 && x <= right + 0.01 && y >= top - 0.01 && y <= bottom + 0.01;
  };
  // Every tile box.
  const std::regex tile(
      "<rect x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"([0-9.]+)\" height=\"([0-9.]+)\" "
      "fill=\"#[0-9a-f]+\"><title>");
  int tiles = 0;
  double reach = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tile); it != std::sregex_iterator();
       ++it, ++tiles) {
    const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
    EXPECT_TRUE(inside(x, y));
    EXPECT_TRUE(inside(x + std::stod((*it)[3]), y + std::stod((*it)[4])));
    reach = std::max(reach, x + std::stod((*it)[3]));
  }
  EXPECT_EQ(tiles, 2);
  EXPECT_NEAR(reach, right, 0.01);  // the cut tile ends at the frame
  // Every point of every path: the coastline and the hatch.
  const std::regex point("[ML](-?[0-9.]+),(-?[0-9.]+)");
  int points = 0, paths = 0;
  for (std::size_t at = svg.find("<path d=\""); at != std::string::npos;
       at = svg.find("<path d=\"", at + 1), ++paths) {
    const std::string d = svg.substr(at + 9, svg.find('"', at + 9) - at - 9);
    for (auto it = std::sregex_iterator(d.begin(), d.end(), point); it != std::sregex_iterator();
         ++it, ++points)
      EXPECT_TRUE(inside(std::stod((*it)[1]), std::stod((*it)[2]))) << (*it)[0];
  }
  EXPECT_EQ(paths, 2);  // the first coastline and one hatch
  EXPECT_GT(points, 4);
}

}  // namespace
}  // namespace varnel
