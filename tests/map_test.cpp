// map_test.cpp - gsltool map run as a program: the SVG of a small fixture
// against a golden document (numbers compared to the pixel), and how it
// refuses what it cannot draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

#include "support/test_support.h"

namespace {

using vt::Bytes;

// Builds the bytes of an area holding count objects. Each record is a length byte, a zero byte,
// the name and 36 filler bytes, so "hut" takes 2 + 3 + 36 = 41 bytes and records(2) gives 82. A
// count of 0 gives an empty area.
Bytes records(int count) {
  Bytes b;
  for (int i = 0; i < count; ++i) {
    const std::string name = "hut";
    b.push_back(static_cast<std::uint8_t>(name.size()));
    b.push_back(0);
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), 36, 0x11);
  }
  return b;
}

struct Outcome {
  int status;
  std::string out, err;
};

// Runs gsltool map in a temporary folder of its own, so the tests can name archives and outputs by
// bare file names. Standard error is caught in a second folder, which keeps the working folder
// free of files the tool did not write.
class MapTool {
 public:
  Outcome operator()(const std::string& args) const {
    Outcome r;
    const std::string errFile = scratch_.file("stderr");
    // The paths are quoted for the shell but args is not: the shell splits it into separate
    // arguments, so a file name with a space would need its own quotes.
    r.status =
        vt::runCommand("cd '" + dir_.path() + "' && '" + vt::builtProgram("gsltool/gsltool") +
                           "' map " + args + " 2>'" + errFile + "'",
                       r.out);
    r.err = vt::readText(errFile);
    return r;
  }
  const vt::TempDir& dir() const { return dir_; }

 private:
  vt::TempDir dir_;
  vt::TempDir scratch_;
};

// Every number of an attribute rounded to a whole one, so that the last
// digits of the arithmetic do not matter; text is compared as it is.
std::string normalised(const std::string& svg) {
  // Matches only a quoted value that is one decimal number: "12.6" becomes "13", while "12", path
  // data and numbers within text stay as they are and must agree exactly.
  static const std::regex number("\"(-?[0-9]+\\.[0-9]+)\"");
  std::string out;
  auto it = std::sregex_iterator(svg.begin(), svg.end(), number);
  std::size_t at = 0;
  for (; it != std::sregex_iterator(); ++it) {
    out.append(svg, at, static_cast<std::size_t>(it->position()) - at);
    const long v = std::lround(std::stod((*it)[1].str()));
    out += "\"" + std::to_string(v == 0 ? 0 : v) + "\"";
    // The match takes in both quotes, which were written back above, so copying resumes after the
    // closing one.
    at = static_cast<std::size_t>(it->position() + it->length());
  }
  out.append(svg, at, std::string::npos);
  return out;
}

// Three tiles near 35N 139E: the stock content holds two, harbour.gsl
// adds one and hides the stock content of another.
void writeFixture(const vt::TempDir& dir) {
  // 1da62e.gob is in both archives. The later one named on the command line lies on top, so
  // harbour.gsl's 3 objects hide the single stock one.
  vt::writeFile(dir.file("cfs2.gsl"),
                vt::buildArchive({{"1da62c.gob", records(2)}, {"1da62e.gob", records(1)}}));
  vt::writeFile(dir.file("harbour.gsl"),
                vt::buildArchive({{"1da62e.gob", records(3)}, {"1dc62c.gob", records(1)}}));
}

TEST(GsltoolMap, ThreeTilesTwoOwnersOneHiddenMatchTheGoldenDocument) {
  MapTool tool;
  writeFixture(tool.dir());
  const Outcome r = tool("cfs2.gsl harbour.gsl --no-coastlines --out three.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "three.svg: 3 tiles, 1 add-on\n");
  const std::string svg = vt::readText(tool.dir().file("three.svg"));
  const std::string golden = std::string(VARNEL_TEST_SOURCE_DIR) + "/golden/map_three_tiles.svg";
  // With the variable set, the golden file is rewritten first and the comparison below then reads
  // back what was just written.
  if (std::getenv("VARNEL_UPDATE_GOLDEN") != nullptr) vt::writeText(golden, svg);
  EXPECT_EQ(normalised(svg), normalised(vt::readText(golden)));
  // Standard output gets the same document.
  const Outcome again = tool("cfs2.gsl harbour.gsl --no-coastlines");
  EXPECT_EQ(again.status, 0);
  // Compared unrounded, since both runs do the same arithmetic. It also shows that the summary
  // line stays out of the document.
  EXPECT_EQ(again.out, svg);
}

TEST(GsltoolMap, WithoutCoastlineDataTheMapIsDrawnAndSaysSo) {
  MapTool tool;
  writeFixture(tool.dir());
  const Outcome r = tool("cfs2.gsl --coastlines missing.nc --out m.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  // Missing coastlines are a warning: the status is 0, and both standard error and the drawing
  // give the reason.
  EXPECT_NE(r.err.find("the map has no coastlines: no coastline data at missing.nc"),
            std::string::npos)
      << r.err;
  const std::string svg = vt::readText(tool.dir().file("m.svg"));
  EXPECT_NE(svg.find("no coastlines: no coastline data at missing.nc"), std::string::npos);
  EXPECT_NE(svg.find("2 tiles<"), std::string::npos);
}

TEST(GsltoolMap, RefusesWhatItCannotDrawAndWritesNothing) {
  MapTool tool;
  writeFixture(tool.dir());
  vt::writeText(tool.dir().file("notes.txt"), "not an archive");
  struct Case {
    std::string args;
    std::string err;
  };
  // Regions read S,W,N,E, so 36,139,35,140 has its south above its north. The expected texts are
  // fragments of the message.
  const Case cases[] = {
      {"cfs2.gsl --out m.png", "PNG output is not built into gsltool; write an .svg file instead"},
      {"cfs2.gsl --out m.txt", "'m.txt' must end in .svg"},
      {"cfs2.gsl --region 36,139,35,140 --out m.svg", "latitudes must rise from S to N"},
      {"cfs2.gsl --region 35,141,36,140 --out m.svg", "longitudes must rise from W to E"},
      {"cfs2.gsl --region 35,139,36 --out m.svg", "is not S,W,N,E in degrees"},
      {"cfs2.gsl --region 35,139,36,x --out m.svg", "is not S,W,N,E in degrees"},
      {"cfs2.gsl --region -91,139,36,140 --out m.svg", "within -90 to 90"},
      {"cfs2.gsl missing.gsl --out m.svg", "missing.gsl"},
      {"cfs2.gsl notes.txt --out m.svg", "notes.txt"},
  };
  // The cases share one folder, so each check also relies on the earlier refusals having left no
  // m.svg.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = tool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("gsltool: error:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_FALSE(vt::fileExists(tool.dir().file("m.svg")));
    EXPECT_FALSE(vt::fileExists(tool.dir().file("m.png")));
  }
}

// 1da62c.gob and 1da62e.gob span about 34.94 to 35.09 N, so a region ending at 35.05 cuts through
// both and still counts them. Without --out the document arrives on standard output.
TEST(GsltoolMap, ARegionShowsOnlyItsTiles) {
  MapTool tool;
  writeFixture(tool.dir());
  // The tile 1dc62c.gob lies north of 35.1 degrees.
  const Outcome r = tool("cfs2.gsl harbour.gsl --no-coastlines --region 34.9,138.5,35.05,139.5");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("2 tiles<"), std::string::npos);
  EXPECT_EQ(r.out.find("1dc62c.gob"), std::string::npos);
}

}  // namespace
