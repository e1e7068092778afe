// The stock archive comes back byte for byte: stock archives laid out by
// hand as other tools leave them (name order, insertion order, shuffled,
// the directory out of order, odd padding and gap, bytes after the data,
// odd header words), three overlapping add-ons uninstalled in every order,
// random sequences, a ledger made by an older program, and what verify says
// when the file's layout was changed from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "container.h"
#include "ledger_internal.h"
#include "support/ledger_model.h"
#include "support/test_support.h"
#include "varnel/ledger.h"
#include "varnel/varnel.h"

namespace {

namespace lg = varnel::ledger;
using vt::Areas;
using vt::Bytes;

// ------------------------------------------------- archives laid out by hand

// One area in the file, with what lies before it: the zero bytes (or bytes
// of `fill`) up to the next 32-byte boundary, and `unusedBlocks` more
// blocks of 32 such bytes.
struct Placed {
  std::string name;
  Bytes data;
  std::uint8_t fill = 0;
  int unusedBlocks = 0;
};

struct HandMade {
  std::string what;
  std::uint32_t reserved1 = 100, reserved2 = 0x0A00;
  Bytes gap = Bytes(8, 0);             // after the directory; 8 + 32k keeps areas aligned
  std::vector<Placed> file;            // in file order
  std::vector<std::string> directory;  // the names in directory order; empty: name order
  Bytes trailer;                       // after the last area
  bool dataEndBeforeTrailer = false;   // dataEnd at the end of the last area
};

Bytes build(const HandMade& h) {
  std::vector<std::string> directory = h.directory;
  if (directory.empty()) {
    for (const Placed& p : h.file) directory.push_back(p.name);
    std::sort(directory.begin(), directory.end());
  }
  Bytes out(24 + 32 * directory.size(), 0);
  out.insert(out.end(), h.gap.begin(), h.gap.end());
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> placed;  // offset, size
  for (std::size_t i = 0; i < h.file.size(); ++i) {
    const Placed& p = h.file[i];
    if (i > 0) {
      const std::size_t padding = (32 - out.size() % 32) % 32 + 32 * p.unusedBlocks;
      out.insert(out.end(), padding, p.fill);
    }
    placed[p.name] = {static_cast<std::uint32_t>(out.size()),
                      static_cast<std::uint32_t>(p.data.size())};
    out.insert(out.end(), p.data.begin(), p.data.end());
  }
  const std::size_t dataEnd = out.size();
  out.insert(out.end(), h.trailer.begin(), h.trailer.end());
  const char magic[] = "BSGIAB3";
  std::copy(magic, magic + 8, out.begin());
  vt::setU32At(out, 8, h.reserved1);
  vt::setU32At(out, 12, static_cast<std::uint32_t>(directory.size()));
  vt::setU32At(out, 16, static_cast<std::uint32_t>(h.dataEndBeforeTrailer ? dataEnd : out.size()));
  vt::setU32At(out, 20, h.reserved2);
  for (std::size_t i = 0; i < directory.size(); ++i) {
    const auto [offset, size] = placed.at(directory[i]);
    vt::setU32At(out, 24 + 32 * i, offset);
    vt::setU32At(out, 28 + 32 * i, size);
    vt::setU32At(out, 32 + 32 * i, size);
    std::copy(directory[i].begin(), directory[i].end(), out.begin() + 36 + 32 * i);
  }
  return out;
}

std::string stockName(unsigned i) {
  return vt::areaName(0x1da620 + i);
}

// Eight stock areas of different lengths, one of them empty.
std::vector<Placed> stockAreas() {
  std::vector<Placed> out;
  for (unsigned i = 0; i < 8; ++i)
    out.push_back({stockName(i), i == 5 ? Bytes{} : vt::patternBytes(20 + 37 * i, i), 0, 0});
  return out;
}

std::vector<HandMade> layouts() {
  std::vector<HandMade> out;
  {
    HandMade h;
    h.what = "name order, the last area padded";
    h.file = stockAreas();
    out.push_back(h);
  }
  {
    // As successive adds leave an archive: the data in the order the areas
    // came, the file ending with the last one's bytes.
    HandMade h;
    h.what = "insertion order";
    const auto areas = stockAreas();
    for (unsigned i : {3u, 0u, 6u, 1u, 7u, 2u, 5u, 4u}) h.file.push_back(areas[i]);
    out.push_back(h);
  }
  {
    HandMade h;
    h.what = "shuffled, the directory out of name order";
    std::vector<Placed> areas = stockAreas();
    std::mt19937 rng(27);
    std::shuffle(areas.begin(), areas.end(), rng);
    h.file = areas;
    for (const Placed& p : areas) h.directory.push_back(p.name);
    std::reverse(h.directory.begin(), h.directory.end());
    out.push_back(h);
  }
  {
    HandMade h;
    h.what = "odd padding, unused blocks and a longer gap that is not zero";
    h.gap = Bytes(40, 0x55);
    h.file = stockAreas();
    for (std::size_t i = 0; i < h.file.size(); ++i) {
      h.file[i].fill = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 0xC0 + i);
      h.file[i].unusedBlocks = static_cast<int>(i % 4 == 1);
    }
    out.push_back(h);
  }
  {
    HandMade h;
    h.what = "bytes after the data, counted in dataEnd, odd header words";
    h.reserved1 = 7;
    h.reserved2 = 0;
    h.file = stockAreas();
    std::swap(h.file[0], h.file[4]);
    h.trailer = vt::bytesOf("saved by another tool\n");
    out.push_back(h);
  }
  {
    HandMade h;
    h.what = "bytes after dataEnd";
    h.file = stockAreas();
    h.trailer = Bytes(45, 0xEE);
    h.dataEndBeforeTrailer = true;
    out.push_back(h);
  }
  // The first case pads its last area to the boundary.
  out[0].trailer = Bytes((32 - build(out[0]).size() % 32) % 32, 0);
  return out;
}

// Three add-ons over the stock areas and each other: longer, shorter and
// empty contents, the area first in the file, new names.
std::map<std::string, Areas> addons() {
  return {
      {"a.gsl",
       {{stockName(1), vt::patternBytes(300, 101)},
        {stockName(6), vt::patternBytes(9, 102)},
        {"1e0000.gob", vt::patternBytes(64, 103)}}},
      {"b.gsl",
       {{stockName(1), vt::patternBytes(57, 201)},
        {stockName(3), vt::patternBytes(20 + 37 * 3, 202)},  // the stock length, other bytes
        {stockName(5), vt::patternBytes(44, 203)},
        {"1e0001.gob", vt::patternBytes(10, 204)}}},
      {"c.gsl",
       {{stockName(0), Bytes{}},
        {stockName(4), vt::patternBytes(500, 301)},
        {stockName(6), vt::patternBytes(33, 302)},
        {"1e0000.gob", vt::patternBytes(5, 303)}}},
  };
}

Areas stockOf(const HandMade& h) {
  Areas out;
  for (const Placed& p : h.file) out[p.name] = p.data;
  return out;
}

// What must hold after every step: the archive holds the tops, the ledger
// verifies and lays the file out as the archive lies, the library reads
// the archive, and with nothing installed it is the stock file.
void checkStep(const std::string& archive, const vt::StackModel& model, const Bytes& stock) {
  const Bytes now = vt::readFile(archive);
  ASSERT_EQ(vt::areasOf(now), model.tops());
  ASSERT_EQ(vt::ledgerFault(archive), "");
  varnel::Archive a;
  ASSERT_EQ(varnel::loadArchive(archive, a), varnel::ArchiveProblem::None);
  varnel::Status status;
  std::unique_ptr<lg::Ledger> ledger;
  status = lg::Ledger::open(archive, lg::Access::Read, ledger);
  ASSERT_NE(ledger, nullptr) << varnel::describe(status);
  EXPECT_EQ(vt::layoutDifference(*ledger, status), "");
  EXPECT_TRUE(status.ok()) << varnel::describe(status);
  if (model.order().empty()) {
    ASSERT_EQ(now, stock);
  }
}

struct Folder {
  vt::TempDir dir;
  std::string archive = dir.file("cfs2.gsl");
  Bytes stock;
  explicit Folder(const HandMade& h) : stock(build(h)) {
    vt::writeFile(archive, stock);
    for (const auto& [name, areas] : addons()) vt::writeAddon(dir.file(name), areas);
  }
  bool run(bool install, const std::string& name) {
    const auto r = vt::ledgerRun(archive, install, {install ? dir.file(name) : name});
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok;
  }
};

// ------------------------------------------------------------------ tests

TEST(LedgerLayout, HandMadeStockArchivesAreReadAsTheLibraryReadsThem) {
  // The fixtures themselves: every layout is one the library accepts, and
  // the directory says what the test placed.
  for (const HandMade& h : layouts()) {
    SCOPED_TRACE(h.what);
    vt::TempDir dir;
    vt::writeFile(dir.file("s.gsl"), build(h));
    varnel::Archive a;
    ASSERT_EQ(varnel::loadArchive(dir.file("s.gsl"), a), varnel::ArchiveProblem::None);
    EXPECT_EQ(vt::areasOf(build(h)), stockOf(h));
  }
}

TEST(LedgerLayout, AreasHashedTogetherInFileOrderHaveTheDigestsOfEachAlone) {
  // The plan and its application hash many areas at once, in the order
  // they lie in the file: each must get the digest it has alone, whatever
  // order the directory and the data are in; a name the archive lacks has
  // none.
  for (const HandMade& h : layouts()) {
    SCOPED_TRACE(h.what);
    vt::TempDir dir;
    vt::writeFile(dir.file("s.gsl"), build(h));
    lg::detail::Workspace ws;
    lg::detail::Image image;
    ASSERT_TRUE(ws.load(dir.file("s.gsl"), image).ok());
    std::vector<std::string> names = {"1e0000.gob"};
    for (const Placed& p : h.file) names.push_back(p.name);
    std::shuffle(names.begin(), names.end(), std::mt19937(5));
    const auto together =
        ws.digests(image, std::vector<std::string_view>(names.begin(), names.end()));
    ASSERT_EQ(together.size(), names.size());
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::optional<lg::AreaDigest> alone = ws.digest(image, names[i]);
      ASSERT_EQ(together[i].has_value(), alone.has_value()) << names[i];
      EXPECT_EQ(together[i].has_value(), names[i] != "1e0000.gob") << names[i];
      if (!alone) continue;
      EXPECT_EQ(together[i], alone) << names[i];
      // As the digits the ledger writes, and back.
      const std::string hex = alone->hex();
      EXPECT_EQ(lg::AreaDigest::fromHex(hex), alone) << names[i];
      std::string other = hex;
      other[63] = other[63] == '0' ? '1' : '0';
      EXPECT_NE(lg::AreaDigest::fromHex(other), alone) << names[i];
      EXPECT_EQ(lg::storeName(*alone), hex.substr(0, 19)) << names[i];
      // Only the ledger's own spelling is a digest.
      std::string capitals = hex;
      for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (const std::string& bad : {capitals, hex.substr(1), hex + "0", hex.substr(1) + "g"})
        EXPECT_FALSE(lg::AreaDigest::fromHex(bad).has_value()) << bad;
      distinct.insert(hex);
    }
    EXPECT_EQ(distinct.size(), names.size() - 1);  // every area but the missing one
  }
}

TEST(LedgerLayout, ThreeOverlappingAddonsUninstalledInEveryOrderGiveBackTheStockFile) {
  const auto files = addons();
  for (const HandMade& h : layouts()) {
    std::vector<std::string> order = {"a.gsl", "b.gsl", "c.gsl"};
    do {
      SCOPED_TRACE(h.what + ": uninstalled " + order[0] + " " + order[1] + " " + order[2]);
      Folder f(h);
      vt::StackModel model(stockOf(h));
      for (const std::string name : {"a.gsl", "b.gsl", "c.gsl"}) {
        ASSERT_TRUE(f.run(true, name));
        model.install(name, files.at(name));
        checkStep(f.archive, model, f.stock);
      }
      for (const std::string& name : order) {
        ASSERT_TRUE(f.run(false, name));
        model.uninstall(name);
        checkStep(f.archive, model, f.stock);
      }
      EXPECT_EQ(vt::readFile(f.archive), f.stock);
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST(LedgerLayout, AnAddonWhoseTwoLengthsDifferArrivesAsTheLibrarysMergePutsIt) {
  // Some tools leave an entry's second length longer than its first, into
  // the area's alignment bytes. The area arrives as a merge of the add-on
  // puts it: its first length's bytes, both lengths kept; and the stock
  // file comes back once it leaves.
  for (const HandMade& h : layouts()) {
    SCOPED_TRACE(h.what);
    Folder f(h);
    // Sorted directory: stockName(2) first, then the new name.
    Bytes addon = vt::buildArchive(
        {{stockName(2), vt::patternBytes(80, 401)}, {"1e0002.gob", vt::patternBytes(64, 402)}});
    vt::setU32s(addon, {{32, 90}, {28 + 32, 40}});
    vt::writeFile(f.dir.file("odd.gsl"), addon);
    vt::writeFile(f.dir.file("merged.gsl"), f.stock);
    ASSERT_EQ(GSL_Merge(f.dir.file("odd.gsl").c_str(), f.dir.file("merged.gsl").c_str()), 2);
    const Bytes merged = vt::readFile(f.dir.file("merged.gsl"));

    ASSERT_TRUE(f.run(true, "odd.gsl"));
    const Bytes installed = vt::readFile(f.archive);
    EXPECT_EQ(vt::areasOf(installed), vt::areasOf(merged));
    const auto lengths = [](const Bytes& archive) {
      std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> out;
      for (const vt::ParsedEntry& e : vt::parse(archive).entries)
        out[e.name] = {e.dataSize, e.dataSize2};
      return out;
    };
    EXPECT_EQ(lengths(installed), lengths(merged));
    EXPECT_EQ(lengths(installed).at("1e0002.gob"), std::make_pair(40u, 64u));
    EXPECT_EQ(vt::ledgerFault(f.archive), "");
    ASSERT_TRUE(f.run(false, "odd.gsl"));
    EXPECT_EQ(vt::readFile(f.archive), f.stock);
  }
}

TEST(LedgerLayout, RandomSequencesGiveBackTheStockFileWheneverNothingIsInstalled) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int steps = 0;
  for (const HandMade& h : layouts()) {
    SCOPED_TRACE(h.what);
    Folder f(h);
    vt::StackModel model(stockOf(h));
    auto files = addons();
    for (int step = 0; step < 14; ++step, ++steps) {
      const std::string name = std::string(1, static_cast<char>('a' + rng() % 3)) + ".gsl";
      const bool installed =
          std::find(model.order().begin(), model.order().end(), name) != model.order().end();
      const unsigned what = rng() % 3;
      SCOPED_TRACE("step " + std::to_string(step) + ": " + std::to_string(what) + " " + name);
      if (what == 0 && installed) {
        ASSERT_TRUE(f.run(false, name));
        model.uninstall(name);
      } else {
        if (what == 2) {  // the add-on's file changed: other lengths, a name more or less
          Areas& areas = files[name];
          for (auto& [area, data] : areas) data = vt::patternBytes(rng() % 200, rng());
          const std::string extra = stockName(rng() % 8);
          if (areas.count(extra) != 0 && areas.size() > 1)
            areas.erase(extra);
          else
            areas[extra] = vt::patternBytes(1 + rng() % 90, rng());
          vt::writeAddon(f.dir.file(name), areas);
        }
        ASSERT_TRUE(f.run(true, name));
        model.install(name, files[name]);
      }
      checkStep(f.archive, model, f.stock);
    }
    std::vector<std::string> left = model.order();
    std::shuffle(left.begin(), left.end(), rng);
    for (const std::string& name : left) ASSERT_TRUE(f.run(false, name));
    EXPECT_EQ(vt::readFile(f.archive), f.stock);
  }
  std::printf("[ figures  ] layout test: %d random steps over %zu stock layouts\n", steps,
              layouts().size());
}

// A ledger made by an older program keeps no layout: it is recorded, of the
// archive as it stands, when the ledger is first opened for writing, and
// the promise holds from then on.
// Stock content restored from a copy (other bytes, other lengths) makes
// the archive as it then stands the stock file: installs and uninstalls
// after it give that file back byte for byte.
TEST(LedgerLayout, RestoredStockContentIsPartOfTheStockFileFromThenOn) {
  const auto files = addons();
  for (const HandMade& h : layouts()) {
    for (const bool underAddon : {false, true}) {
      SCOPED_TRACE(h.what + (underAddon ? ", restored under a.gsl" : ", restored on top"));
      Folder f(h);
      vt::StackModel model(stockOf(h));
      if (underAddon) {
        ASSERT_TRUE(f.run(true, "a.gsl"));
        model.install("a.gsl", files.at("a.gsl"));
      }
      Areas copy = stockOf(h);
      copy[stockName(1)] = vt::patternBytes(75, 401);
      copy[stockName(6)] = vt::patternBytes(2, 402);
      // Names the stock lacked: one that a.gsl and c.gsl go over later.
      copy["1e0000.gob"] = vt::patternBytes(40, 403);
      copy["1f0000.gob"] = vt::patternBytes(7, 404);
      vt::writeAddon(f.dir.file("backup.gsl"), copy);
      {
        varnel::Status status;
        std::unique_ptr<lg::Ledger> ledger;
        status = lg::Ledger::open(f.archive, lg::Access::Write, ledger);
        ASSERT_NE(ledger, nullptr) << varnel::describe(status);
        status = lg::restoreStock(*ledger, {stockName(1), stockName(6), "1e0000.gob", "1f0000.gob"},
                                  f.dir.file("backup.gsl"));
        ASSERT_TRUE(status.ok()) << varnel::describe(status);
      }
      Areas stock = stockOf(h);
      stock[stockName(1)] = copy[stockName(1)];
      stock[stockName(6)] = copy[stockName(6)];
      stock["1e0000.gob"] = copy["1e0000.gob"];
      stock["1f0000.gob"] = copy["1f0000.gob"];
      model = vt::StackModel(stock);
      if (underAddon) {
        model.install("a.gsl", files.at("a.gsl"));
        ASSERT_TRUE(f.run(false, "a.gsl"));
        model.uninstall("a.gsl");
      }
      const Bytes restored = vt::readFile(f.archive);
      checkStep(f.archive, model, restored);
      for (const std::string name : {"b.gsl", "a.gsl", "c.gsl"}) {
        ASSERT_TRUE(f.run(true, name));
        model.install(name, files.at(name));
        checkStep(f.archive, model, restored);
      }
      for (const std::string name : {"a.gsl", "c.gsl", "b.gsl"}) {
        ASSERT_TRUE(f.run(false, name));
        model.uninstall(name);
        checkStep(f.archive, model, restored);
      }
    }
  }
}

TEST(LedgerLayout, ALedgerWithoutALayoutRecordsOneOnItsFirstWrite) {
  const auto files = addons();
  const HandMade h = layouts()[3];  // odd padding and gap
  for (const bool installedAtUpgrade : {false, true}) {
    SCOPED_TRACE(installedAtUpgrade ? "upgraded with a.gsl installed" : "upgraded with none");
    Folder f(h);
    vt::StackModel model(stockOf(h));
    if (installedAtUpgrade) {
      ASSERT_TRUE(f.run(true, "a.gsl"));
      model.install("a.gsl", files.at("a.gsl"));
    } else {
      varnel::Status status;
      ASSERT_TRUE(vt::opensLedger(f.archive, lg::Access::Write, status))
          << varnel::describe(status);
    }
    // As the older program left it: no layout named, none in the folder.
    const std::string folder = lg::ledgerFolder(f.archive);
    const std::string manifest = vt::readText(folder + "/ledger.json");
    const std::string old =
        std::regex_replace(manifest, std::regex("\n *\"layout\": \\{[^}]*\\},"), "");
    ASSERT_NE(old, manifest);
    vt::writeText(folder + "/ledger.json", old);
    std::vector<std::string> layoutsThere;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind("layout-", 0) == 0)
        layoutsThere.push_back(e.path().string());
    ASSERT_EQ(layoutsThere.size(), 1u);
    std::filesystem::remove(layoutsThere[0]);
    {
      // Read as it is: nothing to say about a layout it does not keep.
      varnel::Status status;
      std::unique_ptr<lg::Ledger> ledger;
      status = lg::Ledger::open(f.archive, lg::Access::Read, ledger);
      ASSERT_NE(ledger, nullptr) << varnel::describe(status);
      EXPECT_EQ(vt::layoutDifference(*ledger, status), "");
    }
    // The stock file from now on: what uninstalling everything gives the
    // first time, and every time after.
    Bytes stock = f.stock;
    if (installedAtUpgrade) {
      ASSERT_TRUE(f.run(true, "b.gsl"));  // the first write records the layout
      model.install("b.gsl", files.at("b.gsl"));
      checkStep(f.archive, model, stock);
      for (const std::string name : {"a.gsl", "b.gsl"}) {
        ASSERT_TRUE(f.run(false, name));
        model.uninstall(name);
      }
      stock = vt::readFile(f.archive);
      EXPECT_EQ(vt::areasOf(stock), stockOf(h));
    }
    for (const std::string name : {"c.gsl", "a.gsl", "b.gsl"}) {
      ASSERT_TRUE(f.run(true, name));
      model.install(name, files.at(name));
      checkStep(f.archive, model, stock);
    }
    for (const std::string name : {"a.gsl", "c.gsl", "b.gsl"}) {
      ASSERT_TRUE(f.run(false, name));
      model.uninstall(name);
      checkStep(f.archive, model, stock);
    }
    EXPECT_EQ(vt::readFile(f.archive), stock);
  }
}

// An archive whose areas were moved about from outside holds every area the
// ledger expects, but not where it expects them: verify says so, and adopt
// takes the file as it stands as the stock file.
TEST(LedgerLayout, VerifyTellsWhenTheFileIsNotLaidOutAsTheLedgerHasIt) {
  const HandMade h = layouts()[1];  // insertion order
  Folder f(h);
  ASSERT_TRUE(f.run(true, "a.gsl"));
  // The same areas rewritten in name order, as a tool that rebuilds
  // archives would leave them.
  const Areas held = vt::areasOfFile(f.archive);
  vt::writeFile(f.archive, vt::stockArchive(held));
  ASSERT_EQ(vt::ledgerFault(f.archive), "");  // every area as the ledger has it
  {
    varnel::Status status;
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(f.archive, lg::Access::Read, ledger);
    ASSERT_NE(ledger, nullptr);
    const std::string said = vt::layoutDifference(*ledger, status);
    EXPECT_NE(said.find("do not lie as its ledger lays out these areas (from byte "),
              std::string::npos)
        << said;
  }
  {
    varnel::Status status;
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(f.archive, lg::Access::Write, ledger);
    ASSERT_NE(ledger, nullptr);
    status = lg::adopt(*ledger);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
    EXPECT_EQ(vt::layoutDifference(*ledger, status), "");
  }
  // From now on the stock areas lie in name order, as in the adopted file,
  // whatever comes and goes.
  ASSERT_TRUE(f.run(true, "c.gsl"));
  ASSERT_TRUE(f.run(false, "a.gsl"));
  ASSERT_TRUE(f.run(false, "c.gsl"));
  const Bytes first = vt::readFile(f.archive);
  EXPECT_EQ(vt::areasOf(first), stockOf(h));
  const vt::Parsed parsed = vt::parse(first);
  for (std::size_t i = 1; i < parsed.entries.size(); ++i)
    EXPECT_LE(parsed.entries[i - 1].dataOffset, parsed.entries[i].dataOffset) << i;
  ASSERT_TRUE(f.run(true, "b.gsl"));
  ASSERT_TRUE(f.run(false, "b.gsl"));
  EXPECT_EQ(vt::readFile(f.archive), first);
}

}  // namespace
