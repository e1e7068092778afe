// area_name.cpp - gsltool area-name: the area name of a position.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "report.h"
#include "subcommands.h"
#include "varnel/varnel.h"

namespace gsltool {

namespace {

// A real number written in full (no trailing text, no NaN or infinity)
// within [low, high].
CLI::Validator degrees(double low, double high) {
  return CLI::Validator(
      [low, high](const std::string& text) -> std::string {
        double value = 0;
        const char* end = text.data() + text.size();
        const char* first = text.data();
        if (first != end && *first == '+') ++first;
        auto [ptr, ec] = std::from_chars(first, end, value);
        if (ec != std::errc() || ptr != end || !std::isfinite(value))
          return "'" + text + "' is not a number of degrees";
        if (value < low || value > high) {
          char range[64];
          std::snprintf(range, sizeof range, "%g to %g", low, high);
          return "'" + text + "' is outside " + range;
        }
        return std::string();
      },
      "");
}

}  // namespace

void setupAreaName(CLI::App& app, int& status) {
  auto position = std::make_shared<std::pair<double, double>>();
  CLI::App* sub = app.add_subcommand("area-name", "Print the area name of a position.");
  sub->footer("Degrees are decimal, north and east positive: area-name -33.9 151.2");
  sub->add_option("LAT", position->first, "latitude in degrees, -90 to 90")
      ->required()
      ->type_name("")
      ->check(degrees(-90, 90));
  sub->add_option("LON", position->second, "longitude in degrees, -180 to 360")
      ->required()
      ->type_name("")
      ->check(degrees(-180, 360));
  sub->callback([&status, position] {
    std::printf("%s\n", varnel::AreaFileName(position->first, position->second).c_str());
    status = kExitOk;
  });
}

}  // namespace gsltool
