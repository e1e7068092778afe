// frame_model.h - where each pixel of a custom button's frame lies, for
// either front-end's tests: the frame is eight half edges, each drawn by a
// pen that walks clockwise from the bottom of the left edge and leaves out
// its end point.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace vt {

// The letter of every pixel on the frame of a w x h button whose eight
// half edges (left lower, left upper, top left, top right, right upper,
// right lower, bottom right, bottom left) carry the eight `letters`.
std::map<std::pair<int, int>, char> frameModel(int w, int h, const std::string& letters);

}  // namespace vt
