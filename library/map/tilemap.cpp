// tilemap.cpp - tile bounds from area names, the stacks of a map, and the
// map drawn as SVG.
#include "varnel/tilemap.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

#include "coordinates.h"
#include "staged_write.h"
#include "varnel/inspect.h"
#include "varnel/ledger.h"

namespace varnel {

namespace {

// Half-metres of the area-name scale per degree of latitude.
constexpr double kHalfMetresPerDegree = 1800 * kMetresPerArcSecondCodes;
// The value of bit 13, the lowest bit of the latitude field.
constexpr std::int32_t kLatBandHalfMetres = 8192;
// Eleven bits of longitude make 2048 bands round the circle.
constexpr double kLonBandDegrees = 360.0 / 2048;

// The value of a hex digit of an area name, in either case.
std::optional<std::uint32_t> hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

// A point on a shared edge lies in both tiles. Only one turn is taken off, and longitudes below
// -180 are not moved.
bool TileBounds::contains(double lat, double lon) const {
  // 180 degrees east is the tile of 180 degrees west.
  const double l = lon >= 180 ? lon - 360 : lon;
  return lat >= south && lat <= north && l >= west && l <= east;
}

std::optional<std::uint32_t> areaNumber(std::string_view areaName) {
  // The length is checked first, so that the indexing here and below stays inside the name.
  if (areaName.size() != 10 || areaName[6] != '.') return std::nullopt;
  // Setting bit 0x20 turns a capital letter into its small one, so "GOB" passes as well.
  for (std::size_t i = 7; i < 10; ++i)
    if ((areaName[i] | 0x20) != "gob"[i - 7]) return std::nullopt;
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    const auto v = hexValue(areaName[i]);
    if (!v) return std::nullopt;
    // Six digits of four bits fill 24 bits, so the number cannot overflow.
    number = number << 4 | *v;
  }
  // The mask is bits 0 and 12, the bit just below each of the two fields.
  if ((number & 0x1001u) != 0) return std::nullopt;
  return number;
}

TileBounds tileBounds(std::uint32_t areaNumber) {
  // The latitude band holds bits 13 to 23 of the truncated half-metres h,
  // a 24-bit two's complement number: bands south of the equator count
  // down from 0xFFE000. Truncation toward zero shifts the southern bands
  // by one half-metre: band 0 holds h from -1 (excluded) to 8192, the band
  // below it -8193 (excluded) to -1.
  const std::uint32_t latBand = areaNumber & 0xFFE000u;
  // Subtracting 2^24 extends the sign: 0xFFE000 becomes -8192.
  const std::int32_t s = (latBand & 0x800000u) != 0 ? static_cast<std::int32_t>(latBand) - 0x1000000
                                                    : static_cast<std::int32_t>(latBand);
  TileBounds b;
  // With s = 0 the band runs from -1 to 8192, and with s = -8192 from -8193 to -1, so neighbouring
  // bands share an edge without a gap.
  b.south = (s <= 0 ? s - 1 : s) / kHalfMetresPerDegree;
  b.north = (s < 0 ? s + kLatBandHalfMetres - 1 : s + kLatBandHalfMetres) / kHalfMetresPerDegree;
  // The longitude band holds bits 21 to 31 of the longitude in 2^32 units
  // to the circle, counted east from 0; from 180 degrees on it is west.
  const std::uint32_t k = (areaNumber >> 1) & 0x7FFu;
  // For 1da62e the field is 791, which gives 139.04296875 degrees east. Field 1024 gives -180, and
  // 2047 gives a tile that ends at 0.
  b.west = k * kLonBandDegrees - (k >= 1024 ? 360 : 0);
  b.east = b.west + kLonBandDegrees;
  return b;
}

std::optional<TileBounds> tileBounds(std::string_view areaName) {
  if (auto n = areaNumber(areaName)) return tileBounds(*n);
  return std::nullopt;
}

namespace tilemap {

namespace {

// Takes a hue in degrees, not negative, with s and v from 0 to 1. c is the spread between the
// strongest and weakest channel, x the middle channel's share of it, and m lifts all three so that
// the strongest reaches v. Hue 0 with 0.65 and 0.85 gives #d94c4c.
Rgb fromHsv(double h, double s, double v) {
  const double c = v * s;
  const double hp = std::fmod(h, 360.0) / 60;
  const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (hp < 1) {
    r = c, g = x;
  } else if (hp < 2) {
    r = x, g = c;
  } else if (hp < 3) {
    g = c, b = x;
  } else if (hp < 4) {
    g = x, b = c;
  } else if (hp < 5) {
    r = x, b = c;
  } else {
    r = c, b = x;
  }
  const double m = v - c;
  auto byte = [m](double u) { return static_cast<std::uint8_t>(std::lround((u + m) * 255)); };
  return {byte(r), byte(g), byte(b)};
}

}  // namespace

std::string Rgb::hex() const {
  // Each byte gives two digits, high half first, so a small value keeps its leading zero: 0x0e
  // gives "0e".
  static const char digits[] = "0123456789abcdef";
  std::string s = "#";
  for (std::uint8_t v : {r, g, b}) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

Rgb stockColour() {
  return {0xb4, 0xb4, 0xb4};
}

Rgb addonColour(std::size_t index) {
  static const Rgb palette[] = {{0x1f, 0x77, 0xb4}, {0xff, 0x7f, 0x0e}, {0x2c, 0xa0, 0x2c},
                                {0xd6, 0x27, 0x28}, {0x94, 0x67, 0xbd}, {0x8c, 0x56, 0x4b},
                                {0xe3, 0x77, 0xc2}, {0xbc, 0xbd, 0x22}, {0x17, 0xbe, 0xcf}};
  // addonColours works with the same count as kPalette; a change to the palette has to be made in
  // both places.
  constexpr std::size_t n = sizeof palette / sizeof palette[0];
  if (index < n) return palette[index];
  // Further add-ons: hues a golden angle apart.
  return fromHsv(static_cast<double>(index - n) * 137.50776405, 0.65, 0.85);
}

// Colours are handed out in order, so adding a name at the end leaves the earlier colours as they
// were. A name given twice gets two different colours.
std::vector<Rgb> addonColours(const std::vector<std::string>& names) {
  constexpr std::size_t kPalette = 9;
  std::vector<Rgb> out;
  std::set<std::size_t> taken;
  for (const std::string& name : names) {
    // FNV-1a of the name in lower case: the same on every platform.
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
      // The cast to unsigned char is needed because tolower is undefined for negative values other
      // than EOF. The multiplication below is meant to wrap at 32 bits.
      hash ^= static_cast<std::uint8_t>(std::tolower(static_cast<unsigned char>(c)));
      hash *= 16777619u;
    }
    // A clash takes the next free colour of the palette, and once all nine
    // are taken the first free one beyond it.
    std::size_t index = hash % kPalette;
    // With 7 and 8 taken, a name that picks 7 goes on to 8 and then round to 0. After nine steps
    // every palette colour has been tried, so a colour still taken means that none is free.
    for (std::size_t tries = 0; taken.count(index) != 0 && tries < kPalette; ++tries)
      index = (index + 1) % kPalette;
    if (taken.count(index) != 0)
      for (index = kPalette; taken.count(index) != 0;) ++index;
    taken.insert(index);
    out.push_back(addonColour(index));
  }
  return out;
}

// Both separators count on every platform. A path that ends in one gives an empty name.
std::string fileNameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The empty name finds the stock content. The pointer leads into owners and holds only while that
// vector is unchanged.
const Owner* TileMap::owner(const std::string& name) const {
  for (const Owner& o : owners)
    if (o.name == name) return &o;
  return nullptr;
}

// The results are cleared first and stacks is filled only at the end, so a failure leaves stacks
// empty, while addonNames holds the add-ons read up to then.
Status stacksOfFiles(const std::string& archive, const std::vector<std::string>& addons,
                     std::vector<std::string>& addonNames,
                     std::vector<std::pair<std::string, std::vector<Layer>>>& stacks) {
  std::map<std::string, std::vector<Layer>> byArea;
  addonNames.clear();
  stacks.clear();
  auto stackFile = [&byArea](const std::string& path, const std::string& owner) {
    std::vector<AreaSummary> areas;
    if (Status s = listAreas(path, areas); !s) return s;
    // Each file adds its layer on top, so the order of the calls below is the stacking order. An
    // area that only an add-on has starts a stack without a stock layer.
    for (const AreaSummary& a : areas) byArea[a.name].push_back({owner, a.objects});
    return Status{};
  };
  if (!archive.empty())
    if (Status s = stackFile(archive, std::string()); !s) return s;
  for (const std::string& path : addons) {
    const std::string name = fileNameOf(path);
    if (Status s = stackFile(path, name); !s) return s;
    addonNames.push_back(name);
  }
  stacks.assign(byArea.begin(), byArea.end());
  return {};
}

// stacks_ is filled in the last step, so a failed load leaves no half-built stacks for
// makeTileMap.
Status ArchiveStacks::load(const std::string& archive, const std::vector<std::string>& addons) {
  addons_.clear();
  stacks_.clear();
  if (archive.empty() || !ledger::Ledger::exists(archive)) {
    return stacksOfFiles(archive, addons, addons_, stacks_);
  }
  std::vector<AreaSummary> areas;
  if (Status s = listAreas(archive, areas); !s) return s;
  std::unique_ptr<ledger::Ledger> book;
  if (Status s = ledger::Ledger::open(archive, ledger::Access::Read, book); !s) return s;
  const ledger::State& state = book->state();
  std::map<std::string, std::vector<Layer>> byArea;
  // The archive's own list leads: an area that the ledger records but the archive lacks gets no
  // stack here.
  for (const AreaSummary& a : areas) {
    std::vector<Layer>& stack = byArea[a.name];
    for (const ledger::Layer& l : state.stackOf(a.name).layers)
      stack.push_back({l.owner, std::nullopt});
    // An area the ledger does not know is the archive's own.
    if (stack.empty()) stack.push_back({std::string(), std::nullopt});
    // The archive holds the top layer: its objects are known.
    stack.back().objects = a.objects;
  }
  // The installed add-ons go in before the files given, which matches the layers: the files'
  // layers are pushed on top of the ledger's.
  for (const ledger::Addon& a : state.addons) addons_.push_back(a.name);
  for (const std::string& path : addons) {
    const std::string name = fileNameOf(path);
    if (state.findAddon(name) != nullptr) continue;  // its layers come from the ledger
    std::vector<AreaSummary> more;
    if (Status s = listAreas(path, more); !s) return s;
    // An area missing from the archive gets a new stack here with this add-on at the bottom.
    for (const AreaSummary& a : more) byArea[a.name].push_back({name, a.objects});
    addons_.push_back(name);
  }
  stacks_.assign(byArea.begin(), byArea.end());
  return {};
}

// Sorts the source's areas into tiles and unplaced names. The owners come from addons() alone, so
// a layer whose owner is not listed there has no legend entry.
TileMap makeTileMap(const StackSource& source) {
  TileMap map;
  map.owners.push_back({std::string(), stockColour()});
  // addons() returns by value; binding it to a const reference keeps the list alive to the end of
  // the function.
  const std::vector<std::string>& names = source.addons();
  const std::vector<Rgb> colours = addonColours(names);
  for (std::size_t i = 0; i < names.size(); ++i) map.owners.push_back({names[i], colours[i]});
  for (auto& [area, stack] : source.stacks()) {
    // Tile::top reads the last layer, so a tile must never have an empty stack.
    if (stack.empty()) continue;
    if (auto bounds = tileBounds(area))
      map.tiles.push_back({area, *bounds, stack});
    else
      map.unplaced.push_back(area);
  }
  // Sorted here, so that the order of the tiles, and with it that of the SVG, does not hang on the
  // source.
  std::sort(map.tiles.begin(), map.tiles.end(),
            [](const Tile& a, const Tile& b) { return a.area < b.area; });
  return map;
}

Region fitRegion(const TileMap& map) {
  if (map.tiles.empty()) return {};
  // The latitudes start inside out, so that the first tile sets both; the longitudes are worked
  // out from the spans below.
  Region r{90, 0, -90, 0};
  std::vector<std::pair<double, double>> spans;  // west, east of each tile
  spans.reserve(map.tiles.size());
  for (const Tile& t : map.tiles) {
    r.south = std::min(r.south, t.bounds.south);
    r.north = std::max(r.north, t.bounds.north);
    spans.emplace_back(t.bounds.west, t.bounds.east);
  }
  // The longitudes are what the widest gap between tiles, round the
  // circle, leaves: the gap from the easternmost tile on to the westernmost
  // one, or one between neighbours, which puts the region across 180.
  std::sort(spans.begin(), spans.end());
  // The farthest east edge so far. With the spans sorted by west edge, a gap opens only where the
  // next one starts beyond it.
  double reach = spans.front().second;
  r.west = spans.front().first;
  double widest = -1;
  for (std::size_t i = 1; i < spans.size(); ++i) {
    // Tiles at about -170 to -169.8 and 170 to 170.2 leave a gap of 339.8 here, so the region runs
    // from 170 to 190.2. The gap round the back, tested after the loop, is only 19.8.
    if (spans[i].first - reach > widest) {
      widest = spans[i].first - reach;
      r.west = spans[i].first;
      r.east = reach + 360;
    }
    reach = std::max(reach, spans[i].second);
  }
  // On a tie the region that does not cross 180 wins. A single tile comes here with widest still
  // -1 and gets its own edges.
  if (spans.front().first + 360 - reach >= widest) {
    r.west = spans.front().first;
    r.east = reach;
  }
  // The same margin on every side, a tenth of the larger extent. One tile would give next to
  // nothing, so 0.25 degree is the least.
  const double margin = std::max({(r.north - r.south) * 0.1, (r.east - r.west) * 0.1, 0.25});
  r.south = std::max(-90.0, r.south - margin);
  r.north = std::min(90.0, r.north + margin);
  r.west -= margin;
  r.east += margin;
  // Tested after the margins: tiles over 300 degrees get 30 more on each side and so become the
  // whole globe.
  if (r.east - r.west >= 360) {
    r.west = -180;
    r.east = 180;
  } else if ((r.west + r.east) / 2 > 180) {
    // Both ends move together, so the width stays: 170 to 192 becomes -190 to -168.
    r.west -= 360;
    r.east -= 360;
  } else if ((r.west + r.east) / 2 <= -180) {
    r.west += 360;
    r.east += 360;
  }
  return r;
}

// Solves east + 360k > region.west for the first turn and west + 360k < region.east for the last.
// A tile from -175 to -174.8 in the region 170 to 190 gives 1 and 1, and is drawn at 185. The
// comparisons are strict, so ranges that only touch do not count.
Turns turnsInto(double west, double east, const Region& region) {
  return {static_cast<int>(std::floor((region.west - east) / 360)) + 1,
          static_cast<int>(std::ceil((region.east - west) / 360)) - 1};
}

Graticule graticuleFor(const Region& region) {
  static const double steps[] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1,
                                 2,    5,    10,   15,  30,  45,   90};
  const double span = std::max(region.north - region.south, region.east - region.west);
  Graticule g;
  g.step = 90;
  for (double s : steps) {
    // The finest step that leaves at most eight intervals: 20 degrees would need ten steps of 2,
    // so 5 is taken. The 90 set above stays when no step fits.
    if (span / s <= 8) {
      g.step = s;
      break;
    }
  }
  // Lines are whole multiples of the step, counted with an integer so that rounding does not build
  // up. The 1e-9 keeps a line that falls on the region's edge.
  auto lines = [&g](double low, double high, std::vector<double>& out) {
    for (long long i = static_cast<long long>(std::ceil(low / g.step - 1e-9));
         i * g.step <= high + 1e-9; ++i)
      out.push_back(static_cast<double>(i) * g.step);
  };
  lines(std::max(region.south, -90.0), std::min(region.north, 90.0), g.latitudes);
  lines(region.west, region.east, g.longitudes);
  return g;
}

namespace {

// A number for the document: fixed, at most `decimals` places, no trailing
// zeros, never "-0"; the same in every locale.
std::string number(double v, int decimals = 2) {
  char buf[64];
  // to_chars writes a point in every locale; a decimal comma would break the coordinates.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  std::string s(buf, res.ptr);
  // Only zeros after a point may go: "100" keeps its own, while "2.50" becomes "2.5" and "3.00"
  // becomes "3".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative value such as -0.001 is rounded to "-0.00" and trimmed to "-0" before it
  // comes here.
  if (s == "-0") s = "0";
  return s;
}

int decimalsFor(double step) {
  if (step >= 1) return 0;
  // Among the steps from 0.1 up to 1, only 0.25 needs two decimals.
  if (step >= 0.1) return step == 0.25 ? 2 : 1;
  return 2;
}

std::string label(double v, double step, char positive, char negative) {
  // Snapping to the step removes the rounding left in v, so that a line at the equator or at
  // Greenwich gives a plain 0 without a letter.
  const double rounded = std::round(v / step) * step;
  std::string s = number(std::fabs(rounded), decimalsFor(step)) + "\u00b0";
  if (s != "0\u00b0") s += rounded > 0 ? positive : negative;
  return s;
}

// Text for XML: markup characters escaped, bytes that are no UTF-8 shown
// as U+FFFD.
std::string xmlText(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        default:
          // Control characters become '?', tabs and line breaks too, as XML 1.0 forbids most of
          // them.
          out += c < 0x20 ? '?' : static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The length the lead byte announces. Continuation bytes and 0xC0 and 0xC1, which cannot begin
    // a character, give 0.
    const std::size_t len = c >= 0xF0 && c < 0xF5   ? 4
                            : c >= 0xE0             ? 3
                            : c >= 0xC2 && c < 0xE0 ? 2
                                                    : 0;
    // Bytes from 0xF5 up were given length 3 above and are turned away here. The size test comes
    // before the loop, which reads the bytes that follow.
    bool ok = len > 0 && i + len <= in.size() && len <= 4 && c < 0xF5;
    for (std::size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      // Only the one bad byte is passed over, so the text after it is kept: byte 0xE9 followed by
      // "t" gives U+FFFD and then "t".
      ++i;
    }
  }
  return out;
}

// A box in pixels of the document.
struct Box {
  double left, top, right, bottom;
  bool empty() const { return right <= left || bottom <= top; }
};

// Boxes that lie apart give one whose sides have crossed over; callers test empty() before they
// draw it.
Box intersection(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// The hatch of a tile that hides a lower layer, as path data: strokes
// rising to the right on lines x + y = k * spacing, so that the hatches of
// neighbouring tiles join up. Drawn as strokes rather than a pattern fill
// so that every SVG renderer shows it.
std::string hatchPath(const Box& b) {
  constexpr double spacing = 7;
  std::string d;
  // Starts at the first line past the top-left corner, where x + y is smallest, and stops before
  // the bottom-right corner.
  for (double k = std::floor((b.left + b.top) / spacing) + 1; k * spacing < b.right + b.bottom;
       ++k) {
    const double c = k * spacing;
    // The part of the line inside the box. For a box from 0 to 14 both ways, c = 7 gives the
    // stroke from (0,7) to (7,0) and c = 21 the one from (7,14) to (14,7).
    const double x1 = std::max(b.left, c - b.bottom), x2 = std::min(b.right, c - b.top);
    // Near a corner the stroke shrinks to a dot and is left out, so a tiny box can give an empty
    // path.
    if (x2 - x1 < 0.05) continue;
    d += "M" + number(x1) + "," + number(c - x1) + "L" + number(x2) + "," + number(c - x2);
  }
  return d;
}

// Cuts a segment to a box (Liang-Barsky); false when none of it is inside.
bool clipSegment(const Box& box, double& x1, double& y1, double& x2, double& y2) {
  // t runs from 0 at the start of the segment to 1 at its end. Each side of the box raises t0
  // where the segment enters and lowers t1 where it leaves; nothing is left once they cross.
  const double dx = x2 - x1, dy = y2 - y1;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - box.left, box.right - x1, y1 - box.top, box.bottom - y1};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this side: outside it the segment is gone, inside it the side sets no limit, and
    // the division by zero is avoided.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // Both ends are computed from the old start, so the new start waits in ax and ay until x2 and y2
  // are done. In a box from 0 to 10, the segment (-10,5) to (10,5) gets t0 = 0.5 and starts at
  // (0,5).
  const double ax = x1 + t0 * dx, ay = y1 + t0 * dy;
  x2 = x1 + t1 * dx, y2 = y1 + t1 * dy;
  x1 = ax, y1 = ay;
  return true;
}

}  // namespace

std::string latitudeLabel(double lat, double step) {
  return label(lat, step, 'N', 'S');
}

std::string longitudeLabel(double lon, double step) {
  // Round the globe: into -180 (excluded) to 180.
  lon = std::fmod(lon, 360.0);
  // 190 becomes -170 and is labelled "170°W".
  if (lon > 180) lon -= 360;
  if (lon <= -180) lon += 360;
  // Tested on the snapped value, so that a longitude a rounding error away from 180 on either side
  // still gets no letter.
  if (std::fabs(std::fabs(std::round(lon / step) * step) - 180) < 1e-9) return "180\u00b0";
  return label(lon, step, 'E', 'W');
}

std::string ownerLabel(const Owner& owner) {
  return owner.name.empty() ? std::string("stock") : owner.name;
}

std::string tileText(const Tile& tile) {
  std::string s = printableName(tile.area) + ":";
  for (const Layer& l : tile.stack) {
    // Compares addresses rather than owners, as the same owner could stand in a stack twice.
    if (&l != &tile.stack.front()) s += " <";
    s += " " + ownerLabel({l.owner, {}});
  }
  if (const auto& n = tile.top().objects)
    s += " (" + std::to_string(*n) + (*n == 1 ? " object)" : " objects)");
  return s;
}

// Lays out the frame first, then writes the elements in painting order, since later SVG elements
// cover earlier ones: background, graticule, coastlines, tiles, hatching, frame, labels and
// legend.
std::string mapSvg(const TileMap& map, const SvgOptions& options) {
  static const std::string kHatchStroke =
      "fill=\"none\" stroke=\"#000000\" stroke-opacity=\"0.6\" stroke-width=\"2\"";
  const Region r = options.region ? *options.region : fitRegion(map);
  const double lonSpan = std::max(r.east - r.west, 1e-6);
  const double latSpan = std::max(r.north - r.south, 1e-6);
  // A degree of longitude is cos(latitude) of a degree of latitude, taken
  // at the middle of the region.
  const double shrink = std::max(std::cos((r.south + r.north) / 2 * 3.141592653589793 / 180), 0.05);
  double width = std::max(options.width, 100);
  double sx = width / lonSpan;
  double sy = sx / shrink;
  // A tall region is held to one and a half times the width asked for, and the frame narrows to
  // keep the proportions: 10 degrees across by 40 down at the equator, at width 1000, becomes 375
  // by 1500.
  if (latSpan * sy > 1.5 * width) {
    sy = 1.5 * width / latSpan;
    sx = sy * shrink;
    width = lonSpan * sx;
  }
  const double height = latSpan * sy;
  const double left = 70, top = 20, bottom = 40, legendWidth = 260;
  const double total = left + width + 20 + legendWidth;
  const double x0 = left, y0 = top;
  // The scale is a straight line that does not go round the globe, so longitudes have to be moved
  // by whole turns before they come here.
  auto xOf = [&](double lon) { return x0 + (lon - r.west) * sx; };
  auto yOf = [&](double lat) { return y0 + (r.north - lat) * sy; };
  auto px = [&](double lon) { return number(xOf(lon)); };
  auto py = [&](double lat) { return number(yOf(lat)); };
  // Everything on the map is cut to its frame here rather than by a clip
  // path, which not every SVG renderer knows.
  const Box frameBox{x0, y0, x0 + width, y0 + height};

  std::string s;
  s.reserve(256 + map.tiles.size() * 160);
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(total, 0) + "\" height=\"" +
       number(top + height + bottom, 0) + "\" viewBox=\"0 0 " + number(total, 0) + " " +
       number(top + height + bottom, 0) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  const std::string frame = "x=\"" + number(x0) + "\" y=\"" + number(y0) + "\" width=\"" +
                            number(width) + "\" height=\"" + number(height) + "\"";
  s += "<rect width=\"" + number(total, 0) + "\" height=\"" + number(top + height + bottom, 0) +
       "\" fill=\"#ffffff\"/>\n";
  s += "<rect " + frame + " fill=\"#eef4fa\"/>\n";

  const Graticule g = graticuleFor(r);
  s += "<g stroke=\"#c8c8c8\" stroke-width=\"0.6\">\n";
  for (double lat : g.latitudes)
    s += "<line x1=\"" + number(x0) + "\" y1=\"" + py(lat) + "\" x2=\"" + number(x0 + width) +
         "\" y2=\"" + py(lat) + "\"/>\n";
  for (double lon : g.longitudes)
    s += "<line x1=\"" + px(lon) + "\" y1=\"" + number(y0) + "\" x2=\"" + px(lon) + "\" y2=\"" +
         number(y0 + height) + "\"/>\n";
  s += "</g>\n";

  if (options.coastlines != nullptr) {
    s += "<g fill=\"none\" stroke=\"#3b5b7b\" stroke-width=\"0.8\">\n";
    for (const Polyline& line : *options.coastlines) {
      if (line.size() < 2) continue;
      // These bounds only choose the turns worth trying; clipSegment decides what is drawn.
      double w = 180, e = -180, so = 90, n = -90;
      for (const Point& p : line) {
        w = std::min(w, p.lon), e = std::max(e, p.lon);
        so = std::min(so, p.lat), n = std::max(n, p.lat);
      }
      if (n < r.south || so > r.north) continue;
      const Turns turns = turnsInto(w, e, r);
      for (int k = turns.first; k <= turns.last; ++k) {
        const double shift = 360.0 * k;
        std::string d;
        bool open = false;  // the last point written ends the line so far
        for (std::size_t i = 1; i < line.size(); ++i) {
          double ax = xOf(line[i - 1].lon + shift), ay = yOf(line[i - 1].lat);
          double bx = xOf(line[i].lon + shift), by = yOf(line[i].lat);
          // clipSegment overwrites the end, so the uncut one is kept to tell whether the line was
          // cut there.
          const double endX = bx, endY = by;
          if (!clipSegment(frameBox, ax, ay, bx, by)) {
            open = false;
            continue;
          }
          if (!open) d += "M" + number(ax) + "," + number(ay);
          d += "L" + number(bx) + "," + number(by);
          // After a cut the next visible segment starts with its own "M", so no false line joins
          // the places where a shore leaves and re-enters the frame. A rounding difference costs
          // only an extra "M".
          open = bx == endX && by == endY;
        }
        if (!d.empty()) s += "<path d=\"" + d + "\"/>\n";
      }
    }
    s += "</g>\n";
  }

  std::map<std::string, std::string> fill;
  for (const Owner& o : map.owners) fill[o.name] = o.colour.hex();
  s += "<g stroke=\"#303030\" stroke-width=\"0.3\">\n";
  // Hatches are collected and written after all the tiles, so that no neighbour's fill covers
  // them.
  std::string hidden;
  std::size_t shown = 0;
  for (const Tile& t : map.tiles) {
    const TileBounds& b = t.bounds;
    if (b.north < r.south || b.south > r.north) continue;
    const Turns turns = turnsInto(b.west, b.east, r);
    // Adds one for a tile in the region, however many turns draw it.
    shown += turns.first <= turns.last;
    for (int k = turns.first; k <= turns.last; ++k) {
      const double west = b.west + 360.0 * k, east = b.east + 360.0 * k;
      const Box box = intersection({xOf(west), yOf(b.north), xOf(east), yOf(b.south)}, frameBox);
      // What is left of a tile can be nothing, as when it only touches the region at its northern
      // or southern edge.
      if (box.empty()) continue;
      const std::string place = "x=\"" + number(box.left) + "\" y=\"" + number(box.top) +
                                "\" width=\"" + number(box.right - box.left) + "\" height=\"" +
                                number(box.bottom - box.top) + "\"";
      // The top layer gives the colour; an owner missing from the legend is painted black.
      // Browsers show the title element as a tooltip.
      auto it = fill.find(t.top().owner);
      s += "<rect " + place + " fill=\"" + (it != fill.end() ? it->second : "#000000") +
           "\"><title>" + xmlText(tileText(t));
      s += "</title></rect>\n";
      if (t.hides())
        if (const std::string d = hatchPath(box); !d.empty()) hidden += "<path d=\"" + d + "\"/>\n";
    }
  }
  s += "</g>\n";
  if (!hidden.empty()) s += "<g " + kHatchStroke + ">\n" + hidden + "</g>\n";
  s += "<rect " + frame + " fill=\"none\" stroke=\"#000000\"/>\n";

  s += "<g fill=\"#000000\">\n";
  for (double lat : g.latitudes)
    s += "<text x=\"" + number(x0 - 6) + "\" y=\"" + number(y0 + (r.north - lat) * sy + 4) +
         "\" text-anchor=\"end\">" + latitudeLabel(lat, g.step) + "</text>\n";
  for (double lon : g.longitudes)
    s += "<text x=\"" + px(lon) + "\" y=\"" + number(y0 + height + 16) +
         "\" text-anchor=\"middle\">" + longitudeLabel(lon, g.step) + "</text>\n";
  s += "</g>\n";

  // The legend: a swatch and a name per owner, the mark of hiding tiles,
  // then the note.
  const double lx = x0 + width + 20;
  // The top of the next legend row; each entry moves it on by 20.
  double ly = y0;
  s += "<g>\n";
  // The text goes into the document as it is, so callers must escape names first, as the owners'
  // loop does with xmlText.
  auto swatch = [&](const std::string& paint, bool hatched, const std::string& text) {
    s += "<rect x=\"" + number(lx) + "\" y=\"" + number(ly) +
         "\" width=\"14\" height=\"14\" stroke=\"#303030\" stroke-width=\"0.5\" fill=\"" + paint +
         "\"/>";
    if (hatched)
      s += "<path " + kHatchStroke + " d=\"" + hatchPath({lx, ly, lx + 14, ly + 14}) + "\"/>";
    s += "<text x=\"" + number(lx + 20) + "\" y=\"" + number(ly + 11) + "\">" + text + "</text>\n";
    ly += 20;
  };
  for (const Owner& o : map.owners) swatch(o.colour.hex(), false, xmlText(ownerLabel(o)));
  swatch("none", true, "hides a lower layer");
  s += "<text x=\"" + number(lx) + "\" y=\"" + number(ly + 11) + "\">" + std::to_string(shown) +
       (shown == 1 ? " tile" : " tiles") + "</text>\n";
  ly += 20;
  if (!map.unplaced.empty()) {
    s += "<text x=\"" + number(lx) + "\" y=\"" + number(ly + 11) + "\">" +
         std::to_string(map.unplaced.size()) + " areas named after no tile</text>\n";
    ly += 20;
  }
  // The last row, so ly is not moved on after it.
  if (!options.note.empty())
    s += "<text x=\"" + number(lx) + "\" y=\"" + number(ly + 11) + "\" fill=\"#606060\">" +
         xmlText(options.note) + "</text>\n";
  s += "</g>\n";
  s += "</svg>\n";
  return s;
}

Status writeMapFile(const std::string& path, const std::string& text) {
  return writeOutputText(path, text);
}

Status writeMapImage(const std::string& path, const std::string& bytes) {
  VirtualFile v;
  // The bytes are copied into a vector of their own, so the content does not depend on the
  // caller's string.
  v.appendBytes(std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
  FileSet none;
  return writeOutput(path, v, none);
}

}  // namespace tilemap
}  // namespace varnel
