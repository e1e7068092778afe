// layout_test.cpp - layout text: number formatting and parsing, fields,
// header and object lines, gob to layout and layout extraction.
#include "layout.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "container.h"
#include "coordinates.h"
#include "operation.h"
#include "records.h"
#include "support/test_support.h"
#include "text_fixtures.h"
#include "varnel/varnel.h"

namespace varnel {
namespace {

using textfx::object;
using textfx::onDisk;
using textfx::Placed;
using vt::TempDir;

// ------------------------------------------------------ number formatting

std::string cFormat(const char* format, double value) {
  // The longest value in these tests, 1e300 with six decimals, takes 308 characters, so it fits.
  // snprintf follows the current locale, which makes this both the reference for fixedText in the
  // C locale and the proof in the locale test that commas are really written.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

TEST(FixedText, MatchesPrintfInTheCLocale) {
  // The decimal separator of printf depends on the locale, so the reference text is only
  // comparable after this call.
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  // The values cover signed zero, negatives that round to zero, ties, carries into the next whole
  // number, and both ends of the range of double, where 5e-324 is the smallest positive value.
  const double values[] = {0.0,
                           -0.0,
                           0.05,
                           0.15,
                           0.25,
                           -0.25,
                           -0.04,
                           0.03,
                           2.5,
                           3.5,
                           59.99995,
                           59.99996,
                           1.00005,
                           -91.15,
                           91.25,
                           123456.55,
                           1e22,
                           -1e-9,
                           0.125,
                           0.375,
                           6.0000000000000853,
                           53.99999999999989,
                           1e300,
                           5e-324,
                           -179.99999996,
                           4.4999999999999991};
  for (double v : values) {
    EXPECT_EQ(fixedText(v, 1), cFormat("%0.1f", v)) << v;
    EXPECT_EQ(fixedText(v, 4), cFormat("%0.4f", v)) << v;
    // A plain "%f" means six decimals.
    EXPECT_EQ(fixedText(v, 6), cFormat("%f", v)) << v;
  }
  // Infinity has no digits to round, so the number of decimals makes no difference to its text.
  EXPECT_EQ(fixedText(std::numeric_limits<double>::infinity(), 4), "inf");
  EXPECT_EQ(fixedText(-std::numeric_limits<double>::infinity(), 1), "-inf");
}

TEST(FixedText, RoundsHalfToEvenOnTheBinaryValue) {
  // 0.25 and 2.5 are exact binary halves; 0.15 lies below its decimal text.
  EXPECT_EQ(fixedText(0.25, 1), "0.2");
  // The double nearest to 0.35 is slightly smaller than 0.35, so this is not a tie and rounds
  // down.
  EXPECT_EQ(fixedText(0.35, 1), "0.3");
  EXPECT_EQ(fixedText(2.5, 0), "2");
  // The sign is kept although all digits round to zero, as printf does.
  EXPECT_EQ(fixedText(-0.04, 1), "-0.0");
  // Minutes can therefore come out as 60.0000 without a carry into the degrees. The header reader
  // has to accept that and takes it as one full degree.
  EXPECT_EQ(fixedText(59.99996, 4), "60.0000");
}

TEST(DecimalText, WritesIntsAsPercentD) {
  EXPECT_EQ(decimalText(0), "0");
  // The smallest int is written as a difference because 2147483648 does not fit an int. Its
  // magnitude does not fit either, so negating it first would overflow.
  EXPECT_EQ(decimalText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(decimalText(9156), "9156");
}

// ------------------------------------------------------------ numbers

struct NumberCase {
  const char* text;
  double value;
};

TEST(LayoutNumber, FollowsTheDecimalGrammar) {
  const double inf = std::numeric_limits<double>::infinity();
  // Leading white space and one sign are taken, then digits with an optional point. An exponent
  // counts only if digits follow it, so "1e+" reads as 1. Text after the number is ignored, and
  // without any digit the result is 0. Unlike strtod, the grammar has no hexadecimal, "inf" or
  // "nan". Too large a number gives infinity, but "0.000e99999" stays 0 because its digits are all
  // zero.
  const NumberCase cases[] = {
      {"12.5", 12.5},    {"  \t7", 7},       {"+3", 3},       {"-4.25e2", -425},  {"1E2", 100},
      {"1.5e-1x", 0.15}, {".5", 0.5},        {"5.", 5},       {"00012", 12},      {"3.7abc", 3.7},
      {"1e", 1},         {"1e+", 1},         {"2e-", 2},      {"-0.0300", -0.03}, {"91.2", 91.2},
      {"", 0},           {".", 0},           {"-", 0},        {"+", 0},           {"--5", 0},
      {"+-5", 0},        {"abc", 0},         {"e5", 0},       {"0x1A", 0},        {"inf", 0},
      {"-inf", 0},       {"nan", 0},         {"infinity", 0}, {"1e400", inf},     {"-1e400", -inf},
      {"1e-400", 0},     {"0.000e99999", 0}, {"1..5", 1},     {"1.2.3", 1.2},     {"7\v", 7},
      {"\f-8", -8},
  };
  for (const NumberCase& c : cases) {
    // Zero and minus zero compare equal here, so the sign of a zero result is not checked.
    EXPECT_EQ(layoutNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(LayoutNumber, ConvertsDigitsExactlyLikeTheCLibrary) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  // These need correct rounding: more digits than a double holds, a value just above half of the
  // smallest double, which must round up to it, and the largest finite double.
  for (const char* text : {"0.1", "33.9", "151.20108229", "123456789012345678901234567890",
                           "2.4703282292062328e-324", "1.7976931348623157e308", "0.0600"}) {
    EXPECT_EQ(layoutNumber(text), std::strtod(text, nullptr)) << text;
  }
}

// ------------------------------------------------------------- fields

struct FieldCase {
  const char* line;
  int k;
  const char* field;
};

TEST(LayoutField, SplitsAtEveryCommaAndSpace) {
  // Fields count from 0. A field past the end reads as empty, just like one between two commas, so
  // the caller cannot tell them apart. After a CR the rest of that field is dropped: in "a\rb,c"
  // the b belongs to no field, and c is still field 1.
  const FieldCase cases[] = {
      {"V1.0,N35 0.0300,E139 0.0600\n", 0, "V1.0"},
      {"V1.0,N35 0.0300,E139 0.0600\n", 1, "N35"},
      {"V1.0,N35 0.0300,E139 0.0600\n", 2, "0.0300"},
      {"V1.0,N35 0.0300,E139 0.0600\n", 3, "E139"},
      {"V1.0,N35 0.0300,E139 0.0600\n", 4, "0.0600"},
      {"V1.0,N35 0.0300,E139 0.0600\n", 5, ""},
      {"V1.0, N35 0.0300,E139 0.0600", 1, ""},  // comma and space: an empty field
      {"V1.0, N35 0.0300,E139 0.0600", 2, "N35"},
      {"a,b\r\n", 1, "b"},
      {"a\rb,c", 0, "a"},  // CR ends a field but does not separate
      {"a\rb,c", 1, "c"},
      {"abc", 1, ""},
      {",x", 0, ""},
      {",x", 1, "x"},
      {"a,,b", 1, ""},
      {"a,,b", 2, "b"},
      {"hut,100.0,-50.0,45.0,extra", 3, "45.0"},
      {"", 0, ""},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(layoutField(c.line, c.k), c.field) << '"' << c.line << "\" field " << c.k;
  }
}

// ------------------------------------------------------------- header

struct HeaderCase {
  const char* line;
  double latitude;
  double longitude;
};

TEST(ReadLayoutHeader, TakesLettersDegreesAndMinutes) {
  // The sign covers the sum, so S33 with 54 minutes is -(33 + 0.9) = -33.9 and not -32.1. Only a
  // capital S or W makes it negative. Neither degrees nor minutes are limited: "E0 90" gives 1.5.
  // Missing fields count as 0.
  const HeaderCase cases[] = {
      {"V1.0,S33 54.0000,E151 12.0000\n", -(33 + 54.0 / 60), 151 + 12.0 / 60},
      {"V1.0,N35 0.0300,E139 0.0600\r\n", 35 + 0.03 / 60, 139 + 0.06 / 60},
      {"V1.0,S33 54.0000,W157 48.0000", -(33 + 54.0 / 60), -(157 + 48.0 / 60)},
      {"V1.0,s33 54.0000,w151 12.0000", 33 + 54.0 / 60, 151 + 12.0 / 60},  // lowercase: N, E
      {"V1.0,N35 60.0000,E139 0.0000", 36, 139},                           // 60 minutes
      {"V1.0,X35 30.0000,Q1 30", 35.5, 1.5},      // any other letter counts as N or E
      {"V1.0,N35.5 30.0000,E0 90", 36, 1.5},      // fractional degrees, 90 minutes
      {"V1.0, N35 0.0300,E139 0.0600", 0, 0.03},  // a space after the comma
      {"V1.0,N35", 35, 0},
      {"", 0, 0},
  };
  for (const HeaderCase& c : cases) {
    ReferencePoint p = readLayoutHeader(c.line);
    EXPECT_DOUBLE_EQ(p.latitude, c.latitude) << c.line;
    EXPECT_DOUBLE_EQ(p.longitude, c.longitude) << c.line;
  }
}

TEST(ReadLayoutHeader, SpaceAfterCommaShiftsTheFields) {
  // Field 1 is empty (0 degrees), the minutes field holds "N35" (0), the
  // longitude letter is '0' and its degrees ".0300".
  ReferencePoint p = readLayoutHeader("V1.0, N35 0.0300,E139 0.0600");
  EXPECT_EQ(p.latitude, 0.0);
  // The longitude minutes are taken from "E139", which reads as 0, so exactly 0.03 degrees remain.
  EXPECT_EQ(p.longitude, 0.03);
}

// ------------------------------------------------------- object lines

struct LayoutRead {
  // Holds copies of all that a read gives, since the file is only there while readText runs.
  bool ok = false;
  ReferencePoint reference;
  ObjectList objects;
};

// Reads a layout from text through a temporary file. It is not vt::readText, which returns the
// content of a file and is called with its namespace below.
LayoutRead readText(const std::string& text) {
  TempDir dir;
  const std::string path = dir.file("layout.lay");
  vt::writeText(path, text);
  LayoutRead r;
  r.ok = readLayoutFile(path, r.reference, &r.objects).ok();
  return r;
}

TEST(ReadLayoutObjects, PlacesObjectsFromTheReferencePoint) {
  LayoutRead r = readText("V1.0,S33 54.0000,E151 12.0000\nhut,100.0,-50.0,45.0\n");
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.objects.size(), 1u);
  const LayoutObject& o = r.objects[0];
  EXPECT_EQ(o.name, "hut");
  EXPECT_EQ(o.east, 100.0);
  EXPECT_EQ(o.north, -50.0);
  EXPECT_EQ(o.heading, 45.0);
  // The expected positions are given to eight decimals, so half a unit of the last one is the
  // tolerance.
  EXPECT_NEAR(o.latitude, -33.90044992, 5e-9);
  EXPECT_NEAR(o.longitude, 151.20108229, 5e-9);
}

TEST(ReadLayoutObjects, UsesTheReferenceLatitudesScaleForEveryObject) {
  LayoutRead r = readText("V1.0,N60 0.0000,E10 0.0000\na,1000.0,0.0,0\nb,1000.0,50000.0,0\n");
  ASSERT_EQ(r.objects.size(), 2u);
  // b lies 50 km north of a, where a degree of longitude is shorter. Exactly equal longitudes show
  // that the scale is taken once, at latitude 60 of the header, and not at each object.
  EXPECT_EQ(r.objects[0].longitude, r.objects[1].longitude);
  EXPECT_DOUBLE_EQ(r.objects[0].longitude, 10 + 1000 * DegLonPerMetre(60));
  EXPECT_DOUBLE_EQ(r.objects[1].latitude, 60 + 50000 * DegLatPerMetre());
}

struct ObjectLinesCase {
  const char* what;
  std::string lines;  // after the header line
  std::vector<std::string> names;
};

TEST(ReadLayoutObjects, EndsTheListAsTheLineRulesSay) {
  const std::string name64(64, 'n');
  const std::string name63(63, 'n');
  const std::string long250(250, 'a');
  // A line shorter than 8 characters ends the list, even if good lines follow. The LF counts and
  // CR LF counts as one, so "a,1,2,3" with its line end is just long enough, while "ab,1,2" with
  // CR LF has 7 and stops the reading. In the case with a NUL the length is passed to the string
  // because the literal would otherwise end at the NUL. The line then reads as "ab", which is too
  // short.
  const ObjectLinesCase cases[] = {
      {"three lines", "a,1,2,3\nb,1,2,3\nc,1,2,3\n", {"a", "b", "c"}},
      {"blank line after the third",
       "a,1,2,3\nb,1,2,3\nc,1,2,3\n\nd,1,2,3\ne,1,2,3\n",
       {"a", "b", "c"}},
      {"CR LF blank line", "a,1,2,3\r\n\r\nd,1,2,3\r\n", {"a"}},
      {"seven characters with LF end the list", "ab,1,2\nc,1,2,3\n", {}},
      {"eight characters with LF count", "ab,1,23\nc,1,2,3\n", {"ab", "c"}},
      {"CR LF counts as one character", "ab,1,2\r\nc,1,2,3\n", {}},
      {"last line without line end", "a,1,2,3\nabc,1,2,3", {"a", "abc"}},
      {"short last line without line end", "a,1,2,3\nab,1,23", {"a"}},
      {"name of 64 characters cut to 63", name64 + ",1,2,3\n", {name63}},
      {"a NUL ends the line", std::string("ab\0cdefgh,1,2\n", 14) + "c,1,2,3\n", {}},
      {"a line of 257 characters is read in two pieces",
       long250 + ",1,2,3,extra,9,9,9\nx,5,6,7\n",
       {std::string(63, 'a'), "", "x"}},
  };
  for (const ObjectLinesCase& c : cases) {
    LayoutRead r = readText("V1.0,N35 0.0000,E139 0.0000\n" + c.lines);
    // A list that ends early is still a successful read, so what was dropped shows only in the
    // names.
    ASSERT_TRUE(r.ok) << c.what;
    std::vector<std::string> names;
    for (const LayoutObject& o : r.objects) names.push_back(o.name);
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST(ReadLayoutObjects, SplitsALongLineIntoPiecesOf254Characters) {
  // The first piece ends after "...a,1,2" (254 characters); the rest,
  // ",3,extra,9,9,9", is an object line of its own: an empty name, east 3,
  // north "extra" (0) and heading 9.
  LayoutRead r =
      readText("V1.0,N35 0.0000,E139 0.0000\n" + std::string(250, 'a') + ",1,2,3,extra,9,9,9\n");
  ASSERT_EQ(r.objects.size(), 2u);
  EXPECT_EQ(r.objects[0].east, 1.0);
  EXPECT_EQ(r.objects[0].north, 2.0);
  // The piece ends before ",3", so its heading is missing and reads as 0. That 3 becomes the east
  // offset of the next object.
  EXPECT_EQ(r.objects[0].heading, 0.0);
  EXPECT_EQ(r.objects[1].name, "");
  EXPECT_EQ(r.objects[1].east, 3.0);
  EXPECT_EQ(r.objects[1].north, 0.0);  // "extra"
  // Field 3 of the second piece is the first 9, and the two after it are ignored.
  EXPECT_EQ(r.objects[1].heading, 9.0);
}

TEST(ReadLayoutObjects, MissingHeadingReadsAsZero) {
  LayoutRead r = readText("V1.0,N35 0.0000,E139 0.0000\nbox,1.5,-2.5\n");
  // The line has only three fields but is longer than 8 characters, so the object is kept.
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_EQ(r.objects[0].east, 1.5);
  EXPECT_EQ(r.objects[0].north, -2.5);
  EXPECT_EQ(r.objects[0].heading, 0.0);
}

TEST(ReadLayoutObjects, CrLfAndLfReadAlike) {
  const std::string lf = "V1.0,S33 54.0000,W157 48.0000\nhut,100.0,-50.0,45.0\nbox,-3,4,270\n";
  std::string crlf;
  // The second text is derived from the first, so the two differ in nothing but their line ends.
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  LayoutRead a = readText(lf);
  LayoutRead b = readText(crlf);
  ASSERT_EQ(a.objects.size(), 2u);
  ASSERT_EQ(b.objects.size(), 2u);
  EXPECT_EQ(a.reference.latitude, b.reference.latitude);
  EXPECT_EQ(a.reference.longitude, b.reference.longitude);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(a.objects[i].name, b.objects[i].name);
    // Exact comparison is right here, because the same digits must go through the same arithmetic.
    // The heading is the last field, where a CR left in place would show.
    EXPECT_EQ(a.objects[i].latitude, b.objects[i].latitude);
    EXPECT_EQ(a.objects[i].longitude, b.objects[i].longitude);
    EXPECT_EQ(a.objects[i].heading, b.objects[i].heading);
  }
}

TEST(ReadLayoutObjects, StopsAt500WithoutReadingTheNextLine) {
  TempDir dir;
  const std::string path = dir.file("many.lay");
  std::string text = "V1.0,N35 0.0000,E139 0.0000\n";
  for (int i = 0; i < 600; ++i) text += "obj" + std::to_string(i) + ",1.0,2.0,3.0\n";
  vt::writeText(path, text);
  auto in = InStream::open(path);
  ASSERT_TRUE(in.has_value());
  std::string line;
  // readLayoutObjects starts at the current line of the stream, so the header has to be read
  // first. Its values are then passed in as 35 and 139.
  ASSERT_TRUE(readTextLine(*in, line));
  ObjectList list;
  readLayoutObjects(*in, 35, 139, list);
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list.back().name, "obj499");
  // The next line must still be the 501st object. A reader that took one more line before it saw
  // the limit would swallow obj500.
  ASSERT_TRUE(readTextLine(*in, line));
  EXPECT_EQ(line, "obj500,1.0,2.0,3.0\n");

  // A list that is already full reads nothing more.
  readLayoutObjects(*in, 35, 139, list);
  // The call adds to the list it is given and does not clear it, so the 500 objects from before
  // remain.
  EXPECT_EQ(list.size(), 500u);
  ASSERT_TRUE(readTextLine(*in, line));
  // obj500 was taken by the readTextLine above, so obj501 shows that the second call left the
  // stream where it was.
  EXPECT_EQ(line, "obj501,1.0,2.0,3.0\n");
}

TEST(ReadLayoutFile, EmptyFileIsReferencePointZeroWithoutObjects) {
  LayoutRead r = readText("");
  // An empty file is a valid layout at 0, 0, whereas a missing file is an error.
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.reference.latitude, 0.0);
  EXPECT_EQ(r.reference.longitude, 0.0);
  EXPECT_TRUE(r.objects.empty());
}

TEST(ReadLayoutFile, MissingFileFails) {
  TempDir dir;
  ReferencePoint p;
  ObjectList list;
  EXPECT_FALSE(readLayoutFile(dir.file("absent.lay"), p, &list));
}

// -------------------------------------------------------- layout text

struct LayoutTextCase {
  const char* what;
  ObjectList objects;
  std::string text;
};

TEST(LayoutText, WritesHeaderAndObjectLines) {
  // The header is the mean of the object positions. For s and t that is -1.001 and 10.002, written
  // as S1 0.0600 and E10 0.1200. Each object then lies 0.001 degrees of latitude, 111.1 m, and
  // 0.002 degrees of longitude, 222.6 m, from it. Rounding is not carried on: 59.99996 minutes
  // become 60.0000 under the same degree, and a heading of 359.96 becomes 360.0.
  const LayoutTextCase cases[] = {
      {"no objects", {}, "V1.0,N0 0.0000,E0 0.0000\n"},
      {"southern and western letters",
       {object("x", -33.9, -157.8, 12.34)},
       "V1.0,S33 54.0000,W157 48.0000\nx,0.0,0.0,12.3\n"},
      {"60.0000 minutes",
       {object("y", 35 + 59.99996 / 60, 139 + 59.99996 / 60, -0.04)},
       "V1.0,N35 60.0000,E139 60.0000\ny,0.0,0.0,-0.0\n"},
      {"mean of two, offsets from it",
       {object("s", -1.0, 10.0, 0.0), object("t", -1.002, 10.004, 359.96)},
       "V1.0,S1 0.0600,E10 0.1200\ns,-222.6,111.1,0.0\nt,222.6,-111.1,360.0\n"},
  };
  for (const LayoutTextCase& c : cases) EXPECT_EQ(layoutText(c.objects), c.text) << c.what;
}

// ------------------------------------------------------------ gob2Lay

struct Gob2LayCase {
  const char* what;
  vt::Bytes gob;
  std::string layout;
};

// This is not the same as a gob without objects. Its layout has one object line with an empty
// name, while the other gives just the header.
vt::Bytes emptyGob() {
  return vt::buildGob("000000.gob", vt::Bytes(kEmptyArea.begin(), kEmptyArea.end()));
}

TEST(Gob2Lay, WritesTheLayoutOfAGob) {
  // In the first case the mean is 35.0005 and 139.001, so the minutes are 0.0300 and 0.0600 and
  // the offsets are equal with opposite signs. A heading of 270 is written as the same direction,
  // -90.0.
  const Gob2LayCase cases[] = {
      {"two objects",
       textfx::gobOf("1da62c.gob", {{"A", 35.0, 139.0, 90}, {"B", 35.001, 139.002, -90}}),
       "V1.0,N35 0.0300,E139 0.0600\nA,-91.2,-55.6,90.0\nB,91.2,55.6,-90.0\n"},
      // 35.0 reads back as 34.9999999999 degrees: 60.0000 minutes of 34.
      {"a single object", textfx::gobOf("1da62c.gob", {{"hangar", 35.0, 139.0, 90}}),
       "V1.0,N34 60.0000,E139 0.0000\nhangar,0.0,0.0,90.0\n"},
      {"heading 270", textfx::gobOf("1da62c.gob", {{"h", 35.0, 139.0, 270}}),
       "V1.0,N34 60.0000,E139 0.0000\nh,0.0,0.0,-90.0\n"},
      {"the empty gob", emptyGob(), "V1.0,N0 0.0000,E0 0.0000\n,0.0,0.0,0.0\n"},
      {"no objects", vt::buildGob("000000.gob", {}), "V1.0,N0 0.0000,E0 0.0000\n"},
  };
  for (const Gob2LayCase& c : cases) {
    TempDir dir;
    vt::writeFile(dir.file("in.gob"), c.gob);
    // If the output were written over the old file without cutting it, the end of this longer text
    // would remain and the comparison would fail.
    vt::writeText(dir.file("out.lay"),
                  "an older layout that is replaced, longer than the new one\n");
    ASSERT_EQ(GSL_Gob2Lay(dir.file("in.gob").c_str(), dir.file("out.lay").c_str()), 1) << c.what;
    EXPECT_EQ(vt::readText(dir.file("out.lay")), onDisk(c.layout)) << c.what;
    // The gob is input only and must keep every byte.
    EXPECT_EQ(vt::readFile(dir.file("in.gob")), c.gob) << c.what;
  }
}

TEST(Gob2Lay, FailsWithoutCreatingTheLayout) {
  TempDir dir;
  EXPECT_EQ(GSL_Gob2Lay(dir.file("absent.gob").c_str(), dir.file("out.lay").c_str()), 0);
  // A failed read must not leave an empty or partial layout behind.
  EXPECT_FALSE(vt::fileExists(dir.file("out.lay")));

  vt::writeFile(dir.file("in.gob"), textfx::gobOf("1da62c.gob", {{"A", 35, 139, 0}}));
  EXPECT_EQ(GSL_Gob2Lay(dir.file("in.gob").c_str(), dir.file("no/such/folder.lay").c_str()), 0);
}

// ---------------------------------------------------- extract layout

TEST(ExtractLayout, WritesTheLayoutOfOneAreaOfAnArchive) {
  TempDir dir;
  // The second area lies far from the first, so if its object slipped in, the header and the
  // offsets would change visibly.
  const vt::Bytes archive = vt::buildArchive({
      {"1da62c.gob", textfx::areaOf({{"hangar", 35.0, 139.0, 90}})},
      {"000000.gob", textfx::areaOf({{"other", 0.5, 0.5, 0}})},
  });
  vt::writeFile(dir.file("a.gsl"), archive);
  ASSERT_EQ(
      GSL_Extract_Layout("1da62c.gob", dir.file("a.gsl").c_str(), dir.file("out.lay").c_str()), 1);
  EXPECT_EQ(vt::readText(dir.file("out.lay")),
            onDisk("V1.0,N34 60.0000,E139 0.0000\nhangar,0.0,0.0,90.0\n"));
  EXPECT_EQ(vt::readFile(dir.file("a.gsl")), archive);
  // No work file may remain once the call has returned.
  EXPECT_FALSE(vt::fileExists(workFilePath(kWork0)));

  // The failing calls get a name of their own, because out.lay already exists from the call that
  // succeeded.
  EXPECT_EQ(
      GSL_Extract_Layout("1da62e.gob", dir.file("a.gsl").c_str(), dir.file("none.lay").c_str()), 0);
  EXPECT_FALSE(vt::fileExists(dir.file("none.lay")));
  EXPECT_EQ(GSL_Extract_Layout("1da62c.gob", dir.file("absent.gsl").c_str(),
                               dir.file("none.lay").c_str()),
            0);
  EXPECT_FALSE(vt::fileExists(dir.file("none.lay")));
}

// ------------------------------------------------------------- locale

TEST(CommaLocale, TextIsWrittenAndReadAsInTheCLocale) {
  TempDir dir;
  vt::writeFile(dir.file("in.gob"),
                textfx::gobOf("1da62c.gob", {{"A", 35.0, 139.0, 90}, {"B", 35.001, 139.002, -90}}));
  // The heading has a fraction on purpose: a reader that expects a comma would stop at the point
  // and take 45.
  vt::writeText(dir.file("in.lay"), "V1.0,S33 54.0000,E151 12.0000\nhut,100.0,-50.0,45.5\n");
  // These two results are made before the locale changes and serve as the reference for the same
  // calls after it.
  ASSERT_EQ(GSL_Gob2Lay(dir.file("in.gob").c_str(), dir.file("c.lay").c_str()), 1);
  ASSERT_EQ(GSL_Lay2Gob(dir.file("in.lay").c_str(), dir.file("c.gob").c_str()), 1);

  textfx::CommaLocale german;
  // Without the comma locale the checks below would pass and prove nothing, so the test stops
  // here.
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is needed (scripts/setup.sh makes it)";
  ASSERT_EQ(cFormat("%0.4f", 0.03), "0,0300");  // the locale does write commas

  EXPECT_EQ(fixedText(0.03, 4), "0.0300");
  EXPECT_EQ(layoutNumber("12.5"), 12.5);
  ASSERT_EQ(GSL_Gob2Lay(dir.file("in.gob").c_str(), dir.file("de.lay").c_str()), 1);
  // Comparing whole files covers each number in the header and the object lines, whichever
  // function wrote it.
  EXPECT_EQ(vt::readText(dir.file("de.lay")), vt::readText(dir.file("c.lay")));
  ASSERT_EQ(GSL_Lay2Gob(dir.file("in.lay").c_str(), dir.file("de.gob").c_str()), 1);
  // This is the reading direction: a point that was misread in the layout would move the object or
  // turn it, and so change the bytes of the gob.
  EXPECT_EQ(vt::readFile(dir.file("de.gob")), vt::readFile(dir.file("c.gob")));
}

}  // namespace
}  // namespace varnel
