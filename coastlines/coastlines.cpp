// coastlines.cpp - reads the binned shorelines. The globe is cut into
// square bins (rows from the north pole down, columns east from 0 degrees);
// each bin holds shoreline segments whose points are unsigned 16-bit
// offsets from the bin's south-west corner, 65535 to the bin's width.
#include "coastlines.h"

#include <cmath>
#include <cstdint>

#if defined(VARNEL_HAVE_NETCDF)
#include <netcdf.h>
#endif

namespace vmap = varnel::tilemap;

#if !defined(VARNEL_HAVE_NETCDF)

// Stands in when netCDF is not built in: the arguments are ignored, ok stays false and lines stays
// empty, so a caller that checks ok needs no build switch of its own.
CoastlineResult loadCoastlines(const vmap::Region&, const std::string&) {
  CoastlineResult r;
  r.why = "this build reads no netCDF coastline data";
  return r;
}

#else

namespace {

// Holds one open netCDF id for as long as the object lives. Copying is deleted because two owners
// would close the same id twice.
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

  bool scalar(const char* name, int& out) {
    int var;
    return nc_inq_varid(id_, name, &var) == NC_NOERR && nc_get_var_int(id_, var, &out) == NC_NOERR;
  }
  // Reads count values from start of a one-dimensional variable; T is short or int, told apart by
  // size. The bounds are checked before out is resized, and start > length comes before length -
  // start, which would otherwise wrap around. With length 10 and start 8, a count of 3 fails
  // because only 2 are left.
  template <typename T>
  bool range(const char* name, std::size_t start, std::size_t count, std::vector<T>& out) {
    int var;
    if (nc_inq_varid(id_, name, &var) != NC_NOERR) return false;
    int dims = 0;
    int dim[NC_MAX_VAR_DIMS];
    std::size_t length = 0;
    if (nc_inq_varndims(id_, var, &dims) != NC_NOERR || dims != 1 ||
        nc_inq_vardimid(id_, var, dim) != NC_NOERR ||
        nc_inq_dimlen(id_, dim[0], &length) != NC_NOERR || start > length || count > length - start)
      return false;
    out.resize(count);
    if (count == 0) return true;
    if constexpr (sizeof(T) == 2)
      return nc_get_vara_short(id_, var, &start, &count, out.data()) == NC_NOERR;
    else
      return nc_get_vara_int(id_, var, &start, &count, out.data()) == NC_NOERR;
  }

 private:
  int id_ = 0;
  bool ok_ = false;
};

}  // namespace

// Reads the two per-bin tables whole, then fetches segments and points only for bins that meet the
// region. Each early return leaves ok false and lines empty.
CoastlineResult loadCoastlines(const vmap::Region& region, const std::string& file) {
  CoastlineResult r;
  NcFile nc(file);
  if (!nc.ok()) {
    r.why = "no coastline data at " + file + " (install the gmt-gshhg-low package)";
    return r;
  }
  int minutes = 0, nx = 0, ny = 0, bins = 0, points = 0;
  // bins must equal nx * ny, since row * nx + col indexes both per-bin tables below without
  // another check.
  if (!nc.scalar("Bin_size_in_minutes", minutes) ||
      !nc.scalar("N_bins_in_360_longitude_range", nx) ||
      !nc.scalar("N_bins_in_180_degree_latitude_range", ny) || !nc.scalar("N_bins_in_file", bins) ||
      !nc.scalar("N_points_in_file", points) || minutes <= 0 || nx <= 0 || ny <= 0 ||
      bins != nx * ny || points < 0) {
    r.why = file + " is no binned shoreline file";
    return r;
  }
  const double size = minutes / 60.0;
  std::vector<int> firstSegment;
  std::vector<short> segmentCount;
  if (!nc.range("Id_of_first_segment_in_a_bin", 0, static_cast<std::size_t>(bins), firstSegment) ||
      !nc.range("N_segments_in_a_bin", 0, static_cast<std::size_t>(bins), segmentCount)) {
    r.why = file + " is no binned shoreline file";
    return r;
  }
  // The region's longitudes in [0, 360), in one or two spans.
  auto lonInRegion = [&region](double west, double east) {
    // Bins lie east of 0 degrees while a region may have western longitudes. For a region from -10
    // to 5, the bin 350..355 matches as -10..-5 and yields -360. Real shifts are never positive,
    // so 1.0 can mean no overlap.
    for (double shift : {-360.0, 0.0}) {
      const double w = west + shift, e = east + shift;
      if (e >= region.west && w <= region.east) return shift;
    }
    return 1.0;  // no overlap
  };
  for (int row = 0; row < ny; ++row) {
    const double north = 90 - row * size, south = north - size;
    if (north < region.south || south > region.north) continue;
    for (int col = 0; col < nx; ++col) {
      const double west = col * size;
      const double shift = lonInRegion(west, west + size);
      if (shift > 0) continue;
      const int bin = row * nx + col;
      // The count is an unsigned 16-bit value held in a short; without the cast, 65535 would read
      // as -1.
      const int nseg = static_cast<std::uint16_t>(segmentCount[bin]);
      if (nseg == 0) continue;
      std::vector<int> info, firstPoint;
      std::vector<short> dx, dy;
      // A negative id becomes a huge size_t in the cast, so range() refuses it and the file is
      // reported as damaged.
      if (!nc.range("Embedded_npts_levels_exit_entry_for_a_segment",
                    static_cast<std::size_t>(firstSegment[bin]), nseg, info) ||
          !nc.range("Id_of_first_point_in_a_segment", static_cast<std::size_t>(firstSegment[bin]),
                    nseg, firstPoint)) {
        r.why = file + " is damaged";
        r.lines.clear();
        return r;
      }
      for (int s = 0; s < nseg; ++s) {
        // The upper 23 bits hold the number of points, bits 6 to 8 the level. A word of 5184 gives
        // 5184 >> 9 = 10 points and 81 & 7 = level 1. The unsigned cast keeps the shift from
        // copying the sign bit down.
        const std::size_t n = static_cast<std::uint32_t>(info[s]) >> 9;
        const int level = (info[s] >> 6) & 7;
        if (level > 2 || n < 2) continue;  // sea and lake shores only
        if (!nc.range("Relative_longitude_from_SW_corner_of_bin",
                      static_cast<std::size_t>(firstPoint[s]), n, dx) ||
            !nc.range("Relative_latitude_from_SW_corner_of_bin",
                      static_cast<std::size_t>(firstPoint[s]), n, dy)) {
          // Lines already gathered are dropped, so a damaged file never yields part of a map.
          r.why = file + " is damaged";
          r.lines.clear();
          return r;
        }
        vmap::Polyline line;
        line.reserve(n);
        // Offsets go through uint16_t because those above 32767 are negative as shorts. In a
        // 5-degree bin at west 350 with shift -360, offset 65535 lands at -10 + 5 = -5 degrees.
        for (std::size_t k = 0; k < n; ++k)
          line.push_back({west + shift + static_cast<std::uint16_t>(dx[k]) * size / 65535.0,
                          south + static_cast<std::uint16_t>(dy[k]) * size / 65535.0});
        r.lines.push_back(std::move(line));
      }
    }
  }
  // Set only once every bin has been gone through; a region without shores is still ok, with no
  // lines.
  r.ok = true;
  return r;
}

#endif
