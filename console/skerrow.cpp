// skerrow - removes the areas of a custom archive from the default archive
// (or from the archive named second) and reports what happened. The default
// archive, and any archive that has a ledger, is worked on through its
// ledger: the add-on is uninstalled, and whatever it had replaced comes back.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "varnel/file_checks.h"
#include "varnel/folders.h"
#include "varnel/inspect.h"
#include "varnel/ledger.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace {

const char kSeparator[] = "=================================================\n";

// The file name part of a path: the text after its last '/' or '\'.
std::string fileNamePart(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The answers to --help and --version, from which the manual page is made.
// Only as the one argument: any other argument is an archive path.
bool answeredOption(const char* option) {
  if (std::strcmp(option, "--help") == 0) {
    std::fputs(
        "Usage: skerrow [--wait SECONDS] SOURCE [DESTINATION]\n"
        "Uninstalls the custom GSL archive SOURCE from the archive DESTINATION, by\n"
        "default cfs2.gsl in the current folder (found in any letter case), and\n"
        "reports what it did on standard output. The default archive, and any\n"
        "archive with a ledger, is worked on through its ledger: what SOURCE had\n"
        "replaced comes back. SOURCE may not be the destination itself.\n"
        "\n"
        "Options:\n"
        "  --wait SECONDS  wait at most this long for another program that is\n"
        "             using the destination (default 30; 0 waits until it\n"
        "             finishes); only before SOURCE\n"
        "  --help     print this help and exit\n"
        "  --version  print the version and exit\n"
        "Either of the last two counts as an option only when it is the one argument.\n"
        "\n"
        "Exit status: the number of areas removed (255 for more than 255); 0 when\n"
        "nothing was removed, and the report then names the file that could not\n"
        "be read.\n",
        stdout);
    return true;
  }
  if (std::strcmp(option, "--version") == 0) {
    std::fputs("skerrow " SKERROW_VERSION "\n", stdout);
    return true;
  }
  return false;
}

// Uninstalls the add-on through the archive's ledger (made by adoption the
// first time). counts: the plan's numbers; unknown: the areas that left
// with nothing to put back, the stock content there never known. True when
// it was uninstalled, even if all its areas lay under later add-ons.
bool uninstallThroughLedger(const std::string& source, const std::string& destination,
                            unsigned waitSeconds, varnel::ledger::Counts& counts,
                            std::vector<std::string>& unknown, std::string& reason) {
  namespace lg = varnel::ledger;
  if (!lg::Ledger::exists(destination)) {
    // Opening for writing makes the ledger. A source that cannot be read,
    // or is no archive, cannot have been installed: a command that cannot
    // run writes nothing.
    const varnel::FileKind kind = varnel::fileKind(source);
    if (kind == varnel::FileKind::Missing || kind == varnel::FileKind::Folder ||
        kind == varnel::FileKind::Unreadable) {
      reason = varnel::describe(
          varnel::failure(varnel::Failure::CannotOpen, varnel::Subject::Archive, source));
      return false;
    }
    if (kind != varnel::FileKind::Archive) {
      reason = "'" + source + "' is not a GSL archive (no BSGIAB3 signature)";
      return false;
    }
  }
  lg::Wait wait;
  wait.seconds = waitSeconds;
  bool told = false;
  wait.waiting = [&](const std::string& guarded) {
    if (!told)
      std::printf("Waiting for another program that is using %s (%s)\n", guarded.c_str(),
                  waitSeconds == 0 ? "until it finishes"
                                   : ("up to " + std::to_string(waitSeconds) +
                                      (waitSeconds == 1 ? " second" : " seconds"))
                                         .c_str());
    std::fflush(stdout);
    told = true;
    return true;
  };
  std::unique_ptr<lg::Ledger> ledger;
  lg::Plan plan;
  varnel::Status status = lg::Ledger::open(destination, lg::Access::Write, ledger, wait);
  if (status) status = lg::planUninstall(*ledger, {source}, plan);
  if (status) status = lg::apply(*ledger, plan);
  if (!status) {
    reason = varnel::describe(status);
    return false;
  }
  if (!plan.notInstalled.empty()) {
    reason = fileNamePart(source) + " is not installed in " + destination;
    return false;
  }
  for (const lg::Step& s : plan.steps)
    if (s.kind == lg::StepKind::RemovedUnknown) unknown.push_back(varnel::printableName(s.area));
  counts = plan.counts;
  return true;
}

// "--wait SECONDS" before the source: how long to wait for another
// program's lock. False when the value is not a number of seconds.
bool takeWait(int& argc, char**& argv, unsigned& seconds) {
  if (argc < 2 || std::strcmp(argv[1], "--wait") != 0) return true;
  const std::string value = argc > 2 ? argv[2] : "";
  if (value.empty() || value.size() > 9 ||
      value.find_first_not_of("0123456789") != std::string::npos)
    return false;
  seconds = static_cast<unsigned>(std::stoul(value));
  argc -= 2;
  argv += 2;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && answeredOption(argv[1])) return 0;
  unsigned waitSeconds = varnel::ledger::kDefaultWaitSeconds;
  if (!takeWait(argc, argv, waitSeconds)) {
    std::fputs(
        "skerrow: --wait takes a number of seconds (0 waits until the other program finishes)\n",
        stdout);
    return 0;
  }
  if (argc < 2) {
    std::fputs("Varnel\nYou must at least specify a source GSL File\n", stdout);
    return 0;
  }
  const std::string source = argv[1];
  std::fputs(kSeparator, stdout);
  std::string destination;
  if (argc < 3) {
    std::fputs("No destination specified - Assuming \"CFS2.GSL\"\n", stdout);
    destination = varnel::defaultArchivePath("");
  } else {
    destination = argv[2];
  }
  std::printf("Source data file - %s\n", source.c_str());
  std::printf("Destination file - %s\n", destination.c_str());

  const std::string name = fileNamePart(source);
  if (varnel::isDefaultArchiveName(name)) {
    std::printf(
        "************\n*  Error!  *\n************\nYou are not allowed to remove the GSL file\n"
        "%s from the default CFS2 GSL\n",
        name.c_str());
    return 0;
  }

  std::fputs("Removing Data...........\n", stdout);
  std::fflush(stdout);
  int n = 0;
  varnel::ledger::Counts counts;
  std::vector<std::string> unknown;
  bool done = false;
  std::string reason;
  if (varnel::isSameFile(source, destination)) {
    // The destination itself under another name: nothing of it is an add-on.
    reason = source + " is " + destination + " itself";
  } else if (varnel::isDefaultArchiveName(fileNamePart(destination)) ||
             varnel::ledger::Ledger::exists(destination)) {
    done = uninstallThroughLedger(source, destination, waitSeconds, counts, unknown, reason);
    // The add-on's areas taken out of the archive: gone, or with what they
    // had replaced back in their place.
    n = static_cast<int>(counts.removed + counts.restored);
  } else {
    n = GSL_Split(source.c_str(), destination.c_str());
    done = n != 0;
    const varnel::Status& status = varnel::lastStatus();
    if (n == 0 && varnel::isFileProblem(status.failure)) reason = varnel::describe(status);
  }
  if (done) {
    std::printf("%s removed Successfully\n", source.c_str());
  } else {
    std::printf(
        "************\n*  Error!  *\n************\nProblem removing %s\nPlease check your "
        "parameters\n",
        source.c_str());
    if (!reason.empty()) std::printf("%s\n", reason.c_str());
  }
  std::printf("%d Gob areas removed\n", n);
  if (counts.restored > 0) std::printf("%zu Gob areas restored\n", counts.restored);
  if (counts.removedUnknown > 0) {
    std::string names;
    for (const std::string& area : unknown) names += (names.empty() ? "" : ", ") + area;
    std::printf(
        "%zu of them with nothing to put back (the stock content there was never "
        "known): %s\n",
        counts.removedUnknown, names.c_str());
  }
  if (counts.leftAlone > 0)
    std::printf(
        "%zu Gob areas left alone: not what the ledger says (changed outside this program; "
        "'gsltool verify' names them)\n",
        counts.leftAlone);
  std::fputs(kSeparator, stdout);
  // An exit status holds eight bits on POSIX: larger counts stay non-zero.
  return n > 255 ? 255 : n;
}
