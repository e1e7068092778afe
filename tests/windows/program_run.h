// program_run.h - the Windows tests' way of running a program of the build
// that lies beside the test program, as a Windows program runs it: in a
// folder of its own, with TEMP and TMP of the test's choosing, its
// standard output and error through one pipe.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace vt {

// A path with every '/' made a '\\'.
std::string backslashed(std::string path);
// `name` in the folder of this test program.
std::string besideThisProgram(const std::string& name);

struct Outcome {
  DWORD status = 0;
  std::string raw;  // as written, CR LF line ends
  std::string out;  // with the CR of every CR LF taken out
};

// Runs `program` (a file name beside this test program) in `folder` with
// the command-line tail `args`, TEMP and TMP pointing into `temp`.
Outcome runBeside(const std::string& program, const std::string& folder, const std::string& args,
                  const std::string& temp);

}  // namespace vt
