// ledger_commands.cpp - install, uninstall, raise, status, verify, adopt,
// restore and repair. Each opens the ledger of the archive (cfs2.gsl of the current
// folder in any letter case, unless --archive names another), which
// finishes or undoes an operation that was interrupted and, the first time,
// makes the ledger by adoption.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "preflight.h"
#include "report.h"
#include "subcommands.h"
#include "varnel/file_checks.h"
#include "varnel/folders.h"
#include "varnel/ledger.h"

namespace gsltool {

namespace {

namespace lg = varnel::ledger;

// One set of options serves the whole family, though no command uses every field. Each command
// gets its own object, parsed values are written straight into its members, and the run functions
// read them from there. The object must therefore stay at one address until the command has run.
struct Options {
  std::vector<std::string> addons;  // restore: the areas
  std::string archive;
  std::string stock;  // adopt --stock, restore --from
  bool dryRun = false;
  bool json = false;
  unsigned wait = lg::kDefaultWaitSeconds;  // --wait
  bool force = false;                       // install: a copy of the archive too
};

// Each run function calls this once and keeps the result, so that its checks, the opening and the
// messages speak of the same file. An empty archive, left out or given as "", means the default of
// the current folder.
std::string archiveOf(const Options& o) {
  return o.archive.empty() ? varnel::defaultArchivePath("") : o.archive;
}

std::string list(const std::vector<std::string>& names) {
  std::string out;
  // The separator goes in front of a name once out holds something: "a.gsl" and "b.gsl" give
  // "a.gsl, b.gsl", and no names give an empty string.
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// How a command waits for another program's lock: as long as --wait says,
// saying so on standard error once it has waited half a second.
lg::Wait waitOf(const Options& o) {
  lg::Wait wait;
  wait.seconds = o.wait;
  // The flag is shared through a pointer, so copies of the callback still print the message once
  // between them. Each call of waitOf makes a new flag, so a command that opens the ledger twice
  // can tell of a wait twice.
  auto told = std::make_shared<bool>(false);
  wait.waiting = [told, seconds = o.wait](const std::string& guarded) {
    if (!*told) {
      // A limit of 0 means no limit and needs words of its own: 0 gives "until it finishes", 30
      // gives "up to 30 seconds".
      const std::string limit =
          seconds == 0 ? "until it finishes" : "up to " + counted(seconds, "second", "seconds");
      std::fprintf(stderr,
                   "gsltool: waiting for another program that is using %s (%s; see --wait)\n",
                   guarded.c_str(), limit.c_str());
      // Puts the line out before the wait goes on, even where standard error is buffered.
      std::fflush(stderr);
      *told = true;
    }
    // The answer is the same on each call: the end of the wait is set by wait.seconds, not here.
    return true;
  };
  return wait;
}

// A failure of the ledger, in the ledger's own sentence: gsltool adds
// nothing to what it says of the files it read. A refusal of gsltool's own
// (BadArgument) is told as every other one.
int failedLedger(const varnel::Status& status) {
  // Both kinds can come out of makePlan in one Status, its own refusal of an archive copy and a
  // failure of the ledger's planners, so they are told apart here and not by the callers.
  if (status.failure == varnel::Failure::BadArgument) return failWith(status);
  return failWith(varnel::describe(status));
}

// Opens the ledger and says what opening did.
std::unique_ptr<lg::Ledger> openLedger(const std::string& archive, lg::Access access,
                                       const Options& o, int& status) {
  // A Status tests true when all is well, so !problem means that there is a problem; the whole
  // file uses this form. On failure the function has already reported it, sets status and returns
  // null, and the caller just returns status. On success status is left as it was.
  if (const varnel::Status problem = inputProblem(archive, Input::Archive); !problem) {
    status = failWith(problem);
    return nullptr;
  }
  std::unique_ptr<lg::Ledger> ledger;
  if (const varnel::Status s = lg::Ledger::open(archive, access, ledger, waitOf(o)); !s) {
    status = failedLedger(s);
    return nullptr;
  }
  const std::string folder = lg::ledgerFolder(archive);
  switch (ledger->opened()) {
    case lg::Opened::AsItWas:
      break;
    // With write access the ledger now exists on disk. With read access it is only what adoption
    // would make, hence the wording "No ledger yet at", and a later command meets the same case
    // again.
    case lg::Opened::Created: {
      std::vector<std::string> adopted;
      for (const lg::Addon& a : ledger->state().addons) adopted.push_back(a.name);
      std::printf("%s %s", access == lg::Access::Write ? "Made the ledger" : "No ledger yet at",
                  folder.c_str());
      if (!adopted.empty()) std::printf("; found installed already: %s", list(adopted).c_str());
      std::printf("\n");
      // The install order decides whose content is on top where add-ons share an area, so a
      // guessed order is told to the user.
      std::vector<std::string> guessed;
      for (const lg::Addon& a : ledger->state().addons)
        if (a.orderGuessed) guessed.push_back(a.name);
      if (!guessed.empty())
        std::printf(
            "The archive does not tell in which order %s were installed: taken in name "
            "order\n",
            list(guessed).c_str());
      break;
    }
    // The two interrupted cases differ in whether the archive had been changed when the operation
    // stopped: if so the record is brought up to it, if not the operation is dropped. Neither is
    // an error, and the command goes on with the ledger.
    case lg::Opened::FinishedPrevious:
      std::printf("An interrupted operation had changed %s: its record is now complete\n",
                  archive.c_str());
      break;
    case lg::Opened::UndidPrevious:
      std::printf("An interrupted operation had not changed %s: it was dropped\n", archive.c_str());
      break;
  }
  return ledger;
}

// Why the files named cannot be installed or uninstalled, found before the
// ledger is opened for writing (which makes it the first time), so that a
// command that fails changes no file. An add-on file must be an archive when
// installed; neither way may it be the archive itself under any name.
varnel::Status planProblem(const Options& o, const std::string& archive, bool install) {
  if (varnel::Status problem = inputProblem(archive, Input::Archive); !problem) return problem;
  for (const std::string& addon : o.addons) {
    // Only an install reads the add-on file. Uninstall and raise also accept the bare name of an
    // add-on, whose file may be gone, so they must not demand one here.
    if (install)
      if (varnel::Status problem = inputProblem(addon, Input::Archive); !problem) return problem;
    if (varnel::isSameFile(addon, archive))
      return refusal(varnel::Subject::Archive, addon,
                     inQuotes(addon) + " is the archive itself, not an add-on");
  }
  // A default Status is the successful one, which the caller takes as no problem found.
  return {};
}

varnel::Status makePlan(lg::Ledger& ledger, lg::Plan::Kind kind, const Options& o, lg::Plan& plan) {
  const std::vector<std::string>& addons = o.addons;
  switch (kind) {
    case lg::Plan::Kind::Install:
      // Looks at every file before planning, so one copy among several add-ons refuses the whole
      // command. The plan is emptied first, so that a caller never holds an old plan beside a
      // refusal. With --force the loop does nothing.
      for (const std::string& addon : addons)
        if (!o.force && lg::isArchiveCopy(ledger, addon)) {
          plan = {};
          return refusal(varnel::Subject::Archive, addon,
                         inQuotes(addon) +
                             " is a copy of the archive, not an add-on: installing it would put "
                             "it over every area ('--force' installs it all the same)");
        }
      return lg::planInstall(ledger, addons, plan);
    case lg::Plan::Kind::Uninstall:
      return lg::planUninstall(ledger, addons, plan);
    // Raise leaves the switch and is planned by the return below it, so that the function ends in
    // a return on every path.
    case lg::Plan::Kind::Raise:
      break;
  }
  return lg::planRaise(ledger, addons, plan);
}

// The plan's numbers in a line: "Areas: 2 added, 1 replaced, 0 removed,
// 0 restored, 0 left alone", with those that only some plans have (updated,
// hidden, dropped) when there are any.
std::string figures(const lg::Counts& n) {
  // The rarer figures appear only when above 0, "updated" in the middle and the other two at the
  // end. With 2 added, 3 updated and 1 hidden the line reads "Areas: 2 added, 0 replaced, 3
  // updated, 0 removed, 0 restored, 0 left alone; 1 put under later add-ons".
  std::string line =
      "Areas: " + std::to_string(n.added) + " added, " + std::to_string(n.replaced) + " replaced, ";
  if (n.updated > 0) line += std::to_string(n.updated) + " updated, ";
  line += std::to_string(n.removed) + " removed, " + std::to_string(n.restored) + " restored, " +
          std::to_string(n.leftAlone) + " left alone";
  if (n.hidden > 0) line += "; " + std::to_string(n.hidden) + " put under later add-ons";
  if (n.dropped > 0) line += "; " + std::to_string(n.dropped) + " dropped from under others";
  return line;
}

// Checks the files, tries the plan if there is no ledger yet, opens the ledger, makes the plan,
// prints it and then applies it. The steps up to the opening for writing are ordered so that bad
// arguments are met before anything is made on disk.
int runPlan(const Options& o, lg::Plan::Kind kind) {
  const bool install = kind == lg::Plan::Kind::Install;
  int status = kExitOk;
  const std::string archive = archiveOf(o);
  if (const varnel::Status problem = planProblem(o, archive, install); !problem)
    return failWith(problem);
  // A dry run skips the trial because it opens the ledger for reading anyway. The trial ledger
  // ends with this block, before the archive is opened for writing.
  if (!o.dryRun && !lg::Ledger::exists(archive)) {
    // Opening for writing makes the ledger: a plan that cannot be made is
    // found first, on a ledger read as adoption would make it.
    std::unique_ptr<lg::Ledger> trial;
    if (const varnel::Status s = lg::Ledger::open(archive, lg::Access::Read, trial, waitOf(o)); !s)
      return failedLedger(s);
    lg::Plan plan;
    // This plan is thrown away: what counts is whether one can be made. The plan that is applied
    // is made again below, on the ledger that was really opened.
    if (const varnel::Status s = makePlan(*trial, kind, o, plan); !s) return failedLedger(s);
  }
  // Read access is what keeps a dry run from making a ledger.
  auto ledger = openLedger(archive, o.dryRun ? lg::Access::Read : lg::Access::Write, o, status);
  if (!ledger) return status;
  lg::Plan plan;
  if (const varnel::Status s = makePlan(*ledger, kind, o, plan); !s) return failedLedger(s);
  // Printed before anything is applied, so the user has the plan even if applying it fails. The
  // text goes through "%s" because a file name in it may contain a percent sign.
  std::printf("%s", lg::describe(plan).c_str());
  // A plan can be empty, for instance when none of the add-ons named is installed; figures of
  // zeros would then say nothing.
  if (!plan.addons.empty()) std::printf("%s\n", figures(plan.counts).c_str());
  if (o.dryRun) {
    std::printf("Dry run: nothing was changed.\n");
  } else {
    // Applied even when no add-on is left in the plan; only the closing message depends on there
    // being one.
    if (const varnel::Status s = lg::apply(*ledger, plan); !s) return failedLedger(s);
    if (!plan.addons.empty())
      std::printf("%s %s.\n",
                  install                             ? "Installed"
                  : kind == lg::Plan::Kind::Uninstall ? "Uninstalled"
                                                      : "Put on top:",
                  list(plan.addons).c_str());
  }
  // Comes after a dry run too, since the count belongs to the plan. A count of 1 gives "1 area
  // left alone: it is not what the ledger says", 2 give "they are". It is a warning and does not
  // change the exit status.
  if (const std::size_t n = plan.counts.leftAlone)
    std::fprintf(stderr,
                 "gsltool: warning: %s left alone: %s not what the ledger says (see 'gsltool "
                 "verify')\n",
                 counted(n, "area", "areas").c_str(), n == 1 ? "it is" : "they are");
  // The add-ons that are installed have been dealt with by now. The names that were not found
  // still make the command fail, so that a script notices a misspelt one.
  if (!plan.notInstalled.empty())
    return failWith(list(plan.notInstalled) + (plan.notInstalled.size() == 1 ? " is" : " are") +
                    " not installed");
  return kExitOk;
}

// These words are also the value of "file" in the JSON document, so changing one changes what
// scripts read.
const char* fileText(lg::AddonStatus::File f) {
  switch (f) {
    case lg::AddonStatus::File::Matches:
      return "matches";
    case lg::AddonStatus::File::Changed:
      return "changed";
    case lg::AddonStatus::File::Missing:
      return "missing";
  }
  // Reached only by a value outside the enumeration. Leaving default out of the switch lets a
  // compiler warn when a new value has no case.
  return "";
}

int runStatus(const Options& o) {
  int status = kExitOk;
  const std::string archive = archiveOf(o);
  std::unique_ptr<lg::Ledger> ledger;
  // The JSON form opens the ledger itself instead of through openLedger, which prints what opening
  // did to standard output and would put lines in front of the document.
  if (o.json) {
    if (const varnel::Status problem = inputProblem(archive, Input::Archive); !problem)
      return failWith(problem);
    if (const varnel::Status s = lg::Ledger::open(archive, lg::Access::Read, ledger, waitOf(o)); !s)
      return failedLedger(s);
  } else {
    ledger = openLedger(archive, lg::Access::Read, o, status);
    if (!ledger) return status;
  }
  const auto report = lg::status(*ledger);
  if (o.json) {
    // Made as an explicit array so that no add-ons give [] and not null. The names are converted
    // because the JSON library requires UTF-8 and throws on other bytes when dumping: the Latin-1
    // byte E9 becomes C3 A9.
    nlohmann::json addons = nlohmann::json::array();
    for (const auto& s : report)
      addons.push_back({{"name", latin1ToUtf8(s.addon.name)},
                        {"installed", s.addon.installedAt},
                        {"adopted", s.addon.adopted},
                        {"areas", s.owned},
                        {"visible", s.visible},
                        {"hidden", s.hidden},
                        {"stockUnknown", s.stockUnknown},
                        {"file", fileText(s.file)}});
    // "ledger" is null when there is none on disk yet. Opening for reading then reports Created,
    // and the add-ons listed are those adoption would find.
    nlohmann::json doc = {{"archive", latin1ToUtf8(archive)},
                          {"ledger", ledger->opened() == lg::Opened::Created
                                         ? nullptr
                                         : nlohmann::json(latin1ToUtf8(lg::ledgerFolder(archive)))},
                          {"addons", std::move(addons)}};
    std::printf("%s\n", doc.dump(2).c_str());
    return kExitOk;
  }
  std::printf("%s: %s installed\n", archive.c_str(),
              counted(report.size(), "add-on", "add-ons").c_str());
  // Counts from 1 in the printed lines, as it is raised before use. The numbers follow the report,
  // which the help promises in install order.
  std::size_t i = 0;
  for (const auto& s : report) {
    std::printf("%zu. %s  %s %s  %s: %zu visible, %zu hidden; file %s", ++i,
                printableName(s.addon.name).c_str(),
                s.addon.adopted ? "found installed" : "installed", s.addon.installedAt.c_str(),
                counted(s.owned, "area", "areas").c_str(), s.visible, s.hidden, fileText(s.file));
    // Added to the same line when needed, which is why the newline is printed separately below.
    if (s.stockUnknown > 0)
      std::printf("; the stock content under %s is unknown",
                  counted(s.stockUnknown, "area", "areas").c_str());
    std::printf("\n");
  }
  return kExitOk;
}

int runVerify(const Options& o) {
  int status = kExitOk;
  const std::string archive = archiveOf(o);
  // Read access is enough: the command compares and reports, and leaves changes to adopt and
  // restore.
  auto ledger = openLedger(archive, lg::Access::Read, o, status);
  if (!ledger) return status;
  std::vector<lg::Difference> differences;
  if (const varnel::Status s = lg::verify(*ledger, differences); !s) return failedLedger(s);
  for (const auto& d : differences) {
    // An empty owner means that no add-on is on top in this area, so its content there is the
    // stock one.
    const std::string owner = d.owner.empty() ? "the stock content" : "add-on " + d.owner;
    // The order of the tests matters. A gap in the store concerns content below the top, so it is
    // told before the archive's own bytes are considered. An empty expected then means an area the
    // ledger does not know, an empty found one that the archive lacks, and only with both present
    // are the bytes said to differ.
    if (!d.storeLacks.empty())
      std::printf("%s: the store lacks the content of %s below the top\n",
                  printableName(d.area).c_str(), owner.c_str());
    else if (d.expected.empty())
      std::printf("%s: in the archive, unknown to the ledger\n", printableName(d.area).c_str());
    else if (d.found.empty())
      std::printf("%s: missing from the archive (the ledger has %s)\n",
                  printableName(d.area).c_str(), owner.c_str());
    else
      std::printf("%s: other bytes than %s\n", printableName(d.area).c_str(), owner.c_str());
  }
  // Where areas differ the file cannot lie as the ledger lays it out: the
  // layout is looked at only when every area agrees.
  std::string layout;
  // The layout text stays empty when the layout agrees and also when this check is skipped, so the
  // success test below needs both conditions.
  if (differences.empty())
    if (const varnel::Status s = lg::layoutDifference(*ledger, layout); !s) return failedLedger(s);
  if (!layout.empty()) std::printf("%s: %s\n", archive.c_str(), layout.c_str());
  if (differences.empty() && layout.empty()) {
    std::printf("%s agrees with its ledger: %s\n", archive.c_str(),
                counted(ledger->state().areaCount(), "area", "areas").c_str());
    return kExitOk;
  }
  // Starts with a semicolon because it is appended to either message, as in "3 areas differ from
  // the ledger; 'gsltool adopt' takes ...".
  const std::string ways =
      "; 'gsltool adopt' takes the archive as it stands, or 'gsltool restore AREA... --from "
      "FILE' puts back the content of a copy kept from before";
  if (differences.empty()) return failWith("the archive's layout differs from the ledger's" + ways);
  return failWith(counted(differences.size(), "area differs", "areas differ") + " from the ledger" +
                  ways);
}

// A ledger that cannot be read has its files set aside (kept) before a
// new one is made: adopt takes the archive as it stands either way.
int runAdopt(const Options& o) {
  int status = kExitOk;
  const std::string archive = archiveOf(o);
  if (const varnel::Status problem = inputProblem(archive, Input::Archive); !problem)
    return failWith(problem);
  // Without a ledger there is nothing to set aside, and the opening further down makes one.
  if (lg::Ledger::exists(archive)) {
    std::unique_ptr<lg::Ledger> damaged;
    // Opened just to learn whether it can be read. Other failures are passed over here because
    // openLedger below meets and reports them. If it does open, this ledger is released at the end
    // of the block, before it is opened again.
    if (lg::Ledger::open(archive, lg::Access::Write, damaged, waitOf(o)).failure ==
        varnel::Failure::LedgerDamaged) {
      std::vector<std::string> aside;
      if (const varnel::Status s = lg::setAsideDamaged(archive, aside, waitOf(o)); !s)
        return failedLedger(s);
      std::printf("Set aside the ledger that could not be read, in %s: %s\n",
                  lg::ledgerFolder(archive).c_str(), list(aside).c_str());
    }
  }
  // After a damaged ledger was set aside this makes a new one by adoption; otherwise it opens the
  // one that is there.
  auto ledger = openLedger(archive, lg::Access::Write, o, status);
  if (!ledger) return status;
  std::vector<lg::Difference> differences;
  // The comparison has to come before adopt, which brings the ledger into line with the archive:
  // afterwards there would be no differences left to count for the message.
  if (const varnel::Status s = lg::verify(*ledger, differences); !s) return failedLedger(s);
  const std::size_t n = differences.size();
  if (const varnel::Status s = lg::adopt(*ledger); !s) return failedLedger(s);
  std::printf("%s taken as it stands: %s\n", archive.c_str(),
              counted(n, "area changed in the ledger", "areas changed in the ledger").c_str());
  // An empty stock means that --stock was not given, and the command is done.
  if (o.stock.empty()) return kExitOk;
  std::vector<std::string> settled;
  // The adoption is complete and reported by now, so a failure with the copy makes the command
  // fail but comes after that step. settled receives the areas whose stock content was filled in.
  if (const varnel::Status s = lg::stockFromCopy(*ledger, o.stock, settled); !s)
    return failedLedger(s);
  std::printf("The stock content of %s taken from %s\n",
              counted(settled.size(), "area", "areas").c_str(), o.stock.c_str());
  return kExitOk;
}

// Sets the stock content of areas from a file; the archive's area too
// where the stock content is on top.
int runRestore(const Options& o) {
  int status = kExitOk;
  const std::string archive = archiveOf(o);
  if (const varnel::Status problem = inputProblem(archive, Input::Archive); !problem)
    return failWith(problem);
  // The source file is checked before the ledger is opened for writing, which could make one, so a
  // wrong path given to --from leaves nothing behind.
  if (const varnel::Status problem = inputProblem(o.stock, Input::Archive); !problem)
    return failWith(problem);
  if (varnel::isSameFile(o.stock, archive))
    return failWith(inQuotes(o.stock) + " is the archive itself");
  auto ledger = openLedger(archive, lg::Access::Write, o, status);
  if (!ledger) return status;
  // For this command the addons field holds area names, and the count printed below is the number
  // of names given.
  if (const varnel::Status s = lg::restoreStock(*ledger, o.addons, o.stock); !s)
    return failedLedger(s);
  std::printf("The stock content of %s taken from %s\n",
              counted(o.addons.size(), "area", "areas").c_str(), o.stock.c_str());
  return kExitOk;
}

int runRepair(const Options& o) {
  const std::string archive = archiveOf(o);
  if (const varnel::Status problem = inputProblem(archive, Input::Archive); !problem)
    return failWith(problem);
  lg::RepairReport report;
  if (const varnel::Status s = lg::repair(archive, report, waitOf(o)); !s) return failedLedger(s);
  // An empty list of files set aside is how the repair says that the ledger was readable, so the
  // command ends here with success. The ledger is not opened through openLedger in this command,
  // as that fails on the very ledgers it is for.
  if (report.setAside.empty()) {
    std::printf("The ledger of %s can be read: nothing to repair (see 'gsltool verify')\n",
                archive.c_str());
    return kExitOk;
  }
  std::printf("Set aside in %s: %s\n", lg::ledgerFolder(archive).c_str(),
              list(report.setAside).c_str());
  std::printf("Rebuilt the ledger of %s: %s installed", archive.c_str(),
              counted(report.addons.size(), "add-on", "add-ons").c_str());
  // The names are made printable one by one before they are joined, so that the separators stay as
  // they are.
  std::vector<std::string> names;
  for (const std::string& name : report.addons) names.push_back(printableName(name));
  if (!names.empty()) std::printf(" (%s)", list(names).c_str());
  std::printf("; the stock content of %s came back from the old store\n",
              counted(report.stockRestored, "area", "areas").c_str());
  // What came back in part or not at all does not make the command fail; these lines are the
  // user's notice of it.
  for (const std::string& line : report.partly) std::printf("In part: %s\n", line.c_str());
  for (const std::string& line : report.notRebuilt) std::printf("Not rebuilt: %s\n", line.c_str());
  return kExitOk;
}

// Every command that takes --archive locks it (or this user's work folder).
void waitOption(CLI::App* sub, Options& o) {
  sub->add_option("--wait", o.wait,
                  "Seconds to wait for another program that is using the archive (default " +
                      std::to_string(lg::kDefaultWaitSeconds) + "; 0 waits until it finishes)")
      ->type_name("SECONDS");
}

void archiveOption(CLI::App* sub, Options& o) {
  // Binds the option to a member of o by reference. --wait is added along with it, so a setup
  // function needs this one call for both.
  sub->add_option("--archive", o.archive,
                  "The archive (default: cfs2.gsl of the current folder, any letter case)")
      ->type_name("FILE");
  waitOption(sub, o);
}

// Opening a ledger can make it: said in the help of every command that
// opens one.
const char kLedgerFooter[] =
    "The ledger of an archive is the folder <archive>.ledger beside it; the first\n"
    "operation makes it, recording as installed every add-on of the folder whose areas\n"
    "the archive holds byte for byte.";

// A subcommand with its help beyond the summary.
CLI::App* addSubcommand(CLI::App& app, const char* name, const char* summary,
                        const std::string& footer) {
  CLI::App* sub = app.add_subcommand(name, summary);
  sub->footer(footer);
  return sub;
}

// install, uninstall and raise: a plan over the add-ons named, printed and
// then carried out (unless --dry-run).
CLI::App* addPlanCommand(CLI::App& app, int& status, const std::shared_ptr<Options>& o,
                         lg::Plan::Kind kind, const char* name, const char* summary,
                         const std::string& footer, const char* addonHelp) {
  CLI::App* sub = addSubcommand(app, name, summary, footer);
  // A vector behind a required positional takes one or more values. The empty type name keeps a
  // type from being shown after ADDON in the help.
  sub->add_option("ADDON", o->addons, addonHelp)->required()->type_name("");
  archiveOption(sub, *o);
  sub->add_flag("--dry-run", o->dryRun, "Print the plan and change nothing");
  // The callback runs after parsing, when the setup function has long returned. Its copy of the
  // shared pointer keeps alive the options that the parser writes to; status is held by reference,
  // so the caller's variable must outlive the parse.
  sub->callback([&status, o, kind] { status = runPlan(*o, kind); });
  return sub;
}

void setupInstall(CLI::App& app, int& status) {
  auto o = std::make_shared<Options>();
  CLI::App* sub = addPlanCommand(
      app, status, o, lg::Plan::Kind::Install, "install",
      "Install add-ons: their areas go on top, what they replace is kept.",
      std::string("An add-on installed already is reinstalled in place.\n") + kLedgerFooter,
      "GSL files of add-ons");
  // Added here and not in addPlanCommand because makePlan looks at force for an install alone.
  sub->add_flag("--force", o->force, "Install a copy of the archive too");
}

void setupUninstall(CLI::App& app, int& status) {
  // Names are accepted as well as files, in line with planProblem, which does not ask for an
  // archive here.
  addPlanCommand(app, status, std::make_shared<Options>(), lg::Plan::Kind::Uninstall, "uninstall",
                 "Uninstall add-ons: what they replaced comes back, in any order.", kLedgerFooter,
                 "add-on files or their names");
}

void setupRaise(CLI::App& app, int& status) {
  addPlanCommand(
      app, status, std::make_shared<Options>(), lg::Plan::Kind::Raise, "raise",
      "Put installed add-ons on top: every area they hold shows their content again.",
      "Each add-on named goes to the end of the install order, in the order given; what\n"
      "covered its areas is kept below it and comes back when it is uninstalled.\n" +
          std::string(kLedgerFooter),
      "add-on files or their names");
}

void setupStatus(CLI::App& app, int& status) {
  auto o = std::make_shared<Options>();
  CLI::App* sub =
      addSubcommand(app, "status", "List the installed add-ons, in install order.", kLedgerFooter);
  archiveOption(sub, *o);
  sub->add_flag("--json", o->json, "Print a JSON document instead of lines");
  sub->callback([&status, o] { status = runStatus(*o); });
}

void setupVerify(CLI::App& app, int& status) {
  auto o = std::make_shared<Options>();
  CLI::App* sub =
      addSubcommand(app, "verify", "List every area where the archive and its ledger differ.",
                    "Exit status: 0 when they agree, 1 when not.");
  archiveOption(sub, *o);
  sub->callback([&status, o] { status = runVerify(*o); });
}

void setupAdopt(CLI::App& app, int& status) {
  auto o = std::make_shared<Options>();
  CLI::App* sub = addSubcommand(
      app, "adopt", "Take the archive as it stands as the truth of its ledger.",
      "Every area that differs takes the archive's content as its stock content; add-ons\n"
      "lose their layers there. The store is kept. With --stock, the areas whose stock\n"
      "content is unknown take it from that copy of the archive.");
  archiveOption(sub, *o);
  // Writes to the same field as --from of restore. Here it is optional, and runAdopt takes an
  // empty value as not given.
  sub->add_option("--stock", o->stock, "A copy of the archive from before add-ons were merged")
      ->type_name("FILE");
  sub->callback([&status, o] { status = runAdopt(*o); });
}

void setupRestore(CLI::App& app, int& status) {
  auto o = std::make_shared<Options>();
  CLI::App* sub = addSubcommand(
      app, "restore",
      "Set the stock content of areas from a file, such as a backup of the archive.",
      "Each area's stock content becomes the file's, below the add-ons that hold it; where\n"
      "the stock content is on top, the archive takes it too. Nothing changes when the\n"
      "file lacks one of the areas.");
  // The area names go into addons, the family's one list of positional values.
  sub->add_option("AREA", o->addons, "area names")->required()->type_name("");
  // Required, so runRestore can use stock without testing whether it was given.
  sub->add_option("--from", o->stock, "The file to take them from")->required()->type_name("FILE");
  archiveOption(sub, *o);
  sub->callback([&status, o] { status = runRestore(*o); });
}

void setupRepair(CLI::App& app, int& status) {
  auto o = std::make_shared<Options>();
  CLI::App* sub = addSubcommand(
      app, "repair", "Rebuild a ledger that cannot be read from what is left of it.",
      "The ledger's files are set aside (kept, renamed damaged-<time>-<name>); a new ledger\n"
      "is made of the archive and the add-on files beside it, and the stock content under\n"
      "their areas comes back from the old stock table and store where they hold it. What\n"
      "could not be rebuilt is listed.");
  archiveOption(sub, *o);
  sub->callback([&status, o] { status = runRepair(*o); });
}

}  // namespace

// One file for the family: the commands share their options, the opening
// of the ledger with what it says, and --archive and --wait.
void setupLedgerCommands(CLI::App& app, int& status) {
  // The help lists the commands in the order in which they are added here. They share one status,
  // which the callback of the command that was chosen sets.
  setupInstall(app, status);
  setupUninstall(app, status);
  setupRaise(app, status);
  setupStatus(app, status);
  setupVerify(app, status);
  setupAdopt(app, status);
  setupRestore(app, status);
  setupRepair(app, status);
}

}  // namespace gsltool
