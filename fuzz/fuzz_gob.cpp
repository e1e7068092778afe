// fuzz_gob.cpp - a gob file from outside through the reader of area records
// and gob to layout. A damaged gob is refused and no layout is written; any
// other gob reads as the records that its first area holds, at most the
// object limit, each name cut at its first NUL and to 63 characters; its
// layout has a header line and one line for each object.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "records.h"
#include "varnel/varnel.h"

namespace {

using vf::Bytes;
using vf::check;

// The object names that the first area holds: records of a two-byte name
// length, the name and 36 more bytes, read while a record starts inside the
// area; a zero name length, the object limit or the end of the file stops
// the reading, and a record cut short by the end of the file is dropped.
std::vector<std::string> expectedNames(const Bytes& a) {
  std::vector<std::string> names;
  if (vt::u32At(a, 12) == 0) return names;
  const std::uint64_t fileEnd = a.size();
  std::uint64_t pos = vt::u32At(a, 24);
  const std::uint64_t areaEnd = pos + vt::u32At(a, 28);
  while (names.size() < varnel::kObjectLimit && pos < areaEnd && pos + 2 <= fileEnd) {
    const std::size_t at = static_cast<std::size_t>(pos);
    const std::uint32_t n = a[at] | (a[at + 1] << 8);
    if (n == 0 || pos + 38 + n > fileEnd) break;
    std::string name(reinterpret_cast<const char*>(a.data() + at + 2),
                     std::min<std::uint32_t>(n, varnel::kMaxObjectName));
    names.push_back(name.substr(0, name.find('\0')));
    pos += 38 + n;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vf::Run run;
  static const std::string gobPath = vf::file("input.gob");
  static const std::string layoutPath = vf::file("out.lay");

  const Bytes input = vf::bytesOf(data, size);
  const bool isDamaged = vf::damaged(input);
  vf::writeFile(gobPath, input);

  varnel::ObjectList objects;
  const bool read = varnel::readAreaObjects(gobPath, objects).ok();
  check(read == !isDamaged, "a damaged gob was read, or a sound one refused");
  if (read) {
    std::vector<std::string> names;
    for (const auto& o : objects) names.push_back(o.name);
    check(names == expectedNames(input), "the records read differ from those the area holds");
  }

  vf::removeFile(layoutPath);
  const int r = GSL_Gob2Lay(gobPath.c_str(), layoutPath.c_str());
  check(r == (read ? 1 : 0), "gob to layout disagrees with the record reader");
  if (r == 0) {
    check(!vf::fileExists(layoutPath), "a refused gob left a layout");
  } else {
    const std::string text = vf::readText(layoutPath);
    check(text.rfind("V1.0,", 0) == 0, "the layout has no header line");
    const bool plainNames = std::none_of(objects.begin(), objects.end(), [](const auto& o) {
      return o.name.find_first_of("\r\n") != std::string::npos;
    });
    if (plainNames)
      check(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) ==
                objects.size() + 1,
            "the layout does not hold one line for each object");
  }
  check(vf::readFile(gobPath) == input, "gob to layout changed the gob");
  return 0;
}
