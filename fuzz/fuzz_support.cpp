// fuzz_support.cpp - the private folder, the fixed inputs and the damage
// rule of the fuzz targets.
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "records.h"

namespace fs = std::filesystem;

namespace vf {

namespace {

std::string gFolder;

void removeFolder() {
  std::error_code ec;
  if (!gFolder.empty()) fs::remove_all(gFolder, ec);
}

std::string makeFolder() {
  std::string base = "/dev/shm";
  if (!fs::is_directory(base)) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  std::string pattern = base + "/varnel-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  // The library puts its work folder into TEMP.
  ::setenv("TEMP", pattern.c_str(), 1);
  std::atexit(removeFolder);
  return pattern;
}

}  // namespace

const std::string& folder() {
  if (gFolder.empty()) gFolder = makeFolder();
  return gFolder;
}

std::string file(const std::string& name) {
  return folder() + "/" + name;
}

std::vector<std::string> filesLeft() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder())) {
    if (e.is_directory()) continue;  // the library's work folder
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

Bytes bytesOf(const std::uint8_t* data, std::size_t size) {
  return size == 0 ? Bytes{} : Bytes(data, data + size);
}

bool damaged(const Bytes& a) {
  const std::uint64_t len = a.size();
  if (len < 24) return true;
  const std::uint64_t count = vt::u32At(a, 12);
  if (24 + 32 * count > len) return true;
  const std::uint64_t dataEnd = vt::u32At(a, 16);
  if (dataEnd > len) return true;              // only an area's alignment bytes may be missing
  if (dataEnd < 24 + 32 * count) return true;  // inside the header or directory
  const std::uint64_t dataStart = 24 + 32 * count + 8;
  struct Span {
    std::uint64_t start, end;
  };
  std::vector<Span> spans;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t e = static_cast<std::size_t>(24 + 32 * i);
    const std::uint64_t offset = vt::u32At(a, e);
    const std::uint64_t size = vt::u32At(a, e + 4), size2 = vt::u32At(a, e + 8);
    const std::uint64_t longest = std::max(size, size2);
    if (offset % 32 != 0 || offset < dataStart) return true;
    if (offset > len || offset + longest > len || offset + longest > dataEnd) return true;
    if (size2 > ((size + 31) & ~std::uint64_t{31})) return true;
    spans.push_back({offset, offset + size});
  }
  // No area starts inside the bytes of another; an empty one may share the
  // start of another.
  for (const Span& x : spans)
    for (const Span& y : spans)
      if (&x != &y && y.end > y.start && x.start < y.end &&
          (x.start > y.start || (x.start == y.start && x.end > x.start)))
        return true;
  return false;
}

bool wellFormed(const Bytes& a) {
  return !damaged(a) && vt::invariantFault(a).empty();
}

bool editable(const Bytes& a) {
  if (!wellFormed(a)) return false;
  const vt::Parsed p = vt::parse(a);
  const std::uint64_t dataStart = 32 * (std::uint64_t{p.areaCount} + 1);
  for (const auto& e : p.entries) {
    if (e.dataSize != 0) continue;
    if (e.dataOffset < dataStart) return false;
    for (const auto& other : p.entries)
      if (e.dataOffset > other.dataOffset &&
          e.dataOffset < std::uint64_t{other.dataOffset} + other.dataSize)
        return false;
  }
  return true;
}

std::string firstAreaName(const Bytes& a, const std::string& fallback) {
  if (a.size() < 56 || vt::u32At(a, 12) == 0) return fallback;
  const char* name = reinterpret_cast<const char*>(a.data() + 36);
  std::size_t n = 0;
  while (n < 20 && name[n] != '\0') ++n;
  return std::string(name, n);
}

std::vector<std::string> textPieces(const Bytes& text, std::size_t maxChars) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string piece;
    while (piece.size() < maxChars && i < text.size()) {
      const char c = static_cast<char>(text[i++]);
      if (c == '\r' && i < text.size() && text[i] == '\n') {
        ++i;
        piece.push_back('\n');
        break;
      }
      piece.push_back(c);
      if (c == '\n') break;
    }
    pieces.push_back(piece);
  }
  return pieces;
}

const std::vector<std::string>& fixedNames() {
  static const std::vector<std::string> names = {"00a0b0.gob", "00a0b2.gob", "1da62c.gob",
                                                 "e346b8.gob"};
  return names;
}

Bytes fixedArchive() {
  const auto& n = fixedNames();
  Bytes empty(varnel::kEmptyArea.begin(), varnel::kEmptyArea.end());
  return vt::buildArchive({{n[2], vt::patternBytes(70, 2)},
                           {n[0], empty},
                           {n[3], vt::patternBytes(64, 3)},
                           {n[1], vt::patternBytes(33, 4)}});
}

Bytes fixedGob() {
  return vt::buildGob(kFixedGobName, Bytes(varnel::kEmptyArea.begin(), varnel::kEmptyArea.end()));
}

}  // namespace vf
