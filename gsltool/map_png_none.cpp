// map_png_none.cpp - gsltool built without Qt's SVG renderer draws no PNG.
#include "map_png.h"

namespace gsltool {

bool canDrawPng() {
  return false;
}

std::string pngOfSvg(const std::string&, std::string& why) {
  why = "PNG output is not built into this gsltool; write an .svg file instead";
  return {};
}

}  // namespace gsltool
