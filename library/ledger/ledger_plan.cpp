// ledger_plan.cpp - plans: what installing or uninstalling add-ons does to
// every stack, to the archive and to the store, worked out before anything
// is written, so that it can be shown and then carried out exactly.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_set>

#include "ledger_internal.h"
#include "platform.h"
#include "varnel/inspect.h"

namespace varnel::ledger {

namespace {

// An add-on's area: the digest and length of its bytes.
struct AreaContent {
  AreaDigest digest;
  std::uint32_t size = 0;
};
using Contents = std::map<std::string, AreaContent>;  // by area name

// Every step but a left-alone one concerns an area once for the archive:
// only the add-on whose layer ends (or was) on top adds, replaces, updates,
// removes or restores it. Several add-ons of a batch may hold an area that
// is left alone: it counts once.
Counts countSteps(const std::vector<Step>& steps, const std::string* addon) {
  Counts n;
  std::set<std::string> alone;
  for (const Step& s : steps) {
    if (addon != nullptr && s.addon != *addon) continue;
    switch (s.kind) {
      case StepKind::Added:
        ++n.added;
        break;
      case StepKind::ReplacesStock:
      case StepKind::ReplacesAddon:
        ++n.replaced;
        break;
      case StepKind::Updated:
        ++n.updated;
        break;
      case StepKind::Unchanged:
        ++n.unchanged;
        break;
      case StepKind::HiddenUnder:
        ++n.hidden;
        break;
      case StepKind::RemovedUnknown:
        ++n.removedUnknown;
        ++n.removed;
        break;
      case StepKind::Removed:
        ++n.removed;
        break;
      case StepKind::RestoredToAddon:
      case StepKind::RestoredToStock:
        ++n.restored;
        break;
      case StepKind::DroppedHidden:
        ++n.dropped;
        break;
      case StepKind::LeftAlone:
        alone.insert(s.area);
        break;
    }
  }
  n.leftAlone = alone.size();
  return n;
}

// Where an add-on's layer lies in a stack; nullopt when it has none there.
std::optional<std::size_t> layerOf(const Stack& stack, const std::string& owner) {
  for (std::size_t i = 0; i < stack.layers.size(); ++i)
    if (!stack.layers[i].isStock() && sameName(stack.layers[i].owner, owner)) return i;
  return std::nullopt;
}

// Calls `f` with each stack of `before` with `changed` put in (nullopt:
// the area leaves), in name order, without making the map of them.
template <class F>
void forEachStackAfter(const std::map<std::string, Stack>& before,
                       const std::map<std::string, std::optional<Stack>>& changed, F&& f) {
  auto c = changed.begin();
  const auto putChanged = [&] {
    if (c->second) f(*c->second);
    ++c;
  };
  for (const auto& [area, stack] : before) {
    while (c != changed.end() && c->first < area) putChanged();
    if (c != changed.end() && c->first == area)
      putChanged();
    else
      f(stack);
  }
  while (c != changed.end()) putChanged();
}

// Puts the layer where the install order places it: above the stock
// content and every earlier add-on, below every later one.
void placeLayer(const State& state, Stack& stack, const Layer& layer) {
  if (const auto at = layerOf(stack, layer.owner)) {
    stack.layers[*at] = layer;
    return;
  }
  // The stock content (nullopt) lies below every add-on.
  const std::optional<std::size_t> order = orderOf(state, layer.owner);
  auto it = std::find_if(stack.layers.begin(), stack.layers.end(),
                         [&](const Layer& l) { return orderOf(state, l.owner) > order; });
  stack.layers.insert(it, layer);
}

void dropLayer(Stack& stack, const std::string& owner) {
  if (const auto at = layerOf(stack, owner))
    stack.layers.erase(stack.layers.begin() + static_cast<std::ptrdiff_t>(*at));
}

struct Request {
  std::string name;
  bool install = true;
  Contents areas;      // install: the add-on's areas
  bool raise = false;  // neither: its layers go to the tops of their stacks
};

class Planner {
 public:
  Planner(Ledger& ledger, Plan& plan) : impl_(LedgerAccess::of(ledger)), plan_(plan) {
    data_ = std::make_shared<PlanData>();
    data_->ledger = &impl_;
    data_->generation = impl_.generation;
    // The stacks afterwards are the ledger's, with those this plan changes
    // (the journal's) put in when it is carried out.
    data_->after.addons = impl_.state.addons;
    data_->after.stock = impl_.state.stock;
    data_->workspace = std::make_shared<detail::Workspace>();
    plan_.archive = impl_.archive;
  }

  Status loadArchive() {
    detail::Image archive;
    if (Status s = data_->workspace->load(impl_.archive, archive); !s) return s;
    data_->archiveImage = archive;
    return {};
  }

  Status addInstall(const std::string& path) {
    const auto refuse = [&](const std::string& sentence) {
      return unusable(Subject::Archive, path, sentence);
    };
    const std::string name = baseName(path);
    for (const Request& r : requests_)
      if (sameName(r.name, name)) return refuse("'" + name + "' is named twice");
    // The archive under any name; a file of another folder named like the
    // default archive is judged as any add-on.
    if (platform::sameFile(path, impl_.archive))
      return refuse("'" + path + "' is the archive itself, not an add-on");
    if (name.empty()) return refuse("'" + path + "' names no file");
    if (!platform::isRegularFile(path))
      return refuse("'" + path + "' is not a regular file, so no add-on");
    const std::string folder = platform::folderOf(path);
    if (platform::sameFile(folder.empty() ? "." : folder, impl_.folder))
      return refuse("'" + path + "' is a file of the ledger, not an add-on");
    detail::Workspace& ws = *data_->workspace;
    detail::Image image;
    if (Status s = ws.load(path, image); !s) return s;
    Request r{name, true, {}};
    const std::vector<AreaDigest> digests = ws.digests(image);
    const std::vector<detail::AreaInfo> areas = ws.areas(image);
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const detail::AreaInfo& area = areas[i];
      if (r.areas.count(area.name) != 0) continue;  // a repeated name: the first counts
      // The simulator finds an area by a name of 1 to 19 characters; one
      // without would sit in the archive unseen, and could not be told
      // apart from the next such name.
      if (area.name.empty() || area.name.size() > kLongestAreaName)
        return refuse("'" + path + "' holds an area " +
                      (area.name.empty()
                           ? std::string("with an empty name")
                           : "named '" + printableName(area.name) + "', which fills all " +
                                 std::to_string(kLongestAreaName + 1) +
                                 " bytes of its field with no terminating NUL") +
                      "; it is not installed ('gsltool check' names the entry)");
      r.areas.emplace(area.name, AreaContent{digests[i], area.dataSize});
    }
    if (r.areas.empty()) return refuse("'" + path + "' holds no area");
    data_->addonPaths[name] = path;
    plan_.addons.push_back(name);
    requests_.push_back(std::move(r));
    return {};
  }

  void addUninstall(const std::string& given) {
    const std::string name = baseName(given);
    const Addon* addon = impl_.state.findAddon(name);
    if (addon == nullptr) {
      plan_.notInstalled.push_back(name);
      return;
    }
    for (const Request& r : requests_)
      if (sameName(r.name, addon->name)) return;
    plan_.addons.push_back(addon->name);
    requests_.push_back({addon->name, false, {}});
  }

  // An installed add-on goes to the end of the install order and each of
  // its layers to the top of its stack, as if it had been installed last.
  void addRaise(const std::string& given) {
    const std::string name = baseName(given);
    const Addon* addon = impl_.state.findAddon(name);
    if (addon == nullptr) {
      plan_.notInstalled.push_back(name);
      return;
    }
    for (const Request& r : requests_)
      if (sameName(r.name, addon->name)) return;
    plan_.addons.push_back(addon->name);
    Request r{addon->name, false, {}};
    r.raise = true;
    requests_.push_back(std::move(r));
  }

  // Works out the stacks afterwards, then the archive, the store and the
  // steps.
  Status finish() {
    State& after = data_->after;
    const State& before = impl_.state;
    for (const Request& r : requests_) {
      if (r.raise) {
        auto it = std::find_if(after.addons.begin(), after.addons.end(),
                               [&](const Addon& a) { return sameName(a.name, r.name); });
        const Addon moved = *it;
        after.addons.erase(it);
        after.addons.push_back(moved);
        for (const auto& [area, stack] : before.stacks) {
          const auto at = layerOf(stack, r.name);
          if (!at) continue;
          const Layer layer = stack.layers[*at];
          Stack& edited = edit(area);
          dropLayer(edited, r.name);
          edited.layers.push_back(layer);
        }
      } else if (r.install) {
        if (after.findAddon(r.name) != nullptr) {
          plan_.reinstalled.push_back(r.name);
        } else {
          after.addons.push_back({r.name, platform::utcTimestamp(), false});
        }
        for (const auto& [area, stack] : before.stacks) {
          if (r.areas.count(area) == 0 && layerOf(stack, r.name)) dropLayer(edit(area), r.name);
        }
        const std::string owner = after.findAddon(r.name)->name;
        for (const auto& [area, content] : r.areas)
          placeLayer(after, edit(area), {owner, content.digest, content.size});
      } else {
        for (const auto& [area, stack] : before.stacks) {
          if (layerOf(stack, r.name)) dropLayer(edit(area), r.name);
        }
      }
    }
    for (const Request& r : requests_) {
      if (r.install || r.raise) continue;
      auto it = std::find_if(after.addons.begin(), after.addons.end(),
                             [&](const Addon& a) { return sameName(a.name, r.name); });
      if (it != after.addons.end()) after.addons.erase(it);
    }

    detail::Workspace& ws = *data_->workspace;
    std::vector<std::string_view> workAreas;
    workAreas.reserve(work_.size());
    for (const auto& [area, stack] : work_) workAreas.push_back(area);
    const std::vector<std::optional<AreaDigest>> archiveDigests =
        ws.digests(*data_->archiveImage, workAreas);
    std::unordered_set<std::string> keptNames;
    data_->puts.reserve(work_.size());
    plan_.steps.reserve(work_.size());
    std::size_t workIndex = 0;
    for (auto& [area, slot] : work_) {
      Stack& stack = *slot;
      const Stack old = before.stackOf(area);
      const Layer* oldTop = old.top();
      const std::optional<AreaDigest>& now = archiveDigests[workIndex++];
      const bool inStep = oldTop ? now == oldTop->digest : !now;
      bool leftAlone = false;
      if (!inStep) {
        // The archive's area is not what the ledger says: no guessing, even
        // where the top stays the same (the area would be written again).
        leftAlone = true;
        bool installs = false;
        for (const Request& r : requests_)
          installs = installs || (r.install && r.areas.count(area)) || r.raise;
        if (installs) stack = old;
      }
      const Layer* top = stack.top();
      if (!leftAlone && (top == nullptr ? now.has_value() : now != top->digest)) {
        Put put;
        put.area = area;
        if (top == nullptr) {
          put.source = Put::Source::Remove;
        } else {
          put.digest = top->digest;
          put.source = Put::Source::Store;
          for (const Request& r : requests_) {
            auto a = r.areas.find(area);
            if (r.install && a != r.areas.end() && a->second.digest == top->digest) {
              put.source = Put::Source::Addon;
              put.addon = r.name;
            }
          }
          if (put.source == Put::Source::Store &&
              impl_.storeNames.count(storeName(top->digest)) == 0) {
            return storeLacks(area, top->owner);
          }
        }
        put.before = now;
        data_->puts.push_back(std::move(put));
      }
      // Every layer below the top must be in the store.
      for (std::size_t i = 0; i + 1 < stack.layers.size(); ++i) {
        const AreaDigest& digest = stack.layers[i].digest;
        const std::string name = storeName(digest);
        if (impl_.storeNames.count(name) != 0 || keptNames.count(name) != 0) continue;
        Keep keep;
        keep.digest = digest;
        keep.area = area;
        bool found = false;
        if (now == digest) {
          keep.source = Keep::Source::Archive;
          found = true;
        } else {
          for (const Request& r : requests_) {
            auto a = r.areas.find(area);
            if (r.install && a != r.areas.end() && a->second.digest == digest) {
              keep.source = Keep::Source::Addon;
              keep.addon = r.name;
              found = true;
            }
          }
        }
        if (!found) {
          if (leftAlone) continue;  // missing already; the verify report names the area
          return storeLacks(area, stack.layers[i].owner);
        }
        keptNames.insert(name);
        data_->keeps.push_back(std::move(keep));
      }
      describeArea(area, old, stack, leftAlone);
      // Only stacks with more than their stock content are kept as stacks.
      auto stock = after.stock.find(area);
      const bool stockAlone = stack.layers.size() == 1 && stack.layers[0].isStock() &&
                              !stack.stockUnknown && stock &&
                              stock->digest == stack.layers[0].digest;
      // The journal takes the changed stacks where they are, nullopt for
      // an area that leaves the stacks.
      if (stack.layers.empty() || stockAlone) slot.reset();
    }
    // The stacks afterwards are worked out once the archive is written: till
    // then the journal's are the only copy of those that change.
    data_->stacksFromJournal = true;

    for (const Request& r : requests_)
      if (const Addon* addon = before.findAddon(r.name); addon != nullptr && addon->orderGuessed)
        plan_.orderGuessed.push_back(addon->name);
    // Add-ons with areas of their own but none on top.
    for (const Addon& addon : after.addons) {
      std::size_t owned = 0, visible = 0;
      forEachStackAfter(before.stacks, work_, [&](const Stack& stack) {
        if (!layerOf(stack, addon.name)) return;
        ++owned;
        if (sameName(stack.top()->owner, addon.name)) ++visible;
      });
      if (owned > 0 && visible == 0) plan_.whollyHidden.push_back(addon.name);
    }
    // One add-on's steps are in order already.
    if (requests_.size() > 1)
      std::stable_sort(plan_.steps.begin(), plan_.steps.end(), [&](const Step& a, const Step& b) {
        return requestIndex(a.addon) < requestIndex(b.addon);
      });
    plan_.counts = countSteps(plan_.steps, nullptr);
    data_->journal.addons = after.addons;
    data_->journal.stacks = std::move(work_);
    data_->workspace.reset();
    plan_.data = data_;
    return {};
  }

 private:
  static std::string ownerText(const std::string& owner) {
    return owner.empty() ? "stock" : "add-on " + owner;
  }

  // A layer whose bytes the store should keep and does not: verify names
  // the area too, and adopt takes the archive's content there.
  Status storeLacks(const std::string& area, const std::string& owner) const {
    return impl_.unusable(
        "the ledger's store lacks the content of area '" + area + "' (" + ownerText(owner) +
        "); nothing was changed. 'gsltool verify' names the area, and 'gsltool adopt' "
        "takes the archive's content there as it stands");
  }

  std::size_t requestIndex(const std::string& name) const {
    for (std::size_t i = 0; i < requests_.size(); ++i)
      if (sameName(requests_[i].name, name)) return i;
    return requests_.size();
  }

  // The stack of an area as this plan changes it.
  Stack& edit(const std::string& area) {
    auto it = work_.find(area);
    if (it == work_.end()) it = work_.emplace(area, impl_.state.stackOf(area)).first;
    return *it->second;
  }

  // One step per requested add-on that this area concerns.
  void describeArea(const std::string& area, const Stack& oldStack, const Stack& newStack,
                    bool leftAlone) {
    const Layer* oldTop = oldStack.top();
    const Layer* newTop = newStack.top();
    for (const Request& r : requests_) {
      const bool hadLayer = layerOf(oldStack, r.name).has_value();
      const bool hasLayer = layerOf(newStack, r.name).has_value();
      if (!hadLayer && !(r.install && r.areas.count(area))) continue;
      Step step;
      step.area = area;
      step.addon = r.name;
      const bool wasOnTop =
          oldTop != nullptr && !oldTop->isStock() && sameName(oldTop->owner, r.name);
      if (leftAlone) {
        step.kind = StepKind::LeftAlone;
      } else if (hasLayer) {
        const bool onTop = sameName(newTop->owner, r.name);
        if (!onTop) {
          step.kind = StepKind::HiddenUnder;
          step.other = newTop->owner;
        } else if (wasOnTop) {
          step.kind = oldTop->digest == newTop->digest ? StepKind::Unchanged : StepKind::Updated;
        } else if (oldTop == nullptr) {
          step.kind = StepKind::Added;
        } else if (oldTop->isStock()) {
          step.kind = StepKind::ReplacesStock;
        } else {
          step.kind = StepKind::ReplacesAddon;
          step.other = oldTop->owner;
        }
      } else if (!wasOnTop) {
        step.kind = StepKind::DroppedHidden;
        step.other = oldTop != nullptr ? oldTop->owner : "";
      } else if (newTop == nullptr) {
        step.kind = oldStack.stockUnknown ? StepKind::RemovedUnknown : StepKind::Removed;
      } else if (newTop->isStock()) {
        step.kind = StepKind::RestoredToStock;
      } else {
        step.kind = StepKind::RestoredToAddon;
        step.other = newTop->owner;
      }
      plan_.steps.push_back(step);
    }
  }

  Ledger::Impl& impl_;
  Plan& plan_;
  std::shared_ptr<PlanData> data_;
  std::vector<Request> requests_;
  // The stacks this plan changes; once planned, the journal's (nullopt:
  // the area leaves the stacks).
  std::map<std::string, std::optional<Stack>> work_;
};

// Makes a plan of `kind` into `out`, which stays empty when it fails.
template <class Add>
Status makePlan(Ledger& ledger, Plan::Kind kind, Plan& out, Add&& add) {
  out = {};
  Plan plan;
  plan.kind = kind;
  Planner planner(ledger, plan);
  Status s = planner.loadArchive();
  if (s) s = add(planner);
  if (s) s = planner.finish();
  if (s) out = std::move(plan);
  return s;
}

}  // namespace

Status planInstall(Ledger& ledger, const std::vector<std::string>& addonPaths, Plan& plan) {
  return makePlan(ledger, Plan::Kind::Install, plan, [&](Planner& planner) {
    for (const std::string& path : addonPaths)
      if (Status s = planner.addInstall(path); !s) return s;
    return Status{};
  });
}

Status planUninstall(Ledger& ledger, const std::vector<std::string>& addons, Plan& plan) {
  return makePlan(ledger, Plan::Kind::Uninstall, plan, [&](Planner& planner) {
    for (const std::string& name : addons) planner.addUninstall(name);
    return Status{};
  });
}

Status planRaise(Ledger& ledger, const std::vector<std::string>& addons, Plan& plan) {
  return makePlan(ledger, Plan::Kind::Raise, plan, [&](Planner& planner) {
    for (const std::string& name : addons) planner.addRaise(name);
    return Status{};
  });
}

namespace {

bool sameStack(const Stack& a, const Stack& b) {
  if (a.stockUnknown != b.stockUnknown || a.layers.size() != b.layers.size()) return false;
  for (std::size_t i = 0; i < a.layers.size(); ++i) {
    const Layer &x = a.layers[i], &y = b.layers[i];
    if (x.owner != y.owner || x.digest != y.digest || x.size != y.size) return false;
  }
  return true;
}

}  // namespace

// What goes into the store is not compared: the stacks say what it must
// hold, and another install may have kept some of it already.
bool samePlan(const Plan& a, const Plan& b) {
  const auto sameStep = [](const Step& x, const Step& y) {
    return x.area == y.area && x.kind == y.kind && x.addon == y.addon && x.other == y.other;
  };
  if (a.kind != b.kind || a.archive != b.archive || a.addons != b.addons ||
      a.reinstalled != b.reinstalled || a.notInstalled != b.notInstalled ||
      a.whollyHidden != b.whollyHidden ||
      !std::equal(a.steps.begin(), a.steps.end(), b.steps.begin(), b.steps.end(), sameStep))
    return false;
  if (!a.data || !b.data) return a.data == b.data;
  const PlanData &x = *a.data, &y = *b.data;
  const auto samePut = [](const Put& p, const Put& q) {
    return p.source == q.source && p.area == q.area && p.addon == q.addon && p.digest == q.digest &&
           p.before == q.before;
  };
  const auto sameJournalStack = [](const auto& p, const auto& q) {
    return p.first == q.first && p.second.has_value() == q.second.has_value() &&
           (!p.second || sameStack(*p.second, *q.second));
  };
  return x.addonPaths == y.addonPaths &&
         std::equal(x.puts.begin(), x.puts.end(), y.puts.begin(), y.puts.end(), samePut) &&
         std::equal(x.journal.stacks.begin(), x.journal.stacks.end(), y.journal.stacks.begin(),
                    y.journal.stacks.end(), sameJournalStack);
}

Counts Plan::countsOf(const std::string& addon) const {
  return countSteps(steps, &addon);
}

std::size_t Plan::count(StepKind kind) const {
  return static_cast<std::size_t>(
      std::count_if(steps.begin(), steps.end(), [&](const Step& s) { return s.kind == kind; }));
}

bool Plan::changesArchive() const {
  return data != nullptr && (!data->puts.empty() || data->released);
}

std::vector<Step> Plan::replacements() const {
  std::vector<Step> out;
  for (const Step& s : steps)
    if (s.kind == StepKind::ReplacesStock || s.kind == StepKind::ReplacesAddon) out.push_back(s);
  return out;
}

}  // namespace varnel::ledger
