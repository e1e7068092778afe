// map_test.cpp - gsltool map run as a program: the SVG of a small fixture
// against a golden document (numbers compared to the pixel), and how it
// refuses what it cannot draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/map_fixtures.h"
#include "support/test_support.h"
#include "varnel/coastlines.h"
#include "varnel/ledger.h"
#include "varnel/tilemap.h"

#if VARNEL_MAP_PNG
#include <QColor>
#include <QImage>
#endif

namespace {

using vt::Bytes;

using Outcome = vt::ProgramRun;

// `gsltool map` run in a folder of its own.
class MapTool : public vt::ProgramFolder {
 public:
  MapTool() : ProgramFolder("gsltool/gsltool", "map") {}
};

// The same with the three tiles of vt::writeThreeTiles in its folder.
class ThreeTilesMap : public MapTool {
 public:
  ThreeTilesMap() { vt::writeThreeTiles(dir()); }
};

namespace lg = varnel::ledger;
namespace vmap = varnel::tilemap;

// Installs add-ons through the ledger, one plan each, in the order given.
// A tile as the SVG draws it: its box, fill and tooltip.
struct DrawnTile {
  double x = 0, y = 0, width = 0, height = 0;
  std::string fill;
  std::string title;
  bool hatched = false;
};

// The tiles of a map document by area name, the legend's owners in order
// with their colours, and which tiles carry a hatch stroke.
struct DrawnMap {
  std::map<std::string, DrawnTile> tiles;
  std::vector<std::pair<std::string, std::string>> legend;  // colour, name
};

std::string unescaped(std::string text) {
  for (const auto& [entity, c] :
       {std::pair<std::string, char>{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}})
    for (std::size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + 1))
      text.replace(at, entity.size(), 1, c);
  return text;
}

DrawnMap parseMap(const std::string& svg) {
  DrawnMap m;
  static const std::regex tile(
      "<rect x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" width=\"([0-9.]+)\" height=\"([0-9.]+)\" "
      "fill=\"(#[0-9a-f]{6})\"><title>(([0-9a-fA-F.gob]+):[^<]*)</title>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tile); it != std::sregex_iterator();
       ++it) {
    const std::smatch& t = *it;
    m.tiles[t[7]] = {std::stod(t[1]), std::stod(t[2]), std::stod(t[3]), std::stod(t[4]), t[5],
                     unescaped(t[6])};
  }
  static const std::regex swatch(
      "width=\"14\" height=\"14\" [^>]* fill=\"(#[0-9a-f]{6})\"/>"
      "<text [^>]*>([^<]*)</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), swatch); it != std::sregex_iterator();
       ++it)
    m.legend.emplace_back((*it)[1], (*it)[2]);
  // A hatch stroke starts inside the tile it marks.
  static const std::regex hatch("<path d=\"M([-0-9.]+),([-0-9.]+)L");
  const std::size_t group = svg.find("<g fill=\"none\" stroke=\"#000000\"");
  const std::size_t end = svg.find("</g>", group);
  if (group != std::string::npos) {
    const std::string part = svg.substr(group, end - group);
    for (auto it = std::sregex_iterator(part.begin(), part.end(), hatch);
         it != std::sregex_iterator(); ++it) {
      const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
      for (auto& [name, t] : m.tiles)
        if (x >= t.x - 0.01 && x <= t.x + t.width + 0.01 && y >= t.y - 0.01 &&
            y <= t.y + t.height + 0.01)
          t.hatched = true;
    }
  }
  return m;
}

// Every number of an attribute rounded to a whole one, so that the last
// digits of the arithmetic do not matter; text is compared as it is.
std::string normalised(const std::string& svg) {
  static const std::regex number("\"(-?[0-9]+\\.[0-9]+)\"");
  std::string out;
  auto it = std::sregex_iterator(svg.begin(), svg.end(), number);
  std::size_t at = 0;
  for (; it != std::sregex_iterator(); ++it) {
    out.append(svg, at, static_cast<std::size_t>(it->position()) - at);
    const long v = std::lround(std::stod((*it)[1].str()));
    out += "\"" + std::to_string(v == 0 ? 0 : v) + "\"";
    at = static_cast<std::size_t>(it->position() + it->length());
  }
  out.append(svg, at, std::string::npos);
  return out;
}

TEST(GsltoolMap, ThreeTilesTwoOwnersOneHiddenMatchTheGoldenDocument) {
  ThreeTilesMap tool;
  const Outcome r = tool("cfs2.gsl harbour.gsl --no-coastlines --out three.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "three.svg: 3 tiles, 1 add-on\n");
  const std::string svg = tool.readText("three.svg");
  const std::string golden = std::string(VARNEL_TEST_SOURCE_DIR) + "/golden/map_three_tiles.svg";
  if (std::getenv("VARNEL_UPDATE_GOLDEN") != nullptr) vt::writeText(golden, svg);
  EXPECT_EQ(normalised(svg), normalised(vt::readText(golden)));
  // Standard output gets the same document.
  const Outcome again = tool("cfs2.gsl harbour.gsl --no-coastlines");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, svg);
}

TEST(GsltoolMap, WithoutCoastlineDataTheMapIsDrawnAndSaysSo) {
  ThreeTilesMap tool;
  const Outcome r = tool("cfs2.gsl --coastlines missing.vcl --out m.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the map has no coastlines: no coastline data at missing.vcl"),
            std::string::npos)
      << r.err;
  const std::string svg = tool.readText("m.svg");
  EXPECT_NE(svg.find("no coastlines: no coastline data at missing.vcl"), std::string::npos);
  EXPECT_NE(svg.find("2 tiles<"), std::string::npos);
}

// Coastline files with `lines` shores through the three tiles near 35N
// 139E, in the bin of 30-40N, 130-140E of ten-degree bins.
std::string shoresNearTheTiles(int lines) {
  vmap::CoastlineSet set;
  set.source = "test shores";
  set.binMinutes = 600;
  set.bins.resize(36 * 18);
  auto step = [](double degrees) { return static_cast<std::uint16_t>(degrees / 10 * 65535); };
  for (int i = 0; i < lines; ++i)
    set.bins[5 * 36 + 13].push_back(
        {1 << 6, {{step(8.0 + 0.1 * i), step(4.5)}, {step(9.9), step(5.3 + 0.1 * i)}}});
  return vmap::encodeCoastlines(set);
}

#if defined(VARNEL_BUILT_COASTLINES)
// The programs of the build find the build's file in its share/varnel/:
// Sagami Bay and Tokyo Bay lie around the three tiles near 35N 139E.
TEST(GsltoolMap, TheBuildsCoastlineFileDrawsTheCoastByTheTiles) {
  ThreeTilesMap tool;
  const Outcome r = tool("cfs2.gsl harbour.gsl --out m.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string svg = tool.readText("m.svg");
  EXPECT_GT(vt::shoresDrawn(svg), 0);
  EXPECT_EQ(svg.find("no coastlines"), std::string::npos);
}
#endif

// gsltool finds the coastline file beside itself first, then in
// share/varnel/ of the tree it lies in; --coastlines names another. A
// damaged file is named and the map drawn without coastlines.
TEST(GsltoolMap, CoastlinesComeFromBesideTheProgramOrItsInstallTree) {
  vt::TempDir tree, work;
  vt::writeThreeTiles(work);
  std::filesystem::create_directories(tree.file("bin"));
  std::filesystem::create_directories(tree.file("share/varnel"));
  std::filesystem::copy_file(vt::builtProgram("gsltool/gsltool"), tree.file("bin/gsltool"));
  auto run = [&](const std::string& args) {
    Outcome r;
    r.status = vt::runCommand("cd '" + work.path() + "' && '" + tree.file("bin/gsltool") +
                                  "' map cfs2.gsl harbour.gsl --out m.svg " + args + " 2>err.txt",
                              r.out);
    r.err = vt::readText(work.file("err.txt"));
    return r;
  };
  const std::string beside = tree.file("bin/coastlines.vcl");
  const std::string installed = tree.file("bin/../share/varnel/coastlines.vcl");

  Outcome r = run("");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "gsltool: note: the map has no coastlines: no coastline data at " + beside +
                       " or " + installed + "\n");
  EXPECT_EQ(vt::shoresDrawn(vt::readText(work.file("m.svg"))), 0);

  vt::writeText(tree.file("share/varnel/coastlines.vcl"), shoresNearTheTiles(1));
  r = run("");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(vt::shoresDrawn(vt::readText(work.file("m.svg"))), 1);

  vt::writeText(beside, shoresNearTheTiles(2));
  r = run("");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(vt::shoresDrawn(vt::readText(work.file("m.svg"))), 2);

  vt::writeText(work.file("three.vcl"), shoresNearTheTiles(3));
  r = run("--coastlines three.vcl");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(vt::shoresDrawn(vt::readText(work.file("m.svg"))), 3);

  std::string damaged = shoresNearTheTiles(2);
  damaged[damaged.size() - 1] ^= 0x10;
  vt::writeText(beside, damaged);
  r = run("");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string why = beside + " is damaged: its checksum does not match its contents";
  EXPECT_EQ(r.err, "gsltool: note: the map has no coastlines: " + why + "\n");
  const std::string svg = vt::readText(work.file("m.svg"));
  EXPECT_EQ(vt::shoresDrawn(svg), 0);
  EXPECT_NE(svg.find("no coastlines: " + why), std::string::npos);
  EXPECT_NE(svg.find("3 tiles<"), std::string::npos);
}

TEST(GsltoolMap, RefusesWhatItCannotDrawAndWritesNothing) {
  ThreeTilesMap tool;
  vt::writeText(tool.file("notes.txt"), "not an archive");
  struct Case {
    std::string args;
    std::string err;
  };
  const Case cases[] = {
#if VARNEL_MAP_PNG
    {"cfs2.gsl missing.gsl --out m.png", "missing.gsl"},
#else
    {"cfs2.gsl --out m.png", "PNG output is not built into this gsltool"},
#endif
    {"cfs2.gsl --out m.txt", "'m.txt' must end in .svg or .png"},
    {"cfs2.gsl --region 36,139,35,140 --out m.svg", "latitudes must rise from S to N"},
    {"cfs2.gsl --region 35,140,36,140 --out m.svg", "W and E apart"},
    {"cfs2.gsl --region 35,139,36,181 --out m.svg", "within -180 to 180"},
    {"cfs2.gsl --region 35,139,36 --out m.svg", "is not S,W,N,E in degrees"},
    {"cfs2.gsl --region 35,139,36,x --out m.svg", "is not S,W,N,E in degrees"},
    {"cfs2.gsl --region -91,139,36,140 --out m.svg", "within -90 to 90"},
    {"cfs2.gsl missing.gsl --out m.svg", "missing.gsl"},
    {"cfs2.gsl notes.txt --out m.svg", "notes.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("gsltool: error:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_FALSE(vt::fileExists(tool.file("m.svg")));
    EXPECT_FALSE(vt::fileExists(tool.file("m.png")));
  }
}

TEST(GsltoolMap, ARegionShowsOnlyItsTiles) {
  ThreeTilesMap tool;
  // The tile 1dc62c.gob lies north of 35.1 degrees.
  const Outcome r = tool("cfs2.gsl harbour.gsl --no-coastlines --region 34.9,138.5,35.05,139.5");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("2 tiles<"), std::string::npos);
  EXPECT_EQ(r.out.find("1dc62c.gob"), std::string::npos);
}

// The longitude labels along the bottom of the map, west to east.
std::vector<std::string> longitudeLabels(const std::string& svg) {
  static const std::regex label(
      "<text x=\"[-0-9.]+\" y=\"[-0-9.]+\" text-anchor=\"middle\">([^<]*)<");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it)
    out.push_back((*it)[1]);
  return out;
}

// Tiles either side of 180 degrees: one view across the date line, the
// tiles beside each other as on the ground, eastern longitudes up to "180°"
// and western ones after it, whether fitted or asked for.
TEST(GsltoolMap, TilesOnBothSidesOfTheDateLineAreOneViewAcrossIt) {
  MapTool tool;
  vt::writeDateLineTiles(tool.dir());
  for (const std::string region : {"", " --region -17,179.5,-16.4,-179.5"}) {
    SCOPED_TRACE(region);
    const Outcome r = tool("cfs2.gsl taveuni.gsl --no-coastlines --out m.svg" + region);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = tool.readText("m.svg");
    const DrawnMap m = parseMap(svg);
    ASSERT_EQ(m.tiles.size(), 6u);
    // West to east in a row, each as wide as the next: a tile is a
    // thousandth of the globe's width, so the whole globe would show them
    // about a pixel wide.
    const char* row[] = {"f1c7fc.gob", "f1c7fe.gob", "f1c800.gob", "f1c802.gob"};
    for (int i = 0; i < 3; ++i) {
      const DrawnTile& a = m.tiles.at(row[i]);
      const DrawnTile& b = m.tiles.at(row[i + 1]);
      EXPECT_NEAR(a.x + a.width, b.x, 0.02) << row[i];
      EXPECT_NEAR(a.width, b.width, 0.02) << row[i];
      EXPECT_GT(a.width, 50) << row[i];
    }
    EXPECT_NEAR(m.tiles.at("f1e800.gob").x, m.tiles.at("f1c800.gob").x, 0.02);
    EXPECT_LT(m.tiles.at("f1e800.gob").y, m.tiles.at("f1c800.gob").y);

    const std::vector<std::string> labels = longitudeLabels(svg);
    const auto at180 = std::find(labels.begin(), labels.end(), "180\u00b0");
    ASSERT_NE(at180, labels.end()) << ::testing::PrintToString(labels);
    EXPECT_GE(at180 - labels.begin(), 2) << ::testing::PrintToString(labels);
    EXPECT_GE(labels.end() - at180, 3) << ::testing::PrintToString(labels);
    for (auto it = labels.begin(); it != labels.end(); ++it) {
      if (it == at180) continue;
      EXPECT_EQ(it->back(), it < at180 ? 'E' : 'W') << ::testing::PrintToString(labels);
    }
  }
}

// Two add-ons installed over one stock tile: the ledger gives every tile
// its owners, the colours follow the install order, and an add-on named on
// the command line that is not installed goes on top.
TEST(GsltoolMap, TheLedgerGivesTheOwnersInInstallOrder) {
  const std::vector<std::vector<std::string>> orders = {{"a.gsl", "b.gsl"}, {"b.gsl", "a.gsl"}};
  for (const auto& order : orders) {
    SCOPED_TRACE(order.front() + " first");
    MapTool tool;
    const vt::TempDir& dir = tool.dir();
    vt::writeOverlappingAddons(dir);
    ASSERT_EQ(vt::installEach(dir.file("cfs2.gsl"), {dir.file(order[0]), dir.file(order[1])}), "");

    // a.gsl is installed: named again, it is drawn once, from the ledger.
    const Outcome r = tool("cfs2.gsl a.gsl c.gsl --no-coastlines --out m.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "m.svg: 4 tiles, 3 add-ons\n");
    const DrawnMap m = parseMap(vt::readText(dir.file("m.svg")));
    const std::string first = order[0], second = order[1];
    const std::vector<vmap::Rgb> colours = vmap::addonColours({first, second, "c.gsl"});
    const std::string firstColour = colours[0].hex();
    const std::string secondColour = colours[1].hex();
    const std::string cColour = colours[2].hex();
    using Legend = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(m.legend, (Legend{{vmap::stockColour().hex(), "stock"},
                                {firstColour, first},
                                {secondColour, second},
                                {cColour, "c.gsl"}}));
    ASSERT_EQ(m.tiles.size(), 4u);
    const auto colourOf = [&](const std::string& owner) {
      return owner == first ? firstColour : secondColour;
    };
    struct Expect {
      const char* area;
      std::string fill, title;
      bool hatched;
    };
    const Expect expected[] = {
        // The last installed lies on top and the archive holds its objects.
        {"1da62e.gob", secondColour,
         "1da62e.gob: stock < " + first + " < " + second +
             (second == "a.gsl" ? " (3 objects)" : " (4 objects)"),
         true},
        {"1dc62c.gob", colourOf("a.gsl"), "1dc62c.gob: a.gsl (1 object)", false},
        {"1dc62e.gob", colourOf("b.gsl"), "1dc62e.gob: b.gsl (5 objects)", false},
        {"1da62c.gob", cColour, "1da62c.gob: stock < c.gsl (6 objects)", true},
    };
    for (const Expect& e : expected) {
      SCOPED_TRACE(e.area);
      ASSERT_EQ(m.tiles.count(e.area), 1u);
      const DrawnTile& t = m.tiles.at(e.area);
      EXPECT_EQ(t.fill, e.fill);
      EXPECT_EQ(t.title, e.title);
      EXPECT_EQ(t.hatched, e.hatched);
    }
  }
}

TEST(GsltoolMap, AnUnreadableLedgerIsAnErrorAndNothingIsWritten) {
  ThreeTilesMap tool;
  ASSERT_EQ(vt::installEach(tool.file("cfs2.gsl"), {tool.file("harbour.gsl")}), "");
  vt::writeText(lg::ledgerFolder(tool.file("cfs2.gsl")) + "/ledger.json", "{ not json");
  const Outcome r = tool("cfs2.gsl --no-coastlines --out m.svg");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("gsltool: error:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ledger"), std::string::npos) << r.err;
  EXPECT_FALSE(vt::fileExists(tool.file("m.svg")));
}

#if VARNEL_MAP_PNG
// The PNG is the SVG drawn at its own size: each tile's middle pixel has
// its owner's colour.
TEST(GsltoolMap, APngIsTheSvgDrawn) {
  ThreeTilesMap tool;
  const Outcome svgRun = tool("cfs2.gsl harbour.gsl --no-coastlines --out m.svg");
  ASSERT_EQ(svgRun.status, 0) << svgRun.err;
  const Outcome r = tool("cfs2.gsl harbour.gsl --no-coastlines --out m.png");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "m.png: 3 tiles, 1 add-on\n");
  const vt::Bytes png = vt::readFile(tool.file("m.png"));
  const vt::Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(vt::Bytes(png.begin(), png.begin() + 8), signature);
  // The header chunk's width and height are the SVG's.
  const std::string svg = tool.readText("m.svg");
  std::smatch size;
  ASSERT_TRUE(std::regex_search(svg, size,
                                std::regex("<svg [^>]*width=\"([0-9]+)\" "
                                           "height=\"([0-9]+)\"")));
  auto be32 = [&png](std::size_t at) {
    return static_cast<unsigned long>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 |
           png[at + 3];
  };
  EXPECT_EQ(be32(16), std::stoul(size[1]));
  EXPECT_EQ(be32(20), std::stoul(size[2]));

  const QImage image(QString::fromStdString(tool.file("m.png")));
  ASSERT_FALSE(image.isNull());
  const DrawnMap m = parseMap(svg);
  const std::pair<const char*, vmap::Rgb> owners[] = {
      {"1da62c.gob", vmap::stockColour()}, {"1dc62c.gob", vmap::addonColours({"harbour.gsl"})[0]}};
  for (const auto& [area, colour] : owners) {
    SCOPED_TRACE(area);
    const DrawnTile& t = m.tiles.at(area);
    const QColor pixel =
        image.pixelColor(static_cast<int>(t.x + t.width / 2), static_cast<int>(t.y + t.height / 2));
    EXPECT_EQ(pixel, QColor(colour.r, colour.g, colour.b)) << pixel.name().toStdString();
  }
  // The hiding tile shows its hatch: darker pixels than its owner's colour.
  const DrawnTile& hiding = m.tiles.at("1da62e.gob");
  const vmap::Rgb blue = vmap::addonColours({"harbour.gsl"})[0];
  int darker = 0;
  for (int dx = 0; dx < 12; ++dx)
    darker += image
                  .pixelColor(static_cast<int>(hiding.x + hiding.width / 2) + dx,
                              static_cast<int>(hiding.y + hiding.height / 2))
                  .lightness() < QColor(blue.r, blue.g, blue.b).lightness();
  EXPECT_GT(darker, 0);
  // A PNG that cannot be written leaves nothing behind.
  const Outcome bad = tool("cfs2.gsl --no-coastlines --out missing/m.png");
  EXPECT_EQ(bad.status, 1);
  EXPECT_FALSE(vt::fileExists(tool.file("missing/m.png")));
}
#endif

}  // namespace
