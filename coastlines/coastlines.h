// coastlines.h - the world's coastlines for maps, from the binned GSHHG
// data that Debian's gmt-gshhg-low package installs (a netCDF file). The
// data is looked for when a map is drawn; a build without netCDF, or a
// machine without the package, draws maps without coastlines.
#pragma once

#include <string>
#include <vector>

#include "varnel/tilemap.h"

// The low-resolution shorelines as the package installs them.
inline constexpr const char* kDefaultCoastlineFile = "/usr/share/gmt-gshhg/binned_GSHHS_l.nc";

struct CoastlineResult {
  bool ok = false;
  std::string why;  // when not ok: what is missing, for the user
  std::vector<varnel::tilemap::Polyline> lines;
};

// The shoreline pieces (sea and lake shores) of every bin that meets the
// region.
CoastlineResult loadCoastlines(const varnel::tilemap::Region& region,
                               const std::string& file = kDefaultCoastlineFile);
