// synthetic_map.h - the stacks of a default archive's worth of tiles for
// the map benchmarks: 20,000 tiles around 35N 139E, a tenth of them under
// one of three add-ons.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "varnel/inspect.h"
#include "varnel/tilemap.h"

constexpr int kTiles = 20000;

class SyntheticMap : public varnel::tilemap::StackSource {
 public:
  SyntheticMap() {
    std::mt19937 rng(20);
    std::vector<std::string> names;
    // A block of tiles around 35N 139E, 200 by 100, as a country's scenery.
    for (int i = 0; i < kTiles; ++i)
      names.push_back(varnel::AreaFileName(30 + (i / 200) * 0.15, 130 + (i % 200) * 0.17578125));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    addons_ = {"harbour.gsl", "airfield.gsl", "coast.gsl"};
    for (const std::string& n : names) {
      std::vector<varnel::tilemap::Layer> stack{{"", rng() % 400}};
      if (rng() % 10 == 0) stack.push_back({addons_[rng() % 3], rng() % 400});
      stacks_.push_back({n, stack});
    }
  }
  std::vector<std::string> addons() const override { return addons_; }
  std::vector<std::pair<std::string, std::vector<varnel::tilemap::Layer>>> stacks() const override {
    return stacks_;
  }

 private:
  std::vector<std::string> addons_;
  std::vector<std::pair<std::string, std::vector<varnel::tilemap::Layer>>> stacks_;
};
