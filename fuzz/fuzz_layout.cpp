// fuzz_layout.cpp - layout text from outside through layout to gob (one
// layout and the same layout twice) and layout to mission. Nothing in a
// layout is validated, so every conversion succeeds; the gob written is
// well-formed, named after a position, and holds one record for each object
// line up to the first empty name.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "records.h"
#include "varnel/layout_check.h"
#include "varnel/varnel.h"

namespace {

using vf::Bytes;
using vf::check;

// The object names of a layout as its object lines give them: the lines
// after the header, each cut at a NUL, until a line shorter than eight
// characters (its line end counted as one) or the object limit; the name is
// the text before the first comma, space, CR or LF, at most 63 characters.
std::vector<std::string> layoutNames(const Bytes& text, std::size_t limit) {
  std::vector<std::string> names;
  const auto pieces = vf::textPieces(text);
  for (std::size_t i = 1; i < pieces.size() && names.size() < limit; ++i) {
    std::string line = pieces[i].substr(0, pieces[i].find('\0'));
    if (line.size() < 8) break;
    names.push_back(line.substr(0, std::min(line.find_first_of(", \r\n"), varnel::kMaxObjectName)));
  }
  return names;
}

// A gob holds the records up to the first empty name, which ends the area.
std::vector<std::string> recordNames(std::vector<std::string> names) {
  auto empty = std::find(names.begin(), names.end(), std::string());
  names.erase(empty, names.end());
  return names;
}

bool isAreaName(const std::string& n) {
  if (n.size() != 10 || n.compare(6, 4, ".gob") != 0) return false;
  return std::all_of(n.begin(), n.begin() + 6,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void checkGob(const std::string& path, const std::vector<std::string>& expected) {
  const Bytes gob = vf::readFile(path);
  check(vf::wellFormed(gob) && vt::u32At(gob, 12) == 1 && vt::u32At(gob, 24) == 64,
        "layout to gob wrote no well-formed gob");
  check(isAreaName(vf::firstAreaName(gob, "")), "the gob is not named after a position");
  varnel::ObjectList objects;
  check(varnel::readAreaObjects(path, objects).ok(), "the gob written cannot be read");
  std::vector<std::string> names;
  for (const auto& o : objects) names.push_back(o.name);
  check(names == expected, "the gob's records differ from the layout's object lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vf::Run run;
  static const std::string layoutPath = vf::file("input.lay");
  static const std::string gobPath = vf::file("out.gob");
  static const std::string twiceGobPath = vf::file("twice.gob");
  static const std::string missionPath = vf::file("out.mis");
  static char title[] = "Fuzz, \"quoted\" %s title";

  const Bytes input = vf::bytesOf(data, size);
  vf::writeFile(layoutPath, input);
  const auto names = layoutNames(input, varnel::kObjectLimit);

  check(GSL_Lay2Gob(layoutPath.c_str(), gobPath.c_str()) == 1, "layout to gob failed");
  checkGob(gobPath, recordNames(names));

  // The second copy fills the list up to the object limit.
  check(GSL_Lays2Gob(layoutPath.c_str(), layoutPath.c_str(), twiceGobPath.c_str()) == 1,
        "two layouts to gob failed");
  std::vector<std::string> twice = names;
  twice.insert(twice.end(), names.begin(), names.end());
  if (twice.size() > varnel::kObjectLimit) twice.resize(varnel::kObjectLimit);
  checkGob(twiceGobPath, recordNames(twice));

  // The diagnostic reading takes the objects that the readers take, and
  // names every line that loses the objects after it to an empty name.
  const varnel::LayoutCheck alone = varnel::checkLayout(layoutPath);
  check(alone.readable && alone.objects == names.size(),
        "the layout check counts other objects than the readers");
  check(varnel::checkLayout(layoutPath, names.size()).objects == twice.size() - names.size(),
        "the layout check places the object limit elsewhere than the readers");
  if (alone.warnings.empty())
    check(recordNames(names) == names, "an empty object name went without a warning");

  std::string path = layoutPath;
  std::string mission = missionPath;
  check(GSL_Lay2Mis(path.data(), mission.data(), title) == 1, "layout to mission failed");
  check(!vf::readFile(missionPath).empty(), "the mission is empty");

  check(vf::readFile(layoutPath) == input, "a conversion changed its layout");
  static const std::vector<std::string> kept = {"input.lay", "out.gob", "out.mis", "twice.gob"};
  check(vf::filesLeft() == kept, "a conversion left a file behind");
  return 0;
}
