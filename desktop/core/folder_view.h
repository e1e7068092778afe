// folder_view.h - what the desktop program shows of a GSL folder: its
// add-on files and the installed add-ons whose file is gone, each with its
// state as the default archive's ledger knows it, and the folder a
// front-end works on. No window toolkit: every front-end shares it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varnel::desktop {

enum class EntryState {
  NotInstalled,
  Installed,
  UpdateAvailable,  // installed, and its file has changed since
  FileMissing,      // installed, its file is gone from the folder
  FoundInstalled,   // its areas were in the archive when the ledger was made
  CopyOfArchive,    // a copy of the default archive (see ledger::isArchiveCopy)
};

// The state as one word or two for the list: "installed", "file missing"...
const char* stateWord(EntryState state);

// The room for the state word after the name in a row of the list,
// `rowWidth` wide (widths in pixels, the gap between them in `wordWidth`).
// The name comes first: the whole word when both fit; otherwise the name
// keeps what it needs up to half the row, and the word gets the rest, to be
// cut short (or left out by a front-end whose icon tells the state).
int stateWordRoom(int rowWidth, int nameWidth, int wordWidth);

struct Entry {
  std::string name;  // file name in the folder, 8-bit as the library takes it
  EntryState state = EntryState::NotInstalled;
  // Installed states only.
  std::string installedAt;  // UTC, as the ledger writes it
  std::size_t owned = 0;    // areas it has a layer in
  std::size_t hidden = 0;   // of those, under a later add-on
  bool installed() const;
};

// The full name, the state and, for an installed add-on, when and how many
// areas: the text of an entry's tooltip.
std::string describeEntry(const Entry& entry);

struct FolderView {
  std::string folder;       // "" or ending in the path delimiter
  std::string archivePath;  // the default archive, whether or not it exists
  bool archiveFound = false;
  std::string ledgerProblem;   // why the archive's ledger could not be read
  std::vector<Entry> entries;  // by name, compared in upper case
  // The archive's file name as the user sees it ("cfs2.gsl", "CFS2.GSL").
  std::string archiveName() const;
};

// What a front-end shows while it waits for another program's lock.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Another program holds a lock that is needed (the archive's or this
  // user's work folder's). Called about every tenth of a second from half a
  // second into the wait, with the text to show: the front-end shows that
  // it is busy and keeps its window drawn. False stops the wait. The wait
  // ends by itself after ledger::kDefaultWaitSeconds.
  virtual bool waiting(const std::string& text) = 0;
  // The wait is over, either way (called only after waiting()).
  virtual void waited() = 0;
};

// Lists a folder ("" = the current folder; otherwise ending in the path
// delimiter). Part files that a crashed edit left behind go first. Reads
// the ledger without writing anything. While another program holds the
// archive's lock, `waiter` (if any) is told; when the wait ends without the
// lock, the files are listed as not installed and `ledgerProblem` says why.
FolderView readFolder(const std::string& folder, Waiter* waiter = nullptr);

// What a front-end shows while it waits for another program's lock;
// `guarded` as the ledger names it.
std::string waitingText(const std::string& guarded, const FolderView& view);

// When the ledger could not be used: that no add-on is marked installed,
// and why, in the ledger's own words; "" when it was read.
std::string ledgerNotice(const FolderView& view);

// A library message with the folder's paths cut to their names: the user
// knows the folder from the window's title.
std::string withoutFolder(std::string message, const std::string& folder);

// The folder a front-end works on, and where it came from.
struct FolderChoice {
  enum class From { Argument, ProgramFolder, Remembered, Nowhere };
  std::string folder;  // ending in the path delimiter; the program's when Nowhere
  From from = From::Nowhere;
};
// The folder named on the command line, else the program's folder when it
// holds the default archive, else the remembered folder while it still is
// one; else nothing fits, and the front-end offers a folder picker. The
// arguments are folders ending in the path delimiter, or empty.
FolderChoice chooseFolder(const std::string& argument, const std::string& programFolder,
                          const std::string& remembered);
// True when the folder holds a default archive (a file of that name).
bool holdsDefaultArchive(const std::string& folder);

}  // namespace varnel::desktop
