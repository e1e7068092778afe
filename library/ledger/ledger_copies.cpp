// ledger_copies.cpp - copies of the archive: telling them from add-ons, and
// taking the stock content from them where the ledger does not know it.
#include <algorithm>
#include <set>

#include "ledger_internal.h"
#include "platform.h"
#include "varnel/inspect.h"

namespace varnel::ledger {

namespace {

// Of the names a copy shares with the archive, at least this many in ten
// hold the archive's own bytes: a backup kept from before a few add-ons
// were merged in differs in their areas only.
constexpr std::size_t kSameInTen = 9;

// The archive's content as the ledger knows it: the stock content, and
// every layer of the stacks (what the archive holds or held there).
ArchiveContent contentOf(const State& state) {
  ArchiveContent content;
  content.areas = state.areaCount();
  content.has = [&state](const std::string& area) {
    return state.stacks.count(area) != 0 || state.stock.find(area).has_value();
  };
  content.own = [&state](const std::string& area, const AreaDigest& digest) {
    if (auto stock = state.stock.find(area); stock && stock->digest == digest) return true;
    auto it = state.stacks.find(area);
    return it != state.stacks.end() &&
           std::any_of(it->second.layers.begin(), it->second.layers.end(),
                       [&](const Layer& l) { return l.digest == digest; });
  };
  content.unknown = [&state](const std::string& area) {
    auto it = state.stacks.find(area);
    return it != state.stacks.end() && it->second.stockUnknown;
  };
  content.each = [&state](const std::function<void(const std::string&)>& visit) {
    for (const auto& [area, layer] : state.stock.all())
      if (state.stacks.count(area) == 0) visit(area);
    for (const auto& [area, stack] : state.stacks) visit(area);
  };
  content.addonArea = [&state](const std::string& area) {
    auto it = state.stacks.find(area);
    return it != state.stacks.end() && it->second.top() != nullptr && !it->second.top()->isStock();
  };
  return content;
}

// Sets the stock layer of each area (none: the area had no stock content)
// and carries it out as one operation: the copy's bytes go into the store
// where an add-on stays on top, into the archive where the stock is on top.
Status setStock(Ledger::Impl& impl, const std::map<std::string, std::optional<Layer>>& stockOf,
                const std::string& path) {
  if (impl.access != Access::Write) return impl.unusable("the ledger was opened for reading only");
  // Closed before the archive is replaced: Windows replaces no open file.
  std::optional<detail::Workspace> reading(std::in_place);
  detail::Workspace& ws = *reading;
  detail::Image archive;
  if (Status s = ws.load(impl.archive, archive); !s) return s;
  auto data = std::make_shared<PlanData>();
  data->ledger = &impl;
  data->generation = impl.generation;
  State& after = data->after;
  after = impl.state;
  std::map<std::string, Layer> table = after.stock.all();
  const std::string source = baseName(path);
  data->addonPaths[source] = path;
  std::set<std::string> kept;
  for (const auto& [area, layer] : stockOf) {
    Stack stack = after.stackOf(area);
    if (!stack.layers.empty() && stack.layers.front().isStock())
      stack.layers.erase(stack.layers.begin());
    if (layer) stack.layers.insert(stack.layers.begin(), *layer);
    stack.stockUnknown = false;
    if (layer)
      table[area] = *layer;
    else
      table.erase(area);
    const Layer* top = stack.top();
    const std::optional<AreaDigest> now = ws.digest(archive, area);
    if (top != nullptr && top->isStock() && now != top->digest) {
      data->puts.push_back({Put::Source::Addon, area, source, top->digest, now});
    } else if (top == nullptr && now) {
      data->puts.push_back({Put::Source::Remove, area, "", {}, now});
    }
    if (layer && top != nullptr && !top->isStock() &&
        impl.storeNames.count(storeName(layer->digest)) == 0 &&
        kept.insert(storeName(layer->digest)).second)
      data->keeps.push_back({Keep::Source::Addon, area, source, layer->digest});
    const bool stockAlone = stack.layers.size() == 1 && stack.layers[0].isStock();
    if (stack.layers.empty() || stockAlone)
      after.stacks.erase(area);
    else
      after.stacks[area] = stack;
    // Spelled out in the journal: it does not carry the stock table.
    data->journal.stacks[area] = stack.layers.empty() ? std::nullopt : std::optional<Stack>(stack);
  }
  after.stock = StockTable::fromLayers(table);
  data->journal.addons = after.addons;
  data->recordsLayout = true;
  reading.reset();
  const std::string oldStock = impl.stockFile;
  if (after.stock.text() != impl.state.stock.text())
    if (Status s = writeStockTable(impl, after.stock); !s) return s;
  if (Status s = carryOut(impl, *data, "restore"); !s) {
    impl.stockFile = oldStock;
    return s;
  }
  removeOldStockTables(impl);
  return {};
}

}  // namespace

bool sharesEnoughNames(const std::vector<std::string>& names, const ArchiveContent& archive) {
  std::set<std::string> seen;
  std::size_t shared = 0;
  for (const std::string& name : names)
    if (seen.insert(name).second && archive.has(name)) ++shared;
  return shared > 0 && shared * 2 >= archive.areas;
}

bool holdsArchive(detail::Workspace& ws, detail::Image image, const ArchiveContent& archive) {
  std::vector<std::string> names;
  for (const detail::AreaInfo& area : ws.areas(image)) names.push_back(area.name);
  if (!sharesEnoughNames(names, archive)) return false;
  std::set<std::string> shared;
  for (const std::string& name : names)
    if (archive.has(name) && !(archive.unknown && archive.unknown(name))) shared.insert(name);
  if (shared.empty()) return false;
  const std::size_t allowed = shared.size() - (shared.size() * kSameInTen + 9) / 10;
  std::size_t lacking = 0, unexplained = 0;
  const std::set<std::string> held(names.begin(), names.end());
  archive.each([&](const std::string& name) {
    if (held.count(name) != 0) return;
    ++lacking;
    unexplained += !archive.addonArea(name);
  });
  if (unexplained > lacking - (lacking * kSameInTen + 9) / 10) return false;
  std::size_t other = 0;
  for (const std::string& name : shared) {
    const auto digest = ws.digest(image, name);
    if ((!digest || !archive.own(name, *digest)) && ++other > allowed) return false;
  }
  return true;
}

bool isArchiveCopy(Ledger& ledger, const std::string& path) {
  const Ledger::Impl& impl = LedgerAccess::of(ledger);
  if (platform::sameFile(path, impl.archive)) return false;  // the archive itself
  const ArchiveContent content = contentOf(impl.state);
  const auto names = detail::directoryNames(path);
  if (!names || !sharesEnoughNames(*names, content)) return false;
  detail::Workspace ws;
  detail::Image image;
  return ws.load(path, image).ok() && holdsArchive(ws, image, content);
}

Status restoreStock(Ledger& ledger, const std::vector<std::string>& areas,
                    const std::string& path) {
  std::map<std::string, std::optional<Layer>> stockOf;
  {
    detail::Workspace ws;
    detail::Image image;
    if (Status s = ws.load(path, image); !s) return s;
    std::map<std::string, std::uint32_t> sizes;
    for (const detail::AreaInfo& a : ws.areas(image)) sizes.emplace(a.name, a.dataSize);
    for (const std::string& area : areas) {
      auto size = sizes.find(area);
      const auto digest = size == sizes.end() ? std::nullopt : ws.digest(image, area);
      if (!digest)
        return unusable(
            Subject::Archive, path,
            "'" + path + "' holds no area '" + printableName(area) + "'; nothing was changed");
      stockOf[area] = Layer{"", *digest, size->second};
    }
  }
  return setStock(LedgerAccess::of(ledger), stockOf, path);
}

Status stockFromCopy(Ledger& ledger, const std::string& path, std::vector<std::string>& settled) {
  settled.clear();
  const State& state = ledger.state();
  std::map<std::string, std::optional<Layer>> stockOf;
  {
    detail::Workspace ws;
    detail::Image image;
    if (Status s = ws.load(path, image); !s) return s;
    std::map<std::string, std::uint32_t> sizes;
    for (const detail::AreaInfo& a : ws.areas(image)) sizes.emplace(a.name, a.dataSize);
    for (const auto& [area, stack] : state.stacks) {
      if (!stack.stockUnknown) continue;
      auto size = sizes.find(area);
      if (size == sizes.end()) {
        stockOf[area] = std::nullopt;  // the area came with an add-on
        continue;
      }
      const auto digest = ws.digest(image, area);
      // The copy holds an add-on's bytes there: it was taken after.
      if (!digest || std::any_of(stack.layers.begin(), stack.layers.end(),
                                 [&](const Layer& l) { return l.digest == *digest; }))
        continue;
      stockOf[area] = Layer{"", *digest, size->second};
    }
  }
  if (stockOf.empty()) return {};
  if (Status s = setStock(LedgerAccess::of(ledger), stockOf, path); !s) return s;
  for (const auto& [area, layer] : stockOf) settled.push_back(area);
  return {};
}

}  // namespace varnel::ledger
