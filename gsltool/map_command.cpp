// map_command.cpp - gsltool map: the tiles of an archive and of add-ons
// drawn on a longitude/latitude grid, as an SVG document or a PNG image.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "map_png.h"
#include "report.h"
#include "subcommands.h"
#include "varnel/coastlines.h"
#include "varnel/tilemap.h"

namespace gsltool {

namespace {

namespace vmap = varnel::tilemap;

bool endsWith(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char a = text[text.size() - tail.size() + i];
    if ((a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) != tail[i]) return false;
  }
  return true;
}

// "S,W,N,E" in degrees.
std::optional<vmap::Region> parseRegion(const std::string& text, std::string& why) {
  double v[4];
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 4; ++i) {
    if (p < end && *p == '+') ++p;
    auto [ptr, ec] = std::from_chars(p, end, v[i]);
    if (ec != std::errc() || !std::isfinite(v[i]) || (i < 3 && (ptr == end || *ptr != ',')) ||
        (i == 3 && ptr != end)) {
      why = "'" + text + "' is not S,W,N,E in degrees";
      return std::nullopt;
    }
    p = ptr + 1;
  }
  vmap::Region r{v[0], v[1], v[2], v[3]};
  if (r.south < -90 || r.north > 90 || r.south >= r.north) {
    why = "'" + text + "': latitudes must rise from S to N within -90 to 90";
    return std::nullopt;
  }
  if (r.west < -180 || r.east > 180 || r.west == r.east) {
    why = "'" + text + "': longitudes must lie within -180 to 180, W and E apart";
    return std::nullopt;
  }
  // W east of E: the region runs east from W across 180 degrees to E.
  if (r.west > r.east) r.east += 360;
  return r;
}

struct Options {
  std::vector<std::string> files;
  std::string out;
  std::string region;
  bool noCoast = false;
  std::string coastFile;  // empty: where the programs carry it
};

int runMap(const Options& o) {
  vmap::SvgOptions svg;
  if (!o.region.empty()) {
    std::string why;
    svg.region = parseRegion(o.region, why);
    if (!svg.region) return failWith(why);
  }
  const bool png = !o.out.empty() && endsWith(o.out, ".png");
  if (png && !canDrawPng())
    return failWith("PNG output is not built into this gsltool; write an .svg file instead");
  if (!o.out.empty() && !png && !endsWith(o.out, ".svg"))
    return failWith(inQuotes(o.out) + " must end in .svg or .png");

  vmap::ArchiveStacks source;
  const std::vector<std::string> addons(o.files.begin() + 1, o.files.end());
  if (const varnel::Status s = source.load(o.files.front(), addons); !s)
    return failWith(varnel::describe(s));
  const vmap::TileMap map = vmap::makeTileMap(source);

  std::vector<vmap::Polyline> coast;
  if (o.noCoast) {
    svg.note = "coastlines not drawn (--no-coastlines)";
  } else {
    const vmap::CoastlineResult c =
        loadCoastlines(svg.region ? *svg.region : vmap::fitRegion(map), o.coastFile);
    if (c.ok) {
      coast = c.lines;
      svg.coastlines = &coast;
    } else {
      svg.note = "no coastlines: " + c.why;
      std::fprintf(stderr, "gsltool: note: the map has no coastlines: %s\n", c.why.c_str());
    }
  }

  const std::string text = vmap::mapSvg(map, svg);
  if (o.out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
  }
  if (png) {
    std::string why;
    const std::string image = pngOfSvg(text, why);
    if (image.empty()) return failWith(why);
    if (varnel::Status s = vmap::writeMapImage(o.out, image); !s)
      return failWith(gsltool::describe(s));
  } else if (varnel::Status s = vmap::writeMapFile(o.out, text); !s) {
    return failWith(gsltool::describe(s));
  }
  std::printf("%s: %s, %s\n", o.out.c_str(), counted(map.tiles.size(), "tile", "tiles").c_str(),
              counted(map.owners.size() - 1, "add-on", "add-ons").c_str());
  return kExitOk;
}

}  // namespace

void setupMap(CLI::App& app, int& status) {
  auto options = std::make_shared<Options>();
  CLI::App* sub = app.add_subcommand(
      "map", "Draw the tiles of an archive and of add-ons on a longitude/latitude grid.");
  sub->footer(
      "When ARCHIVE has a ledger, each of its areas shows the stack the ledger records:\n"
      "the stock content at the bottom, then the installed add-ons in install order,\n"
      "each in a colour of its own. Otherwise ARCHIVE's areas are drawn as stock tiles.\n"
      "Each ADDON that is not installed is stacked on top, in the order given. Hatched\n"
      "tiles hide a lower layer (the stock content or an earlier add-on). The view fits\n"
      "the tiles, across 180 degrees when they lie on both sides of it, unless --region\n"
      "is given; a W greater than E crosses 180 degrees (30,170,40,-170 is 170E to\n"
      "170W). Coastlines (GSHHG shorelines) come from coastlines.vcl beside gsltool or\n"
      "in share/varnel/ of its install tree (/usr/share/varnel/), or from the file\n"
      "--coastlines names. A .png file is the SVG drawn at its own size. Without --out\n"
      "the SVG goes to standard output.");
  sub->add_option("ARCHIVE", options->files, "GSL file, then add-on GSL files")
      ->required()
      ->type_name("");
  sub->add_option("--out", options->out, "the SVG or PNG file to write")
      ->type_name("FILE.svg|FILE.png");
  sub->add_option("--region", options->region, "the part drawn, in degrees")->type_name("S,W,N,E");
  sub->add_flag("--no-coastlines", options->noCoast, "Draw no coastlines");
  sub->add_option("--coastlines", options->coastFile, "the coastline file to draw from")
      ->type_name("FILE.vcl");
  sub->callback([&status, options] { status = runMap(*options); });
}

}  // namespace gsltool
