// fuzz_support.cpp - the private folder, the fixed inputs and the damage
// rule of the fuzz targets.
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform.h"
#include "platform_memory.h"
#include "records.h"
#include "varnel/ledger.h"

namespace mem = varnel::platform::memory;

namespace vf {

namespace {

// Stays empty until the first call of folder(), which fills it through makeFolder(); later calls
// return the same string.
std::string gFolder;

// Only picks the path and sets TEMP; the folder itself is made by Run or freshWorld(), which have
// to make it again after each reset.
std::string makeFolder() {
  const std::string path = "/fuzz";
  // The library puts its work folder into TEMP.
  ::setenv("TEMP", path.c_str(), 1);
  return path;
}

}  // namespace

// The first call also sets TEMP, so it has to come before the library looks for its work folder.
// Run's constructor calls it, which puts it ahead of the target's own steps.
const std::string& folder() {
  if (gFolder.empty()) gFolder = makeFolder();
  return gFolder;
}

// The reset comes first, so files of an earlier input cannot influence this one. Path strings that
// targets keep in statics stay valid, since folder() does not change.
Run::Run() {
  mem::reset();
  check(mem::makeFolders(folder()), "the in-memory folder cannot be made");
}

Run::~Run() {
  mem::reset();
}

std::string file(const std::string& name) {
  return folder() + "/" + name;
}

// The names come in the order listFolder gives them, and the targets compare them with lists
// written in name order.
std::vector<std::string> filesLeft() {
  auto entries = varnel::platform::listFolder(folder());
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (auto& entry : entries) {
    if (entry.isDirectory) continue;  // the library's work folder
    names.push_back(std::move(entry.name));
  }
  return names;
}

// A missing file and an empty one both give empty bytes; a caller that must tell them apart asks
// fileExists() as well.
Bytes readFile(const std::string& path) {
  auto bytes = mem::readFile(path);
  return bytes ? std::move(*bytes) : Bytes{};
}

// Hands out a reference instead of a copy; the static empty value gives a missing file something
// to refer to after the call.
const Bytes& fileBytes(const std::string& path) {
  static const Bytes none;
  const Bytes* bytes = mem::fileBytes(path);
  return bytes ? *bytes : none;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  check(mem::writeFile(path, bytes), "a file of the target cannot be written");
}

std::string readText(const std::string& path) {
  const Bytes b = readFile(path);
  return std::string(b.begin(), b.end());
}

void writeText(const std::string& path, const std::string& text) {
  writeFile(path, Bytes(text.begin(), text.end()));
}

bool fileExists(const std::string& path) {
  return varnel::platform::isRegularFile(path);
}

void removeFile(const std::string& path) {
  mem::removeAll(path);
}

// Aborting is what makes the fuzzer record the input as a finding. Unlike assert, this check also
// works in builds with NDEBUG.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

// With size 0 the data pointer is not used at all, so it may be null.
Bytes bytesOf(const std::uint8_t* data, std::size_t size) {
  return size == 0 ? Bytes{} : Bytes(data, data + size);
}

// Works on the raw numbers: the area count at 12, the data end at 16, then from 24 a 32-byte
// record per area that starts with offset, size and a second size. All sums are made in 64 bits,
// so 32-bit fields from a hostile file cannot wrap them round.
bool damaged(const Bytes& a) {
  const std::uint64_t len = a.size();
  if (len < 24) return true;
  const std::uint64_t count = vt::u32At(a, 12);
  // Has to pass before the records are read and before the reserve below: it bounds count by the
  // file's real length.
  if (24 + 32 * count > len) return true;
  const std::uint64_t dataEnd = vt::u32At(a, 16);
  if (dataEnd > len) return true;              // only an area's alignment bytes may be missing
  if (dataEnd < 24 + 32 * count) return true;  // inside the header or directory
  // Data may begin 8 bytes past the directory, which is again a multiple of 32: one area gives 24
  // + 32 + 8 = 64, the offset that checkGob expects in a gob.
  const std::uint64_t dataStart = 24 + 32 * count + 8;
  struct Span {
    std::uint64_t start, end;
  };
  std::vector<Span> spans;
  spans.reserve(static_cast<std::size_t>(count));  // the directory lies inside the file
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t e = static_cast<std::size_t>(24 + 32 * i);
    const std::uint64_t offset = vt::u32At(a, e);
    const std::uint64_t size = vt::u32At(a, e + 4), size2 = vt::u32At(a, e + 8);
    // Both sizes must fit, so the larger one is measured against the file's length and the data
    // end.
    const std::uint64_t longest = std::max(size, size2);
    if (offset % 32 != 0 || offset < dataStart) return true;
    if (offset > len || offset + longest > len || offset + longest > dataEnd) return true;
    // The second size may reach the first one rounded up to 32, no further: size 33 allows 64,
    // size 0 allows only 0.
    if (size2 > ((size + 31) & ~std::uint64_t{31})) return true;
    // The span uses the first size, so alignment bytes do not count as overlap. With an area at 64
    // to 134, an empty area at 64 is accepted, while one at 96 is damage even when empty.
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

// The order matters: invariantFault only sees archives whose offsets and sizes have passed
// damaged(). An archive can be undamaged and still not be well-formed.
bool wellFormed(const Bytes& a) {
  return !damaged(a) && vt::invariantFault(a).empty();
}

namespace {

// Of a well-formed archive: every empty area starts where an area may.
bool emptyAreasPlaced(const Bytes& a) {
  const vt::Parsed p = vt::parse(a);
  // The same start as in damaged(), written as 32 * (count + 1); widening first keeps the product
  // from wrapping.
  const std::uint64_t dataStart = 32 * (std::uint64_t{p.areaCount} + 1);
  for (const auto& e : p.entries) {
    if (e.dataSize != 0) continue;
    if (e.dataOffset < dataStart) return false;
    // Both comparisons are strict, so an empty area may sit at the start or right at the end of
    // another, only not between.
    for (const auto& other : p.entries)
      if (e.dataOffset > other.dataOffset &&
          e.dataOffset < std::uint64_t{other.dataOffset} + other.dataSize)
        return false;
  }
  return true;
}

}  // namespace

// Each property includes the one before: editable implies well-formed, which implies not damaged.
// Each test therefore runs only on archives that passed the previous one.
Shape shapeOf(const Bytes& a) {
  Shape s;
  s.damaged = damaged(a);
  s.wellFormed = !s.damaged && vt::invariantFault(a).empty();
  s.editable = s.wellFormed && emptyAreasPlaced(a);
  return s;
}

std::string firstAreaName(const Bytes& a, const std::string& fallback) {
  // 56 is the header of 24 plus one whole record of 32. The name starts 12 bytes into the record,
  // at 36, and fills its last 20 bytes, so it may lack a NUL.
  if (a.size() < 56 || vt::u32At(a, 12) == 0) return fallback;
  const char* name = reinterpret_cast<const char*>(a.data() + 36);
  std::size_t n = 0;
  while (n < 20 && name[n] != '\0') ++n;
  return std::string(name, n);
}

// Pieces keep their line feed; CR LF becomes a single LF, a lone CR stays. A longer line is cut:
// with maxChars 3, "abcd" and CR LF give "abc" and "d" with LF. maxChars must be at least 1,
// because only the inner loop moves forward through the text.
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

// ------------------------------------------------------------ the ledger

namespace vf::ledger {

namespace lg = varnel::ledger;

const std::string& archive() {
  static const std::string path = "/fuzz/arch/cfs2.gsl";
  return path;
}

const std::string& ledgerDir() {
  static const std::string path = lg::ledgerFolder(archive());
  return path;
}

const Areas& stock() {
  static const Areas areas = [] {
    Areas a;
    for (unsigned i = 0; i < 6; ++i)
      a[vt::areaName(0x1da620 + i)] = vt::patternBytes(20 + 7 * i, i);
    a["1da62c.gob"] = vt::patternBytes(90, 40);
    a["1da62d.gob"] = {};
    return a;
  }();
  return areas;
}

// The add-ons overlap on purpose of their contents: a and b both carry 1da62c, which the stock has
// too, and a and c share 1e0000, which it lacks. Every version has its own length, so the layers
// of a stack can be told apart.
const std::map<std::string, Areas>& addons() {
  static const std::map<std::string, Areas> files = {
      {"a.gsl",
       {{"1da62c.gob", vt::patternBytes(40, 101)}, {"1e0000.gob", vt::patternBytes(33, 102)}}},
      {"b.gsl",
       {{"1da62c.gob", vt::patternBytes(50, 201)},
        {"1da621.gob", vt::patternBytes(9, 202)},
        {"1e0001.gob", {}}}},
      {"c.gsl",
       {{"1da622.gob", vt::patternBytes(70, 301)}, {"1e0000.gob", vt::patternBytes(12, 302)}}},
  };
  return files;
}

// Areas go in by name, the order of the map. untouched() rebuilds add-on files this way and
// compares them byte for byte, so equal areas must give equal archives.
Bytes archiveOf(const Areas& areas) {
  std::vector<vt::Area> list;
  for (const auto& [name, data] : areas) list.push_back({name, data});
  return vt::buildArchive(list);
}

namespace {

// Has the same file name as the archive but lies in another folder, so a write that goes to the
// wrong folder shows up.
const Bytes& bystander() {
  static const Bytes b = archiveOf({{"000001.gob", vt::patternBytes(64, 7)}});
  return b;
}

}  // namespace

// Starts again from nothing, so it can be called repeatedly within one Run. It makes no ledger
// folder; a target that wants files in it makes it first.
void freshWorld() {
  mem::reset();
  check(mem::makeFolders(folder()), "the in-memory folder cannot be made");
  check(mem::makeFolders("/fuzz/arch") && mem::makeFolders("/fuzz/other"), "no folders");
  writeFile(archive(), archiveOf(stock()));
  for (const auto& [name, areas] : addons()) writeFile("/fuzz/arch/" + name, archiveOf(areas));
  writeFile("/fuzz/other/cfs2.gsl", bystander());
}

namespace {

bool untouched(const std::map<std::string, Bytes>* addonFiles);

}  // namespace

// On failure the folders are listed on stderr before false is returned, because the caller's
// check() then aborts with only its message.
bool othersUntouched(const std::map<std::string, Bytes>* addonFiles) {
  if (untouched(addonFiles)) return true;
  for (const std::string folder : {"/", "/tmp", "/fuzz", "/fuzz/arch", "/fuzz/other"}) {
    std::fprintf(stderr, "%s:", folder.c_str());
    for (const auto& name : mem::names(folder)) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
  }
  return false;
}

namespace {

bool untouched(const std::map<std::string, Bytes>* addonFiles) {
  // Both lists are right: the library's work folder is there only once something has needed it.
  if (mem::names("/fuzz") != std::vector<std::string>{"arch", "other", "varnel-1000"} &&
      mem::names("/fuzz") != std::vector<std::string>{"arch", "other"})
    return false;
  if (mem::names("/fuzz/other") != std::vector<std::string>{"cfs2.gsl"} ||
      readFile("/fuzz/other/cfs2.gsl") != bystander())
    return false;
  if (mem::names("/") != std::vector<std::string>{"fuzz", "tmp"} || !mem::names("/tmp").empty())
    return false;
  for (const auto& name : mem::names("/fuzz/arch")) {
    if (name == "cfs2.gsl" || name == "cfs2.gsl.lock" || name == "cfs2.gsl.ledger") continue;
    // A given map replaces addons() altogether; null means the fixed add-ons.
    if (addonFiles != nullptr) {
      auto it = addonFiles->find(name);
      if (it == addonFiles->end() || readFile("/fuzz/arch/" + name) != it->second) return false;
      continue;
    }
    auto it = addons().find(name);
    if (it == addons().end() || readFile("/fuzz/arch/" + name) != archiveOf(it->second))
      return false;
  }
  return true;
}

}  // namespace

// Returns an empty string on success, otherwise the description of the first failure. Installing
// takes file names inside /fuzz/arch, uninstalling takes the names as given. The ledger is
// released on return, so each call opens it anew.
std::string run(bool install, const std::vector<std::string>& addonNames) {
  varnel::Status status;
  std::unique_ptr<lg::Ledger> book;
  status = lg::Ledger::open(archive(), lg::Access::Write, book);
  if (!book) return varnel::describe(status);
  std::vector<std::string> paths;
  for (const auto& n : addonNames) paths.push_back(install ? "/fuzz/arch/" + n : n);
  lg::Plan plan;
  status = install ? lg::planInstall(*book, paths, plan) : lg::planUninstall(*book, paths, plan);
  if (status) status = lg::apply(*book, plan);
  return status ? "" : varnel::describe(status);
}

// Returns an empty string when nothing is wrong. It asks verify first, then looks for the lower
// layers in the store itself.
std::string fault() {
  varnel::Status status;
  std::unique_ptr<lg::Ledger> book;
  status = lg::Ledger::open(archive(), lg::Access::Read, book);
  if (!book) return "cannot open: " + varnel::describe(status);
  std::vector<lg::Difference> differences;
  status = lg::verify(*book, differences);
  if (!status) return varnel::describe(status);
  if (!differences.empty()) return "area " + differences.front().area + " differs";
  const Areas store = storeAreas();
  // The last layer is the top, which the archive holds, so only those below it are looked up.
  // Writing i + 1 < size keeps an empty stack from wrapping below zero.
  for (const auto& [area, stack] : book->state().stacks)
    for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i)
      if (store.count(stack.layers[i].digest.hex().substr(0, 19)) == 0)
        return "the store lacks a layer of " + area;
  return "";
}

// A missing store reads as empty bytes, which count as damaged, so it gives no areas just as a
// broken one does.
Areas storeAreas() {
  const Bytes store = readFile(ledgerDir() + "/store.gsl");
  return damaged(store) ? Areas{} : vt::areasOf(store);
}

// Each file is a line of "=>" and its name, then its bytes, then a line feed. The lines "=>a",
// "xy", "=>b", "z" give a with "xy" and b with "z".
Files splitFiles(const Bytes& input) {
  Files files;
  const std::string text(input.begin(), input.end());
  const std::string mark = "\n=>";
  std::size_t at = text.rfind("=>", 0) == 0 ? 0 : text.find(mark);
  if (at == std::string::npos) return files;
  if (at != 0) ++at;  // the line feed before the first mark is no file's
  while (at != std::string::npos) {
    const std::size_t nameEnd = text.find('\n', at);
    // A mark whose name line has no end gives no file.
    if (nameEnd == std::string::npos) break;
    const std::string name = text.substr(at + 2, nameEnd - at - 2);
    // The search starts at the line feed that ends the name, since that one may also begin the
    // next mark when the file is empty. The end then lies before the first byte, and the max below
    // turns this into an empty range.
    const std::size_t next = text.find(mark, nameEnd);
    // Each file's bytes end with the line feed before the next mark, or
    // before the end of the input.
    std::size_t end = next;
    if (end == std::string::npos) end = text.size() - (text.back() == '\n' ? 1 : 0);
    files.push_back(
        {name, Bytes(input.begin() + static_cast<std::ptrdiff_t>(nameEnd + 1),
                     input.begin() + static_cast<std::ptrdiff_t>(std::max(end, nameEnd + 1)))});
    at = next == std::string::npos ? next : next + 1;
  }
  return files;
}

// splitFiles() gives the same files back only if no name holds a line feed and no contents start
// with "=>" or have it right after a line feed.
Bytes joinFiles(const Files& files) {
  Bytes out;
  for (const auto& [name, bytes] : files) {
    const std::string head = "=>" + name + "\n";
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.push_back('\n');
  }
  return out;
}

Files ledgerFiles() {
  Files files;
  for (const auto& name : mem::names(ledgerDir()))
    files.push_back({name, readFile(ledgerDir() + "/" + name)});
  return files;
}

}  // namespace vf::ledger

// The sanitizer's settings for the targets: a run allocates a few hundred
// small blocks, so allocation costs most of the time there is. Blocks are
// not filled with a pattern when they are handed out (no target reads
// memory it did not write: the uninitialised reads are what MemorySanitizer
// is for); freed blocks wait in a quarantine of 16 MB, which still holds
// every block of many runs, before they are used again; and a block does
// not remember the calls that allocated and freed it (recording them took a
// fifth of the time). A report still shows where the bad access happened;
// scripts/fuzz.sh replays every finding with the allocating and freeing
// calls recorded (ASAN_OPTIONS=malloc_context_size=30).
extern "C" const char* __asan_default_options() {
  // The runtime reads these defaults first and ASAN_OPTIONS after them, so a value set in the
  // environment wins, as the replay's context size does.
  return "max_malloc_fill_size=0:quarantine_size_mb=16:malloc_context_size=0";
}
