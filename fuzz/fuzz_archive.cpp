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

// The areas an edit must leave: those of `base`, less `removed`, with those
// of `over` put in their place or added, and `added` with its bytes as
// well. Worked out by name as the archive is compared, without a copy of
// the areas.
struct Expected {
  const Areas& base;
  const Areas* over = nullptr;
  const std::string* removed = nullptr;
  const std::string* addedName = nullptr;
  const std::uint8_t* addedData = nullptr;
  std::size_t addedSize = 0;

  bool isAdded(const std::string& name) const { return addedName && name == *addedName; }
  bool isOver(const std::string& name) const { return over && over->count(name) != 0; }

  std::size_t size() const {
    std::size_t n = (over ? over->size() : 0);
    if (addedName && !isOver(*addedName)) ++n;
    for (const auto& [name, data] : base)
      if (!isOver(name) && !isAdded(name) && !(removed && name == *removed)) ++n;
    return n;
  }

  // The bytes of area `name`; false when it must not be there.
  bool find(const std::string& name, const std::uint8_t*& data, std::size_t& size) const {
    if (isAdded(name)) {
      data = addedData;
      size = addedSize;
      return true;
    }
    const Bytes* found = nullptr;
    if (over) {
      auto it = over->find(name);
      if (it != over->end()) found = &it->second;
    }
    if (!found) {
      if (removed && name == *removed) return false;
      auto it = base.find(name);
      if (it == base.end()) return false;
      found = &it->second;
    }
    data = found->data();
    size = found->size();
    return true;
  }
};

// Whether a well-formed archive holds exactly the expected areas, each with
// its bytes.
bool holdsExactly(const Bytes& archive, const Expected& expected) {
  const vt::Parsed p = vt::parse(archive);
  if (p.entries.size() != expected.size()) return false;
  for (const auto& e : p.entries) {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    if (!expected.find(e.name, data, size) || size != e.dataSize) return false;
    // An empty area may point anywhere; the others lie inside the file.
    if (e.dataSize != 0 &&
        !std::equal(data, data + size, archive.begin() + static_cast<std::ptrdiff_t>(e.dataOffset)))
      return false;
  }
  return true;
}

// After an edit that returned `result` on a copy of `before` at `path`:
// refused when damaged, unchanged when refused, and when `expected` is
// given, a well-formed archive holding those areas.
void checkEdit(int result, bool mustSucceed, const Bytes& before, const std::string& path,
               bool inputDamaged, const Expected* expected) {
  const Bytes& after = vf::fileBytes(path);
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
    const Bytes& out = vf::fileBytes(outPath);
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
    const Expected expected{inputAreas, nullptr, &name};
    checkEdit(r, isWellFormed && count > 0, input, targetPath, isDamaged,
              isEditable ? &expected : nullptr);
  }

  // The fixed gob inserted into the input.
  {
    vf::writeFile(targetPath, input);
    const int r = GSL_AddGob(gobPath.c_str(), targetPath.c_str());
    const bool fresh = inputAreas.count(vf::kFixedGobName) == 0;
    const Expected expected{inputAreas, &gobAreas};
    checkEdit(r, isWellFormed && fresh, input, targetPath, isDamaged,
              isWellFormed ? &expected : nullptr);
  }

  // The input inserted, as a gob, into the fixed archive. A gob is judged
  // only by what insertion reads: one area, whose bytes lie from offset 64
  // inside the file, whatever its entry's dataOffset and its dataEnd say.
  {
    vf::writeFile(targetPath, fixed);
    const int r = GSL_AddGob(inPath.c_str(), targetPath.c_str());
    Expected expected{fixedAreas};
    const std::uint64_t n = input.size() >= 56 ? vt::u32At(input, 28) : 0;
    const std::uint64_t n2 = input.size() >= 56 ? vt::u32At(input, 32) : 0;
    const bool soundGob = input.size() >= 64 && count == 1 && 64 + n <= input.size() &&
                          n2 <= ((n + 31) & ~std::uint64_t{31});
    const bool insertable = soundGob && fixedAreas.count(name) == 0;
    if (insertable) {
      expected.addedName = &name;
      expected.addedData = input.data() + 64;
      expected.addedSize = static_cast<std::size_t>(n);
    }
    checkEdit(r, insertable, fixed, targetPath, !insertable,
              insertable && n == n2 ? &expected : nullptr);
  }

  // The input merged into the fixed archive.
  {
    vf::writeFile(targetPath, fixed);
    const int r = GSL_Merge(inPath.c_str(), targetPath.c_str());
    const Expected expected{fixedAreas, &inputAreas};
    checkEdit(r, isWellFormed && count > 0, fixed, targetPath, isDamaged,
              isWellFormed ? &expected : nullptr);
    if (isWellFormed) check(r == static_cast<int>(count), "merge miscounted its areas");
  }

  // The fixed archive merged into the input.
  {
    vf::writeFile(targetPath, input);
    const int r = GSL_Merge(sourcePath.c_str(), targetPath.c_str());
    const Expected expected{inputAreas, &fixedAreas};
    checkEdit(r, isWellFormed, input, targetPath, isDamaged, isEditable ? &expected : nullptr);
    if (isWellFormed) check(r == static_cast<int>(fixedAreas.size()), "merge miscounted its areas");
  }

  check(vf::fileBytes(inPath) == input && vf::fileBytes(gobPath) == gob &&
            vf::fileBytes(sourcePath) == fixed,
        "an operation changed one of its sources");
  // The edited archive keeps its lock file beside it.
  static const std::vector<std::string> kept = {
      "fixed-source.gsl", "fixed.gob", "input.gsl", "out.gob", "target.gsl", "target.gsl.lock"};
  check(vf::filesLeft() == kept, "an operation left a file behind");
  return 0;
}
