// desktop_core_test.cpp - the desktop core on folders built from bytes: the
// entries and their states, and Add and Remove from the question to the
// closing message.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "folder_view.h"
#include "ledger_check.h"
#include "support/test_support.h"
#include "varnel/ledger.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
namespace lg = varnel::ledger;
using varnel::desktop::Command;
using varnel::desktop::EntryState;

std::string area(unsigned n) {
  return vt::areaName(n);
}

vt::Bytes dataOf(const std::string& name, unsigned seed) {
  return vt::patternBytes(48 + name.size() + seed, static_cast<unsigned>(name[3]) + seed);
}

vt::Bytes archiveOf(const std::vector<std::string>& names, unsigned seed) {
  std::vector<vt::Area> areas;
  for (const auto& n : names) areas.push_back({n, dataOf(n, seed)});
  return vt::buildArchive(areas);
}

// The stock: three areas; add-ons hold some of them and new ones.
const std::vector<std::string> kStock = {area(0x100), area(0x101), area(0x102)};

class Folder {
 public:
  Folder() { vt::writeFile(dir_.file("cfs2.gsl"), archiveOf(kStock, 1)); }
  std::string folder() const { return dir_.path() + "/"; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  void addon(const std::string& name, const std::vector<std::string>& areas, unsigned seed = 7) {
    vt::writeFile(file(name), archiveOf(areas, seed));
  }
  // Installs add-on files through the ledger, as any of our programs does.
  void install(const std::vector<std::string>& names) {
    varnel::Status status;
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(file("cfs2.gsl"), lg::Access::Write, ledger);
    ASSERT_TRUE(ledger) << varnel::describe(status);
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back(file(n));
    lg::Plan plan;
    status = lg::planInstall(*ledger, paths, plan);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
    status = lg::apply(*ledger, plan);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
  }

 private:
  vt::TempDir dir_;
};

// A front-end that records what it is shown and answers the question.
struct Recorder : varnel::desktop::Frontend {
  bool answer = true;
  std::vector<std::pair<int, int>> positions;
  std::vector<varnel::desktop::Question> questions;
  // Waiting: every text shown, when the first came, and whether the busy
  // state was left again; the wait goes on for `keepWaiting` calls.
  std::vector<std::string> waits;
  std::chrono::steady_clock::time_point firstWait;
  int waitsEnded = 0;
  std::size_t keepWaiting = 1000;
  // Called with the number of texts shown so far, after each.
  std::function<void(std::size_t)> onWait;
  void progress(int position, int maximum) override { positions.emplace_back(position, maximum); }
  bool confirm(const varnel::desktop::Question& q) override {
    questions.push_back(q);
    return answer;
  }
  bool waiting(const std::string& text) override {
    if (waits.empty()) firstWait = std::chrono::steady_clock::now();
    waits.push_back(text);
    if (onWait) onWait(waits.size());
    return waits.size() < keepWaiting;
  }
  void waited() override { ++waitsEnded; }
};

std::vector<std::pair<std::string, EntryState>> entriesOf(const varnel::desktop::FolderView& v) {
  std::vector<std::pair<std::string, EntryState>> out;
  for (const auto& e : v.entries) out.emplace_back(e.name, e.state);
  return out;
}

std::vector<bool> select(const varnel::desktop::FolderView& view,
                         const std::vector<std::string>& names) {
  std::vector<bool> out(view.entries.size(), false);
  for (std::size_t i = 0; i < view.entries.size(); ++i)
    for (const auto& n : names) out[i] = out[i] || view.entries[i].name == n;
  return out;
}

TEST(DesktopCoreFolder, EveryEntryStateFromOneFolder) {
  Folder f;
  // Found installed: merged into the archive before there was a ledger.
  f.addon("Old.gsl", {area(0x300)});
  vt::writeFile(f.file("cfs2.gsl"), vt::buildArchive({{kStock[0], dataOf(kStock[0], 1)},
                                                      {kStock[1], dataOf(kStock[1], 1)},
                                                      {kStock[2], dataOf(kStock[2], 1)},
                                                      {area(0x300), dataOf(area(0x300), 7)}}));
  f.addon("a.gsl", {area(0x200), kStock[0]});
  f.addon("changed.gsl", {area(0x201)});
  f.addon("gone.gsl", {area(0x202), kStock[1]});
  f.install({"a.gsl", "changed.gsl", "gone.gsl"});
  f.addon("changed.gsl", {area(0x201)}, 9);
  fs::remove(f.file("gone.gsl"));
  f.addon("new.gsl", {area(0x203)});
  fs::copy_file(f.file("cfs2.gsl"), f.file("backup.gsl"));

  const auto view = varnel::desktop::readFolder(f.folder());
  EXPECT_TRUE(view.archiveFound);
  EXPECT_EQ(view.ledgerProblem, "");
  const std::vector<std::pair<std::string, EntryState>> expected = {
      {"a.gsl", EntryState::Installed},
      {"backup.gsl", EntryState::CopyOfArchive},
      {"changed.gsl", EntryState::UpdateAvailable},
      {"gone.gsl", EntryState::FileMissing},
      {"new.gsl", EntryState::NotInstalled},
      {"Old.gsl", EntryState::FoundInstalled},
  };
  EXPECT_EQ(entriesOf(view), expected);
  EXPECT_EQ(view.entries[3].owned, 2u);
  const std::string tip = varnel::desktop::describeEntry(view.entries[3]);
  EXPECT_EQ(tip.substr(0, 18), "gone.gsl\nInstalled");
  EXPECT_NE(tip.find("\n2 areas owned, 0 hidden by later add-ons\nThe file is gone"),
            std::string::npos)
      << tip;
}

// The name comes first in a narrow row: the state word gets what the name
// leaves of the row, the name never less than half of it.
TEST(DesktopCoreFolder, TheStateWordGivesWayToTheName) {
  struct Case {
    int row, name, word, room;
  };
  for (const Case& c : std::vector<Case>{
           {200, 80, 90, 90},    // both fit
           {200, 110, 90, 90},   // both fit, to the pixel
           {200, 150, 90, 90},   // the name keeps half the row, cut short; the word whole
           {140, 95, 85, 70},    // the name needs more than half: the word gets half
           {141, 95, 85, 70},    // an odd row: the name's half is the larger
           {140, 30, 130, 110},  // a short name, a word too long: the rest of the row
           {10, 95, 85, 5},
           {0, 95, 85, 0},
       }) {
    SCOPED_TRACE(testing::Message() << c.row << " " << c.name << " " << c.word);
    EXPECT_EQ(varnel::desktop::stateWordRoom(c.row, c.name, c.word), c.room);
  }
}

TEST(DesktopCoreFolder, FolderWithoutArchiveListsFilesAsNotInstalled) {
  vt::TempDir dir;
  vt::writeFile(dir.file("b.gsl"), archiveOf({area(0x200)}, 7));
  vt::writeFile(dir.file("A.gsl"), archiveOf(kStock, 1));
  const auto view = varnel::desktop::readFolder(dir.path() + "/");
  EXPECT_FALSE(view.archiveFound);
  EXPECT_EQ(view.archiveName(), "cfs2.gsl");
  const std::vector<std::pair<std::string, EntryState>> expected = {
      {"A.gsl", EntryState::NotInstalled}, {"b.gsl", EntryState::NotInstalled}};
  EXPECT_EQ(entriesOf(view), expected);
}

TEST(DesktopCoreFolder, FolderInUse) {
  using From = varnel::desktop::FolderChoice::From;
  vt::TempDir withArchive, without, remembered;
  vt::writeFile(withArchive.file("CFS2.GSL"), archiveOf(kStock, 1));
  const std::string w = withArchive.path() + "/", o = without.path() + "/",
                    r = remembered.path() + "/", gone = without.path() + "/gone/";
  struct Case {
    std::string argument, program, remembered;
    std::string folder;
    From from;
  } cases[] = {
      {o, w, r, o, From::Argument},        // an argument wins, archive or not
      {"", w, r, w, From::ProgramFolder},  // the program's folder when it holds the archive
      {"", o, r, r, From::Remembered},     // else the remembered one
      {"", o, gone, o, From::Nowhere},     // a remembered folder that is gone
      {"", o, "", o, From::Nowhere},
  };
  for (const Case& c : cases) {
    const auto choice = varnel::desktop::chooseFolder(c.argument, c.program, c.remembered);
    EXPECT_EQ(choice.folder, c.folder) << c.argument << "|" << c.program << "|" << c.remembered;
    EXPECT_EQ(choice.from, c.from) << c.argument << "|" << c.program << "|" << c.remembered;
  }
}

// The batch of the players' report: three add-ons at once, the last hiding
// two tiles of the first and the only tile of the second.
TEST(DesktopCoreCommands, BatchThatHidesItsOwnAddonsAsksWithTheWholePlan) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    Folder f;
    f.addon("harbour.gsl", {area(0x200), area(0x201), area(0x202), kStock[0]});
    f.addon("midway.gsl", {area(0x210)});
    f.addon("tokyo_airfields.gsl", {area(0x200), area(0x201), area(0x210), area(0x220)}, 8);
    f.addon("unchosen.gsl", {area(0x230)});
    const vt::Bytes before = vt::readFile(f.file("cfs2.gsl"));
    const auto view = varnel::desktop::readFolder(f.folder());
    Recorder r;
    r.answer = yes;
    const auto out = varnel::desktop::runCommand(
        view, Command::Add, select(view, {"harbour.gsl", "midway.gsl", "tokyo_airfields.gsl"}), r);

    ASSERT_EQ(r.questions.size(), 1u);
    // Where they hide each other, the areas are named.
    EXPECT_EQ(r.questions[0].text,
              "Adding 3 add-ons to cfs2.gsl, in the order of the list, top first (a later one "
              "goes over an earlier one):\n"
              "\nharbour.gsl: 1 new area; replaces 1 stock area; 2 areas end up under "
              "tokyo_airfields.gsl, which comes later in this batch"
              "\nmidway.gsl: 1 area ends up under tokyo_airfields.gsl, which comes later in "
              "this batch"
              "\ntokyo_airfields.gsl: 4 new areas; goes over 2 areas of harbour.gsl, earlier in "
              "this batch: " +
                  area(0x200) + ", " + area(0x201) +
                  "; goes over 1 area of midway.gsl, earlier in this batch: " + area(0x210) +
                  "\n\nmidway.gsl will be wholly hidden: none of its areas stays on top."
                  "\n\nWhat is replaced or hidden is kept, and comes back when the add-on on "
                  "top is removed."
                  "\n\nAdd anyway?");
    // The details are the dry run, every area by name, without the folder.
    EXPECT_EQ(r.questions[0].details.find(f.folder()), std::string::npos);
    EXPECT_NE(r.questions[0].details.find(area(0x220)), std::string::npos);
    const std::vector<std::pair<int, int>> positions = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}};
    EXPECT_EQ(r.positions, positions);
    EXPECT_EQ(out.cancelled, !yes);
    if (!yes) {
      EXPECT_EQ(vt::readFile(f.file("cfs2.gsl")), before);
      continue;
    }
    EXPECT_EQ(out.message,
              "3 gob files processed\n\n9 gob areas inserted\n\nIn cfs2.gsl:\n5 areas added\n"
              "1 area replaced (kept for when the add-on goes)\n3 areas put under later "
              "add-ons");
    const auto areas = vt::areasOf(vt::readFile(f.file("cfs2.gsl")));
    EXPECT_EQ(areas.at(area(0x200)), dataOf(area(0x200), 8));
    EXPECT_EQ(areas.at(area(0x202)), dataOf(area(0x202), 7));
  }
}

// A batch that hides many areas of its own names the first ten in the
// question; the details hold every one.
TEST(DesktopCoreCommands, ABatchHidingManyAreasNamesTheFirstTen) {
  Folder f;
  std::vector<std::string> shared;
  for (unsigned i = 0; i < 12; ++i) shared.push_back(area(0x300 + i));
  f.addon("early.gsl", shared);
  f.addon("late.gsl", shared, 8);
  const auto view = varnel::desktop::readFolder(f.folder());
  Recorder r;
  r.answer = false;
  varnel::desktop::runCommand(view, Command::Add, select(view, {"early.gsl", "late.gsl"}), r);
  ASSERT_EQ(r.questions.size(), 1u);
  std::string names;
  for (unsigned i = 0; i < 10; ++i) names += (i == 0 ? "" : ", ") + shared[i];
  EXPECT_NE(r.questions[0].text.find("\nlate.gsl: 12 new areas; goes over 12 areas of early.gsl, "
                                     "earlier in this batch: " +
                                     names + " and 2 more\n"),
            std::string::npos)
      << r.questions[0].text;
  EXPECT_NE(r.questions[0].details.find(shared[11]), std::string::npos);
}

// While the question is open no lock is held: another program reads and
// writes the archive meanwhile, without waiting for the answer. The plan is
// made again when the answer comes: applied when what it reads is as it
// was, refused (nothing changed) when another install took its areas.
TEST(DesktopCoreCommands, TheQuestionHoldsNoLockAndAppliesOnlyWhatItShowed) {
  struct Case {
    const char* what;
    std::vector<std::string> otherAreas;  // of the add-on installed meanwhile
    bool applied;
  } cases[] = {
      {"another area changed meanwhile", {kStock[1]}, true},
      {"the same area changed meanwhile", {kStock[0]}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    f.addon("harbour.gsl", {area(0x200), kStock[0]});  // replaces stock: asks
    f.addon("other.gsl", c.otherAreas, 9);
    const auto view = varnel::desktop::readFolder(f.folder());
    // The front-end runs the other program while the question is open,
    // and gives it ten seconds.
    struct Meanwhile : Recorder {
      Folder* folder = nullptr;
      bool otherFinished = false;
      std::future<void> other;
      bool confirm(const varnel::desktop::Question& q) override {
        other = std::async(std::launch::async, [this] {
          varnel::Status status;
          std::unique_ptr<lg::Ledger> ledger;
          status = lg::Ledger::open(folder->file("cfs2.gsl"), lg::Access::Read, ledger);
          EXPECT_TRUE(ledger) << varnel::describe(status);
          ledger.reset();
          folder->install({"other.gsl"});
        });
        otherFinished = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return Recorder::confirm(q);
      }
    } r;
    r.folder = &f;
    const auto out =
        varnel::desktop::runCommand(view, Command::Add, select(view, {"harbour.gsl"}), r);
    if (r.other.valid()) r.other.wait();
    ASSERT_EQ(r.questions.size(), 1u);
    EXPECT_TRUE(r.otherFinished) << "the other program waited for the question";
    EXPECT_EQ(out.applied, c.applied);
    const auto areas = vt::areasOf(vt::readFile(f.file("cfs2.gsl")));
    EXPECT_EQ(areas.at(c.otherAreas[0]), dataOf(c.otherAreas[0], 9));  // the other's, kept
    if (c.applied) {
      EXPECT_EQ(out.archiveProblem, "");
      EXPECT_EQ(areas.at(area(0x200)), dataOf(area(0x200), 7));
    } else {
      EXPECT_EQ(out.archiveProblem,
                "it changed while the question was shown, so nothing was changed; look at the "
                "list again and choose once more");
      EXPECT_EQ(areas.count(area(0x200)), 0u);
    }
  }
}

#if !defined(_WIN32)  // the other program: a process that holds the lock
// While another program holds the archive's lock, the command says so
// within a second and keeps saying so while it waits; Cancel stops the wait
// with nothing changed, and a lock let go lets the command go on.
TEST(DesktopCoreCommands, AnotherProgramsLockIsWaitedForInABusyStateThatCanBeCancelled) {
  const std::string text =
      "Waiting for another program that is using the archive 'cfs2.gsl'.\n\nNothing is changed "
      "until it is done. Varnel stops waiting after 30 seconds, or when you press Cancel.";
  Folder f;
  f.addon("harbour.gsl", {area(0x200)});
  const auto view = varnel::desktop::readFolder(f.folder());
  const vt::Bytes stock = vt::readFile(f.file("cfs2.gsl"));
  {
    vt::LockHolder other(f.file("cfs2.gsl.lock"));
    ASSERT_TRUE(other.holds());
    Recorder r;
    r.keepWaiting = 3;
    const auto start = std::chrono::steady_clock::now();
    const auto out =
        varnel::desktop::runCommand(view, Command::Add, select(view, {"harbour.gsl"}), r);
    ASSERT_EQ(r.waits.size(), 3u);
    EXPECT_LT(r.firstWait - start, std::chrono::seconds(1));
    EXPECT_EQ(r.waits[0], text);
    EXPECT_EQ(r.waitsEnded, 1);
    EXPECT_FALSE(out.applied);
    EXPECT_EQ(out.archiveProblem,
              "stopped waiting: another program is using the archive 'cfs2.gsl' (it holds its "
              "lock); nothing was changed");
    EXPECT_EQ(vt::readFile(f.file("cfs2.gsl")), stock);
    EXPECT_FALSE(fs::exists(f.file("cfs2.gsl.ledger")));
  }
  // The other program lets go while the busy state shows, however slowly
  // this machine runs.
  vt::LockHolder other(f.file("cfs2.gsl.lock"));
  ASSERT_TRUE(other.holds());
  Recorder r;
  r.onWait = [&](std::size_t shown) {
    if (shown == 2) other.release();
  };
  const auto out =
      varnel::desktop::runCommand(view, Command::Add, select(view, {"harbour.gsl"}), r);
  EXPECT_GE(r.waits.size(), 2u);
  EXPECT_EQ(r.waitsEnded, 1);
  EXPECT_TRUE(out.applied) << out.archiveProblem;
  EXPECT_EQ(vt::areasOf(vt::readFile(f.file("cfs2.gsl"))).count(area(0x200)), 1u);
}

// The list's refresh reads the ledger, and so waits for the archive's lock
// as a command does: busy within a second, Cancel (or the give-up) lists
// the files with the reason why none shows installed, and a lock let go
// lets the refresh read the states.
TEST(DesktopCoreFolder, ARefreshWaitsForAnotherProgramsLockInABusyState) {
  Folder f;
  f.addon("harbour.gsl", {area(0x200)});
  f.addon("midway.gsl", {area(0x210)});
  f.install({"harbour.gsl"});
  const std::vector<std::pair<std::string, EntryState>> read = {
      {"harbour.gsl", EntryState::Installed}, {"midway.gsl", EntryState::NotInstalled}};
  {
    vt::LockHolder other(f.file("cfs2.gsl.lock"));
    ASSERT_TRUE(other.holds());
    Recorder r;
    r.keepWaiting = 3;
    const auto start = std::chrono::steady_clock::now();
    const auto view = varnel::desktop::readFolder(f.folder(), &r);
    ASSERT_EQ(r.waits.size(), 3u);
    EXPECT_LT(r.firstWait - start, std::chrono::seconds(1));
    EXPECT_EQ(r.waits[0],
              "Waiting for another program that is using the archive 'cfs2.gsl'.\n\nNothing is "
              "changed until it is done. Varnel stops waiting after 30 seconds, or when you "
              "press Cancel.");
    EXPECT_EQ(r.waitsEnded, 1);
    const std::vector<std::pair<std::string, EntryState>> unread = {
        {"harbour.gsl", EntryState::NotInstalled}, {"midway.gsl", EntryState::NotInstalled}};
    EXPECT_EQ(entriesOf(view), unread);
    EXPECT_EQ(varnel::desktop::ledgerNotice(view),
              "No add-on is marked installed: the ledger of cfs2.gsl, where installs are "
              "recorded, cannot be used.\n\nStopped waiting: another program is using the "
              "archive 'cfs2.gsl' (it holds its lock); nothing was changed");
  }
  // The other program lets go while the busy state shows, however slowly
  // this machine runs.
  vt::LockHolder other(f.file("cfs2.gsl.lock"));
  ASSERT_TRUE(other.holds());
  Recorder r;
  r.onWait = [&](std::size_t shown) {
    if (shown == 2) other.release();
  };
  const auto view = varnel::desktop::readFolder(f.folder(), &r);
  EXPECT_GE(r.waits.size(), 2u);
  EXPECT_EQ(r.waitsEnded, 1);
  EXPECT_EQ(view.ledgerProblem, "");
  EXPECT_EQ(entriesOf(view), read);
  // Without a lock held, nothing is shown.
  Recorder quiet;
  EXPECT_EQ(entriesOf(varnel::desktop::readFolder(f.folder(), &quiet)), read);
  EXPECT_TRUE(quiet.waits.empty());
  EXPECT_EQ(quiet.waitsEnded, 0);
}
#endif

struct CommandCase {
  const char* name;
  Command command;
  std::vector<std::string> installed;  // before the command, in order
  std::vector<std::string> chosen;
  bool asks;
  std::string message;
};

// Cases are shown by name in test listings.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

class DesktopCoreCommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DesktopCoreCommandTable, ClosingMessage) {
  const CommandCase& c = GetParam();
  Folder f;
  f.addon("a.gsl", {area(0x200), area(0x201)});
  f.addon("b.gsl", {area(0x201), kStock[0]}, 8);
  f.addon("c.gsl", {area(0x202)});
  vt::writeText(f.file("readme.gsl"), "Unpack into the GSL folder.\r\n");
  vt::Bytes cut = archiveOf({area(0x203), area(0x204)}, 7);
  cut.resize(cut.size() - 40);
  vt::writeFile(f.file("cut.gsl"), cut);
  if (!c.installed.empty()) f.install(c.installed);
  const auto view = varnel::desktop::readFolder(f.folder());
  Recorder r;
  const auto out = varnel::desktop::runCommand(view, c.command, select(view, c.chosen), r);
  EXPECT_EQ(r.questions.size(), c.asks ? 1u : 0u);
  EXPECT_EQ(out.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopCoreCommandTable,
    ::testing::Values(
        CommandCase{"AddNewAreasOnly",
                    Command::Add,
                    {},
                    {"a.gsl", "c.gsl"},
                    false,
                    "2 gob files processed\n\n3 gob areas inserted\n\nIn cfs2.gsl:\n3 areas "
                    "added"},
        CommandCase{"AddWithFilesThatAreNoArchives",
                    Command::Add,
                    {},
                    {"c.gsl", "cut.gsl", "readme.gsl"},
                    false,
                    "3 gob files processed\n\n1 gob areas inserted\n\nIn cfs2.gsl:\n1 area "
                    "added\n\nNot processed:\ncut.gsl: 'cut.gsl' is damaged: its directory or "
                    "areas are out of place\nreadme.gsl: a text file, not a GSL archive"},
        CommandCase{"AddInstalledUnchanged",
                    Command::Add,
                    {"c.gsl"},
                    {"c.gsl"},
                    false,
                    "1 gob files processed\n\n1 gob areas inserted\n\nNothing in cfs2.gsl "
                    "changed"},
        CommandCase{"RemoveRestoresWhatLayUnder",
                    Command::Remove,
                    {"a.gsl", "b.gsl"},
                    {"b.gsl"},
                    false,
                    "1 gob files processed\n\n2 gob areas removed\n\nIn cfs2.gsl:\n2 areas "
                    "restored"},
        CommandCase{"AddOverAnotherAddonAsks",
                    Command::Add,
                    {"a.gsl"},
                    {"b.gsl"},
                    true,
                    "1 gob files processed\n\n2 gob areas inserted\n\nIn cfs2.gsl:\n2 areas "
                    "replaced (kept for when the add-on goes)"},
        CommandCase{"RemoveBoth",
                    Command::Remove,
                    {"a.gsl", "b.gsl"},
                    {"a.gsl", "b.gsl"},
                    false,
                    "2 gob files processed\n\n4 gob areas removed\n\nIn cfs2.gsl:\n2 areas "
                    "removed\n1 area restored\n1 area dropped from under other add-ons"},
        CommandCase{"RemoveNotInstalled",
                    Command::Remove,
                    {"a.gsl"},
                    {"c.gsl"},
                    false,
                    "1 gob files processed\n\n1 gob areas removed\n\nNot processed:\nc.gsl: "
                    "not installed"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// The closing message gives the plan's numbers: an area that two removed
// add-ons hold, changed by another tool since, is left alone once.
TEST(DesktopCoreCommands, TheClosingMessageGivesThePlansNumbers) {
  Folder f;
  f.addon("a.gsl", {area(0x200), kStock[0]});
  f.addon("b.gsl", {kStock[0], area(0x201)}, 8);
  f.install({"a.gsl", "b.gsl"});
  // Another tool puts its own bytes into the shared area.
  auto areasNow = vt::areasOf(vt::readFile(f.file("cfs2.gsl")));
  areasNow[kStock[0]] = dataOf(kStock[0], 30);
  std::vector<vt::Area> rebuilt;
  for (const auto& [name, bytes] : areasNow) rebuilt.push_back({name, bytes});
  vt::writeFile(f.file("cfs2.gsl"), vt::buildArchive(rebuilt));

  const auto view = varnel::desktop::readFolder(f.folder());
  varnel::Status status;
  lg::Plan plan;
  {
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(f.file("cfs2.gsl"), lg::Access::Read, ledger);
    ASSERT_TRUE(ledger) << varnel::describe(status);
    status = lg::planUninstall(*ledger, {"a.gsl", "b.gsl"}, plan);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
  }
  EXPECT_EQ(plan.counts.removed, 2u);
  EXPECT_EQ(plan.counts.leftAlone, 1u);
  Recorder r;
  const auto out =
      varnel::desktop::runCommand(view, Command::Remove, select(view, {"a.gsl", "b.gsl"}), r);
  ASSERT_TRUE(out.applied) << out.archiveProblem;
  EXPECT_EQ(out.message,
            "2 gob files processed\n\n4 gob areas removed\n\nIn cfs2.gsl:\n2 areas removed\n1 "
            "area left alone (changed outside this program)");
  EXPECT_EQ(vt::areasOf(vt::readFile(f.file("cfs2.gsl"))).at(kStock[0]), dataOf(kStock[0], 30));
}

TEST(DesktopCoreCommands, MissingFileIsRemovedAndNotAdded) {
  Folder f;
  f.addon("gone.gsl", {area(0x200), kStock[1]});
  f.install({"gone.gsl"});
  fs::remove(f.file("gone.gsl"));
  auto view = varnel::desktop::readFolder(f.folder());
  ASSERT_EQ(view.entries.size(), 1u);
  Recorder r;
  auto out = varnel::desktop::runCommand(view, Command::Add, {true}, r);
  EXPECT_EQ(out.message,
            "1 gob files processed\n\n0 gob areas inserted\n\nNot processed:\ngone.gsl: the file "
            "is gone");
  out = varnel::desktop::runCommand(view, Command::Remove, {true}, r);
  EXPECT_EQ(out.message,
            "1 gob files processed\n\n0 gob areas removed\n\nIn cfs2.gsl:\n1 area removed\n1 "
            "area restored");
  EXPECT_EQ(vt::areasOf(vt::readFile(f.file("cfs2.gsl"))), vt::areasOf(archiveOf(kStock, 1)));
  EXPECT_TRUE(varnel::desktop::readFolder(f.folder()).entries.empty());
}

// An add-on merged by hand before the ledger: what its areas replaced was
// never known. Removing it asks first and names every tile that would leave
// the archive; No changes nothing, and a backup of the stock archive in the
// folder (listed as a copy) makes the removal give back the stock areas.
TEST(DesktopCoreCommands, RemovingAreasWhoseStockIsUnknownAsksAndNamesThem) {
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with a backup" : "without a backup");
    Folder f;
    // Eight stock areas: an add-on of two is far from half of them.
    std::vector<std::string> names = kStock;
    for (unsigned i = 0; i < 5; ++i) names.push_back(area(0x110 + i));
    const vt::Bytes stock = archiveOf(names, 1);
    f.addon("old.gsl", {kStock[0], area(0x300)});
    std::vector<vt::Area> merged = {{area(0x300), dataOf(area(0x300), 7)}};
    for (const auto& n : names) merged.push_back({n, dataOf(n, n == kStock[0] ? 7 : 1)});
    vt::writeFile(f.file("cfs2.gsl"), vt::buildArchive(merged));
    if (backup) vt::writeFile(f.file("backup.gsl"), stock);
    const vt::Bytes before = vt::readFile(f.file("cfs2.gsl"));
    auto view = varnel::desktop::readFolder(f.folder());
    ASSERT_EQ(entriesOf(view).back(),
              std::make_pair(std::string("old.gsl"), EntryState::FoundInstalled));
    EXPECT_EQ(view.entries.front().state,
              backup ? EntryState::CopyOfArchive : EntryState::FoundInstalled);
    Recorder r;
    r.answer = false;
    auto out = varnel::desktop::runCommand(view, Command::Remove, select(view, {"old.gsl"}), r);
    if (backup) {
      EXPECT_TRUE(r.questions.empty());
      EXPECT_EQ(vt::areasOf(vt::readFile(f.file("cfs2.gsl"))), vt::areasOf(stock));
      continue;
    }
    ASSERT_EQ(r.questions.size(), 1u);
    EXPECT_NE(r.questions[0].text.find("old.gsl: 2 areas leave the archive with nothing to put "
                                       "back (the stock content there was never known): " +
                                       kStock[0] + ", " + area(0x300)),
              std::string::npos)
        << r.questions[0].text;
    EXPECT_NE(r.questions[0].text.find("'gsltool adopt --stock FILE'"), std::string::npos);
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(vt::readFile(f.file("cfs2.gsl")), before);
  }
}

// When the archive is at fault, the message says so rather than blaming the
// add-ons; a missing archive is named with its folder.
TEST(DesktopCoreCommands, TheArchiveNamedWhenItIsTheCause) {
  Folder f;
  f.addon("rabaul.gsl", {area(0x200)});
  vt::writeText(f.file("cfs2.gsl"), "not an archive\n");
  auto view = varnel::desktop::readFolder(f.folder());
  Recorder r;
  auto out = varnel::desktop::runCommand(view, Command::Add, {true}, r);
  EXPECT_EQ(out.message,
            "1 gob files processed\n\n1 gob areas inserted\n\nNot processed:\nrabaul.gsl: "
            "because of cfs2.gsl: " +
                out.archiveProblem);
  EXPECT_NE(out.archiveProblem.find("'cfs2.gsl'"), std::string::npos) << out.archiveProblem;

  fs::remove(f.file("cfs2.gsl"));
  view = varnel::desktop::readFolder(f.folder());
  out = varnel::desktop::runCommand(view, Command::Remove, {true}, r);
  EXPECT_EQ(out.message,
            "1 gob files processed\n\n1 gob areas removed\n\ncfs2.gsl is missing "
            "from " +
                fs::path(f.folder()).parent_path().make_preferred().string());
}

// A ledger that cannot be used: the folder view says why no add-on is
// marked installed, and Add and Remove give the ledger's reason for each
// file rather than a bare "not processed".
TEST(DesktopCoreCommands, ALedgerThatCannotBeUsedIsExplained) {
  struct Case {
    const char* what;
    std::function<void(const std::string& ledger)> spoil;
    std::vector<std::string> says;  // in the notice and in the closing message
    bool marksShown;                // a reader still sees the ledger as recorded
  };
  const auto stockTable = [](const std::string& ledger) {
    for (const auto& e : fs::directory_iterator(ledger))
      if (e.path().filename().string().rfind("stock-", 0) == 0) return e.path().string();
    return std::string();
  };
  std::vector<Case> cases = {
      {"a damaged ledger.json",
       [](const std::string& l) { vt::writeText(l + "/ledger.json", "{\"format\": 1, \"add"); },
       {"'ledger.json' is not a ledger", "'gsltool repair'"},
       false},
      {"its stock table lost",
       [&](const std::string& l) { fs::remove(stockTable(l)); },
       {"stock table", "is missing or damaged", "'gsltool adopt'"},
       false},
      {"a journal that cannot be read",
       [](const std::string& l) { vt::writeText(l + "/journal.json", "{\"format\": "); },
       {"the journal", "cannot be read"},
       true},
  };
#if !defined(_WIN32)
  // Symbolic links and modes: POSIX only.
  cases.push_back({"the ledger folder a link",
                   [](const std::string& l) {
                     fs::rename(l, l + "-elsewhere");
                     fs::create_directory_symlink(l + "-elsewhere", l);
                   },
                   {"ledger folder 'cfs2.gsl.ledger' is a link"},
                   false});
  if (::geteuid() != 0)  // root reads any file
    cases.push_back(
        {"ledger.json unreadable",
         [](const std::string& l) { fs::permissions(l + "/ledger.json", fs::perms::none); },
         {"cannot read 'cfs2.gsl.ledger/ledger.json': permission denied"},
         false});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f;
    f.addon("a.gsl", {area(0x200), kStock[0]});
    f.addon("b.gsl", {area(0x201)});
    f.install({"a.gsl"});
    const std::string ledger = lg::ledgerFolder(f.file("cfs2.gsl"));
    c.spoil(ledger);
    const vt::Bytes before = vt::readFile(f.file("cfs2.gsl"));

    const auto view = varnel::desktop::readFolder(f.folder());
    const std::string notice = varnel::desktop::ledgerNotice(view);
    ASSERT_EQ(view.entries.size(), 2u);
    EXPECT_EQ(view.entries[0].installed(), c.marksShown);
    if (c.marksShown) {
      EXPECT_EQ(notice, "");
    } else {
      EXPECT_EQ(notice.rfind("No add-on is marked installed: the ledger of cfs2.gsl, where "
                             "installs are recorded, cannot be used.\n\n",
                             0),
                0u)
          << notice;
      for (const std::string& words : c.says)
        EXPECT_NE(notice.find(words), std::string::npos) << notice;
      // The folder is the window's title; the message names files within it.
      EXPECT_EQ(notice.find(f.folder()), std::string::npos) << notice;
    }

    Recorder r;
    for (const Command command : {Command::Add, Command::Remove}) {
      const auto out = varnel::desktop::runCommand(view, command, {true, true}, r);
      EXPECT_FALSE(out.applied);
      for (const char* name : {"a.gsl: because of cfs2.gsl: ", "b.gsl: because of cfs2.gsl: "})
        EXPECT_NE(out.message.find(std::string("\n") + name), std::string::npos) << out.message;
      for (const std::string& words : c.says)
        EXPECT_NE(out.message.find(words), std::string::npos) << out.message;
    }
    EXPECT_EQ(vt::readFile(f.file("cfs2.gsl")), before);
  }
}

TEST(DesktopCoreCommands, PutOnTopShowsAHiddenAddonAgain) {
  Folder f;
  f.addon("harbour.gsl", {area(0x200), area(0x201), area(0x202)});
  f.addon("tokyo.gsl", {area(0x200), area(0x201)}, 8);
  f.addon("new.gsl", {area(0x210)});
  f.install({"harbour.gsl", "tokyo.gsl"});
  const auto view = varnel::desktop::readFolder(f.folder());
  EXPECT_EQ(varnel::desktop::putOnTop(view, select(view, {"harbour.gsl", "new.gsl"})),
            "harbour.gsl: 2 areas show its content again\nnew.gsl: not installed");
  const auto areas = vt::areasOf(vt::readFile(f.file("cfs2.gsl")));
  EXPECT_EQ(areas.at(area(0x200)), dataOf(area(0x200), 7));
  EXPECT_EQ(areas.at(area(0x201)), dataOf(area(0x201), 7));
  EXPECT_EQ(varnel::desktop::putOnTop(view, select(view, {"harbour.gsl"})),
            "harbour.gsl: on top already");
  EXPECT_EQ(varnel::desktop::putOnTop(view, select(view, {})),
            "Select the add-ons to put on top first.");
}

// An area changed by another program: the check names it and what the
// ledger expected there; taking the archive as it stands settles it.
TEST(DesktopCoreLedgerCheck, NamesDifferencesAndSettlesThemByAdopting) {
  Folder f;
  f.addon("a.gsl", {area(0x200), kStock[0]});
  f.install({"a.gsl"});
  auto view = varnel::desktop::readFolder(f.folder());
  auto check = varnel::desktop::checkAgainstLedger(view);
  EXPECT_TRUE(check.agrees);
  EXPECT_EQ(check.text, "cfs2.gsl agrees with its ledger: 4 areas.");

  // Another program writes other bytes into a.gsl's area and drops one of
  // the stock.
  vt::writeFile(f.file("cfs2.gsl"), vt::buildArchive({{area(0x200), dataOf(area(0x200), 30)},
                                                      {kStock[0], dataOf(kStock[0], 7)},
                                                      {kStock[1], dataOf(kStock[1], 1)}}));
  check = varnel::desktop::checkAgainstLedger(view);
  EXPECT_FALSE(check.agrees);
  EXPECT_TRUE(check.canAdopt);
  EXPECT_EQ(check.text.substr(0, check.text.find("\n\nAdd and Remove")),
            "2 areas of cfs2.gsl differ from what its ledger says (changed by another "
            "program):\n\n" +
                area(0x102) + ": missing from the archive (the ledger has the stock content)\n" +
                area(0x200) + ": other bytes than a.gsl");
  EXPECT_EQ(varnel::desktop::adoptArchive(view),
            "cfs2.gsl taken as it stands: 2 areas changed in the ledger.");
  EXPECT_TRUE(varnel::desktop::checkAgainstLedger(view).agrees);

  fs::remove(f.file("cfs2.gsl"));
  view = varnel::desktop::readFolder(f.folder());
  check = varnel::desktop::checkAgainstLedger(view);
  EXPECT_FALSE(check.agrees);
  EXPECT_FALSE(check.canAdopt);
  EXPECT_EQ(check.text, "cfs2.gsl is missing from the folder");
}

}  // namespace
