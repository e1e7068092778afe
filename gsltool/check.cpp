// check.cpp - gsltool check: prints every problem that the library's
// inspection of an archive lists, in file order, and a summary line.
#include "check.h"

#include <cstdio>

#include "report.h"
#include "varnel/inspect.h"

namespace gsltool {

int checkArchives(const std::vector<std::string>& archivePaths) {
  int status = kExitOk;
  for (const std::string& path : archivePaths) {
    const auto inspection = varnel::inspectArchive(path);
    if (!inspection) {
      failWith(gsltool::describe({varnel::Failure::CannotOpen, path, varnel::Subject::Archive}));
      status = kExitFailed;
      continue;
    }
    const std::vector<varnel::Finding> problems = inspection->listed();
    for (const varnel::Finding& p : problems) {
      const std::string where = p.entryLabel.empty() ? "" : p.entryLabel + " ";
      std::printf("%s: %sat offset %s: %s\n", path.c_str(), where.c_str(),
                  std::to_string(p.offset).c_str(), p.text.c_str());
    }
    if (problems.empty()) {
      std::printf("%s: ok, %s\n", path.c_str(),
                  counted(inspection->areaCount, "area", "areas").c_str());
    } else {
      std::printf("%s: %s\n", path.c_str(),
                  counted(problems.size(), "problem", "problems").c_str());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace gsltool
