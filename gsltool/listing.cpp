// listing.cpp - gsltool list: the library's listing of an archive's areas
// as lines or as a JSON document.
#include "listing.h"

#include <cinttypes>
#include <cstdio>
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
  if (lines.empty()) {
    std::fputs("{\"areas\": []}\n", stdout);
    return;
  }
  std::fputs("{\"areas\": [\n", stdout);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const varnel::AreaSummary& line = lines[i];
    std::printf("  {\"name\": %s, \"offset\": %" PRIu32 ", \"size\": %" PRIu32
                ", \"objects\": %" PRIu64 "}%s\n",
                jsonString(line.name).c_str(), line.offset, line.size, line.objects,
                i + 1 < lines.size() ? "," : "");
  }
  std::fputs("]}\n", stdout);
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
