// layout.cpp - the layout text of a gob area: writing it, splitting and
// reading its lines, and gob to layout.
//
// Numbers are written with std::to_chars and read with std::from_chars:
// both ignore the process locale (a desktop program may run under one that
// writes decimal commas), and to_chars with a precision rounds exactly as
// printf does in the C locale.
#include "layout.h"

#include <charconv>
#include <limits>
#include <memory>
#include <system_error>

#include "coordinates.h"
#include "layout_chars.h"
#include "staged_write.h"
#include "virtual_file.h"

namespace varnel {

namespace {

using layout_chars::isDigit;
using layout_chars::isSeparator;
using layout_chars::isWhite;

bool endsField(char c) {
  return isSeparator(c) || c == '\r' || c == '\n';
}

// Text lines are NUL-terminated strings to every reader: a NUL read from a
// file ends the line there.
void cutAtNul(std::string& line) {
  std::size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
}

// A value that from_chars found out of range: infinite when the first
// significant digit lies above the decimal point, else zero. `digits` is the
// mantissa (digits and at most one point), `exponent` the exponent text
// after the 'e' (sign included), empty when there is none.
double outOfRange(std::string_view digits, std::string_view exponent) {
  long long position = 0;  // decimal exponent of the first significant digit, +1
  bool seenPoint = false;
  bool found = false;
  for (char c : digits) {
    if (c == '.') {
      seenPoint = true;
      continue;
    }
    if (!found && c == '0') {
      if (seenPoint) --position;
      continue;
    }
    if (!found) {
      found = true;
      if (seenPoint) break;
    }
    if (!seenPoint) ++position;
  }
  if (!found) return 0.0;
  long long e = 0;
  bool negative = false;
  for (char c : exponent) {
    if (c == '-') negative = true;
    if (isDigit(c) && e < 1'000'000'000) e = e * 10 + (c - '0');
  }
  position += negative ? -e : e;
  return position > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

std::string fixedText(double value, int decimals) {
  // The longest fixed form of a double: 309 digits, sign, point, decimals.
  char buffer[400];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

std::string decimalText(int value) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string layoutField(std::string_view line, int k) {
  std::size_t i = 0;
  for (int passed = 0; passed < k; ++passed) {
    while (i < line.size() && !isSeparator(line[i])) ++i;
    if (i == line.size()) return {};
    ++i;
  }
  std::size_t end = i;
  while (end < line.size() && !endsField(line[end])) ++end;
  return std::string(line.substr(i, end - i));
}

double layoutNumber(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && isWhite(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  const std::size_t start = i;
  std::size_t digits = 0;
  while (i < field.size() && isDigit(field[i])) ++i, ++digits;
  if (i < field.size() && field[i] == '.') {
    ++i;
    while (i < field.size() && isDigit(field[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  const std::size_t mantissaEnd = i;
  std::size_t end = i;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < field.size() && (field[j] == '+' || field[j] == '-')) ++j;
    const std::size_t exponentDigits = j;
    while (j < field.size() && isDigit(field[j])) ++j;
    if (j > exponentDigits) end = j;  // an 'e' without digits is not taken
  }
  // The text from `start` is now plain digits, point and exponent, which
  // from_chars reads exactly as strtod would.
  double value = 0.0;
  const std::errc ec =
      std::from_chars(field.data() + start, field.data() + end, value, std::chars_format::general)
          .ec;
  if (ec == std::errc::result_out_of_range) {
    std::string_view exponent =
        end > mantissaEnd ? field.substr(mantissaEnd + 1, end - mantissaEnd - 1) : "";
    value = outOfRange(field.substr(start, mantissaEnd - start), exponent);
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

ReferencePoint readLayoutHeader(std::string_view line) {
  // Letter and whole degrees in one field, minutes in the next; only the
  // uppercase letter of the negative hemisphere changes the sign.
  auto coordinate = [&](int letterField, char negativeLetter) {
    const std::string letterAndDegrees = layoutField(line, letterField);
    double degrees = 0.0;
    double sign = 1.0;
    if (!letterAndDegrees.empty()) {
      if (letterAndDegrees[0] == negativeLetter) sign = -1.0;
      degrees = layoutNumber(std::string_view(letterAndDegrees).substr(1));
    }
    const double minutes = layoutNumber(layoutField(line, letterField + 1));
    return sign * (degrees + minutes / 60.0);
  };
  ReferencePoint point;
  point.latitude = coordinate(1, 'S');
  point.longitude = coordinate(3, 'W');
  return point;
}

void readLayoutObjects(InStream& in, double referenceLatitude, double referenceLongitude,
                       ObjectList& list) {
  // One longitude scale, that of the reference latitude, serves every object.
  const double latitudePerMetre = DegLatPerMetre();
  const double longitudePerMetre = DegLonPerMetre(referenceLatitude);
  std::string line;
  while (list.size() < kObjectLimit) {
    if (!readTextLine(in, line, kLayoutLinePiece)) break;
    cutAtNul(line);
    if (line.size() < kShortestObjectLine) break;
    LayoutObject object;
    object.name = layoutField(line, 0);
    if (object.name.size() > kMaxObjectName) object.name.resize(kMaxObjectName);
    object.east = layoutNumber(layoutField(line, 1));
    object.north = layoutNumber(layoutField(line, 2));
    object.heading = layoutNumber(layoutField(line, 3));
    object.latitude = referenceLatitude + object.north * latitudePerMetre;
    object.longitude = referenceLongitude + object.east * longitudePerMetre;
    list.push_back(std::move(object));
  }
}

Status readLayoutFile(const std::string& path, ReferencePoint& reference, ObjectList* objects) {
  reference = ReferencePoint{};
  auto in = InStream::open(path);
  if (!in) return failure(Failure::CannotOpen, Subject::Layout, path);
  return readLayout(*in, path, reference, objects);
}

Status readLayout(InStream& in, const std::string& path, ReferencePoint& reference,
                  ObjectList* objects) {
  reference = ReferencePoint{};
  std::string header;
  if (readTextLine(in, header, kLayoutLinePiece)) {
    cutAtNul(header);
    reference = readLayoutHeader(header);
    if (objects != nullptr)
      readLayoutObjects(in, reference.latitude, reference.longitude, *objects);
  }
  if (in.failed())  // a read error: what was read is not the whole file
    return failure(Failure::CannotOpen, Subject::Layout, path);
  return {};
}

std::string layoutText(const ObjectList& objects) {
  // The reference point is the mean position; an empty list has none and
  // gets 0, 0.
  double meanLatitude = 0.0;
  double meanLongitude = 0.0;
  if (!objects.empty()) {
    double latitudeSum = 0.0;
    double longitudeSum = 0.0;
    for (const LayoutObject& o : objects) {
      latitudeSum += o.latitude;
      longitudeSum += o.longitude;
    }
    meanLatitude = latitudeSum / static_cast<double>(objects.size());
    meanLongitude = longitudeSum / static_cast<double>(objects.size());
  }

  // Letters carry the sign; degrees and minutes are magnitudes.
  auto degreesAndMinutes = [](double value, char positive, char negative) {
    char letter = positive;
    if (value < 0) {
      letter = negative;
      value = -value;
    }
    const std::int32_t whole = truncLow32(value);
    const double minutes = (value - whole) * 60.0;
    std::string text(1, letter);
    text += decimalText(whole);
    text += ' ';
    text += fixedText(minutes, 4);
    return text;
  };

  std::string text = "V1.0,";
  text += degreesAndMinutes(meanLatitude, 'N', 'S');
  text += ',';
  text += degreesAndMinutes(meanLongitude, 'E', 'W');
  text += '\n';

  const double metresPerDegLon = MetresPerDegLon(meanLatitude);
  const double metresPerDegLat = MetresPerDegLat();
  for (const LayoutObject& o : objects) {
    const double east = (o.longitude - meanLongitude) * metresPerDegLon;
    const double north = (o.latitude - meanLatitude) * metresPerDegLat;
    text += o.name.c_str();  // a name is a C string: it ends at a NUL
    text += ',';
    text += fixedText(east, 1);
    text += ',';
    text += fixedText(north, 1);
    text += ',';
    text += fixedText(o.heading, 1);
    text += '\n';
  }
  return text;
}

Result gob2Lay(const std::string& gobPath, const std::string& layoutPath) {
  ObjectList objects;
  if (Status s = readAreaObjects(gobPath, objects); !s) return failed(s);
  if (Status s = writeOutputText(layoutPath, layoutText(objects)); !s) return failed(s);
  return {1, {}};
}

Status layoutRoundTrip(const ObjectList& objects, const std::string& path,
                       ReferencePoint& reference, ObjectList* back) {
  const std::string text = layoutText(objects);
  if (Status s = writeOutputText(path, text); !s) return s;
  VirtualFile content;
  content.appendBytes(std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end()));
  FileSet none;
  InStream in = readVirtual(content, none);
  return readLayout(in, path, reference, back);
}

}  // namespace varnel
