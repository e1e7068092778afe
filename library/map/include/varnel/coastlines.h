// varnel/coastlines.h - the world's shorelines for maps, from a coastline
// file of our own (docs/coastlines.md gives its layout). The file holds the
// binned GSHHG shorelines exactly as the source has them: the globe cut
// into square bins, each bin's shoreline segments as points in 16-bit
// steps from the bin's south-west corner. Every platform reads it with
// this code; the build makes it from Debian's gmt-gshhg-low package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varnel/status.h"
#include "varnel/tilemap.h"

namespace varnel::tilemap {

// The name of the file the programs carry: beside them (Windows), or in
// share/varnel/ of the tree they are installed in (/usr/share/varnel/).
inline constexpr const char* kCoastlineFileName = "coastlines.vcl";
// The version of the layout this code writes and reads.
inline constexpr std::uint16_t kCoastlineFileVersion = 1;

// A point of a segment: steps of 1/65535 of the bin's width east and north
// of the bin's south-west corner.
struct BinPoint {
  std::uint16_t x = 0, y = 0;
  bool operator==(const BinPoint&) const = default;
};

struct CoastlineSegment {
  // The source's flags, kept as they are: bits 0-2 the side where the
  // segment enters the bin, bits 3-5 where it leaves, bits 6-8 its level
  // (1 sea shore, 2 lake shore, 3 island in a lake, 4 pond on such an
  // island, 5 and 6 Antarctic ice front and grounding line); bit 9 the
  // source's Antarctic flag.
  std::uint16_t flags = 0;
  std::vector<BinPoint> points;
  int level() const { return (flags >> 6) & 7; }
  bool operator==(const CoastlineSegment&) const = default;
};

struct CoastlineSet {
  std::string source;  // where the data came from, with its licence (UTF-8)
  int binMinutes = 0;  // the side of a bin, in minutes of arc
  // The bins of the globe row by row from the north pole, each row from
  // 0 degrees eastwards: 360*60/binMinutes across, 180*60/binMinutes down.
  std::vector<std::vector<CoastlineSegment>> bins;
  int binsAcross() const { return binMinutes > 0 ? 21600 / binMinutes : 0; }
  int binsDown() const { return binMinutes > 0 ? 10800 / binMinutes : 0; }
  bool operator==(const CoastlineSet&) const = default;
};

// The file's bytes for a set whose bins cover the globe (binMinutes divides
// 10800 and bins holds binsAcross() * binsDown() entries); empty otherwise.
std::string encodeCoastlines(const CoastlineSet& set);
// The set a file's bytes hold, every byte checked; nullopt with `why` set
// (such as "is truncated: 40 of 1200 bytes") for anything else.
std::optional<CoastlineSet> decodeCoastlines(std::string_view bytes, std::string& why);
// Writes a coastline file as archives are written: a new file beside the
// target, renamed over it when complete.
Status writeCoastlineFile(const std::string& path, const CoastlineSet& set);

// The shoreline lines a map draws (sea and lake shores: levels 1 and 2) of
// every bin that meets the region, in degrees. Bins east of 180 degrees are
// moved a turn west where that brings them into the region.
std::vector<Polyline> coastlinesIn(const CoastlineSet& set, const Region& region);

// Where the programs look for the file when none is named, in order:
// beside the program, then share/varnel/ of the tree the program lies in
// (the program's folder/../share/varnel/). Empty when the program's own
// place is unknown.
std::vector<std::string> coastlineFilePlaces();

struct CoastlineResult {
  bool ok = false;
  std::string why;  // when not ok: what is missing or wrong, for the user
  std::vector<Polyline> lines;
};
// The shorelines of the region from `file`, or when it is empty from the
// first of coastlineFilePlaces() that exists. A missing, damaged or
// truncated file, or one of another version, is not ok with why set.
CoastlineResult loadCoastlines(const Region& region, const std::string& file = {});

}  // namespace varnel::tilemap
