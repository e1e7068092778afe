// Archives shared between processes, work folders and users: writers of
// one archive take turns through the lock beside it, whatever their TEMP or
// user; the work folder cannot be taken over or swapped by another user;
// links to an archive keep pointing at the edited archive; read-only
// archives are refused; part files of dead writers are cleared.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform.h"
#include "support/ledger_model.h"
#include "support/test_support.h"
#include "varnel/folders.h"
#include "varnel/ledger.h"
#include "varnel/status.h"
#include "varnel/varnel.h"

namespace {

namespace fs = std::filesystem;
using vt::Bytes;
using Clock = std::chrono::steady_clock;

bool isPart(const std::string& name) {
  const std::string mark = ".varnel-part";
  return name.size() > mark.size() &&
         name.compare(name.size() - mark.size(), mark.size(), mark) == 0;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets (or with nullopt unsets) environment variables while it lives.
class Environment {
 public:
  void set(const char* name, std::optional<std::string> value) {
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name);
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Waits for a child until the deadline; a child still running then is
// killed and reported as hung (-1). Otherwise its exit status, or 128 + the
// signal that ended it.
int waitFor(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ------------------------------------------------------ concurrent writers

// Who a writer is: its own TEMP, and for the tests with two users, the
// user it runs as.
struct Identity {
  std::string temp;
  uid_t uid = 0;
  gid_t gid = 0;
  bool switchUser = false;
};

// Writers of this user, each with a TEMP folder of its own inside `dir`.
std::vector<Identity> tempFolders(const vt::TempDir& dir, int count) {
  std::vector<Identity> temps;
  for (int t = 0; t < count; ++t) {
    const std::string temp = dir.file("temp" + std::to_string(t));
    fs::create_directory(temp);
    temps.push_back({temp});
  }
  return temps;
}

// One writer of a round: the exit status it must give (its export's
// result), and what it runs once every writer of the round has started.
struct Writer {
  Identity who;
  int expected = 1;
  std::function<int()> run;
};

// Starts every writer in its own process, lets them go at once, and
// returns how many did not give their expected result (a hung one counts).
int runTogether(const std::vector<Writer>& writers) {
  int gate[2];
  if (::pipe(gate) != 0) return static_cast<int>(writers.size());
  std::vector<pid_t> pids;
  for (const Writer& w : writers) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      if (w.who.switchUser) {
        const gid_t groups[] = {w.who.gid};
        if (::setgroups(1, groups) != 0 || ::setgid(w.who.gid) != 0 || ::setuid(w.who.uid) != 0)
          ::_exit(120);
      }
      ::setenv("TEMP", w.who.temp.c_str(), 1);
      char go;
      if (::read(gate[0], &go, 1) != 0) ::_exit(121);  // returns 0 once the gate is closed
      ::_exit(w.run());
    }
    pids.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // all at once
  int failed = 0;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    const int got = waitFor(pids[i], std::chrono::seconds(120));
    if (got != writers[i].expected) {
      ++failed;
      ADD_FAILURE() << "writer " << i << " gave " << got << ", not " << writers[i].expected;
    }
  }
  return failed;
}

// The areas of one round: a base archive, two gobs to add, one area to
// remove on its own, and a source whose two areas are removed by a split.
struct RoundFiles {
  std::vector<vt::Area> initial;
  std::string addA, addB;  // gob files
  std::string added[2];    // their areas
  Bytes addedData[2];
  std::string removed;  // by GSL_RemGob
  std::string source;   // for GSL_Split: two areas
  std::string split[2];
  std::string kept;  // read by a reader meanwhile
};

RoundFiles makeRound(const std::string& folder, unsigned round, std::size_t areas) {
  RoundFiles r;
  for (unsigned i = 0; i < areas; ++i)
    r.initial.push_back(
        {vt::areaName(0x100000 + 2 * i), vt::patternBytes(1500 + i * 37 % 3000, i)});
  r.removed = r.initial[areas / 3].name;
  r.split[0] = r.initial[areas / 2].name;
  r.split[1] = r.initial[areas - 1].name;
  r.kept = r.initial[1].name;
  for (int k = 0; k < 2; ++k) {
    r.added[k] = vt::areaName(0x300001 + 2 * (round * 2 + static_cast<unsigned>(k)));
    r.addedData[k] = vt::patternBytes(2000 + 100 * k, 5000 + round * 2 + static_cast<unsigned>(k));
  }
  r.addA = folder + "/add-a.gob";
  r.addB = folder + "/add-b.gob";
  vt::writeFile(r.addA, vt::buildGob(r.added[0], r.addedData[0]));
  vt::writeFile(r.addB, vt::buildGob(r.added[1], r.addedData[1]));
  r.source = folder + "/addon.gsl";
  vt::writeFile(r.source, vt::buildArchive({{r.split[0], {1}}, {r.split[1], {2}}}));
  return r;
}

// How many of the round's five edits the archive misses, and whether it is
// otherwise exactly what they make of the initial archive.
int editsLost(const Bytes& archive, const RoundFiles& r, std::string& otherDifference) {
  const auto got = vt::areasOf(archive);
  int lost = 0;
  for (int k = 0; k < 2; ++k) {
    auto it = got.find(r.added[k]);
    if (it == got.end() || it->second != r.addedData[k]) ++lost;
  }
  for (const std::string& name : {r.removed, r.split[0], r.split[1]})
    if (got.count(name) != 0) ++lost;
  otherDifference.clear();
  std::size_t others = 0;
  for (const auto& area : r.initial) {
    if (area.name == r.removed || area.name == r.split[0] || area.name == r.split[1]) continue;
    ++others;
    auto it = got.find(area.name);
    if (it == got.end() || it->second != area.data) otherDifference = "lost " + area.name;
  }
  const std::size_t addedFound =
      static_cast<std::size_t>(got.count(r.added[0]) + got.count(r.added[1]));
  if (got.size() != others + addedFound) otherDifference += " unexpected areas";
  if (!vt::invariantFault(archive).empty()) otherDifference += " " + vt::invariantFault(archive);
  return lost;
}

// The edits lost over the rounds of a test, and in how many rounds; the
// archive must otherwise be exactly what the round's edits make of it.
struct LossTally {
  int lost = 0;
  int rounds = 0;
  void add(const Bytes& archive, const RoundFiles& r) {
    std::string other;
    const int now = editsLost(archive, r, other);
    EXPECT_EQ(other, "");
    lost += now;
    rounds += now > 0 ? 1 : 0;
  }
};

// Four writers with four TEMP folders (two insertions, a removal, and the
// console program removing two areas) and a reader, started together on one
// archive, round after round. Each TEMP has its own work folder and its own
// work-folder lock, so only the lock beside the archive keeps them apart:
// nothing may be lost, and the reader always sees a whole archive.
TEST(ConcurrentWriters, FromDifferentTempFoldersLoseNothing) {
  vt::TempDir dir;
  const std::string skerrow = vt::builtProgram("console/skerrow");
  ASSERT_TRUE(vt::fileExists(skerrow)) << skerrow;
  const std::vector<Identity> temps = tempFolders(dir, 5);
  const std::string target = dir.file("scenery.gsl");
  const std::string seen = dir.file("seen.gob");
  constexpr int kRounds = 50;
  LossTally tally;
  int failed = 0;
  const auto start = Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const RoundFiles r = makeRound(dir.path(), static_cast<unsigned>(round), 120);
    vt::writeFile(target, vt::buildArchive(r.initial));
    const Bytes keptData = vt::areasOf(vt::readFile(target)).at(r.kept);
    std::vector<Writer> writers = {
        {temps[0], 1, [&] { return GSL_AddGob(r.addA.c_str(), target.c_str()); }},
        {temps[1], 1, [&] { return GSL_AddGob(r.addB.c_str(), target.c_str()); }},
        {temps[2], 1, [&] { return GSL_RemGob(r.removed.c_str(), target.c_str()); }},
        {temps[3], 2,
         [&] {
           const int out = ::open("/dev/null", O_WRONLY);
           if (out >= 0) ::dup2(out, 1);
           ::execl(skerrow.c_str(), skerrow.c_str(), r.source.c_str(), target.c_str(), nullptr);
           return 122;
         }},
        {temps[4], 1,
         [&] {
           for (int i = 0; i < 5; ++i) {
             if (GSL_GetGob(r.kept.c_str(), target.c_str(), seen.c_str()) != 1) return 2;
             if (vt::areasOf(vt::readFile(seen))[r.kept] != keptData) return 3;
           }
           return 1;
         }},
    };
    failed += runTogether(writers);
    tally.add(vt::readFile(target), r);
    for (const auto& name : namesIn(dir.path())) EXPECT_FALSE(isPart(name)) << name;
  }
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::printf(
      "[ figures  ] %d rounds of 4 writers and a reader, each with its own TEMP, on one archive: "
      "%d edits lost (in %d rounds), %d writers failed, %lld ms\n",
      kRounds, tally.lost, tally.rounds, failed, ms);
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(failed, 0);
  // The lock file stays beside the archive, and only there.
  EXPECT_TRUE(vt::fileExists(target + ".lock"));
  for (const auto& t : temps)
    EXPECT_EQ(namesIn(t.temp + "/varnel-" + std::to_string(::getuid())),
              std::vector<std::string>{"varnel.lock"});
}

// Two users created for the test, members of one group, and removed at the
// end. Creating them needs root.
class TwoUsers {
 public:
  TwoUsers() {
    if (::geteuid() != 0) {
      missing_ =
          "creating two users (groupadd, useradd) needs root; run the tests as root, as the "
          "README's test command does";
      return;
    }
    missing_ = "groupadd/useradd failed";
    const std::string tag = std::to_string(::getpid());
    group_ = "vtg" + tag;
    names_ = {"vta" + tag, "vtb" + tag};
    if (!run("groupadd " + group_)) return;
    for (const auto& name : names_)
      if (!run("useradd -M -N -s /usr/sbin/nologin -g " + group_ + " " + name)) return;
    const struct group* g = ::getgrnam(group_.c_str());
    if (g == nullptr) return;
    gid_ = g->gr_gid;
    for (const auto& name : names_) {
      const struct passwd* p = ::getpwnam(name.c_str());
      if (p == nullptr) return;
      uids_.push_back(p->pw_uid);
    }
    missing_.clear();
  }
  ~TwoUsers() {
    for (const auto& name : names_) run("userdel " + name + " 2>/dev/null");
    if (!group_.empty()) run("groupdel " + group_ + " 2>/dev/null");
  }
  TwoUsers(const TwoUsers&) = delete;
  TwoUsers& operator=(const TwoUsers&) = delete;
  // Why the two users are not there; "" when they are. Without them the
  // test cannot do its work, and says so as a failure.
  const std::string& missing() const { return missing_; }
  uid_t uid(int i) const { return uids_[static_cast<std::size_t>(i)]; }
  gid_t gid() const { return gid_; }

 private:
  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
  std::string missing_;
  std::string group_;
  std::vector<std::string> names_;
  std::vector<uid_t> uids_;
  gid_t gid_ = 0;
};

// A folder under /tmp that every user can reach (the build tree may lie in
// a folder of root's own), removed at the end.
class ReachableDir {
 public:
  ReachableDir() {
    char name[] = "/tmp/varnel-shared-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
    ::chmod(path_.c_str(), 0755);
  }
  ~ReachableDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ReachableDir(const ReachableDir&) = delete;
  ReachableDir& operator=(const ReachableDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Two users share a GSL folder through their group, as a family or a
// flight school would, and edit its archive at the same time: each user
// inserts an area; one removes an area, the other removes two with a split,
// every writer with its own TEMP. Nothing may be lost, and the archive and
// its lock stay open to the group.
TEST(ConcurrentWriters, FromTwoUsersInASharedFolderLoseNothing) {
  // The README's test command runs as root (it installs packages too).
  TwoUsers users;
  ASSERT_EQ(users.missing(), "");
  ReachableDir base;
  ASSERT_FALSE(base.path().empty());
  const std::string shared = base.file("scenery");
  const std::string inputs = base.file("inputs");
  fs::create_directory(shared);
  fs::create_directory(inputs);
  ASSERT_EQ(::chown(shared.c_str(), 0, users.gid()), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 02770), 0);
  ::chmod(inputs.c_str(), 0755);
  std::vector<Identity> who;
  for (int w = 0; w < 4; ++w) {
    const int user = w % 2;
    const std::string temp = base.file("temp" + std::to_string(w));
    fs::create_directory(temp);
    ASSERT_EQ(::chown(temp.c_str(), users.uid(user), users.gid()), 0);
    ::chmod(temp.c_str(), 0700);
    who.push_back({temp, users.uid(user), users.gid(), true});
  }
  const std::string target = shared + "/cfs2.gsl";
  constexpr int kRounds = 50;
  LossTally tally;
  int failed = 0;
  const auto start = Clock::now();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const RoundFiles r = makeRound(inputs, static_cast<unsigned>(round), 120);
    for (const std::string& f : {r.addA, r.addB, r.source}) ::chmod(f.c_str(), 0644);
    vt::writeFile(target, vt::buildArchive(r.initial));
    ASSERT_EQ(::chown(target.c_str(), 0, users.gid()), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0660), 0);
    std::vector<Writer> writers = {
        {who[0], 1, [&] { return GSL_AddGob(r.addA.c_str(), target.c_str()); }},
        {who[1], 1, [&] { return GSL_AddGob(r.addB.c_str(), target.c_str()); }},
        {who[2], 1, [&] { return GSL_RemGob(r.removed.c_str(), target.c_str()); }},
        {who[3], 2, [&] { return GSL_Split(r.source.c_str(), target.c_str()); }},
    };
    failed += runTogether(writers);
    tally.add(vt::readFile(target), r);
    EXPECT_EQ(modeOf(target), 0660u);
  }
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::printf(
      "[ figures  ] %d rounds of 4 writers as 2 users (uid %u and %u), each with its own TEMP, "
      "on one group archive: %d edits lost (in %d rounds), %d writers failed, %lld ms\n",
      kRounds, static_cast<unsigned>(users.uid(0)), static_cast<unsigned>(users.uid(1)), tally.lost,
      tally.rounds, failed, ms);
  EXPECT_EQ(tally.lost, 0);
  EXPECT_EQ(failed, 0);
  struct stat lockStat;
  ASSERT_EQ(::stat((target + ".lock").c_str(), &lockStat), 0);
  EXPECT_EQ(lockStat.st_gid, users.gid());
  EXPECT_EQ(lockStat.st_mode & 0660, 0660u) << "the group may lock it";

  // An archive private to one user, first edited by root: the lock file
  // root makes is that user's, who can still edit the archive afterwards.
  const std::string own = shared + "/own.gsl";
  vt::writeFile(own, vt::buildArchive({{"a", {1}}, {"b", {2}}, {"c", {3}}}));
  ASSERT_EQ(::chown(own.c_str(), users.uid(0), users.gid()), 0);
  ASSERT_EQ(::chmod(own.c_str(), 0600), 0);
  EXPECT_EQ(GSL_RemGob("a", own.c_str()), 1);
  EXPECT_EQ(runTogether({{who[0], 1, [&] { return GSL_RemGob("b", own.c_str()); }}}), 0);
  EXPECT_EQ(vt::areasOf(vt::readFile(own)).size(), 1u);
}

// Installs and uninstalls through the ledger of one default archive, four
// add-ons at once, each process with its own TEMP: the ledger and the
// archive are read and replaced under the archive's lock, so no install
// goes missing from the ledger, every area is the top of its stack, and
// uninstalling all of them (at once again) gives back the stock archive
// byte for byte.
TEST(ConcurrentWriters, LedgerInstallsAndUninstallsFromDifferentTempFoldersLoseNothing) {
  namespace lg = varnel::ledger;
  vt::TempDir dir;
  const std::vector<Identity> temps = tempFolders(dir, 4);
  const std::string target = dir.file("cfs2.gsl");
  std::vector<vt::Area> stock;
  for (unsigned i = 0; i < 40; ++i)
    stock.push_back({vt::areaName(0x100000 + 2 * i), vt::patternBytes(900 + 31 * i, i)});
  // Add-ons 0 and 1 both replace one stock tile and 2 and 3 another; each
  // also brings a tile of its own.
  std::vector<std::string> addons;
  for (unsigned a = 0; a < 4; ++a) {
    addons.push_back(dir.file("addon" + std::to_string(a) + ".gsl"));
    vt::writeFile(
        addons.back(),
        vt::buildArchive({{stock[a < 2 ? 5 : 17].name, vt::patternBytes(700, 100 + a)},
                          {vt::areaName(0x300001 + 2 * a), vt::patternBytes(500, 200 + a)}}));
  }
  const auto run = [&](bool install, std::size_t a) {
    varnel::Status status;
    std::unique_ptr<lg::Ledger> ledger;
    status = lg::Ledger::open(target, lg::Access::Write, ledger);
    if (!ledger) return 2;
    lg::Plan plan;
    status = install ? lg::planInstall(*ledger, {addons[a]}, plan)
                     : lg::planUninstall(*ledger, {fs::path(addons[a]).filename().string()}, plan);
    if (!status) return 3;
    return lg::apply(*ledger, plan) ? 1 : 4;
  };
  constexpr int kRounds = 20;
  int failed = 0, missing = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(lg::ledgerFolder(target));
    vt::writeFile(target, vt::buildArchive(stock));
    // The ledger exists before the round, so adoption does not race.
    {
      varnel::Status status;
      ASSERT_TRUE(vt::opensLedger(target, lg::Access::Write, status)) << varnel::describe(status);
    }
    std::vector<Writer> installs, uninstalls;
    for (std::size_t a = 0; a < addons.size(); ++a) {
      installs.push_back({temps[a], 1, [&, a] { return run(true, a); }});
      uninstalls.push_back({temps[a], 1, [&, a] { return run(false, a); }});
    }
    failed += runTogether(installs);
    {
      varnel::Status status;
      std::unique_ptr<lg::Ledger> ledger;
      status = lg::Ledger::open(target, lg::Access::Read, ledger);
      ASSERT_TRUE(ledger) << varnel::describe(status);
      const std::size_t installed = ledger->state().addons.size();
      missing += static_cast<int>(addons.size() - std::min(addons.size(), installed));
      EXPECT_EQ(installed, addons.size());
      EXPECT_TRUE(vt::differences(*ledger, status).empty()) << varnel::describe(status);
    }
    failed += runTogether(uninstalls);
    const auto got = vt::areasOf(vt::readFile(target));
    EXPECT_EQ(got.size(), stock.size());
    for (const vt::Area& area : stock) {
      auto it = got.find(area.name);
      EXPECT_TRUE(it != got.end() && it->second == area.data) << area.name;
    }
  }
  std::printf(
      "[ figures  ] %d rounds of 4 ledger installs, then 4 uninstalls, each with its own TEMP: "
      "%d installs missing, %d writers failed\n",
      kRounds, missing, failed);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(failed, 0);
}

// The lock is one archive's: while another process holds a.gsl's lock, an
// edit of b.gsl goes ahead at once and an edit of a.gsl waits for it.
// Within one process the lock nests: its holder may still call the exports
// on that archive.
TEST(ArchiveLock, WaitsOnlyForTheSameArchive) {
  vt::TempDir dir;
  const std::string a = dir.file("a.gsl"), b = dir.file("b.gsl");
  const std::string y = dir.file("y.gob"), z = dir.file("z.gob");
  for (const auto& path : {a, b}) vt::writeFile(path, vt::buildArchive({{"x", {1, 2, 3}}}));
  vt::writeFile(y, vt::buildGob("y", vt::patternBytes(40, 1)));
  vt::writeFile(z, vt::buildGob("z", vt::patternBytes(40, 2)));

  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    varnel::platform::ArchiveLock held;
    if (held.lock(a) != varnel::platform::ArchiveLock::Result::Locked) ::_exit(2);
    if (held.lockFile() != a + ".lock") ::_exit(3);
    if (GSL_AddGob(z.c_str(), a.c_str()) != 1) ::_exit(4);  // nested: no wait
    if (::write(ready[1], "x", 1) != 1) ::_exit(5);
    char c;
    if (::read(release[0], &c, 1) < 0) ::_exit(6);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  struct pollfd wait = {ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&wait, 1, 60000), 1) << "the holder hung on its own lock";
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1)
      << "the holder failed: " << waitFor(holder, std::chrono::seconds(5));

  // The editors must not keep the holder's pipe open.
  const pid_t other = ::fork();
  if (other == 0) {
    ::close(release[1]);
    ::_exit(GSL_AddGob(y.c_str(), b.c_str()));
  }
  EXPECT_EQ(waitFor(other, std::chrono::seconds(60)), 1) << "b.gsl waited for a.gsl's lock";
  const pid_t same = ::fork();
  if (same == 0) {
    ::close(release[1]);
    ::_exit(GSL_AddGob(y.c_str(), a.c_str()));
  }
  // The exports wait as long as the holder keeps the lock: well past the
  // point where the programs would speak up, and with no deadline.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int status = 0;
  EXPECT_EQ(::waitpid(same, &status, WNOHANG), 0) << "the edit of a.gsl did not wait";
  EXPECT_EQ(vt::areasOf(vt::readFile(a)).count("y"), 0u);
  ::close(release[1]);
  EXPECT_EQ(waitFor(holder, std::chrono::seconds(60)), 0);
  EXPECT_EQ(waitFor(same, std::chrono::seconds(60)), 1);
  const auto areas = vt::areasOf(vt::readFile(a));
  EXPECT_EQ(areas.count("y") + areas.count("z"), 2u);
  ::close(ready[0]);
}

// ------------------------------------------------------------ work folder

// Something in the place of the work folder that is not this user's
// private folder: every operation refuses, names the folder, says how to
// choose another, and changes nothing, neither the archive nor what was
// planted.
TEST(WorkFolder, APlantedFolderIsRefusedWithItsName) {
  struct Case {
    const char* what;
    bool needsRoot;
    std::function<void(const std::string& planted, const std::string& elsewhere)> plant;
  } cases[] = {
      {"a link to a folder", false,
       [](const std::string& p, const std::string& e) { fs::create_directory_symlink(e, p); }},
      {"a folder open to others", false,
       [](const std::string& p, const std::string&) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0777);
       }},
      {"a file", false, [](const std::string& p, const std::string&) { vt::writeText(p, "x"); }},
      {"another user's folder", true,
       [](const std::string& p, const std::string&) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0700);
         // A user who came first: any uid but ours.
         EXPECT_EQ(::chown(p.c_str(), ::getuid() + 4242, static_cast<gid_t>(-1)), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) {
      ADD_FAILURE() << "planting another user's folder needs root; this case did not run";
      continue;
    }
    vt::TempDir base;
    const std::string elsewhere = base.file("elsewhere");
    fs::create_directory(elsewhere);
    const std::string planted = base.path() + "/varnel-" + std::to_string(::getuid());
    c.plant(planted, elsewhere);
    const std::string gsl = base.file("a.gsl");
    const Bytes before = vt::buildArchive({{"a", vt::patternBytes(10, 1)}});
    vt::writeFile(gsl, before);
    Environment env;
    env.set("TEMP", base.path());
    EXPECT_EQ(GSL_RemGob("a", gsl.c_str()), 0);
    const varnel::Status status = varnel::lastStatus();
    EXPECT_EQ(status.failure, varnel::Failure::WorkFolderUnsafe);
    EXPECT_EQ(status.path, planted);
    const std::string text = varnel::describe(status);
    EXPECT_NE(text.find("'" + planted + "'"), std::string::npos) << text;
    EXPECT_NE(text.find("set TEMP"), std::string::npos) << text;
    EXPECT_EQ(vt::readFile(gsl), before);
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

// A temporary folder that others may write, without the sticky bit that
// keeps their hands off our entries, is refused; with the bit it is used.
TEST(WorkFolder, ATemporaryFolderOthersMayWriteNeedsTheStickyBit) {
  vt::TempDir base;
  const std::string temp = base.file("shared-temp");
  fs::create_directory(temp);
  const std::string gsl = base.file("a.gsl");
  vt::writeFile(gsl, vt::buildArchive({{"a", {1}}, {"b", {2}}}));
  Environment env;
  env.set("TEMP", temp);
  ASSERT_EQ(::chmod(temp.c_str(), 0777), 0);
  EXPECT_EQ(GSL_RemGob("a", gsl.c_str()), 0);
  EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::WorkFolderShared);
  const std::string text = varnel::describe(varnel::lastStatus());
  EXPECT_NE(text.find("'" + temp + "'"), std::string::npos) << text;
  EXPECT_NE(text.find("set TEMP"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(temp + "/varnel-" + std::to_string(::getuid())));
  ASSERT_EQ(::chmod(temp.c_str(), 01777), 0);
  EXPECT_EQ(GSL_RemGob("a", gsl.c_str()), 1);
  EXPECT_EQ(modeOf(temp + "/varnel-" + std::to_string(::getuid())), 0700u);
}

// Where the work folder lies: TEMP, then TMP, then XDG_RUNTIME_DIR (private
// by design), then TMPDIR, then /tmp.
TEST(WorkFolder, ComesFromTheFirstFolderVariableSet) {
  using V = std::optional<std::string>;
  struct Case {
    V temp, tmp, xdg, tmpdir;
    std::string base;
  } cases[] = {
      {"/t1", "/t2", "/run/user/7", "/t4", "/t1"},
      {std::nullopt, "/t2/", "/run/user/7", "/t4", "/t2"},
      {std::nullopt, std::nullopt, "/run/user/7", "/t4", "/run/user/7"},
      {"", std::nullopt, std::nullopt, "/t4", "/t4"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/tmp"},
  };
  const std::string own = "/varnel-" + std::to_string(::getuid()) + "/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    Environment env;
    env.set("TEMP", c.temp);
    env.set("TMP", c.tmp);
    env.set("XDG_RUNTIME_DIR", c.xdg);
    env.set("TMPDIR", c.tmpdir);
    EXPECT_EQ(varnel::platform::workFolder(), c.base + own);
  }
}

// Files made in the work folder stay private, whatever the umask.
TEST(WorkFolder, WorkFilesAreCreatedPrivate) {
  vt::TempDir base;
  Environment env;
  env.set("TEMP", base.path());
  const mode_t mask = ::umask(0);
  const varnel::platform::WorkFolderCheck check = varnel::platform::openWorkFolder();
  ASSERT_EQ(check.problem, varnel::platform::WorkFolderProblem::None);
  const std::string written = check.folder + "tarnix0.tmp";
  const std::string part = varnel::platform::partFileFor(check.folder + "tarnix1.tmp");
  const std::string replaced = check.folder + "tarnix1.tmp";
  {
    auto f = varnel::platform::File::createWrite(written);
    ASSERT_TRUE(f);
    auto p = varnel::platform::File::createNew(part, 0600);
    ASSERT_TRUE(p);
  }
  EXPECT_TRUE(varnel::platform::replaceFile(part, replaced));
  varnel::platform::closeWorkFolder();
  ::umask(mask);
  EXPECT_EQ(modeOf(written), 0600u);
  EXPECT_EQ(modeOf(replaced), 0600u);
}

// Another process keeps swapping the work folder for a link to a folder of
// its own, whose lock file it holds, while layouts are extracted through
// the work files. Every extraction either runs in the real folder and gives
// the right layout, or refuses; none waits on the planted lock, and nothing
// of ours ever reaches the planted folder.
TEST(WorkFolder, ASwapForALinkNeverRedirectsTheWorkFiles) {
  vt::TempDir base;
  Environment env;
  env.set("TEMP", base.path());
  const std::string work = base.path() + "/varnel-" + std::to_string(::getuid());
  const std::string trap = base.file("trap");
  fs::create_directory(trap);
  ::chmod(trap.c_str(), 0700);
  const int trapLock = ::open((trap + "/varnel.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(trapLock, 0);
  ASSERT_EQ(::flock(trapLock, LOCK_EX), 0);
  // An archive with an area of objects, and its layout as extraction gives
  // it without interference.
  const std::string gsl = base.file("a.gsl");
  const std::string layout = base.file("place.lay");
  const std::string gob = base.file("place.gob");
  vt::writeText(layout, "V1.0,N10 30.0000,E20 15.0000\nhangar,10.0,20.0,90.0\n");
  ASSERT_EQ(GSL_Lay2Gob(layout.c_str(), gob.c_str()), 1);
  const std::string placed = vt::areasOf(vt::readFile(gob)).begin()->first;
  vt::writeFile(gsl, vt::buildArchive({{vt::areaName(0xAAAA1), vt::patternBytes(30, 1)}}));
  ASSERT_EQ(GSL_AddGob(gob.c_str(), gsl.c_str()), 1);
  const std::string out = base.file("out.lay");
  ASSERT_EQ(GSL_Extract_Layout(placed.c_str(), gsl.c_str(), out.c_str()), 1);
  const std::string expected = vt::readText(out);

  const pid_t swapper = ::fork();
  if (swapper == 0) {
    for (int i = 0;; ++i) {
      const std::string aside = base.file("aside-" + std::to_string(i));
      ::rename(work.c_str(), aside.c_str());
      ::symlink(trap.c_str(), work.c_str());
      ::usleep(500);
      ::unlink(work.c_str());
      // Now and then a longer pause, so that runs finishing in a folder of
      // their own are seen however busy the machine is.
      ::usleep(i % 8 == 0 ? 30000 : 3000);
    }
  }
  // Until both outcomes were seen often enough: runs that began with the
  // link in place, and runs whose folder was renamed away under them.
  const pid_t victim = ::fork();
  if (victim == 0) {
    // Bounded by time, not by a count of runs: a refused run is far quicker
    // than one that finishes, so counts alone would say little.
    int refused = 0, done = 0, runs = 0;
    const auto until = Clock::now() + std::chrono::seconds(30);
    for (; Clock::now() < until && (done < 20 || refused < 20); ++runs) {
      if (GSL_Extract_Layout(placed.c_str(), gsl.c_str(), out.c_str()) == 1) {
        if (vt::readText(out) != expected) ::_exit(3);
        ++done;
      } else if (varnel::lastStatus().failure == varnel::Failure::WorkFolderUnsafe ||
                 varnel::lastStatus().failure == varnel::Failure::NoWorkFolder) {
        ++refused;  // a link in its place, or no folder left after a few tries
      } else {
        ::_exit(100 + static_cast<int>(varnel::lastStatus().failure));
      }
    }
    std::printf("[ figures  ] %d extractions under a swapping work folder: %d ran, %d refused\n",
                runs, done, refused);
    std::fflush(stdout);
    ::_exit(done > 0 && refused > 0 ? 0 : 4);
  }
  const int result = waitFor(victim, std::chrono::seconds(60));
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, nullptr, 0);
  ::close(trapLock);
  EXPECT_EQ(result, 0) << "-1: an extraction hung on the planted lock";
  EXPECT_EQ(namesIn(trap), std::vector<std::string>{"varnel.lock"});
}

// ------------------------------------------------------ the ledger folder

namespace lg = varnel::ledger;

// One install or uninstall through the ledger; "" when it went through,
// else the error.
std::string ledgerRun(const std::string& archive, bool install, const std::string& addon) {
  varnel::Status status;
  std::unique_ptr<lg::Ledger> ledger;
  status = lg::Ledger::open(archive, lg::Access::Write, ledger);
  if (!ledger) return varnel::describe(status);
  lg::Plan plan;
  status =
      install ? lg::planInstall(*ledger, {addon}, plan) : lg::planUninstall(*ledger, {addon}, plan);
  if (status) status = lg::apply(*ledger, plan);
  return status ? "" : varnel::describe(status);
}

struct Access {
  mode_t mode;
  uid_t uid;
  gid_t gid;
  bool operator==(const Access& o) const { return mode == o.mode && uid == o.uid && gid == o.gid; }
};
Access accessOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {0, 0, 0};
  return {st.st_mode & 07777, st.st_uid, st.st_gid};
}

// Whoever may write the ledger folder (its owner, to whom root hands it)
// keeps swapping the part files there for links to a private file of
// someone else's, while the ledger is written again and again, as root
// when the tests run as root. The owner and mode of the ledger's files are
// set on the open files, so the other file keeps its owner, mode and bytes.
TEST(LedgerFolder, APartFileSwappedForALinkChangesNoOtherFile) {
  vt::TempDir dir;
  const std::string archive = dir.file("cfs2.gsl");
  std::vector<vt::Area> stock;
  for (unsigned i = 0; i < 200; ++i)
    stock.push_back({vt::areaName(0x100000 + i), vt::patternBytes(600 + 7 * i, i)});
  vt::writeFile(archive, vt::buildArchive(stock));
  ASSERT_EQ(::chmod(archive.c_str(), 0664), 0);
  // As root, the archive (and so its ledger) belongs to an ordinary user.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(archive.c_str(), 54321, 54321), 0);
  }
  std::vector<vt::Area> addon;
  for (unsigned i = 0; i < 150; ++i)
    addon.push_back({vt::areaName(0x100000 + 2 * i), vt::patternBytes(900, 500 + i)});
  vt::writeFile(dir.file("a.gsl"), vt::buildArchive(addon));
  const std::string vault = dir.file("vault");
  fs::create_directory(vault);
  const std::string secret = vault + "/secret";
  vt::writeText(secret, "private\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const Access before = accessOf(secret);
  ASSERT_EQ(ledgerRun(archive, true, dir.file("a.gsl")), "");
  ASSERT_EQ(ledgerRun(archive, false, "a.gsl"), "");
  const std::string folder = lg::ledgerFolder(archive);

  // The swaps are counted where both processes see them.
  auto* swaps = static_cast<std::atomic<long>*>(::mmap(nullptr, sizeof(std::atomic<long>),
                                                       PROT_READ | PROT_WRITE,
                                                       MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(static_cast<void*>(swaps), MAP_FAILED);
  new (swaps) std::atomic<long>(0);
  const pid_t swapper = ::fork();
  if (swapper == 0) {
    // Never returns: the child leaves the test's folders to its parent.
    for (;;) {
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().string();
        if (!isPart(it->path().filename().string()) || it->is_symlink(ec)) continue;
        if (::unlink(name.c_str()) == 0 && ::symlink(secret.c_str(), name.c_str()) == 0) ++*swaps;
      }
    }
  }
  // Whatever ends the test, the swapper ends with it.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{swapper};
  // Bounded by time: until enough swaps landed, or 20 seconds.
  int rounds = 0, failed = 0;
  const auto until = Clock::now() + std::chrono::seconds(20);
  const Bytes stockBytes = vt::readFile(archive);
  while (Clock::now() < until && *swaps < 200 && accessOf(secret) == before) {
    const bool install = rounds % 2 == 0;
    ++rounds;
    if (ledgerRun(archive, install, install ? dir.file("a.gsl") : "a.gsl").empty()) continue;
    // A link renamed into the ledger's place leaves a ledger that cannot
    // be read: start again from the stock archive.
    ++failed;
    std::error_code ec;
    while (fs::remove_all(folder, ec) == static_cast<std::uintmax_t>(-1) || ec) ec.clear();
    vt::writeFile(archive, stockBytes);
    rounds += rounds % 2;
  }
  const long swapped = *swaps;
  ::munmap(swaps, sizeof(std::atomic<long>));
  std::printf(
      "[ figures  ] %d ledger writes against a part-file swapper: %ld swaps, %d failed and "
      "started again\n",
      rounds, swapped, failed);
  EXPECT_GT(swapped, 0);
  EXPECT_TRUE(accessOf(secret) == before)
      << "now mode " << std::oct << accessOf(secret).mode << std::dec << ", owner "
      << accessOf(secret).uid << ":" << accessOf(secret).gid;
  EXPECT_EQ(vt::readText(secret), "private\n");
  EXPECT_EQ(namesIn(vault), std::vector<std::string>{"secret"});
}

// A ledger folder that is a link, a file, or a folder of a stranger is
// never used: installing and reading the ledger are refused with its name,
// and nothing is written, changed or removed where it points.
TEST(LedgerFolder, ALinkAFileOrAStrangersFolderIsRefusedWithItsName) {
  struct Case {
    const char* what;
    std::function<void(const std::string& folder, const std::string& target)> make;
    const char* says;
  };
  std::vector<Case> cases = {
      {"a link to a folder",
       [](const std::string& folder, const std::string& target) {
         ASSERT_EQ(::symlink(target.c_str(), folder.c_str()), 0);
       },
       "is a link"},
      {"a file",
       [](const std::string& folder, const std::string&) { vt::writeText(folder, "x\n"); },
       "is not a folder"},
  };
  // Only root can give a folder to a stranger.
  if (::geteuid() == 0)
    cases.push_back({"a stranger's folder",
                     [](const std::string& folder, const std::string&) {
                       fs::create_directory(folder);
                       ASSERT_EQ(::chown(folder.c_str(), 54322, 54322), 0);
                       ::chmod(folder.c_str(), 0777);
                     },
                     "belongs to another user"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vt::TempDir dir;
    const std::string archive = dir.file("cfs2.gsl");
    const Bytes stock = vt::buildArchive(
        {{vt::areaName(1), vt::patternBytes(40, 1)}, {vt::areaName(2), vt::patternBytes(50, 2)}});
    vt::writeFile(archive, stock);
    vt::writeFile(dir.file("a.gsl"), vt::buildArchive({{vt::areaName(2), vt::patternBytes(9, 3)}}));
    // The folder the link names holds what a ledger folder would.
    const std::string target = dir.file("elsewhere");
    fs::create_directory(target);
    ::chmod(target.c_str(), 0700);
    for (const char* name :
         {"journal.json", "stock-0123456789abcdef.txt", "store.gsl.1-1.varnel-part"})
      vt::writeText(target + "/" + name, "kept\n");
    const std::string folder = lg::ledgerFolder(archive);
    c.make(folder, target);
    const std::vector<std::string> inFolder = fs::is_directory(folder) && !fs::is_symlink(folder)
                                                  ? namesIn(folder)
                                                  : std::vector<std::string>{};
    const std::string error = ledgerRun(archive, true, dir.file("a.gsl"));
    EXPECT_NE(error.find("'" + folder + "' " + c.says), std::string::npos) << error;
    varnel::Status readStatus;
    EXPECT_FALSE(vt::opensLedger(archive, lg::Access::Read, readStatus));
    EXPECT_NE(varnel::describe(readStatus).find(folder), std::string::npos)
        << varnel::describe(readStatus);
    EXPECT_EQ(vt::readFile(archive), stock);
    EXPECT_EQ(namesIn(target),
              (std::vector<std::string>{"journal.json", "stock-0123456789abcdef.txt",
                                        "store.gsl.1-1.varnel-part"}));
    // Nothing was made or removed in the folder refused.
    if (fs::is_directory(folder) && !fs::is_symlink(folder)) {
      EXPECT_EQ(namesIn(folder), inFolder);
    }
  }
}

// Runs `run` in a child process as user `uid` with primary group `gid`
// and the supplementary groups `groups`, with TEMP set to `temp`; its exit
// status (-1 when it hung).
int runAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::string& temp,
          const std::function<int()>& run) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
      ::_exit(120);
    ::setenv("TEMP", temp.c_str(), 1);
    ::_exit(run());
  }
  return waitFor(pid, std::chrono::seconds(60));
}

// A GSL folder shared by two users through a group that is neither one's
// own group, as a family or a flight school shares one: each user's
// install keeps the archive and everything in its ledger folder in that
// group and writable by it, so the other user (the archive's owner too)
// can go on installing. A group member may not install into an archive
// whose group has no write bit, though the folder would let the rename
// through.
TEST(LedgerFolder, ASharedGroupFolderLocksNobodyOut) {
  TwoUsers users;
  ASSERT_EQ(users.missing(), "");
  ReachableDir base;
  ASSERT_FALSE(base.path().empty());
  const std::string shared = base.file("scenery");
  fs::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), users.uid(0), users.gid()), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
  // Each user's own group is another than the shared one.
  const gid_t own[2] = {users.gid() + 1000, users.gid() + 1001};
  std::string temps[2];
  for (int u = 0; u < 2; ++u) {
    temps[u] = base.file("temp" + std::to_string(u));
    fs::create_directory(temps[u]);
    ASSERT_EQ(::chown(temps[u].c_str(), users.uid(u), own[u]), 0);
    ::chmod(temps[u].c_str(), 0700);
  }
  const std::string archive = shared + "/cfs2.gsl";
  vt::writeFile(archive, vt::buildArchive({{vt::areaName(1), vt::patternBytes(40, 1)},
                                           {vt::areaName(2), vt::patternBytes(50, 2)}}));
  ASSERT_EQ(::chown(archive.c_str(), users.uid(0), users.gid()), 0);
  ASSERT_EQ(::chmod(archive.c_str(), 0664), 0);
  for (const char* name : {"a.gsl", "b.gsl"}) {
    const unsigned seed = static_cast<unsigned>(name[0]);
    vt::writeFile(shared + "/" + name,
                  vt::buildArchive({{vt::areaName(2), vt::patternBytes(30, seed)},
                                    {vt::areaName(seed), vt::patternBytes(20, seed)}}));
    ::chmod((shared + "/" + name).c_str(), 0644);
  }
  const auto installAs = [&](int u, const char* name) {
    return runAs(users.uid(u), own[u], {own[u], users.gid()}, temps[u],
                 [&] { return ledgerRun(archive, true, shared + "/" + name).empty() ? 0 : 1; });
  };
  // The second user first, then the archive's owner.
  EXPECT_EQ(installAs(1, "a.gsl"), 0);
  EXPECT_EQ(installAs(0, "b.gsl"), 0);
  const std::string folder = lg::ledgerFolder(archive);
  std::vector<std::string> all = {archive, folder};
  for (const std::string& name : namesIn(folder)) all.push_back(folder + "/" + name);
  for (const std::string& path : all) {
    SCOPED_TRACE(path);
    EXPECT_EQ(accessOf(path).gid, users.gid());
    EXPECT_NE(accessOf(path).mode & S_IWGRP, 0u);
  }
  varnel::Status status;
  std::unique_ptr<lg::Ledger> ledger;
  status = lg::Ledger::open(archive, lg::Access::Read, ledger);
  ASSERT_TRUE(ledger) << varnel::describe(status);
  EXPECT_EQ(ledger->state().addons.size(), 2u);
  ledger.reset();

  // Without the group's write bit, the group's members may not install.
  ASSERT_EQ(::chown(archive.c_str(), users.uid(0), users.gid()), 0);
  ASSERT_EQ(::chmod(archive.c_str(), 0644), 0);
  const Bytes before = vt::readFile(archive);
  EXPECT_EQ(runAs(users.uid(1), own[1], {own[1], users.gid()}, temps[1],
                  [&] {
                    const std::string e = ledgerRun(archive, false, "a.gsl");
                    return e.find("permission denied") != std::string::npos ? 0 : 1;
                  }),
            0);
  EXPECT_EQ(vt::readFile(archive), before);
  EXPECT_EQ(accessOf(archive).uid, users.uid(0));
}

// ------------------------------------------------- links and read-only

// An archive reached through a symbolic link (relative, absolute, a chain
// of two) is edited where the link points: the link stays a link to it,
// and the lock and new file go beside the target. A hard-linked archive
// keeps the plain behaviour: the name edited gets the new file, the other
// name keeps the old one.
TEST(Links, ALinkKeepsPointingAtTheEditedArchive) {
  struct Case {
    const char* what;
    const char* linkTo;  // "" = hard link, "chain" = a link to a link
  } cases[] = {{"relative link", "real/cfs2.gsl"},
               {"absolute link", nullptr},
               {"chain of links", "chain"},
               {"hard link", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vt::TempDir dir;
    fs::create_directory(dir.file("real"));
    const std::string real = dir.file("real/cfs2.gsl");
    const std::string link = dir.file("cfs2.gsl");
    const Bytes before = vt::buildArchive({{"00a0b0.gob", vt::patternBytes(50, 1)}});
    vt::writeFile(real, before);
    const bool hard = c.linkTo != nullptr && std::string(c.linkTo).empty();
    if (hard) {
      fs::create_hard_link(real, link);
    } else if (c.linkTo == nullptr) {
      fs::create_symlink(real, link);
    } else if (std::string(c.linkTo) == "chain") {
      fs::create_symlink("real/cfs2.gsl", dir.file("middle.gsl"));
      fs::create_symlink("middle.gsl", link);
    } else {
      fs::create_symlink(c.linkTo, link);
    }
    const std::string gob = dir.file("in.gob");
    vt::writeFile(gob, vt::buildGob("00a0b1.gob", vt::patternBytes(20, 2)));
    ASSERT_EQ(GSL_AddGob(gob.c_str(), link.c_str()), 1);
    EXPECT_EQ(vt::areasOf(vt::readFile(link)).count("00a0b1.gob"), 1u);
    if (hard) {
      EXPECT_FALSE(fs::is_symlink(link));
      EXPECT_EQ(vt::readFile(real), before) << "the other name keeps the old file";
      EXPECT_TRUE(vt::fileExists(link + ".lock"));
    } else {
      EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced by a file";
      EXPECT_EQ(vt::readFile(real), vt::readFile(link));
      EXPECT_TRUE(vt::fileExists(real + ".lock"));
      EXPECT_FALSE(vt::fileExists(link + ".lock"));
    }
    // An install through the ledger edits what the link names too, and
    // keeps the ledger beside that file: one ledger per archive.
    const std::string addon = dir.file("addon.gsl");
    vt::writeFile(addon, vt::buildArchive({{"00a0b3.gob", vt::patternBytes(30, 3)}}));
    {
      namespace lg = varnel::ledger;
      varnel::Status status;
      std::unique_ptr<lg::Ledger> ledger;
      status = lg::Ledger::open(link, lg::Access::Write, ledger);
      ASSERT_TRUE(ledger) << varnel::describe(status);
      lg::Plan plan;
      status = lg::planInstall(*ledger, {addon}, plan);
      status = lg::apply(*ledger, plan);
      ASSERT_TRUE(status.ok()) << varnel::describe(status);
    }
    EXPECT_EQ(vt::areasOf(vt::readFile(link)).count("00a0b3.gob"), 1u);
    if (hard) {
      EXPECT_TRUE(fs::is_directory(link + ".ledger"));
    } else {
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_TRUE(fs::is_directory(real + ".ledger"));
      EXPECT_FALSE(fs::exists(link + ".ledger"));
    }
    for (const auto& folder : {dir.path(), dir.file("real")})
      for (const auto& name : namesIn(folder)) EXPECT_FALSE(isPart(name)) << name;
  }
}

// A read-only archive (no write bit for its owner) is refused by every kind
// of edit, for root too, with an error that says so, and left as it was,
// mode included; a read-only output is neither replaced nor emptied.
TEST(ReadOnly, ARefusedArchiveIsLeftAsItWas) {
  vt::TempDir dir;
  const std::string gsl = dir.file("cfs2.gsl");
  const std::string addon = dir.file("addon.gsl");
  const std::string gob = dir.file("in.gob");
  const Bytes before =
      vt::buildArchive({{"00a0b0.gob", vt::patternBytes(30, 1)}, {"00a0b2.gob", {7}}});
  vt::writeFile(addon, vt::buildArchive({{"00a0b2.gob", {9}}}));
  vt::writeFile(gob, vt::buildGob("00a0b1.gob", vt::patternBytes(9, 2)));
  const std::string skerrow = vt::builtProgram("console/skerrow");
  struct Case {
    const char* what;
    std::function<int()> run;
  } cases[] = {
      {"GSL_AddGob", [&] { return GSL_AddGob(gob.c_str(), gsl.c_str()); }},
      {"GSL_RemGob", [&] { return GSL_RemGob("00a0b0.gob", gsl.c_str()); }},
      {"GSL_Merge", [&] { return GSL_Merge(addon.c_str(), gsl.c_str()); }},
      {"GSL_Split", [&] { return GSL_Split(addon.c_str(), gsl.c_str()); }},
  };
  for (mode_t mode : {0444, 0400, 0044}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
      vt::writeFile(gsl, before);
      ASSERT_EQ(::chmod(gsl.c_str(), mode), 0);
      EXPECT_EQ(c.run(), 0);
      EXPECT_EQ(varnel::lastStatus().failure, varnel::Failure::ReadOnly);
      EXPECT_EQ(varnel::describe(varnel::lastStatus()),
                "'" + gsl + "' is read-only; it was left unchanged");
      EXPECT_EQ(vt::readFile(gsl), before);
      EXPECT_EQ(modeOf(gsl), mode);
      EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"addon.gsl", "cfs2.gsl", "in.gob"}));
      ::chmod(gsl.c_str(), 0644);
    }
  }
  // The console program says why.
  ASSERT_EQ(::chmod(gsl.c_str(), 0444), 0);
  std::string out;
  EXPECT_EQ(vt::runCommand("'" + skerrow + "' '" + addon + "' '" + gsl + "'", out), 0);
  EXPECT_NE(out.find("is read-only; it was left unchanged"), std::string::npos) << out;
  EXPECT_EQ(vt::readFile(gsl), before);
  // An output that may not be written stays, whether extraction succeeds
  // or fails.
  ::chmod(gsl.c_str(), 0644);
  const std::string output = dir.file("out.gob");
  vt::writeText(output, "kept");
  ASSERT_EQ(::chmod(output.c_str(), 0444), 0);
  for (const char* area : {"00a0b0.gob", "missing.gob"}) {
    SCOPED_TRACE(area);
    EXPECT_EQ(GSL_GetGob(area, gsl.c_str(), output.c_str()), 0);
    EXPECT_EQ(vt::readText(output), "kept");
  }
}

// ----------------------------------------------------- stale part files

// What a writer killed while it wrote leaves: its part file beside the
// archive. The next operation that opens the archive, even one that only
// reads it, and a program listing the folder remove it; a part file of a
// process still running stays, and so do other files.
TEST(StaleParts, AKilledWritersPartFileIsRemovedByTheNextRead) {
  vt::TempDir dir;
  const std::string gsl = dir.file("cfs2.gsl");
  vt::writeFile(gsl, vt::buildArchive({{"00a0b0.gob", vt::patternBytes(30, 1)}}));
  const std::string gsltool = vt::builtProgram("gsltool/gsltool");

  // A process that is still running, and the part file it writes.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  const pid_t alive = ::fork();
  if (alive == 0) {
    ::close(gate[1]);
    char c;
    ::_exit(static_cast<int>(::read(gate[0], &c, 1)));
  }
  ::close(gate[0]);
  const std::string liveName = "cfs2.gsl." + std::to_string(alive) + "-1.varnel-part";
  vt::writeText(dir.file(liveName), "in progress");
  const std::vector<std::string> others = {"cfs2.gsl.notes", "cfs2.gsl.x-1.varnel-part"};
  for (const auto& name : others) vt::writeText(dir.file(name), "not a part file of ours");

  // Leaves a part file as a writer does, then dies by SIGKILL; returns its
  // name.
  auto killedWriter = [&]() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string part = varnel::platform::partFileFor(gsl);
      auto f = varnel::platform::File::createNew(part, 0600);
      const Bytes copy = vt::readFile(gsl);
      if (f) f->writeAll(copy.data(), copy.size());
      const std::string name = fs::path(part).filename().string();
      if (::write(pipeFds[1], name.data(), name.size()) != static_cast<ssize_t>(name.size()))
        ::_exit(1);
      ::pause();
      ::_exit(1);
    }
    ::close(pipeFds[1]);
    char name[256];
    const ssize_t n = ::read(pipeFds[0], name, sizeof name);
    ::close(pipeFds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (n <= 0 || !WIFSIGNALED(status)) return std::string();
    return std::string(name, static_cast<std::size_t>(n));
  };

  struct Case {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"GSL_GetGob", [&] { GSL_GetGob("00a0b0.gob", gsl.c_str(), dir.file("out.gob").c_str()); }},
      {"GSL_Extract_Layout",
       [&] { GSL_Extract_Layout("00a0b0.gob", gsl.c_str(), dir.file("out.lay").c_str()); }},
      {"gsltool list",
       [&] {
         std::string out;
         vt::runCommand("'" + gsltool + "' list '" + gsl + "'", out);
       }},
      {"a listing of the folder", [&] { varnel::clearStaleParts(dir.path() + "/"); }},
      {"a listing of the folder, no delimiter", [&] { varnel::clearStaleParts(dir.path()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stale = killedWriter();
    ASSERT_FALSE(stale.empty());
    ASSERT_TRUE(vt::fileExists(dir.file(stale)));
    c.run();
    EXPECT_FALSE(vt::fileExists(dir.file(stale)));
    EXPECT_TRUE(vt::fileExists(dir.file(liveName))) << "a running writer's part file went";
    for (const auto& name : others) EXPECT_TRUE(vt::fileExists(dir.file(name))) << name;
  }
  ::close(gate[1]);
  ::waitpid(alive, nullptr, 0);
}

// A folder listed for one ending gives exactly the entries whose names end
// so, folders marked as folders; the sweep passes a folder so named by,
// whatever its name says of a process.
TEST(StaleParts, OnlyFilesWithThePartEndingAreSwept) {
  vt::TempDir dir;
  const std::string dead = "cfs2.gsl.999999999-1.varnel-part";
  for (const char* name :
       {"cfs2.gsl", "cfs2.gsl.999999999-1.varnel-part", "a.varnel-part.bak", "varnel-part"})
    vt::writeText(dir.file(name), name);
  fs::create_directory(dir.file("old.999999999-2.varnel-part"));
  const struct {
    const char* ending;
    std::vector<std::string> listed;
  } cases[] = {
      {".varnel-part", {dead, "old.999999999-2.varnel-part/"}},
      {".gsl", {"cfs2.gsl"}},
      {"", {"a.varnel-part.bak", "cfs2.gsl", dead, "old.999999999-2.varnel-part/", "varnel-part"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    std::vector<std::string> names;
    for (const auto& e : varnel::platform::listFolderEnding(dir.path(), c.ending))
      names.push_back(e.name + (e.isDirectory ? "/" : ""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.listed);
  }
  varnel::platform::removeStalePartsIn(dir.path());
  EXPECT_FALSE(vt::fileExists(dir.file(dead)));
  EXPECT_TRUE(fs::is_directory(dir.file("old.999999999-2.varnel-part")));
  for (const char* name : {"cfs2.gsl", "a.varnel-part.bak", "varnel-part"})
    EXPECT_TRUE(vt::fileExists(dir.file(name))) << name;
}

}  // namespace
