// fuzz_install.cpp - sequences of the ledger's writers over a small stock
// archive: installs (of add-on files that change between installs),
// uninstalls, adoptions, and edits of the archive from outside, with
// add-ons that share area names with the stock archive and each other. The
// input's bytes choose the steps. After every step the archive passes the
// damage rule and holds the tops of the stacks, except for the areas edited
// from outside since the last adoption; the store holds every layer below
// a top. Whenever nothing is installed and nothing was edited from outside
// since the ledger was made or last adopted the archive, the archive is the
// stock file byte for byte: the file the ledger was made of (or adopted
// with nothing installed), else the first such file after an adoption. At
// the end, uninstalling everything gives that back.
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "varnel/ledger.h"
#include "varnel/varnel.h"

namespace {

namespace lg = varnel::ledger;
namespace vl = vf::ledger;
using vf::Areas;
using vf::Bytes;
using vf::check;

// The names add-ons draw from: some of the stock archive's, some new.
const std::vector<std::string>& namePool() {
  static const std::vector<std::string> names = {"1da620.gob", "1da621.gob", "1da622.gob",
                                                 "1da62c.gob", "1da62d.gob", "1e0000.gob",
                                                 "1e0001.gob", "1e0002.gob"};
  return names;
}

// An add-on's areas from two bytes: which names of the pool, and the seed
// of their contents (some empty, some equal to another add-on's).
Areas addonFrom(std::uint8_t which, std::uint8_t seed) {
  Areas areas;
  for (std::size_t i = 0; i < namePool().size(); ++i) {
    if ((which >> i & 1) == 0) continue;
    const unsigned kind = (seed + i) % 8;
    areas[namePool()[i]] = kind == 0   ? Bytes{}
                           : kind == 1 ? vt::patternBytes(24, 5)
                                       : vt::patternBytes(1 + (seed * 7 + i * 13) % 90, seed + i);
  }
  if (areas.empty()) areas[namePool()[seed % namePool().size()]] = vt::patternBytes(16, seed);
  return areas;
}

const char* const kAddons[] = {"a.gsl", "b.gsl", "c.gsl"};

std::string addonPath(unsigned k) {
  return "/fuzz/arch/" + std::string(kAddons[k]);
}

// The areas where the archive and the tops of the stacks differ; aborts
// when the ledger cannot be read or the store lacks a layer.
std::set<std::string> differences() {
  lg::Error error;
  auto book = lg::Ledger::open(vl::archive(), lg::Access::Read, error);
  if (!book) std::fprintf(stderr, "%s\n", error.message.c_str());
  check(book != nullptr, "the ledger cannot be opened after a step");
  std::set<std::string> out;
  for (const auto& d : lg::verify(*book, error)) out.insert(d.area);
  check(!error, "the ledger cannot be verified after a step");
  const Areas store = vl::storeAreas();
  for (const auto& [area, stack] : book->state().stacks)
    for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i)
      check(store.count(stack.layers[i].digest.substr(0, 19)) != 0,
            "the store lacks a layer below a top");
  return out;
}

std::vector<std::string> installed() {
  lg::Error error;
  auto book = lg::Ledger::open(vl::archive(), lg::Access::Read, error);
  std::vector<std::string> names;
  if (book)
    for (const auto& a : book->state().addons) names.push_back(a.name);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vf::Run run;
  vl::freshWorld();
  // The stock archive as another tool may lay it out: the directory out of
  // name order.
  const Areas stock = vl::stock();
  if (size > 0 && data[0] % 2 == 1) {
    Bytes a = vl::archiveOf(stock);
    const std::size_t n = vt::u32At(a, 12);
    for (std::size_t i = 0, j = n - 1; i < j; ++i, --j)
      std::swap_ranges(a.begin() + static_cast<std::ptrdiff_t>(24 + 32 * i),
                       a.begin() + static_cast<std::ptrdiff_t>(24 + 32 * i + 32),
                       a.begin() + static_cast<std::ptrdiff_t>(24 + 32 * j));
    vf::writeFile(vl::archive(), a);
  }
  Areas baseline = stock;              // what uninstalling everything gives back
  std::map<std::string, Bytes> files;  // the add-on files as the target wrote them
  for (const auto& [name, areas] : vl::addons()) files[name] = vl::archiveOf(areas);
  std::set<std::string> editedOutside;
  // The stock file, byte for byte, once it is known.
  std::optional<Bytes> stockFile;
  const auto checkStockFile = [&](const char* what) {
    const Bytes now = vf::readFile(vl::archive());
    if (!stockFile) stockFile = now;
    check(now == *stockFile, what);
  };

  for (std::size_t at = 1; at + 2 < size && at < 1 + 3 * 24; at += 3) {
    const unsigned what = data[at] % 6;
    const unsigned k = data[at] / 6 % 3;
    if (what <= 3 && !vf::fileExists(vl::ledgerDir() + "/ledger.json")) {
      // The ledger is made now, from the archive as it stands.
      baseline = vt::areasOf(vf::readFile(vl::archive()));
      stockFile = vf::readFile(vl::archive());
      editedOutside.clear();
    }
    if (what == 0 || what == 1) {  // install, the file changed (1) or not
      if (what == 1) {
        files[kAddons[k]] = vl::archiveOf(addonFrom(data[at + 1], data[at + 2]));
        vf::writeFile(addonPath(k), files[kAddons[k]]);
      }
      const std::string r = vl::run(true, {kAddons[k]});
      if (!r.empty()) std::fprintf(stderr, "install: %s\n", r.c_str());
      check(r.empty(), "an install failed");
    } else if (what == 2) {
      const std::string r = vl::run(false, {kAddons[k]});
      if (!r.empty()) std::fprintf(stderr, "uninstall: %s\n", r.c_str());
      check(r.empty(), "an uninstall failed");
    } else if (what == 3) {
      // What differs becomes the stock content; uninstalling everything
      // gives that back from now on.
      const Areas now = vt::areasOf(vf::readFile(vl::archive()));
      for (const auto& area : differences()) {
        auto it = now.find(area);
        if (it == now.end())
          baseline.erase(area);
        else
          baseline[area] = it->second;
      }
      lg::Error error;
      auto book = lg::Ledger::open(vl::archive(), lg::Access::Write, error);
      check(book != nullptr && lg::adopt(*book, error), "an adoption failed");
      book.reset();
      editedOutside.clear();
      stockFile.reset();     // the file as it stands, once nothing is installed
    } else if (what == 4) {  // a gob merged into the archive from outside
      const Areas gob = {{namePool()[data[at + 1] % namePool().size()],
                          vt::patternBytes(1 + data[at + 2] % 60, data[at + 2])}};
      vf::writeFile("/fuzz/outside.gsl", vl::archiveOf(gob));
      check(GSL_Merge("/fuzz/outside.gsl", vl::archive().c_str()) == 1, "an outside merge failed");
      vf::removeFile("/fuzz/outside.gsl");
      editedOutside.insert(gob.begin()->first);
    } else {  // an area removed from outside
      const std::string name = namePool()[data[at + 1] % namePool().size()];
      if (GSL_RemGob(name.c_str(), vl::archive().c_str()) == 1) editedOutside.insert(name);
    }
    check(!vf::damaged(vf::readFile(vl::archive())), "a step left a damaged archive");
    for (const auto& area : differences())
      check(editedOutside.count(area) != 0,
            "the archive does not hold the top of a stack that no outside edit touched");
    check(vl::othersUntouched(&files), "a step wrote outside the archive's folder or its ledger");
    if (editedOutside.empty() && vf::fileExists(vl::ledgerDir() + "/ledger.json") &&
        installed().empty())
      checkStockFile("with nothing installed the archive is not the stock file");
  }

  // Uninstalling everything gives back the stock areas, unless the archive
  // was edited from outside since the last adoption.
  if (editedOutside.empty() && vf::fileExists(vl::ledgerDir() + "/ledger.json")) {
    for (const auto& name : installed())
      check(vl::run(false, {name}).empty(), "an uninstall failed");
    check(vt::areasOf(vf::readFile(vl::archive())) == baseline,
          "uninstalling everything did not give back the stock areas");
    checkStockFile("uninstalling everything did not give back the stock file byte for byte");
    check(!vf::damaged(vf::readFile(vl::archive())), "uninstalling left a damaged archive");
  }
  return 0;
}
