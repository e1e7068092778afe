// layout_check.cpp - the second reading of layout text that reports what the
// readers skip or read in part, and the count of objects whose altitude,
// pitch or bank a layout loses (varnel/layout_check.h).
#include "varnel/layout_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "container.h"
#include "coordinates.h"
#include "layout.h"
#include "layout_chars.h"
#include "platform.h"
#include "records.h"
#include "streams.h"
#include "varnel/inspect.h"

namespace varnel {

namespace {

// One piece of text as the readers take it: a line, or a part of a line
// longer than the readers' piece.
struct Piece {
  std::string text;      // without its line end
  std::size_t line = 0;  // the file's line that it belongs to
  bool cut = false;      // the line goes on in the next piece
  std::size_t size = 0;  // characters the readers count, the line end as one
};

using layout_chars::isDigit;
using layout_chars::isSeparator;
using layout_chars::isWhite;

bool isBlank(std::string_view text) {
  for (char c : text)
    if (!isWhite(c)) return false;
  return true;
}

// The characters of a field that layoutNumber takes: white space, a sign,
// digits with a point, an exponent with digits. 0 when it finds no number.
std::size_t numberLength(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && isWhite(field[i])) ++i;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < field.size() && isDigit(field[i])) ++i, ++digits;
  if (i < field.size() && field[i] == '.') {
    ++i;
    while (i < field.size() && isDigit(field[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < field.size() && (field[j] == '+' || field[j] == '-')) ++j;
    const std::size_t exponentDigits = j;
    while (j < field.size() && isDigit(field[j])) ++j;
    if (j > exponentDigits) i = j;
  }
  return i;
}

std::string number(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A field as the user wrote it, bytes outside printable ASCII as \xNN.
std::string quoted(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "'";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out + "'";
}

// "1 line", "3 lines".
std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::size_t fieldCount(std::string_view text) {
  std::size_t n = 1;
  for (char c : text) n += isSeparator(c);
  return n;
}

// The text after field `k` and its separator, or "" when there is none.
std::string_view afterField(std::string_view text, std::size_t k) {
  std::size_t passed = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isSeparator(text[i]) && ++passed == k + 1) return text.substr(i + 1);
  }
  return {};
}

class Findings {
 public:
  explicit Findings(std::vector<LayoutWarning>& out) : out_(out) {}
  void add(std::size_t line, std::string text) { out_.push_back({line, std::move(text)}); }

  // A number field: what is wrong with it, if anything. `what` names it.
  // Returns the value the readers take.
  double numberField(std::size_t line, const std::string& what, std::string_view field) {
    const double value = layoutNumber(field);
    if (field.empty()) {
      add(line, what + " is empty; read as 0");
    } else if (numberLength(field) != field.size()) {
      add(line, what + " " + quoted(field) + " is not a number; read as " + number(value));
    } else if (!std::isfinite(value)) {
      add(line, what + " " + quoted(field) + " is too large to read");
    }
    return value;
  }

 private:
  std::vector<LayoutWarning>& out_;
};

std::vector<Piece> readPieces(InStream& in) {
  std::vector<Piece> pieces;
  std::string text;
  std::size_t line = 1;
  while (readTextLine(in, text, kLayoutLinePiece)) {
    Piece piece;
    piece.line = line;
    const bool ended = text.back() == '\n';
    // To the readers a line is a C string: a NUL ends it, line end and all.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    piece.size = text.size();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    piece.text = text;
    piece.cut = !ended && in.position() < in.size();
    pieces.push_back(std::move(piece));
    if (ended) ++line;
  }
  return pieces;
}

void checkLongLine(const Piece& piece, Findings& findings) {
  if (piece.cut)
    findings.add(piece.line, "the line is longer than " + std::to_string(kLayoutLinePiece - 1) +
                                 " characters; the rest is read as a line of its own");
}

void checkHeader(const Piece& header, Findings& findings) {
  const std::string_view text = header.text;
  const std::size_t fields = fieldCount(text);
  const std::size_t line = header.line;
  if (fields < 5)
    findings.add(line, "the header has " + std::to_string(fields) +
                           " of its 5 fields; what is missing reads as 0");
  auto coordinate = [&](std::size_t letterField, char positive, char negative,
                        const std::string& what) {
    if (letterField >= fields) return;
    const std::string letterAndDegrees = layoutField(text, static_cast<int>(letterField));
    if (letterAndDegrees.empty()) {
      findings.add(line, what + " letter and degrees are empty; read as 0");
    } else {
      const char letter = letterAndDegrees[0];
      if (letter != positive && letter != negative)
        findings.add(line, what + " " + quoted(letterAndDegrees) + ": the hemisphere letter " +
                               quoted(std::string_view(&letter, 1)) + " is not " + positive +
                               " or " + negative + "; read as " + positive);
      const double degrees = findings.numberField(line, what + " degrees",
                                                  std::string_view(letterAndDegrees).substr(1));
      if (degrees < 0)
        findings.add(line, what + " degrees are negative; the hemisphere letter gives the sign");
    }
    if (letterField + 1 >= fields) return;
    const std::string minutesText = layoutField(text, static_cast<int>(letterField + 1));
    const double minutes = findings.numberField(line, what + " minutes", minutesText);
    // Rounding to four decimals writes minutes just under 60 as 60.0000.
    if (minutes >= 60 && minutesText != "60.0000")
      findings.add(line, what + " minutes " + quoted(minutesText) + " are 60 or more");
    if (minutes < 0)
      findings.add(line, what + " minutes are negative; the hemisphere letter gives the sign");
  };
  coordinate(1, 'N', 'S', "latitude");
  coordinate(3, 'E', 'W', "longitude");
  if (fields > 5 && !isBlank(afterField(text, 4)))
    findings.add(line, "text after the longitude minutes is ignored");
}

void checkObject(const Piece& piece, std::size_t objectsAfter, Findings& findings) {
  const std::string_view text = piece.text;
  const std::size_t line = piece.line;
  const std::size_t fields = fieldCount(text);
  const std::string name = layoutField(text, 0);
  if (name.empty()) {
    findings.add(line, "the object has no name; a gob area ends there, so this object and the " +
                           std::to_string(objectsAfter) + " after it are lost");
  } else if (name.size() > kMaxObjectName) {
    findings.add(line, "the name is cut to " + std::to_string(kMaxObjectName) + " characters");
  }
  static const char* const kWhat[] = {"east offset", "north offset", "heading"};
  if (fields < 4) {
    std::string missing;
    for (std::size_t k = fields; k < 4; ++k)
      missing += (missing.empty() ? "" : ", ") + std::string(kWhat[k - 1]);
    findings.add(line, "too few fields: no " + missing + "; read as 0");
  }
  for (std::size_t k = 1; k < 4 && k < fields; ++k)
    findings.numberField(line, kWhat[k - 1], layoutField(text, static_cast<int>(k)));
  if (fields > 4 && !isBlank(afterField(text, 3)))
    findings.add(line, "text after the heading is ignored");
}

}  // namespace

LayoutCheck checkLayout(const std::string& path, std::size_t objectsBefore) {
  LayoutCheck check;
  // The values come from the library's own readers.
  ReferencePoint reference;
  ObjectList objects(std::min(objectsBefore, kObjectLimit));
  const std::size_t before = objects.size();
  if (!readLayoutFile(path, reference, &objects)) return check;
  auto in = InStream::open(path);
  if (!in) return check;
  const std::vector<Piece> pieces = readPieces(*in);
  if (in->failed()) return check;
  check.readable = true;
  check.latitude = reference.latitude;
  check.longitude = reference.longitude;
  check.objects = objects.size() - before;
  check.referenceArea = AreaFileName(reference.latitude, reference.longitude);
  check.areaName = check.objects == 0
                       ? check.referenceArea
                       : AreaFileName(objects[before].latitude, objects[before].longitude);

  Findings findings(check.warnings);
  if (pieces.empty()) {
    findings.add(0, "the file is empty: no reference point and no objects");
    return check;
  }
  checkLongLine(pieces[0], findings);
  checkHeader(pieces[0], findings);
  if (std::fabs(reference.latitude) > 90)
    findings.add(pieces[0].line,
                 "the latitude " + number(reference.latitude) + " lies past 90 degrees");

  // The pieces the readers take as objects, and where they stop.
  const std::size_t room = kObjectLimit - before;
  std::size_t next = 1;
  std::vector<std::size_t> taken;
  while (next < pieces.size() && taken.size() < room && pieces[next].size >= kShortestObjectLine)
    taken.push_back(next++);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    checkLongLine(pieces[taken[i]], findings);
    checkObject(pieces[taken[i]], taken.size() - i - 1, findings);
  }
  if (next < pieces.size() && taken.size() == room && pieces[next].size >= kShortestObjectLine) {
    std::size_t more = 0;
    while (next + more < pieces.size() && pieces[next + more].size >= kShortestObjectLine) ++more;
    findings.add(pieces[next].line, "past the limit of " + std::to_string(kObjectLimit) +
                                        " objects: this line and the " + std::to_string(more - 1) +
                                        " after it are not read");
    next += more;
  }
  if (next < pieces.size() && pieces[next].size < kShortestObjectLine) {
    std::size_t lost = 0;
    for (std::size_t i = next + 1; i < pieces.size(); ++i) lost += !isBlank(pieces[i].text);
    if (lost > 0)
      findings.add(pieces[next].line, "a line shorter than " + std::to_string(kShortestObjectLine) +
                                          " characters ends the objects; the " +
                                          counted(lost, "line after it is", "lines after it are") +
                                          " not read");
    else if (!isBlank(pieces[next].text))
      findings.add(pieces[next].line, "the line is shorter than " +
                                          std::to_string(kShortestObjectLine) +
                                          " characters and is not read");
  }
  return check;
}

std::optional<std::size_t> objectsWithAltitudeOrTilt(const std::string& path,
                                                     const std::string& areaName) {
  // Whatever opens an archive clears what writers that died left beside it.
  platform::removeStaleParts(path);
  Archive archive;
  if (!loadArchive(path, areaName.empty() ? Subject::Gob : Subject::Archive, archive))
    return std::nullopt;
  const DirEntry* entry = nullptr;
  for (const DirEntry& e : archive.entries) {
    if (areaName.empty() || e.nameText() == areaName) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) return areaName.empty() ? std::optional<std::size_t>(0) : std::nullopt;
  auto in = InStream::open(path);
  if (!in) return std::nullopt;

  // The records that a layout operation reads: of a gob file, up to the end
  // of the file; of an archive, within the dataSize2 bytes that extraction
  // copies; at most kObjectLimit of them. After its name a record holds
  // three positions of 2 filler and 6 code bytes (latitude, longitude,
  // altitude), then pitch, bank and heading of 4 bytes each.
  // After the name: filler, latitude, filler, longitude, filler.
  constexpr std::uint64_t kAltitudeAt = 2 + 6 + 2 + 6 + 2;
  constexpr std::size_t kAltitudeToBank = 6 + 4 + 4;
  const std::uint64_t start = entry->dataOffset;
  const std::uint64_t bytesEnd = areaName.empty() ? in->size() : start + entry->dataSize2;
  RecordCursor records(*in, start, start + entry->dataSize, bytesEnd);
  std::size_t read = 0;
  std::size_t tilted = 0;
  while (read < kObjectLimit && records.next()) {
    ++read;
    in->skip(records.nameLength() + kAltitudeAt);
    std::uint8_t fields[kAltitudeToBank];
    in->read(fields, sizeof fields);
    if (std::any_of(fields, fields + sizeof fields, [](std::uint8_t b) { return b != 0; }))
      ++tilted;
  }
  if (in->failed()) return std::nullopt;
  return tilted;
}

}  // namespace varnel
