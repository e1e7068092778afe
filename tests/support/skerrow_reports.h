// skerrow_reports.h - skerrow's reports as its tests expect them, alike for
// the POSIX program and for skerrow.exe (whose tests take its CRs out
// first).
#pragma once

#include <string>

namespace skerrowfx {

// The line that opens and closes a report.
inline const std::string kSep = "=================================================\n";

// The refusal to remove `source`, the default archive `name` itself.
inline std::string refusal(const std::string& source, const std::string& name) {
  return kSep + "No destination specified - Assuming \"CFS2.GSL\"\nSource data file - " + source +
         "\nDestination file - cfs2.gsl\n************\n*  Error!  *\n************\nYou are not "
         "allowed to remove the GSL file\n" +
         name + " from the default CFS2 GSL\n";
}

// Nothing of `source` removed from `destination`; `detail`, whole lines,
// says why.
inline std::string problem(const std::string& source, const std::string& destination,
                           const std::string& detail) {
  return kSep + "Source data file - " + source + "\nDestination file - " + destination +
         "\nRemoving Data...........\n************\n*  Error!  *\n************\nProblem "
         "removing " +
         source + "\nPlease check your parameters\n" + detail + "0 Gob areas removed\n" + kSep;
}

}  // namespace skerrowfx
