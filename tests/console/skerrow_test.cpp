// skerrow run as a program: its whole standard output and exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "support/skerrow_reports.h"
#include "support/test_support.h"
#include "varnel/ledger.h"
#include "varnel/varnel.h"

namespace {

using vt::Bytes;

using skerrowfx::kSep;
using skerrowfx::problem;
using skerrowfx::refusal;

struct Outcome {
  int status;
  std::string out;
};

// A work folder of its own for each run, so that no test beside it holds
// that lock long enough for skerrow to say that it waits.
Outcome skerrow(const vt::TempDir& dir, const std::string& args) {
  const vt::PrivateWorkFolder work;
  Outcome r;
  r.status = vt::runCommand(
      "cd '" + dir.path() + "' && '" + vt::builtProgram("console/skerrow") + "' " + args + " 2>&1",
      r.out);
  return r;
}

TEST(Skerrow, Usage) {
  vt::TempDir dir;
  Outcome r = skerrow(dir, "");
  EXPECT_EQ(r.out, "Varnel\nYou must at least specify a source GSL File\n");
  EXPECT_EQ(r.status, 0);
}

// --help and --version answer only as the one argument; beside another
// argument they are archive paths like any other.
TEST(Skerrow, HelpAndVersion) {
  vt::TempDir dir;
  Outcome help = skerrow(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: skerrow [--wait SECONDS] SOURCE [DESTINATION]\n", 0), 0u)
      << help.out;
  EXPECT_NE(help.out.find("\nExit status: "), std::string::npos) << help.out;
  Outcome version = skerrow(dir, "--version");
  EXPECT_EQ(version.out, "skerrow 4.0.0.1\n");
  EXPECT_EQ(version.status, 0);

  Bytes archive = vt::buildArchive({{"a", {1}}});
  vt::writeFile(dir.file("dest.gsl"), archive);
  Outcome asPath = skerrow(dir, "--help dest.gsl");
  EXPECT_NE(asPath.out.find("Source data file - --help\n"), std::string::npos) << asPath.out;
  EXPECT_NE(asPath.out.find("Problem removing --help\n"), std::string::npos) << asPath.out;
  EXPECT_EQ(asPath.status, 0);
  EXPECT_EQ(vt::readFile(dir.file("dest.gsl")), archive);
}

TEST(Skerrow, RefusesTheDefaultArchiveAsSource) {
  vt::TempDir dir;
  Bytes archive = vt::buildArchive({{"a", {1}}});
  vt::writeFile(dir.file("cfs2.gsl"), archive);
  struct Case {
    std::string source, name;
  } cases[] = {{"C:\\CFS2\\GSL\\CFS2.GSL", "CFS2.GSL"},
               {"\\cfs2.gsl", "cfs2.gsl"},
               {"/home/me/gsl/CFS2.GSL", "CFS2.GSL"},
               {"cfs2.gsl", "cfs2.gsl"}};
  for (const auto& c : cases) {
    Outcome r = skerrow(dir, "'" + c.source + "'");
    EXPECT_EQ(r.out, refusal(c.source, c.name));
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(vt::readFile(dir.file("cfs2.gsl")), archive);
}

// The default archive is worked on through its ledger: an add-on installed
// over stock areas gives them back; one merged the old way is found
// installed (its stock content is unknown, so its areas just go); one that
// was never installed changes nothing.
TEST(Skerrow, UninstallsFromTheAssumedDestinationThroughItsLedger) {
  const Bytes stock = vt::buildArchive({{"00a0b0.gob", vt::patternBytes(40, 1)},
                                        {"00a0b1.gob", vt::patternBytes(9, 2)},
                                        {"00a0b2.gob", vt::patternBytes(3, 3)}});
  const Bytes addon =
      vt::buildArchive({{"00a0b0.gob", {1}}, {"00a0b2.gob", {2}}, {"00a0b3.gob", {3}}});
  auto report = [](const std::string& defaultName, const std::string& middle) {
    return kSep +
           "No destination specified - Assuming \"CFS2.GSL\"\n"
           "Source data file - addon.gsl\nDestination file - " +
           defaultName + "\nRemoving Data...........\n" + middle + kSep;
  };
  struct Case {
    const char* what;
    std::string defaultName;
    int install;  // 0 never, 1 through the ledger, 2 merged the old way, 3 as 1 and an
                  // area changed by another tool since
    std::string middle;
    int status;
    std::map<std::string, Bytes> left;
  } cases[] = {
      {"installed: what it replaced comes back", "cfs2.gsl", 1,
       "addon.gsl removed Successfully\n3 Gob areas removed\n2 Gob areas restored\n", 3,
       vt::areasOf(stock)},
      {"upper case counts too", "CFS2.GSL", 1,
       "addon.gsl removed Successfully\n3 Gob areas removed\n2 Gob areas restored\n", 3,
       vt::areasOf(stock)},
      {"merged the old way",
       "cfs2.gsl",
       2,
       "addon.gsl removed Successfully\n3 Gob areas removed\n3 of them with nothing to put back "
       "(the stock content there was never known): 00a0b0.gob, 00a0b2.gob, 00a0b3.gob\n",
       3,
       {{"00a0b1.gob", vt::patternBytes(9, 2)}}},
      {"an area changed since by another tool stays",
       "cfs2.gsl",
       3,
       "addon.gsl removed Successfully\n2 Gob areas removed\n1 Gob areas restored\n1 Gob areas "
       "left alone: not what the ledger says (changed outside this program; 'gsltool verify' "
       "names them)\n",
       2,
       {{"00a0b0.gob", {9}},
        {"00a0b1.gob", vt::patternBytes(9, 2)},
        {"00a0b2.gob", vt::patternBytes(3, 3)}}},
      {"never installed", "cfs2.gsl", 0,
       "************\n*  Error!  *\n************\nProblem removing addon.gsl\nPlease check your "
       "parameters\naddon.gsl is not installed in cfs2.gsl\n0 Gob areas removed\n",
       0, vt::areasOf(stock)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vt::TempDir dir;
    const std::string archive = dir.file(c.defaultName);
    vt::writeFile(archive, stock);
    vt::writeFile(dir.file("addon.gsl"), addon);
    if (c.install == 1 || c.install == 3) {
      namespace lg = varnel::ledger;
      varnel::Status status;
      std::unique_ptr<lg::Ledger> ledger;
      status = lg::Ledger::open(archive, lg::Access::Write, ledger);
      ASSERT_TRUE(ledger);
      lg::Plan plan;
      status = lg::planInstall(*ledger, {dir.file("addon.gsl")}, plan);
      status = lg::apply(*ledger, plan);
      ASSERT_TRUE(status.ok()) << varnel::describe(status);
    }
    if (c.install == 3) {
      vt::writeFile(dir.file("x.gob"), vt::buildGob("00a0b0.gob", {9}));
      ASSERT_EQ(GSL_RemGob("00a0b0.gob", archive.c_str()), 1);
      ASSERT_EQ(GSL_AddGob(dir.file("x.gob").c_str(), archive.c_str()), 1);
    } else if (c.install == 2) {
      ASSERT_EQ(GSL_Merge(dir.file("addon.gsl").c_str(), archive.c_str()), 3);
    }
    Outcome r = skerrow(dir, "addon.gsl");
    EXPECT_EQ(r.out, report(c.defaultName, c.middle));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(vt::areasOf(vt::readFile(archive)), c.left);
  }
}

// A command that cannot run writes nothing: a source that is missing, a
// folder, empty or no archive leaves the folder as it was, with no ledger
// made. With a ledger, an installed add-on
// whose file is gone is still uninstalled by its name.
TEST(Skerrow, WritesNothingForASourceItCannotUninstall) {
  const Bytes stock = vt::buildArchive(
      {{"00a0b0.gob", vt::patternBytes(40, 1)}, {"00a0b1.gob", vt::patternBytes(9, 2)}});
  const Bytes addon = vt::buildArchive({{"00a0b0.gob", {1}}, {"00a0b3.gob", {3}}});
  struct Case {
    const char* what;
    std::string source;
    std::string reason;
  } cases[] = {
      {"missing", "gone.gsl", "cannot open 'gone.gsl'"},
      {"a folder", "folder.gsl", "cannot open 'folder.gsl'"},
      {"empty", "empty.gsl", "'empty.gsl' is not a GSL archive (no BSGIAB3 signature)"},
      {"text", "notes.gsl", "'notes.gsl' is not a GSL archive (no BSGIAB3 signature)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vt::TempDir dir;
    vt::writeFile(dir.file("cfs2.gsl"), stock);
    vt::writeFile(dir.file("addon.gsl"), addon);
    vt::writeFile(dir.file("empty.gsl"), {});
    vt::writeText(dir.file("notes.gsl"), "not an archive\n");
    ASSERT_EQ(::mkdir(dir.file("folder.gsl").c_str(), 0755), 0);
    const std::vector<std::string> before = dir.names();
    Outcome r = skerrow(dir, c.source);
    EXPECT_EQ(r.out, kSep +
                         "No destination specified - Assuming \"CFS2.GSL\"\nSource data file - " +
                         c.source +
                         "\nDestination file - cfs2.gsl\nRemoving Data...........\n"
                         "************\n*  Error!  *\n************\nProblem removing " +
                         c.source + "\nPlease check your parameters\n" + c.reason +
                         "\n0 Gob areas removed\n" + kSep);
    EXPECT_EQ(r.status, 0);
    // Nothing but the archive's lock file, which every operation on it
    // leaves.
    std::vector<std::string> after = dir.names();
    after.erase(std::remove(after.begin(), after.end(), "cfs2.gsl.lock"), after.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(vt::readFile(dir.file("cfs2.gsl")), stock);
  }
  // Installed through the ledger, then its file deleted: removed by name.
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), stock);
  vt::writeFile(dir.file("addon.gsl"), addon);
  {
    namespace lg = varnel::ledger;
    varnel::Status status;
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(dir.file("cfs2.gsl"), lg::Access::Write, ledger);
    ASSERT_TRUE(ledger) << varnel::describe(status);
    lg::Plan plan;
    status = lg::planInstall(*ledger, {dir.file("addon.gsl")}, plan);
    status = lg::apply(*ledger, plan);
    ASSERT_TRUE(status.ok()) << varnel::describe(status);
  }
  ASSERT_EQ(::unlink(dir.file("addon.gsl").c_str()), 0);
  Outcome r = skerrow(dir, "addon.gsl");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(vt::readFile(dir.file("cfs2.gsl")), stock);
}

// While another program holds the destination's lock, skerrow says so
// within a second and gives up after --wait seconds with nothing written;
// --wait 0 waits until the other program lets go.
TEST(Skerrow, SaysThatItWaitsForAnotherProgramAndGivesUpAfterWait) {
  const Bytes stock = vt::buildArchive(
      {{"00a0b0.gob", vt::patternBytes(40, 1)}, {"00a0b1.gob", vt::patternBytes(9, 2)}});
  const Bytes addon = vt::buildArchive({{"00a0b0.gob", {1}}, {"00a0b3.gob", {3}}});
  vt::TempDir dir;
  vt::writeFile(dir.file("cfs2.gsl"), stock);
  vt::writeFile(dir.file("addon.gsl"), addon);
  ASSERT_EQ(GSL_Merge(dir.file("addon.gsl").c_str(), dir.file("cfs2.gsl").c_str()), 2);
  const Bytes merged = vt::readFile(dir.file("cfs2.gsl"));
  const std::string head = kSep +
                           "No destination specified - Assuming \"CFS2.GSL\"\n"
                           "Source data file - addon.gsl\nDestination file - cfs2.gsl\n"
                           "Removing Data...........\n";
  {
    vt::LockHolder other(dir.file("cfs2.gsl.lock"));
    ASSERT_TRUE(other.holds());
    const std::vector<std::string> before = dir.names();
    Outcome r = skerrow(dir, "--wait 1 addon.gsl");
    EXPECT_EQ(r.out, head +
                         "Waiting for another program that is using the archive 'cfs2.gsl' (up "
                         "to 1 second)\n"
                         "************\n*  Error!  *\n************\nProblem removing addon.gsl\n"
                         "Please check your parameters\n"
                         "gave up after 1 second: another program is using the archive "
                         "'cfs2.gsl' (it holds its lock); nothing was changed\n"
                         "0 Gob areas removed\n" +
                         kSep);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.names(), before);  // no ledger made
    EXPECT_EQ(vt::readFile(dir.file("cfs2.gsl")), merged);
  }
  {
    vt::LockHolder other(dir.file("cfs2.gsl.lock"), 3000);
    ASSERT_TRUE(other.holds());
    Outcome r = skerrow(dir, "--wait 0 addon.gsl");
    EXPECT_EQ(r.out, head +
                         "Waiting for another program that is using the archive 'cfs2.gsl' "
                         "(until it finishes)\n"
                         "addon.gsl removed Successfully\n2 Gob areas removed\n"
                         "2 of them with nothing to put back (the stock content there was never "
                         "known): 00a0b0.gob, 00a0b3.gob\n" +
                         kSep);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(vt::areasOf(vt::readFile(dir.file("cfs2.gsl"))),
              (std::map<std::string, Bytes>{{"00a0b1.gob", vt::patternBytes(9, 2)}}));
  }
  for (const char* bad : {"--wait", "--wait x addon.gsl", "--wait -1 addon.gsl"}) {
    SCOPED_TRACE(bad);
    Outcome r = skerrow(dir, bad);
    EXPECT_EQ(r.out,
              "skerrow: --wait takes a number of seconds (0 waits until the other program "
              "finishes)\n");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Skerrow, RefusesTheDestinationUnderAnotherName) {
  vt::TempDir dir;
  const Bytes archive = vt::buildArchive({{"00a0b0.gob", vt::patternBytes(40, 1)}});
  vt::writeFile(dir.file("cfs2.gsl"), archive);
  vt::writeFile(dir.file("dest.gsl"), archive);
  ASSERT_EQ(::symlink("cfs2.gsl", dir.file("link.gsl").c_str()), 0);
  ASSERT_EQ(::link(dir.file("dest.gsl").c_str(), dir.file("hard.gsl").c_str()), 0);
  ASSERT_EQ(::link(dir.file("cfs2.gsl").c_str(), dir.file("again.gsl").c_str()), 0);
  const std::string assumed = "No destination specified - Assuming \"CFS2.GSL\"\n";
  struct Case {
    std::string args, source, destination, head;
  } cases[] = {
      {"link.gsl", "link.gsl", "cfs2.gsl", assumed},
      {"again.gsl", "again.gsl", "cfs2.gsl", assumed},
      {"hard.gsl dest.gsl", "hard.gsl", "dest.gsl", ""},
      {"dest.gsl ./dest.gsl", "dest.gsl", "./dest.gsl", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = skerrow(dir, c.args);
    EXPECT_EQ(r.out, kSep + c.head + "Source data file - " + c.source + "\nDestination file - " +
                         c.destination +
                         "\nRemoving Data...........\n************\n*  Error!  *\n************\n"
                         "Problem removing " +
                         c.source + "\nPlease check your parameters\n" + c.source + " is " +
                         c.destination + " itself\n0 Gob areas removed\n" + kSep);
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(vt::readFile(dir.file("cfs2.gsl")), archive);
  EXPECT_EQ(vt::readFile(dir.file("dest.gsl")), archive);
}

TEST(Skerrow, ExplicitDestinationAndProblems) {
  vt::TempDir dir;
  const std::string longName(70, 'x');
  vt::writeFile(dir.file("dest.gsl"), vt::buildArchive({{"a", {1}}, {"b", {2}}}));
  vt::writeFile(dir.file("add.gsl"), vt::buildArchive({{"b", {7}}}));
  vt::writeFile(dir.file("other.gsl"), vt::buildArchive({{"z", {7}}}));
  Bytes damaged = vt::buildArchive({{"b", {7}}});
  vt::setU32At(damaged, 12, 1000);
  vt::writeFile(dir.file("bad.gsl"), damaged);
  struct Case {
    const char* what;
    std::string args, out;
    int status;
  } cases[] = {
      {"a third argument changes nothing", "add.gsl dest.gsl extra",
       kSep +
           "Source data file - add.gsl\nDestination file - dest.gsl\nRemoving Data...........\n"
           "add.gsl removed Successfully\n1 Gob areas removed\n" +
           kSep,
       1},
      {"areas no longer there", "add.gsl dest.gsl", problem("add.gsl", "dest.gsl", ""), 0},
      {"unrelated source", "other.gsl dest.gsl", problem("other.gsl", "dest.gsl", ""), 0},
      {"unreadable source", "missing.gsl dest.gsl",
       problem("missing.gsl", "dest.gsl", "cannot open 'missing.gsl': no such file or directory\n"),
       0},
      {"long name is not refused", longName + " dest.gsl",
       problem(longName, "dest.gsl", "cannot open '" + longName + "': no such file or directory\n"),
       0},
      {"damaged source", "bad.gsl dest.gsl",
       problem("bad.gsl", "dest.gsl",
               "'bad.gsl' is damaged: its directory or areas are out of place\n"),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome r = skerrow(dir, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST(Skerrow, ExitStatusSaturatesAbove255) {
  vt::TempDir dir;
  std::vector<vt::Area> areas;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%06x.gob", i * 2);
    areas.push_back({name, {static_cast<std::uint8_t>(i)}});
  }
  // Merged the old way into an archive of one stock area.
  vt::writeFile(dir.file("cfs2.gsl"), vt::buildArchive({{"stock.gob", {1, 2, 3}}}));
  vt::writeFile(dir.file("all.gsl"), vt::buildArchive(areas));
  ASSERT_EQ(GSL_Merge(dir.file("all.gsl").c_str(), dir.file("cfs2.gsl").c_str()), 300);
  Outcome r = skerrow(dir, "all.gsl");
  EXPECT_NE(r.out.find("300 Gob areas removed\n"), std::string::npos);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(vt::areasOf(vt::readFile(dir.file("cfs2.gsl"))).size(), 1u);
}

}  // namespace
