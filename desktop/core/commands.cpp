// commands.cpp - Add and Remove: plan, question, apply, closing message.
#include "commands.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

#include "varnel/file_checks.h"
#include "varnel/inspect.h"

namespace varnel::desktop {

namespace lg = varnel::ledger;
using K = lg::StepKind;

namespace {

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string areas(std::size_t n) {
  return count(n, "area", "areas");
}

// Why an add-on file cannot be planned: what it is, when that explains it,
// else the library's own sentence.
std::string fileReason(const std::string& path, const Status& status, const std::string& folder) {
  switch (fileKind(path)) {
    case FileKind::Missing:
      return "the file is gone";
    case FileKind::Folder:
      return "a folder, not a GSL file";
    case FileKind::Unreadable:
      return "the file cannot be opened";
    case FileKind::Text:
      return "a text file, not a GSL archive";
    case FileKind::Binary:
      return "not a GSL archive";
    case FileKind::Archive:
      break;
  }
  return withoutFolder(varnel::describe(status), folder);
}

// The folder as the user knows it: absolute, without its delimiter.
std::string shownFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(folder.empty() ? "." : folder), ec).lexically_normal();
  std::string text = path.make_preferred().string();
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// Adding asks unless every area is new or unchanged; removing asks only
// when areas that something outside changed would stay as they are, or
// areas would leave the archive whose stock content was never known.
bool needsQuestion(const lg::Plan& plan) {
  if (!plan.whollyHidden.empty()) return true;
  const bool install = plan.kind == lg::Plan::Kind::Install;
  for (const lg::Step& s : plan.steps) {
    if (install ? s.kind != K::Added && s.kind != K::Unchanged
                : s.kind == K::LeftAlone || s.kind == K::RemovedUnknown)
      return true;
  }
  return false;
}

// The areas a file holds, as the header says; none for a file that is not
// a readable archive (a text file's first bytes would give any number).
std::uint32_t areaCountOf(const std::string& path) {
  if (fileKind(path) != FileKind::Archive) return 0;
  const auto inspection = inspectArchive(path);
  return inspection && !inspection->damaged() ? inspection->areaCount : 0;
}

bool inBatch(const lg::Plan& plan, const std::string& name) {
  for (const std::string& a : plan.addons)
    if (a == name) return true;
  return false;
}

// Area names for a question: all of them, or as many as `shown` (the rest
// are in the details).
std::string areaList(const std::vector<std::string>& names, std::size_t shown = SIZE_MAX) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < shown; ++i)
    text += (i == 0 ? "" : ", ") + printableName(names[i]);
  if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

// One add-on's part of a plan in a line: "5 new areas, replaces 2 stock areas".
// The numbers are the plan's; the steps only tell whose areas they concern.
std::string addonSummary(const lg::Plan& plan, const std::string& addon) {
  const lg::Counts n = plan.countsOf(addon);
  std::map<std::pair<K, std::string>, std::size_t> withOther;  // other "" for stock
  std::map<std::string, std::vector<std::string>> over;  // earlier add-ons of the batch it covers
  std::vector<std::string> unknown;
  for (const lg::Step& s : plan.steps) {
    if (s.kind == K::HiddenUnder && s.other == addon && inBatch(plan, s.addon))
      over[s.addon].push_back(s.area);
    if (s.addon != addon) continue;
    if (s.kind == K::ReplacesAddon || s.kind == K::HiddenUnder || s.kind == K::RestoredToAddon ||
        s.kind == K::ReplacesStock || s.kind == K::RestoredToStock)
      ++withOther[{s.kind, s.other}];
    if (s.kind == K::RemovedUnknown) unknown.push_back(s.area);
  }
  const auto ofStock = [&](K kind) {
    auto it = withOther.find({kind, ""});
    return it == withOther.end() ? std::size_t{0} : it->second;
  };
  std::vector<std::string> parts;
  auto add = [&](std::size_t value, const std::string& text) {
    if (value > 0) parts.push_back(text);
  };
  add(n.added, count(n.added, "new area", "new areas"));
  add(ofStock(K::ReplacesStock),
      "replaces " + count(ofStock(K::ReplacesStock), "stock area", "stock areas"));
  add(n.updated, "updates " + areas(n.updated));
  add(n.unchanged, areas(n.unchanged) + " unchanged");
  const std::size_t removed = n.removed - n.removedUnknown;
  add(removed, areas(removed) + " leave the archive");
  // Named one by one: these tiles are gone for good unless a copy of the
  // archive gives their stock content first.
  add(n.removedUnknown, areas(n.removedUnknown) +
                            " leave the archive with nothing to put back (the stock content "
                            "there was never known): " +
                            areaList(unknown));
  add(ofStock(K::RestoredToStock),
      count(ofStock(K::RestoredToStock), "stock area comes", "stock areas come") + " back");
  add(n.dropped, count(n.dropped, "hidden area is", "hidden areas are") + " dropped");
  for (const auto& [key, value] : withOther) {
    const auto& [kind, other] = key;
    if (kind == K::ReplacesAddon) {
      parts.push_back("replaces " + areas(value) + " of " + other);
    } else if (kind == K::HiddenUnder) {
      parts.push_back(count(value, "area ends", "areas end") + " up under " + other +
                      (inBatch(plan, other) ? ", which comes later in this batch" : ""));
    } else if (kind == K::RestoredToAddon) {
      parts.push_back(areas(value) + " of " + other + " come back");
    }
  }
  for (const auto& [earlier, names] : over)
    parts.push_back("goes over " + areas(names.size()) + " of " + earlier +
                    ", earlier in this batch: " + areaList(names, 10));
  add(n.leftAlone, areas(n.leftAlone) +
                       " left alone: the archive's content there is not what the ledger says "
                       "(changed outside this program)");
  std::string line = addon + ": ";
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? "" : "; ") + parts[i];
  if (parts.empty()) line += "nothing to do";
  return line;
}

// Opens the ledger for writing, telling the front-end while another
// program keeps it waiting.
Status openWaiting(const FolderView& view, Frontend& frontend,
                   std::unique_ptr<lg::Ledger>& ledger) {
  bool waited = false;
  lg::Wait wait;
  wait.seconds = lg::kDefaultWaitSeconds;
  wait.waiting = [&](const std::string& guarded) {
    waited = true;
    return frontend.waiting(waitingText(guarded, view));
  };
  const Status status = lg::Ledger::open(view.archivePath, lg::Access::Write, ledger, wait);
  if (waited) frontend.waited();
  return status;
}

}  // namespace

Question questionFor(const lg::Plan& plan, const std::string& archiveName) {
  Question q;
  if (!needsQuestion(plan)) return q;
  const bool install = plan.kind == lg::Plan::Kind::Install;
  const std::size_t n = plan.addons.size();
  q.text = (install ? "Adding " : "Removing ") + count(n, "add-on", "add-ons") +
           (install ? " to " : " from ") + archiveName +
           (install && n > 1 ? ", in the order of the list, top first (a later one goes over an "
                               "earlier one):\n"
                             : ":\n");
  for (const std::string& addon : plan.addons) q.text += "\n" + addonSummary(plan, addon);
  for (const std::string& name : plan.reinstalled)
    q.text += "\n\n" + name + " is installed already: its areas are updated in place.";
  for (const std::string& name : plan.whollyHidden)
    q.text += "\n\n" + name + " will be wholly hidden: none of its areas stays on top.";
  bool keeps = false;
  for (const lg::Step& s : plan.steps)
    keeps = keeps || s.kind == K::ReplacesStock || s.kind == K::ReplacesAddon ||
            s.kind == K::HiddenUnder;
  if (keeps)
    q.text +=
        "\n\nWhat is replaced or hidden is kept, and comes back when the add-on on top is "
        "removed.";
  if (plan.counts.removedUnknown > 0)
    q.text += "\n\nA copy of " + archiveName +
              " kept from before these add-ons were merged into it gives those areas back: "
              "'gsltool adopt --stock FILE' takes their stock content from it.";
  q.text += install ? "\n\nAdd anyway?" : "\n\nRemove anyway?";
  // The dry run's lines, with the archive's folder taken out of its path.
  const std::string& path = plan.archive;
  const bool named =
      path.size() >= archiveName.size() &&
      path.compare(path.size() - archiveName.size(), archiveName.size(), archiveName) == 0;
  q.details = withoutFolder(lg::describe(plan),
                            named ? path.substr(0, path.size() - archiveName.size()) : "");
  return q;
}

std::string closingMessage(const Outcome& outcome, Command command, const FolderView& view) {
  std::string text = std::to_string(outcome.files) + " gob files processed\n\n" +
                     std::to_string(outcome.areas) +
                     (command == Command::Add ? " gob areas inserted" : " gob areas removed");
  if (!view.archiveFound && outcome.files > 0)
    text += "\n\n" + view.archiveName() + " is missing from " + shownFolder(view.folder);
  if (outcome.applied) {
    const lg::Counts& n = outcome.counts;
    std::vector<std::string> lines;
    auto line = [&](std::size_t value, const std::string& what) {
      if (value > 0) lines.push_back(areas(value) + " " + what);
    };
    line(n.added, "added");
    line(n.replaced, "replaced (kept for when the add-on goes)");
    line(n.updated, "updated");
    line(n.hidden, "put under later add-ons");
    line(n.removed, "removed");
    line(n.restored, "restored");
    line(n.dropped, "dropped from under other add-ons");
    line(n.leftAlone, "left alone (changed outside this program)");
    if (lines.empty()) {
      text += "\n\nNothing in " + view.archiveName() + " changed";
    } else {
      text += "\n\nIn " + view.archiveName() + ":";
      for (const std::string& l : lines) text += "\n" + l;
    }
  }
  if (!outcome.notProcessed.empty()) {
    text += "\n\nNot processed:";
    for (const NotProcessed& np : outcome.notProcessed) text += "\n" + np.name + ": " + np.reason;
  }
  return text;
}

std::string putOnTop(const FolderView& view, const std::vector<bool>& selected) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < view.entries.size() && i < selected.size(); ++i)
    if (selected[i]) names.push_back(view.entries[i].name);
  if (names.empty()) return "Select the add-ons to put on top first.";
  lg::Wait wait;
  wait.seconds = lg::kDefaultWaitSeconds;
  std::unique_ptr<lg::Ledger> ledger;
  lg::Plan plan;
  Status status = lg::Ledger::open(view.archivePath, lg::Access::Write, ledger, wait);
  if (status) status = lg::planRaise(*ledger, names, plan);
  if (status) status = lg::apply(*ledger, plan);
  if (!status)
    return "Nothing was changed, because of " + view.archiveName() + ": " +
           withoutFolder(varnel::describe(status), view.folder);
  std::string text;
  for (const std::string& addon : plan.addons) {
    const lg::Counts n = plan.countsOf(addon);
    const std::size_t shown = n.replaced, alone = n.leftAlone;
    text += (text.empty() ? "" : "\n") + addon + ": " +
            (shown == 0 ? "on top already"
                        : count(shown, "area shows", "areas show") + " its content again");
    if (alone > 0) text += "; " + areas(alone) + " left alone (changed outside this program)";
  }
  for (const std::string& name : plan.notInstalled)
    text += (text.empty() ? "" : "\n") + name + ": not installed";
  return text;
}

Outcome runCommand(const FolderView& view, Command command, const std::vector<bool>& selected,
                   Frontend& frontend) {
  Outcome out;
  const std::string archiveName = view.archiveName();
  std::unique_ptr<lg::Ledger> ledger;
  if (view.archiveFound)
    if (const Status opened = openWaiting(view, frontend, ledger); !opened)
      out.archiveProblem = withoutFolder(varnel::describe(opened), view.folder);
  auto blockedByArchive = [&](const std::string& name) {
    out.notProcessed.push_back({name, "because of " + archiveName + ": " + out.archiveProblem});
  };

  std::vector<std::string> chosen;  // Add: paths; Remove: names
  const int total = static_cast<int>(view.entries.size());
  frontend.progress(0, total);
  for (int i = 0; i < total; ++i) {
    frontend.progress(i + 1, total);
    if (static_cast<std::size_t>(i) >= selected.size() || !selected[i]) continue;
    const Entry& entry = view.entries[i];
    const std::string path = view.folder + entry.name;
    ++out.files;
    out.areas += static_cast<int>(areaCountOf(path));
    if (!view.archiveFound) continue;
    if (!ledger) {
      blockedByArchive(entry.name);
      continue;
    }
    // A file that has become the default archive under another name since
    // the list was made: adding it to itself or taking it out of itself.
    if (isSameFile(path, view.archivePath)) {
      out.notProcessed.push_back({entry.name, "the same file as " + archiveName});
      continue;
    }
    if (command == Command::Remove) {
      chosen.push_back(entry.name);
      continue;
    }
    if (entry.state == EntryState::CopyOfArchive) {
      out.notProcessed.push_back({entry.name, "a copy of " + archiveName + ", not an add-on"});
      continue;
    }
    // Each file is read now, so that one that cannot be installed does not
    // keep the others from it.
    lg::Plan trial;
    if (const Status s = lg::planInstall(*ledger, {path}, trial); !s) {
      out.notProcessed.push_back({entry.name, fileReason(path, s, view.folder)});
      continue;
    }
    chosen.push_back(path);
  }
  if (!ledger || chosen.empty()) {
    out.message = closingMessage(out, command, view);
    return out;
  }

  const auto makePlan = [&](lg::Plan& plan) {
    return command == Command::Add ? lg::planInstall(*ledger, chosen, plan)
                                   : lg::planUninstall(*ledger, chosen, plan);
  };
  lg::Plan plan;
  Status status = makePlan(plan);
  for (const std::string& name : plan.notInstalled)
    out.notProcessed.push_back({name, "not installed"});
  if (status && !plan.addons.empty()) {
    const Question question = questionFor(plan, archiveName);
    if (!question.text.empty()) {
      // No lock is held while the user thinks: other programs may read and
      // write the archive meanwhile. The plan is made again under the lock
      // and applied only when it is the one the user saw.
      ledger.reset();
      if (!frontend.confirm(question)) {
        out.cancelled = true;
        return out;
      }
      status = openWaiting(view, frontend, ledger);
      lg::Plan again;
      if (status) status = makePlan(again);
      if (status && !lg::samePlan(plan, again)) {
        status = failure(Failure::LedgerUnusable, Subject::Archive, view.archivePath);
        status.reason =
            "it changed while the question was shown, so nothing was changed; "
            "look at the list again and choose once more";
      }
      if (status) plan = again;
    }
    if (status) status = lg::apply(*ledger, plan);
    if (status) {
      out.applied = true;
      out.counts = plan.counts;
    }
  }
  if (!status) {
    out.archiveProblem = withoutFolder(varnel::describe(status), view.folder);
    if (!plan.addons.empty()) {
      for (const std::string& name : plan.addons) blockedByArchive(name);
    } else {
      for (const std::string& c : chosen) blockedByArchive(c.substr(view.folder.size()));
    }
  }
  out.message = closingMessage(out, command, view);
  return out;
}

}  // namespace varnel::desktop
