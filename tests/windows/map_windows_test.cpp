// map_windows_test.cpp - gsltool.exe map draws coastlines from the coastline
// file beside it, the one the build carries, read by the same code as on
// Linux; a damaged file is named and the map drawn without them. gsltool.exe
// and the build's coastlines.vcl lie beside this program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/map_fixtures.h"
#include "support/test_support.h"
#include "windows/program_run.h"

namespace {

TEST(GsltoolExeMap, DrawsTheCoastFromTheFileBesideIt) {
  vt::TempDir dir, tiles;
  std::filesystem::create_directory(dir.file("temp"));
  std::filesystem::create_directory(dir.file("gsl"));
  vt::writeThreeTiles(tiles);
  for (const std::string name : {"cfs2.gsl", "harbour.gsl"})
    std::filesystem::copy_file(tiles.file(name), dir.file("gsl/" + name));
  const std::string folder = vt::backslashed(dir.file("gsl"));
  const std::string temp = vt::backslashed(dir.file("temp"));

  // Sagami Bay and Tokyo Bay lie around the three tiles near 35N 139E.
  vt::Outcome r =
      vt::runBeside("gsltool.exe", folder, " map cfs2.gsl harbour.gsl --out m.svg", temp);
  ASSERT_EQ(r.status, 0u) << r.out;
  EXPECT_EQ(r.out, "m.svg: 3 tiles, 1 add-on\n");
  const std::string svg = vt::readText(dir.file("gsl/m.svg"));
  EXPECT_GT(vt::shoresDrawn(svg), 0);
  EXPECT_EQ(svg.find("no coastlines"), std::string::npos);

  // The same file cut short, named on the command line.
  const vt::Bytes whole = vt::readFile(vt::besideThisProgram("coastlines.vcl"));
  vt::writeFile(dir.file("gsl/cut.vcl"), vt::Bytes(whole.begin(), whole.begin() + 100));
  r = vt::runBeside("gsltool.exe", folder,
                    " map cfs2.gsl harbour.gsl --coastlines cut.vcl --out m.svg", temp);
  ASSERT_EQ(r.status, 0u) << r.out;
  const std::string why = "cut.vcl is truncated: 100 of " + std::to_string(whole.size()) + " bytes";
  EXPECT_NE(r.out.find("gsltool: note: the map has no coastlines: " + why), std::string::npos)
      << r.out;
  const std::string bare = vt::readText(dir.file("gsl/m.svg"));
  EXPECT_EQ(vt::shoresDrawn(bare), 0);
  EXPECT_NE(bare.find("no coastlines: " + why), std::string::npos);
}

}  // namespace
