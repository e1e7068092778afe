// map_png.h - a map document drawn as a PNG image, where the build has Qt's
// SVG renderer (not in the Windows build).
#pragma once

#include <string>

namespace gsltool {

// True when this build of gsltool can write PNG maps.
bool canDrawPng();
// The SVG document drawn at its own size as PNG bytes. Empty when it cannot
// be drawn, with `why` set.
std::string pngOfSvg(const std::string& svg, std::string& why);

}  // namespace gsltool
