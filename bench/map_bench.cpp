// map_bench - draws maps of 20,000 tiles (a default archive's worth, a
// tenth of them under add-ons) and reports the median time of a drawing;
// then reads the world's coastlines from the coastline file the build made
// and draws the map with them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "synthetic_map.h"
#include "varnel/coastlines.h"
#include "varnel/tilemap.h"

namespace {

namespace vmap = varnel::tilemap;

template <typename F>
double medianMs(F&& f) {
  std::vector<double> ms;
  for (int rep = 0; rep < 9; ++rep) {
    const auto start = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  const SyntheticMap source;
  const vmap::TileMap map = vmap::makeTileMap(source);
  std::size_t bytes = 0;
  const double svg = medianMs([&] { bytes = vmap::mapSvg(map, {}).size(); });
  std::printf("map: %zu tiles drawn as SVG (%.1f MiB)   %8.1f ms   (target: under 100 ms)\n",
              map.tiles.size(), bytes / 1048576.0, svg);

  vmap::CoastlineResult coast;
  const double read = medianMs([&] { coast = vmap::loadCoastlines(vmap::Region{}); });
  if (!coast.ok) {
    std::printf("coastlines: %s\n", coast.why.c_str());
    return 1;
  }
  std::size_t points = 0;
  for (const vmap::Polyline& line : coast.lines) points += line.size();
  std::printf("coastlines: %zu lines, %zu points of the world read   %8.1f ms\n",
              coast.lines.size(), points, read);
  vmap::SvgOptions withCoast;
  withCoast.coastlines = &coast.lines;
  withCoast.region = vmap::Region{};
  const double world = medianMs([&] { bytes = vmap::mapSvg(map, withCoast).size(); });
  std::printf("map: the world with %zu tiles and the coastlines as SVG (%.1f MiB)   %8.1f ms\n",
              map.tiles.size(), bytes / 1048576.0, world);
  return svg < 100 ? 0 : 1;
}
