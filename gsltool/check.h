// check.h - gsltool check: the structural checks of the GSL container.
#pragma once

#include <string>
#include <vector>

namespace gsltool {

// Checks every archive, printing each problem as a line and a summary line
// per archive. Returns kExitOk when every archive is clean, else kExitFailed
// (also when one cannot be read).
int checkArchives(const std::vector<std::string>& archivePaths);

}  // namespace gsltool
