// coastline_source_test.cpp - the coastline file this build made from the
// GSHHG netCDF source holds every bin, segment, flag and point of the
// source exactly, read here straight through the netCDF library; and the
// build tool refuses what is no shoreline file, writing nothing.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "varnel/coastlines.h"

namespace {

namespace vmap = varnel::tilemap;

// Reads one whole variable as ints. It must have a single dimension, because nc_inq_vardimid
// writes one id per dimension and dim has room for one. The library converts narrower stored types
// to int, so a signed 16-bit value arrives sign-extended.
std::vector<int> variable(int nc, const char* name) {
  int var = 0, dim = 0;
  std::size_t n = 0;
  EXPECT_EQ(nc_inq_varid(nc, name, &var), NC_NOERR) << name;
  EXPECT_EQ(nc_inq_vardimid(nc, var, &dim), NC_NOERR);
  EXPECT_EQ(nc_inq_dimlen(nc, dim, &n), NC_NOERR);
  std::vector<int> v(n);
  EXPECT_EQ(nc_get_var_int(nc, var, v.data()), NC_NOERR) << name;
  return v;
}

TEST(CoastlineSource, TheFileHoldsTheSourceExactly) {
  const vt::Bytes bytes = vt::readFile(VARNEL_BUILT_COASTLINES);
  std::string why;
  const auto set = vmap::decodeCoastlines(std::string(bytes.begin(), bytes.end()), why);
  ASSERT_TRUE(set) << why;

  int nc = 0;
  ASSERT_EQ(nc_open(VARNEL_COASTLINE_SOURCE, NC_NOWRITE, &nc), NC_NOERR);
  // Comparing whole vectors also requires the source variable to hold just one value.
  EXPECT_EQ(variable(nc, "Bin_size_in_minutes"), std::vector<int>{set->binMinutes});
  EXPECT_EQ(variable(nc, "N_bins_in_360_longitude_range"), std::vector<int>{set->binsAcross()});
  const std::vector<int> firstSegment = variable(nc, "Id_of_first_segment_in_a_bin");
  const std::vector<int> segments = variable(nc, "N_segments_in_a_bin");
  const std::vector<int> info = variable(nc, "Embedded_npts_levels_exit_entry_for_a_segment");
  const std::vector<int> firstPoint = variable(nc, "Id_of_first_point_in_a_segment");
  const std::vector<int> ant = variable(nc, "Embedded_ANT_flag");
  const std::vector<int> dx = variable(nc, "Relative_longitude_from_SW_corner_of_bin");
  const std::vector<int> dy = variable(nc, "Relative_latitude_from_SW_corner_of_bin");
  nc_close(nc);

  // Sizes are asserted, not merely expected, because the loops below index the source arrays by
  // the decoded set's bins and points.
  ASSERT_EQ(set->bins.size(), firstSegment.size());
  std::size_t pointsSeen = 0;
  for (std::size_t b = 0; b < set->bins.size(); ++b) {
    const auto& bin = set->bins[b];
    ASSERT_EQ(bin.size(), static_cast<std::uint16_t>(segments[b])) << "bin " << b;
    for (std::size_t k = 0; k < bin.size(); ++k) {
      // A bin's segments lie in one run in the source, so bin b's k-th segment is firstSegment[b]
      // + k.
      const std::size_t s = static_cast<std::size_t>(firstSegment[b]) + k;
      // Unsigned, so that the shift by 9 below brings in zeros even when the top bit is set.
      const auto word = static_cast<std::uint32_t>(info[s]);
      // The low nine bits are flags and the rest is the point count: 2563 is 5 * 512 + 3, so five
      // points with flags 3. A nonzero ANT value adds bit 0x200, making the flags 0x203.
      EXPECT_EQ(bin[k].flags, (word & 0x1ff) | (ant[s] != 0 ? 0x200 : 0)) << "segment " << s;
      ASSERT_EQ(bin[k].points.size(), word >> 9) << "segment " << s;
      for (std::size_t p = 0; p < bin[k].points.size(); ++p) {
        const std::size_t at = static_cast<std::size_t>(firstPoint[s]) + p;
        // The cast undoes sign extension: 40000 kept in a signed short reads as -25536 and becomes
        // 40000 again.
        ASSERT_EQ(bin[k].points[p], (vmap::BinPoint{static_cast<std::uint16_t>(dx[at]),
                                                    static_cast<std::uint16_t>(dy[at])}))
            << "segment " << s << " point " << p;
      }
      pointsSeen += bin[k].points.size();
    }
  }
  // The loops only visit points that some segment claims; the total shows that the source has none
  // left over.
  EXPECT_EQ(pointsSeen, dx.size());
}

TEST(CoastlineSource, TheToolRefusesWhatIsNoShorelineFile) {
  vt::TempDir dir;
  vt::writeText(dir.file("notes.nc"), "not netCDF at all");
  // netCDF with a bin size but nothing else of a shoreline file.
  const std::string partial = dir.file("partial.nc");
  int nc = 0, dim = 0, var = 0;
  ASSERT_EQ(nc_create(partial.c_str(), NC_CLOBBER, &nc), NC_NOERR);
  ASSERT_EQ(nc_def_dim(nc, "Dimension_of_scalar", 1, &dim), NC_NOERR);
  ASSERT_EQ(nc_def_var(nc, "Bin_size_in_minutes", NC_INT, 1, &dim, &var), NC_NOERR);
  // Definitions must end before data can be written in the classic format.
  ASSERT_EQ(nc_enddef(nc), NC_NOERR);
  const int minutes = 600;
  ASSERT_EQ(nc_put_var_int(nc, var, &minutes), NC_NOERR);
  // Closing flushes the file to disk before the tool opens it.
  ASSERT_EQ(nc_close(nc), NC_NOERR);
  struct Case {
    std::string source, err;
  } cases[] = {
      {dir.file("missing.nc"), "cannot open " + dir.file("missing.nc")},
      {dir.file("notes.nc"), "cannot open " + dir.file("notes.nc")},
      {partial, partial + " is no binned shoreline file"},
  };
  for (const Case& c : cases) {
    std::string out;
    // The quotes keep paths with spaces whole, and 2>&1 puts error messages into the captured
    // output.
    const int status = vt::runCommand("'" + std::string(VARNEL_MAKE_COASTLINES) + "' '" + c.source +
                                          "' '" + dir.file("out.vcl") + "' 2>&1",
                                      out);
    EXPECT_EQ(status, 1) << c.source;
    EXPECT_NE(out.find("varnel_make_coastlines: " + c.err), std::string::npos) << out;
    // All cases share this output path, so a file left by one would fail the later ones too.
    EXPECT_FALSE(vt::fileExists(dir.file("out.vcl")));
  }
}

}  // namespace
