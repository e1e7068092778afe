// coordinates_test.cpp - the real-to-integer rule, the position and angle
// codes, the metre scales and area names, checked against known values and
// by a round trip over random positions.
#include "coordinates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "varnel/inspect.h"

namespace varnel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo63 = 9223372036854775808.0;

// The distance between two angles in degrees, whatever their turns.
double angleDistance(double a, double b) {
  return std::fabs(std::remainder(a - b, 360.0));
}

// ------------------------------------------------------------- constants

TEST(Constants, AreExactlyAsTheTableGivesThem) {
  EXPECT_EQ(kPi, 3.1415926535);
  EXPECT_EQ(kEquatorialCircumference, 40075000.0);
  EXPECT_EQ(kMetresPerDegLatOffsets, 111130.55555555556);
  EXPECT_EQ(kMetresPerDegLatOffsets, 40007000.0 / 360);
  EXPECT_EQ(kDegLatPerMetreOffsets, 8.998425275576774e-06);
  EXPECT_EQ(kDegLatPerMetreOffsets, 360 / 40007000.0);
  EXPECT_EQ(kMetresPerArcSecondCodes, 30.869598);
  EXPECT_EQ(kMetresPerDegLatCodes, 111130.5528);
  EXPECT_EQ(kLonUnitsPerDegree, 11930464.711111112);
  EXPECT_EQ(kLonUnitsPerDegree, kTwo32 / 360);
  EXPECT_EQ(kDegreesPerLonUnit, 8.381903171539307e-08);
  EXPECT_EQ(kDegreesPerLonUnit, 360 / kTwo32);
  // The two lengths of a degree of latitude are different on purpose.
  EXPECT_NE(kMetresPerDegLatCodes, kMetresPerDegLatOffsets);
}

// -------------------------------------------------------------- truncLow32

struct TruncCase {
  double x;
  std::int32_t expected;
};

TEST(TruncLow32, TruncatesTowardZeroAndKeepsTheLow32Bits) {
  const TruncCase cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {1.9, 1},
      {-1.9, -1},
      {-1234.25, -1234},
      {2147483647.9, 2147483647},
      {kTwo31, std::numeric_limits<std::int32_t>::min()},  // wraps
      {kTwo31 + 0.5, std::numeric_limits<std::int32_t>::min()},
      {-kTwo31, std::numeric_limits<std::int32_t>::min()},
      {-kTwo31 - 1, 2147483647},
      {kTwo32 - 1, -1},
      {kTwo32, 0},
      {kTwo32 + 5.75, 5},
      {-kTwo32 - 5.75, -5},
      {9223372036854774784.0, -1024},  // the largest double below 2^63: 0x7FFFFFFFFFFFFC00
      {-kTwo63, 0},                    // INT64_MIN itself
  };
  for (const auto& c : cases) EXPECT_EQ(truncLow32(c.x), c.expected) << c.x;
}

TEST(TruncLow32, IsDefinedForNaNInfinitiesAndHugeValues) {
  // Documented choice: NaN gives 0; values from 2^63 up (and +inf) saturate
  // to INT64_MAX, whose low 32 bits are -1; values below -2^63 (and -inf)
  // saturate to INT64_MIN, whose low 32 bits are 0.
  EXPECT_EQ(truncLow32(kNaN), 0);
  EXPECT_EQ(truncLow32(-kNaN), 0);
  EXPECT_EQ(truncLow32(kInf), -1);
  EXPECT_EQ(truncLow32(-kInf), 0);
  EXPECT_EQ(truncLow32(kTwo63), -1);
  EXPECT_EQ(truncLow32(1e300), -1);
  EXPECT_EQ(truncLow32(std::numeric_limits<double>::max()), -1);
  EXPECT_EQ(truncLow32(std::nextafter(-kTwo63, -kInf)), 0);
  EXPECT_EQ(truncLow32(-1e300), 0);
  EXPECT_EQ(truncLow32(std::numeric_limits<double>::denorm_min()), 0);
}

// ------------------------------------------------------------ metre scales

TEST(MetreScales, MatchThePart) {
  EXPECT_EQ(MetresPerDegLat(), 111130.55555555556);
  EXPECT_EQ(DegLatPerMetre(), 8.998425275576774e-06);
  EXPECT_NEAR(MetresPerDegLon(0), 111319.44444444444, 1e-8);
  EXPECT_EQ(MetresPerDegLon(0), 1 / DegLonPerMetre(0));
  EXPECT_EQ(DegLonPerMetre(0), 360 / 40075000.0);
  // Computed in the format's order: multiply by the ten-decimal pi, then
  // divide by 180.
  EXPECT_EQ(DegLonPerMetre(35), 360 / (std::cos(35 * 3.1415926535 / 180) * 40075000));
  EXPECT_EQ(MetresPerDegLon(-35), MetresPerDegLon(35));
}

TEST(MetreScales, DegLonPerMetreAtThePoleIsFinite) {
  // With pi as 3.1415926535 the cosine at 90 degrees is about 4.49e-11.
  const double d = DegLonPerMetre(90);
  EXPECT_TRUE(std::isfinite(d));
  EXPECT_NEAR(d, 2.0e5, 0.01e5);
  EXPECT_GT(MetresPerDegLon(90), 0.0);
  EXPECT_LT(MetresPerDegLon(90), 1e-5);
}

// ---------------------------------------------------------- latitude codes

struct LatCase {
  double lat;
  std::int32_t integer;
  std::uint16_t fraction;
  double readBack;
  double tolerance;
};

TEST(LatitudeCode, EdgeCasesOfThePart) {
  const LatCase cases[] = {
      {35.0, 3889569, 22806, 34.9999999999, 1e-10},
      {-33.9, -3767325, 17045, -33.8999957, 1e-7},
      {0.0, 0, 0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LatCodeInt(c.lat), c.integer) << c.lat;
    EXPECT_EQ(LatCodeFrac(c.lat), c.fraction) << c.lat;
    EXPECT_NEAR(LatFromCode(c.integer, c.fraction), c.readBack, c.tolerance) << c.lat;
  }
  EXPECT_EQ(LatCodeFrac(35.0), 0x5916);
  EXPECT_EQ(LatCodeFrac(-33.9), 0x4295);
  EXPECT_LT(LatFromCode(3889569, 22806), 35.0);
  // A southern latitude reads back north of the value written: here by 0.48 m.
  const double north = (LatFromCode(-3767325, 17045) - -33.9) * kMetresPerDegLatCodes;
  EXPECT_NEAR(north, 0.48, 0.005);
}

TEST(LatitudeCode, FollowsThePartsArithmeticOrder) {
  // a = lat x 3600 x 30.869598, left to right; multiplying by 111130.5528
  // instead changes the last bit of the fraction for these latitudes.
  EXPECT_EQ(LatCodeInt(-86.1447), -9573308);
  EXPECT_EQ(LatCodeFrac(-86.1447), 56900);
  EXPECT_EQ(LatCodeInt(74.1555), 8240941);
  EXPECT_EQ(LatCodeFrac(74.1555), 46409);
}

TEST(LatitudeCode, ReaderAddsTheFractionToTheMagnitude) {
  // The code written for -1234.25 m (integer -1234, fraction 0xC000) reads
  // back as -1234.75 m.
  EXPECT_DOUBLE_EQ(LatFromCode(-1234, 0xC000) * kMetresPerDegLatCodes, -1234.75);
  EXPECT_DOUBLE_EQ(LatFromCode(1234, 0xC000) * kMetresPerDegLatCodes, 1234.75);
  EXPECT_EQ(LatFromCode(0, 0x8000), 0.5 / kMetresPerDegLatCodes);
}

TEST(LatitudeCode, WithinOneMetreOfTheEquator) {
  // The integer is 0, so the fraction is added: 0.5 m north reads back as
  // itself, and 0.25 m south (fraction 0xC000) as 0.75 m north. (A hundred
  // thousandth of a metre more keeps the fraction clear of rounding.)
  const double metre = 1 / kMetresPerDegLatCodes;
  EXPECT_EQ(LatCodeInt(0.50001 * metre), 0);
  EXPECT_EQ(LatCodeFrac(0.50001 * metre), 0x8000);
  EXPECT_NEAR(LatFromCode(0, 0x8000), 0.5 * metre, 1e-15);
  EXPECT_EQ(LatCodeInt(-0.25001 * metre), 0);
  EXPECT_EQ(LatCodeFrac(-0.25001 * metre), 0xC000);
  EXPECT_NEAR(LatFromCode(0, 0xC000), 0.75 * metre, 1e-15);
  EXPECT_EQ(LonFromCode(0, 0x8000), 0.5 * kDegreesPerLonUnit);
}

TEST(LatitudeCode, NonFiniteInputsGiveFixedCodes) {
  EXPECT_EQ(LatCodeInt(kNaN), 0);
  EXPECT_EQ(LatCodeFrac(kNaN), 0);
  EXPECT_EQ(LatCodeInt(kInf), -1);
  EXPECT_EQ(LatCodeFrac(kInf), 0xFFFF);  // inf - (-1) is inf: saturates, low 16 bits set
  EXPECT_EQ(LatCodeInt(-kInf), 0);
  EXPECT_EQ(LatCodeFrac(-kInf), 0);
}

// --------------------------------------------------------- longitude codes

TEST(LongitudeCode, HalfCircleEncodesToTheSameCodeBothWays) {
  for (double lon : {180.0, -180.0}) {
    EXPECT_EQ(LonCodeInt(lon), std::numeric_limits<std::int32_t>::min()) << lon;
    EXPECT_EQ(static_cast<std::uint32_t>(LonCodeInt(lon)), 0x80000000u) << lon;
    EXPECT_EQ(LonCodeFrac(lon), 32768) << lon;
    const double back = LonFromCode(LonCodeInt(lon), LonCodeFrac(lon));
    EXPECT_NEAR(back, -180.0000000419, 1e-10) << lon;
    EXPECT_LT(back, -180.0);
  }
}

TEST(LongitudeCode, NegativeLongitudesGoRoundTheCircle) {
  EXPECT_EQ(LonCodeInt(-0.1), LonCodeInt(359.9));
  EXPECT_EQ(LonCodeFrac(-0.1), LonCodeFrac(359.9));
  EXPECT_EQ(LonCodeInt(-0.0), 0);  // -0.0 is not below zero
  EXPECT_EQ(LonCodeFrac(-0.0), 32768);
  EXPECT_EQ(LonCodeInt(0.0), 0);
  // The half unit rounds the integer to nearest; the fraction is that of b.
  EXPECT_EQ(LonCodeInt(0.6 * kDegreesPerLonUnit), 1);
  EXPECT_EQ(LonCodeInt(0.4 * kDegreesPerLonUnit), 0);
  EXPECT_EQ(LonCodeInt(90.0), 0x40000000);
  EXPECT_EQ(LonCodeFrac(90.0), 32768);
}

TEST(LongitudeCode, NonFiniteInputsGiveFixedCodes) {
  EXPECT_EQ(LonCodeInt(kNaN), 0);
  EXPECT_EQ(LonCodeFrac(kNaN), 0);
  EXPECT_EQ(LonCodeInt(kInf), -1);
  EXPECT_EQ(LonCodeInt(-kInf), 0);  // -inf + 360 is still -inf
  EXPECT_EQ(LonCodeFrac(-kInf), 0);
}

TEST(LongitudeCode, ReaderScalesExactly) {
  EXPECT_EQ(LonFromCode(0x40000000, 0), 90.0);
  EXPECT_EQ(LonFromCode(-0x40000000, 0), -90.0);
  EXPECT_EQ(LonFromCode(1, 0x8000), 1.5 * kDegreesPerLonUnit);
  EXPECT_EQ(LonFromCode(-1, 0x8000), -1.5 * kDegreesPerLonUnit);
}

// ------------------------------------------------------------------ angles

struct HeadingCase {
  double heading;
  std::uint32_t code;
  double readBack;
};

TEST(Heading, WrittenAsLonCodeIntAndReadAsAngle32) {
  const HeadingCase cases[] = {
      {270.0, 0xC0000000u, -90.0},
      {90.0, 0x40000000u, 90.0},
      {360.0, 0u, 0.0},
      {0.0, 0u, 0.0},
      {-90.0, 0xC0000000u, -90.0},
      {180.0, 0x80000000u, -180.0},
      {450.0, 0x40000000u, 90.0},
  };
  for (const auto& c : cases) {
    const std::int32_t code = LonCodeInt(c.heading);
    EXPECT_EQ(static_cast<std::uint32_t>(code), c.code) << c.heading;
    EXPECT_EQ(AngleFromCode(code), c.readBack) << c.heading;
  }
  EXPECT_EQ(AngleFromCode(std::numeric_limits<std::int32_t>::min()), -180.0);
  EXPECT_LT(AngleFromCode(std::numeric_limits<std::int32_t>::max()), 180.0);
}

// ---------------------------------------------------------------- readers

TEST(Readers, ReadCodesInFileOrder) {
  // Lat48 of 35.0, Lon48 of 180.0 (integer 0x80000000, fraction 0x8000), Angle32 0xC0000000.
  const std::vector<std::uint8_t> bytes = {
      0x16, 0x59, 0xA1, 0x59, 0x3B, 0x00,  // 22806, 3889569 = 0x003B59A1
      0x00, 0x80, 0x00, 0x00, 0x00, 0x80,  //
      0x00, 0x00, 0x00, 0xC0,              //
      0x00, 0x00,                          // a code cut short by the end of the file
  };
  ASSERT_EQ(0x003B59A1, 3889569);
  vt::TempDir dir;
  const std::string path = dir.file("codes.bin");
  vt::writeFile(path, bytes);
  auto in = InStream::open(path);
  ASSERT_TRUE(in);
  EXPECT_EQ(ReadLat48(*in), LatFromCode(3889569, 22806));
  EXPECT_EQ(ReadLon48(*in), LonFromCode(std::numeric_limits<std::int32_t>::min(), 0x8000));
  EXPECT_EQ(ReadAngle32(*in), -90.0);
  EXPECT_FALSE(in->eof());
  // Past the end the little-endian readers deliver zero bytes.
  EXPECT_EQ(ReadAngle32(*in), 0.0);
  EXPECT_TRUE(in->eof());
}

// ------------------------------------------------------ mission helpers

TEST(MissionHelpers, HemispheresDegreesAndMinutes) {
  EXPECT_EQ(LatHemisphere(35.0), 'N');
  EXPECT_EQ(LatHemisphere(-33.9), 'S');
  EXPECT_EQ(LatHemisphere(-0.0), 'N');
  EXPECT_EQ(LonHemisphere(139.0), 'E');
  EXPECT_EQ(LonHemisphere(-0.1), 'W');
  EXPECT_EQ(LonHemisphere(-0.0), 'E');
  EXPECT_EQ(WholeDegrees(-35.5), 35);
  EXPECT_EQ(DecimalMinutes(-35.5), 30.0);
  EXPECT_EQ(WholeDegrees(-0.5), 0);
  EXPECT_EQ(WholeDegrees(139.999), 139);
  EXPECT_NEAR(DecimalMinutes(139.999), 59.94, 1e-9);
}

TEST(MissionHelpers, DefinedForEveryDouble) {
  EXPECT_EQ(WholeDegrees(kNaN), 0);
  EXPECT_EQ(WholeDegrees(-kTwo31), std::numeric_limits<std::int32_t>::min());  // wraps, no overflow
  EXPECT_EQ(WholeDegrees(-kInf), 0);
  EXPECT_EQ(WholeDegrees(kInf), 1);  // trunc gives -1
  EXPECT_TRUE(std::isnan(DecimalMinutes(kNaN)));
}

// ------------------------------------------------------------- area names

struct AreaCase {
  double lat;
  double lon;
  const char* name;
};

TEST(AreaFileName, EdgeCasesOfThePart) {
  const AreaCase cases[] = {
      {0.0, 0.0, "000000.gob"},   {35.0, 139.0, "1da62c.gob"},      {-33.9, 151.2, "e346b8.gob"},
      {51.5, -0.1, "2baffe.gob"}, {-0.0001, -0.0001, "ffeffe.gob"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AreaFileName(c.lat, c.lon), c.name) << c.lat << "," << c.lon;
}

TEST(AreaFileName, SouthernBandsCountDownFrom0xFFE000) {
  const double halfMetre = 1 / (1800 * kMetresPerArcSecondCodes);
  // Between -1 and 0 half-metres truncates to 0: band 0.
  EXPECT_EQ(AreaFileName(-0.5 * halfMetre, 0), "000000.gob");
  EXPECT_EQ(AreaFileName(-1.5 * halfMetre, 0), "ffe000.gob");
  EXPECT_EQ(AreaFileName(-8192.5 * halfMetre, 0), "ffe000.gob");
  EXPECT_EQ(AreaFileName(-8193.5 * halfMetre, 0), "ffc000.gob");
  EXPECT_EQ(AreaFileName(8191.5 * halfMetre, 0), "000000.gob");
  EXPECT_EQ(AreaFileName(8192.5 * halfMetre, 0), "002000.gob");
}

TEST(AreaFileName, LongitudeBandsHaveNoHalfUnitAdded) {
  const double band = 360.0 / 2048;  // 0.17578125 degree, exact
  EXPECT_EQ(AreaFileName(0, band), "000002.gob");
  EXPECT_EQ(AreaFileName(0, std::nextafter(band, 0.0)), "000000.gob");
  EXPECT_EQ(AreaFileName(0, 180.0), "000800.gob");
  EXPECT_EQ(AreaFileName(0, -180.0), "000800.gob");
  EXPECT_EQ(AreaFileName(0, -0.0), "000000.gob");
  EXPECT_EQ(AreaFileName(0, 359.9999999), "000ffe.gob");
}

TEST(AreaFileName, FollowsThePartsArithmeticOrder) {
  // h = trunc(lat x 1800 x 30.869598), left to right: just below a band
  // boundary, lat x (1800 x 30.869598) would round up into the next band.
  EXPECT_EQ(AreaFileName(0.14743020337067916, 0), "000000.gob");
  EXPECT_EQ(AreaFileName(0.2948604067413583, 0), "002000.gob");
  // c = trunc(2^32 x lon' / 360): just below a band boundary, lon' x
  // 11930464.711111112 would round up into the next band.
  EXPECT_EQ(AreaFileName(0, 0.8789062499999999), "000008.gob");
  EXPECT_EQ(AreaFileName(0, 1.7578124999999998), "000012.gob");
}

TEST(AreaFileName, NonFiniteInputsGiveAFixedName) {
  EXPECT_EQ(AreaFileName(kNaN, kNaN), "000000.gob");
  EXPECT_EQ(AreaFileName(kInf, kInf), "ffeffe.gob");
  EXPECT_EQ(AreaFileName(-kInf, -kInf), "000000.gob");
}

// ----------------------------------------------------------- round trip

TEST(RoundTrip, RandomPositionsAndHeadingsComeBackWithinTheCodesResolution) {
  std::mt19937_64 rng(20240604);
  std::uniform_real_distribution<double> lats(-90.0, 90.0);
  std::uniform_real_distribution<double> lons(-180.0, 360.0);
  std::uniform_real_distribution<double> headings(-360.0, 720.0);
  std::uniform_int_distribution<int> pick(0, 9);

  // Latitude: a northern code is within one fraction step of the value;
  // a southern one reads back up to 1 m off either way (the writer stores
  // the low 16 bits of a negative fraction, the reader adds the fraction to
  // the magnitude). Longitude: the half unit added before truncation and
  // the same reading rule give at most 1.5 units. Heading: rounded to the
  // nearest unit.
  const double latStep = 1.0 / 65536 / kMetresPerDegLatCodes;
  const double southSlack = 1.0 / kMetresPerDegLatCodes;
  const double lonSlack = 1.5 * kDegreesPerLonUnit + 1e-12;
  const double headingSlack = 0.5 * kDegreesPerLonUnit + 1e-12;

  for (int i = 0; i < 200000; ++i) {
    double lat = lats(rng);
    double lon = lons(rng);
    double heading = headings(rng);
    // Now and then whole degrees, and southern latitudes on a coarse grid.
    switch (pick(rng)) {
      case 0:
        lat = std::round(lat);
        lon = std::round(lon);
        heading = std::round(heading);
        break;
      case 1:
        lat = -std::fabs(std::ldexp(std::round(std::ldexp(lat, 12)), -12));
        break;
      default:
        break;
    }

    const std::int32_t li = LatCodeInt(lat);
    const std::uint16_t lf = LatCodeFrac(lat);
    const double latBack = LatFromCode(li, lf);
    if (lat >= 0) {
      ASSERT_NEAR(latBack, lat, latStep + 1e-12) << lat;
    } else {
      ASSERT_NEAR(latBack, lat, southSlack + latStep + 1e-12) << lat;
    }

    const double lonBack = LonFromCode(LonCodeInt(lon), LonCodeFrac(lon));
    ASSERT_LE(angleDistance(lonBack, lon), lonSlack) << lon;
    ASSERT_GE(lonBack, -180.0 - lonSlack) << lon;
    ASSERT_LT(lonBack, 180.0) << lon;

    const double headingBack = AngleFromCode(LonCodeInt(heading));
    ASSERT_LE(angleDistance(headingBack, heading), headingSlack) << heading;
    ASSERT_GE(headingBack, -180.0) << heading;
    ASSERT_LT(headingBack, 180.0) << heading;

    // Every area name has six lowercase hex digits, the third and the sixth even.
    const std::string name = AreaFileName(lat, lon);
    ASSERT_EQ(name.size(), 10u);
    ASSERT_EQ(name.substr(6), ".gob");
    const std::string digits = "0123456789abcdef";
    for (int k = 0; k < 6; ++k) ASSERT_NE(digits.find(name[k]), std::string::npos) << name;
    ASSERT_EQ(digits.find(name[2]) % 2, 0u) << name;
    ASSERT_EQ(digits.find(name[5]) % 2, 0u) << name;
  }
}

}  // namespace
}  // namespace varnel
