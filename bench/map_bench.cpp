// map_bench - draws maps of 20,000 tiles (a default archive's worth, a
// tenth of them under add-ons) and reports the median time of a drawing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "varnel/inspect.h"
#include "varnel/tilemap.h"

namespace {

namespace vmap = varnel::tilemap;

constexpr int kTiles = 20000;

class Synthetic : public vmap::StackSource {
 public:
  Synthetic() {
    std::mt19937 rng(20);
    std::vector<std::string> names;
    // A block of tiles around 35N 139E, 200 by 100, as a country's scenery.
    for (int i = 0; i < kTiles; ++i)
      names.push_back(varnel::AreaFileName(30 + (i / 200) * 0.15, 130 + (i % 200) * 0.17578125));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    addons_ = {"harbour.gsl", "airfield.gsl", "coast.gsl"};
    for (const std::string& n : names) {
      std::vector<vmap::Layer> stack{{"", rng() % 400}};
      if (rng() % 10 == 0) stack.push_back({addons_[rng() % 3], rng() % 400});
      stacks_.push_back({n, stack});
    }
  }
  std::vector<std::string> addons() const override { return addons_; }
  std::vector<std::pair<std::string, std::vector<vmap::Layer>>> stacks() const override {
    return stacks_;
  }

 private:
  std::vector<std::string> addons_;
  std::vector<std::pair<std::string, std::vector<vmap::Layer>>> stacks_;
};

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
  const Synthetic source;
  const vmap::TileMap map = vmap::makeTileMap(source);
  std::size_t bytes = 0;
  const double svg = medianMs([&] { bytes = vmap::mapSvg(map, {}).size(); });
  std::printf("map: %zu tiles drawn as SVG (%.1f MiB)   %8.1f ms   (target: under 100 ms)\n",
              map.tiles.size(), bytes / 1048576.0, svg);
  return svg < 100 ? 0 : 1;
}
