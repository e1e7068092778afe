// layout_check_test.cpp - the diagnostic reading of layout text: each kind
// of line that the readers skip or read only in part gets one warning at its
// line, a layout they read whole gets none, and the values agree with the
// readers'. Also the count of objects whose altitude, pitch or bank a layout
// loses.
#include "varnel/layout_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coordinates.h"
#include "layout.h"
#include "support/test_support.h"
#include "varnel/inspect.h"

namespace varnel {
namespace {

using vt::Bytes;

// Flattens the warnings into plain pairs, so a single EXPECT_EQ compares their number, order, line
// and text at once.
std::vector<std::pair<std::size_t, std::string>> warningsOf(const LayoutCheck& check) {
  std::vector<std::pair<std::size_t, std::string>> out;
  for (const LayoutWarning& w : check.warnings) out.emplace_back(w.line, w.text);
  return out;
}

// Runs checkLayout on a real file, as it takes a path. The directory is local to this call, so the
// result must not depend on the file afterwards. objectsBefore stands for objects that earlier
// layouts of a list have already taken from the limit of 500.
LayoutCheck checkText(const std::string& text, std::size_t objectsBefore = 0) {
  vt::TempDir dir;
  vt::writeFile(dir.file("a.lay"), vt::bytesOf(text));
  return checkLayout(dir.file("a.lay"), objectsBefore);
}

// Gives lines such as "hut0,1.0,2.0,3.0", well over the 8 characters that an object line needs, so
// that the count alone decides what happens to them.
std::string objectLines(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "hut" + std::to_string(i) + ",1.0,2.0,3.0\n";
  return text;
}

const std::string kHeader = "V1.0,N35 0.0000,E139 0.0000\n";

TEST(CheckLayout, LayoutsTheReadersTakeWholeGetNoWarning) {
  // Several cases sit exactly on a limit: 63 characters is the longest name kept whole, and 500
  // objects just fill the list. Blank lines at the end bring no warning because no further object
  // line follows them.
  const std::string cases[] = {
      kHeader,
      kHeader + "hangar,-6.7,-8.3,90.0\ntower,-46.7,16.7,0.0\n",
      // CR LF line ends, a last line without a line end, blank lines at the end.
      "V1.0,S33 54.0000,W151 12.0000\r\nhangar,1e2,-5.,+90\r\ntower,0,0,0",
      kHeader + "hut,1.0,2.0,3.0\n\n\n",
      // Rounding writes minutes just under 60 as 60.0000.
      "V1.0,N35 60.0000,E139 0.0000\nhut,0.0,0.0,0.0\n",
      kHeader + std::string(63, 'n') + ",0.0,0.0,0.0\n",
      kHeader + objectLines(500),
  };
  for (const std::string& text : cases) {
    // The trace is cut because the case with 500 objects would otherwise fill the output.
    SCOPED_TRACE(text.substr(0, 80));
    const LayoutCheck check = checkText(text);
    EXPECT_TRUE(check.readable);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(check.warnings.empty()) << check.warnings.front().text;
  }
}

TEST(CheckLayout, EachLineThatIsReadInPartOrSkippedIsNamed) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::size_t, std::string>> warnings;
  } cases[] = {
      {kHeader + "hangar,abc,0.0,90.0\n", {{2, "east offset 'abc' is not a number; read as 0"}}},
      {kHeader + "hangar,1.5.5,0.0,90.0\n",
       {{2, "east offset '1.5.5' is not a number; read as 1.5"}}},
      {kHeader + "hangar,1.0,,90.0\n", {{2, "north offset is empty; read as 0"}}},
      {kHeader + "hangar,1.0,2.0\n", {{2, "too few fields: no heading; read as 0"}}},
      {kHeader + "hangar,1.0\n", {{2, "too few fields: no north offset, heading; read as 0"}}},
      {kHeader + "hangar,1.0,2.0,3.0,4.0\n", {{2, "text after the heading is ignored"}}},
      {kHeader + "hangar,1e999,2.0,3.0\n", {{2, "east offset '1e999' is too large to read"}}},
      {"V1.0,N3O 0.0000,E139 0.0000\n", {{1, "latitude degrees '3O' is not a number; read as 3"}}},
      {"V1.0,N95 0.0000,E139 0.0000\n", {{1, "the latitude 95 lies past 90 degrees"}}},
      {"V1.0,s35 0.0000,E139 0.0000\n",
       {{1, "latitude 's35': the hemisphere letter 's' is not N or S; read as N"}}},
      {"V1.0,N35 0.0000,X139 0.0000\n",
       {{1, "longitude 'X139': the hemisphere letter 'X' is not E or W; read as E"}}},
      {"V1.0,N35 60.5,E139 0.0000\n", {{1, "latitude minutes '60.5' are 60 or more"}}},
      {"V1.0,N35 -5,E139 0.0000\n",
       {{1, "latitude minutes are negative; the hemisphere letter gives the sign"}}},
      {"V1.0,N35 0.0000\n", {{1, "the header has 3 of its 5 fields; what is missing reads as 0"}}},
      // A space after a comma shifts every field.
      {"V1.0, N35 0.0000,E139 0.0000\n",
       {{1, "latitude letter and degrees are empty; read as 0"},
        {1, "latitude minutes 'N35' is not a number; read as 0"},
        {1, "longitude '0.0000': the hemisphere letter '0' is not E or W; read as E"},
        {1, "longitude minutes 'E139' is not a number; read as 0"},
        {1, "text after the longitude minutes is ignored"}}},
      {kHeader + "a,1.0,1.0,1.0\n,1.0,1.0,1.0\nb,2.0,2.0,2.0\nc,3.0,3.0,3.0\n",
       {{3,
         "the object has no name; a gob area ends there, so this object and the 2 after it "
         "are lost"}}},
      {kHeader + "a,1.0,1.0,1.0\n\nb,2.0,2.0,2.0\n\nc,3.0,3.0,3.0\n",
       {{3,
         "a line shorter than 8 characters ends the objects; the 2 lines after it are not "
         "read"}}},
      {kHeader + "a,1,2\n", {{2, "the line is shorter than 8 characters and is not read"}}},
      {kHeader + std::string(64, 'n') + ",0.0,0.0,0.0\n",
       {{2, "the name is cut to 63 characters"}}},
      {kHeader + objectLines(503),
       {{502, "past the limit of 500 objects: this line and the 2 after it are not read"}}},
      // The rest of a long line, "1111111111,2.0,3.0", is an object line of its own.
      {kHeader + "hut," + std::string(260, '1') + ",2.0,3.0\n",
       {{2, "the line is longer than 253 characters; the rest is read as a line of its own"},
        {2, "too few fields: no north offset, heading; read as 0"},
        {2, "too few fields: no heading; read as 0"}}},
      {"", {{0, "the file is empty: no reference point and no objects"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    // The whole list is compared, so an extra warning fails the case just as a missing one does.
    EXPECT_EQ(warningsOf(checkText(c.text)), c.warnings);
  }
}

TEST(CheckLayout, ValuesAreThoseOfTheReaders) {
  const LayoutCheck check = checkText("V1.0,S33 54.0000,E151 12.0000\nhut,100.0,-50.0,0.0\n");
  ASSERT_TRUE(check.readable);
  // 33 degrees and 54 minutes make 33 + 54/60 = 33.9, negative for S. Likewise 151 + 12/60 =
  // 151.2.
  EXPECT_DOUBLE_EQ(check.latitude, -33.9);
  EXPECT_DOUBLE_EQ(check.longitude, 151.2);
  EXPECT_EQ(check.objects, 1u);
  EXPECT_EQ(check.referenceArea, AreaFileName(-33.9, 151.2));
  // The hut lies 50 m south and 100 m east of the reference point, and areaName must follow the
  // hut's position while referenceArea stays with the header.
  EXPECT_EQ(check.areaName, AreaFileName(-33.90044992, 151.20108229));
  // Without objects the area is that of the reference point.
  EXPECT_EQ(checkText("V1.0,N35 0.0000,E139 0.0000\n").areaName, "1da62c.gob");
  // A typo in the degrees moves the area as far as the readers move it.
  EXPECT_EQ(checkText("V1.0,N3O 0.0000,E139 0.0000\n").referenceArea, AreaFileName(3, 139));
}

// The limit of 500 holds for the objects of a whole list of layouts, so what fits in this file
// depends on objectsBefore.
TEST(CheckLayout, TheSecondLayoutOfAListMeetsTheLimitSooner) {
  const std::string text = kHeader + objectLines(10);
  EXPECT_TRUE(checkText(text, 490).warnings.empty());
  const LayoutCheck check = checkText(text, 495);
  // Counts what this layout adds, without the 495 objects before it.
  EXPECT_EQ(check.objects, 5u);
  EXPECT_EQ(warningsOf(check),
            (std::vector<std::pair<std::size_t, std::string>>{
                {7, "past the limit of 500 objects: this line and the 4 after it are not read"}}));
}

TEST(CheckLayout, AFileThatCannotBeReadIsNotReadable) {
  vt::TempDir dir;
  EXPECT_FALSE(checkLayout(dir.file("missing.lay")).readable);
  // A directory exists but holds no text to read, so it must end like a missing file and not like
  // an empty layout.
  EXPECT_FALSE(checkLayout(dir.path()).readable);
}

// A record with its three positions and three angles given.
Bytes record(const std::string& name, std::uint8_t altitude, std::uint8_t pitch, std::uint8_t bank,
             std::uint8_t heading) {
  // The name length goes into the first byte, so a test name must stay below 256 characters. Two
  // zero bytes here would end the area.
  Bytes b{static_cast<std::uint8_t>(name.size()), 0};
  b.insert(b.end(), name.begin(), name.end());
  // The first two positions get nonzero filler. A reader that took one of them for the altitude
  // would count the flat records too.
  for (int position = 0; position < 2; ++position) {
    b.insert(b.end(), {0xCD, 0xCD});
    b.insert(b.end(), 6, 0x22);
  }
  // Altitude, pitch, bank and heading follow in this order, each zero except for its last byte, so
  // a nonzero argument changes exactly one value.
  b.insert(b.end(), {0xCD, 0xCD, 0, 0, 0, 0, 0, altitude});
  b.insert(b.end(), {0, 0, 0, pitch});
  b.insert(b.end(), {0, 0, 0, bank});
  b.insert(b.end(), {0, 0, 0, heading});
  return b;
}

Bytes concat(std::vector<Bytes> parts) {
  Bytes b;
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

TEST(ObjectsWithAltitudeOrTilt, CountsWhatTheReadersRead) {
  vt::TempDir dir;
  // "flat" has a heading but no altitude or tilt and must not count. "high", "nose" and "wing"
  // have one nonzero value each, which makes 3.
  const Bytes tilted = concat({record("flat", 0, 0, 0, 9), record("high", 5, 0, 0, 0),
                               record("nose", 0, 5, 0, 0), record("wing", 0, 0, 5, 0),
                               // A zero name length ends the area: not counted.
                               Bytes{0, 0}, record("after", 5, 5, 5, 0)});
  const Bytes flat = concat({record("a", 0, 0, 0, 1), record("b", 0, 0, 0, 2)});
  // The flat area comes first, so an empty area name that picked the second one would give 3
  // instead of 0.
  vt::writeFile(dir.file("a.gsl"),
                vt::buildArchive({{"00a0b0.gob", flat}, {"00a0b1.gob", tilted}}));
  vt::writeFile(dir.file("t.gob"), vt::buildGob("00a0b1.gob", tilted));
  vt::writeFile(dir.file("empty.gsl"), vt::buildArchive({}));
  vt::writeFile(dir.file("text.gsl"), vt::bytesOf("not an archive at all, just some text\n"));
  EXPECT_EQ(objectsWithAltitudeOrTilt(dir.file("a.gsl"), "00a0b1.gob"), 3u);
  EXPECT_EQ(objectsWithAltitudeOrTilt(dir.file("a.gsl"), "00a0b0.gob"), 0u);
  EXPECT_EQ(objectsWithAltitudeOrTilt(dir.file("t.gob"), ""), 3u);
  EXPECT_EQ(objectsWithAltitudeOrTilt(dir.file("a.gsl"), ""), 0u);  // the first area
  EXPECT_EQ(objectsWithAltitudeOrTilt(dir.file("empty.gsl"), ""), 0u);
  // An area that is not found, a missing file and a file that is no archive give no value at all.
  // Zero is kept for input that was read and holds nothing to lose, such as the empty archive
  // above.
  EXPECT_EQ(objectsWithAltitudeOrTilt(dir.file("a.gsl"), "00a0b9.gob"), std::nullopt);
  EXPECT_EQ(objectsWithAltitudeOrTilt(dir.file("missing.gsl"), ""), std::nullopt);
  EXPECT_EQ(objectsWithAltitudeOrTilt(dir.file("text.gsl"), ""), std::nullopt);
}

}  // namespace
}  // namespace varnel
