// layout.h - the layout text of a gob area: writing it, splitting and
// reading its lines, and gob to layout.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "records.h"
#include "result.h"
#include "streams.h"

namespace varnel {

// Lines of layout files are read in pieces of at most this many characters.
inline constexpr std::size_t kLayoutLinePiece = 254;
// A line shorter than this (its line end counted as one) ends the objects.
inline constexpr std::size_t kShortestObjectLine = 8;

// Numbers as printf's %f conversion writes them in the C locale ("%0.4f"
// with decimals 4), whatever the process locale.
std::string fixedText(double value, int decimals);
// An int as "%d" writes it.
std::string decimalText(int value);

// Field k (from 0) of a layout line. Every comma and every space separates
// two fields; a field also ends at CR or LF.
std::string layoutField(std::string_view line, int k);
// The decimal number at the start of a field: leading white space, an
// optional sign, digits with an optional point, an optional exponent. The
// conversion stops at the first character that does not fit; no number
// gives 0. Locale-independent.
double layoutNumber(std::string_view field);

struct ReferencePoint {
  double latitude = 0;
  double longitude = 0;
};

// The reference point of a header line such as "V1.0,S33 54.0000,E151 12.0000".
ReferencePoint readLayoutHeader(std::string_view line);
// Appends the objects of the object lines that follow the header, relative
// to the reference point, until end of file, a line shorter than 8
// characters, or a list of kObjectLimit objects.
void readLayoutObjects(InStream& in, double referenceLatitude, double referenceLongitude,
                       ObjectList& list);

// Opens a layout file and reads its header; with `objects`, also appends its
// object lines. A file without a header line reads as reference point 0, 0
// and no objects. Fails when it cannot be opened or read.
Status readLayoutFile(const std::string& path, ReferencePoint& reference, ObjectList* objects);
// The same from layout text in a stream; `path` names it in a failure.
Status readLayout(InStream& in, const std::string& path, ReferencePoint& reference,
                  ObjectList* objects);

// The layout text of a list of objects: reference point at their mean
// position, offsets and headings to one decimal. Lines end in "\n".
std::string layoutText(const ObjectList& objects);

// The round trip through layout text that the numbers of a composite
// operation depend on (offsets and headings to one decimal): the text of
// `objects` is written to `path` (a work file) and read back from memory
// into `reference` and, when given, appended to `back`.
Status layoutRoundTrip(const ObjectList& objects, const std::string& path,
                       ReferencePoint& reference, ObjectList* back);
// The operation behind GSL_Gob2Lay (the lock is the caller's).
Result gob2Lay(const std::string& gobPath, const std::string& layoutPath);

}  // namespace varnel
