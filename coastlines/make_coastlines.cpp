// make_coastlines.cpp - a build tool: reads the binned GSHHG shorelines
// that Debian's gmt-gshhg-low package installs (a netCDF file) and writes
// them as the coastline file the programs read (varnel/coastlines.h),
// every segment and point as the source has it.
//
//   varnel_make_coastlines SOURCE.nc OUT.vcl
//
// The source's globe is cut into square bins (rows from the north pole
// down, columns east from 0 degrees); each bin holds shoreline segments
// whose points are unsigned 16-bit steps from the bin's south-west corner.
#include <netcdf.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "varnel/coastlines.h"

namespace {

namespace vmap = varnel::tilemap;

// Owns the open netCDF id and closes it once, hence no copies. Variables are read whole here, as
// the tool converts the entire globe.
class NcFile {
 public:
  explicit NcFile(const std::string& path) {
    ok_ = nc_open(path.c_str(), NC_NOWRITE, &id_) == NC_NOERR;
  }
  ~NcFile() {
    if (ok_) nc_close(id_);
  }
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;
  bool ok() const { return ok_; }

  // Tells an absent variable from one that is there but cannot be read; readSource accepts only
  // the former for the optional flags.
  bool has(const char* name) const {
    int var;
    return nc_inq_varid(id_, name, &var) == NC_NOERR;
  }
  // Goes through whole(), so the variable must have one dimension and exactly one value. On
  // failure out keeps its old value.
  bool scalar(const char* name, int& out) const {
    std::vector<int> v;
    if (!whole(name, v) || v.size() != 1) return false;
    out = v[0];
    return true;
  }
  // A one-dimensional variable whole, as int (shorts are widened as the
  // library converts them).
  bool whole(const char* name, std::vector<int>& out) const {
    int var, dims = 0, dim[NC_MAX_VAR_DIMS];
    std::size_t length = 0;
    // The order matters: dims must be known to be 1 before dim[0] is used to ask for the length.
    if (nc_inq_varid(id_, name, &var) != NC_NOERR || nc_inq_varndims(id_, var, &dims) != NC_NOERR ||
        dims != 1 || nc_inq_vardimid(id_, var, dim) != NC_NOERR ||
        nc_inq_dimlen(id_, dim[0], &length) != NC_NOERR)
      return false;
    out.resize(length);
    // An empty variable counts as read, with out empty.
    return length == 0 || nc_get_var_int(id_, var, out.data()) == NC_NOERR;
  }
  // A global attribute as text, or an empty string when it is absent or unreadable. Trailing NULs
  // stored with the text are cut off, so that they do not end up inside the joined source line.
  std::string text(const char* attribute) const {
    std::size_t n = 0;
    if (nc_inq_attlen(id_, NC_GLOBAL, attribute, &n) != NC_NOERR) return {};
    std::string s(n, '\0');
    if (nc_get_att_text(id_, NC_GLOBAL, attribute, s.data()) != NC_NOERR) return {};
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }

 private:
  int id_ = 0;
  bool ok_ = false;
};

// The part after the last slash, so "data/x.nc" gives "x.nc"; a path without a slash comes back
// unchanged.
std::string baseName(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The set a binned shoreline file holds; `why` says what is wrong when it
// cannot be read.
bool readSource(const std::string& path, vmap::CoastlineSet& set, std::string& why) {
  NcFile nc(path);
  if (!nc.ok()) {
    why = "cannot open " + path + " (install the gmt-gshhg-low package)";
    return false;
  }
  int minutes = 0, nx = 0, ny = 0, bins = 0;
  std::vector<int> firstSegment, segmentCount, info, firstPoint, ant, dx, dy;
  if (!nc.scalar("Bin_size_in_minutes", minutes) ||
      !nc.scalar("N_bins_in_360_longitude_range", nx) ||
      !nc.scalar("N_bins_in_180_degree_latitude_range", ny) || !nc.scalar("N_bins_in_file", bins) ||
      !nc.whole("Id_of_first_segment_in_a_bin", firstSegment) ||
      !nc.whole("N_segments_in_a_bin", segmentCount) ||
      !nc.whole("Embedded_npts_levels_exit_entry_for_a_segment", info) ||
      !nc.whole("Id_of_first_point_in_a_segment", firstPoint) ||
      !nc.whole("Relative_longitude_from_SW_corner_of_bin", dx) ||
      !nc.whole("Relative_latitude_from_SW_corner_of_bin", dy)) {
    why = path + " is no binned shoreline file";
    return false;
  }
  // Older files carry no Antarctic flags: every flag is 0 there.
  if (nc.has("Embedded_ANT_flag") && !nc.whole("Embedded_ANT_flag", ant)) {
    // Reached only when the flags exist but cannot be read. When they are absent, ant stays empty,
    // which the code below takes as no flag set.
    why = path + " is no binned shoreline file";
    return false;
  }
  // Filled in before the set is asked for binsAcross() and binsDown(), which the source's own grid
  // must match.
  set.binMinutes = minutes;
  // The loops below index these tables side by side, so their lengths must agree first: one entry
  // per bin in both bin tables, one per segment in info, firstPoint and any flags, and one per
  // point in dx and dy.
  if (minutes <= 0 || nx != set.binsAcross() || ny != set.binsDown() || bins != nx * ny ||
      firstSegment.size() != static_cast<std::size_t>(bins) ||
      segmentCount.size() != static_cast<std::size_t>(bins) || firstPoint.size() != info.size() ||
      dx.size() != dy.size() || (!ant.empty() && ant.size() != info.size())) {
    why = path + " does not cover the globe in bins";
    return false;
  }
  // Credit and licence are kept with the data. An attribute the source lacks leaves only a gap in
  // this text.
  set.source = "GSHHG " + nc.text("version") + ", " + baseName(path) + ": " + nc.text("title") +
               ". " + nc.text("source") +
               ". Licensed under the GNU Lesser General Public License, version 3 or later.";
  // Every bin gets an entry in the source's order; one without shores stays an empty list, so
  // positions still match bin numbers.
  set.bins.assign(static_cast<std::size_t>(bins), {});
  for (std::size_t b = 0; b < set.bins.size(); ++b) {
    const std::size_t first = static_cast<std::uint32_t>(firstSegment[b]);
    // Widening a short keeps its sign, so a count of 40000 arrives as -25536; the cast restores
    // it.
    const std::size_t count = static_cast<std::uint16_t>(segmentCount[b]);
    // first is compared with the size before the subtraction, which would otherwise wrap. With 100
    // segments, a bin that starts at 98 may name at most 2.
    if (firstSegment[b] < 0 || first > info.size() || count > info.size() - first) {
      why = path + " is damaged: bin " + std::to_string(b) + " names segments it does not have";
      return false;
    }
    for (std::size_t s = first; s < first + count; ++s) {
      const auto word = static_cast<std::uint32_t>(info[s]);
      const std::size_t n = word >> 9;
      const std::size_t at = static_cast<std::uint32_t>(firstPoint[s]);
      // The same bounds test for points, made before any is read. A flag above 1 is also refused,
      // as it has just one bit to go into.
      if (firstPoint[s] < 0 || at > dx.size() || n > dx.size() - at ||
          (!ant.empty() && ant[s] > 1)) {
        why = path + " is damaged: segment " + std::to_string(s) + " names points it does not have";
        return false;
      }
      vmap::CoastlineSegment segment;
      // The low nine bits of the word are kept as they are and the Antarctic flag is added as bit
      // 9; the point count is dropped because points.size() carries it. A word of 5184 with 10
      // points gives flags 64, or 576 with the Antarctic flag set.
      segment.flags =
          static_cast<std::uint16_t>((word & 0x1ff) | (!ant.empty() && ant[s] ? 0x200 : 0));
      segment.points.reserve(n);
      for (std::size_t k = at; k < at + n; ++k)
        segment.points.push_back(
            {static_cast<std::uint16_t>(dx[k]), static_cast<std::uint16_t>(dy[k])});
      // Nothing is filtered by level or length, so even a segment of one point is kept.
      set.bins[b].push_back(std::move(segment));
    }
  }
  return true;
}

}  // namespace

// Exit status is 2 for wrong usage, 1 when reading or writing fails and 0 on success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: varnel_make_coastlines SOURCE.nc OUT.vcl\n");
    return 2;
  }
  vmap::CoastlineSet set;
  std::string why;
  // A failed read can leave the set partly filled, so the tool stops here, before the output is
  // written.
  if (!readSource(argv[1], set, why)) {
    std::fprintf(stderr, "varnel_make_coastlines: %s\n", why.c_str());
    return 1;
  }
  if (const varnel::Status s = vmap::writeCoastlineFile(argv[2], set); !s) {
    std::fprintf(stderr, "varnel_make_coastlines: %s\n", varnel::describe(s).c_str());
    return 1;
  }
  // Counted from the set in memory; the written file is not read back.
  std::size_t segments = 0, points = 0;
  for (const auto& bin : set.bins) {
    segments += bin.size();
    for (const auto& s : bin) points += s.points.size();
  }
  std::printf("%s: %zu segments, %zu points in %zu bins of %d minutes\n", argv[2], segments, points,
              set.bins.size(), set.binMinutes);
  return 0;
}
