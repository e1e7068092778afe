// folder_view.cpp - the entries of a GSL folder and the folder in use.
#include "folder_view.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>

#include "varnel/file_checks.h"
#include "varnel/folders.h"
#include "varnel/inspect.h"
#include "varnel/ledger.h"

namespace varnel::desktop {

namespace lg = varnel::ledger;

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Names compared in upper case, as the folder listing sorts them.
bool listedBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) <
           std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

const char* stateWord(EntryState state) {
  switch (state) {
    case EntryState::NotInstalled:
      return "not installed";
    case EntryState::Installed:
      return "installed";
    case EntryState::UpdateAvailable:
      return "update available";
    case EntryState::FileMissing:
      return "file missing";
    case EntryState::FoundInstalled:
      return "found installed";
    case EntryState::CopyOfArchive:
      return "copy of the archive";
  }
  return "";
}

int stateWordRoom(int rowWidth, int nameWidth, int wordWidth) {
  if (nameWidth + wordWidth <= rowWidth) return wordWidth;
  return std::max(0, std::min(wordWidth, rowWidth - std::min(nameWidth, (rowWidth + 1) / 2)));
}

bool Entry::installed() const {
  return state == EntryState::Installed || state == EntryState::UpdateAvailable ||
         state == EntryState::FileMissing || state == EntryState::FoundInstalled;
}

std::string describeEntry(const Entry& entry) {
  std::string text = entry.name + "\n";
  switch (entry.state) {
    case EntryState::NotInstalled:
      return text + "Not installed";
    case EntryState::CopyOfArchive:
      return text +
             "A copy of the default archive: it holds at least half of its areas, nearly all "
             "with the archive's own content, so it is not added";
    case EntryState::FoundInstalled:
      text += "Found installed " + entry.installedAt;
      break;
    default:
      text += "Installed " + entry.installedAt;
      break;
  }
  text += "\n" + std::to_string(entry.owned) + " areas owned, " + std::to_string(entry.hidden) +
          " hidden by later add-ons";
  if (entry.state == EntryState::UpdateAvailable)
    text += "\nThe file has changed since it was installed: Add updates it";
  if (entry.state == EntryState::FileMissing)
    text += "\nThe file is gone from the folder: Remove takes its areas out";
  return text;
}

std::string FolderView::archiveName() const {
  return archivePath.substr(folder.size());
}

std::string waitingText(const std::string& guarded, const FolderView& view) {
  return "Waiting for another program that is using " + withoutFolder(guarded, view.folder) +
         ".\n\nNothing is changed until it is done. Varnel stops waiting after " +
         std::to_string(lg::kDefaultWaitSeconds) + " seconds, or when you press Cancel.";
}

FolderView readFolder(const std::string& folder, Waiter* waiter) {
  FolderView view;
  view.folder = folder;
  // What a crashed edit left beside the archives goes before they are listed.
  clearStaleParts(folder);
  view.archivePath = defaultArchivePath(folder);
  view.archiveFound = fileKind(view.archivePath) != FileKind::Missing;

  std::map<std::string, lg::AddonStatus> installed;  // by lower-case name
  std::unique_ptr<lg::Ledger> ledger;                // read only, while the list is made
  if (view.archiveFound) {
    bool waited = false;
    lg::Wait wait;
    wait.seconds = lg::kDefaultWaitSeconds;
    wait.waiting = [&](const std::string& guarded) {
      if (waiter == nullptr) return true;
      waited = true;
      return waiter->waiting(waitingText(guarded, view));
    };
    const Status status = lg::Ledger::open(view.archivePath, lg::Access::Read, ledger, wait);
    if (waited) waiter->waited();
    if (status) {
      for (lg::AddonStatus& s : lg::status(*ledger)) installed[lower(s.addon.name)] = s;
    } else {
      view.ledgerProblem = withoutFolder(varnel::describe(status), folder);
    }
  }

  auto fromStatus = [](Entry& entry, const lg::AddonStatus& s) {
    entry.installedAt = s.addon.installedAt;
    entry.owned = s.owned;
    entry.hidden = s.hidden;
    if (s.file == lg::AddonStatus::File::Missing) {
      entry.state = EntryState::FileMissing;
    } else if (s.file == lg::AddonStatus::File::Changed) {
      entry.state = EntryState::UpdateAvailable;
    } else {
      entry.state = s.addon.adopted ? EntryState::FoundInstalled : EntryState::Installed;
    }
  };
  for (const std::string& name : customArchives(folder)) {
    Entry entry;
    entry.name = name;
    auto it = installed.find(lower(name));
    if (it != installed.end()) {
      fromStatus(entry, it->second);
      // The ledger looked for the file under its own spelling.
      if (entry.state == EntryState::FileMissing) entry.state = EntryState::Installed;
      installed.erase(it);
    } else if (ledger && lg::isArchiveCopy(*ledger, folder + name)) {
      entry.state = EntryState::CopyOfArchive;
    }
    view.entries.push_back(std::move(entry));
  }
  for (const auto& [key, s] : installed) {
    if (s.file != lg::AddonStatus::File::Missing) continue;
    Entry entry;
    entry.name = s.addon.name;
    fromStatus(entry, s);
    view.entries.push_back(std::move(entry));
  }
  std::stable_sort(view.entries.begin(), view.entries.end(),
                   [](const Entry& a, const Entry& b) { return listedBefore(a.name, b.name); });
  return view;
}

std::string ledgerNotice(const FolderView& view) {
  if (view.ledgerProblem.empty()) return "";
  std::string reason = view.ledgerProblem;
  reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
  return "No add-on is marked installed: the ledger of " + view.archiveName() +
         ", where installs are recorded, cannot be used.\n\n" + reason;
}

std::string withoutFolder(std::string message, const std::string& folder) {
  if (folder.empty()) return message;
  for (std::size_t at = message.find(folder); at != std::string::npos;
       at = message.find(folder, at))
    message.erase(at, folder.size());
  return message;
}

bool holdsDefaultArchive(const std::string& folder) {
  const FileKind kind = fileKind(defaultArchivePath(folder));
  return kind != FileKind::Missing && kind != FileKind::Folder;
}

FolderChoice chooseFolder(const std::string& argument, const std::string& programFolder,
                          const std::string& remembered) {
  using From = FolderChoice::From;
  if (!argument.empty()) return {argument, From::Argument};
  if (holdsDefaultArchive(programFolder)) return {programFolder, From::ProgramFolder};
  if (!remembered.empty() && fileKind(remembered) == FileKind::Folder)
    return {remembered, From::Remembered};
  return {programFolder, From::Nowhere};
}

}  // namespace varnel::desktop
