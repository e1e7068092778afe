// The install ledger: digests, the overlap example in every order, a
// random property test against a model of the stacks, adoption, changes
// made from outside, plans, and the access of the ledger's files.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sha256.h"
#include "support/test_support.h"
#include "varnel/ledger.h"
#include "varnel/varnel.h"

namespace {

namespace lg = varnel::ledger;
using vt::Bytes;
using Areas = std::map<std::string, Bytes>;

// ---------------------------------------------------------------- digest

TEST(Sha256, StandardVectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  int ways = 0;
  for (const bool instructions : {true, false}) {
    if (varnel::useSha256Instructions(instructions) != instructions) continue;
    ++ways;
    SCOPED_TRACE(instructions ? "with the processor's SHA instructions" : "portable");
    for (const auto& c : cases) {
      EXPECT_EQ(varnel::sha256Hex(c.input.data(), c.input.size()), c.digest) << c.input.size();
      // Fed in uneven pieces, the digest is the same.
      varnel::Sha256 h;
      for (std::size_t at = 0, step = 1; at < c.input.size(); at += step, step = step * 3 % 97 + 1)
        h.update(c.input.data() + at, std::min(step, c.input.size() - at));
      EXPECT_EQ(h.finishHex(), c.digest);
    }
  }
  varnel::useSha256Instructions(true);
  EXPECT_GE(ways, 1);
  std::printf("[ figures  ] SHA-256 vectors checked %d way(s)\n", ways);
}

// ----------------------------------------------------------------- helpers

Areas areasOfFile(const std::string& path) {
  return vt::areasOf(vt::readFile(path));
}

// An archive of these areas, in name order.
Bytes stockArchive(const Areas& areas) {
  std::vector<vt::Area> list;
  for (const auto& [name, data] : areas) list.push_back({name, data});
  return vt::buildArchive(list);
}

void writeAddon(const std::string& path, const Areas& areas) {
  vt::writeFile(path, stockArchive(areas));
}

struct Outcome {
  bool ok = false;
  std::string error;
  lg::Plan plan;
};

Outcome run(const std::string& archive, bool install, const std::vector<std::string>& addons) {
  Outcome out;
  lg::Error error;
  auto ledger = lg::Ledger::open(archive, lg::Access::Write, error);
  if (!ledger) {
    out.error = error.message;
    return out;
  }
  out.plan =
      install ? lg::planInstall(*ledger, addons, error) : lg::planUninstall(*ledger, addons, error);
  if (!error) lg::apply(*ledger, out.plan, error);
  out.ok = !error;
  out.error = error.message;
  return out;
}

Outcome install(const std::string& archive, const std::vector<std::string>& addons) {
  return run(archive, true, addons);
}
Outcome uninstall(const std::string& archive, const std::vector<std::string>& addons) {
  return run(archive, false, addons);
}

// The ledger as the library reads it: "" when the archive holds exactly the
// tops of the stacks and the store every layer below them.
std::string ledgerFault(const std::string& archive) {
  lg::Error error;
  auto ledger = lg::Ledger::open(archive, lg::Access::Read, error);
  if (!ledger) return "cannot open: " + error.message;
  auto differences = lg::verify(*ledger, error);
  if (error) return error.message;
  if (!differences.empty()) return "area " + differences.front().area + " differs";
  Areas store = areasOfFile(lg::ledgerFolder(archive) + "/store.gsl");
  for (const auto& [area, stack] : ledger->state().stacks)
    for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i)
      if (store.count(stack.layers[i].digest.substr(0, 19)) == 0)
        return "the store lacks a layer of " + area;
  return "";
}

// Turns the directory of an archive end for end (each entry keeps its
// offset), so that it is no longer in name order.
void reverseDirectory(Bytes& archive) {
  const std::size_t n = vt::u32At(archive, 12);
  for (std::size_t i = 0, j = n ? n - 1 : 0; i < j; ++i, --j)
    std::swap_ranges(archive.begin() + static_cast<std::ptrdiff_t>(24 + 32 * i),
                     archive.begin() + static_cast<std::ptrdiff_t>(24 + 32 * i + 32),
                     archive.begin() + static_cast<std::ptrdiff_t>(24 + 32 * j));
}

// A model of the stacks, kept by the test alone.
class Model {
 public:
  explicit Model(const Areas& stock) {
    for (const auto& [name, data] : stock) stacks_[name].push_back({"", data});
  }
  void install(const std::string& addon, const Areas& areas) {
    auto at = std::find(order_.begin(), order_.end(), addon);
    if (at == order_.end()) order_.push_back(addon);
    const long index = position(addon);
    for (auto& [name, stack] : stacks_)
      if (areas.count(name) == 0) drop(stack, addon);
    for (const auto& [name, data] : areas) {
      auto& stack = stacks_[name];
      auto own =
          std::find_if(stack.begin(), stack.end(), [&](auto& l) { return l.first == addon; });
      if (own != stack.end()) {
        own->second = data;
        continue;
      }
      auto it = std::find_if(stack.begin(), stack.end(),
                             [&](auto& l) { return position(l.first) > index; });
      stack.insert(it, {addon, data});
    }
    prune();
  }
  void uninstall(const std::string& addon) {
    for (auto& [name, stack] : stacks_) drop(stack, addon);
    order_.erase(std::remove(order_.begin(), order_.end(), addon), order_.end());
    prune();
  }
  Areas tops() const {
    Areas out;
    for (const auto& [name, stack] : stacks_) out[name] = stack.back().second;
    return out;
  }
  const std::vector<std::string>& order() const { return order_; }

 private:
  long position(const std::string& owner) const {
    if (owner.empty()) return -1;
    return std::find(order_.begin(), order_.end(), owner) - order_.begin();
  }
  static void drop(std::vector<std::pair<std::string, Bytes>>& stack, const std::string& owner) {
    stack.erase(
        std::remove_if(stack.begin(), stack.end(), [&](auto& l) { return l.first == owner; }),
        stack.end());
  }
  void prune() {
    for (auto it = stacks_.begin(); it != stacks_.end();)
      it = it->second.empty() ? stacks_.erase(it) : std::next(it);
  }
  std::map<std::string, std::vector<std::pair<std::string, Bytes>>> stacks_;
  std::vector<std::string> order_;
};

// The example of the overlap: thirty stock areas; A and B both hold
// 196638.gob, which is a stock area too; C holds areas of its own.
struct Overlap {
  Areas stock, a, b, c;
  Overlap() {
    for (unsigned i = 0; i < 29; ++i)
      stock[vt::areaName(0x196600 + i)] = vt::patternBytes(40 + i, i);
    stock["196638.gob"] = vt::patternBytes(300, 77);
    a = {{"196638.gob", vt::patternBytes(120, 101)}, {"1a0000.gob", vt::patternBytes(64, 102)}};
    b = {{"196638.gob", vt::patternBytes(90, 201)},
         {"196601.gob", vt::patternBytes(33, 202)},
         {"1b0000.gob", vt::patternBytes(17, 203)}};
    c = {{"1c0000.gob", vt::patternBytes(55, 301)}, {"1c0001.gob", vt::patternBytes(7, 302)}};
  }
};

// The overlap example in a folder: cfs2.gsl holding the stock areas, and
// a.gsl and b.gsl beside it; the archive's path.
std::string writeOverlap(const vt::TempDir& dir, const Overlap& o) {
  const std::string archive = dir.file("cfs2.gsl");
  vt::writeFile(archive, stockArchive(o.stock));
  writeAddon(dir.file("a.gsl"), o.a);
  writeAddon(dir.file("b.gsl"), o.b);
  return archive;
}

// ------------------------------------------------------------------ tests

TEST(Ledger, ThreeOverlappingAddonsUninstalledInEveryOrder) {
  const Overlap o;
  std::vector<std::string> order = {"a.gsl", "b.gsl", "c.gsl"};
  const std::map<std::string, const Areas*> files = {
      {"a.gsl", &o.a}, {"b.gsl", &o.b}, {"c.gsl", &o.c}};
  int orders = 0;
  do {
    SCOPED_TRACE(order[0] + " " + order[1] + " " + order[2]);
    vt::TempDir dir;
    const std::string archive = dir.file("cfs2.gsl");
    vt::writeFile(archive, stockArchive(o.stock));
    for (const auto& [name, areas] : files) writeAddon(dir.file(name), *areas);
    Model model(o.stock);
    for (const std::string name : {"a.gsl", "b.gsl", "c.gsl"}) {
      ASSERT_TRUE(install(archive, {dir.file(name)}).ok);
      model.install(name, *files.at(name));
      ASSERT_EQ(areasOfFile(archive), model.tops());
      ASSERT_EQ(ledgerFault(archive), "");
    }
    EXPECT_EQ(areasOfFile(archive).at("196638.gob"), o.b.at("196638.gob"));
    for (const std::string& name : order) {
      Outcome r = uninstall(archive, {dir.file(name)});
      ASSERT_TRUE(r.ok) << r.error;
      model.uninstall(name);
      ASSERT_EQ(areasOfFile(archive), model.tops());
      ASSERT_EQ(ledgerFault(archive), "");
      EXPECT_EQ(vt::invariantFault(vt::readFile(archive)), "");
    }
    EXPECT_EQ(areasOfFile(archive), o.stock);
    EXPECT_EQ(vt::parse(vt::readFile(archive)).entries.size(), 30u);
    ++orders;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(orders, 6);
}

TEST(Ledger, TheStepsOfTheOverlapPlan) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  Outcome r = install(archive, {dir.file("b.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(lg::describe(r.plan), "Install into " + archive +
                                      ":\n"
                                      "  b.gsl\n"
                                      "    196601.gob  replaces stock\n"
                                      "    196638.gob  replaces add-on a.gsl\n"
                                      "    1b0000.gob  added\n");
  r = uninstall(archive, {"a.gsl"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(lg::describe(r.plan), "Uninstall from " + archive +
                                      ":\n"
                                      "  a.gsl\n"
                                      "    196638.gob  dropped from under add-on b.gsl\n"
                                      "    1a0000.gob  removed\n");
  r = uninstall(archive, {"B.GSL", "never.gsl"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(lg::describe(r.plan), "Uninstall from " + archive +
                                      ":\n"
                                      "  b.gsl\n"
                                      "    196601.gob  restored to stock\n"
                                      "    196638.gob  restored to stock\n"
                                      "    1b0000.gob  removed\n"
                                      "  never.gsl: not installed\n");
  EXPECT_EQ(areasOfFile(archive), o.stock);
}

// Random installs, uninstalls and reinstalls of changed files of five
// add-ons whose names overlap each other's and the stock archive's.
TEST(Ledger, RandomSequencesKeepTheArchiveAtTheTopsOfTheStacks) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int steps = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    vt::TempDir dir;
    const std::string archive = dir.file("cfs2.gsl");
    Areas stock;
    const unsigned stockCount = 5 + rng() % 20;
    for (unsigned i = 0; i < stockCount; ++i)
      stock[vt::areaName(rng() % 40)] = vt::patternBytes(1 + rng() % 200, rng());
    // Every other round the stock archive is laid out as other tools may
    // leave one: an empty area, the bytes in no particular order and the
    // directory out of name order.
    const bool foreignLayout = round % 2 == 1;
    if (foreignLayout) stock[vt::areaName(rng() % 40)] = {};
    std::vector<vt::Area> layout;
    for (const auto& [name, data] : stock) layout.push_back({name, data});
    if (foreignLayout) std::shuffle(layout.begin(), layout.end(), rng);
    Bytes stockBytes = vt::buildArchive(layout);
    if (foreignLayout) reverseDirectory(stockBytes);
    vt::writeFile(archive, stockBytes);
    Model model(stock);
    // An add-on draws its names from the same 40, so they overlap.
    auto makeAddon = [&] {
      Areas areas;
      const unsigned n = 1 + rng() % 8;
      for (unsigned i = 0; i < n; ++i) {
        // Sometimes the very bytes of another layer: equal digests share
        // the store; sometimes an empty area.
        const unsigned kind = rng() % 10;
        areas[vt::areaName(rng() % 40)] = kind < 2   ? vt::patternBytes(50, 9)
                                          : kind < 3 ? Bytes{}
                                                     : vt::patternBytes(1 + rng() % 300, rng());
      }
      return areas;
    };
    std::map<std::string, Areas> files;
    for (int i = 0; i < 5; ++i) files["addon" + std::to_string(i) + ".gsl"] = makeAddon();
    for (const auto& [name, areas] : files) writeAddon(dir.file(name), areas);

    for (int step = 0; step < 25; ++step, ++steps) {
      const std::string name = "addon" + std::to_string(rng() % 5) + ".gsl";
      const bool installed =
          std::find(model.order().begin(), model.order().end(), name) != model.order().end();
      const unsigned what = rng() % 3;
      SCOPED_TRACE("step " + std::to_string(step) + ": " + std::to_string(what) + " " + name);
      if (what == 0 && installed) {
        ASSERT_TRUE(uninstall(archive, {name}).ok);
        model.uninstall(name);
      } else {
        if (what == 2) {  // the file changed
          files[name] = makeAddon();
          writeAddon(dir.file(name), files[name]);
        }
        Outcome r = install(archive, {dir.file(name)});
        ASSERT_TRUE(r.ok) << r.error;
        model.install(name, files[name]);
      }
      ASSERT_EQ(areasOfFile(archive), model.tops());
      ASSERT_EQ(ledgerFault(archive), "");
      ASSERT_EQ(vt::invariantFault(vt::readFile(archive)), "");
    }
    // Uninstalling everything, in a random order, gives back the stock areas.
    std::vector<std::string> left = model.order();
    std::shuffle(left.begin(), left.end(), rng);
    for (const std::string& name : left) ASSERT_TRUE(uninstall(archive, {name}).ok);
    EXPECT_EQ(areasOfFile(archive), stock);
    EXPECT_EQ(vt::parse(vt::readFile(archive)).entries.size(), stock.size());
    // The store keeps nothing that no layer needs.
    EXPECT_EQ(areasOfFile(lg::ledgerFolder(archive) + "/store.gsl").size(), 0u);
  }
  std::printf("[ figures  ] property test: %d random steps over 6 stock archives\n", steps);
}

TEST(Ledger, SeveralAddonsInOneRequestWriteTheArchiveOnce) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  Outcome r = install(archive, {dir.file("a.gsl"), dir.file("b.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  Model model(o.stock);
  model.install("a.gsl", o.a);
  model.install("b.gsl", o.b);
  EXPECT_EQ(areasOfFile(archive), model.tops());
  EXPECT_EQ(ledgerFault(archive), "");
  // a.gsl's area went straight into the store under b.gsl's.
  ASSERT_EQ(r.plan.count(lg::StepKind::HiddenUnder), 1u);
  ASSERT_TRUE(uninstall(archive, {"b.gsl"}).ok);
  EXPECT_EQ(areasOfFile(archive).at("196638.gob"), o.a.at("196638.gob"));
  ASSERT_TRUE(uninstall(archive, {"a.gsl"}).ok);
  EXPECT_EQ(areasOfFile(archive), o.stock);
}

TEST(Ledger, AdoptionRecordsAddonsPresentByteForByteAndRewritesNothing) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = dir.file("cfs2.gsl");
  // Today's way of installing: a.gsl and c.gsl merged into the archive; b.gsl
  // lies in the folder but was never merged; a copy of the archive too.
  vt::writeFile(archive, stockArchive(o.stock));
  writeAddon(dir.file("a.gsl"), o.a);
  writeAddon(dir.file("b.gsl"), o.b);
  writeAddon(dir.file("c.gsl"), o.c);
  ASSERT_GT(GSL_Merge(dir.file("c.gsl").c_str(), archive.c_str()), 0);
  ASSERT_GT(GSL_Merge(dir.file("a.gsl").c_str(), archive.c_str()), 0);
  const Bytes merged = vt::readFile(archive);
  vt::writeFile(dir.file("cfs2_backup.gsl"), merged);

  lg::Error error;
  {
    auto ledger = lg::Ledger::open(archive, lg::Access::Read, error);
    ASSERT_TRUE(ledger) << error.message;
    EXPECT_EQ(ledger->opened(), lg::Opened::Created);
    EXPECT_FALSE(lg::Ledger::exists(archive));  // reading writes nothing
  }
  auto ledger = lg::Ledger::open(archive, lg::Access::Write, error);
  ASSERT_TRUE(ledger) << error.message;
  EXPECT_TRUE(lg::Ledger::exists(archive));
  EXPECT_EQ(vt::readFile(archive), merged);
  const auto& addons = ledger->state().addons;
  ASSERT_EQ(addons.size(), 2u);
  EXPECT_EQ(addons[0].name, "a.gsl");
  EXPECT_EQ(addons[1].name, "c.gsl");
  EXPECT_TRUE(addons[0].adopted);
  auto report = lg::status(*ledger);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].owned, 2u);
  EXPECT_EQ(report[0].stockUnknown, 2u);
  EXPECT_EQ(report[0].file, lg::AddonStatus::File::Matches);
  EXPECT_TRUE(lg::verify(*ledger, error).empty());

  // Uninstalling an adopted add-on takes out its areas: what they replaced
  // is unknown.
  lg::Plan plan = lg::planUninstall(*ledger, {"a.gsl"}, error);
  ASSERT_FALSE(error);
  EXPECT_EQ(plan.count(lg::StepKind::RemovedUnknown), 2u);
  ASSERT_TRUE(lg::apply(*ledger, plan, error)) << error.message;
  EXPECT_EQ(areasOfFile(archive).count("196638.gob"), 0u);
  EXPECT_EQ(areasOfFile(archive).count("1c0000.gob"), 1u);
  // The backup copy was never taken for an add-on.
  plan = lg::planUninstall(*ledger, {"cfs2_backup.gsl"}, error);
  EXPECT_EQ(plan.notInstalled, std::vector<std::string>{"cfs2_backup.gsl"});
  EXPECT_FALSE(plan.changesArchive());
}

TEST(Ledger, AnAddonThatIsNotInstalledChangesNothing) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = dir.file("cfs2.gsl");
  const Bytes stock = stockArchive(o.stock);
  vt::writeFile(archive, stock);
  // It shares names with the stock areas, but its bytes are its own.
  writeAddon(dir.file("b.gsl"), o.b);
  Outcome r = uninstall(archive, {dir.file("b.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.notInstalled, std::vector<std::string>{"b.gsl"});
  EXPECT_TRUE(r.plan.steps.empty());
  EXPECT_EQ(vt::readFile(archive), stock);
}

TEST(Ledger, TheArchiveItselfIsNoAddon) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = dir.file("cfs2.gsl");
  const Bytes stock = stockArchive(o.stock);
  vt::writeFile(archive, stock);
  std::vector<std::string> names;
#if defined(_WIN32)
  names.push_back("CFS2.GSL");  // the same file where letter case is ignored
#else
  ASSERT_EQ(::symlink("cfs2.gsl", dir.file("link.gsl").c_str()), 0);
  ASSERT_EQ(::link(archive.c_str(), dir.file("hard.gsl").c_str()), 0);
  names.push_back("link.gsl");
  names.push_back("hard.gsl");
#endif
  for (const std::string& name : names) {
    Outcome r = install(archive, {dir.file(name)});
    EXPECT_FALSE(r.ok) << name;
    EXPECT_NE(r.error.find("is the archive itself"), std::string::npos) << r.error;
  }
  EXPECT_EQ(vt::readFile(archive), stock);
  lg::Error error;
  auto ledger = lg::Ledger::open(archive, lg::Access::Read, error);
  ASSERT_TRUE(ledger);
  EXPECT_TRUE(ledger->state().addons.empty());
}

#if !defined(_WIN32)
// What is no add-on is refused, and quickly: a pipe, a folder, the ledger's
// own store. A file of another folder named like the default archive is an
// add-on as any other, and a backslash is part of a file name here.
TEST(Ledger, WhatIsNoAddonIsRefusedAndNamesAreKeptAsOnDisk) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  ASSERT_EQ(::mkfifo(dir.file("pipe.gsl").c_str(), 0644), 0);
  std::filesystem::create_directory(dir.file("folder.gsl"));
  const struct {
    std::string path;
    const char* says;
  } refused[] = {
      {dir.file("pipe.gsl"), "is not a regular file"},
      {dir.file("folder.gsl"), "is not a regular file"},
      {lg::ledgerFolder(archive) + "/store.gsl", "is a file of the ledger"},
  };
  const Bytes before = vt::readFile(archive);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    Outcome r = install(archive, {c.path});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("'" + c.path + "' " + c.says), std::string::npos) << r.error;
    EXPECT_EQ(vt::readFile(archive), before);
  }
  std::filesystem::create_directory(dir.file("other"));
  writeAddon(dir.file("other/CFS2.GSL"), o.c);
  writeAddon(dir.file("x\\b.gsl"), o.b);
  Outcome r = install(archive, {dir.file("other/CFS2.GSL"), dir.file("x\\b.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.addons, (std::vector<std::string>{"CFS2.GSL", "x\\b.gsl"}));
  ASSERT_TRUE(uninstall(archive, {"x\\b.gsl", "CFS2.GSL", "a.gsl"}).ok);
  EXPECT_EQ(areasOfFile(archive), o.stock);
}
#endif

TEST(Ledger, ReinstallingAChangedFileKeepsItsPlaceInTheOrder) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl"), dir.file("b.gsl")}).ok);
  Areas a2 = {{"196638.gob", vt::patternBytes(99, 555)}, {"1a0001.gob", vt::patternBytes(5, 556)}};
  writeAddon(dir.file("a.gsl"), a2);
  Outcome r = install(archive, {dir.file("a.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.reinstalled, std::vector<std::string>{"a.gsl"});
  EXPECT_EQ(r.plan.count(lg::StepKind::HiddenUnder), 1u);  // still under b.gsl
  lg::Error error;
  {
    auto ledger = lg::Ledger::open(archive, lg::Access::Read, error);
    ASSERT_EQ(ledger->state().addons.size(), 2u);
    EXPECT_EQ(ledger->state().addons[0].name, "a.gsl");
  }
  Model model(o.stock);
  model.install("a.gsl", o.a);
  model.install("b.gsl", o.b);
  model.install("a.gsl", a2);
  EXPECT_EQ(areasOfFile(archive), model.tops());
  ASSERT_TRUE(uninstall(archive, {"b.gsl"}).ok);
  EXPECT_EQ(areasOfFile(archive).at("196638.gob"), a2.at("196638.gob"));
  ASSERT_TRUE(uninstall(archive, {"a.gsl"}).ok);
  EXPECT_EQ(areasOfFile(archive), o.stock);
}

TEST(Ledger, AreasChangedFromOutsideAreLeftAloneVerifiedAndAdopted) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  // Another tool replaces a.gsl's 196638.gob and removes a stock area.
  const std::string gob = dir.file("x.gob");
  vt::writeFile(gob, vt::buildGob("196638.gob", vt::patternBytes(10, 999)));
  ASSERT_EQ(GSL_RemGob("196638.gob", archive.c_str()), 1);
  ASSERT_EQ(GSL_AddGob(gob.c_str(), archive.c_str()), 1);
  ASSERT_EQ(GSL_RemGob("196601.gob", archive.c_str()), 1);

  lg::Error error;
  {
    auto ledger = lg::Ledger::open(archive, lg::Access::Read, error);
    auto differences = lg::verify(*ledger, error);
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[0].area, "196601.gob");
    EXPECT_EQ(differences[0].found, "");
    EXPECT_EQ(differences[1].area, "196638.gob");
    EXPECT_EQ(differences[1].owner, "a.gsl");
  }
  // Installing b.gsl leaves both alone and names them.
  Outcome r = install(archive, {dir.file("b.gsl")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.plan.count(lg::StepKind::LeftAlone), 2u);
  EXPECT_EQ(areasOfFile(archive).at("196638.gob"), vt::patternBytes(10, 999));
  EXPECT_EQ(areasOfFile(archive).count("196601.gob"), 0u);
  EXPECT_EQ(areasOfFile(archive).at("1b0000.gob"), o.b.at("1b0000.gob"));

  // Adopting takes the archive as it stands.
  {
    auto ledger = lg::Ledger::open(archive, lg::Access::Write, error);
    ASSERT_TRUE(lg::adopt(*ledger, error)) << error.message;
    EXPECT_TRUE(lg::verify(*ledger, error).empty());
  }
  ASSERT_TRUE(uninstall(archive, {"a.gsl"}).ok);
  ASSERT_TRUE(uninstall(archive, {"b.gsl"}).ok);
  Areas expected = o.stock;
  expected["196638.gob"] = vt::patternBytes(10, 999);
  expected.erase("196601.gob");
  EXPECT_EQ(areasOfFile(archive), expected);
}

// An area changed from outside is left alone and named by every plan that
// touches it, also where the top add-on stays the same: an uninstall of an
// add-on hidden under another, of one whose bytes equal the top's, and a
// reinstall of the same file. The plan's areas left alone are the areas
// verify names, and the outside change survives.
TEST(Ledger, AnOutsideChangeIsLeftAloneWhereverThePlanTouchesIt) {
  const std::string tile = "1e2636.gob";
  const Bytes stockBytes = vt::patternBytes(80, 1), aBytes = vt::patternBytes(60, 2),
              bBytes = vt::patternBytes(70, 3), edited = vt::patternBytes(33, 4);
  struct Case {
    const char* what;
    Bytes a, b;         // the add-ons' bytes at the tile; b empty: no b.gsl
    bool putBackStock;  // an old copy of the archive put back, else an edit
    bool installing;    // reinstall a.gsl, else uninstall it
  };
  const Case cases[] = {
      {"an old copy put back, a.gsl hidden under b.gsl", aBytes, bBytes, true, false},
      {"an edit, a.gsl and b.gsl alike", aBytes, aBytes, false, false},
      {"an edit, a.gsl reinstalled as it was", aBytes, {}, false, true},
      {"an old copy put back, a.gsl reinstalled under b.gsl", aBytes, bBytes, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vt::TempDir dir;
    const std::string archive = dir.file("cfs2.gsl");
    const Areas stock = {{tile, stockBytes}, {"1e2637.gob", vt::patternBytes(20, 5)}};
    vt::writeFile(archive, stockArchive(stock));
    const Bytes old = vt::readFile(archive);
    writeAddon(dir.file("a.gsl"), {{tile, c.a}, {"1a0000.gob", vt::patternBytes(9, 6)}});
    ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
    if (!c.b.empty()) {
      writeAddon(dir.file("b.gsl"), {{tile, c.b}});
      ASSERT_TRUE(install(archive, {dir.file("b.gsl")}).ok);
    }
    if (c.putBackStock) {
      vt::writeFile(archive, old);
    } else {
      const std::string gob = dir.file("edit.gob");
      vt::writeFile(gob, vt::buildGob(tile, edited));
      ASSERT_EQ(GSL_RemGob(tile.c_str(), archive.c_str()), 1);
      ASSERT_EQ(GSL_AddGob(gob.c_str(), archive.c_str()), 1);
    }
    const Bytes outside =
        areasOfFile(archive).count(tile) ? areasOfFile(archive).at(tile) : Bytes{};
    std::vector<std::string> differing;
    {
      lg::Error error;
      auto ledger = lg::Ledger::open(archive, lg::Access::Read, error);
      for (const auto& d : lg::verify(*ledger, error)) differing.push_back(d.area);
    }
    Outcome r =
        c.installing ? install(archive, {dir.file("a.gsl")}) : uninstall(archive, {"a.gsl"});
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<std::string> leftAlone;
    for (const lg::Step& step : r.plan.steps)
      if (step.kind == lg::StepKind::LeftAlone) leftAlone.push_back(step.area);
    EXPECT_EQ(leftAlone, differing);
    EXPECT_NE(std::find(leftAlone.begin(), leftAlone.end(), tile), leftAlone.end());
    EXPECT_NE(lg::describe(r.plan).find(tile + "  left alone"), std::string::npos)
        << lg::describe(r.plan);
    EXPECT_EQ(areasOfFile(archive).at(tile), outside);
  }
}

// A store that lacks a layer it should keep: the plan that needs it fails
// with the way on, verify names the area, and adopt takes the archive's
// content there, after which the uninstall goes through.
TEST(Ledger, AStoreThatLacksALayerIsNamedByVerifyAndAdopted) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
  const std::string store = lg::ledgerFolder(archive) + "/store.gsl";
  const std::string kept = areasOfFile(store).begin()->first;  // the stock 196638.gob
  ASSERT_EQ(GSL_RemGob(kept.c_str(), store.c_str()), 1);
  Outcome r = uninstall(archive, {"a.gsl"});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("store lacks the content of area '196638.gob' (stock)"), std::string::npos)
      << r.error;
  EXPECT_NE(r.error.find("'gsltool adopt'"), std::string::npos) << r.error;
  lg::Error error;
  {
    auto ledger = lg::Ledger::open(archive, lg::Access::Write, error);
    const auto differences = lg::verify(*ledger, error);
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences[0].area, "196638.gob");
    EXPECT_EQ(differences[0].storeLacks.substr(0, 19), kept.substr(0, 19));
    ASSERT_TRUE(lg::adopt(*ledger, error)) << error.message;
    EXPECT_TRUE(lg::verify(*ledger, error).empty());
  }
  ASSERT_TRUE(uninstall(archive, {"a.gsl"}).ok);
  Areas expected = o.stock;
  expected["196638.gob"] = o.a.at("196638.gob");  // taken as it stood
  EXPECT_EQ(areasOfFile(archive), expected);
}

TEST(Ledger, APlanIsAppliedOnlyOnTheLedgerItWasMadeOn) {
  const Overlap o;
  vt::TempDir dir;
  const std::string archive = writeOverlap(dir, o);
  const Bytes stock = vt::readFile(archive);
  lg::Error error;
  auto ledger = lg::Ledger::open(archive, lg::Access::Write, error);
  lg::Plan first = lg::planInstall(*ledger, {dir.file("a.gsl")}, error);
  lg::Plan second = lg::planInstall(*ledger, {dir.file("b.gsl")}, error);
  ASSERT_FALSE(error);
  // The dry run changed nothing.
  EXPECT_EQ(vt::readFile(archive), stock);
  ASSERT_TRUE(lg::apply(*ledger, first, error));
  EXPECT_FALSE(lg::apply(*ledger, second, error));
  EXPECT_NE(error.message.find("not made on this ledger"), std::string::npos);
  error = {};
  EXPECT_FALSE(lg::apply(*ledger, first, error));  // once only
  // Nor on a ledger opened for reading.
  ledger.reset();
  auto reading = lg::Ledger::open(archive, lg::Access::Read, error);
  lg::Plan third = lg::planInstall(*reading, {dir.file("b.gsl")}, error);
  EXPECT_FALSE(lg::apply(*reading, third, error));
  reading.reset();
  // A file that changes between the plan and its application: nothing is done.
  error = {};
  ledger = lg::Ledger::open(archive, lg::Access::Write, error);
  lg::Plan fourth = lg::planInstall(*ledger, {dir.file("b.gsl")}, error);
  ASSERT_FALSE(error);
  const Bytes installedA = vt::readFile(archive);
  Areas b2 = o.b;
  b2["1b0000.gob"] = vt::patternBytes(17, 999);
  writeAddon(dir.file("b.gsl"), b2);
  EXPECT_FALSE(lg::apply(*ledger, fourth, error));
  EXPECT_NE(error.message.find("changed since the plan was made"), std::string::npos)
      << error.message;
  EXPECT_EQ(vt::readFile(archive), installedA);
  EXPECT_EQ(ledgerFault(archive), "");
}

// The names in a ledger folder with their bytes.
std::map<std::string, Bytes> folderFiles(const std::string& folder) {
  std::map<std::string, Bytes> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out[e.path().filename().string()] = vt::readFile(e.path().string());
  return out;
}

// A ledger whose files cannot be read is never made again over them: every
// write is refused with the ways on and nothing in the folder changes;
// repair sets the files aside, keeps them, and rebuilds the stock content
// under the add-ons from the old store, so that uninstalling them still
// gives back the stock areas.
TEST(Ledger, ADamagedLedgerIsNeverMadeAgainOverItsStore) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> damage;
    bool readable;   // a reader still sees the ledger as recorded
    bool stockBack;  // repair finds the old stock table and store
  };
  const auto stockTable = [](const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind("stock-", 0) == 0) return e.path().string();
    return std::string();
  };
  const std::vector<Case> cases = {
      {"ledger.json removed",
       [](const std::string& f) { std::remove((f + "/ledger.json").c_str()); }, false, true},
      {"ledger.json cut short",
       [](const std::string& f) {
         std::string text = vt::readText(f + "/ledger.json");
         vt::writeText(f + "/ledger.json", text.substr(0, text.size() / 2));
       },
       false, true},
      {"the stock table removed", [&](const std::string& f) { std::remove(stockTable(f).c_str()); },
       false, false},
      {"the store overwritten", [](const std::string& f) { vt::writeText(f + "/store.gsl", "x"); },
       false, false},
      {"a journal that cannot be read",
       [](const std::string& f) { vt::writeText(f + "/journal.json", "{\"format\": "); }, true,
       true},
  };
  const Overlap o;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vt::TempDir dir;
    const std::string archive = writeOverlap(dir, o);
    writeAddon(dir.file("c.gsl"), o.c);
    // b over a over stock at 196638.gob: the store keeps the stock and
    // a.gsl's content there.
    for (const char* name : {"a.gsl", "b.gsl", "c.gsl"})
      ASSERT_TRUE(install(archive, {dir.file(name)}).ok) << name;
    const std::string folder = lg::ledgerFolder(archive);
    c.damage(folder);
    const auto files = folderFiles(folder);
    const Bytes before = vt::readFile(archive);

    for (const bool installing : {false, true}) {
      Outcome r =
          installing ? install(archive, {dir.file("c.gsl")}) : uninstall(archive, {"c.gsl"});
      EXPECT_FALSE(r.ok);
      for (const char* says : {"cannot be read", "'gsltool adopt'", "'gsltool repair'", "kept"})
        EXPECT_NE(r.error.find(says), std::string::npos) << r.error;
    }
    lg::Error error;
    EXPECT_EQ(lg::Ledger::open(archive, lg::Access::Read, error) != nullptr, c.readable)
        << error.message;
    EXPECT_EQ(folderFiles(folder), files);
    EXPECT_EQ(vt::readFile(archive), before);

    lg::RepairReport report;
    error = {};
    ASSERT_TRUE(lg::repair(archive, report, error)) << error.message;
    // Every file of the damaged ledger is kept under its new name.
    std::map<std::string, Bytes> kept;
    for (const std::string& name : report.setAside) {
      ASSERT_EQ(name.rfind("damaged-", 0), 0u) << name;
      kept[name.substr(name.find('-', 8) + 1)] = vt::readFile(folder + "/" + name);
    }
    EXPECT_EQ(kept, files);
    // b.gsl and c.gsl are wholly in the archive; a.gsl only in part.
    EXPECT_EQ(report.addons, (std::vector<std::string>{"b.gsl", "c.gsl"}));
    const bool partA =
        std::any_of(report.notRebuilt.begin(), report.notRebuilt.end(),
                    [](const std::string& s) { return s.rfind("a.gsl: 1 of 2", 0) == 0; });
    EXPECT_TRUE(partA);
    EXPECT_EQ(ledgerFault(archive), "");
    ASSERT_TRUE(uninstall(archive, {"b.gsl", "c.gsl"}).ok);
    Areas expected = o.stock;
    expected["1a0000.gob"] = o.a.at("1a0000.gob");  // a.gsl's, taken as it stands
    if (c.stockBack) {
      EXPECT_EQ(areasOfFile(archive), expected);
    } else {
      // Without the stock table or the store, what b.gsl replaced is
      // unknown: its areas leave the archive, and the report says so.
      EXPECT_EQ(areasOfFile(archive).count("196638.gob"), 0u);
      EXPECT_FALSE(report.notRebuilt.empty());
    }
  }
}

#if !defined(_WIN32)
TEST(Ledger, ItsFilesTakeTheAccessOfTheArchive) {
  const Overlap o;
  for (unsigned mode : {0600u, 0640u, 0664u}) {
    SCOPED_TRACE(mode);
    vt::TempDir dir;
    const std::string archive = dir.file("cfs2.gsl");
    vt::writeFile(archive, stockArchive(o.stock));
    ASSERT_EQ(::chmod(archive.c_str(), mode), 0);
    writeAddon(dir.file("a.gsl"), o.a);
    ASSERT_TRUE(install(archive, {dir.file("a.gsl")}).ok);
    const std::string folder = lg::ledgerFolder(archive);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode | ((mode & 0444) >> 2));
    for (const char* name : {"ledger.json", "store.gsl"}) {
      ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 0777, mode) << name;
    }
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    // Only the two files; no journal or new file is left.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string().rfind("stock-", 0) == 0
                          ? "stock table"
                          : e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ledger.json", "stock table", "store.gsl"}));
  }
}
#endif

}  // namespace
