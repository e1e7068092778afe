// coordinates.h - positions in degrees, metres and the simulator's codes
// (Lat48, Lon48, Angle32).
#pragma once

#include <cstdint>
#include <string>

#include "streams.h"

namespace varnel {

inline constexpr double kPi = 3.1415926535;  // the value the formats were made with
inline constexpr double kEquatorialCircumference = 40075000.0;
inline constexpr double kMetresPerDegLatOffsets = 111130.55555555556;
inline constexpr double kDegLatPerMetreOffsets = 8.998425275576774e-06;
inline constexpr double kMetresPerArcSecondCodes = 30.869598;
inline constexpr double kMetresPerDegLatCodes = 111130.5528;
inline constexpr double kLonUnitsPerDegree = 11930464.711111112;     // 2^32 / 360
inline constexpr double kDegreesPerLonUnit = 8.381903171539307e-08;  // 360 / 2^32

// Real to integer: truncate toward zero to 64 bits, keep the low 32 bits as
// two's complement. Defined for every double: NaN gives 0; infinities and
// values beyond the 64-bit range saturate to INT64_MIN / INT64_MAX first, so
// their low 32 bits are 0 and -1 respectively.
std::int32_t truncLow32(double x);

double MetresPerDegLon(double lat);
double DegLonPerMetre(double lat);
double MetresPerDegLat();
double DegLatPerMetre();
// The fractions are the low 16 bits of trunc((v - trunc(v)) * 65536), where
// v is the code value and trunc is truncLow32 (so NaN gives 0 throughout).
std::int32_t LatCodeInt(double lat);
std::uint16_t LatCodeFrac(double lat);
std::int32_t LonCodeInt(double lon);
std::uint16_t LonCodeFrac(double lon);
double LatFromCode(std::int32_t i, std::uint16_t f);
double LonFromCode(std::int32_t i, std::uint16_t f);
double AngleFromCode(std::int32_t a);
double ReadLat48(InStream& in);
double ReadLon48(InStream& in);
double ReadAngle32(InStream& in);
char LatHemisphere(double lat);
char LonHemisphere(double lon);
// |trunc(x)|, negated in 32 bits: trunc(x) = INT32_MIN gives INT32_MIN.
int WholeDegrees(double x);
double DecimalMinutes(double x);
// A longitude in [0, 360): west longitudes plus 360.
double lonPrime(double lon);

}  // namespace varnel
