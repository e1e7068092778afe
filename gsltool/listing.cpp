// listing.cpp - gsltool list: the library's listing of an archive's areas
// as lines or as a JSON document.
#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "preflight.h"
#include "report.h"
#include "subcommands.h"
#include "varnel/inspect.h"

namespace gsltool {

namespace {

enum class ListFormat { Text, Json };

void printText(const std::vector<varnel::AreaSummary>& lines) {
  for (const varnel::AreaSummary& line : lines) {
    std::printf("%-10s %10" PRIu32 " %10" PRIu32 " %7" PRIu64 "\n",
                printableName(line.name).c_str(), line.offset, line.size, line.objects);
  }
}

void printJson(const std::vector<varnel::AreaSummary>& lines) {
  nlohmann::ordered_json areas = nlohmann::ordered_json::array();
  for (const varnel::AreaSummary& line : lines) {
    areas.push_back({{"name", jsonName(line.name)},
                     {"offset", line.offset},
                     {"size", line.size},
                     {"objects", line.objects}});
  }
  std::fputs(jsonDocument({{"areas", std::move(areas)}}).c_str(), stdout);
}

// Prints one line (or one JSON object) per area: name, data offset, size
// and object count. Returns the exit status.
int listArchive(const std::string& archivePath, ListFormat format) {
  std::vector<varnel::AreaSummary> lines;
  if (const varnel::Status s = varnel::listAreas(archivePath, lines); !s)
    return failWith(gsltool::describe(s));
  if (format == ListFormat::Json)
    printJson(lines);
  else
    printText(lines);
  return kExitOk;
}

}  // namespace

void setupList(CLI::App& app, int& status) {
  struct Options {
    std::string archive;
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* sub =
      app.add_subcommand("list", "List an archive's areas: name, offset, size, objects.");
  sub->footer(
      "One line per area: NAME OFFSET SIZE OBJECTS. Objects are counted as the layout\n"
      "operations read them, beyond 500 too.");
  positional(sub, "ARCHIVE", options->archive, "GSL file")->required();
  sub->add_flag("--json", options->json, "Print a JSON document instead of lines");
  sub->callback([&status, options] {
    if (const varnel::Status problem = inputProblem(options->archive, Input::Archive); !problem) {
      status = failWith(problem);
      return;
    }
    status = listArchive(options->archive, options->json ? ListFormat::Json : ListFormat::Text);
  });
}

}  // namespace gsltool
