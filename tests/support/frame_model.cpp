// frame_model.cpp - the pixels of a button's frame of eight half edges.
#include "support/frame_model.h"

namespace vt {

std::map<std::pair<int, int>, char> frameModel(int w, int h, const std::string& letters) {
  // The start point returns as ninth entry so that leg 7 has an end.
  const std::pair<int, int> walk[9] = {{0, h - 1},     {0, h / 2},     {0, 0},
                                       {w / 2, 0},     {w - 1, 0},     {w - 1, h / 2},
                                       {w - 1, h - 1}, {w / 2, h - 1}, {0, h - 1}};
  std::map<std::pair<int, int>, char> out;
  for (int i = 0; i < 8; ++i) {
    auto [x, y] = walk[i];
    const auto [toX, toY] = walk[i + 1];
    const int stepX = (toX > x) - (toX < x), stepY = (toY > y) - (toY < y);
    // Stopping short leaves the end point to the next leg: with h = 4, leg 0 writes (0, 3), then
    // leg 1 writes (0, 2) and (0, 1).
    while (x != toX || y != toY) {
      out[{x, y}] = letters[static_cast<std::size_t>(i)];
      x += stepX;
      y += stepY;
    }
  }
  return out;
}

}  // namespace vt
