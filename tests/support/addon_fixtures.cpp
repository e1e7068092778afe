// addon_fixtures.cpp - add-on archives for the window tests.
#include "support/addon_fixtures.h"

namespace vt {

std::string addonArea(const char* tag) {
  return std::string("00") + tag + ".gob";
}

Bytes addonData(const std::string& name, unsigned seed) {
  // The fifth character is the tag's third letter, so names of equal length sharing it get
  // identical bytes; a ten-character name with seed 1 gives 71 bytes.
  return patternBytes(40 + name.size() * 3 + seed, static_cast<unsigned>(name[4]) + seed);
}

Bytes addonArchive(const std::vector<std::string>& names, unsigned seed) {
  std::vector<Area> areas;
  for (const auto& n : names) areas.push_back({n, addonData(n, seed)});
  return buildArchive(areas);
}

}  // namespace vt
