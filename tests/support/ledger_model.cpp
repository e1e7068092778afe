// ledger_model.cpp - the shared helpers of the ledger tests.
#include "support/ledger_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace vt {

Areas areasOfFile(const std::string& path) {
  return areasOf(readFile(path));
}

// An archive of these areas, in name order.
Bytes stockArchive(const Areas& areas) {
  std::vector<Area> list;
  for (const auto& [name, data] : areas) list.push_back({name, data});
  return buildArchive(list);
}

void writeAddon(const std::string& path, const Areas& areas) {
  writeFile(path, stockArchive(areas));
}

LedgerOutcome ledgerRun(const std::string& archive, bool install,
                        const std::vector<std::string>& addons) {
  LedgerOutcome out;
  varnel::Status status;
  std::unique_ptr<varnel::ledger::Ledger> ledger;
  status = varnel::ledger::Ledger::open(archive, varnel::ledger::Access::Write, ledger);
  if (!ledger) {
    out.error = varnel::describe(status);
    return out;
  }
  status = install ? varnel::ledger::planInstall(*ledger, addons, out.plan)
                   : varnel::ledger::planUninstall(*ledger, addons, out.plan);
  if (status) status = varnel::ledger::apply(*ledger, out.plan);
  out.ok = status.ok();
  if (!status) out.error = varnel::describe(status);
  return out;
}

bool opensLedger(const std::string& archive, varnel::ledger::Access access,
                 varnel::Status& status) {
  std::unique_ptr<varnel::ledger::Ledger> ledger;
  status = varnel::ledger::Ledger::open(archive, access, ledger);
  return ledger != nullptr;
}

std::vector<varnel::ledger::Difference> differences(varnel::ledger::Ledger& ledger,
                                                    varnel::Status& status) {
  std::vector<varnel::ledger::Difference> found;
  status = varnel::ledger::verify(ledger, found);
  return found;
}

std::string layoutDifference(varnel::ledger::Ledger& ledger, varnel::Status& status) {
  std::string difference;
  status = varnel::ledger::layoutDifference(ledger, difference);
  return difference;
}

// The ledger as the library reads it: "" when the archive holds exactly the
// tops of the stacks and the store every layer below them.
std::string ledgerFault(const std::string& archive) {
  varnel::Status status;
  std::unique_ptr<varnel::ledger::Ledger> ledger;
  status = varnel::ledger::Ledger::open(archive, varnel::ledger::Access::Read, ledger);
  if (!ledger) return "cannot open: " + varnel::describe(status);
  auto differences = vt::differences(*ledger, status);
  if (!status) return varnel::describe(status);
  if (!differences.empty()) return "area " + differences.front().area + " differs";
  Areas store = areasOfFile(varnel::ledger::ledgerFolder(archive) + "/store.gsl");
  for (const auto& [area, stack] : ledger->state().stacks)
    for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i)
      if (store.count(stack.layers[i].digest.hex().substr(0, 19)) == 0)
        return "the store lacks a layer of " + area;
  return "";
}

// Turns the directory of an archive end for end (each entry keeps its
// offset), so that it is no longer in name order.
void reverseDirectory(Bytes& archive) {
  const std::size_t n = u32At(archive, 12);
  for (std::size_t i = 0, j = n ? n - 1 : 0; i < j; ++i, --j)
    std::swap_ranges(archive.begin() + static_cast<std::ptrdiff_t>(24 + 32 * i),
                     archive.begin() + static_cast<std::ptrdiff_t>(24 + 32 * i + 32),
                     archive.begin() + static_cast<std::ptrdiff_t>(24 + 32 * j));
}

StackModel::StackModel(const Areas& stock) {
  for (const auto& [name, data] : stock) stacks_[name].push_back({"", data});
}

namespace {

void drop(std::vector<std::pair<std::string, Bytes>>& stack, const std::string& owner) {
  stack.erase(std::remove_if(stack.begin(), stack.end(), [&](auto& l) { return l.first == owner; }),
              stack.end());
}

}  // namespace

void StackModel::install(const std::string& addon, const Areas& areas) {
  auto at = std::find(order_.begin(), order_.end(), addon);
  if (at == order_.end()) order_.push_back(addon);
  const long index = position(addon);
  for (auto& [name, stack] : stacks_)
    if (areas.count(name) == 0) drop(stack, addon);
  for (const auto& [name, data] : areas) {
    auto& stack = stacks_[name];
    auto own = std::find_if(stack.begin(), stack.end(), [&](auto& l) { return l.first == addon; });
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

void StackModel::uninstall(const std::string& addon) {
  for (auto& [name, stack] : stacks_) drop(stack, addon);
  order_.erase(std::remove(order_.begin(), order_.end(), addon), order_.end());
  prune();
}

Areas StackModel::tops() const {
  Areas out;
  for (const auto& [name, stack] : stacks_) out[name] = stack.back().second;
  return out;
}

long StackModel::position(const std::string& owner) const {
  if (owner.empty()) return -1;
  return std::find(order_.begin(), order_.end(), owner) - order_.begin();
}

void StackModel::prune() {
  for (auto it = stacks_.begin(); it != stacks_.end();)
    it = it->second.empty() ? stacks_.erase(it) : std::next(it);
}

namespace {

// True when every area of `archive` lies where `stock` has it: the same
// names in the same directory order, each at its stock offset and length.
bool liesAsStock(const Bytes& archive, const Bytes& stock) {
  const Parsed now = parse(archive), then = parse(stock);
  if (now.entries.size() != then.entries.size()) return false;
  for (std::size_t i = 0; i < now.entries.size(); ++i) {
    const ParsedEntry &a = now.entries[i], &b = then.entries[i];
    if (a.name != b.name || a.dataOffset != b.dataOffset || a.dataSize != b.dataSize) return false;
  }
  return true;
}

}  // namespace

void randomLedgerSequences(std::mt19937& rng, int rounds, int stepsPerRound, bool foreignFirst,
                           int& stepsDone) {
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    const std::string archive = dir.file("cfs2.gsl");
    Areas stock;
    const unsigned stockCount = 5 + rng() % 20;
    for (unsigned i = 0; i < stockCount; ++i)
      stock[areaName(rng() % 40)] = patternBytes(1 + rng() % 200, rng());
    // Every other round the stock archive is laid out as other tools may
    // leave one: an empty area, the bytes in no particular order and the
    // directory out of name order.
    const bool foreignLayout = round % 2 == (foreignFirst ? 0 : 1);
    if (foreignLayout) stock[areaName(rng() % 40)] = {};
    std::vector<Area> layout;
    for (const auto& [name, data] : stock) layout.push_back({name, data});
    if (foreignLayout) std::shuffle(layout.begin(), layout.end(), rng);
    Bytes stockBytes = buildArchive(layout);
    if (foreignLayout) reverseDirectory(stockBytes);
    writeFile(archive, stockBytes);
    StackModel model(stock);
    // An add-on file whose every area the stock archive holds byte for byte
    // (an empty area where the stock has one) is found installed when the
    // ledger is made, over a stock content it cannot know; the model starts
    // from the stock alone, so such a draw is drawn again.
    auto heldByStock = [&](const Areas& areas) {
      return std::all_of(areas.begin(), areas.end(), [&](const auto& area) {
        auto s = stock.find(area.first);
        return s != stock.end() && s->second == area.second;
      });
    };
    // An add-on draws its names from the same 40, so they overlap.
    auto drawAddon = [&] {
      Areas areas;
      const unsigned n = 1 + rng() % 8;
      for (unsigned i = 0; i < n; ++i) {
        // Sometimes the very bytes of another layer: equal digests share
        // the store; sometimes an empty area.
        const unsigned kind = rng() % 10;
        areas[areaName(rng() % 40)] = kind < 2   ? patternBytes(50, 9)
                                      : kind < 3 ? Bytes{}
                                                 : patternBytes(1 + rng() % 300, rng());
      }
      return areas;
    };
    auto makeAddon = [&] {
      Areas areas = drawAddon();
      while (heldByStock(areas)) areas = drawAddon();
      return areas;
    };
    std::map<std::string, Areas> files;
    for (int i = 0; i < 5; ++i) files["addon" + std::to_string(i) + ".gsl"] = makeAddon();
    for (const auto& [name, areas] : files) writeAddon(dir.file(name), areas);

    for (int step = 0; step < stepsPerRound; ++step, ++stepsDone) {
      const std::string name = "addon" + std::to_string(rng() % 5) + ".gsl";
      const bool installed =
          std::find(model.order().begin(), model.order().end(), name) != model.order().end();
      const unsigned what = rng() % 3;
      SCOPED_TRACE("step " + std::to_string(step) + ": " + std::to_string(what) + " " + name);
      if (what == 0 && installed) {
        ASSERT_TRUE(ledgerRun(archive, false, {name}).ok);
        model.uninstall(name);
      } else {
        if (what == 2) {  // the file changed
          files[name] = makeAddon();
          writeAddon(dir.file(name), files[name]);
        }
        LedgerOutcome r = ledgerRun(archive, true, {dir.file(name)});
        ASSERT_TRUE(r.ok) << r.error;
        model.install(name, files[name]);
      }
      ASSERT_EQ(areasOfFile(archive), model.tops());
      ASSERT_EQ(ledgerFault(archive), "");
      // With nothing installed the archive is the stock file, laid out as
      // it came; otherwise as the library lays out archives, unless every
      // area still lies where the stock file has it (an area replaced by
      // one of its length), when the stock file's directory order stays.
      if (model.order().empty()) {
        ASSERT_EQ(readFile(archive), stockBytes);
      } else if (const Bytes now = readFile(archive); !liesAsStock(now, stockBytes)) {
        ASSERT_EQ(invariantFault(now), "");
      }
    }
    // Uninstalling everything, in a random order, gives back the stock file
    // byte for byte.
    std::vector<std::string> left = model.order();
    std::shuffle(left.begin(), left.end(), rng);
    for (const std::string& name : left) ASSERT_TRUE(ledgerRun(archive, false, {name}).ok);
    EXPECT_EQ(readFile(archive), stockBytes);
    // The store keeps nothing that no layer needs.
    EXPECT_EQ(areasOfFile(varnel::ledger::ledgerFolder(archive) + "/store.gsl").size(), 0u);
  }
}

}  // namespace vt
