// fuzz_archive.cpp - an archive from outside through extraction, removal,
// insertion (as the target and as the gob inserted) and merge (as the
// source and as the destination). A damaged archive is refused with nothing
// changed; every refusal leaves its target as it was; an edit of a
// well-formed archive gives a well-formed archive that holds exactly the
// expected areas.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "varnel/varnel.h"

namespace {

using vf::Areas;
using vf::Bytes;
using vf::check;

// The gob file that extraction of entry 0 must write: the header template,
// the entry with dataOffset 64, eight zero bytes, then dataSize2 bytes of
// the archive from the entry's offset (zero past the end).
Bytes expectedGob(const Bytes& a) {
  const std::uint32_t offset = vt::u32At(a, 24);
  const std::uint32_t size2 = vt::u32At(a, 32);
  Bytes gob(64, 0);
  const std::uint8_t magic[8] = {'B', 'S', 'G', 'I', 'A', 'B', '3', 0};
  std::memcpy(gob.data(), magic, 8);
  vt::setU32At(gob, 8, 100);
  vt::setU32At(gob, 12, 1);
  vt::setU32At(gob, 16, size2 + 64);
  vt::setU32At(gob, 20, 0x0A00);
  std::memcpy(gob.data() + 24, a.data() + 24, 32);
  vt::setU32At(gob, 24, 64);
  for (std::uint64_t i = 0; i < size2; ++i) {
    const std::uint64_t at = std::uint64_t{offset} + i;
    gob.push_back(at < a.size() ? a[static_cast<std::size_t>(at)] : 0);
  }
  return gob;
}

// Areas of `base` with those of `over` put in their place or added.
Areas overlay(Areas base, const Areas& over) {
  for (const auto& [name, data] : over) base[name] = data;
  return base;
}

// Whether a well-formed archive holds exactly these areas, each with these
// bytes (as areasOf(archive) == expected, without copying the areas out).
bool holdsExactly(const Bytes& archive, const Areas& expected) {
  const vt::Parsed p = vt::parse(archive);
  if (p.entries.size() != expected.size()) return false;
  for (const auto& e : p.entries) {
    auto it = expected.find(e.name);
    if (it == expected.end() || it->second.size() != e.dataSize) return false;
    // An empty area may point anywhere; the others lie inside the file.
    if (e.dataSize != 0 && !std::equal(it->second.begin(), it->second.end(),
                                       archive.begin() + static_cast<std::ptrdiff_t>(e.dataOffset)))
      return false;
  }
  return true;
}

// After an edit that returned `result` on a copy of `before` at `path`:
// refused when damaged, unchanged when refused, and when `expected` is
// given, a well-formed archive holding those areas.
void checkEdit(int result, bool mustSucceed, const Bytes& before, const std::string& path,
               bool inputDamaged, const Areas* expected) {
  const Bytes after = vf::readFile(path);
  if (inputDamaged) check(result == 0, "an edit involving a damaged archive succeeded");
  if (result == 0) check(after == before, "a refused edit changed its target");
  if (mustSucceed) check(result != 0, "an edit of well-formed archives was refused");
  if (result != 0 && expected != nullptr) {
    check(vf::wellFormed(after), "an edit of a well-formed archive broke it");
    check(holdsExactly(after, *expected), "an edit lost, changed or invented an area");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vf::Run run;
  static const Bytes fixed = vf::fixedArchive();
  static const Bytes gob = vf::fixedGob();
  static const Areas fixedAreas = vt::areasOf(fixed);
  static const Areas gobAreas = vt::areasOf(gob);
  static const std::string inPath = vf::file("input.gsl");
  static const std::string gobPath = vf::file("fixed.gob");
  static const std::string outPath = vf::file("out.gob");
  static const std::string targetPath = vf::file("target.gsl");
  static const std::string sourcePath = vf::file("fixed-source.gsl");

  const Bytes input = vf::bytesOf(data, size);
  const vf::Shape shape = vf::shapeOf(input);
  const bool isDamaged = shape.damaged;
  const bool isWellFormed = shape.wellFormed;
  const bool isEditable = shape.editable;
  const Areas inputAreas = isWellFormed ? vt::areasOf(input) : Areas{};
  const std::uint32_t count = input.size() >= 16 ? vt::u32At(input, 12) : 0;
  const std::string name = vf::firstAreaName(input, "000000.gob");
  vf::writeFile(inPath, input);
  vf::writeFile(gobPath, gob);
  vf::writeFile(sourcePath, fixed);

  // Extraction of entry 0.
  {
    const int r = GSL_GetGob(name.c_str(), inPath.c_str(), outPath.c_str());
    const Bytes out = vf::readFile(outPath);
    if (isDamaged || count == 0) {
      check(r == 0, "extraction from a damaged or empty archive succeeded");
      check(vf::fileExists(outPath) && out.empty(), "a failed extraction left output");
    } else {
      check(r == 1, "extraction of an area that the archive holds failed");
      check(out == expectedGob(input), "the extracted gob differs");
    }
  }

  // Removal of entry 0.
  {
    vf::writeFile(targetPath, input);
    const int r = GSL_RemGob(name.c_str(), targetPath.c_str());
    Areas expected = inputAreas;
    expected.erase(name);
    checkEdit(r, isWellFormed && count > 0, input, targetPath, isDamaged,
              isEditable ? &expected : nullptr);
  }

  // The fixed gob inserted into the input.
  {
    vf::writeFile(targetPath, input);
    const int r = GSL_AddGob(gobPath.c_str(), targetPath.c_str());
    const bool fresh = inputAreas.count(vf::kFixedGobName) == 0;
    const Areas expected = overlay(inputAreas, gobAreas);
    checkEdit(r, isWellFormed && fresh, input, targetPath, isDamaged,
              isWellFormed ? &expected : nullptr);
  }

  // The input inserted, as a gob, into the fixed archive. A gob is judged
  // only by what insertion reads: one area, whose bytes lie from offset 64
  // inside the file, whatever its entry's dataOffset and its dataEnd say.
  {
    vf::writeFile(targetPath, fixed);
    const int r = GSL_AddGob(inPath.c_str(), targetPath.c_str());
    Areas expected = fixedAreas;
    const std::uint64_t n = input.size() >= 56 ? vt::u32At(input, 28) : 0;
    const std::uint64_t n2 = input.size() >= 56 ? vt::u32At(input, 32) : 0;
    const bool soundGob = input.size() >= 64 && count == 1 && 64 + n <= input.size() &&
                          n2 <= ((n + 31) & ~std::uint64_t{31});
    const bool insertable = soundGob && expected.count(name) == 0;
    if (insertable) expected[name] = Bytes(input.begin() + 64, input.begin() + 64 + n);
    checkEdit(r, insertable, fixed, targetPath, !insertable,
              insertable && n == n2 ? &expected : nullptr);
  }

  // The input merged into the fixed archive.
  {
    vf::writeFile(targetPath, fixed);
    const int r = GSL_Merge(inPath.c_str(), targetPath.c_str());
    const Areas expected = overlay(fixedAreas, inputAreas);
    checkEdit(r, isWellFormed && count > 0, fixed, targetPath, isDamaged,
              isWellFormed ? &expected : nullptr);
    if (isWellFormed) check(r == static_cast<int>(count), "merge miscounted its areas");
  }

  // The fixed archive merged into the input.
  {
    vf::writeFile(targetPath, input);
    const int r = GSL_Merge(sourcePath.c_str(), targetPath.c_str());
    const Areas expected = overlay(inputAreas, fixedAreas);
    checkEdit(r, isWellFormed, input, targetPath, isDamaged, isEditable ? &expected : nullptr);
    if (isWellFormed) check(r == static_cast<int>(fixedAreas.size()), "merge miscounted its areas");
  }

  check(vf::readFile(inPath) == input && vf::readFile(gobPath) == gob &&
            vf::readFile(sourcePath) == fixed,
        "an operation changed one of its sources");
  // The edited archive keeps its lock file beside it.
  static const std::vector<std::string> kept = {
      "fixed-source.gsl", "fixed.gob", "input.gsl", "out.gob", "target.gsl", "target.gsl.lock"};
  check(vf::filesLeft() == kept, "an operation left a file behind");
  return 0;
}
