// check.cpp - gsltool check: prints the problems that the library's
// inspection of an archive lists, in file order (the first 20 of them), and
// a summary line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "report.h"
#include "subcommands.h"
#include "varnel/inspect.h"

namespace gsltool {

namespace {

// At most this many problems of one archive are printed: a file that is no
// archive at all would fill the screen.
constexpr std::size_t kShownProblems = 20;

// Checks every archive, printing each problem as a line and a summary line
// per archive. Returns kExitOk when every archive is clean, else kExitFailed
// (also when one cannot be read).
int checkArchives(const std::vector<std::string>& archivePaths) {
  int status = kExitOk;
  for (const std::string& path : archivePaths) {
    const auto inspection = varnel::inspectArchive(path);
    if (!inspection) {
      failWith(gsltool::describe(
          varnel::failure(varnel::Failure::CannotOpen, varnel::Subject::Archive, path)));
      status = kExitFailed;
      continue;
    }
    const std::vector<varnel::Finding> problems = inspection->listed();
    const std::size_t shown = std::min(problems.size(), kShownProblems);
    for (std::size_t i = 0; i < shown; ++i) {
      const varnel::Finding& p = problems[i];
      const std::string where = p.entryLabel.empty() ? "" : p.entryLabel + " ";
      std::printf("%s: %sat offset %s: %s\n", path.c_str(), where.c_str(),
                  std::to_string(p.offset).c_str(), p.text.c_str());
    }
    if (problems.size() > shown)
      std::printf("%s: \u2026 and %s more\n", path.c_str(),
                  std::to_string(problems.size() - shown).c_str());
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

}  // namespace

void setupCheck(CLI::App& app, int& status) {
  auto archives = std::make_shared<std::vector<std::string>>();
  CLI::App* sub =
      app.add_subcommand("check", "Check the structure of archives; print every problem.");
  sub->footer("Exit status: 0 when every archive is clean, 1 when not.");
  sub->add_option("ARCHIVE", *archives, "GSL files")->required()->type_name("");
  sub->callback([&status, archives] { status = checkArchives(*archives); });
}

}  // namespace gsltool
