// coordinates.cpp - conversions between degrees, metres and the simulator's
// position and angle codes. Each formula
// is evaluated in the order written here on purpose: the codes on disk depend
// on the exact rounding of every step.
#include "coordinates.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace varnel {

std::int32_t truncLow32(double x) {
  // The formats were made with a conversion that truncates to 64 bits and
  // keeps the low 32; a plain cast would be undefined outside the int64
  // range, so those values (and NaN) get a fixed result first.
  std::int64_t wide;
  if (std::isnan(x)) {
    wide = 0;
  } else if (x >= 9223372036854775808.0) {  // 2^63
    wide = std::numeric_limits<std::int64_t>::max();
  } else if (x < -9223372036854775808.0) {
    wide = std::numeric_limits<std::int64_t>::min();
  } else {
    wide = static_cast<std::int64_t>(x);
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}

namespace {

std::uint16_t low16(std::int32_t v) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v));
}

// The fraction of a code: the low 16 bits of trunc((x - trunc(x)) * 65536),
// with trunc as everywhere in this Part.
std::uint16_t codeFraction(double x) {
  const double whole = truncLow32(x);
  return low16(truncLow32((x - whole) * 65536));
}

double latCodeValue(double lat) {
  return lat * 3600 * kMetresPerArcSecondCodes;
}

double lonCodeValue(double lon) {
  return lonPrime(lon) * kLonUnitsPerDegree + 0.5;
}

}  // namespace

double lonPrime(double lon) {
  return lon < 0 ? lon + 360 : lon;
}

double DegLonPerMetre(double lat) {
  return 360 / (std::cos(lat * kPi / 180) * kEquatorialCircumference);
}

double MetresPerDegLon(double lat) {
  return 1 / DegLonPerMetre(lat);
}

double MetresPerDegLat() {
  return kMetresPerDegLatOffsets;
}

double DegLatPerMetre() {
  return kDegLatPerMetreOffsets;
}

std::int32_t LatCodeInt(double lat) {
  return truncLow32(latCodeValue(lat));
}

std::uint16_t LatCodeFrac(double lat) {
  return codeFraction(latCodeValue(lat));
}

std::int32_t LonCodeInt(double lon) {
  return truncLow32(lonCodeValue(lon));
}

std::uint16_t LonCodeFrac(double lon) {
  return codeFraction(lonCodeValue(lon));
}

double LatFromCode(std::int32_t i, std::uint16_t f) {
  const double c = i / kMetresPerDegLatCodes;
  const double d = f / kMetresPerDegLatCodes / 65536;
  return c >= 0 ? c + d : c - d;
}

double LonFromCode(std::int32_t i, std::uint16_t f) {
  const double c = i * kDegreesPerLonUnit;
  const double d = f * kDegreesPerLonUnit / 65536;
  return c >= 0 ? c + d : c - d;
}

double AngleFromCode(std::int32_t a) {
  return a * kDegreesPerLonUnit;
}

double ReadLat48(InStream& in) {
  const auto f = static_cast<std::uint16_t>(readU16LE(in));
  const auto i = static_cast<std::int32_t>(readU32LE(in));
  return LatFromCode(i, f);
}

double ReadLon48(InStream& in) {
  const auto f = static_cast<std::uint16_t>(readU16LE(in));
  const auto i = static_cast<std::int32_t>(readU32LE(in));
  return LonFromCode(i, f);
}

double ReadAngle32(InStream& in) {
  return AngleFromCode(static_cast<std::int32_t>(readU32LE(in)));
}

char LatHemisphere(double lat) {
  return lat >= 0 ? 'N' : 'S';
}

char LonHemisphere(double lon) {
  return lon >= 0 ? 'E' : 'W';
}

int WholeDegrees(double x) {
  // Negated in unsigned arithmetic so that trunc = INT32_MIN (reachable for
  // out-of-range input) wraps to itself instead of overflowing.
  const std::int32_t t = truncLow32(x);
  const auto magnitude = t < 0 ? 0u - static_cast<std::uint32_t>(t) : static_cast<std::uint32_t>(t);
  return static_cast<std::int32_t>(magnitude);
}

double DecimalMinutes(double x) {
  const double a = std::fabs(x);
  return (a - truncLow32(a)) * 60;
}

}  // namespace varnel
