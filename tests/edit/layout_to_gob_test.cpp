// layout_to_gob_test.cpp - layouts to gob files, merges of gobs and
// layouts, and the insertion of a layout into an archive.
#include "layout_to_gob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "container.h"
#include "coordinates.h"
#include "layout.h"
#include "operation.h"
#include "records.h"
#include "support/reference_editing.h"
#include "support/test_support.h"
#include "text_fixtures.h"
#include "varnel/inspect.h"
#include "varnel/varnel.h"

namespace varnel {
namespace {

using textfx::onDisk;
using textfx::Placed;
using vt::Bytes;
using vt::TempDir;

// Helpers shared by the tests from layout to gob and back. Inputs and outputs live in dir, while
// the files that the library uses in between live in the private work folder, so a test can check
// one without disturbing the other.
class LayoutToGob : public ::testing::Test {
 protected:
  void TearDown() override { platform::clearFaults(); }
  std::string file(const std::string& name) const { return dir.file(name); }
  void writeLayout(const std::string& name, const std::string& text) const {
    vt::writeText(file(name), text);
  }
  TempDir dir;
  // Its checks that no work file is left look at work files of its own,
  // not at those of tests running beside it.
  vt::PrivateWorkFolder work;
};

// The placeholder turns a gob without entries into a readable mismatch instead of an access past
// the end of the vector.
std::string areaNameOf(const Bytes& gob) {
  vt::Parsed p = vt::parse(gob);
  return p.entries.empty() ? std::string("(none)") : p.entries[0].name;
}

// Returns the names in the order of their records, so a comparison also checks order. A failed
// read is reported here and the caller goes on with what was read.
std::vector<std::string> namesIn(const std::string& gobPath) {
  ObjectList objects;
  EXPECT_TRUE(readAreaObjects(gobPath, objects));
  std::vector<std::string> names;
  for (const LayoutObject& o : objects) names.push_back(o.name);
  return names;
}

// ------------------------------------------------------------ naming

struct NamingCase {
  const char* what;
  // Text of the whole layout file, header line included; it may be empty.
  std::string layout;
  const char* lay2GobName;   // after the first object, else the reference point
  const char* lays2GobName;  // after the first layout's reference point
};

// One layout is named after its first object, two layouts after the first one's reference point.
// 10000 m are about 0.09 degree, enough to move the name from 1da62c to 1dc62c, while the 50 m of
// the Sydney case stay within e346b8. An empty file is no error and gives 000000.
TEST_F(LayoutToGob, NamesTheArea) {
  const NamingCase cases[] = {
      {"header only", "V1.0,N35 0.0000,E139 0.0000\n", "1da62c.gob", "1da62c.gob"},
      {"an object 10 km north", "V1.0,N35 0.0000,E139 0.0000\nobj,0.0,10000.0,0.0\n", "1dc62c.gob",
       "1da62c.gob"},
      {"Sydney", "V1.0,S33 54.0000,E151 12.0000\nhut,100.0,-50.0,45.0\n", "e346b8.gob",
       "e346b8.gob"},
      {"an empty file", "", "000000.gob", "000000.gob"},
  };
  // Its position must not influence any name, since only the first layout counts.
  writeLayout("other.lay", "V1.0,N0 30.0000,E0 30.0000\nx,1,2,3\n");
  for (const NamingCase& c : cases) {
    writeLayout("in.lay", c.layout);
    ASSERT_EQ(GSL_Lay2Gob(file("in.lay").c_str(), file("one.gob").c_str()), 1) << c.what;
    EXPECT_EQ(areaNameOf(vt::readFile(file("one.gob"))), c.lay2GobName) << c.what;
    ASSERT_EQ(
        GSL_Lays2Gob(file("in.lay").c_str(), file("other.lay").c_str(), file("two.gob").c_str()), 1)
        << c.what;
    EXPECT_EQ(areaNameOf(vt::readFile(file("two.gob"))), c.lays2GobName) << c.what;
  }
}

TEST_F(LayoutToGob, HeaderWithoutObjectsGivesA64ByteGob) {
  // With no object lines the area has no data, so the gob ends where data would start, at 64.
  writeLayout("in.lay", "V1.0,N35 0.0000,E139 0.0000\n");
  ASSERT_EQ(GSL_Lay2Gob(file("in.lay").c_str(), file("out.gob").c_str()), 1);
  EXPECT_EQ(vt::readFile(file("out.gob")), vt::buildGob("1da62c.gob", {}));
}

// ----------------------------------------------------------- records

TEST_F(LayoutToGob, WritesTheHutUnderTheSydneyHeader) {
  writeLayout("in.lay", "V1.0,S33 54.0000,E151 12.0000\nhut,100.0,-50.0,45.0\n");
  ASSERT_EQ(GSL_Lay2Gob(file("in.lay").c_str(), file("out.gob").c_str()), 1);
  const Bytes gob = vt::readFile(file("out.gob"));
  // A record is 38 bytes plus its name: here 41 bytes, so the offsets after the name hold for a
  // name of three letters only.
  ASSERT_EQ(gob.size(), 64u + 3 + 38);
  const std::uint8_t* r = gob.data() + 64;
  EXPECT_EQ(getU16LE(r), 3u);
  EXPECT_EQ(std::string(r + 2, r + 5), "hut");
  // Two filler bytes stand before each of the latitude, longitude and altitude fields, at 2 + 3 =
  // 5 and then every 8 bytes.
  for (int at : {5, 13, 21}) {
    EXPECT_EQ(r[at], 0xCD) << at;
    EXPECT_EQ(r[at + 1], 0xCD) << at;
  }
  // The codes as written: integer part and the fraction, which a writer
  // stores as the low 16 bits of the signed truncated fraction.
  const auto latInt = static_cast<std::int32_t>(getU32LE(r + 9));
  // Undoes the low 16 bits of a negative fraction. For -1.25 the integer part is -1 and the
  // fraction -16384 is stored as 49152; 49152 - 65536 gives -16384 again, which is -0.25.
  const double latFraction = (getU16LE(r + 7) - (latInt < 0 ? 65536.0 : 0.0)) / 65536;
  // One degree is 3600 * 30.869598 = 111130.55 m, so 50 m south of 33.9 S is 33.9 + 0.00044992
  // degrees south.
  EXPECT_NEAR(latInt + latFraction, -33.90044992 * 3600 * 30.869598, 0.001);  // metres
  const double lonUnits = getU32LE(r + 17) + getU16LE(r + 15) / 65536.0;
  // A full circle is 2^32 units. The half unit belongs to the stored value, and the narrow
  // tolerance would expose its absence.
  EXPECT_NEAR(lonUnits, 151.20108229 * 4294967296.0 / 360 + 0.5, 0.06);
  for (int at = 23; at < 37; ++at) EXPECT_EQ(r[at], 0) << at;  // altitude, pitch, bank
  // 45 / 360 * 2^32 is 2^29.
  EXPECT_EQ(getU32LE(r + 37), 0x20000000u);                    // 45 degrees
}

TEST_F(LayoutToGob, WritesARecordPerObjectLine) {
  writeLayout("in.lay",
              "V1.0,N35 0.0000,E139 0.0000\nhangar,0.0,0.0,90.0\nshed,10.0,-20.0,-45.0\n");
  ASSERT_EQ(GSL_Lay2Gob(file("in.lay").c_str(), file("out.gob").c_str()), 1);
  // An object line gives metres east, then metres north, then the heading. Degrees of longitude
  // per metre are taken at the latitude of the reference point, 35, and not at the object's own.
  EXPECT_EQ(vt::readFile(file("out.gob")),
            textfx::gobOf("1da62c.gob", {{"hangar", 35.0, 139.0, 90.0},
                                         {"shed", 35.0 + -20.0 * DegLatPerMetre(),
                                          139.0 + 10.0 * DegLonPerMetre(35.0), -45.0}}));
}

// The second object's offsets are scaled at latitude -10 and added to its own header's position.
// Using the first header would put it in another part of the world, although the gob still takes
// its name from the first layout.
TEST_F(LayoutToGob, SecondLayoutIsPlacedFromItsOwnReferencePoint) {
  writeLayout("a.lay", "V1.0,N35 0.0000,E139 0.0000\na,0.0,0.0,0.0\n");
  writeLayout("b.lay", "V1.0,S10 0.0000,W20 0.0000\nb,100.0,100.0,10.0\n");
  ASSERT_EQ(GSL_Lays2Gob(file("a.lay").c_str(), file("b.lay").c_str(), file("out.gob").c_str()), 1);
  EXPECT_EQ(vt::readFile(file("out.gob")),
            textfx::gobOf("1da62c.gob", {{"a", 35.0, 139.0, 0.0},
                                         {"b", -10.0 + 100.0 * DegLatPerMetre(),
                                          -20.0 + 100.0 * DegLonPerMetre(-10.0), 10.0}}));
}

// -------------------------------------------------------- object limit

std::string layoutOf(const std::string& prefix, int count) {
  // Numbers the names from 0, so a test can tell which objects survived the limit and in what
  // order.
  std::string text = "V1.0,N35 0.0000,E139 0.0000\n";
  for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + ",1.0,2.0,3.0\n";
  return text;
}

// Objects past the 500th are dropped without an error. The first layout fills 300 places and the
// second gets the remaining 200, b0 to b199.
TEST_F(LayoutToGob, TwoLayoutsOf300ObjectsGive500) {
  writeLayout("a.lay", layoutOf("a", 300));
  writeLayout("b.lay", layoutOf("b", 300));
  ASSERT_EQ(GSL_Lays2Gob(file("a.lay").c_str(), file("b.lay").c_str(), file("out.gob").c_str()), 1);
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) expected.push_back("a" + std::to_string(i));
  for (int i = 0; i < 200; ++i) expected.push_back("b" + std::to_string(i));
  EXPECT_EQ(namesIn(file("out.gob")), expected);

  writeLayout("many.lay", layoutOf("m", 600));
  ASSERT_EQ(GSL_Lay2Gob(file("many.lay").c_str(), file("many.gob").c_str()), 1);
  EXPECT_EQ(namesIn(file("many.gob")).size(), 500u);
}

// ---------------------------------------------------------- failures

TEST_F(LayoutToGob, MissingInputCreatesNoGob) {
  writeLayout("a.lay", "V1.0,N35 0.0000,E139 0.0000\na,1,2,3\n");
  EXPECT_EQ(GSL_Lay2Gob(file("absent.lay").c_str(), file("x.gob").c_str()), 0);
  // Either layout may be the missing one. No output may appear in either case, so both inputs must
  // be read before the gob is put in place.
  EXPECT_EQ(GSL_Lays2Gob(file("a.lay").c_str(), file("absent.lay").c_str(), file("x.gob").c_str()),
            0);
  EXPECT_EQ(GSL_Lays2Gob(file("absent.lay").c_str(), file("a.lay").c_str(), file("x.gob").c_str()),
            0);
  EXPECT_FALSE(vt::fileExists(file("x.gob")));

  // An existing output stays as it was.
  vt::writeText(file("old.gob"), "old");
  EXPECT_EQ(
      GSL_Lays2Gob(file("a.lay").c_str(), file("absent.lay").c_str(), file("old.gob").c_str()), 0);
  EXPECT_EQ(vt::readText(file("old.gob")), "old");
  // Here the input is fine and the output's folder does not exist, which also has to come back as
  // 0.
  EXPECT_EQ(GSL_Lay2Gob(file("a.lay").c_str(), file("no/such/folder.gob").c_str()), 0);
}

// ------------------------------------------------------------ merges

TEST_F(LayoutToGob, MergeGobsWritesItsFirstArgument) {
  const Bytes first = textfx::gobOf("1da62c.gob", {{"hangar", 35.0, 139.0, 90}});
  const Bytes second = textfx::gobOf("1fe630.gob", {{"b", 36.0, 140.0, 270}});
  vt::writeFile(file("first.gob"), first);
  vt::writeFile(file("second.gob"), second);
  std::string out = file("out.gob");
  std::string a = file("first.gob");
  std::string b = file("second.gob");
  // The output comes first, unlike in the layout calls, where it comes last. The parameters are
  // not const, hence the strings with writable data.
  ASSERT_EQ(GSL_Merge_Gobs(out.data(), a.data(), b.data()), 1);
  // Through layout text both positions come back exactly: 35.0 is read as
  // 34.9999999999, written as "N34 60.0000" and read as 35.
  EXPECT_EQ(vt::readFile(out),
            textfx::gobOf("1da62c.gob", {{"hangar", 35.0, 139.0, 90}, {"b", 36.0, 140.0, -90}}));
  EXPECT_EQ(vt::readFile(a), first);
  EXPECT_EQ(vt::readFile(b), second);
  // A merge goes through intermediate files in the work folder, and neither may remain.
  EXPECT_FALSE(vt::fileExists(workFilePath(kWork0)));
  EXPECT_FALSE(vt::fileExists(workFilePath(kWork1)));

  std::string absent = file("absent.gob");
  std::string none = file("none.gob");
  EXPECT_EQ(GSL_Merge_Gobs(none.data(), a.data(), absent.data()), 0);
  EXPECT_EQ(GSL_Merge_Gobs(none.data(), absent.data(), b.data()), 0);
  EXPECT_FALSE(vt::fileExists(none));
}

TEST_F(LayoutToGob, MergeLayoutsOfALayoutWithItselfListsEveryObjectTwice) {
  writeLayout("in.lay",
              "V1.0,N35 0.0000,E139 0.0000\nhangar,10.0,20.0,90.0\nshed,-10.0,-20.0,45.0\n");
  // Both inputs are the same file, so reading one must not change or lock out the other.
  ASSERT_EQ(
      GSL_Merge_Layouts(file("in.lay").c_str(), file("in.lay").c_str(), file("out.lay").c_str()),
      1);
  const std::string text = vt::readText(file("out.lay"));
  const std::string objects = onDisk(
      "hangar,10.0,20.0,90.0\nshed,-10.0,-20.0,45.0\nhangar,10.0,20.0,90.0\nshed,-10.0,-20.0,45."
      "0\n");
  // The sizes are unsigned; with a shorter text the subtraction below would wrap around and substr
  // would throw.
  ASSERT_GE(text.size(), objects.size());
  EXPECT_EQ(text.substr(text.size() - objects.size()), objects);
  // The first line ending must stand right before the objects, so exactly one header line precedes
  // them and the second layout's header is not copied along.
  EXPECT_EQ(text.find(onDisk("\n")), text.size() - objects.size() - onDisk("\n").size());
  EXPECT_FALSE(vt::fileExists(workFilePath(kWork0)));

  EXPECT_EQ(GSL_Merge_Layouts(file("in.lay").c_str(), file("absent.lay").c_str(),
                              file("none.lay").c_str()),
            0);
  EXPECT_FALSE(vt::fileExists(file("none.lay")));
}

// -------------------------------------------------------- round trips

TEST_F(LayoutToGob, Heading270ComesBackAsMinus90) {
  // 270 is written as 270 - 360 = -90. The header changes as well: 35 is read as 34.9999999999,
  // its whole degrees are 34, and the remaining 59.999999994 minutes round to 60.0000.
  writeLayout("in.lay", "V1.0,N35 0.0000,E139 0.0000\nhangar,0.0,0.0,270\n");
  ASSERT_EQ(GSL_Lay2Gob(file("in.lay").c_str(), file("out.gob").c_str()), 1);
  ASSERT_EQ(GSL_Gob2Lay(file("out.gob").c_str(), file("out.lay").c_str()), 1);
  EXPECT_EQ(vt::readText(file("out.lay")),
            onDisk("V1.0,N34 60.0000,E139 0.0000\nhangar,0.0,0.0,-90.0\n"));
}

double angleDistance(double a, double b) {
  return std::fabs(std::remainder(a - b, 360.0));
}

TEST_F(LayoutToGob, GobToLayoutToGobKeepsObjectsWithinTheLayoutsPrecision) {
  struct Cluster {
    double latitude, longitude;
  };
  // One cluster for each combination of north or south with east or west, since the signs of both
  // coordinates take different paths through the codes.
  const Cluster clusters[] = {{35.2, 139.3}, {-33.9, 151.2}, {51.5, -0.1}, {-22.9, -43.2}};
  std::mt19937 rng(7);
  // In degrees: 0.02 is about 2.2 km of latitude.
  std::uniform_real_distribution<double> offset(-0.02, 0.02);
  std::uniform_real_distribution<double> heading(-180.0, 180.0);
  for (const Cluster& c : clusters) {
    std::vector<Placed> placed;
    for (int i = 0; i < 40; ++i) {
      placed.push_back({"o" + std::to_string(i), c.latitude + offset(rng),
                        c.longitude + offset(rng), heading(rng)});
    }
    vt::writeFile(file("a.gob"), textfx::gobOf(AreaFileName(c.latitude, c.longitude), placed));
    ASSERT_EQ(GSL_Gob2Lay(file("a.gob").c_str(), file("a.lay").c_str()), 1);
    ASSERT_EQ(GSL_Lay2Gob(file("a.lay").c_str(), file("b.gob").c_str()), 1);
    // The objects before are read from the first gob and not taken from placed, so the rounding of
    // its own codes is not charged to the round trip.
    ObjectList before, after;
    ASSERT_TRUE(readAreaObjects(file("a.gob"), before));
    ASSERT_TRUE(readAreaObjects(file("b.gob"), after));
    ASSERT_EQ(after.size(), before.size());

    // The reference point is written to 0.00005 minute, offsets to 0.05 m
    // and headings to 0.05 degree. A latitude code is exact to 1/65536 m in
    // the north but reads back up to 1 m off in the south; a longitude code
    // is exact to about one unit of 360/2^32 degree.
    const double referenceError = 0.00005 / 60 + 1e-12;
    const double codeMetres = c.latitude < 0 ? 1.0 : 1.0 / 65536;
    // The sum is about 1.3e-6 degree in the north and about 1.0e-5 in the south, where the whole
    // metre outweighs the rest.
    const double latitudeError = referenceError + (0.05 + codeMetres) * DegLatPerMetre();
    const double longitudeError =
        referenceError + 0.05 * DegLonPerMetre(c.latitude + 0.03) + 2 * kDegreesPerLonUnit;
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].name, before[i].name);
      EXPECT_NEAR(after[i].latitude, before[i].latitude, latitudeError) << i;
      EXPECT_NEAR(after[i].longitude, before[i].longitude, longitudeError) << i;
      EXPECT_LE(angleDistance(after[i].heading, before[i].heading), 0.05 + 1e-6) << i;
      EXPECT_GE(after[i].heading, -180.0);
      // Half open: -180 may be returned, 180 may not.
      EXPECT_LT(after[i].heading, 180.0);
    }
  }
}

// --------------------------------------------------------- insertion

class InsertLayout : public LayoutToGob {
 protected:
  // The literal procedure is handed this folder and needs it to exist. The method work() hides the
  // base's member of the same name; the two are different folders.
  void SetUp() override { std::filesystem::create_directory(work()); }
  std::string work() const { return dir.path() + "/work/"; }

  // What removing the layout's area and inserting its gob, the literal way,
  // makes of `archive`.
  Bytes expectedAfterInsert(const Bytes& archive, const std::string& layoutName) {
    const std::string gob = file("expected.gob");
    const std::string gsl = file("expected.gsl");
    // The gob comes from the library itself, so the comparison covers what happens to the archive
    // and not the records.
    EXPECT_EQ(GSL_Lay2Gob(file(layoutName).c_str(), gob.c_str()), 1);
    std::string area;
    gslFirstAreaName(gob, area);
    vt::writeFile(gsl, archive);
    // The result is ignored on purpose: the archive need not hold the area yet, and then there is
    // nothing to remove.
    ref::remGob(area, gsl, work());
    EXPECT_EQ(ref::addGob(gob, gsl, work()), 1);
    return vt::readFile(gsl);
  }
};

struct InsertCase {
  const char* what;
  std::vector<vt::Area> areas;
  // When true the file ends at the last data byte instead of at a multiple of 32.
  bool trimLastPadding;
};

// The layout's area is 1da62c.gob, which sorts between the two others. In the third case it runs
// from 192 to 237; its removal leaves an end at 160, and the insertion then aligns and shifts that
// to 192 again.
TEST_F(InsertLayout, ReplacesOrAddsTheAreaAsRemoveThenInsertWould) {
  writeLayout("in.lay",
              "V1.0,N35 0.0000,E139 0.0000\nhangar,0.0,0.0,90.0\nshed,10.0,-20.0,-45.0\n");
  const InsertCase cases[] = {
      {"adds the area",
       {{"000000.gob", vt::patternBytes(70, 1)}, {"2baffe.gob", vt::patternBytes(40, 2)}},
       false},
      {"replaces an area in the middle",
       {{"000000.gob", vt::patternBytes(70, 1)},
        {"1da62c.gob", vt::patternBytes(333, 3)},
        {"2baffe.gob", vt::patternBytes(40, 2)}},
       false},
      {"replaces the area that ends the file",
       {{"000000.gob", vt::patternBytes(70, 1)}, {"1da62c.gob", vt::patternBytes(45, 3)}},
       true},
      {"into an archive without areas", {}, false},
  };
  for (const InsertCase& c : cases) {
    const Bytes before = vt::buildArchive(c.areas, c.trimLastPadding);
    const Bytes expected = expectedAfterInsert(before, "in.lay");
    vt::writeFile(file("a.gsl"), before);
    ASSERT_EQ(GSL_Insert_Layout(file("a.gsl").c_str(), file("in.lay").c_str()), 1) << c.what;
    EXPECT_EQ(vt::readFile(file("a.gsl")), expected) << c.what;
    EXPECT_EQ(vt::invariantFault(vt::readFile(file("a.gsl"))), "") << c.what;
    EXPECT_FALSE(vt::fileExists(workFilePath(kWork0))) << c.what;
  }
}

TEST_F(InsertLayout, FailedInsertionLeavesTheArchiveAsItWas) {
  writeLayout("in.lay", "V1.0,N35 0.0000,E139 0.0000\nhangar,0.0,0.0,90.0\n");
  // Two areas of the layout's name: once the first is removed, the second
  // makes the insertion fail.
  const Bytes before = vt::buildArchive({{"1da62c.gob", vt::patternBytes(50, 1)},
                                         {"1da62c.gob", vt::patternBytes(60, 2)},
                                         {"2baffe.gob", vt::patternBytes(40, 3)}});
  vt::writeFile(file("a.gsl"), before);
  // The removal has succeeded by the time the insertion is refused, so the archive stays whole
  // only if both are put in place as one replacement.
  EXPECT_EQ(GSL_Insert_Layout(file("a.gsl").c_str(), file("in.lay").c_str()), 0);
  EXPECT_EQ(vt::readFile(file("a.gsl")), before);

  EXPECT_EQ(GSL_Insert_Layout(file("a.gsl").c_str(), file("absent.lay").c_str()), 0);
  EXPECT_EQ(vt::readFile(file("a.gsl")), before);
  EXPECT_EQ(GSL_Insert_Layout(file("absent.gsl").c_str(), file("in.lay").c_str()), 0);
  // A missing archive is refused and not created.
  EXPECT_FALSE(vt::fileExists(file("absent.gsl")));
}

TEST_F(InsertLayout, AFaultAnywhereLeavesEitherTheOldOrTheNewArchive) {
  using platform::FaultKind;
  writeLayout("in.lay", "V1.0,N35 0.0000,E139 0.0000\nhangar,0.0,0.0,90.0\n");
  const Bytes before = vt::buildArchive({{"000000.gob", vt::patternBytes(70000, 1)},
                                         {"1da62c.gob", vt::patternBytes(333, 2)},
                                         {"2baffe.gob", vt::patternBytes(40, 3)}});
  // Worked out before any fault is armed, because it calls the library too.
  const Bytes after = expectedAfterInsert(before, "in.lay");
  int faults = 0;
  for (FaultKind kind : {FaultKind::Open, FaultKind::Write, FaultKind::Sync, FaultKind::Rename}) {
    for (int n = 1;; ++n) {
      vt::writeFile(file("a.gsl"), before);
      platform::injectFault(kind, n);
      const int result = GSL_Insert_Layout(file("a.gsl").c_str(), file("in.lay").c_str());
      platform::clearFaults();
      // Read once after the faults are cleared. Every outcome must be one of two complete
      // archives; one with the area removed but not yet inserted would match neither.
      const Bytes now = vt::readFile(file("a.gsl"));
      if (result == 1) {
        EXPECT_EQ(now, after) << static_cast<int>(kind) << " " << n;
        break;
      }
      ++faults;
      EXPECT_EQ(now, before) << static_cast<int>(kind) << " " << n;
      ASSERT_LT(n, 50);
    }
  }
  // Makes sure that the loops really produced failures; without it, faults that never fire would
  // let the test pass.
  EXPECT_GE(faults, 6);
}

}  // namespace
}  // namespace varnel
