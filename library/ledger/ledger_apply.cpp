// ledger_apply.cpp - carrying out a plan (store and journal first, then the
// archive, then the record), and the reports: the text of a plan, the
// status of the installed add-ons, the differences between archive and
// ledger, and taking the archive as it stands.
#include <algorithm>

#include "ledger_internal.h"
#include "platform.h"

namespace varnel::ledger {

namespace {

std::string stepText(const Step& s) {
  switch (s.kind) {
    case StepKind::Added:
      return "added";
    case StepKind::ReplacesStock:
      return "replaces stock";
    case StepKind::ReplacesAddon:
      return "replaces add-on " + s.other;
    case StepKind::Updated:
      return "updated";
    case StepKind::Unchanged:
      return "unchanged";
    case StepKind::HiddenUnder:
      return "hidden under add-on " + s.other;
    case StepKind::Removed:
      return "removed";
    case StepKind::RemovedUnknown:
      return "removed (the stock content is unknown)";
    case StepKind::RestoredToAddon:
      return "restored to add-on " + s.other;
    case StepKind::RestoredToStock:
      return "restored to stock";
    case StepKind::DroppedHidden:
      return s.other.empty() ? "dropped (not in the archive)"
                             : "dropped from under add-on " + s.other;
    case StepKind::LeftAlone:
      return "left alone: the archive's area is not the ledger's (see 'gsltool verify')";
  }
  return "";
}

// The files one application reads, each opened and its directory read
// once: the archive, and the add-ons the plan takes areas from.
struct Sources {
  detail::Workspace ws;
  std::optional<detail::Image> archive;  // loaded when the plan copies or puts areas
  std::map<std::string, detail::Image> addons;
  // Areas of the archive found as the plan saw them, with that digest:
  // under the archive's lock, so they need no second look.
  std::map<std::string, AreaDigest> checked;

  Status addon(const PlanData& data, const std::string& name, detail::Image& image) {
    auto it = addons.find(name);
    if (it == addons.end()) {
      if (Status s = ws.load(data.addonPaths.at(name), image); !s) return s;
      it = addons.emplace(name, image).first;
    }
    image = it->second;
    return {};
  }
};

// The first of several images' areas, in the order given, whose digest is
// not expected(i) (nullopt expected: the area is absent); nullopt when each
// is as expected. Each image is read once, in the order of its file, and
// only one image's digests are held at a time. The names are views of
// names held by the plan or beside the list.
using AreaOf = std::pair<detail::Image, std::string_view>;
template <class Expected>
std::optional<std::size_t> firstChanged(detail::Workspace& ws, const std::vector<AreaOf>& areas,
                                        const Expected& expected) {
  std::map<std::size_t, std::vector<std::size_t>> byImage;  // image -> positions in `areas`
  for (std::size_t i = 0; i < areas.size(); ++i) byImage[areas[i].first.index].push_back(i);
  std::optional<std::size_t> first;
  std::vector<std::string_view> names;
  for (const auto& [image, positions] : byImage) {
    names.clear();
    names.reserve(positions.size());
    for (std::size_t i : positions) names.push_back(areas[i].second);
    const std::vector<std::optional<AreaDigest>> found = ws.digests(detail::Image{image}, names);
    for (std::size_t k = 0; k < positions.size(); ++k)
      if ((!first || positions[k] < *first) && found[k] != expected(positions[k]))
        first = positions[k];
  }
  return first;
}

// Puts the bytes of the plan's keeps into the store, checking each against
// its digest first.
Status writeStore(Ledger::Impl& impl, const PlanData& data, Sources& src) {
  detail::Workspace& ws = src.ws;
  detail::Image store;
  if (!platform::isRegularFile(impl.storePath()))
    store = ws.create();
  else if (Status s = ws.load(impl.storePath(), store); !s)
    return s;
  std::vector<detail::Workspace::Insertion> copies;
  std::vector<AreaOf> read;
  for (const Keep& keep : data.keeps) {
    detail::Image from = *src.archive;
    if (keep.source == Keep::Source::Addon)
      if (Status s = src.addon(data, keep.addon, from); !s) return s;
    read.emplace_back(from, keep.area);
  }
  if (const auto changed = firstChanged(
          ws, read, [&](std::size_t i) { return std::optional<AreaDigest>(data.keeps[i].digest); });
      changed)
    return impl.unusable("area '" + data.keeps[*changed].area +
                         "' changed since the plan was made; nothing was "
                         "changed");
  for (std::size_t i = 0; i < data.keeps.size(); ++i) {
    const Keep& keep = data.keeps[i];
    const detail::Image from = read[i].first;
    if (from == *src.archive) src.checked[keep.area] = keep.digest;
    copies.push_back({from, keep.area, storeName(keep.digest)});
  }
  if (std::string failed; !ws.copyAreas(store, copies, failed))
    return impl.unusable("cannot copy area '" + failed + "' into the ledger's store");
  // Only the old store is closed: the archive and the add-ons stay open
  // for writing the archive.
  if (Status s = ws.writeLike(store, impl.storePath(), impl.archive); !s) return s;
  for (const Keep& keep : data.keeps) impl.storeNames.insert(storeName(keep.digest));
  return {};
}

// Builds the archive of the plan in one pass and writes it. Every area the
// plan changes or copies must still be what the plan saw: the files were
// read again for this application.
Status writeArchive(Ledger::Impl& impl, const PlanData& data, Sources& src) {
  detail::Workspace& ws = src.ws;
  const std::string changed = " changed since the plan was made; nothing was changed";
  // Every area to check is read first, each file once in file order; the
  // first that is not as the plan saw it is the one reported.
  // Each put checks the archive's area, and each put that is not a
  // removal the bytes it puts.
  const auto removalCount = static_cast<std::size_t>(
      std::count_if(data.puts.begin(), data.puts.end(),
                    [](const Put& put) { return put.source == Put::Source::Remove; }));
  std::vector<AreaOf> read;
  read.reserve(2 * data.puts.size() - removalCount);
  // The archive's areas the puts change, as the plan saw them.
  std::vector<const Put*> archiveChecks;
  archiveChecks.reserve(data.puts.size());
  for (const Put& put : data.puts) {
    auto seen = src.checked.find(put.area);
    if (put.before && seen != src.checked.end() && seen->second == *put.before) continue;
    read.emplace_back(*src.archive, put.area);
    archiveChecks.push_back(&put);
  }
  // The puts to check, after those areas.
  std::vector<const Put*> putChecks;
  putChecks.reserve(data.puts.size() - removalCount);
  std::optional<detail::Image> store;  // loaded at the first area it gives
  std::vector<std::string> removals;
  removals.reserve(removalCount);
  std::vector<detail::Workspace::Insertion> insertions;
  insertions.reserve(data.puts.size() - removalCount);
  for (const Put& put : data.puts) {
    switch (put.source) {
      case Put::Source::Remove:
        removals.push_back(put.area);
        break;
      case Put::Source::Addon: {
        detail::Image from;
        if (Status s = src.addon(data, put.addon, from); !s) return s;
        read.emplace_back(from, put.area);
        putChecks.push_back(&put);
        insertions.push_back({from, put.area, put.area});
        break;
      }
      case Put::Source::Store:
        // The store as it is now on disk, with what this application kept.
        if (!store) {
          detail::Image loaded;
          if (Status s = ws.load(impl.storePath(), loaded); !s) return s;
          store = loaded;
        }
        insertions.push_back({*store, storeName(put.digest), put.area});
        // Its name lives in the insertion: `insertions` never grows past
        // the room made for it.
        read.emplace_back(*store, insertions.back().fromName);
        putChecks.push_back(&put);
        break;
    }
  }
  const std::size_t checks = archiveChecks.size();
  if (const auto at = firstChanged(ws, read,
                                   [&](std::size_t i) {
                                     return i < checks ? archiveChecks[i]->before
                                                       : std::optional<AreaDigest>(
                                                             putChecks[i - checks]->digest);
                                   });
      at) {
    if (*at < checks)
      return impl.unusable("area '" + archiveChecks[*at]->area + "' of '" + impl.archive + "'" +
                           changed);
    const Put& put = *putChecks[*at - checks];
    if (put.source == Put::Source::Addon)
      return impl.unusable("area '" + put.area + "' of '" + put.addon + "'" + changed);
    return impl.unusable("the ledger's store lacks the content of area '" + put.area +
                         "' (its bytes there are damaged); nothing was changed. 'gsltool "
                         "verify' names the area, and 'gsltool adopt' takes the "
                         "archive's content there as it stands");
  }
  // Only the insertions and removals are needed to lay the archive out:
  // the checks and the plan's lists go first.
  std::vector<AreaOf>().swap(read);
  decltype(archiveChecks)().swap(archiveChecks);
  decltype(putChecks)().swap(putChecks);
  src.checked.clear();
  data.release();
  std::shared_ptr<const detail::StockLayout> layout;
  if (Status s = readLayout(impl, layout); !s) return s;
  if (Status s = ws.arrange(*src.archive, *layout, removals, insertions); !s) return s;
  return ws.replaceArchive(*src.archive, impl.archive);
}

}  // namespace

std::string describe(const Plan& plan) {
  std::string out;
  const bool install = plan.kind == Plan::Kind::Install;
  out += std::string(install                          ? "Install into "
                     : plan.kind == Plan::Kind::Raise ? "Put on top in "
                                                      : "Uninstall from ") +
         plan.archive + ":\n";
  for (const std::string& addon : plan.addons) {
    const bool again = std::find(plan.reinstalled.begin(), plan.reinstalled.end(), addon) !=
                       plan.reinstalled.end();
    out += "  " + addon + (again ? " (installed already: its areas are replaced in place)" : "") +
           "\n";
    std::size_t width = 0;
    for (const Step& s : plan.steps)
      if (s.addon == addon) width = std::max(width, s.area.size());
    for (const Step& s : plan.steps) {
      if (s.addon != addon) continue;
      out += "    " + s.area + std::string(width - s.area.size() + 2, ' ') + stepText(s) + "\n";
    }
  }
  for (const std::string& name : plan.notInstalled) out += "  " + name + ": not installed\n";
  if (!plan.whollyHidden.empty()) {
    out += "Wholly hidden afterwards:";
    for (const std::string& name : plan.whollyHidden) out += " " + name;
    out += "\n";
  }
  if (!plan.orderGuessed.empty()) {
    out +=
        "Install order guessed (the archive did not tell which add-on sharing these areas "
        "came first):";
    for (const std::string& name : plan.orderGuessed) out += " " + name;
    out += "\n";
  }
  if (!plan.changesArchive()) out += "The archive does not change.\n";
  return out;
}

Status apply(Ledger& ledger, const Plan& plan) {
  Ledger::Impl& impl = LedgerAccess::of(ledger);
  const PlanData* data = plan.data.get();
  if (impl.access != Access::Write) return impl.unusable("the ledger was opened for reading only");
  if (data == nullptr || data->ledger != &impl || data->generation != impl.generation || data->used)
    return impl.unusable("the plan was not made on this ledger as it stands");
  data->used = true;
  if (plan.addons.empty()) return {};  // nothing installed or uninstalled
  const char* operation = plan.kind == Plan::Kind::Install ? "install"
                          : plan.kind == Plan::Kind::Raise ? "raise"
                                                           : "uninstall";
  return carryOut(impl, *data, operation);
}

Status carryOut(Ledger::Impl& impl, const PlanData& planData, const char* operation) {
  const PlanData* data = &planData;
  Sources sources;
  if (!data->keeps.empty() || !data->puts.empty()) {
    detail::Image archive;
    if (Status s = sources.ws.load(impl.archive, archive); !s) return s;
    sources.archive = archive;
  }
  if (!data->keeps.empty()) {
    if (Status s = writeStore(impl, *data, sources); !s) return s;
    data->releaseKeeps();
  }
  if (Status s = detail::writeTextLike(
          impl.journalPath(),
          [&](const TextSink& sink) {
            writeJournalText(sink, data->journal, operation, data->puts);
          },
          impl.archive);
      !s)
    return s;
  if (!data->puts.empty()) {
    if (Status s = writeArchive(impl, *data, sources); !s) {
      // The archive is as it was: the operation never happened.
      platform::removeFile(impl.journalPath());
      return s;
    }
  }
  if (data->stacksFromJournal) {
    data->after.stacks = std::move(impl.state.stacks);
    data->journal.moveStacksInto(data->after.stacks);
  }
  impl.state = std::move(data->after);
  const auto unfinished = [](const Status& s) {
    return toldAs(
        s, describe(s) + "; the archive was changed, and the next operation completes the ledger");
  };
  if (data->recordsLayout) {
    detail::Workspace written;
    detail::Image archive;
    Status s = written.load(impl.archive, archive);
    if (s) s = recordLayout(impl, written, archive, impl.state);
    if (!s) return unfinished(s);
  }
  if (Status s = writeManifest(impl, impl.state); !s) return unfinished(s);
  platform::removeFile(impl.journalPath());
  collectStore(impl);
  return {};
}

std::vector<AddonStatus> status(Ledger& ledger) {
  const State& state = ledger.state();
  std::vector<AddonStatus> out;
  const std::string folder = platform::folderOf(ledger.archivePath());
  for (const Addon& addon : state.addons) {
    AddonStatus s;
    s.addon = addon;
    std::map<std::string, AreaDigest> layers;
    for (const auto& [area, stack] : state.stacks) {
      for (const Layer& l : stack.layers) {
        if (l.isStock() || !sameName(l.owner, addon.name)) continue;
        ++s.owned;
        layers[area] = l.digest;
        if (&l == stack.top())
          ++s.visible;
        else
          ++s.hidden;
        if (stack.stockUnknown) ++s.stockUnknown;
      }
    }
    const std::string path = folder + addon.name;
    if (!platform::isRegularFile(path)) {
      s.file = AddonStatus::File::Missing;
    } else {
      detail::Workspace ws;
      detail::Image image;
      const bool read = ws.load(path, image).ok();
      std::map<std::string, std::optional<AreaDigest>> found;  // nullopt: unreadable
      if (read)
        for (const detail::AreaInfo& area : ws.areas(image))
          if (found.count(area.name) == 0) found[area.name] = ws.digest(image, area.name);
      bool matches = read;
      for (const auto& [area, digest] : layers) {
        auto it = found.find(area);
        matches = matches && it != found.end() && it->second == digest;
      }
      for (const auto& [area, digest] : found) matches = matches && layers.count(area) != 0;
      s.file = matches ? AddonStatus::File::Matches : AddonStatus::File::Changed;
    }
    out.push_back(s);
  }
  return out;
}

Status verify(Ledger& ledger, std::vector<Difference>& out) {
  const State& state = ledger.state();
  detail::Workspace ws;
  out.clear();
  detail::Image archive;
  if (Status s = ws.load(ledger.archivePath(), archive); !s) return s;
  std::set<std::string> names;
  for (const detail::AreaInfo& area : ws.areas(archive)) names.insert(area.name);
  for (const auto& [area, stack] : state.stacks) names.insert(area);
  for (const auto& [area, layer] : state.stock.all()) names.insert(area);
  // The store, read at the first kept layer; nullopt when it cannot be.
  std::optional<detail::Image> store;
  bool storeRead = false;
  for (const std::string& area : names) {
    const auto found = ws.digest(archive, area);
    const Stack stack = state.stackOf(area);
    const Layer* top = stack.top();
    const std::optional<AreaDigest> expected =
        top ? std::optional<AreaDigest>(top->digest) : std::nullopt;
    const auto text = [](const std::optional<AreaDigest>& d) {
      return d ? d->hex() : std::string();
    };
    if (expected != found) {
      out.push_back({area, text(expected), text(found), top ? top->owner : "", ""});
      continue;
    }
    for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i) {
      // Kept, and with the bytes it was kept with.
      const AreaDigest& digest = stack.layers[i].digest;
      if (LedgerAccess::of(ledger).storeNames.count(storeName(digest)) != 0) {
        if (!storeRead) {
          detail::Image loaded;
          if (ws.load(LedgerAccess::of(ledger).storePath(), loaded)) store = loaded;
          storeRead = true;
        }
        if (store && ws.digest(*store, storeName(digest)) == digest) continue;
      }
      out.push_back({area, text(expected), text(expected), stack.layers[i].owner, digest.hex()});
      break;
    }
  }
  return {};
}

Status layoutDifference(Ledger& ledger, std::string& difference) {
  difference.clear();
  Ledger::Impl& impl = LedgerAccess::of(ledger);
  if (impl.layoutFile.empty()) return {};  // recorded when the ledger is next written
  std::shared_ptr<const detail::StockLayout> layout;
  if (Status s = readLayout(impl, layout); !s) return s;
  detail::Workspace ws;
  detail::Image archive;
  if (Status s = ws.load(impl.archive, archive); !s) return s;
  if (Status s = ws.arrange(archive, *layout, {}, {}, true); !s) return s;
  std::optional<std::uint64_t> at;
  if (Status s = ws.firstDifference(archive, impl.archive, at); !s || !at) return s;
  const auto count = ws.areas(archive).size();
  const std::string where = *at < 24                               ? "in its header"
                            : *at < 24 + std::uint64_t{32} * count ? "in its directory"
                                                                   : "after its directory";
  difference = "the archive's bytes do not lie as its ledger lays out these areas (from byte " +
               std::to_string(*at) + ", " + where +
               "): uninstalling every add-on would not give back the stock file byte for byte";
  return {};
}

Status adopt(Ledger& ledger) {
  Ledger::Impl& impl = LedgerAccess::of(ledger);
  if (impl.access != Access::Write) return impl.unusable("the ledger was opened for reading only");
  std::vector<Difference> differences;
  if (Status s = verify(ledger, differences); !s) return s;
  State state = impl.state;
  detail::Workspace ws;
  detail::Image archive;
  if (Status s = ws.load(impl.archive, archive); !s) return s;
  std::map<std::string, std::uint32_t> sizes;
  for (const detail::AreaInfo& area : ws.areas(archive))
    if (sizes.count(area.name) == 0) sizes[area.name] = area.dataSize;
  std::map<std::string, Layer> stock = state.stock.all();
  for (const Difference& d : differences) {
    // The area's stack, lacking layers included, gives way to the archive.
    state.stacks.erase(d.area);
    if (const std::optional<AreaDigest> found = ws.digest(archive, d.area))
      stock[d.area] = {"", *found, sizes[d.area]};
    else
      stock.erase(d.area);
  }
  state.stock = StockTable::fromLayers(stock);
  const std::string oldStock = impl.stockFile, oldLayout = impl.layoutFile;
  const std::size_t oldLayoutBytes = impl.layoutBytes;
  const auto oldLayoutRecord = impl.layout;
  const auto restore = [&](const Status& s) {
    impl.stockFile = oldStock;
    impl.layoutFile = oldLayout;
    impl.layoutBytes = oldLayoutBytes;
    impl.layout = oldLayoutRecord;
    return s;
  };
  if (state.stock.text() != impl.state.stock.text())
    if (Status s = writeStockTable(impl, state.stock); !s) return s;
  // The file as it stands is the stock file from now on.
  Status s = recordLayout(impl, ws, archive, state);
  if (s) s = writeManifest(impl, state);
  if (!s) return restore(s);
  impl.state = std::move(state);
  removeOldStockTables(impl);
  return {};
}

}  // namespace varnel::ledger
