// varnel/layout_check.h - a second reading of layout text for our programs:
// it takes a layout exactly as the library's readers do and reports, line by
// line, what they skip or read only in part (a number that is no number, a
// missing field, a hemisphere letter they ignore, objects past the limit).
// The readers themselves never complain: stored layouts rely on how they
// read. Also: the objects of an area whose altitude, pitch or bank layout
// text cannot keep.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace varnel {

struct LayoutWarning {
  std::size_t line = 0;  // line of the file, from 1; 0 for the file as a whole
  std::string text;
};

struct LayoutCheck {
  bool readable = false;  // false when the file cannot be opened or read
  // The reference point as the readers take it, degrees north and east.
  double latitude = 0;
  double longitude = 0;
  std::size_t objects = 0;    // objects the readers take from this file
  std::string referenceArea;  // the area of the reference point
  std::string areaName;       // the area a gob of this layout alone is named after
  std::vector<LayoutWarning> warnings;
};

// Reads the layout text at `path`. `objectsBefore` is the number of objects
// already in the list that the file's objects join (the second of two
// layouts read into one list), so that the object limit falls where the
// readers let it fall.
LayoutCheck checkLayout(const std::string& path, std::size_t objectsBefore = 0);

// How many of the objects that the layout operations read from an area
// have an altitude, pitch or bank other than 0, which layout text has no
// field for. `areaName` names the area in the archive at `path`; empty, the
// first area of a gob file. Nothing when the file cannot be read as an
// archive or holds no such area.
std::optional<std::size_t> objectsWithAltitudeOrTilt(const std::string& path,
                                                     const std::string& areaName);

}  // namespace varnel
