// listing.cpp - gsltool list: the library's listing of an archive's areas
// as lines or as a JSON document.
#include "listing.h"

#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "report.h"
#include "varnel/inspect.h"

namespace gsltool {

namespace {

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

}  // namespace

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

}  // namespace gsltool
