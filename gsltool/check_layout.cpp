// check_layout.cpp - gsltool check-layout: every layout's warnings on
// standard output and a summary line per file.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "preflight.h"
#include "report.h"
#include "subcommands.h"
#include "varnel/layout_check.h"

namespace gsltool {

namespace {

// Checks every layout, printing its warnings and a summary line. Returns
// kExitOk when no file has a warning, else kExitFailed (also when one
// cannot be read).
int checkLayouts(const std::vector<std::string>& layoutPaths) {
  int status = kExitOk;
  for (const std::string& path : layoutPaths) {
    if (const varnel::Status problem = inputProblem(path, Input::Layout); !problem) {
      failWith(problem);
      status = kExitFailed;
      continue;
    }
    const varnel::LayoutCheck check = varnel::checkLayout(path);
    if (!check.readable) {
      failWith(cannotOpen(path, varnel::Subject::Layout));
      status = kExitFailed;
      continue;
    }
    for (const std::string& line : warningLines(path, check)) std::printf("%s\n", line.c_str());
    if (check.warnings.empty()) {
      std::printf("%s: ok, %s\n", path.c_str(),
                  counted(check.objects, "object", "objects").c_str());
    } else {
      std::printf("%s: %s\n", path.c_str(),
                  counted(check.warnings.size(), "warning", "warnings").c_str());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace

void setupCheckLayout(CLI::App& app, int& status) {
  auto layouts = std::make_shared<std::vector<std::string>>();
  CLI::App* sub = app.add_subcommand(
      "check-layout", "Check layout text; print what the readers skip or read only in part.");
  sub->footer("Exit status: 0 when no layout has a warning, 1 when one has.");
  sub->add_option("LAYOUT", *layouts, "layout files")->required()->type_name("");
  sub->callback([&status, layouts] { status = checkLayouts(*layouts); });
}

}  // namespace gsltool
