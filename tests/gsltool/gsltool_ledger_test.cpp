// gsltool's ledger subcommands run as a program: install, uninstall,
// status, verify and adopt, with their whole output and exit status, on the
// example of three add-ons of which two share a stock area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/ledger_model.h"
#include "support/test_support.h"

namespace {

using vt::Bytes;

using Outcome = vt::ProgramRun;

// gsltool run in a folder of its own, with a work folder of its own (so that
// no test beside it holds that lock long enough for gsltool to say that it
// waits); install times, which change from run to run, read as TIME.
class Tool : public vt::Gsltool {
 public:
  Outcome operator()(const std::string& args) const {
    Outcome r = Gsltool::operator()(args);
    static const std::regex time("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
    r.out = std::regex_replace(r.out, time, "TIME");
    return r;
  }

 private:
  vt::PrivateWorkFolder work_;
};

std::map<std::string, Bytes> stockAreas() {
  std::map<std::string, Bytes> stock;
  for (unsigned i = 0; i < 29; ++i) stock[vt::areaName(0x196600 + i)] = vt::patternBytes(40 + i, i);
  stock["196638.gob"] = vt::patternBytes(300, 77);
  return stock;
}

Bytes archiveOf(const std::map<std::string, Bytes>& areas) {
  std::vector<vt::Area> list;
  for (const auto& [name, data] : areas) list.push_back({name, data});
  return vt::buildArchive(list);
}

// The tool's folder holding the example: the default archive (cfs2.gsl
// unless named otherwise) of thirty stock areas; the add-ons a.gsl and
// b.gsl, which both hold 196638.gob, and c.gsl.
class Scene : public Tool {
 public:
  explicit Scene(const std::string& defaultName = "cfs2.gsl") {
    write(defaultName, archiveOf(stockAreas()));
    write("a.gsl", vt::buildArchive({{"196638.gob", vt::patternBytes(120, 101)},
                                     {"1a0000.gob", vt::patternBytes(64, 102)}}));
    write("b.gsl", vt::buildArchive({{"196638.gob", vt::patternBytes(90, 201)},
                                     {"196601.gob", vt::patternBytes(33, 202)},
                                     {"1b0000.gob", vt::patternBytes(17, 203)}}));
    write("c.gsl", vt::buildArchive({{"1c0000.gob", vt::patternBytes(55, 301)}}));
  }
};

void expectOutcome(const Outcome& r, int status, const std::string& out, const std::string& err) {
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

// Another tool's change: cfs2.gsl's 196638.gob replaced by ten other bytes
// through gsltool remove and add, which leave the ledger as it was. True
// when both ran.
bool replace196638FromOutside(const Tool& tool) {
  tool.write("x.gob", vt::buildGob("196638.gob", vt::patternBytes(10, 9)));
  return tool("remove 196638.gob cfs2.gsl").status == 0 && tool("add x.gob cfs2.gsl").status == 0;
}

TEST(GsltoolLedger, InstallStatusUninstallInAnyOrderGivesBackTheStockArchive) {
  Scene tool("CFS2.GSL");  // found in any letter case
  const Bytes stock = tool.read("CFS2.GSL");

  expectOutcome(tool("status"), 0,
                "No ledger yet at CFS2.GSL.ledger\nCFS2.GSL: 0 add-ons installed\n", "");
  expectOutcome(tool("install a.gsl --dry-run"), 0,
                "No ledger yet at CFS2.GSL.ledger\n"
                "Install into CFS2.GSL:\n"
                "  a.gsl\n"
                "    196638.gob  replaces stock\n"
                "    1a0000.gob  added\n"
                "Areas: 1 added, 1 replaced, 0 removed, 0 restored, 0 left alone\n"
                "Dry run: nothing was changed.\n",
                "");
  EXPECT_EQ(tool.read("CFS2.GSL"), stock);
  EXPECT_FALSE(vt::fileExists(tool.file("CFS2.GSL.ledger/ledger.json")));

  expectOutcome(tool("install a.gsl"), 0,
                "Made the ledger CFS2.GSL.ledger\n"
                "Install into CFS2.GSL:\n"
                "  a.gsl\n"
                "    196638.gob  replaces stock\n"
                "    1a0000.gob  added\n"
                "Areas: 1 added, 1 replaced, 0 removed, 0 restored, 0 left alone\n"
                "Installed a.gsl.\n",
                "");
  // The dry run shows the very plan that installing then carries out.
  const std::string plan =
      "Install into CFS2.GSL:\n"
      "  b.gsl\n"
      "    196601.gob  replaces stock\n"
      "    196638.gob  replaces add-on a.gsl\n"
      "    1b0000.gob  added\n"
      "  c.gsl\n"
      "    1c0000.gob  added\n"
      "Areas: 2 added, 2 replaced, 0 removed, 0 restored, 0 left alone\n";
  expectOutcome(tool("install b.gsl c.gsl --dry-run"), 0, plan + "Dry run: nothing was changed.\n",
                "");
  expectOutcome(tool("install b.gsl c.gsl"), 0, plan + "Installed b.gsl, c.gsl.\n", "");
  expectOutcome(tool("status"), 0,
                "CFS2.GSL: 3 add-ons installed\n"
                "1. a.gsl  installed TIME  2 areas: 1 visible, 1 hidden; file matches\n"
                "2. b.gsl  installed TIME  3 areas: 3 visible, 0 hidden; file matches\n"
                "3. c.gsl  installed TIME  1 area: 1 visible, 0 hidden; file matches\n",
                "");
  expectOutcome(tool("verify"), 0, "CFS2.GSL agrees with its ledger: 33 areas\n", "");

  expectOutcome(tool("uninstall b.gsl --dry-run"), 0,
                "Uninstall from CFS2.GSL:\n"
                "  b.gsl\n"
                "    196601.gob  restored to stock\n"
                "    196638.gob  restored to add-on a.gsl\n"
                "    1b0000.gob  removed\n"
                "Areas: 0 added, 0 replaced, 1 removed, 2 restored, 0 left alone\n"
                "Dry run: nothing was changed.\n",
                "");
  expectOutcome(tool("uninstall a.gsl never.gsl"), 1,
                "Uninstall from CFS2.GSL:\n"
                "  a.gsl\n"
                "    196638.gob  dropped from under add-on b.gsl\n"
                "    1a0000.gob  removed\n"
                "  never.gsl: not installed\n"
                "Areas: 0 added, 0 replaced, 1 removed, 0 restored, 0 left alone; 1 dropped from "
                "under others\n"
                "Uninstalled a.gsl.\n",
                "gsltool: error: never.gsl is not installed\n");
  expectOutcome(tool("uninstall b.gsl c.gsl"), 0,
                "Uninstall from CFS2.GSL:\n"
                "  b.gsl\n"
                "    196601.gob  restored to stock\n"
                "    196638.gob  restored to stock\n"
                "    1b0000.gob  removed\n"
                "  c.gsl\n"
                "    1c0000.gob  removed\n"
                "Areas: 0 added, 0 replaced, 2 removed, 2 restored, 0 left alone\n"
                "Uninstalled b.gsl, c.gsl.\n",
                "");
  EXPECT_EQ(vt::areasOf(tool.read("CFS2.GSL")), stockAreas());
  expectOutcome(tool("status"), 0, "CFS2.GSL: 0 add-ons installed\n", "");
}

// raise puts a hidden add-on back on top and last in the install order.
TEST(GsltoolLedger, RaisePutsAnAddonOnTop) {
  Scene tool;
  ASSERT_EQ(tool("install a.gsl b.gsl").status, 0);
  expectOutcome(tool("raise a.gsl --dry-run"), 0,
                "Put on top in cfs2.gsl:\n"
                "  a.gsl\n"
                "    196638.gob  replaces add-on b.gsl\n"
                "    1a0000.gob  unchanged\n"
                "Areas: 0 added, 1 replaced, 0 removed, 0 restored, 0 left alone\n"
                "Dry run: nothing was changed.\n",
                "");
  expectOutcome(tool("raise a.gsl"), 0,
                "Put on top in cfs2.gsl:\n"
                "  a.gsl\n"
                "    196638.gob  replaces add-on b.gsl\n"
                "    1a0000.gob  unchanged\n"
                "Areas: 0 added, 1 replaced, 0 removed, 0 restored, 0 left alone\n"
                "Put on top: a.gsl.\n",
                "");
  expectOutcome(tool("status"), 0,
                "cfs2.gsl: 2 add-ons installed\n"
                "1. b.gsl  installed TIME  3 areas: 2 visible, 1 hidden; file matches\n"
                "2. a.gsl  installed TIME  2 areas: 2 visible, 0 hidden; file matches\n",
                "");
  EXPECT_EQ(vt::areasOf(tool.read("cfs2.gsl")).at("196638.gob"), vt::patternBytes(120, 101));
  expectOutcome(tool("raise c.gsl"), 1,
                "Put on top in cfs2.gsl:\n  c.gsl: not installed\nThe archive does not change.\n",
                "gsltool: error: c.gsl is not installed\n");
  expectOutcome(tool("verify"), 0, "cfs2.gsl agrees with its ledger: 32 areas\n", "");
}

TEST(GsltoolLedger, StatusJsonAdoptionAndAChangedFile) {
  Scene tool;
  // Merged the old way: the first operation finds it installed.
  ASSERT_EQ(tool("merge c.gsl cfs2.gsl").status, 0);
  tool.write("c.gsl", vt::buildArchive({{"1c0000.gob", vt::patternBytes(56, 301)}}));
  ASSERT_EQ(tool("merge c.gsl cfs2.gsl").status, 0);
  expectOutcome(tool("status --json --archive cfs2.gsl"), 0,
                "{\n"
                "  \"addons\": [\n"
                "    {\n"
                "      \"adopted\": true,\n"
                "      \"areas\": 1,\n"
                "      \"file\": \"matches\",\n"
                "      \"hidden\": 0,\n"
                "      \"installed\": \"TIME\",\n"
                "      \"name\": \"c.gsl\",\n"
                "      \"stockUnknown\": 1,\n"
                "      \"visible\": 1\n"
                "    }\n"
                "  ],\n"
                "  \"archive\": \"cfs2.gsl\",\n"
                "  \"ledger\": null\n"
                "}\n",
                "");
  expectOutcome(tool("adopt"), 0,
                "Made the ledger cfs2.gsl.ledger; found installed already: c.gsl\n"
                "cfs2.gsl taken as it stands: 0 areas changed in the ledger\n",
                "");
  tool.write("c.gsl", vt::buildArchive({{"1c0000.gob", vt::patternBytes(5, 1)}}));
  expectOutcome(tool("status"), 0,
                "cfs2.gsl: 1 add-on installed\n"
                "1. c.gsl  found installed TIME  1 area: 1 visible, 0 hidden; file changed; the "
                "stock content under 1 area is unknown\n",
                "");
  expectOutcome(tool("uninstall c.gsl"), 0,
                "Uninstall from cfs2.gsl:\n"
                "  c.gsl\n"
                "    1c0000.gob  removed (the stock content is unknown)\n"
                "Areas: 0 added, 0 replaced, 1 removed, 0 restored, 0 left alone\n"
                "Uninstalled c.gsl.\n",
                "");
  EXPECT_EQ(vt::areasOf(tool.read("cfs2.gsl")), stockAreas());
}

TEST(GsltoolLedger, VerifyNamesOutsideChangesAndAdoptTakesThem) {
  Scene tool;
  ASSERT_EQ(tool("install a.gsl").status, 0);
  ASSERT_TRUE(replace196638FromOutside(tool));
  tool.write("y.gob", vt::buildGob("1f0000.gob", vt::patternBytes(10, 8)));
  ASSERT_EQ(tool("add y.gob cfs2.gsl").status, 0);
  ASSERT_EQ(tool("remove 196600.gob cfs2.gsl").status, 0);
  expectOutcome(tool("verify"), 1,
                "196600.gob: missing from the archive (the ledger has the stock content)\n"
                "196638.gob: other bytes than add-on a.gsl\n"
                "1f0000.gob: in the archive, unknown to the ledger\n",
                "gsltool: error: 3 areas differ from the ledger; 'gsltool adopt' takes the "
                "archive as it stands, or 'gsltool restore AREA... --from FILE' puts back the "
                "content of a copy kept from before\n");
  expectOutcome(tool("install b.gsl"), 0,
                "Install into cfs2.gsl:\n"
                "  b.gsl\n"
                "    196601.gob  replaces stock\n"
                "    196638.gob  left alone: the archive's area is not the ledger's (see 'gsltool "
                "verify')\n"
                "    1b0000.gob  added\n"
                "Areas: 1 added, 1 replaced, 0 removed, 0 restored, 1 left alone\n"
                "Installed b.gsl.\n",
                "gsltool: warning: 1 area left alone: it is not what the ledger says (see "
                "'gsltool verify')\n");
  expectOutcome(tool("adopt"), 0, "cfs2.gsl taken as it stands: 3 areas changed in the ledger\n",
                "");
  expectOutcome(tool("verify"), 0, "cfs2.gsl agrees with its ledger: 32 areas\n", "");
}

// An area that two add-ons of one command hold, changed by another tool:
// left alone once, and counted once in the figures and the warning.
TEST(GsltoolLedger, AnAreaLeftAloneUnderTwoAddonsCountsOnce) {
  Scene tool;
  ASSERT_EQ(tool("install a.gsl b.gsl").status, 0);
  ASSERT_TRUE(replace196638FromOutside(tool));
  const Outcome r = tool("uninstall a.gsl b.gsl --dry-run");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nAreas: 0 added, 0 replaced, 2 removed, 1 restored, 1 left alone\nDry "
                       "run: nothing was changed.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err,
            "gsltool: warning: 1 area left alone: it is not what the ledger says (see 'gsltool "
            "verify')\n");
}

// With a, b and c installed, the manifest taken away: every command that
// writes refuses and says what is kept and how to go on; repair sets the
// files aside, finds b and c again with the stock content below them, and
// a.gsl in part (one area in the archive, one under b.gsl in the old
// store); uninstalling them all then gives back exactly the stock.
TEST(GsltoolLedger, ALostManifestIsRepairedNotMadeAgainOverTheStore) {
  Scene tool;
  for (const char* name : {"a.gsl", "b.gsl", "c.gsl"})
    ASSERT_EQ(tool(std::string("install ") + name).status, 0) << name;
  std::filesystem::remove(tool.file("cfs2.gsl.ledger/ledger.json"));
  const Bytes installed = tool.read("cfs2.gsl");
  const Bytes store = tool.read("cfs2.gsl.ledger/store.gsl");
  for (const char* args : {"uninstall c.gsl", "install a.gsl", "status"}) {
    SCOPED_TRACE(args);
    const Outcome r = tool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::regex_replace(r.err, std::regex("(stock|layout)-[0-9a-f]{16}"), "$1-X"),
              "gsltool: error: the ledger of 'cfs2.gsl' cannot be read: 'ledger.json' is missing "
              "beside a store that holds 3 areas. Nothing was changed, and its files are kept "
              "(layout-X.txt, stock-X.txt, store.gsl in 'cfs2.gsl.ledger'). 'gsltool adopt' sets "
              "them aside "
              "and makes a new ledger of the archive as it stands; 'gsltool repair' sets them "
              "aside and rebuilds what it can from the store, the archive and the add-on files\n");
  }
  EXPECT_EQ(tool.read("cfs2.gsl"), installed);
  EXPECT_EQ(tool.read("cfs2.gsl.ledger/store.gsl"), store);

  const Outcome r = tool("repair");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::regex stamp("damaged-[0-9]{8}T[0-9]{6}Z-");
  EXPECT_EQ(std::regex_replace(std::regex_replace(r.out, stamp, "damaged-T-"),
                               std::regex("(stock|layout)-[0-9a-f]{16}"), "$1-X"),
            "Set aside in cfs2.gsl.ledger: damaged-T-layout-X.txt, damaged-T-stock-X.txt, "
            "damaged-T-store.gsl\n"
            "Rebuilt the ledger of cfs2.gsl: 3 add-ons installed (a.gsl, b.gsl, c.gsl); the "
            "stock content of 5 areas came back from the old store\n");
  EXPECT_EQ(tool("verify").status, 0);
  // b.gsl goes: a.gsl's area under it comes back; then a.gsl goes, and
  // nothing but the stock is left.
  EXPECT_EQ(tool("uninstall b.gsl c.gsl").status, 0);
  auto expected = stockAreas();
  expected["1a0000.gob"] = vt::patternBytes(64, 102);
  expected["196638.gob"] = vt::patternBytes(120, 101);
  EXPECT_EQ(vt::areasOf(tool.read("cfs2.gsl")), expected);
  EXPECT_EQ(tool("uninstall a.gsl").status, 0);
  EXPECT_EQ(vt::areasOf(tool.read("cfs2.gsl")), stockAreas());
}

// An add-on's file name may hold any byte but '/' on Linux: status shows
// control characters escaped, so that a name can neither break a line nor
// drive the terminal.
TEST(GsltoolLedger, StatusEscapesControlCharactersInNames) {
  Scene tool;
  const std::string odd = "odd\nname\x1b[2J.gsl";
  tool.write(odd, vt::buildArchive({{"1d0000.gob", vt::patternBytes(20, 9)}}));
  ASSERT_TRUE(vt::ledgerRun(tool.file("cfs2.gsl"), true, {tool.file(odd)}).ok);
  const Outcome r = tool("status");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n1. odd\\x0aname\\x1b[2J.gsl  installed "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
}

TEST(GsltoolLedger, FailuresAndUsage) {
  Scene tool;
  const Bytes stock = tool.read("cfs2.gsl");
  tool.write("empty.gsl", vt::buildArchive({}));
  tool.write("notes.gsl", Bytes{'h', 'i', '\n'});
  ASSERT_EQ(::symlink("cfs2.gsl", tool.file("link.gsl").c_str()), 0);
  ASSERT_EQ(::link(tool.file("cfs2.gsl").c_str(), tool.file("hard.gsl").c_str()), 0);
  struct Case {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"install", 2,
       "gsltool: error: ADDON is required\nRun 'gsltool install --help' for more information.\n"},
      {"uninstall --bogus a.gsl", 2,
       "gsltool: error: The following argument was not expected: --bogus\nRun 'gsltool "
       "uninstall --help' for more information.\n"},
      {"install missing.gsl", 1, "gsltool: error: cannot open 'missing.gsl': no such file\n"},
      {"install a.gsl missing.gsl", 1, "gsltool: error: cannot open 'missing.gsl': no such file\n"},
      {"install empty.gsl", 1, "gsltool: error: 'empty.gsl' holds no area\n"},
      {"install notes.gsl", 1,
       "gsltool: error: 'notes.gsl' is not a GSL archive (no BSGIAB3 signature)\n"},
      {"install cfs2.gsl", 1, "gsltool: error: 'cfs2.gsl' is the archive itself, not an add-on\n"},
      {"install a.gsl link.gsl", 1,
       "gsltool: error: 'link.gsl' is the archive itself, not an add-on\n"},
      {"uninstall hard.gsl", 1,
       "gsltool: error: 'hard.gsl' is the archive itself, not an add-on\n"},
      {"install a.gsl --archive nothere.gsl", 1,
       "gsltool: error: cannot open 'nothere.gsl': no such file\n"},
      {"status --archive nothere.gsl", 1,
       "gsltool: error: cannot open 'nothere.gsl': no such file\n"},
      {"uninstall a.gsl --archive notes.gsl", 1,
       "gsltool: error: 'notes.gsl' is not a GSL archive (no BSGIAB3 signature)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(tool.read("cfs2.gsl"), stock);
    // Refused before the ledger was made: no file changed.
    EXPECT_FALSE(std::filesystem::exists(tool.file("cfs2.gsl.ledger")));
    EXPECT_FALSE(std::filesystem::exists(tool.file("notes.gsl.ledger")));
  }
}

// Another program holds a lock that a command needs: the command says so on
// standard error within a second, naming what the lock guards, and gives
// up after --wait seconds with nothing changed; --wait 0 waits until the
// other program lets go.
TEST(GsltoolLedger, AnotherProgramsLockIsWaitedForAsLongAsWaitSays) {
  Scene tool;
  const vt::PrivateWorkFolder work;  // the work folder whose lock is held below
  const Bytes stock = tool.read("cfs2.gsl");
  const std::string gaveUp =
      "gsltool: error: gave up after 1 second: another program is using the archive "
      "'cfs2.gsl' (it holds its lock); nothing was changed\n";
  const std::string waiting =
      "gsltool: waiting for another program that is using the archive 'cfs2.gsl' (up to 1 "
      "second; see --wait)\n";
  {
    vt::LockHolder other(tool.file("cfs2.gsl.lock"));
    ASSERT_TRUE(other.holds());
    const std::vector<std::string> before = tool.dir().names();
    // Writers and readers alike, with no ledger yet.
    for (const char* args : {"install a.gsl --wait 1", "status --json --wait 1", "adopt --wait 1",
                             "repair --wait 1"}) {
      SCOPED_TRACE(args);
      const auto start = std::chrono::steady_clock::now();
      expectOutcome(tool(args), 1, "", waiting + gaveUp);
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
      EXPECT_EQ(tool.read("cfs2.gsl"), stock);
      EXPECT_EQ(tool.dir().names(), before);
    }
  }
  // With a ledger, and this user's work folder held instead.
  ASSERT_EQ(tool("install a.gsl").status, 0);
  const Bytes installed = tool.read("cfs2.gsl");
  {
    std::filesystem::create_directories(work.path());
    std::filesystem::permissions(work.path(), std::filesystem::perms::owner_all);
    vt::LockHolder other(work.path() + "/varnel.lock");
    ASSERT_TRUE(other.holds());
    const Outcome r = tool("uninstall a.gsl --wait 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "gsltool: waiting for another program that is using this user's work folder '" +
                  work.path() +
                  "' (up to 1 second; see --wait)\n"
                  "gsltool: error: gave up after 1 second: another program is using this "
                  "user's work folder '" +
                  work.path() + "' (it holds its lock); nothing was changed\n");
    EXPECT_EQ(tool.read("cfs2.gsl"), installed);
  }
  {
    vt::LockHolder other(tool.file("cfs2.gsl.lock"), 3000);
    ASSERT_TRUE(other.holds());
    expectOutcome(tool("uninstall a.gsl --wait 0"), 0,
                  "Uninstall from cfs2.gsl:\n"
                  "  a.gsl\n"
                  "    196638.gob  restored to stock\n"
                  "    1a0000.gob  removed\n"
                  "Areas: 0 added, 0 replaced, 1 removed, 1 restored, 0 left alone\n"
                  "Uninstalled a.gsl.\n",
                  "gsltool: waiting for another program that is using the archive 'cfs2.gsl' "
                  "(until it finishes; see --wait)\n");
    EXPECT_EQ(tool.read("cfs2.gsl"), stock);
  }
  // Nobody else holds it: not a word.
  expectOutcome(tool("status --wait 1"), 0, "cfs2.gsl: 0 add-ons installed\n", "");
}

}  // namespace

namespace {

// a.gsl and b.gsl merged by hand into the archive, b over a; a backup of
// the stock archive kept in the folder: adoption takes the stock content from
// it, install refuses the backup without --force, and restore and adopt
// --stock take stock content from a file.
TEST(GsltoolLedger, ACopyOfTheArchiveGivesTheStockContentAndIsNoAddon) {
  Scene tool;
  auto merged = stockAreas();
  merged["196638.gob"] = vt::patternBytes(90, 201);  // b.gsl over a.gsl
  merged["1a0000.gob"] = vt::patternBytes(64, 102);
  merged["196601.gob"] = vt::patternBytes(33, 202);
  merged["1b0000.gob"] = vt::patternBytes(17, 203);
  tool.write("cfs2.gsl", archiveOf(merged));
  tool.write("cfs2_original.gsl", archiveOf(stockAreas()));

  expectOutcome(tool("install cfs2_original.gsl"), 1, "",
                "gsltool: error: 'cfs2_original.gsl' is a copy of the archive, not an add-on: "
                "installing it would put it over every area ('--force' installs it all the "
                "same)\n");
  EXPECT_FALSE(std::filesystem::exists(tool.file("cfs2.gsl.ledger")));
  expectOutcome(tool("status"), 0,
                "No ledger yet at cfs2.gsl.ledger; found installed already: a.gsl, b.gsl\n"
                "cfs2.gsl: 2 add-ons installed\n"
                "1. a.gsl  found installed TIME  2 areas: 1 visible, 1 hidden; file matches\n"
                "2. b.gsl  found installed TIME  3 areas: 3 visible, 0 hidden; file matches\n",
                "");
  expectOutcome(tool("uninstall b.gsl --dry-run"), 0,
                "No ledger yet at cfs2.gsl.ledger; found installed already: a.gsl, b.gsl\n"
                "Uninstall from cfs2.gsl:\n"
                "  b.gsl\n"
                "    196601.gob  restored to stock\n"
                "    196638.gob  restored to add-on a.gsl\n"
                "    1b0000.gob  removed\n"
                "Areas: 0 added, 0 replaced, 1 removed, 2 restored, 0 left alone\n"
                "Dry run: nothing was changed.\n",
                "");
  // With --force it is installed like any add-on.
  EXPECT_EQ(tool("install cfs2_original.gsl --force --dry-run").status, 0);

  // Stock content from a file: the area's stock is on top, so the archive
  // takes it too; then from a copy named on the command line.
  vt::writeFile(tool.file("patch.gsl"),
                vt::buildArchive({{"196602.gob", vt::patternBytes(12, 5)}}));
  expectOutcome(tool("restore 196602.gob 1f0000.gob --from patch.gsl"), 1,
                "Made the ledger cfs2.gsl.ledger; found installed already: a.gsl, b.gsl\n",
                "gsltool: error: 'patch.gsl' holds no area '1f0000.gob'; nothing was changed\n");
  expectOutcome(tool("restore 196602.gob --from patch.gsl"), 0,
                "The stock content of 1 area taken from patch.gsl\n", "");
  EXPECT_EQ(vt::areasOf(tool.read("cfs2.gsl")).at("196602.gob"), vt::patternBytes(12, 5));
  expectOutcome(tool("adopt --stock cfs2_original.gsl"), 0,
                "cfs2.gsl taken as it stands: 0 areas changed in the ledger\n"
                "The stock content of 0 areas taken from cfs2_original.gsl\n",
                "");
  EXPECT_EQ(tool("verify").status, 0);
}

TEST(GsltoolLedger, HelpOfEachSubcommand) {
  Tool tool;
  const std::pair<const char*, const char*> usages[] = {
      {"install", "[OPTIONS] ADDON..."}, {"uninstall", "[OPTIONS] ADDON..."},
      {"raise", "[OPTIONS] ADDON..."},   {"status", "[OPTIONS]"},
      {"verify", "[OPTIONS]"},           {"adopt", "[OPTIONS]"},
      {"restore", "[OPTIONS] AREA..."},  {"repair", "[OPTIONS]"}};
  const Outcome all = tool("--help");
  std::size_t at = all.out.find("\n  area-name ");
  ASSERT_NE(at, std::string::npos);
  for (const auto& [name, usage] : usages) {
    SCOPED_TRACE(name);
    const std::size_t line = all.out.find("\n  " + std::string(name) + " ", at);
    EXPECT_NE(line, std::string::npos) << "missing or out of order";
    at = line == std::string::npos ? at : line + 1;
    Outcome r = tool(std::string(name) + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: gsltool " + std::string(name) + " " + usage + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("--archive FILE"), std::string::npos);
    EXPECT_NE(r.out.find("--wait SECONDS"), std::string::npos);
  }
}

}  // namespace
